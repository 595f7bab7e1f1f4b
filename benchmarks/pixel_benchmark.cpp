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

#include "core/pixel_entries.h"
#include "core/pixel_planner.h"
#include "core/pixel_sw_stages.h"
#include "core/selection_words.h"
#include "core/state_writers.h"
#include "dsm_record.h"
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

IcdContext* g_current = nullptr;
void* currentValue() { return g_current; }

// A current context whose private record writes into two command buffers;
// its escapes go to a stand-in that takes submissions at once.
class PixelRecord {
 public:
  PixelRecord() : record_(base_.record()) {
    icd_.ogl = ogl_.get();
    icd_.diPublic = &di_;
    icd_.dsmPublic = &dsmPublic_;
    icd_.dsmPrivate = record_;
    di_.ogl = ogl_.get();
    DsmPrivateContext& r = *record_;
    OglPixelState& pixel = ogl_->pixel;
    pixel.store.pack.alignment = 4;
    pixel.store.unpack.alignment = 4;
    r.glPixelStore = &pixel.store;
    r.glPixelTransfer = &pixel.transfer;
    r.glPixelMaps = &pixel.maps;
    r.windowWidth = 640;
    r.windowHeight = 480;
    r.framePitch = 8192;
    r.visualType = QL_VISUAL_RGB;
    r.writeModeValue = 7u << 16;
    r.rmmf = RMMF_COLOR_RGBA;
    r.pixelTargetClass = DSM_CLASS_FB_RGB;
    r.pixelPathFlags = DSM_PIXEL_PACK_PLAIN | DSM_PIXEL_UNPACK_PLAIN;
    for (int c = 0; c < 4; ++c) {
      r.channelScale[c] = 255.0f;
      r.unpackScale[c] = 1.0f / 255.0f;
    }
    r.clipRects = clipRect_;
    r.clipRectCount = 1;
    ogl_->current.rasterPos[0] = 10.0f;
    ogl_->current.rasterPos[1] = 10.0f;
    dsmInitPixelPipelines(r);
    savedCallbacks_ = _qlGlob_pfn;
    _qlGlob_pfn.getCurrentValue = &currentValue;
    g_current = &icd_;
  }
  ~PixelRecord() {
    _qlGlob_pfn = savedCallbacks_;
    g_current = nullptr;
  }
  PixelRecord(const PixelRecord&) = delete;
  PixelRecord& operator=(const PixelRecord&) = delete;

  DsmPrivateContext& record() { return *record_; }
  OglContext& ogl() { return *ogl_; }
  void rewind() { record_->cmdPtr = record_->cmdStart; }

 private:
  qlbench::DsmCommandRecord base_;
  DsmPrivateContext* record_;
  IcdContext icd_{};
  DiPublicContext di_{};
  DsmPublicContext dsmPublic_{};
  std::unique_ptr<OglContext> ogl_ = std::make_unique<OglContext>();
  INT clipRect_[4] = {0, 0, 2048, 2048};
  IcdCallbacks savedCallbacks_{};
};

std::vector<GLubyte> bitmapRows() {
  std::vector<GLubyte> rows(std::size_t{kSide} * kBitmapRowBytes);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<GLubyte>(i * 37 + 11);
  return rows;
}

// Draws the bitmap once per iteration into a rewound command record.
void drawBitmaps(benchmark::State& state, PixelRecord& p) {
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
  PixelRecord p;
  drawBitmaps(state, p);
}
BENCHMARK(FastBitmap);

void SoftwareUnpackLsbFirst(benchmark::State& state) {
  PixelRecord p;
  p.ogl().pixel.store.unpack.lsbFirst = 1;
  p.record().pixelPathFlags &= ~DSM_PIXEL_UNPACK_PLAIN;
  drawBitmaps(state, p);
}
BENCHMARK(SoftwareUnpackLsbFirst);

// The reference of (a) and (b): memcpy of the command bytes.
void BitmapCommandBytesMemcpy(benchmark::State& state) {
  std::vector<std::uint8_t> from(kBitmapCommandBytes, 0x5A);
  std::vector<std::uint8_t> to(kBitmapCommandBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBitmapCommandBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBitmapCommandBytes);
}
BENCHMARK(BitmapCommandBytesMemcpy);

// (c): range(0) 0 for GL_UNSIGNED_BYTE, 1 for GL_FLOAT.
void ReadStageLayout0(benchmark::State& state) {
  PixelRecord p;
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
  std::vector<std::uint8_t> from(outBytes, 0x5A);
  std::vector<std::uint8_t> to(outBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), outBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * outBytes));
}
BENCHMARK(ReadStageBytesMemcpy)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
