// The kernel's pixel converters over a 1024 x 768 image, span by span: the
// pack converters of the narrow block (span to client) and the unpack
// converters of the plain block (client to span), each beside memcpy of the
// same client bytes in the same run. Items are pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pixel_converters.h"

namespace {

constexpr std::uint32_t kWidth = 1024;
constexpr std::uint32_t kHeight = 768;

// pixelBytes has to agree with format and type: the image buffers and row offsets are computed
// from it, while the converter is looked up from format and type alone.
struct Cell {
  GLenum format;
  GLenum type;
  std::size_t pixelBytes;
};

constexpr Cell kCells[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE, 4}, {GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4}, {GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1}, {GL_DEPTH_COMPONENT, GL_FLOAT, 4},
};

// Bytes are counted on the client side only, so a converter and the memcpy of the same cell report
// comparable rates. The cast comes first to keep the whole product in 64 bits; one iteration is
// 786,432 pixels.
void report(benchmark::State& state, const Cell& cell) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight *
                          static_cast<std::int64_t>(cell.pixelBytes));
}

void Pack(benchmark::State& state) {
  const Cell& cell = kCells[state.range(0)];
  const qlkx::PixelConverter convert =
      qlkx::converterAt(qlkx::kPackNarrow, qlkx::OglFormatRow(cell.format), qlkx::OglTypeColumn(cell.type));
  std::vector<std::uint32_t> span(kWidth);
  // Gives neighbouring pixels different bytes: pixel 1 is 0x01030507, pixel 2 is 0x02060A0E.
  // Larger products wrap, which is well defined for unsigned values.
  for (std::uint32_t i = 0; i < kWidth; ++i) span[i] = i * 0x01030507u;
  std::vector<std::uint8_t> image(kWidth * kHeight * cell.pixelBytes);
  for (auto _ : state) {
    for (std::uint32_t row = 0; row < kHeight; ++row) {
      // Each row converts the same span into its own place in the image. Rows are packed without
      // padding, so for GL_RGB row 1 starts at byte 3072.
      convert(span.data(), image.data() + row * kWidth * cell.pixelBytes, kWidth);
    }
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  report(state, cell);
}

void Unpack(benchmark::State& state) {
  const Cell& cell = kCells[state.range(0)];
  const qlkx::PixelConverter convert =
      qlkx::converterAt(qlkx::kUnpackPlain, qlkx::OglFormatRow(cell.format), qlkx::OglTypeColumn(cell.type));
  std::vector<std::uint8_t> image(kWidth * kHeight * cell.pixelBytes);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  // The byte pattern read as floats would fall far outside 0 to 1, so a float cell is refilled
  // with a ramp that repeats every 1000 pixels: pixel 1234 gets 0.234.
  if (cell.type == GL_FLOAT) {
    for (std::size_t i = 0; i < image.size() / 4; ++i) {
      const float v = static_cast<float>(i % 1000) / 1000.0f;
      std::memcpy(&image[4 * i], &v, 4);
    }
  }
  std::vector<std::uint32_t> span(kWidth);
  for (auto _ : state) {
    for (std::uint32_t row = 0; row < kHeight; ++row) {
      convert(image.data() + row * kWidth * cell.pixelBytes, span.data(), kWidth);
      benchmark::DoNotOptimize(span.data());
    }
    benchmark::ClobberMemory();
  }
  report(state, cell);
}

// The reference: the same client bytes, row by row, by memcpy (into the
// image for a pack, out of it for an unpack).
void MemcpyPack(benchmark::State& state) {
  const Cell& cell = kCells[state.range(0)];
  const std::size_t rowBytes = kWidth * cell.pixelBytes;
  // One source row serves the whole image, as the single span does in Pack, so only the
  // destination moves through memory.
  std::vector<std::uint8_t> row(rowBytes, 0x5A);
  std::vector<std::uint8_t> image(rowBytes * kHeight);
  for (auto _ : state) {
    for (std::uint32_t r = 0; r < kHeight; ++r) std::memcpy(image.data() + r * rowBytes, row.data(), rowBytes);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  report(state, cell);
}

void MemcpyUnpack(benchmark::State& state) {
  const Cell& cell = kCells[state.range(0)];
  const std::size_t rowBytes = kWidth * cell.pixelBytes;
  std::vector<std::uint8_t> image(rowBytes * kHeight, 0x5A);
  std::vector<std::uint8_t> row(rowBytes);
  for (auto _ : state) {
    for (std::uint32_t r = 0; r < kHeight; ++r) {
      std::memcpy(row.data(), image.data() + r * rowBytes, rowBytes);
      // Every row overwrites the same buffer, so each copy has to be made observable before the
      // next; otherwise the compiler could drop all but the last.
      benchmark::DoNotOptimize(row.data());
    }
    benchmark::ClobberMemory();
  }
  report(state, cell);
}

// The argument is an index into kCells, so an entry added there runs in all four benchmarks.
void cells(benchmark::internal::Benchmark* b) {
  b->ArgName("cell");
  for (int i = 0; i < static_cast<int>(std::size(kCells)); ++i) b->Arg(i);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Pack)->Apply(cells);
BENCHMARK(MemcpyPack)->Apply(cells);
BENCHMARK(Unpack)->Apply(cells);
BENCHMARK(MemcpyUnpack)->Apply(cells);

}  // namespace

BENCHMARK_MAIN();
