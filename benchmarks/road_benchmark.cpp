// The demo's frame through the whole road: from the application's GL calls
// through the system library, the client driver and the device module's
// command words, the kernel's DMA submission, to the simulated board
// executing the words (glFinish waits for it). Items are vertices.
//
// The machine is a private one: drive c: and the registry in a temporary
// directory, written by the install step. The board keeps no log of what it
// executes here (its checker still runs), so the figure is the road's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qlp/board/machine.h"
#include "qlp/registry.h"
#include "road.h"
#include "scene.h"

namespace {

void RoadFrame(benchmark::State& state) {
  std::string directory = (std::filesystem::temp_directory_path() / "qlroad-XXXXXX").string();
  if (::mkdtemp(directory.data()) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  ::setenv("QL_ROOT", (directory + "/c").c_str(), 1);
  qlp::setRegistryFile(directory + "/registry.qlr");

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

  unsigned frame = 0;
  for (auto _ : state) qldemo::drawFrame(gl, frame++);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * qldemo::kFrameVertices);
  state.counters["gl_calls_per_frame"] = static_cast<double>(gl.count()) / static_cast<double>(frame ? frame : 1);
  if (!board.streamFaults().empty() || !board.engineFaults().empty()) state.SkipWithError("the board reported faults");
  road.close();
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}
BENCHMARK(RoadFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
