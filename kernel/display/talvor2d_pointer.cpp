// The hardware cursor (two planes of 32 x 32, two colours) and the colour
// tables: palette entries and gamma ramps.
#include <algorithm>

#include "talvor2d_drawing.h"

namespace qlnt::t2d {
namespace {

constexpr std::uint32_t kCursorRows = 32;
constexpr ULONG kPlaneRowStep = 0x02020202;
constexpr ULONG kPlane1 = 0x80808080;
constexpr ULONG kCursorOn = 0xC0000000;
constexpr ULONG kCursorLeft = 0xD0000000;
constexpr ULONG kCursorUp = 0x1000;
constexpr ULONG kTableSelect = 0x40000000;
constexpr ULONG kTableIndex[3] = {0, 0x40001000, 0x40002000};
constexpr ULONG kEntries = 256;

// The first `width` pixels of a row, the first in bit 31.
constexpr ULONG widthMask(ULONG width) { return width >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> width); }

// A cursor row: the first (width + 7) / 8 bytes, pixels beyond the width
// cleared.
ULONG cursorRow(const BYTE* row, ULONG width) {
  ULONG word = 0;
  for (ULONG b = 0; b < (width + 7) / 8; ++b) word |= ULONG{row[b]} << (24 - 8 * b);
  return word & widthMask(width);
}

ULONG tableEntry(BYTE red, BYTE green, BYTE blue) { return ULONG{red} << 16 | ULONG{green} << 8 | blue; }

}  // namespace

// Slot 2.
LONG Talvor2dSetPointerShape(Device2dPdev* device, PointerRecord* p) {
  claimEngine(*device);
  BoardInfo& board = *device->board;
  waitIdle(board);
  Engine2d engine(board);
  engine.takeCredit(1);
  engine.write(reg::kCursorControl, 0);
  if ((p->flags & kPointerShown) == 0) return 0;
  if (p->width > kCursorRows || p->height > kCursorRows) return kCannotDo;
  const BYTE* andRows = p->bits;
  const BYTE* xorRows = p->bits + static_cast<std::ptrdiff_t>(p->height) * p->stride;
  for (int plane = 0; plane < 2; ++plane) {
    for (std::uint32_t r = 0; r < kCursorRows; ++r) {
      ULONG word = 0;
      if (r < p->height) {
        const BYTE* rows = plane == 0 ? andRows : xorRows;
        word = cursorRow(rows + static_cast<std::ptrdiff_t>(r) * p->stride, p->width);
        if (plane == 0) word = ~word & widthMask(p->width);  // the opaque pixels
      }
      engine.takeCredit(2);
      engine.write(reg::kCursorPlaneAddress, (plane == 0 ? 0 : kPlane1) + r * kPlaneRowStep);
      engine.write(reg::kCursorData, word);
    }
  }
  engine.takeCredit(3);
  engine.write(reg::kCursorColor0, p->color0);
  engine.write(reg::kCursorColor1, p->color1);
  engine.write(reg::kCursorControl, kCursorOn);
  engine.refreshCredit(0);
  return 0;
}

// Slot 3: the only engine access taken under the engine semaphore, as the
// pointer moves while other drawing goes on.
void Talvor2dMovePointer(Device2dPdev* device, PointerRecord* p) {
  ULONG word = 0;
  if ((p->flags & kPointerShown) != 0) {
    const LONG dx = p->x - p->hotX;
    const LONG dy = p->y - p->hotY;
    const ULONG ax = static_cast<ULONG>(dx < 0 ? -dx : dx);
    const ULONG ay = static_cast<ULONG>(dy < 0 ? -dy : dy);
    word = (dx < 0 ? kCursorLeft : kCursorOn) | (dy < 0 ? kCursorUp : 0) | (ax & 0xFFF) << 16 | (ay & 0xFFF);
  }
  BoardInfo& board = *device->board;
  EngAcquireSemaphore(board.engineSemaphore);
  Engine2d(board).write(reg::kCursorControl, word);
  EngReleaseSemaphore(board.engineSemaphore);
}

// Slot 4: entries past 255 are not loaded.
void Talvor2dSetPalette(Device2dPdev* device, ULONG first, ULONG count, const PALETTEENTRY* entries) {
  if (first >= kEntries || entries == nullptr) return;
  count = std::min(count, kEntries - first);
  claimEngine(*device);
  Engine2d engine(*device->board);
  engine.takeCredit(1);
  engine.write(reg::kColorIndex, kTableSelect | first);
  for (ULONG i = 0; i < count; ++i) {
    engine.takeCredit(1);
    engine.write(reg::kColorData, tableEntry(entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
  }
}

// Slot 5: the ramp's high bytes kept for the mode set, and loaded into the
// three colour tables.
void Talvor2dSetGammaRamp(Device2dPdev* device, const USHORT* red, const USHORT* green, const USHORT* blue) {
  BoardInfo& board = *device->board;
  if (board.userColorTable == nullptr) {
    board.userColorTable = static_cast<std::uint8_t*>(EngAllocMem(FL_ZERO_MEMORY, 3 * kEntries, kDriverTag));
    if (board.userColorTable == nullptr) return;
  }
  std::uint8_t* table = board.userColorTable;
  for (ULONG i = 0; i < kEntries; ++i) {
    table[i] = static_cast<std::uint8_t>(red[i] >> 8);
    table[kEntries + i] = static_cast<std::uint8_t>(green[i] >> 8);
    table[2 * kEntries + i] = static_cast<std::uint8_t>(blue[i] >> 8);
  }
  claimEngine(*device);
  Engine2d engine(board);
  for (ULONG index : kTableIndex) {
    engine.takeCredit(1);
    engine.write(reg::kColorIndex, index);
    for (ULONG i = 0; i < kEntries; ++i) {
      engine.takeCredit(1);
      engine.write(reg::kColorData, tableEntry(table[i], table[kEntries + i], table[2 * kEntries + i]));
    }
  }
}

}  // namespace qlnt::t2d
