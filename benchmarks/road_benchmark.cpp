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
// - Immediate mode: glBegin(GL_TRIANGLES), per vertex glColor4ub,
//   glNormal3f and glVertex3f, glEnd; the triangles cover no pixel.
// - glDrawArrays and glDrawElements (GL_UNSIGNED_SHORT) of 10,000
//   interleaved GL_C4UB_V3F vertices, covering no pixel.
// - glCallList of a 10,000-vertex list of lit triangles (normal and vertex
//   per vertex, GL_LIGHT0 on). The list's execution mode is the process's:
//   run the benchmark again with QLOGL_OPTIMIZE_DL_EXECUTION=TRUE in the
//   environment for the other one (the label names it).
// - glDrawPixels and glReadPixels of 512 x 512 GL_RGBA and GL_BGRA
//   GL_UNSIGNED_BYTE pixels.
// - The demo's frame, the board's engine drawing the words (argument 1) or
//   only recording them (0).
//
// Items are vertices, list calls or pixels. The machine is a private one:
// drive c: and the registry in a temporary directory, written by the
// install step and removed afterwards. The board keeps no log of what it
// executes here (its checker still runs), so the figure is the road's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver_road.h"
#include "qlp/board/machine.h"
#include "road.h"
#include "scene.h"
#include "support/private_machine.h"

namespace {

constexpr int kVertices = 10000;
constexpr int kImageSide = 512;
constexpr int kImagePixels = kImageSide * kImageSide;
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 560;

enum Way : int { kDriver = 0, kBoard = 1 };

const char* listMode() {
  const char* value = std::getenv("QLOGL_OPTIMIZE_DL_EXECUTION");
  return value != nullptr && value[0] == 'T' ? "chunk copied" : "streamed";
}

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

 private:
  std::unique_ptr<qlbench::Road> driver_;
  std::unique_ptr<qltest::PrivateMachine> machine_;
  std::unique_ptr<qldemo::Road> road_;
  qlp::board::Board* board_ = nullptr;
  std::string failure_;
};

const char* wayName(Way way) { return way == kDriver ? "driver only" : "board executing"; }

void Immediate(benchmark::State& state) {
  const auto way = static_cast<Way>(state.range(0));
  AnyRoad road(way);
  if (!road.open(state)) return;
  state.SetLabel(wayName(way));
  for (auto _ : state) {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < kVertices; ++i) {
      const float x = static_cast<float>(-i);
      glColor4ub(static_cast<GLubyte>(i), 0x80, 0x40, 0xFF);
      glNormal3f(0.0f, 0.0f, 1.0f);
      glVertex3f(x, x, 0.5f);
    }
    glEnd();
    glFinish();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kVertices);
  road.verdict(state);
}
BENCHMARK(Immediate)->Arg(kDriver)->Arg(kBoard)->Unit(benchmark::kMicrosecond);

// 10,000 interleaved GL_C4UB_V3F vertices on a line left of the window.
struct ArrayVertices {
  ArrayVertices() {
    for (int i = 0; i < kVertices; ++i) {
      Vertex& v = vertices.emplace_back();
      v.colour = static_cast<std::uint32_t>(i & 0xFF) | 0xFF408000u;
      v.position[0] = v.position[1] = static_cast<float>(-i);
      v.position[2] = 0.5f;
      indices.push_back(static_cast<GLushort>(i % 65536));
    }
  }
  struct Vertex {
    std::uint32_t colour;
    float position[3];
  };
  std::vector<Vertex> vertices;
  std::vector<GLushort> indices;
};

// range(0): the road; range(1): 0 glDrawArrays, 1 glDrawElements.
void Arrays(benchmark::State& state) {
  const auto way = static_cast<Way>(state.range(0));
  const bool elements = state.range(1) != 0;
  AnyRoad road(way);
  if (!road.open(state)) return;
  state.SetLabel(std::string(wayName(way)) + (elements ? ", glDrawElements" : ", glDrawArrays"));
  const ArrayVertices data;
  glInterleavedArrays(GL_C4UB_V3F, 0, data.vertices.data());
  for (auto _ : state) {
    if (elements) {
      glDrawElements(GL_TRIANGLES, kVertices - kVertices % 3, GL_UNSIGNED_SHORT, data.indices.data());
    } else {
      glDrawArrays(GL_TRIANGLES, 0, kVertices - kVertices % 3);
    }
    glFinish();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (kVertices - kVertices % 3));
  road.verdict(state);
}
BENCHMARK(Arrays)->ArgsProduct({{kDriver, kBoard}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A list of 10,000 lit vertices (triangles left of the window), called
// once per iteration. Items are calls.
void LitList(benchmark::State& state) {
  const auto way = static_cast<Way>(state.range(0));
  AnyRoad road(way);
  if (!road.open(state)) return;
  state.SetLabel(std::string(wayName(way)) + ", list " + listMode());
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  constexpr GLuint kList = 1;
  glNewList(kList, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < kVertices - kVertices % 3; ++i) {
    const float x = static_cast<float>(-i);
    glNormal3f(0.0f, static_cast<float>(i % 7) / 7.0f, 1.0f);
    glVertex3f(x, x, 0.5f);
  }
  glEnd();
  glEndList();
  glFinish();
  for (auto _ : state) {
    glCallList(kList);
    glFinish();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["vertices_per_call"] = kVertices - kVertices % 3;
  road.verdict(state);
}
BENCHMARK(LitList)->Arg(kDriver)->Arg(kBoard)->Unit(benchmark::kMicrosecond);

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
  board.setKnobs(knobs);
  state.SetLabel(knobs.drawing ? "drawing" : "recording only");

  unsigned frame = 0;
  for (auto _ : state) qldemo::drawFrame(gl, frame++);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * qldemo::kFrameVertices);
  state.counters["gl_calls_per_frame"] = static_cast<double>(gl.count()) / static_cast<double>(frame ? frame : 1);
  if (!board.streamFaults().empty() || !board.engineFaults().empty()) state.SkipWithError("the board reported faults");
  road.close();
}
BENCHMARK(RoadFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
