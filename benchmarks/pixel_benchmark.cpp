// The device module's pixel paths, each beside memcpy of the same bytes in
// the same run. Items per second are pixels per second.
//
// (a) glBitmap's fast path: a 256 x 256 bitmap through the bitmap slot into
//     the command buffer (position and data words straight from the rows),
//     beside memcpy of the same 18,432 command bytes.
// (b) The software unpack with LSB-first: the same bitmap through the
//     unpack-only software stage and the bitmap rows, beside the same
//     memcpy.
// (c) The software read stage from layout 0 (A8R8G8B8) into GL_RGBA as
//     GL_UNSIGNED_BYTE and as GL_FLOAT, 256 x 256, beside memcpy of the
//     bytes written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "memcpy_reference.h"
#include "core/pixel_entries.h"
#include "core/pixel_planner.h"
#include "core/pixel_sw_stages.h"
#include "core/selection_words.h"
#include "core/state_writers.h"
#include "pixel_record.h"
#include "dsm/dsm_command.h"
#include "icd/icd_context.h"
#include "icd/icd_exports.h"
#include "icd/ogl_context.h"
#include "qlp/window_system.h"
#include "support/fake_escape_endpoint.h"
#include "win32/user32.h"

namespace {

constexpr int kSide = 256;
constexpr int kPixels = kSide * kSide;
constexpr int kBitmapRowBytes = kSide / 8;
// Per row a position group and eight data groups of two words.
constexpr std::size_t kBitmapCommandBytes = std::size_t{kSide} * 9 * 8;

std::vector<GLubyte> bitmapRows() {
  std::vector<GLubyte> rows(std::size_t{kSide} * kBitmapRowBytes);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<GLubyte>(i * 37 + 11);
  return rows;
}

// Draws the bitmap once per iteration into a rewound command record.
void drawBitmaps(benchmark::State& state, qlbench::PixelRecord& p) {
  const std::vector<GLubyte> rows = bitmapRows();
  for (auto _ : state) {
    p.rewind();
    _qlTalvorDSM_bitmap(kSide, kSide, 0.0f, 0.0f, 0.0f, 0.0f, rows.data());
    benchmark::DoNotOptimize(p.record().cmdPtr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBitmapCommandBytes);
}

void FastBitmap(benchmark::State& state) {
  qlbench::PixelRecord p;
  drawBitmaps(state, p);
}
BENCHMARK(FastBitmap);

void SoftwareUnpackLsbFirst(benchmark::State& state) {
  qlbench::PixelRecord p;
  p.ogl().pixel.store.unpack.lsbFirst = 1;
  p.record().pixelPathFlags &= ~DSM_PIXEL_UNPACK_PLAIN;
  drawBitmaps(state, p);
}
BENCHMARK(SoftwareUnpackLsbFirst);

// The reference of (a) and (b): memcpy of the command bytes.
void BitmapCommandBytesMemcpy(benchmark::State& state) {
  memcpyReference(state, kBitmapCommandBytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBitmapCommandBytes);
}
BENCHMARK(BitmapCommandBytesMemcpy);

// (c): range(0) 0 for GL_UNSIGNED_BYTE, 1 for GL_FLOAT.
void ReadStageLayout0(benchmark::State& state) {
  qlbench::PixelRecord p;
  const bool floats = state.range(0) != 0;
  const std::size_t outBytes = std::size_t{kPixels} * (floats ? 16 : 4);
  std::vector<DWORD> surface(kPixels);
  for (int i = 0; i < kPixels; ++i) surface[i] = static_cast<DWORD>(i) * 0x01030507u;
  std::vector<std::uint8_t> client(outBytes);
  DsmPixelImage in{};
  in.data = surface.data();
  in.width = kSide;
  in.height = kSide;
  in.rowBytes = kSide * 4;
  DsmPixelImage out{};
  out.data = client.data();
  out.width = kSide;
  out.height = kSide;
  out.format = GL_RGBA;
  out.type = floats ? GL_FLOAT : GL_UNSIGNED_BYTE;
  p.record().pixelLayout = 0;
  p.record().pixelPathFlags = PIXEL_STAGE_GET | PIXEL_STAGE_PACK;
  for (auto _ : state) {
    _qlDSM_readPixelRasterizer(&in, &out);
    benchmark::DoNotOptimize(client.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * outBytes));
}
BENCHMARK(ReadStageLayout0)->Arg(0)->Arg(1);

// The reference of (c): memcpy of the bytes written.
void ReadStageBytesMemcpy(benchmark::State& state) {
  const std::size_t outBytes = std::size_t{kPixels} * (state.range(0) != 0 ? 16 : 4);
  memcpyReference(state, outBytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * outBytes));
}
BENCHMARK(ReadStageBytesMemcpy)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
