// The pixel transfers the kernel carries out: glReadPixels, the raw
// frame-buffer reads of the pixel stages, and glDrawPixels. The packets copy
// the GL state's pixel blocks through the record's three pointers; a
// rectangle wider than the kernel converts goes as requests side by side.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/escape_sequence.h"
#include "core/escapes.h"

namespace {

ULONG_PTR word(const void* address) { return reinterpret_cast<ULONG_PTR>(address); }

// The kernel converts at most this many pixels of each row a request.
constexpr DWORD kRequestColumns = 1600;

bool fitsInt(std::int64_t v) {
  return v >= std::numeric_limits<INT>::min() && v <= std::numeric_limits<INT>::max();
}

// Sends the request once per piece of at most kRequestColumns columns, side
// by side: each piece skips the client pixels before it in rows that keep
// the whole rectangle's length, and `place` moves its frame-buffer side by
// its first column (false: the piece lies where nothing is drawn or read).
// A rectangle that fits is one request as it stands.
template <DWORD SubCommand, typename Place>
void sendSideBySide(DsmPrivateContext* record, typename QlOglCmd<SubCommand>::Packet& packet, Place place) {
  const DWORD width = packet.width;
  if (width <= kRequestColumns) {
    dsmEscape<SubCommand>(record, packet);
    return;
  }
  if (packet.store.rowLength == 0) packet.store.rowLength = static_cast<INT>(width);
  const std::int64_t skipPixels = packet.store.skipPixels;
  for (DWORD first = 0; first < width; first += kRequestColumns) {
    auto piece = packet;
    piece.width = std::min(kRequestColumns, width - first);
    if (!fitsInt(skipPixels + first) || !place(piece, first)) continue;
    piece.store.skipPixels = static_cast<INT>(skipPixels + first);
    dsmEscape<SubCommand>(record, piece);
  }
}

void sendRead(DsmPrivateContext* record, QlReadPixelsPacket& packet) {
  const std::int64_t x = packet.x;
  sendSideBySide<QLCMD_READ_PIXELS>(record, packet, [x](QlReadPixelsPacket& piece, DWORD first) {
    if (!fitsInt(x + first)) return false;
    piece.x = static_cast<INT>(x + first);
    return true;
  });
}

inline constexpr int kLayoutShift = 16;
inline constexpr DWORD kLayoutMask = 0x3F;

bool hasPixelBlocks(const DsmPrivateContext* record) {
  return record->glPixelStore != nullptr && record->glPixelTransfer != nullptr && record->glPixelMaps != nullptr;
}

}  // namespace

void _qlTalvorDSM_escReadPixels(INT x, INT y, INT width, INT height, GLenum format, GLenum type, void* pixels) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || !hasPixelBlocks(record)) return;
  dsmFlush(record);
  QlReadPixelsPacket packet{};
  packet.store = record->glPixelStore->pack;
  packet.transfer = *record->glPixelTransfer;
  packet.maps = *record->glPixelMaps;
  if (format == GL_STENCIL_INDEX) {
    packet.sourceLayout = QL_FB_LAYOUT_STENCIL8;
  } else if (format == GL_DEPTH_COMPONENT) {
    packet.sourceLayout = QL_FB_LAYOUT_WORD32;
  } else {
    packet.sourceLayout = (record->writeModeValue >> kLayoutShift) & kLayoutMask;
  }
  packet.x = x;
  packet.y = y;
  packet.width = static_cast<DWORD>(width);
  packet.height = static_cast<DWORD>(height);
  packet.format = format;
  packet.type = type;
  packet.pixels = word(pixels);
  sendRead(record, packet);
}

void _qlTalvorDSM_escReadRawPixels(INT x, INT y, INT width, INT height, DWORD words, void* pixels) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || words == 0) return;
  // One word per pixel, or four byte pixels per word; the buffer holds
  // exactly `words` words.
  std::int64_t count = std::int64_t{width} * height;
  QlReadPixelsPacket packet{};
  if (count == std::int64_t{words}) {
    // The words as stored: the index row's unsigned ints copy them (depth
    // would convert the depth buffer's value).
    packet.store.alignment = 1;
    packet.sourceLayout = QL_FB_LAYOUT_WORD32;
    packet.format = GL_COLOR_INDEX;
    packet.type = GL_UNSIGNED_INT;
  } else if (count == 4 * std::int64_t{words}) {
    packet.store.alignment = 4;
    packet.sourceLayout = QL_FB_LAYOUT_INDEX8;
    packet.format = GL_COLOR_INDEX;
    packet.type = GL_UNSIGNED_BYTE;
  } else {
    return;
  }
  dsmFlush(record);
  packet.x = x;
  packet.y = y;
  packet.width = static_cast<DWORD>(width);
  packet.height = static_cast<DWORD>(height);
  packet.pixels = word(pixels);
  sendRead(record, packet);
}

void _qlTalvorDSM_escDrawPixels(INT width, INT height, GLenum format, GLenum type, const void* pixels) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || !hasPixelBlocks(record)) return;
  QlDrawPixelsPacket packet{};
  packet.store = record->glPixelStore->unpack;
  packet.transfer = *record->glPixelTransfer;
  packet.maps = *record->glPixelMaps;
  packet.width = static_cast<DWORD>(width);
  packet.height = static_cast<DWORD>(height);
  packet.format = format;
  packet.type = type;
  packet.pixels = word(pixels);
  _qlTalvorDSM_prepareDrawPixels(packet, format);
  dsmFlush(record);
  // A piece starts where the zoom has taken the raster position by then.
  const std::int64_t rasterX = packet.rasterX;
  const std::int64_t zoomX = packet.zoomX;
  sendSideBySide<QLCMD_DRAW_PIXELS>(record, packet, [rasterX, zoomX](QlDrawPixelsPacket& piece, DWORD first) {
    if (!fitsInt(rasterX + zoomX * first)) return false;
    piece.rasterX = static_cast<INT>(rasterX + zoomX * first);
    return true;
  });
}
