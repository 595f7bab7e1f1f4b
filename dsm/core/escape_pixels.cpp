// The pixel transfers the kernel carries out: glReadPixels, the raw
// frame-buffer reads of the pixel stages, and glDrawPixels. The packets copy
// the GL state's pixel blocks through the record's three pointers.
#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/escape_sequence.h"
#include "core/escapes.h"

namespace {

ULONG_PTR word(const void* address) { return reinterpret_cast<ULONG_PTR>(address); }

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
  dsmEscape<QLCMD_READ_PIXELS>(record, packet);
}

void _qlTalvorDSM_escReadRawPixels(INT x, INT y, INT width, INT height, DWORD words, void* pixels) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || words == 0) return;
  // One word per pixel, or four byte pixels per word; the buffer holds
  // exactly `words` words.
  std::int64_t count = std::int64_t{width} * height;
  QlReadPixelsPacket packet{};
  if (count == std::int64_t{words}) {
    packet.store.alignment = 1;
    packet.sourceLayout = QL_FB_LAYOUT_WORD32;
    packet.format = GL_DEPTH_COMPONENT;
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
  dsmEscape<QLCMD_READ_PIXELS>(record, packet);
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
  dsmEscape<QLCMD_DRAW_PIXELS>(record, packet);
}
