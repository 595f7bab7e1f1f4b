// qlstress's load as a benchmark: many threads in several processes drawing
// their scenes while the engine lags, every word accounted for after each
// run (a run that loses a word fails the benchmark). Beside it, in the same
// run, the reference: the same frames drawn by one thread on an engine that
// runs each kick at once. Items are vertices; the time is the drawing's,
// from the first frame to the last.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "stress.h"
#include "support/private_machine.h"

namespace {

void runLoad(benchmark::State& state, const qldemo::StressOptions& options) {
  qltest::PrivateMachine machine;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  std::uint64_t vertices = 0;
  for (auto _ : state) {
    qldemo::StressFigures figures;
    if (qldemo::runStress(options, quiet, &figures) != 0) {
      state.SkipWithError("a run lost, doubled or crossed a word, or left something behind");
      break;
    }
    state.SetIterationTime(figures.seconds);
    vertices += figures.vertices;
  }
  std::fclose(quiet);
  state.SetItemsProcessed(static_cast<std::int64_t>(vertices));
}

// 32 threads in 4 processes, 16 frames each, each kick run 50 us late.
void StressLoad(benchmark::State& state) {
  qldemo::StressOptions options;
  options.threads = 32;
  options.processes = 4;
  options.frames = 16;
  options.pace = qldemo::Pace::Lag;
  options.step = std::chrono::microseconds(50);
  runLoad(state, options);
}
BENCHMARK(StressLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference: the same 512 frames by one thread, the engine at once.
void OneThreadAtOnce(benchmark::State& state) {
  qldemo::StressOptions options;
  options.threads = 1;
  options.processes = 1;
  options.frames = 32 * 16;
  options.pace = qldemo::Pace::AtOnce;
  runLoad(state, options);
}
BENCHMARK(OneThreadAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
