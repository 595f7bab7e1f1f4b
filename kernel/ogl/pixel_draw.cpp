// The draw chain of QLCMD_DRAW_PIXELS: unpackers and transfer stages into a
// span of frame-buffer values, and the span writers that turn it into
// register writes to the engine's pixel data port, in a command stream
// through blocks C and D.
#include <algorithm>
#include <bit>

#include "depth_values.h"
#include "kernel_context.h"
#include "pixel_transfer.h"
#include "saturating_int.h"

namespace qlkx {
namespace {

namespace drawreg {
constexpr std::uint32_t kPosition = 0xAC1000;     // (row << 16) | column, window coordinates
constexpr std::uint32_t kPortRight = 0xA60000;    // data, left to right
constexpr std::uint32_t kPortLeft = 0xA64000;     // data, right to left
constexpr std::uint32_t kPortByteMask = 0xA0082C;  // bit 28 + k enables byte k
}  // namespace drawreg

constexpr std::uint32_t kAllBytes = 0xF0000000;
constexpr std::uint32_t kGroupWords = 30;
constexpr std::uint32_t kDepthPointWords = 4;
constexpr std::uint32_t kDepthPointConstant = 6;
// A block takes commands up to this many bytes; the pool writes its fence
// and padding behind them.
constexpr std::uint32_t kBlockCommandBytes = 65280;

// The rows and columns a writer reaches: colour rows 0 to 1200, and the
// frame buffer's 2048 x 2048 pixels.
constexpr std::int64_t kLastColourRow = 1200;
constexpr std::int64_t kPlaneEdge = 2048;
constexpr std::int64_t kLastStartColumn = 1600;

// ---- The command stream ----

// Which of blocks C and D takes commands, and how many bytes it holds: one
// state for the image; every request starts it in block C.
struct DrawBlockState {
  std::size_t block;
  std::uint32_t written;
};
DrawBlockState g_drawBlock;

PoolBlock& currentBlock(const PixelDraw& draw) { return *draw.info.dmaBlocks[g_drawBlock.block]; }

std::uint32_t blockLimit(const PoolBlock& block) { return std::min(kBlockCommandBytes, commandCapacity(block)); }

void handOver(PixelDraw& draw) {
  if (g_drawBlock.written != 0) submitBlock(draw.info, currentBlock(draw), g_drawBlock.written / 4 * 4);
  g_drawBlock.written = 0;
}

// Room for a group of `words` words, in the current block or the next.
std::uint32_t* room(PixelDraw& draw, std::uint32_t words) {
  const std::uint32_t bytes = words * 4;
  if (g_drawBlock.written + bytes >= blockLimit(currentBlock(draw))) {
    handOver(draw);
    g_drawBlock.block = g_drawBlock.block == kDmaBlockC ? kDmaBlockD : kDmaBlockC;
    waitBlock(draw.info, currentBlock(draw));
  }
  auto* at = reinterpret_cast<std::uint32_t*>(currentBlock(draw).systemAddress + g_drawBlock.written);
  g_drawBlock.written += bytes;
  return at;
}

void pair(PixelDraw& draw, std::uint32_t reg, std::uint32_t value) {
  std::uint32_t* at = room(draw, 2);
  at[0] = dsmCommandHeader(1, reg);
  at[1] = value;
}

void OglDrawBegin(PixelDraw& draw) {
  g_drawBlock = {kDmaBlockC, 0};
  waitBlock(draw.info, currentBlock(draw));
}

// Hands the block in hand to the engine; does not wait.
void OglDrawEnd(PixelDraw& draw) { handOver(draw); }

// ---- Rows and columns ----

constexpr std::int64_t rounded(std::int64_t fixed) { return (fixed + 0x7FFF) >> 16; }

// The frame-buffer rows of the current source row, ascending, within
// [0, last]: those whose centres lie from the row's lower edge up to before
// its upper one, whichever way the zoom points.
struct Rows {
  std::int64_t first;
  std::int64_t last;
};
Rows rowsOf(const DrawPixelsPosition& p, std::int64_t last) {
  const std::int64_t lo = rounded(p.rasterY);
  const std::int64_t hi = rounded(p.rasterY + p.zoomY);
  const Rows rows = hi >= lo ? Rows{lo, hi - 1} : Rows{hi, lo - 1};
  return {std::max<std::int64_t>(rows.first, 0), std::min(rows.last, last)};
}

constexpr std::uint32_t positionWord(std::int64_t row, std::int64_t column) {
  return static_cast<std::uint32_t>(row) << 16 | (static_cast<std::uint32_t>(column) & 0xFFFF);
}

std::int64_t startColumn(const DrawPixelsPosition& p) {
  return std::clamp<std::int64_t>(rounded(p.rasterX), 0, kLastStartColumn);
}

// The data port of the zoom's direction, and the writes a row can take
// before the port leaves the frame buffer.
std::uint32_t portOf(const DrawPixelsPosition& p) { return p.zoomX > 0 ? drawreg::kPortRight : drawreg::kPortLeft; }
std::int64_t writesLeft(const DrawPixelsPosition& p, std::int64_t start) {
  return p.zoomX > 0 ? kPlaneEdge - start : start;
}

// Calls each(i, repeats) for the pixels of a span under the zoom, in the
// order the port writes them from the row's start column. x(0) is the
// raster position, x(i + 1) = x(i) + zoomX; pixel i covers the columns
// whose centres lie between x(i) and x(i + 1), those from the rounded one
// end to before the rounded other. Only its columns the port reaches from
// the start column are written: none left of column 0, none from column
// 1600 on leftwards, and no pixel that begins right of column 1600. Stops
// once `budget` writes are made.
template <typename Each>
void forRepeats(const DrawPixelsPosition& p, std::int64_t start, std::uint32_t count, std::int64_t budget,
                Each&& each) {
  std::int64_t x = p.rasterX;
  for (std::uint32_t i = 0; i < count && budget > 0; ++i) {
    const std::int64_t next = x + p.zoomX;
    const std::int64_t a = rounded(x);
    const std::int64_t b = rounded(next);
    x = next;
    if (p.zoomX > 0 && a > kLastStartColumn) break;
    const std::int64_t repeats = p.zoomX > 0 ? b - std::max(a, start) : std::min(a, start) - b;
    if (repeats <= 0) continue;
    const std::int64_t n = std::min(repeats, budget);
    budget -= n;
    each(i, n);
  }
}

// ---- Writers ----

void OglWriteSpan(PixelDraw& draw, const std::uint32_t* span, std::uint32_t count) {
  const Rows rows = rowsOf(draw.position, kLastColourRow);
  const std::int64_t start = rounded(draw.position.rasterX);
  for (std::int64_t row = rows.first; row <= rows.last; ++row) {
    pair(draw, drawreg::kPosition, positionWord(row, start));
    for (std::uint32_t k = 0; k < count; k += kGroupWords) {
      const std::uint32_t n = std::min(kGroupWords, count - k);
      std::uint32_t* at = room(draw, n + 1);
      at[0] = dsmCommandHeader(n, drawreg::kPortRight);
      std::memcpy(at + 1, span + k, std::size_t{n} * 4);
    }
  }
}

void OglWriteSpanZoom(PixelDraw& draw, const std::uint32_t* span, std::uint32_t count) {
  const DrawPixelsPosition& p = draw.position;
  const Rows rows = rowsOf(p, kLastColourRow);
  const std::int64_t start = startColumn(p);
  const std::uint32_t port = portOf(p);
  for (std::int64_t row = rows.first; row <= rows.last; ++row) {
    pair(draw, drawreg::kPosition, positionWord(row, start));
    forRepeats(p, start, count, writesLeft(p, start), [&](std::uint32_t i, std::int64_t n) {
      for (std::int64_t r = 0; r < n; ++r) pair(draw, port, span[i]);
    });
  }
}

void OglWriteSpanIndexFog(PixelDraw& draw, const std::uint32_t* span, std::uint32_t count) {
  const DrawPixelsPosition& p = draw.position;
  const Rows rows = rowsOf(p, kPlaneEdge - 1);
  const std::int64_t start = startColumn(p);
  const std::uint32_t port = portOf(p);
  const auto offset = static_cast<std::uint32_t>(p.fogIndexOffset);
  for (std::int64_t row = rows.first; row <= rows.last; ++row) {
    pair(draw, drawreg::kPosition, positionWord(row, start));
    forRepeats(p, start, count, writesLeft(p, start), [&](std::uint32_t i, std::int64_t n) {
      for (std::int64_t r = 0; r < n; ++r) pair(draw, port, span[i] + offset);
    });
  }
}

void OglWriteSpanStencil(PixelDraw& draw, const std::uint32_t* span, std::uint32_t count) {
  const DrawPixelsPosition& p = draw.position;
  const Rows rows = rowsOf(p, kPlaneEdge - 1);
  const std::int64_t start = startColumn(p);
  const std::uint32_t port = portOf(p);
  for (std::int64_t row = rows.first; row <= rows.last; ++row) {
    pair(draw, drawreg::kPosition, positionWord(row, start));
    std::uint32_t word = 0;
    std::uint32_t held = 0;
    forRepeats(p, start, count, writesLeft(p, start), [&](std::uint32_t i, std::int64_t n) {
      // An index keeps the buffer's bits, as GL's last conversion of a
      // stencil index gives it.
      const std::uint32_t value = span[i] & kStencilValueBits;
      for (std::int64_t r = 0; r < n; ++r) {
        word = word >> 8 | value << 24;
        if (++held == 4) {
          pair(draw, port, word);
          held = 0;
        }
      }
    });
    if (held != 0) {
      pair(draw, drawreg::kPortByteMask, kAllBytes << (4 - held));
      pair(draw, port, word);
      pair(draw, drawreg::kPortByteMask, kAllBytes);
    }
  }
}

void OglWriteSpanDepth(PixelDraw& draw, const std::uint32_t* span, std::uint32_t count) {
  const DrawPixelsPosition& p = draw.position;
  const Rows rows = rowsOf(p, kPlaneEdge - 1);
  const std::uint32_t header = dsmCommandHeader(kDepthPointWords, p.depthCommand);
  const auto windowX = static_cast<std::uint32_t>(draw.window.left);
  const auto windowBottom = static_cast<std::uint32_t>(draw.window.bottom) - 1;  // windowY + windowHeight - 1
  for (std::int64_t row = rows.first; row <= rows.last; ++row) {
    std::int64_t x = p.rasterX;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::int64_t next = x + p.zoomX;
      // The columns between the pixel's rounded ends, in the zoom's order,
      // within the frame buffer.
      const std::int64_t from = p.zoomX >= 0 ? rounded(x) : rounded(x) - 1;
      const std::int64_t to = p.zoomX >= 0 ? rounded(next) - 1 : rounded(next);
      const std::int64_t step = p.zoomX >= 0 ? 1 : -1;
      x = next;
      const std::int64_t low = std::max<std::int64_t>(std::min(from, to), 0);
      const std::int64_t high = std::min(std::max(from, to), kPlaneEdge - 1);
      if ((p.zoomX >= 0 && from > to) || (p.zoomX < 0 && from < to) || low > high) continue;
      for (std::int64_t c = step > 0 ? low : high; c >= low && c <= high; c += step) {
        std::uint32_t* at = room(draw, kDepthPointWords + 1);
        at[0] = header;
        at[1] = (windowBottom - static_cast<std::uint32_t>(row)) << 16;
        at[2] = (windowX + static_cast<std::uint32_t>(c)) << 16;
        at[3] = span[i] >> 2;
        at[4] = kDepthPointConstant;
      }
    }
  }
}

// ---- Transfer stages ----

constexpr double clampUnit(double f) { return f > 0.0 ? std::min(f, 1.0) : 0.0; }
inline double floatOf(std::uint32_t word) { return std::bit_cast<float>(word); }

// Four floats a pixel into packed bytes, word i in place.
void OglDrawScaleBias(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  const float* sb = state.transfer.transferScaleBias;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t word = 0;
    for (std::uint32_t c = 0; c < 4; ++c) {
      word |= OglFloatToByte(floatOf(span[4 * i + c]) * sb[2 * c] + sb[2 * c + 1]) << (8 * c);
    }
    span[i] = word;
  }
}

void OglDrawScaleBiasMap(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  const float* sb = state.transfer.transferScaleBias;
  const SecuredMaps& maps = state.maps;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t word = 0;
    for (std::uint32_t c = 0; c < 4; ++c) {
      const auto map = static_cast<PixelMap>(kMapRToR + c);
      const double f = clampUnit(floatOf(span[4 * i + c]) * sb[2 * c] + sb[2 * c + 1]);
      const auto index = static_cast<std::uint32_t>(f * (maps.size(map) - 1) + 0.5);
      word |= OglFloatToByte(maps.floatAt(map, index)) << (8 * c);
    }
    span[i] = word;
  }
}

void OglDrawDepthTransfer(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  const double scale = state.transfer.transferScaleBias[QL_DEPTH_SCALE];
  const double bias = state.transfer.transferScaleBias[QL_DEPTH_BIAS];
  for (std::uint32_t i = 0; i < count; ++i) span[i] = qlDepthWordOfWindowZ(floatOf(span[i]) * scale + bias);
}

// ---- Bitmap unpackers ----

template <bool LsbFirst>
void unpackBitmap(const void* from, void* to, std::uint32_t count, std::uint32_t bitOffset) {
  const auto* in = static_cast<const std::uint8_t*>(from);
  auto* span = static_cast<std::uint32_t*>(to);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t bit = bitOffset + i;
    span[i] = (LsbFirst ? in[bit / 8] >> (bit % 8) : in[bit / 8] >> (7 - bit % 8)) & 1u;
  }
}

// A span of one word a pixel meets a stage that reads four: nothing of an
// earlier request may be left in the span buffer.
void drawBeginCleared(PixelDraw& draw) {
  std::memset(pixelBuffers().pixelSpanBuffer, 0, kModuleBufferBytes);
  OglDrawBegin(draw);
}

}  // namespace

int OglPrepareDrawStages(const QlDrawPixelsPacket& packet, DrawStageChain& chain) {
  chain = DrawStageChain{};
  chain.begin = OglDrawBegin;
  chain.end = OglDrawEnd;
  const std::uint32_t swap = swapElementBytes(packet.store, packet.type);
  chain.swap = swap == 2 ? OglSwapBytes16 : swap == 4 ? OglSwapBytes32 : nullptr;
  const bool transfer = packet.transfer.transferOps != 0;
  const bool rgba = (packet.flags & QL_DRAWPIX_FLAG_RGBA) != 0;
  const bool bitmap = packet.type == GL_BITMAP;
  if (bitmap) {
    chain.bitmapUnpacker = packet.store.lsbFirst != 0 ? unpackBitmap<true> : unpackBitmap<false>;
  } else {
    chain.unpacker =
        converterAt(transfer ? kUnpackTransfer : kUnpackPlain, OglFormatRow(packet.format), OglTypeColumn(packet.type));
  }
  const GLenum format = packet.format;
  if (format == GL_COLOR_INDEX && (rgba || transfer)) {
    chain.transfer = rgba ? OglIndexToRgba : packet.transfer.mapColor != 0 ? OglReadIndexMap : OglIndexShiftOffset;
    chain.mapsUsed = rgba ? kMapsIndexToRgba : packet.transfer.mapColor != 0 ? 1u << kMapIToI : 0;
  } else if (transfer && format == GL_STENCIL_INDEX) {
    chain.transfer = packet.transfer.mapStencil != 0 ? OglReadStencilMap : OglIndexShiftOffset;
    chain.mapsUsed = packet.transfer.mapStencil != 0 ? 1u << kMapSToS : 0;
  } else if (transfer && format == GL_DEPTH_COMPONENT) {
    chain.transfer = OglDrawDepthTransfer;
  } else if (transfer && format != GL_COLOR_INDEX) {
    chain.transfer = packet.transfer.mapColor != 0 ? OglDrawScaleBiasMap : OglDrawScaleBias;
    chain.mapsUsed = packet.transfer.mapColor != 0 ? kMapsColour : 0;
    if (bitmap) chain.begin = drawBeginCleared;
  }
  const bool zoomed = packet.zoomX != 0x10000;
  const bool fog = (packet.flags & QL_DRAWPIX_FLAG_FOG) != 0;
  if (format == GL_STENCIL_INDEX) {
    chain.writer = OglWriteSpanStencil;
  } else if (format == GL_DEPTH_COMPONENT) {
    chain.writer = OglWriteSpanDepth;
  } else if (format == GL_COLOR_INDEX && !rgba && fog) {
    chain.writer = OglWriteSpanIndexFog;
  } else {
    chain.writer = zoomed ? OglWriteSpanZoom : OglWriteSpan;
  }
  return 0;
}

}  // namespace qlkx
