// Vertices through the client driver's software vertex path: a context whose
// device module (the tests' recording module) has no geometry accelerator,
// the exported gl entry points, the current table, the software entries and
// array fills, the primitive cache and its flushes, the batch hand-off, the
// stage pipeline with its clip stages, and the rasterizer slots. Beside
// them, plain loops that store the same words into arrays shaped as the
// cache: the figures the path is measured against.
//
// Items per second are vertices per second, 3 x 1000 vertices of
// GL_TRIANGLES per iteration, to rasterizer slots that only count the
// primitives they receive. Unlit:
//   ImmediateEntries: glBegin, glColor4ub, glNormal3f, glVertex3f per
//     vertex, glEnd;
//   DrawArrays: glDrawArrays of the same data (colour, normal and vertex
//     arrays);
//   DrawElementsUnsignedShort: glDrawElements of it with unsigned short
//     indices.
// Lit:
//   (a) WholePathInfiniteLight: glBegin(GL_TRIANGLES), glNormal3f,
//       glVertex3f, glEnd, one infinite light;
//   (b) WholePathPositionalLight: the same with one positional light and
//       attenuation;
//   (c) WholePathTenthClipped: (a) with every tenth triangle crossing the
//       left plane;
//   (d) WholePathDrawArrays: glDrawArrays of (a)'s data;
//   (e) WholePathFeedback3DColor: (a) in GL_FEEDBACK, GL_3D_COLOR;
//   (f) WholePathSelectNamePer100: (a) in GL_SELECT, a glLoadName before
//       every 100 triangles;
//   (g) WholePathFeedbackTenthClipped: (c) in GL_FEEDBACK, GL_3D_COLOR.
// Their reference: PlainStoresOfNormalsAndPositions.
//
// The stage groups (first, per-vertex, post) validation installs, run over a
// full GL_TRIANGLES batch of 255 vertices with per-vertex normals that the
// software entries cached, beside a memcpy of the processed vertices' bytes:
//   StagesInfiniteLight: one infinite light and an infinite viewer;
//   StagesPositionalLightLocalViewer: one positional light with attenuation
//     and a local viewer;
//   StagesUnlitFogTextureMatrix: unlit, with linear fog and a texture
//     matrix.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/dsm_binding.h"
#include "core/icd_internal.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_hand_off.h"
#include "pipeline/pcm_stages.h"
#include "qlp/display.h"
#include "qlp/window_system.h"
#include "support/fake_device_module.h"
#include "support/fake_escape_endpoint.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

namespace {

constexpr int kVertices = 3000;

thread_local void* t_current = nullptr;
void setCurrentValue(void* value) { t_current = value; }
void* getCurrentValue() { return t_current; }
DHGLRC getDhglrc() { return 0; }
void setProcTable(const IcdProcTable*) {}

// A context of the client driver on the software vertex path, current on
// this thread.
class SoftwareContext {
 public:
  SoftwareContext() {
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    IcdProc procs[3] = {reinterpret_cast<IcdProc>(&setCurrentValue), reinterpret_cast<IcdProc>(&getCurrentValue),
                        reinterpret_cast<IcdProc>(&getDhglrc)};
    DrvSetCallbackProcs(3, procs);
    qlp::resetWindowSystem();
    endpoint_ = std::make_unique<qltest::FakeEscapeEndpoint>();
    qlp::registerPixelFormatAnswerer({[](int index, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
                                        if (descriptor != nullptr && index == 1 && bytes >= sizeof *descriptor) {
                                          *descriptor = PIXELFORMATDESCRIPTOR{};
                                          descriptor->nSize = sizeof *descriptor;
                                          descriptor->nVersion = 1;
                                          descriptor->dwFlags =
                                              PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
                                          descriptor->iPixelType = PFD_TYPE_RGBA;
                                          descriptor->cColorBits = 32;
                                          descriptor->cRedBits = 8;
                                          descriptor->cGreenBits = 8;
                                          descriptor->cBlueBits = 8;
                                          descriptor->cDepthBits = 24;
                                        }
                                        return index == 1 || descriptor == nullptr ? 1 : 0;
                                      },
                                      nullptr});
    window_ = qlp::createWindow(0, 0, 640, 480);
    dc_ = GetDC(window_);
    SetPixelFormat(dc_, 1, nullptr);
    _qlDsm_forgetModule();
    qltest::FakeDeviceModule::instance().install();
    qltest::FakeDeviceModule::instance().bindClientDriver({&_qlGlob_pfn, &_qlOgl_singleThreaded, &_qlDsm_privateContext});
    context_ = DrvCreateContext(dc_);
    if (context_ != 0 && DrvSetContext(dc_, context_, &setProcTable) == nullptr) context_ = 0;
    if (context_ != 0) {
      // The first Begin validates and installs the software Begin.
      glBegin(GL_TRIANGLES);
      glEnd();
    }
  }
  ~SoftwareContext() {
    if (context_ != 0) {
      DrvReleaseContext(context_);
      DrvDeleteContext(context_);
    }
    qltest::FakeDeviceModule::instance().uninstall();
    _qlDsm_forgetModule();
    qlp::registerPixelFormatAnswerer({});
    endpoint_.reset();
    qlp::resetWindowSystem();
  }
  SoftwareContext(const SoftwareContext&) = delete;
  SoftwareContext& operator=(const SoftwareContext&) = delete;

  bool ready() const {
    auto* context = static_cast<IcdContext*>(t_current);
    return context != nullptr && context->pcm->vertexPath == PCM_PATH_SOFTWARE;
  }

  // Rasterizer slots that only count the primitives they receive, and a
  // set-up slot that does nothing.
  static std::uint64_t& primitives() {
    static std::uint64_t count = 0;
    return count;
  }
  void countAtTheSlots() const {
    DsmPublicContext* device = static_cast<IcdContext*>(t_current)->dsmPublic;
    device->rasterSetup = [](INT, DWORD*) {};
    const DsmRasterizeProc count = [](INT, PcmVertexPtrBlock*, INT primitiveCount, PcmPipelineRun*) {
      primitives() += static_cast<std::uint64_t>(primitiveCount);
    };
    for (DsmRasterizeProc& slot : device->rasterizeFront) slot = count;
    for (DsmRasterizeProc& slot : device->rasterizeBack) slot = count;
    primitives() = 0;
  }

  // A flush slot that does nothing. The recording module logs every call it
  // receives, and the two glRenderMode calls of every picking iteration
  // would grow its log without end: its copies, not the driver, would be
  // measured.
  void quietFlush() const { static_cast<IcdContext*>(t_current)->dsmPublic->flush = [] {}; }

 private:
  std::unique_ptr<qltest::FakeEscapeEndpoint> endpoint_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  DHGLRC context_ = 0;
};

// x and y of vertex i of the unlit cases: inside the view volume.
GLfloat coordinate(int i) { return static_cast<GLfloat>(i % 61) / 64.0f - 0.5f + static_cast<GLfloat>(i % 3) / 8.0f; }

// The vertex data of every case: colour bytes, a normal and a position.
struct Data {
  std::vector<GLubyte> colors;
  std::vector<GLfloat> normals;
  std::vector<GLfloat> positions;
  std::vector<GLushort> indices;
  Data() : colors(4 * kVertices), normals(3 * kVertices), positions(3 * kVertices), indices(kVertices) {
    for (int i = 0; i < kVertices; ++i) {
      colors[4 * i] = static_cast<GLubyte>(i);
      colors[4 * i + 1] = 0x80;
      colors[4 * i + 2] = 0x40;
      colors[4 * i + 3] = 0xFF;
      normals[3 * i + 2] = 1.0f;
      positions[3 * i] = coordinate(i);
      positions[3 * i + 1] = coordinate(i);
      positions[3 * i + 2] = 0.5f;
      indices[i] = static_cast<GLushort>(i);
    }
  }
  void setArrays() const {
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
    glNormalPointer(GL_FLOAT, 0, normals.data());
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
  }
};

// Runs one iteration's calls for as long as the benchmark asks, on a fresh
// context on the software path with the data's arrays set.
template <typename Calls>
void onSoftwarePath(benchmark::State& state, Calls calls) {
  SoftwareContext software;
  if (!software.ready()) {
    state.SkipWithError("no context on the software path");
    return;
  }
  software.countAtTheSlots();
  const Data data;
  data.setArrays();
  for (auto _ : state) calls(data);
  state.SetItemsProcessed(state.iterations() * kVertices);
}

void ImmediateEntries(benchmark::State& state) {
  onSoftwarePath(state, [](const Data&) {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < kVertices; ++i) {
      const GLfloat x = coordinate(i);
      glColor4ub(static_cast<GLubyte>(i), 0x80, 0x40, 0xFF);
      glNormal3f(0.0f, 0.0f, 1.0f);
      glVertex3f(x, x, 0.5f);
    }
    glEnd();
  });
}
BENCHMARK(ImmediateEntries);

void DrawArrays(benchmark::State& state) {
  onSoftwarePath(state, [](const Data&) { glDrawArrays(GL_TRIANGLES, 0, kVertices); });
}
BENCHMARK(DrawArrays);

void DrawElementsUnsignedShort(benchmark::State& state) {
  onSoftwarePath(state, [](const Data& data) {
    glDrawElements(GL_TRIANGLES, kVertices, GL_UNSIGNED_SHORT, data.indices.data());
  });
}
BENCHMARK(DrawElementsUnsignedShort);

// The same words stored into arrays of the cache's shape (a colour of four
// floats, a normal of three, a position of four and a given word per
// entry), wrapping every 256 entries.
void PlainStoresOfTheSameWords(benchmark::State& state) {
  struct Cache {
    GLfloat positions[256][4];
    GLfloat normals[256][3];
    GLfloat colors[256][4];
    DWORD given[257];
  };
  auto cache = std::make_unique<Cache>();
  GLfloat unit[256];
  for (int i = 0; i < 256; ++i) unit[i] = static_cast<GLfloat>(i / 255.0);
  for (auto _ : state) {
    for (int i = 0; i < kVertices; ++i) {
      const int e = i & 0xFF;
      const auto x = static_cast<GLfloat>(i);
      GLfloat* c = cache->colors[e];
      c[0] = unit[i & 0xFF];
      c[1] = unit[0x80];
      c[2] = unit[0x40];
      c[3] = unit[0xFF];
      GLfloat* n = cache->normals[e];
      n[0] = 0.0f;
      n[1] = 0.0f;
      n[2] = 1.0f;
      GLfloat* p = cache->positions[e];
      p[0] = x;
      p[1] = x;
      p[2] = 0.5f;
      p[3] = 1.0f;
      cache->given[e] = 0x3B;
    }
    benchmark::DoNotOptimize(cache.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(PlainStoresOfTheSameWords);

// The lit cases' data: a normal and a position per vertex, triangles on a
// grid inside the view volume; with Clipped, the first vertex of every
// tenth triangle lies beyond the left plane.
struct LitData {
  std::vector<GLfloat> normals;
  std::vector<GLfloat> positions;
  explicit LitData(bool clipped) : normals(3 * kVertices), positions(3 * kVertices) {
    for (int i = 0; i < kVertices; ++i) {
      const int cell = (i / 3) % 64;
      const GLfloat x = static_cast<GLfloat>(cell % 8) / 4.0f - 1.0f + (i % 3 == 1 ? 0.2f : 0.0f);
      const GLfloat y = static_cast<GLfloat>(cell / 8) / 4.0f - 1.0f + (i % 3 == 2 ? 0.2f : 0.0f);
      const bool beyond = clipped && (i / 3) % 10 == 0 && i % 3 == 0;
      normals[3 * i] = x * 0.5f;
      normals[3 * i + 1] = y * 0.5f;
      normals[3 * i + 2] = 1.0f;
      positions[3 * i] = beyond ? -1.5f : x;
      positions[3 * i + 1] = y;
      positions[3 * i + 2] = -0.5f;
    }
  }
};

// One light: infinite (the default position), or positional with
// attenuation.
void oneLight(bool positional) {
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  if (positional) {
    const GLfloat position[4] = {1, 2, 3, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.5f);
  }
}

// Runs one iteration's calls for as long as the benchmark asks, lit, with
// the slots counting; an iteration must reach the slots with all its 1000
// primitives (whole or clipped).
template <typename Calls>
void wholePath(benchmark::State& state, bool positional, bool clipped, Calls calls) {
  SoftwareContext software;
  if (!software.ready()) {
    state.SkipWithError("no context on the software path");
    return;
  }
  software.countAtTheSlots();
  oneLight(positional);
  const LitData data(clipped);
  glNormalPointer(GL_FLOAT, 0, data.normals.data());
  glVertexPointer(3, GL_FLOAT, 0, data.positions.data());
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (auto _ : state) calls(data);
  state.SetItemsProcessed(state.iterations() * kVertices);
  if (SoftwareContext::primitives() != static_cast<std::uint64_t>(state.iterations()) * (kVertices / 3)) {
    state.SkipWithError("the slots did not receive every primitive");
  }
}

void immediateLit(const LitData& data) {
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < kVertices; ++i) {
    glNormal3f(data.normals[3 * i], data.normals[3 * i + 1], data.normals[3 * i + 2]);
    glVertex3f(data.positions[3 * i], data.positions[3 * i + 1], data.positions[3 * i + 2]);
  }
  glEnd();
}

void WholePathInfiniteLight(benchmark::State& state) { wholePath(state, false, false, &immediateLit); }
BENCHMARK(WholePathInfiniteLight);

void WholePathPositionalLight(benchmark::State& state) { wholePath(state, true, false, &immediateLit); }
BENCHMARK(WholePathPositionalLight);

void WholePathTenthClipped(benchmark::State& state) { wholePath(state, false, true, &immediateLit); }
BENCHMARK(WholePathTenthClipped);

void WholePathDrawArrays(benchmark::State& state) {
  wholePath(state, false, false, [](const LitData&) { glDrawArrays(GL_TRIANGLES, 0, kVertices); });
}
BENCHMARK(WholePathDrawArrays);

// The lit case (a), or (c) with clipped, picked: in GL_FEEDBACK
// (GL_3D_COLOR), every triangle fed back (a clipped one as the polygon that
// is left of it); in GL_SELECT, a glLoadName before every 100 triangles.
// Each iteration enters the mode, draws and leaves it; the buffer must hold
// a polygon for every triangle, the hits every name.
void picking(benchmark::State& state, GLenum mode, bool clipped = false) {
  SoftwareContext software;
  if (!software.ready()) {
    state.SkipWithError("no context on the software path");
    return;
  }
  software.quietFlush();
  oneLight(false);
  const LitData data(clipped);
  constexpr int kTriangles = kVertices / 3;
  constexpr int kPerName = 100;
  // A polygon token, its count and at most four vertices of seven floats.
  constexpr GLint kFeedbackFloats = kTriangles * (2 + 4 * 7);
  std::vector<GLfloat> feedback(kFeedbackFloats);
  std::vector<GLuint> select(4 * (kTriangles / kPerName));
  glFeedbackBuffer(kFeedbackFloats, GL_3D_COLOR, feedback.data());
  glSelectBuffer(static_cast<GLsizei>(select.size()), select.data());
  // The floats of the polygons fed back, or -1 when one is not a polygon.
  auto polygonFloats = [&feedback] {
    GLint at = 0;
    for (int t = 0; t < kTriangles; ++t) {
      if (at + 2 > kFeedbackFloats || feedback[at] != static_cast<GLfloat>(GL_POLYGON_TOKEN)) return -1;
      at += 2 + 7 * static_cast<GLint>(feedback[at + 1]);
    }
    return at;
  };
  GLint expected = mode == GL_FEEDBACK ? kTriangles * (2 + 3 * 7) : kTriangles / kPerName;
  if (mode == GL_FEEDBACK && clipped) {
    // What the clipped triangles leave, from a first pass.
    glRenderMode(GL_FEEDBACK);
    immediateLit(data);
    glRenderMode(GL_RENDER);
    expected = polygonFloats();
  }
  bool whole = expected > 0;
  for (auto _ : state) {
    glRenderMode(mode);
    glInitNames();
    glPushName(0);
    for (int t = 0; t < kTriangles; t += kPerName) {
      glLoadName(static_cast<GLuint>(t));
      glBegin(GL_TRIANGLES);
      for (int i = 3 * t; i < 3 * (t + kPerName); ++i) {
        glNormal3f(data.normals[3 * i], data.normals[3 * i + 1], data.normals[3 * i + 2]);
        glVertex3f(data.positions[3 * i], data.positions[3 * i + 1], data.positions[3 * i + 2]);
      }
      glEnd();
    }
    whole = whole && glRenderMode(GL_RENDER) == expected;
  }
  if (mode == GL_FEEDBACK) whole = whole && polygonFloats() == expected;
  state.SetItemsProcessed(state.iterations() * kVertices);
  if (!whole) state.SkipWithError("the buffer did not receive every primitive");
}

void WholePathFeedback3DColor(benchmark::State& state) { picking(state, GL_FEEDBACK); }
BENCHMARK(WholePathFeedback3DColor);

void WholePathSelectNamePer100(benchmark::State& state) { picking(state, GL_SELECT); }
BENCHMARK(WholePathSelectNamePer100);

void WholePathFeedbackTenthClipped(benchmark::State& state) { picking(state, GL_FEEDBACK, true); }
BENCHMARK(WholePathFeedbackTenthClipped);

// The lit cases' reference: the same normal and position words stored into
// arrays of the cache's shape (a normal of three floats, a position of four
// and a given word per entry), wrapping every 256 entries.
void PlainStoresOfNormalsAndPositions(benchmark::State& state) {
  struct Cache {
    GLfloat positions[256][4];
    GLfloat normals[256][3];
    DWORD given[257];
  };
  auto cache = std::make_unique<Cache>();
  const LitData data(false);
  for (auto _ : state) {
    for (int i = 0; i < kVertices; ++i) {
      const int e = i & 0xFF;
      GLfloat* n = cache->normals[e];
      n[0] = data.normals[3 * i];
      n[1] = data.normals[3 * i + 1];
      n[2] = data.normals[3 * i + 2];
      GLfloat* p = cache->positions[e];
      p[0] = data.positions[3 * i];
      p[1] = data.positions[3 * i + 1];
      p[2] = data.positions[3 * i + 2];
      p[3] = 1.0f;
      cache->given[e] = PCM_GIVEN_XY | PCM_GIVEN_Z | PCM_GIVEN_NORMAL;
    }
    benchmark::DoNotOptimize(cache.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(PlainStoresOfNormalsAndPositions);

constexpr int kBatch = 255;

// The benchmark the hand-off observer runs: the installed groups over the
// cached batch, once per iteration.
benchmark::State* g_stageState = nullptr;

void runGroupsPerIteration(IcdContext* context, const PcmVertexCache& cache) {
  if (g_stageState == nullptr) return;
  PcmContext* pcm = context->pcm;
  const DWORD count = cache.count;
  PcmPrimHeader& header = pcm->primHeaders[0];
  header = PcmPrimHeader{pcm->sequentialBlocks, count, cache.primitive, PCM_PRIM_KIND_OF_MODE[cache.primitive], 0};
  PcmPipelineRun run{};
  run.header = &header;
  run.pcm = pcm;
  run.icd = context;
  run.runPrimitives = 1;
  run.runVertices = count;
  run.primitiveMode = cache.primitive;
  pcm->mode |= PCM_MODE_FRONT_RUN;
  const PcmPipeline& pipeline = pcm->pipeline;
  const DWORD first = pipeline.counts[PCM_GROUP_FIRST];
  const DWORD perVertex = pipeline.counts[PCM_GROUP_PER_VERTEX];
  const DWORD clip = pipeline.counts[PCM_GROUP_CLIP];
  const DWORD post = pipeline.counts[PCM_GROUP_POST];
  for (auto _ : *g_stageState) {
    DWORD k = 0;
    for (DWORD i = 0; i < first + perVertex; ++i) pipeline.procs[k++](count, pcm->sequentialBlocks, 1, &run);
    k += clip;
    for (DWORD i = 0; i < post; ++i) pipeline.procs[k++](count, pcm->sequentialBlocks, 1, &run);
    benchmark::DoNotOptimize(pcm->vertices);
    benchmark::ClobberMemory();
  }
  g_stageState->SetItemsProcessed(g_stageState->iterations() * count);
  g_stageState = nullptr;
}

// Sets the state up, caches one full batch and runs the groups over it.
template <typename Setup>
void stagesOverABatch(benchmark::State& state, Setup setup) {
  SoftwareContext software;
  if (!software.ready()) {
    state.SkipWithError("no context on the software path");
    return;
  }
  setup();
  const PcmHandOffObserver before = _qlPcm_observeHandOff(&runGroupsPerIteration);
  g_stageState = &state;
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < kBatch; ++i) {
    const auto x = static_cast<GLfloat>(i % 16) / 16.0f;
    const auto y = static_cast<GLfloat>(i / 16) / 16.0f;
    glNormal3f(x - 0.5f, y - 0.5f, 1.0f);
    glTexCoord2f(x, y);
    glVertex3f(x, y, -0.5f);
  }
  glEnd();
  _qlPcm_observeHandOff(before);
  if (g_stageState != nullptr) {
    g_stageState = nullptr;
    state.SkipWithError("the batch was not handed over");
  }
}

void StagesInfiniteLight(benchmark::State& state) {
  stagesOverABatch(state, [] {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialf(GL_FRONT, GL_SHININESS, 20);
  });
}
BENCHMARK(StagesInfiniteLight);

void StagesPositionalLightLocalViewer(benchmark::State& state) {
  stagesOverABatch(state, [] {
    const GLfloat position[4] = {1, 2, 3, 1};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.5f);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glMaterialf(GL_FRONT, GL_SHININESS, 20);
  });
}
BENCHMARK(StagesPositionalLightLocalViewer);

void StagesUnlitFogTextureMatrix(benchmark::State& state) {
  stagesOverABatch(state, [] {
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    glRotatef(30, 1, 1, 0);
    glMatrixMode(GL_MODELVIEW);
  });
}
BENCHMARK(StagesUnlitFogTextureMatrix);

// The reference: the processed vertices' bytes of one batch copied.
void MemcpyOfTheProcessedVertices(benchmark::State& state) {
  std::vector<PcmVertex> from(kBatch), to(kBatch);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), sizeof(PcmVertex) * kBatch);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(MemcpyOfTheProcessedVertices);

}  // namespace

BENCHMARK_MAIN();
