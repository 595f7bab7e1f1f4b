// QLCMD_READ_PIXELS and QLCMD_DRAW_PIXELS: the acceptance of format and
// type, the row geometry, the securing of the client image and of the maps
// the transfer stage reads, and the two loops that run the stage chains.
#include <algorithm>
#include <limits>

#include "kernel_context.h"
#include "pixel_transfer.h"
#include "saturating_int.h"

namespace qlkx {
namespace {

// The table is also the list of accepted formats: one that is missing has 0 components, and the
// requests drop it.
struct FormatRow {
  GLenum format;
  std::uint32_t components;
};
constexpr FormatRow kFormats[] = {
    {GL_COLOR_INDEX, 1}, {GL_STENCIL_INDEX, 1}, {GL_DEPTH_COMPONENT, 1}, {GL_RED, 1},      {GL_GREEN, 1},
    {GL_BLUE, 1},        {GL_ALPHA, 1},         {GL_LUMINANCE, 1},       {GL_LUMINANCE_ALPHA, 2},
    {GL_RGB, 3},         {GL_BGR_EXT, 3},       {GL_RGBA, 4},            {GL_BGRA_EXT, 4},
};

// GL_BITMAP is listed with one byte so that it is accepted; OglRowGeometry counts its elements in
// bits instead.
struct TypeRow {
  GLenum type;
  std::uint32_t bytes;
};
constexpr TypeRow kTypes[] = {
    {GL_BYTE, 1}, {GL_UNSIGNED_BYTE, 1}, {GL_BITMAP, 1}, {GL_SHORT, 2}, {GL_UNSIGNED_SHORT, 2},
    {GL_INT, 4},  {GL_UNSIGNED_INT, 4},  {GL_FLOAT, 4},
};

// 0 is accepted and, like 1, leaves the stride unrounded.
constexpr std::int32_t kAlignments[] = {0, 1, 2, 4, 8};
constexpr std::uint32_t kMaskedMaps = 6;  // I_TO_I ... I_TO_A are indexed by a mask

// The result of an overflow. A sum that has reached it stays there, where a wrapped one could pass
// for a small size.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t mulSat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? kSaturated : r;
}
constexpr std::uint64_t addSat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? kSaturated : r;
}

// The client image from its first pixel: a ClientFault when the address
// arithmetic leaves the address space.
ULONG_PTR firstPixel(ULONG_PTR pixels, const RowGeometry& g) {
  // Compared by subtraction because the sum itself could wrap. With pixels 0x1000 below the top of
  // the address space, max - pixels is 0xFFF, so a firstRow of 0x1000 throws.
  if (g.firstRow > std::numeric_limits<ULONG_PTR>::max() - pixels) throw ClientFault{};
  return static_cast<ULONG_PTR>(pixels + g.firstRow);
}

// One set for all boards and contexts. Reads and draws both convert in its pixelSpanBuffer, so two
// requests must not run their loops at the same time.
PixelModuleBuffers g_buffers;

}  // namespace

PixelModuleBuffers& pixelBuffers() { return g_buffers; }

// A read asks for A and C alone, since its chunks can do without the second pair; a draw asks for
// C and D.
bool poolBlocksPresent(const BoardInfo& info, std::initializer_list<std::size_t> blocks) {
  if (info.poolInterface == nullptr) return false;
  return std::all_of(blocks.begin(), blocks.end(), [&](std::size_t b) { return info.dmaBlocks[b] != nullptr; });
}

std::uint32_t formatComponents(GLenum format) {
  for (const FormatRow& row : kFormats) {
    if (row.format == format) return row.components;
  }
  return 0;
}

std::uint32_t typeComponentBytes(GLenum type) {
  for (const TypeRow& row : kTypes) {
    if (row.type == type) return row.bytes;
  }
  return 0;
}

// Turns the store settings into byte distances. For GL_RGB bytes, width 5, height 2 and alignment
// 4, a row of 15 bytes is rounded to a stride of 16; with skipRows 1 and skipPixels 2, firstRow is
// 16 + 6 = 22, and securedBytes is 16 + 15 = 31.
GeometryResult OglRowGeometry(const PixelStoreBlock& store, GLenum format, GLenum type, std::uint32_t width,
                              std::uint32_t height, RowGeometry& out) {
  const std::uint64_t components = formatComponents(format);
  const std::uint64_t size = typeComponentBytes(type);
  // Refusing a height of 0 here also keeps height - 1u below from wrapping.
  if (components == 0 || size == 0 || width == 0 || height == 0) return GeometryResult::Refused;
  if (store.rowLength < 0 || store.skipRows < 0 || store.skipPixels < 0) return GeometryResult::Refused;
  if (std::find(std::begin(kAlignments), std::end(kAlignments), store.alignment) == std::end(kAlignments)) {
    return GeometryResult::Refused;
  }
  const bool bitmap = type == GL_BITMAP;
  const std::uint64_t rowPixels = store.rowLength != 0 ? static_cast<std::uint64_t>(store.rowLength) : width;
  // At most 2^32 pixels of 4 components of 4 bytes, which 64 bits hold. Saturation is needed
  // further down, where skipRows and height multiply the stride.
  std::uint64_t stride = bitmap ? (rowPixels * components + 7) / 8 : rowPixels * components * size;
  const auto alignment = static_cast<std::uint64_t>(store.alignment);
  if (alignment != 0 && stride % alignment != 0) stride += alignment - stride % alignment;
  const std::uint64_t skipped = static_cast<std::uint64_t>(store.skipPixels) * components;
  out.stride = stride;
  // A bitmap's skip is split into whole bytes, which go into firstRow, and the bits left over: 10
  // skipped pixels give one byte and a bitOffset of 2.
  out.bitOffset = bitmap ? static_cast<std::uint32_t>(skipped % 8) : 0;
  out.firstRow = addSat(mulSat(static_cast<std::uint64_t>(store.skipRows), stride), bitmap ? skipped / 8 : skipped * size);
  // Pixels of a row beyond kSpanPixels are not transferred, while the stride still follows the
  // full row.
  out.spanPixels = std::min(width, kSpanPixels);
  out.spanElements = static_cast<std::uint32_t>(out.spanPixels * components);
  // The bit offset counts too: 7 elements starting at bit 2 touch two bytes, though 7 bits would
  // fit in one.
  const std::uint64_t spanBytes = bitmap ? (out.bitOffset + std::uint64_t{out.spanElements} + 7) / 8
                                         : std::uint64_t{out.spanElements} * size;
  // The last row counts with its span and not its stride, so a client image that ends right after
  // its last pixel is accepted.
  out.securedBytes = addSat(mulSat(height - 1u, stride), spanBytes);
  return GeometryResult::Done;
}

std::uint32_t swapElementBytes(const PixelStoreBlock& store, GLenum type) {
  if (store.swapBytes == 0 || type == GL_BITMAP) return 0;
  const std::uint32_t bytes = typeComponentBytes(type);
  return bytes == 2 || bytes == 4 ? bytes : 0;
}

// Must pass before the constructor runs, which takes the sizes as they are. Maps outside `used`
// are not looked at, so their sizes may be anything.
bool SecuredMaps::acceptable(const PixelMapBlock& maps, std::uint32_t used) {
  for (std::uint32_t m = 0; m < QL_PIXEL_MAPS; ++m) {
    if ((used >> m & 1) == 0) continue;
    const std::int32_t size = maps.maps[m].size;
    if (size < 1 || size > kMapLargest) return false;
    // The masked maps are indexed with size - 1, which reaches every entry just when the size is a
    // power of two: 256 & 255 is 0, but 6 & 5 is 4 and is refused.
    if (m < kMaskedMaps && (size & (size - 1)) != 0) return false;
  }
  return true;
}

// The ranges are kept in the object, so the pointers in tables_ are meant to be used no longer
// than it lives. A map outside `used` gets no range and must not be read.
SecuredMaps::SecuredMaps(const PixelMapBlock& maps, std::uint32_t used) {
  for (std::uint32_t m = 0; m < QL_PIXEL_MAPS; ++m) {
    if ((used >> m & 1) == 0) continue;
    sizes_[m] = static_cast<std::uint32_t>(maps.maps[m].size);
    ClientRange& range = ranges_[m].emplace(reinterpret_cast<ULONG_PTR>(maps.maps[m].values),
                                            std::uint64_t{sizes_[m]} * 4, ClientAccess::Read);
    tables_[m] = range.data();
  }
}

// Left for a positive shift, right with the sign kept for a negative one, then the offset,
// wrapping at 32 bits. 3 with shift 2 and offset 1 gives 13; 0xFFFFFFF8 with shift -1 and offset 0
// gives 0xFFFFFFFC. Shifts of 32 and more are handled apart because the language leaves them
// undefined.
std::uint32_t shiftedIndex(std::uint32_t v, std::int32_t shift, std::int32_t offset) {
  std::uint32_t shifted = v;
  if (shift > 0) {
    shifted = shift >= 32 ? 0 : v << shift;
  } else if (shift < 0) {
    // Widened before the negation, since the lowest 32-bit value has no positive counterpart.
    const std::int64_t count = -std::int64_t{shift};
    const auto value = static_cast<std::int32_t>(v);
    shifted = static_cast<std::uint32_t>(count >= 32 ? (value < 0 ? -1 : 0) : value >> count);
  }
  return shifted + static_cast<std::uint32_t>(offset);
}

void OglIndexShiftOffset(std::uint32_t* span, std::uint32_t count, const TransferState& state) {
  const std::int32_t shift = state.transfer.indexShift;
  const std::int32_t offset = state.transfer.indexOffset;
  for (std::uint32_t i = 0; i < count; ++i) span[i] = shiftedIndex(span[i], shift, offset) & 0xFF;
}

// Refusals return silently, and they come before any client memory is secured. After that the row
// loop runs fetch, reader, transfer, packer and swap on one span at a time.
void OglReadPixels(BoardInfo& info, const QlReadPixelsPacket& packet) {
  if (!poolBlocksPresent(info, {kDmaBlockA, kDmaBlockC})) return;
  if (formatComponents(packet.format) == 0 || typeComponentBytes(packet.type) == 0) return;
  ReadStageChain chain{};
  if (OglPrepareReadStages(packet, chain) != 0) return;
  RowGeometry g{};
  if (OglRowGeometry(packet.store, packet.format, packet.type, packet.width, packet.height, g) !=
      GeometryResult::Done) {
    return;
  }
  if (!SecuredMaps::acceptable(packet.maps, chain.mapsUsed)) return;
  // Secured before begin or a fast path changes the engine's lanes, so a ClientFault from the
  // address check leaves them alone. The range starts at the first pixel, hence row r is simply r
  // strides in.
  const ClientRange image(firstPixel(packet.pixels, g), g.securedBytes, ClientAccess::Write);
  const SecuredMaps maps(packet.maps, chain.mapsUsed);
  const TransferState state{packet.transfer, maps};
  PixelRead read{info, packet, chain, g.spanPixels};
  // A fast path waits for the engine and sets and restores the lanes itself, so begin and end are
  // not called for it.
  if (chain.fastPath != nullptr) {
    chain.fastPath(read, image.data(), g.stride);
    return;
  }
  auto* span = reinterpret_cast<std::uint32_t*>(pixelBuffers().pixelSpanBuffer);
  chain.begin(read);
  for (std::uint32_t r = 0; r < packet.height; ++r) {
    std::byte* row = image.data() + r * g.stride;
    // fetch is called once for each row, in order: it counts the rows taken and starts the next
    // chunk when one is used up.
    chain.reader(chain.fetch(read), span, g.spanPixels);
    if (chain.transfer != nullptr) chain.transfer(span, g.spanPixels, state);
    if (chain.bitmapPacker != nullptr) {
      chain.bitmapPacker(span, row, g.spanPixels, g.bitOffset);
    } else {
      chain.packer(span, row, g.spanPixels);
    }
    // The packed row is swapped where it lies in the client's memory, so this has to follow the
    // packer.
    if (chain.swap != nullptr) chain.swap(row, row, g.spanElements);
  }
  chain.end(read);
}

void OglDrawPixels(BoardInfo& info, const QlDrawPixelsPacket& packet, const RECTL& window) {
  if (!poolBlocksPresent(info, {kDmaBlockC, kDmaBlockD})) return;
  if (formatComponents(packet.format) == 0 || typeComponentBytes(packet.type) == 0) return;
  DrawStageChain chain{};
  OglPrepareDrawStages(packet, chain);
  RowGeometry g{};
  if (OglRowGeometry(packet.store, packet.format, packet.type, packet.width, packet.height, g) !=
      GeometryResult::Done) {
    return;
  }
  if (!SecuredMaps::acceptable(packet.maps, chain.mapsUsed)) return;
  const ClientRange image(firstPixel(packet.pixels, g), g.securedBytes, ClientAccess::Read);
  const SecuredMaps maps(packet.maps, chain.mapsUsed);
  const TransferState state{packet.transfer, maps};
  PixelDraw draw{info,
                 {packet.rasterX, packet.rasterY, packet.zoomX, packet.zoomY, packet.rasterDepth,
                  packet.fogIndexOffset, packet.depthCommand & QL_DSM_REGISTER_MASK},
                 window};
  PixelModuleBuffers& buffers = pixelBuffers();
  auto* span = reinterpret_cast<std::uint32_t*>(buffers.pixelSpanBuffer);
  chain.begin(draw);
  for (std::uint32_t r = 0; r < packet.height; ++r) {
    const std::int64_t y = draw.position.rasterY;
    // rasterY and zoomY carry 16 fraction bits. At half zoom (0x8000) from y 0, the first row
    // gives 0 and 0 and is skipped; the second gives 0 and 1 and is drawn.
    const std::int64_t next = y + draw.position.zoomY;
    // A source row that covers no frame-buffer row is skipped unconverted.
    if ((y + 0x7FFF) >> 16 != (next + 0x7FFF) >> 16) {
      const std::byte* row = image.data() + r * g.stride;
      if (chain.swap != nullptr) {
        // The client image is secured for reading, so the swapped row goes to a buffer of its own.
        chain.swap(row, buffers.drawSwapBuffer, g.spanElements);
        row = buffers.drawSwapBuffer;
      }
      if (chain.bitmapUnpacker != nullptr) {
        chain.bitmapUnpacker(row, span, g.spanPixels, g.bitOffset);
      } else {
        chain.unpacker(row, span, g.spanPixels);
      }
      if (chain.transfer != nullptr) chain.transfer(span, g.spanPixels, state);
      // The writer sees rasterY at the start of this source row, because it is moved on
      // afterwards.
      chain.writer(draw, span, g.spanPixels);
    }
    // Skipped rows advance the position too; otherwise the following rows would land in the wrong
    // place.
    draw.position.rasterY = next;
  }
  chain.end(draw);
}

ULONG readPixelsCommand(CommandCall& call) {
  const auto packet = call.packet<QlReadPixelsPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  const std::uint8_t clipped = validate(lock);
  if (!lock) return 1;
  RefreshWindowRect(*lock);
  // Nothing is read from a window that is clipped away.
  if (clipped != 0) return 1;
  OglReadPixels(call.board.record->info, packet);
  return 1;
}

ULONG drawPixelsCommand(CommandCall& call) {
  const auto packet = call.packet<QlDrawPixelsPacket>();
  // Unlike the read, a draw goes on when validate reports clipping; it just needs the lock to
  // hold.
  ContextLock lock(call.board, packet.header.kernelContext);
  validate(lock);
  if (!lock) return 1;
  RefreshWindowRect(*lock);
  lock->drawnSince = 1;
  // A context with no window draws with an empty rectangle.
  const RECTL window = lock->window != nullptr ? lock->window->rclClient : RECTL{};
  OglDrawPixels(call.board.record->info, packet, window);
  return 1;
}

}  // namespace qlkx
