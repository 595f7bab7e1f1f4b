// The board's copy unit moving a window's rectangle from the back buffer to
// the front, as a swap does (504 x 376 pixels of 32 bits, a qlstress
// window's size), under the whole write mask and under a mask that keeps the
// top byte; beside a memcpy of the same bytes. Items: pixels.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "memcpy_reference.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/machine.h"
#include "qlp/board/registers.h"
#include "support/private_machine.h"

namespace {

namespace board = qlp::board;

constexpr std::uint32_t kWidth = 504;
constexpr std::uint32_t kHeight = 376;
constexpr std::uint32_t kFront8888 = 0x74000;
constexpr std::uint32_t kBack8888 = 0x78000;

void SwapCopy(benchmark::State& state) {
  qltest::PrivateMachine machine;
  board::Board& b = board::machine().board(0);
  b.setLogCapacity(0);
  namespace reg = board::reg;
  b.write32(reg::kClipWindowLow, 0);
  b.write32(reg::kClipWindowHigh, 0x08000800);
  b.write32(reg::kWriteMask, static_cast<std::uint32_t>(state.range(0)));
  b.write32(reg::kDrawConfig, kFront8888);
  b.write32(reg::kReadConfig, kBack8888);
  b.write32(reg::kRectPosition, 4u << 16 | 4);
  b.write32(reg::kCopySize, kWidth << 16 | kHeight);
  for (auto _ : state) b.write32(reg::kSourcePosition, 4u << 16 | 4);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(SwapCopy)->Arg(0xFFFFFFFF)->Arg(0x00FFFFFF)->Unit(benchmark::kMicrosecond);

void SwapCopyBytesMemcpy(benchmark::State& state) {
  memcpyReference(state, std::size_t{kWidth} * kHeight * 4);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(SwapCopyBytesMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
