// Buffer regions: a rectangle of a window's buffers (stencil, back colour,
// front colour, depth) saved into the arrays of a client's region record
// (QLCMD_READ_BUFFER_REGION) and written back from them
// (QLCMD_DRAW_BUFFER_REGION). Rows leave the window through the engine's
// rectangle read-back, in pairs of pool blocks; they return by block
// transfers; colour and depth may instead be kept in texture memory.
//
// The region record is read once into kernel memory and checked there; each
// array is secured for exactly the bytes its transfer touches. A write-back
// moves only the rows of its rectangle that lie in the window.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dsm/dsm_buffer_region.h"
#include "dsm/dsm_command.h"
#include "icd/ogl_texture.h"
#include "kernel_context.h"
#include "qlp/limits.h"

namespace qlkx {
namespace {

namespace regionreg {
constexpr std::uint32_t kDmaMode = 0x2C9040;
constexpr std::uint32_t kDmaModeRead = 0x249040;
constexpr std::uint32_t kEngineStatus = 0xA41400;
constexpr std::uint32_t kReadFifo = 0xA41480;
constexpr std::uint32_t kTextureSlot = 0x8E1200;
constexpr std::uint32_t kTextureSize = 0x8E1214;
constexpr std::uint32_t kTexturePiece = 0x8E1400;
constexpr std::uint32_t kTileOrigin = 0xAC1000;
constexpr std::uint32_t kTilePrepare = 0xA60000;
constexpr std::uint32_t kTextureCopySource = 0xB3C010;
constexpr std::uint32_t kTextureCopyDestination = 0xB3CC00;  // starts the copy
}  // namespace regionreg

constexpr ULONG kRegionWriteMask = 0xFFFFFF;
constexpr ULONG kAllPlanes = 0xFFFFFFFF;
constexpr ULONG kRowsUpwards = 1;
constexpr ULONG kReadBackDma = 1u << 5;     // of 0x2C9040, while a read-back runs
constexpr ULONG kReadFifoData = 1u << 28;   // of 0xA41400
constexpr qlp::PollLimit kReadFifoPoll{"ogl.regionFifo", 1'000'000};

// Configuration words: the layout (bits 16-21), the buffers (bits 12-15)
// and the pixels per word (bits 24-26).
constexpr DWORD kLayoutBits = 0x3F0000;
constexpr DWORD kHostLayout = 0x300000;
constexpr DWORD kTextureLayout = 0x200000;
constexpr DWORD kDepthLayout = 0x140000;
constexpr DWORD kStencilRead = 0x2150000;
constexpr DWORD frontSelected(DWORD config) { return (config & ~0xB000u) | 0x4000; }
constexpr DWORD layoutOf(DWORD config, DWORD from) { return (config & ~kLayoutBits) | (from & kLayoutBits); }
constexpr DWORD packed(DWORD config, DWORD p) {
  if (p == 4) return (config & 0xFAFFFFFF) | 0x2000000;
  if (p == 2) return (config & 0xF9FFFFFF) | 0x1000000;
  return config;
}

// The pool blocks' steps: 16 KB of rows at a time.
constexpr std::uint64_t kStepBytes = 16384;
constexpr std::uint32_t kProgramBytes = 24;
constexpr std::uint32_t kRowGranule = 32;  // a transferred row is whole 32-byte units
constexpr std::uint32_t kTileEdge = 256;
constexpr DWORD kTextureCapability = 0x80;  // of DsmPrivateContext::hardwareCaps
// The part of the client's texture record the kernel reads: level 0's
// sizes and size codes.
constexpr std::size_t kTextureRecordBytes =
    offsetof(OglTextureObject, levels) + offsetof(OglTextureLevel, heightLog2) + sizeof(GLint);

enum class Buffer : std::uint8_t { Stencil, Back, Front, Depth };
struct BufferRow {
  Buffer buffer;
  DWORD maskBit;
};
// The order in which the buffers of a request are handled.
constexpr BufferRow kBufferOrder[] = {
    {Buffer::Stencil, QL_REGION_STENCIL},
    {Buffer::Back, QL_REGION_BACK},
    {Buffer::Front, QL_REGION_FRONT},
    {Buffer::Depth, QL_REGION_DEPTH},
};

// One request, checked.
struct Region {
  OglBoard& board;
  BoardInfo& info;
  WNDOBJ* pwo;
  WindowRecord& window;
  const DsmPrivateContext& client;
  DsmBufferRegion record;  // the kernel's copy
  INT x;
  INT y;
  INT width;
  INT height;
  DWORD p;

  PoolInterface& pool() const { return *info.poolInterface; }
  bool exchangeSwapped() const { return window.swapByCopy == 0 && (record.flags & QL_REGION_KEEP_FRONT) == 0; }
  bool inTextureMemory() const {
    return (client.hardwareCaps & kTextureCapability) != 0 && (record.flags & QL_REGION_TEXTURE_MEMORY) != 0;
  }
};

// The rows of a rectangle a transfer moves: `count` rows from row `first`.
struct RowSpan {
  INT first;
  INT count;
};

// A client array secured for the rows of a transfer: `rowWords` words a
// row, the rows of `rows`. Rows the client cannot address are a fault.
ClientRange arrayOf(ULONG_PTR address, std::uint64_t rowWords, RowSpan rows, ClientAccess access) {
  const std::uint64_t rowBytes = rowWords * 4;  // below 2^34
  std::uint64_t skipped = 0;
  std::uint64_t length = 0;
  if (__builtin_mul_overflow(rowBytes, static_cast<std::uint64_t>(rows.first), &skipped) ||
      __builtin_mul_overflow(rowBytes, static_cast<std::uint64_t>(rows.count), &length) ||
      (length != 0 && skipped > std::numeric_limits<ULONG_PTR>::max() - address)) {
    throw ClientFault{};
  }
  return ClientRange(length != 0 ? static_cast<ULONG_PTR>(address + skipped) : address, length, access);
}

// The rows of a write-back's rectangle that lie in the window. Rows outside
// it draw nothing, so that the work stays within the window's height
// whatever the request's height.
RowSpan windowRows(const Region& r) {
  const RECTL& client = r.pwo->rclClient;
  const std::int64_t rows = std::int64_t{client.bottom} - client.top;
  const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t{r.y});
  const std::int64_t last = std::min<std::int64_t>(r.height, rows - r.y);
  if (last <= first) return {0, 0};
  return {static_cast<INT>(first), static_cast<INT>(last - first)};
}

// The engine set-up before every buffer's transfer.
void setUp(const Region& r, const OglEngine& engine, DWORD drawConfig, DWORD readConfig) {
  engine.write(reg::kWriteControl, r.client.writeControlValue);
  engine.write(reg::kFragmentModeDirect, 0);
  engine.write(reg::kWriteMask, kRegionWriteMask);
  engine.write(reg::kFillValue, 0);
  engine.write(reg::kDrawConfig, drawConfig);
  engine.write(reg::kReadConfig, readConfig);
}

// Bit 5 of the DMA mode register set while a read-back runs.
class ReadBackDma {
 public:
  explicit ReadBackDma(const OglEngine& engine) : engine_(engine), saved_(engine.read(regionreg::kDmaModeRead)) {
    engine.write(regionreg::kDmaMode, saved_ | kReadBackDma);
  }
  ~ReadBackDma() { engine_.write(regionreg::kDmaMode, saved_); }
  ReadBackDma(const ReadBackDma&) = delete;
  ReadBackDma& operator=(const ReadBackDma&) = delete;

 private:
  const OglEngine& engine_;
  ULONG saved_;
};

// Window rows into a client array, p pixels a word, through the two block
// pairs: data A with program C, data B with program D.
void transferOut(const Region& r, std::byte* array, DWORD p) {
  const std::uint64_t rowBytes = std::uint64_t{static_cast<std::uint32_t>(r.width) / p} * 4;
  PoolBlock* const* blocks = r.info.dmaBlocks;
  if (rowBytes == 0 || rowBytes > kStepBytes || blocks[kDmaBlockA] == nullptr || blocks[kDmaBlockB] == nullptr) return;
  const auto stepRows = static_cast<INT>(std::min<std::uint64_t>(kStepBytes / rowBytes, static_cast<std::uint64_t>(r.height)));
  struct Pair {
    PoolBlock* data;
    PoolBlock* program;
    INT rows;
  };
  Pair pairs[2] = {{blocks[kDmaBlockA], blocks[kDmaBlockC], 0}, {blocks[kDmaBlockB], blocks[kDmaBlockD], 0}};
  for (const Pair& pair : pairs) {
    waitBlock(r.info, *pair.data);
    waitBlock(r.info, *pair.program);
    auto* words = reinterpret_cast<std::uint32_t*>(pair.program->systemAddress);
    words[0] = dsmCommandHeader(1, reg::kReadBackFlags);
    words[1] = 0;
    words[2] = dsmCommandHeader(1, reg::kReadBackSize);
    words[3] = packXY(r.width, stepRows);
    words[4] = dsmCommandHeader(1, reg::kSourcePosition);
  }
  std::uint64_t appended = 0;
  auto append = [&](const Pair& pair) {
    waitBlock(r.info, *pair.data);
    const std::uint64_t bytes = rowBytes * static_cast<std::uint64_t>(pair.rows);
    std::memcpy(array + appended, pair.data->systemAddress, bytes);
    appended += bytes;
  };
  std::size_t step = 0;
  for (INT done = 0; done < r.height; done += stepRows, ++step) {
    Pair& pair = pairs[step % 2];
    waitBlock(r.info, *pair.program);
    pair.rows = std::min(stepRows, r.height - done);
    auto* words = reinterpret_cast<std::uint32_t*>(pair.program->systemAddress);
    words[3] = packXY(r.width, pair.rows);
    words[5] = packXY(r.x, static_cast<std::int32_t>(std::int64_t{r.y} + done));
    waitBlock(r.info, *pair.data);
    const PoolPairRequest request{pair.data, static_cast<std::uint32_t>(rowBytes * static_cast<std::uint64_t>(pair.rows)),
                                  0, pair.program, kProgramBytes, 0};
    r.pool().submitBlockPair(r.pool().context, &request);
    if (step > 0) append(pairs[(step + 1) % 2]);
  }
  if (step > 0) append(pairs[(step + 1) % 2]);
  r.pool().waitIdle(r.pool().context);
}

// Client array rows (`rowWords` apart, the first the rectangle's row
// `span.first`) into the window, p pixels a word, by block transfers from
// blocks C and D. A transferred row is whole 32-byte units; what the
// array's row does not fill is zero.
void transferIn(const Region& r, const std::byte* array, std::uint64_t rowWords, DWORD p, RowSpan span) {
  const std::uint64_t rowBytes =
      (static_cast<std::uint64_t>(r.width) + 8 * p - 1) / (8 * p) * kRowGranule;
  PoolBlock* const* blocks = r.info.dmaBlocks;
  if (rowBytes > kStepBytes || span.count == 0) return;
  const auto stepRows =
      static_cast<INT>(std::min<std::uint64_t>(kStepBytes / rowBytes, static_cast<std::uint64_t>(span.count)));
  const std::uint64_t copied = std::min(rowBytes, rowWords * 4);
  PoolTransferRequest requests[2] = {};
  requests[0].block = blocks[kDmaBlockC];
  requests[1].block = blocks[kDmaBlockD];
  std::size_t step = 0;
  for (INT done = 0; done < span.count; done += stepRows, ++step) {
    PoolTransferRequest& request = requests[step % 2];
    const INT rows = std::min(stepRows, span.count - done);
    waitBlock(r.info, *request.block);
    // Position words are cut to their 16 bits.
    request.words[0] = static_cast<std::uint32_t>(r.x) & 0xFFFF;
    request.words[1] = static_cast<std::uint32_t>(std::int64_t{r.y} + span.first + done) & 0xFFFF;
    request.words[2] = static_cast<std::uint32_t>(rowBytes);
    request.words[3] = static_cast<std::uint32_t>(rows);
    request.words[4] = static_cast<std::uint32_t>(rowBytes);
    auto* block = reinterpret_cast<std::byte*>(request.block->systemAddress);
    for (INT row = 0; row < rows; ++row) {
      std::byte* to = block + static_cast<std::uint64_t>(row) * rowBytes;
      // A record of rows without words may name no array at all.
      if (copied != 0) std::memcpy(to, array + (static_cast<std::uint64_t>(done) + row) * rowWords * 4, copied);
      std::memset(to + copied, 0, rowBytes - copied);
    }
    r.pool().startBlockTransfer(r.pool().context, &request);
    waitBlock(r.info, *request.block);
  }
  r.pool().waitIdle(r.pool().context);
}

// The stencil plane into the FIFO, four pixels a word.
void saveStencil(const Region& r, const OglEngine& engine, ULONG_PTR arrayAddress, std::byte* regionBytes) {
  const DWORD rowWords = static_cast<DWORD>(r.width) / 4;
  setUp(r, engine, (r.client.writeModeValue & 0xFAF0033F) | 0x2300000, kStencilRead);
  std::memcpy(regionBytes + offsetof(DsmBufferRegion, stencilRowWords), &rowWords, sizeof rowWords);
  const ClientRange array = arrayOf(arrayAddress, rowWords, {0, r.height}, ClientAccess::Write);
  const ReadBackDma dma(engine);
  engine.write(reg::kReadBackFlags, 0);
  engine.write(reg::kReadBackSize, packXY(r.width, r.height));
  engine.write(reg::kSourcePosition, packXY(r.x, r.y));
  qlp::pollUntil(kReadFifoPoll, [&] { return (engine.read(regionreg::kEngineStatus) & kReadFifoData) != 0; });
  for (std::size_t at = 0; at < array.size(); at += sizeof(ULONG)) {
    const ULONG word = engine.read(regionreg::kReadFifo);
    std::memcpy(array.data() + at, &word, sizeof word);
  }
}

struct TextureSizes {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t widthCode;
  std::uint32_t heightCode;
};

TextureSizes textureSizesOf(ULONG_PTR record) {
  const ClientRange range(record, kTextureRecordBytes, ClientAccess::Read);
  const std::byte* level = range.data() + offsetof(OglTextureObject, levels);
  GLushort width;
  GLushort height;
  GLint widthCode;
  GLint heightCode;
  std::memcpy(&width, level + offsetof(OglTextureLevel, width), sizeof width);
  std::memcpy(&height, level + offsetof(OglTextureLevel, height), sizeof height);
  std::memcpy(&widthCode, level + offsetof(OglTextureLevel, widthLog2), sizeof widthCode);
  std::memcpy(&heightCode, level + offsetof(OglTextureLevel, heightLog2), sizeof heightCode);
  return {width, height, static_cast<std::uint32_t>(widthCode) & 15, static_cast<std::uint32_t>(heightCode) & 15};
}

// A colour or depth buffer copied between the window and texture memory.
void textureTransfer(const Region& r, const OglEngine& engine, Buffer buffer, bool save) {
  const DWORD position = buffer == Buffer::Back    ? r.record.backPosition
                         : buffer == Buffer::Front ? r.record.frontPosition
                                                   : r.record.depthPosition;
  const TextureSizes t = textureSizesOf(buffer == Buffer::Depth ? r.record.depth : r.record.backColour);
  const DWORD d = r.client.writeModeValue;
  const DWORD rc = r.client.readModeValue;
  const RECTL& client = r.pwo->rclClient;
  const std::uint32_t onScreen =
      packXY(static_cast<std::int32_t>(std::int64_t{r.x} + client.left), static_cast<std::int32_t>(std::int64_t{r.y} + client.top));
  engine.waitIdle();
  const ULONG origin = engine.read(reg::kOrigin);
  engine.write(reg::kFragmentModeDirect, 0);
  engine.write(reg::kWriteMask, kAllPlanes);
  engine.write(reg::kFillValue, 0);
  engine.write(reg::kWriteControl, r.client.writeControlValue & ~kRowsUpwards);
  std::uint32_t source;
  std::uint32_t destination;
  if (save) {
    engine.write(reg::kDrawConfig, (d & 0xFFE0FFFF) | kTextureLayout);
    const DWORD read = buffer == Buffer::Back    ? layoutOf(rc, d)
                       : buffer == Buffer::Front ? layoutOf(frontSelected(rc), d)
                                                 : kDepthLayout;
    engine.write(reg::kReadConfig, read);
    engine.write(reg::kClipWindowLow, 0);
    engine.write(reg::kClipWindowHigh, 0x3FFF3FFF);
    source = onScreen;
    destination = 0;
  } else {
    engine.write(reg::kReadConfig, (rc & ~kLayoutBits) | kTextureLayout);
    const DWORD draw = buffer == Buffer::Back    ? (r.exchangeSwapped() ? frontSelected(d) : d)
                       : buffer == Buffer::Front ? frontSelected(d)
                                                 : (d & 0xF8D4033F) | kDepthLayout;
    engine.write(reg::kDrawConfig, draw);
    source = packXY(static_cast<std::int32_t>(std::int64_t{r.x} - static_cast<std::int32_t>(r.record.x)),
                    static_cast<std::int32_t>(std::int64_t{r.y} - static_cast<std::int32_t>(r.record.y)));
    destination = onScreen;
  }
  engine.write(reg::kOrigin, 0);
  engine.write(regionreg::kTextureSlot, (position >> 4 & 0xFF) << 8);
  engine.write(regionreg::kTextureSize, t.widthCode << 20 | t.heightCode << 16 | t.widthCode << 8 | t.heightCode << 4);
  const std::uint32_t k = std::max(t.widthCode, t.heightCode);
  engine.write(regionreg::kTexturePiece, (0x10 | (position & 15)) << 24 | k << 20 | k << 16);
  if (save && (r.record.flags & QL_REGION_HOLDS_DATA) == 0) {
    for (std::uint32_t row = 0; row < t.height; row += kTileEdge) {
      for (std::uint32_t column = 0; column < t.width; column += kTileEdge) {
        engine.write(regionreg::kTileOrigin, row << 16 | column);
        engine.write(regionreg::kTilePrepare, 0);
      }
    }
  }
  engine.write(regionreg::kTextureCopySource, source);
  engine.write(reg::kReadBackSize, packXY(r.width, r.height));
  engine.write(regionreg::kTextureCopyDestination, destination);
  engine.write(regionreg::kTextureSize, r.client.texSizeWord);
  engine.write(regionreg::kTextureSlot, r.client.texSlotWord);
  engine.write(reg::kClipWindowLow, r.client.clipWindowLow);
  engine.write(reg::kClipWindowHigh, r.client.clipWindowHigh);
  // The origin the context's clipping set stays its.
  engine.write(reg::kOrigin, origin);
}

void saveBuffer(const Region& r, const OglEngine& engine, Buffer buffer, std::byte* regionBytes) {
  const DWORD d = r.client.writeModeValue;
  const DWORD rc = r.client.readModeValue;
  if (buffer == Buffer::Stencil) {
    saveStencil(r, engine, r.record.stencil, regionBytes);
    return;
  }
  if (r.inTextureMemory()) {
    textureTransfer(r, engine, buffer, true);
    return;
  }
  if (buffer == Buffer::Depth) {
    const DWORD rowWords = static_cast<DWORD>(r.width);
    setUp(r, engine, (d & 0xF8F0033F) | kHostLayout, kDepthLayout);
    std::memcpy(regionBytes + offsetof(DsmBufferRegion, depthRowWords), &rowWords, sizeof rowWords);
    const ClientRange array = arrayOf(r.record.depth, rowWords, {0, r.height}, ClientAccess::Write);
    transferOut(r, array.data(), 1);
    return;
  }
  if (buffer == Buffer::Back && r.exchangeSwapped()) SwapByCopy(r.board, r.pwo, r.window);
  const DWORD read = packed(layoutOf(buffer == Buffer::Front ? frontSelected(rc) : rc, d), r.p);
  setUp(r, engine, packed((d & 0xFFF0FFFF) | kHostLayout, r.p), read);
  const DWORD rowWords = static_cast<DWORD>(r.width) / r.p;
  std::memcpy(regionBytes + offsetof(DsmBufferRegion, colourRowWords), &rowWords, sizeof rowWords);
  const ClientRange array =
      arrayOf(buffer == Buffer::Back ? r.record.backColour : r.record.frontColour, rowWords, {0, r.height},
              ClientAccess::Write);
  const ReadBackDma dma(engine);
  transferOut(r, array.data(), r.p);
}

void drawBuffer(const Region& r, const OglEngine& engine, Buffer buffer) {
  const DWORD d = r.client.writeModeValue;
  const DWORD rc = r.client.readModeValue;
  if (buffer != Buffer::Stencil && r.inTextureMemory()) {
    textureTransfer(r, engine, buffer, false);
    return;
  }
  ULONG_PTR address = 0;
  std::uint64_t rowWords = 0;
  DWORD p = r.p;
  switch (buffer) {
    case Buffer::Stencil:
      // Written back four pixels a word, as it was saved.
      setUp(r, engine, (d & 0xFAD5073F) | 0x2150400, rc);
      address = r.record.stencil;
      rowWords = r.record.stencilRowWords;
      p = 4;
      break;
    case Buffer::Back:
    case Buffer::Front:
      setUp(r, engine, packed(buffer == Buffer::Front || r.exchangeSwapped() ? frontSelected(d) : d, r.p), packed(rc, r.p));
      address = buffer == Buffer::Back ? r.record.backColour : r.record.frontColour;
      rowWords = r.record.colourRowWords;
      break;
    case Buffer::Depth:
      setUp(r, engine, (d & 0xF8D4033F) | kDepthLayout, rc);
      address = r.record.depth;
      rowWords = r.record.depthRowWords;
      p = 1;
      break;
  }
  const RowSpan rows = windowRows(r);
  const ClientRange array = arrayOf(address, rowWords, rows, ClientAccess::Read);
  transferIn(r, array.data(), rowWords, p, rows);
}

// The request's context validated and its window refreshed; the region
// record checked and read. Nothing happens for a record shorter than its
// header, a pixels-per-word other than 1, 2 or 4, an empty rectangle or a
// width below one word.
ULONG regionCommand(CommandCall& call, bool save) {
  const auto packet = call.packet<QlBufferRegionPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  validate(lock);
  if (!lock) return 1;
  RefreshWindowRect(*lock);
  if (!save) lock->drawnSince = 1;
  WindowRecord* window = windowRecordOn(call.board, lock->window);
  if (window == nullptr || packet.regionBytes < sizeof(DsmBufferRegion)) return 1;
  const ClientRange recordRange(packet.region, sizeof(DsmBufferRegion),
                                save ? ClientAccess::Write : ClientAccess::Read);
  const PrivateRecord client(*lock);
  Region r{call.board, call.board.record->info, lock->window, *window, *client, {}, packet.x, packet.y,
           packet.width, packet.height, 0};
  std::memcpy(&r.record, recordRange.data(), sizeof r.record);
  r.p = r.record.pixelsPerWord;
  if ((r.p != 1 && r.p != 2 && r.p != 4) || r.width <= 0 || r.height <= 0 || static_cast<DWORD>(r.width) < r.p) {
    return 1;
  }
  const OglEngine engine(r.info);
  engine.waitIdle();
  for (const BufferRow& row : kBufferOrder) {
    if ((packet.mask & 0xFF & row.maskBit) == 0) continue;
    if (save) {
      saveBuffer(r, engine, row.buffer, recordRange.data());
    } else {
      drawBuffer(r, engine, row.buffer);
    }
  }
  if (save) {
    const DWORD flags = r.record.flags | QL_REGION_HOLDS_DATA;
    std::memcpy(recordRange.data() + offsetof(DsmBufferRegion, flags), &flags, sizeof flags);
  }
  r.info.fifoCredit = 0;
  return 1;
}

}  // namespace

ULONG readBufferRegionCommand(CommandCall& call) { return regionCommand(call, true); }

ULONG drawBufferRegionCommand(CommandCall& call) { return regionCommand(call, false); }

}  // namespace qlkx
