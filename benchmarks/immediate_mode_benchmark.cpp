// Immediate-mode vertices through the whole call structure: the client
// driver's exported gl entry points, the current context's table, the
// device module's entries, into the DMA command buffer; the kernel is a
// stand-in that takes each submitted buffer at once. A second case comes
// in one step earlier, through the system library's exported gl functions
// and the calling thread's procedure table, the way a program calls. Beside
// them, a plain loop that stores the same words into a buffer of the same
// size: the figure the entry points are measured against.
//
// Items per second are vertices per second (glColor4ub, glNormal3f and
// glVertex3f per vertex, glBegin(GL_TRIANGLES) and glEnd per 3 x 1000).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver_road.h"
#include "dsm/dsm_command.h"

namespace {

constexpr int kVertices = 3000;

using qlbench::Road;

void ImmediateModeThroughEntryPoints(benchmark::State& state) {
  Road road;
  if (!road.ready()) {
    state.SkipWithError("no context");
    return;
  }
  for (auto _ : state) qlbench::immediateTriangles(road, kVertices);
  road.glFlush();
  state.SetItemsProcessed(state.iterations() * kVertices);
  state.counters["submissions"] = static_cast<double>(road.submissions());
}
BENCHMARK(ImmediateModeThroughEntryPoints);

// The same vertices through the system library's exported gl functions.
void ImmediateModeThroughSystemLibrary(benchmark::State& state) {
  Road road;
  if (!road.ready()) {
    state.SkipWithError("no context");
    return;
  }
  for (auto _ : state) {
    ::glBegin(GL_TRIANGLES);
    for (int i = 0; i < kVertices; ++i) {
      const float x = static_cast<float>(i);
      ::glColor4ub(static_cast<GLubyte>(i), 0x80, 0x40, 0xFF);
      ::glNormal3f(0.0f, 0.0f, 1.0f);
      ::glVertex3f(x, x, 0.5f);
    }
    ::glEnd();
  }
  ::glFlush();
  state.SetItemsProcessed(state.iterations() * kVertices);
  state.counters["submissions"] = static_cast<double>(road.submissions());
}
BENCHMARK(ImmediateModeThroughSystemLibrary);

// The same ten words per vertex stored into a 64 KB buffer, wrapping.
void PlainStoresOfTheSameWords(benchmark::State& state) {
  constexpr std::size_t kWords = QL_DSM_COMMAND_BUFFER_BYTES / sizeof(DWORD);
  std::vector<DWORD> buffer(kWords);
  std::size_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < kVertices; ++i) {
      if (at + 10 > kWords) at = 0;
      DWORD* w = buffer.data() + at;
      float x = static_cast<float>(i);
      DWORD xw;
      std::memcpy(&xw, &x, sizeof xw);
      w[0] = 0x08EE2360;
      w[1] = static_cast<DWORD>(i & 0xFF) << 24 | 0x8040FF;
      w[2] = 0x18CA2080;
      w[3] = 0;
      w[4] = 0;
      w[5] = 0x3F800000;
      w[6] = 0x18CA2200;
      w[7] = xw;
      w[8] = xw;
      w[9] = 0x3F000000;
      at += 10;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(PlainStoresOfTheSameWords);

}  // namespace

BENCHMARK_MAIN();
