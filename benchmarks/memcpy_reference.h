// The plain reference the benchmarks set their figures beside: memcpy of
// the same number of bytes, from one buffer into another, once an
// iteration. The caller says what an iteration counts as.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <vector>

inline void memcpyReference(benchmark::State& state, std::size_t bytes) {
  std::vector<unsigned char> from(bytes, 0x5A);
  std::vector<unsigned char> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
