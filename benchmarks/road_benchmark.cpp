// GL work through the whole road: from the application's GL calls through
// the system library, the client driver and the device module's command
// words, the kernel's DMA submission, to the simulated board executing the
// words (glFinish waits for it). Beside each, in the same run, the same
// calls on the driver's road alone (the kernel a stand-in that takes each
// submitted buffer at once, nothing executes the words) and, for pixels,
// memcpy of the same bytes: the pixel calls travel through the kernel's
// pixel requests, which the driver's road has no stand-in for, so they have
// no driver-only figure.
//
// The vertex cases draw separate triangles inside the view volume, each in
// a cell of its own across the window, so that the board transforms every
// vertex, lights it where the case lights, tests it against the clip planes
// and sets up every triangle: thin ones that cover no pixel (the vertex
// path alone), or visible ones of a few pixels each. The board's counters
// must show every triangle drawn (none dropped) and, for the thin ones, no
// pixel written.
// - Immediate mode: glBegin(GL_TRIANGLES), 9,999 times glColor4ub,
//   glNormal3f and glVertex3f, glEnd; unlit, or lit by GL_LIGHT0 (at
//   infinity) with the colour material.
// - glDrawArrays and glDrawElements (GL_UNSIGNED_SHORT indices, or
//   GL_UNSIGNED_INT past 65,536 vertices) of the whole triangles among
//   10,000 or 100,000 interleaved vertices, GL_C4UB_V3F, GL_N3F_V3F or GL_T2F_C4F_N3F_V3F (untextured), a
//   normal of their own for each vertex; unlit, or lit as immediate mode.
// - glCallList of a 9,999-vertex list of lit triangles (normal and vertex
//   per vertex, GL_LIGHT0 on), its blocks streamed or compiled into chunks
//   that the command buffer takes (QLOGL_OPTIMIZE_DL_EXECUTION "TRUE" while
//   the case runs).
// - glDrawPixels and glReadPixels of 512 x 512 GL_RGBA and GL_BGRA
//   GL_UNSIGNED_BYTE pixels.
// - Twenty smooth depth-tested triangles of 256 pixels a side over a
//   cleared window, drawn on one lane (argument 1) or on the board's default
//   lanes (0).
// - The demo's frame, the board's engine drawing the words (first argument
//   1) or only recording them (0); drawing on one lane (second argument 1)
//   or on the board's default lanes (0). The CPU time is the benchmark's
//   thread's alone, which the drawing lanes' workers are not: with several
//   lanes the wall time is the figure.
//
// The vertex cases' last argument is the road: 0 the driver's alone, 1 the
// board executing as it is set by default (a long run of separate triangles
// on the engine's thread alone), 2 the board executing with four drawing
// lanes named, which take such runs too. The CPU time is the benchmark's
// thread's alone, which the lanes' workers are not: with several lanes the
// wall time is the figure. Items are vertices, list calls or pixels. The machine is
// a private one: drive c: and the registry in a temporary directory,
// written by the install step and removed afterwards. The board keeps no
// log of what it executes here (its checker still runs), so the figure is
// the road's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver_road.h"
#include "escape/ogl_cmd.h"
#include "qlp/board/machine.h"
#include "qlp/display.h"
#include "road.h"
#include "scene.h"
#include "support/private_machine.h"

namespace {

constexpr int kVertices = 10000;
// The vertices of whole triangles among kVertices.
constexpr int kDrawn = kVertices - kVertices % 3;
constexpr int kImageSide = 512;
constexpr int kImagePixels = kImageSide * kImageSide;
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 560;

enum Way : int { kDriver = 0, kBoard = 1, kBoardFourLanes = 2 };

// Where a case's triangles lie: thin ones covering no pixel, or visible
// ones of a few pixels.
enum Geometry : int { kThin = 0, kVisible = 1 };

// A current context on either road, its window kWindowWidth x
// kWindowHeight, with a projection that puts window pixel (x, y) at (x, y).
class AnyRoad {
 public:
  explicit AnyRoad(Way way) {
    if (way == kDriver) {
      driver_ = std::make_unique<qlbench::Road>(true, kWindowWidth, kWindowHeight);
      if (!driver_->ready()) failure_ = "the driver's road did not open";
    } else {
      machine_ = std::make_unique<qltest::PrivateMachine>();
      road_ = std::make_unique<qldemo::Road>(qldemo::WindowPlace{64, 48, kWindowWidth, kWindowHeight});
      if (qldemo::StepResult failure = road_->open()) {
        failure_ = "the road fails at \"" + failure->step + "\": " + failure->detail;
        return;
      }
      board_ = &qlp::board::machine().board(0);
      board_->clearLog();
      board_->setLogCapacity(0);
      if (way == kBoardFourLanes) {
        qlp::board::BoardKnobs knobs = board_->knobs();
        knobs.drawingLanes = 4;
        board_->setKnobs(knobs);
      }
    }
    glViewport(0, 0, kWindowWidth, kWindowHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWindowWidth, 0, kWindowHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glFinish();
  }
  ~AnyRoad() {
    if (road_ != nullptr) road_->close();
  }
  AnyRoad(const AnyRoad&) = delete;
  AnyRoad& operator=(const AnyRoad&) = delete;

  // False (and the benchmark skipped) when the road did not open.
  bool open(benchmark::State& state) const {
    if (!failure_.empty()) state.SkipWithError(failure_.c_str());
    return failure_.empty();
  }
  // At the end: the board's faults fail the benchmark.
  void verdict(benchmark::State& state) const {
    if (board_ != nullptr && (!board_->streamFaults().empty() || !board_->engineFaults().empty())) {
      state.SkipWithError("the board reported faults");
    }
  }
  qlp::board::Board* board() const { return board_; }

  // Runs `draw` once (and glFinish) and checks on the board that it drew
  // `triangles` triangles, dropped none and wrote pixels only for visible
  // geometry; false (the benchmark skipped) when not. The driver's road
  // draws nothing to check.
  template <typename Draw>
  bool drawsAll(benchmark::State& state, Geometry geometry, std::uint64_t triangles, Draw&& draw) const {
    if (board_ != nullptr) board_->clearDrawingCounters();
    draw();
    glFinish();
    if (board_ == nullptr) return true;
    const qlp::board::DrawingCounters counts = board_->drawingCounters();
    const bool pixels = counts.pixelsWritten != 0;
    if (counts.primitivesDrawn != triangles || counts.primitivesDropped != 0 || pixels != (geometry == kVisible)) {
      const std::string what = "the board drew " + std::to_string(counts.primitivesDrawn) + " of " +
                               std::to_string(triangles) + " triangles (" + std::to_string(counts.primitivesDropped) +
                               " dropped, " + std::to_string(counts.pixelsWritten) + " pixels)";
      state.SkipWithError(what.c_str());
      return false;
    }
    return true;
  }

 private:
  std::unique_ptr<qlbench::Road> driver_;
  std::unique_ptr<qltest::PrivateMachine> machine_;
  std::unique_ptr<qldemo::Road> road_;
  qlp::board::Board* board_ = nullptr;
  std::string failure_;
};

const char* wayName(Way way) {
  return way == kDriver ? "driver only" : way == kBoard ? "board executing" : "board executing on four lanes";
}
const char* geometryName(Geometry geometry) { return geometry == kThin ? "covering no pixel" : "a few pixels each"; }

// Vertex i's window position: separate triangles, triangle t in a cell 4
// pixels square of its own (the cells taken row by row, again from the
// first once the window is full), its corners at the cell's corner and
// `size` pixels right of it and above it; thin triangles lie between
// pixel centres.
std::array<float, 3> cornerOf(int i, Geometry geometry) {
  constexpr int kColumns = (kWindowWidth - 16) / 4;
  constexpr int kRows = (kWindowHeight - 16) / 4;
  const int t = i / 3;
  const float size = geometry == kThin ? 0.3f : 3.0f;
  float x = static_cast<float>(8 + 4 * (t % kColumns)) + (geometry == kThin ? 0.1f : 0.0f);
  float y = static_cast<float>(8 + 4 * (t / kColumns % kRows)) + (geometry == kThin ? 0.1f : 0.0f);
  if (i % 3 == 1) x += size;
  if (i % 3 == 2) y += size;
  return {x, y, 0.5f};
}

// Lit cases: GL_LIGHT0 (at infinity) with the colour material.
void lightWithColourMaterial() {
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_COLOR_MATERIAL);
}

// range(0): lit; range(1): the geometry; range(2): the road.
void Immediate(benchmark::State& state) {
  const bool lit = state.range(0) != 0;
  const auto geometry = static_cast<Geometry>(state.range(1));
  const auto way = static_cast<Way>(state.range(2));
  AnyRoad road(way);
  if (!road.open(state)) return;
  state.SetLabel(std::string(wayName(way)) + (lit ? ", lit" : ", unlit") + ", " + geometryName(geometry));
  if (lit) lightWithColourMaterial();
  std::vector<std::array<float, 3>> corners;
  for (int i = 0; i < kDrawn; ++i) corners.push_back(cornerOf(i, geometry));
  const auto draw = [&] {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < kDrawn; ++i) {
      glColor4ub(static_cast<GLubyte>(i), 0x80, 0x40, 0xFF);
      glNormal3f(0.0f, 0.0f, 1.0f);
      glVertex3f(corners[i][0], corners[i][1], corners[i][2]);
    }
    glEnd();
  };
  if (!road.drawsAll(state, geometry, kDrawn / 3, draw)) return;
  for (auto _ : state) {
    draw();
    glFinish();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDrawn);
  road.verdict(state);
}
BENCHMARK(Immediate)
    ->ArgsProduct({{0, 1}, {kThin, kVisible}, {kDriver, kBoard, kBoardFourLanes}})
    ->Unit(benchmark::kMicrosecond);

// The interleaved layouts of the array cases.
enum Layout : int { kC4ubV3f, kN3fV3f, kT2fC4fN3fV3f };

struct LayoutOf {
  GLenum format;
  const char* name;
  int texture;  // the words before each part, -1 where the layout has none
  int colour;
  int normal;
  int position;
  int words;
};

constexpr LayoutOf kLayouts[] = {
    {GL_C4UB_V3F, "GL_C4UB_V3F", -1, 0, -1, 1, 4},
    {GL_N3F_V3F, "GL_N3F_V3F", -1, -1, 0, 3, 6},
    {GL_T2F_C4F_N3F_V3F, "GL_T2F_C4F_N3F_V3F", 0, 2, 6, 9, 12},
};

// `count` interleaved vertices of one layout (the triangles cornerOf
// places), their colours as immediate mode's, a normal of their own each;
// and the indices 0 to count - 1.
struct ArrayVertices {
  ArrayVertices(const LayoutOf& layout, int count, Geometry geometry)
      : words(static_cast<std::size_t>(layout.words) * static_cast<std::size_t>(count)) {
    for (int i = 0; i < count; ++i) {
      float* const v = &words[static_cast<std::size_t>(i) * static_cast<std::size_t>(layout.words)];
      const std::array<float, 3> p = cornerOf(i, geometry);
      std::memcpy(v + layout.position, p.data(), sizeof p);
      if (layout.normal >= 0) {
        v[layout.normal] = static_cast<float>(i % 1000) / 1000.0f - 0.5f;
        v[layout.normal + 1] = static_cast<float>(i / 1000 % 100) / 100.0f - 0.5f;
        v[layout.normal + 2] = 1.0f;
      }
      if (layout.format == GL_C4UB_V3F) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(i), 0x80, 0x40, 0xFF};
        std::memcpy(v + layout.colour, bytes, sizeof bytes);
      } else if (layout.colour >= 0) {
        const float colour[4] = {static_cast<float>(i & 0xFF) / 255.0f, 0.5f, 0.25f, 1.0f};
        std::memcpy(v + layout.colour, colour, sizeof colour);
      }
      if (layout.texture >= 0) {
        v[layout.texture] = static_cast<float>(i % 16) / 16.0f;
        v[layout.texture + 1] = static_cast<float>(i % 9) / 9.0f;
      }
      shortIndices.push_back(static_cast<GLushort>(i));
      intIndices.push_back(static_cast<GLuint>(i));
    }
  }
  std::vector<float> words;
  std::vector<GLushort> shortIndices;
  std::vector<GLuint> intIndices;
};

// range(0): the layout; range(1): lit; range(2): the vertices; range(3): 0
// glDrawArrays, 1 glDrawElements; range(4): the geometry; range(5): the
// road.
void Arrays(benchmark::State& state) {
  const LayoutOf& layout = kLayouts[state.range(0)];
  const bool lit = state.range(1) != 0;
  const auto count = static_cast<int>(state.range(2));
  const bool elements = state.range(3) != 0;
  const auto geometry = static_cast<Geometry>(state.range(4));
  const auto way = static_cast<Way>(state.range(5));
  AnyRoad road(way);
  if (!road.open(state)) return;
  state.SetLabel(std::string(wayName(way)) + ", " + layout.name + (lit ? ", lit" : ", unlit") +
                 (elements ? ", glDrawElements" : ", glDrawArrays") + ", " + geometryName(geometry));
  const ArrayVertices data(layout, count, geometry);
  const int drawn = count - count % 3;
  const bool shortIndices = count <= 65536;
  if (lit) {
    lightWithColourMaterial();
    glNormal3f(0.0f, 0.0f, 1.0f);
  }
  glInterleavedArrays(layout.format, 0, data.words.data());
  const auto draw = [&] {
    if (!elements) {
      glDrawArrays(GL_TRIANGLES, 0, drawn);
    } else if (shortIndices) {
      glDrawElements(GL_TRIANGLES, drawn, GL_UNSIGNED_SHORT, data.shortIndices.data());
    } else {
      glDrawElements(GL_TRIANGLES, drawn, GL_UNSIGNED_INT, data.intIndices.data());
    }
  };
  if (!road.drawsAll(state, geometry, static_cast<std::uint64_t>(drawn / 3), draw)) return;
  for (auto _ : state) {
    draw();
    glFinish();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * drawn);
  road.verdict(state);
}

// Every layout, unlit and lit, 10,000 and 100,000 vertices, both draws,
// covering no pixel; and the demo's layout (GL_C4UB_V3F, 10,000 vertices,
// unlit) with visible triangles.
void arrayCases(benchmark::internal::Benchmark* b) {
  for (int layout : {kC4ubV3f, kN3fV3f, kT2fC4fN3fV3f}) {
    for (int lit : {0, 1}) {
      for (int count : {kVertices, 10 * kVertices}) {
        for (int elements : {0, 1}) {
          for (int way : {kDriver, kBoard, kBoardFourLanes}) b->Args({layout, lit, count, elements, kThin, way});
        }
      }
    }
  }
  for (int elements : {0, 1}) {
    for (int way : {kDriver, kBoard, kBoardFourLanes}) b->Args({kC4ubV3f, 0, kVertices, elements, kVisible, way});
  }
}
BENCHMARK(Arrays)->Apply(arrayCases)->Unit(benchmark::kMicrosecond);

// The list execution a case asks for, while it runs: QLOGL_OPTIMIZE_DL_EXECUTION
// "TRUE" (chunks copied) or unset (blocks streamed). The client driver
// reads its settings again at every context deletion, so a context made and
// deleted on the current DC brings the value in.
class ListExecution {
 public:
  explicit ListExecution(bool copied) {
    if (copied) {
      setenv(kName, "TRUE", 1);
    } else {
      unsetenv(kName);
    }
  }
  ~ListExecution() { unsetenv(kName); }
  ListExecution(const ListExecution&) = delete;
  ListExecution& operator=(const ListExecution&) = delete;
  static void readAgain() {
    HDC dc = wglGetCurrentDC();
    HGLRC current = wglGetCurrentContext();
    HGLRC scratch = wglCreateContext(dc);
    if (scratch != nullptr) wglDeleteContext(scratch);
    wglMakeCurrent(dc, current);
  }

 private:
  static constexpr char kName[] = "QLOGL_OPTIMIZE_DL_EXECUTION";
};

// A list of 9,999 lit vertices (separate triangles, normals of seven
// kinds as a mesh sends them again), called once per iteration. range(0):
// 1 for chunks copied; range(1): the geometry; range(2): the road. Items
// are calls.
void LitList(benchmark::State& state) {
  const bool copied = state.range(0) != 0;
  const auto geometry = static_cast<Geometry>(state.range(1));
  const auto way = static_cast<Way>(state.range(2));
  const ListExecution execution(copied);
  AnyRoad road(way);
  if (!road.open(state)) return;
  ListExecution::readAgain();
  state.SetLabel(std::string(wayName(way)) + (copied ? ", list chunk copied" : ", list streamed") + ", " +
                 geometryName(geometry));
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  constexpr GLuint kList = 1;
  glNewList(kList, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < kDrawn; ++i) {
    const std::array<float, 3> p = cornerOf(i, geometry);
    glNormal3f(0.0f, static_cast<float>(i % 7) / 7.0f, 1.0f);
    glVertex3f(p[0], p[1], p[2]);
  }
  glEnd();
  glEndList();
  glFinish();
  // The chunks of a list this long go to the kernel as a chain, which the
  // streamed blocks never do: the escapes tell which way the list went.
  unsigned chains = 0;
  const int observer = qlp::observeEscapes([&chains](const qlp::EscapeRecord& record) {
    OglCmdHeader header;
    if (record.code != OPENGL_CMD || record.input.size() < sizeof header) return;
    std::memcpy(&header, record.input.data(), sizeof header);
    if (header.subCommand == QLCMD_EXECUTE_LIST_CHUNKS) ++chains;
  });
  const bool drawn = road.drawsAll(state, geometry, kDrawn / 3, [] { glCallList(kList); });
  qlp::stopObservingEscapes(observer);
  if (!drawn) return;
  if ((chains != 0) != copied) {
    state.SkipWithError(copied ? "the list was not compiled into chunks" : "the list went as chunks");
    return;
  }
  for (auto _ : state) {
    glCallList(kList);
    glFinish();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["vertices_per_call"] = kDrawn;
  road.verdict(state);
}
BENCHMARK(LitList)
    ->ArgsProduct({{0, 1}, {kThin, kVisible}, {kDriver, kBoard, kBoardFourLanes}})
    ->Unit(benchmark::kMicrosecond);

std::vector<std::uint32_t> imagePixels() {
  std::vector<std::uint32_t> pixels(kImagePixels);
  for (int i = 0; i < kImagePixels; ++i) pixels[i] = static_cast<std::uint32_t>(i) * 0x01030507u | 0xFF000000u;
  return pixels;
}

GLenum pixelFormat(std::int64_t code) { return code == 0 ? GL_RGBA : GL_BGRA_EXT; }

// A pixel benchmark's road, its pixel format (range(1): 0 GL_RGBA, 1
// GL_BGRA) and image, the raster position at the window's corner.
struct PixelBench {
  explicit PixelBench(benchmark::State& state)
      : way(static_cast<Way>(state.range(0))), format(pixelFormat(state.range(1))), road(way) {
    ready = road.open(state);
    if (!ready) return;
    state.SetLabel(std::string(wayName(way)) + (format == GL_RGBA ? ", GL_RGBA" : ", GL_BGRA"));
    glRasterPos2i(0, 0);
  }
  const Way way;
  const GLenum format;
  AnyRoad road;
  bool ready = false;
  const std::vector<std::uint32_t> pixels = imagePixels();
};

void DrawPixels(benchmark::State& state) {
  PixelBench b(state);
  if (!b.ready) return;
  for (auto _ : state) {
    glDrawPixels(kImageSide, kImageSide, b.format, GL_UNSIGNED_BYTE, b.pixels.data());
    glFinish();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kImagePixels);
  b.road.verdict(state);
}
BENCHMARK(DrawPixels)->ArgsProduct({{kBoard}, {0, 1}})->Unit(benchmark::kMicrosecond);

void ReadPixels(benchmark::State& state) {
  PixelBench b(state);
  if (!b.ready) return;
  glDrawPixels(kImageSide, kImageSide, GL_RGBA, GL_UNSIGNED_BYTE, b.pixels.data());
  std::vector<std::uint32_t> back(kImagePixels);
  for (auto _ : state) {
    glReadPixels(0, 0, kImageSide, kImageSide, b.format, GL_UNSIGNED_BYTE, back.data());
    benchmark::DoNotOptimize(back.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kImagePixels);
  if (b.way == kBoard && b.format == GL_RGBA && back != b.pixels) state.SkipWithError("the pixels read back differ");
  b.road.verdict(state);
}
BENCHMARK(ReadPixels)->ArgsProduct({{kBoard}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The reference of the pixel figures: memcpy of the image's bytes.
void ImageMemcpy(benchmark::State& state) {
  const std::vector<std::uint32_t> from = imagePixels();
  std::vector<std::uint32_t> to(kImagePixels);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof from[0]);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kImagePixels);
}
BENCHMARK(ImageMemcpy)->Unit(benchmark::kMicrosecond);

void LargeTriangles(benchmark::State& state) {
  AnyRoad road(kBoard);
  if (!road.open(state)) return;
  qlp::board::BoardKnobs knobs = road.board()->knobs();
  knobs.drawingLanes = static_cast<unsigned>(state.range(0));
  road.board()->setKnobs(knobs);
  state.SetLabel(knobs.drawingLanes == 1 ? "one lane" : "the board's lanes");
  constexpr int kTriangles = 20;
  constexpr int kSide = 256;
  glEnable(GL_DEPTH_TEST);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < kTriangles; ++k) {
      const auto x = static_cast<float>(k * 37 % (kWindowWidth - kSide));
      const auto y = static_cast<float>(k * 53 % (kWindowHeight - kSide));
      const float z = 0.5f - 0.01f * static_cast<float>(k % 7);
      glColor4ub(255, static_cast<GLubyte>(k * 11), 0, 255);
      glVertex3f(x, y, z);
      glColor4ub(0, 255, static_cast<GLubyte>(k * 5), 255);
      glVertex3f(x + kSide, y, z);
      glColor4ub(static_cast<GLubyte>(k * 3), 0, 255, 255);
      glVertex3f(x, y + kSide, z);
    }
    glEnd();
    glFinish();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTriangles * kSide * kSide / 2);
  road.verdict(state);
}
BENCHMARK(LargeTriangles)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void RoadFrame(benchmark::State& state) {
  qltest::PrivateMachine machine;
  qldemo::Road road;
  if (qldemo::StepResult failure = road.open()) {
    const std::string message = "the road fails at \"" + failure->step + "\": " + failure->detail;
    state.SkipWithError(message.c_str());
    return;
  }
  qldemo::GlCalls gl;
  qldemo::setUpScene(gl, qldemo::Road::kWidth, qldemo::Road::kHeight);
  qlp::board::Board& board = qlp::board::machine().board(0);
  board.clearLog();
  board.setLogCapacity(0);
  qlp::board::BoardKnobs knobs = board.knobs();
  knobs.drawing = state.range(0) != 0;
  knobs.drawingLanes = static_cast<unsigned>(state.range(1));
  board.setKnobs(knobs);
  state.SetLabel(!knobs.drawing                ? "recording only"
                 : knobs.drawingLanes == 1 ? "drawing, one lane"
                                           : "drawing, the board's lanes");

  unsigned frame = 0;
  for (auto _ : state) qldemo::drawFrame(gl, frame++);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * qldemo::kFrameVertices);
  state.counters["gl_calls_per_frame"] = static_cast<double>(gl.count()) / static_cast<double>(frame ? frame : 1);
  if (!board.streamFaults().empty() || !board.engineFaults().empty()) state.SkipWithError("the board reported faults");
  road.close();
}
BENCHMARK(RoadFrame)->Args({1, 1})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
