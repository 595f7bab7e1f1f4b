// The read chain of QLCMD_READ_PIXELS: the engine's rectangle read-back into
// write-back block A chunk by chunk (its program in block C, one chunk in
// flight while the previous one is converted), the readers that turn a raw
// row into a span, the transfer stages, the packers and the two fast paths.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "depth_values.h"
#include "kernel_context.h"
#include "pixel_transfer.h"

namespace qlkx {
namespace {

// The read-back byte-lane register: colour layouts are read with each
// channel in a byte of its own, the others with the lanes every read leaves.
constexpr std::uint32_t kReadLanes = 0xAA0408;
constexpr ULONG kColourLanes = 0x39393939;
constexpr ULONG kPlainLanes = 0x1B1B1B1B;

constexpr std::uint32_t kStagingWords = kModuleBufferBytes / 4;
constexpr std::uint32_t kWriteBackBytes = 16384;
constexpr std::uint32_t kProgramBytes = 24;

constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kWideFull = 0xFFFFFF;
constexpr double kWideScale = 16777215.0;
// The float nearest 1/16,777,215, by which wide channels become fractions.
constexpr double kWideUnit = std::bit_cast<float>(0x33800001u);

bool isColourLayout(DWORD layout) {
  return layout == QL_FB_LAYOUT_RGB332 || layout == QL_FB_LAYOUT_RGB444 || layout == QL_FB_LAYOUT_RGB888;
}
bool isByteLayout(DWORD layout) { return layout == QL_FB_LAYOUT_INDEX8 || layout == QL_FB_LAYOUT_STENCIL8; }

// ---- Readers ----

void OglReadSpanIndex8(const std::uint32_t* raw, std::uint32_t* span, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) span[i] = raw[i / 4] >> (24 - 8 * (i % 4)) & 0xFF;
}

// Stencil values: the buffer's bits of each byte.
void OglReadSpanStencil8(const std::uint32_t* raw, std::uint32_t* span, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) span[i] = raw[i / 4] >> (24 - 8 * (i % 4)) & kStencilValueBits;
}

// A channel of b bits repeated from the top to fill 8 bits.
constexpr std::uint32_t replicate3(std::uint32_t v) { return v << 5 | v << 2 | v >> 1; }

void OglReadSpan332(const std::uint32_t* raw, std::uint32_t* span, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t w = raw[i];
    span[i] = replicate3(w >> 5 & 7) | replicate3(w >> 13 & 7) << 8 | (w >> 22 & 3) * 0x55 << 16 | kOpaque;
  }
}

void OglReadSpan332Wide(const std::uint32_t* raw, std::uint32_t* span, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i, span += 4) {
    const std::uint32_t w = raw[i];
    span[0] = ((w >> 5 & 7) * 0x1FFFFFE + 7) / 14;
    span[1] = ((w >> 13 & 7) * 0x1FFFFFE + 7) / 14;
    span[2] = ((w >> 22 & 3) * 0x1FFFFFE + 3) / 6;
    span[3] = kWideFull;
  }
}

void OglReadSpan444(const std::uint32_t* raw, std::uint32_t* span, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t w = raw[i] & 0xF0F0F0;
    span[i] = w | w >> 4 | kOpaque;
  }
}

void OglReadSpan444Wide(const std::uint32_t* raw, std::uint32_t* span, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i, span += 4) {
    const std::uint32_t w = raw[i];
    span[0] = (w >> 4 & 15) * 0x111111;
    span[1] = (w >> 12 & 15) * 0x111111;
    span[2] = (w >> 20 & 15) * 0x111111;
    span[3] = kWideFull;
  }
}

void OglReadSpan888(const std::uint32_t* raw, std::uint32_t* span, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) span[i] = raw[i] | kOpaque;
}

void OglReadSpan888Wide(const std::uint32_t* raw, std::uint32_t* span, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i, span += 4) {
    const std::uint32_t w = raw[i];
    span[0] = (w & 0xFF) * 0x10101;
    span[1] = (w >> 8 & 0xFF) * 0x10101;
    span[2] = (w >> 16 & 0xFF) * 0x10101;
    span[3] = kWideFull;
  }
}

void OglReadSpanWord32(const std::uint32_t* raw, std::uint32_t* span, std::uint32_t count) {
  std::memcpy(span, raw, std::size_t{count} * 4);
}

// ---- Transfer stages ----

// f clamped to [0, 1]; NaN gives 0.
constexpr double clampUnit(double f) { return f > 0.0 ? std::min(f, 1.0) : 0.0; }
constexpr std::uint32_t wideOf(double unit) { return static_cast<std::uint32_t>(unit * kWideScale + 0.5); }

template <PixelMap Map>
void mapped(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  const std::uint32_t mask = state.maps.size(Map) - 1;
  const std::int32_t shift = state.transfer.indexShift;
  const std::int32_t offset = state.transfer.indexOffset;
  for (std::uint32_t i = 0; i < count; ++i) {
    span[i] = static_cast<std::uint32_t>(state.maps.intAt(Map, shiftedIndex(span[i], shift, offset) & mask)) & 0xFF;
  }
}

}  // namespace

void OglReadIndexMap(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  mapped<kMapIToI>(span, count, state);
}

void OglReadStencilMap(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  mapped<kMapSToS>(span, count, state);
}

void OglIndexToRgba(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  const SecuredMaps& maps = state.maps;
  const std::uint32_t masks[] = {maps.size(kMapIToR) - 1, maps.size(kMapIToG) - 1, maps.size(kMapIToB) - 1,
                                 maps.size(kMapIToA) - 1};
  const std::int32_t shift = state.transfer.indexShift;
  const std::int32_t offset = state.transfer.indexOffset;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t index = shiftedIndex(span[i], shift, offset);
    std::uint32_t word = 0;
    for (std::uint32_t c = 0; c < 4; ++c) {
      const auto map = static_cast<PixelMap>(kMapIToR + c);
      word |= OglFloatToByte(maps.floatAt(map, index & masks[c])) << (8 * c);
    }
    span[i] = word;
  }
}

namespace {

void OglReadScaleBias(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  const float* sb = state.transfer.transferScaleBias;
  for (std::uint32_t i = 0; i < count; ++i, span += 4) {
    for (int c = 0; c < 4; ++c) {
      const double f = span[c] * kWideUnit * sb[2 * c] + sb[2 * c + 1];
      span[c] = wideOf(clampUnit(f));
    }
  }
}

void OglReadScaleBiasMap(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  const float* sb = state.transfer.transferScaleBias;
  const SecuredMaps& maps = state.maps;
  for (std::uint32_t i = 0; i < count; ++i, span += 4) {
    for (int c = 0; c < 4; ++c) {
      const auto map = static_cast<PixelMap>(kMapRToR + c);
      const double f = clampUnit(span[c] * kWideUnit * sb[2 * c] + sb[2 * c + 1]);
      const auto index = static_cast<std::uint32_t>(f * (maps.size(map) - 1) + 0.5);
      span[c] = wideOf(clampUnit(maps.floatAt(map, index)));
    }
  }
}

void OglReadDepthTransfer(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  const double scale = state.transfer.transferScaleBias[QL_DEPTH_SCALE];
  const double bias = state.transfer.transferScaleBias[QL_DEPTH_BIAS];
  for (std::uint32_t i = 0; i < count; ++i) span[i] = qlDepthScaledBiased(span[i] >> 8, scale, bias) << 8;
}

// ---- Bitmap packers ----

template <bool LsbFirst>
void packBitmap(const void* from, void* to, std::uint32_t count, std::uint32_t bitOffset) {
  const auto* span = static_cast<const std::uint32_t*>(from);
  auto* out = static_cast<std::uint8_t*>(to);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t bit = bitOffset + i;
    const auto mask = static_cast<std::uint8_t>(LsbFirst ? 1u << (bit % 8) : 0x80u >> (bit % 8));
    std::uint8_t& byte = out[bit / 8];
    byte = static_cast<std::uint8_t>((span[i] & 1) != 0 ? byte | mask : byte & ~mask);
  }
}

// ---- The read-back ----

// The block pairs a read-back's chunks take in turn: data A with program
// C, then data B with program D. Without B and D every chunk takes A and C
// and is copied out of A before the next one starts.
bool twoPairs(const BoardInfo& info) {
  return info.dmaBlocks[kDmaBlockB] != nullptr && info.dmaBlocks[kDmaBlockD] != nullptr;
}
PoolBlock& chunkData(const BoardInfo& info, std::uint32_t chunk) {
  return *info.dmaBlocks[chunk % 2 != 0 && twoPairs(info) ? kDmaBlockB : kDmaBlockA];
}
PoolBlock& chunkProgram(const BoardInfo& info, std::uint32_t chunk) {
  return *info.dmaBlocks[chunk % 2 != 0 && twoPairs(info) ? kDmaBlockD : kDmaBlockC];
}

// Starts the chunk from the rows done on.
void OglStartReadChunk(PixelRead& read, std::uint32_t chunk) {
  BoardInfo& info = read.info;
  ReadStageChain& chain = read.chain;
  const std::uint32_t rows = std::min(read.packet.height - chain.rowsDone, chain.rowsPerChunk);
  PoolBlock& program = chunkProgram(info, chunk);
  PoolBlock& destination = chunkData(info, chunk);
  waitBlock(info, program);
  auto* words = reinterpret_cast<std::uint32_t*>(program.systemAddress);
  const auto y = static_cast<std::uint32_t>(read.packet.y) + chain.rowsDone;
  words[0] = dsmCommandHeader(1, reg::kReadBackFlags);
  words[1] = 0;
  words[2] = dsmCommandHeader(1, reg::kReadBackSize);
  words[3] = chain.engineWidth << 16 | rows;
  words[4] = dsmCommandHeader(1, reg::kSourcePosition);
  words[5] = packXY(read.packet.x, static_cast<std::int32_t>(y));
  waitBlock(info, destination);
  PoolInterface& pool = *info.poolInterface;
  const PoolPairRequest request{&destination, rows * chain.stagingStride, 0, &program, kProgramBytes, 0};
  pool.submitBlockPair(pool.context, &request);
}

// The next raw row. With two block pairs the rows are read where the engine
// wrote them, the next chunk going to the other pair meanwhile; with one,
// a chunk is copied to the staging rows first.
const std::uint32_t* OglFetchReadRow(PixelRead& read) {
  ReadStageChain& chain = read.chain;
  if (chain.rowsTaken == chain.rowsPerChunk) {
    BoardInfo& info = read.info;
    if (chain.rowsDone == 0) OglStartReadChunk(read, 0);
    PoolBlock& destination = chunkData(info, chain.chunksTaken);
    waitBlock(info, destination);
    const std::uint32_t rows = std::min(read.packet.height - chain.rowsDone, chain.rowsPerChunk);
    if (twoPairs(info)) {
      chain.rows = reinterpret_cast<std::byte*>(destination.systemAddress);
    } else {
      chain.rows = pixelBuffers().readStagingBuffer;
      std::memcpy(chain.rows, destination.systemAddress, std::size_t{rows} * chain.stagingStride);
    }
    chain.rowsTaken = 0;
    chain.rowsDone += rows;
    ++chain.chunksTaken;
    if (chain.rowsDone < read.packet.height) OglStartReadChunk(read, chain.chunksTaken);
  }
  const std::uint32_t at = chain.rowsTaken * chain.stagingStride / 4 * 4;
  ++chain.rowsTaken;
  return reinterpret_cast<const std::uint32_t*>(chain.rows + at);
}

void setLanes(BoardInfo& info, ULONG lanes) { OglEngine(info).write(kReadLanes, lanes); }

void OglReadBegin(PixelRead& read) {
  OglEngine(read.info).waitIdle();
  if (isColourLayout(read.packet.sourceLayout)) setLanes(read.info, kColourLanes);
  // The byte readers take the first pixel from the top of each word: the
  // lanes every read leaves, which an 8-bit mode does not start with.
  if (isByteLayout(read.packet.sourceLayout) && OglEngine(read.info).read(kReadLanes) != kPlainLanes) {
    setLanes(read.info, kPlainLanes);
  }
  // A four-word transfer on a one-word span reads the whole span buffer:
  // nothing of an earlier request may be left in it.
  if (read.chain.wideTransfer && !read.chain.wide) {
    std::memset(pixelBuffers().pixelSpanBuffer, 0, kModuleBufferBytes);
  }
}

void OglReadEnd(PixelRead& read) { setLanes(read.info, kPlainLanes); }

using Words4 = std::uint32_t __attribute__((vector_size(16)));

// Engine words with their top byte set into a client row, sixteen and then
// eight a step with AVX2; how many it took.
__attribute__((target("avx2"))) std::uint32_t opaqueWordsAvx2(const std::uint32_t* raw, std::byte* out,
                                                              std::uint32_t count) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
  const auto* in = reinterpret_cast<const __m256i*>(raw);
  auto* to = reinterpret_cast<__m256i*>(out);
  std::uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i a = _mm256_loadu_si256(in + i / 8);
    const __m256i b = _mm256_loadu_si256(in + i / 8 + 1);
    _mm256_storeu_si256(to + i / 8, _mm256_or_si256(a, opaque));
    _mm256_storeu_si256(to + i / 8 + 1, _mm256_or_si256(b, opaque));
  }
  for (; i + 8 <= count; i += 8) _mm256_storeu_si256(to + i / 8, _mm256_or_si256(_mm256_loadu_si256(in + i / 8), opaque));
  return i;
}

// The fast paths: engine words straight into the client rows. GL_RGBA and
// GL_RGB take the colour lanes (red in the low byte); GL_BGRA takes the
// 8-8-8 pixels as stored (blue in the low byte).
enum class Fast { Rgba, Rgb, Bgra };

template <Fast Form>
void readFast(PixelRead& read, std::byte* firstRow, std::uint64_t stride) {
  constexpr std::size_t kOutBytes = Form == Fast::Rgb ? 3 : 4;
  OglEngine(read.info).waitIdle();
  setLanes(read.info, Form == Fast::Bgra ? kPlainLanes : kColourLanes);
  const std::uint32_t width = read.spanPixels;
  const bool avx2 = hasAvx2();
  ReadStageChain& chain = read.chain;
  // Where the chunk's rows lie one after the other in the block and in the
  // client's memory alike, the chunk's rows left are taken as one row.
  const bool whole = kOutBytes == 4 && chain.fetch == OglFetchReadRow && stride == std::uint64_t{width} * 4 &&
                     chain.stagingStride == width * 4;
  for (std::uint32_t r = 0; r < read.packet.height;) {
    const std::uint32_t* raw = chain.fetch(read);
    std::byte* out = firstRow + r * stride;
    std::uint32_t rows = 1;
    if (whole) {
      rows = std::min(chain.rowsPerChunk - chain.rowsTaken + 1, read.packet.height - r);
      chain.rowsTaken += rows - 1;
    }
    r += rows;
    const std::uint32_t count = width * rows;
    std::uint32_t i = 0;
    if constexpr (kOutBytes == 4) {
      if (avx2) i = opaqueWordsAvx2(raw, out, count);
      // Four pixels at a time in the vector registers.
      for (; i + 4 <= count; i += 4) {
        Words4 words;
        std::memcpy(&words, raw + i, sizeof words);
        words |= kOpaque;
        std::memcpy(out + 4 * i, &words, sizeof words);
      }
    }
    for (; i < count; ++i) {
      const std::uint32_t word = raw[i] | kOpaque;
      std::memcpy(out + i * kOutBytes, &word, kOutBytes);
    }
  }
  setLanes(read.info, kPlainLanes);
}

void OglReadFastRgba(PixelRead& read, std::byte* firstRow, std::uint64_t stride) {
  readFast<Fast::Rgba>(read, firstRow, stride);
}
void OglReadFastRgb(PixelRead& read, std::byte* firstRow, std::uint64_t stride) {
  readFast<Fast::Rgb>(read, firstRow, stride);
}
void OglReadFastBgra(PixelRead& read, std::byte* firstRow, std::uint64_t stride) {
  readFast<Fast::Bgra>(read, firstRow, stride);
}

// Nothing to read from: the request does nothing.
void readNothing(PixelRead&, std::byte*, std::uint64_t) {}

}  // namespace

int OglPrepareReadStages(const QlReadPixelsPacket& packet, ReadStageChain& chain) {
  chain = ReadStageChain{};
  chain.fetch = OglFetchReadRow;
  chain.begin = OglReadBegin;
  chain.end = OglReadEnd;
  const bool transfer = packet.transfer.transferOps != 0;
  const GLenum type = packet.type;
  bool wide = transfer || (type != GL_BYTE && type != GL_UNSIGNED_BYTE && type != GL_BITMAP);
  switch (packet.sourceLayout) {
    case QL_FB_LAYOUT_INDEX8:
    case QL_FB_LAYOUT_STENCIL8:
      chain.reader = packet.sourceLayout == QL_FB_LAYOUT_STENCIL8 ? OglReadSpanStencil8 : OglReadSpanIndex8;
      wide = false;
      break;
    case QL_FB_LAYOUT_RGB332:
      chain.reader = wide ? OglReadSpan332Wide : OglReadSpan332;
      break;
    case QL_FB_LAYOUT_RGB444:
      wide = wide && transfer;
      chain.reader = wide ? OglReadSpan444Wide : OglReadSpan444;
      break;
    case QL_FB_LAYOUT_RGB888:
      wide = wide && transfer;
      chain.reader = wide ? OglReadSpan888Wide : OglReadSpan888;
      break;
    case QL_FB_LAYOUT_WORD32:
      chain.reader = OglReadSpanWord32;
      wide = false;
      break;
    default:
      return 1;
  }
  chain.wide = wide;
  if (transfer) {
    switch (packet.format) {
      case GL_COLOR_INDEX:
        chain.transfer = packet.transfer.mapColor != 0 ? OglReadIndexMap : OglIndexShiftOffset;
        chain.mapsUsed = packet.transfer.mapColor != 0 ? 1u << kMapIToI : 0;
        break;
      case GL_STENCIL_INDEX:
        chain.transfer = packet.transfer.mapStencil != 0 ? OglReadStencilMap : OglIndexShiftOffset;
        chain.mapsUsed = packet.transfer.mapStencil != 0 ? 1u << kMapSToS : 0;
        break;
      case GL_DEPTH_COMPONENT:
        chain.transfer = OglReadDepthTransfer;
        break;
      default:
        if (packet.sourceLayout == QL_FB_LAYOUT_INDEX8) {
          chain.transfer = OglIndexToRgba;
          chain.mapsUsed = kMapsIndexToRgba;
        } else {
          chain.transfer = packet.transfer.mapColor != 0 ? OglReadScaleBiasMap : OglReadScaleBias;
          chain.mapsUsed = packet.transfer.mapColor != 0 ? kMapsColour : 0;
          chain.wideTransfer = true;
        }
    }
  }
  if (type == GL_BITMAP) {
    chain.bitmapPacker = packet.store.lsbFirst != 0 ? packBitmap<true> : packBitmap<false>;
  } else {
    chain.packer = converterAt(wide ? kPackWide : kPackNarrow, OglFormatRow(packet.format), OglTypeColumn(type));
  }
  const std::uint32_t swap = swapElementBytes(packet.store, type);
  chain.swap = swap == 2 ? OglSwapBytes16 : swap == 4 ? OglSwapBytes32 : nullptr;
  // The fast paths serve the layouts whose raw rows are a word a pixel.
  if (chain.swap == nullptr && !transfer && type == GL_UNSIGNED_BYTE && isColourLayout(packet.sourceLayout)) {
    if (packet.format == GL_RGB) chain.fastPath = OglReadFastRgb;
    if (packet.format == GL_RGBA) chain.fastPath = OglReadFastRgba;
    // Blue first is the 8-8-8 layout's own order.
    if (packet.format == GL_BGRA_EXT && packet.sourceLayout == QL_FB_LAYOUT_RGB888) chain.fastPath = OglReadFastBgra;
  }
  // The read-back's geometry: at most 1600 pixels a row, whole rows a chunk.
  const std::uint32_t width = std::min(packet.width, kSpanPixels);
  const bool bytes = isByteLayout(packet.sourceLayout);
  chain.engineWidth = bytes ? (width + 3) / 4 * 4 : width;
  chain.stagingStride = bytes ? chain.engineWidth : width * 4;
  if (chain.stagingStride == 0) {
    chain.fastPath = readNothing;
    return 0;
  }
  chain.rowsPerChunk = std::min(kStagingWords / (chain.stagingStride / 4), kWriteBackBytes / chain.stagingStride);
  chain.rowsTaken = chain.rowsPerChunk;
  return 0;
}

}  // namespace qlkx
