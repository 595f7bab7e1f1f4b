// The demo's frame through the whole road: from the application's GL calls
// through the system library, the client driver and the device module's
// command words, the kernel's DMA submission, to the simulated board
// executing the words (glFinish waits for it), with the board's engine
// drawing them (argument 1) or only recording them (0). Items are vertices.
//
// The machine is a private one: drive c: and the registry in a temporary
// directory, written by the install step and removed afterwards. The board
// keeps no log of what it executes here (its checker still runs), so the
// figure is the road's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "qlp/board/machine.h"
#include "road.h"
#include "scene.h"
#include "support/private_machine.h"

namespace {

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
