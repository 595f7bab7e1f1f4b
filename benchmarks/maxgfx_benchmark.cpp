// Triangles through the graphics-window plug-in: a host thread sends N
// triangles with normals and colours (slots 90, 93 and 97) to one viewport
// and waits until the render thread is idle; the render thread's calls go
// through the system library into the real client driver and device module,
// the kernel a stand-in that takes each submitted buffer at once. Beside it,
// in the same run, the immediate-mode vertices of immediate_mode_benchmark
// on the same road: the figure the plug-in is measured against.
//
// Items per second are vertices per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_road.h"
#include "host_steps.h"
#include "win32/messages.h"

namespace {

constexpr int kTriangles = 1000;
constexpr int kVertices = 3 * kTriangles;

// A viewport of the plug-in on the benchmarks' road.
class PlugInRoad {
 public:
  PlugInRoad() {
    std::string error;
    GetGFXWindowProc getGfxWindow = qlmaxhost::loadPlugin("qloglgfx", error);
    if (getGfxWindow == nullptr) return;
    host_ = qlmaxhost::createHostWindow(700, 500);
    viewport_ = qlmaxhost::openViewport(getGfxWindow, host_, 0, 0, 640, 480, 1);
    if (viewport_ == nullptr) return;
    viewport_->bindSharedContext(viewport_);
    viewport_->setViewport(0, 0, 640, 480);
    viewport_->setRenderLimits(0x422);  // shaded, z-buffered, colour material
    viewport_->runOnRenderThread(nullptr, nullptr);
  }
  ~PlugInRoad() {
    if (viewport_ != nullptr) qlmaxhost::closeViewport(viewport_);
    if (host_ != nullptr) DestroyWindow(host_);
  }
  PlugInRoad(const PlugInRoad&) = delete;
  PlugInRoad& operator=(const PlugInRoad&) = delete;

  GraphicsWindow* viewport() const { return viewport_; }
  std::uint64_t submissions() const { return road_.submissions(); }

 private:
  qlbench::Road road_{false};
  HWND host_ = nullptr;
  GraphicsWindow* viewport_ = nullptr;
};

void PlugInTrianglesToTheDriver(benchmark::State& state) {
  PlugInRoad road;
  GraphicsWindow* w = road.viewport();
  if (w == nullptr) {
    state.SkipWithError("no viewport");
    return;
  }
  std::vector<Point3> points(kVertices), normals(kVertices, Point3{0, 0, 1}), colours(kVertices);
  for (int i = 0; i < kVertices; ++i) {
    const float x = static_cast<float>(i % 100) / 100.0f;
    points[static_cast<std::size_t>(i)] = {x, static_cast<float>(i % 3) / 10.0f, 0.5f};
    colours[static_cast<std::size_t>(i)] = {static_cast<float>(i & 0xFF) / 255.0f, 0.5f, 0.25f};
  }
  for (auto _ : state) {
    w->beginTriangles();
    for (int t = 0; t < kTriangles; ++t) {
      w->drawTriangleNormalsColours(&points[static_cast<std::size_t>(3 * t)], &normals[static_cast<std::size_t>(3 * t)],
                                    &colours[static_cast<std::size_t>(3 * t)]);
    }
    w->endTriangles();
    w->runOnRenderThread(nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
  state.counters["submissions"] = static_cast<double>(road.submissions());
}
BENCHMARK(PlugInTrianglesToTheDriver)->UseRealTime();

// immediate_mode_benchmark's case: the same vertex count through the
// driver's exported entries on the calling thread.
void ImmediateModeThroughEntryPoints(benchmark::State& state) {
  qlbench::Road road;
  if (!road.ready()) {
    state.SkipWithError("no context");
    return;
  }
  for (auto _ : state) qlbench::immediateTriangles(road, kVertices);
  road.glFlush();
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(ImmediateModeThroughEntryPoints)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
