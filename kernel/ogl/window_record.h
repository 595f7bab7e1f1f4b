// The extension's record of a window with a pixel format (the window
// object's consumer data), its clip list, and the window identifiers that
// tell the display hardware how to show its pixels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ogl_image.h"

namespace qlkx {

// A block of the clip list in the platform's enumeration layout: a count and
// up to ten rectangles (164 bytes).
inline constexpr std::size_t kClipBlockRects = 10;
struct ClipBlock {
  ULONG count;
  RECTL rects[kClipBlockRects];
};
static_assert(sizeof(ClipBlock) == 164);

struct ClipNode {
  ClipBlock block;
  ClipNode* next;
};

// GDI's window identifier.
inline constexpr ULONG kGdiWindowId = 0;

// A window identifier and whether it is one of the board's hardware slots
// (else one of the fixed identifiers, or 0 for GDI's).
struct WindowId {
  ULONG id;
  bool slot;
};

// The swap-hint rectangle when empty.
inline constexpr LONG kNoHintExtent = 0x7FFFFFFF;
inline constexpr ULONG kOverlayWhite = 0xFFFFFF;
inline constexpr std::size_t kOverlayEntries = 256;

struct WindowRecord {
  std::uint8_t clipChanged;
  std::uint8_t swapHintValid;
  std::uint8_t changedSinceSwap;
  ULONG clipRectCount;
  ClipNode* clipList;
  void* accumBuffer;  // null until allocated
  LONG accumWidth;    // -1 until allocated
  LONG accumHeight;
  ULONG pixelFormat;
  WindowId windowId;
  ULONG currentBuffer;  // 0 or 1
  PIXELFORMATDESCRIPTOR descriptor;
  ULONG overlayPalette[kOverlayEntries];  // 0x00BBGGRR
  ULONG drawBufferSelect;                 // 0 or 3
  USHORT swapByCopy;                      // 1 copy, 0 exchange
  USHORT noTearing;
  LONG lastX;  // the last client rectangle seen; -1 until known
  LONG lastY;
  LONG lastWidth;
  LONG lastHeight;
  LONG hintX;
  LONG hintY;
  LONG hintWidth;
  LONG hintHeight;
  BoardRecord* board;
};

// The window's record, or null (a window object of another driver, or one
// whose record could not be made).
inline WindowRecord* windowRecordOf(WNDOBJ* pwo) {
  return pwo != nullptr ? static_cast<WindowRecord*>(pwo->pvConsumer) : nullptr;
}

// The window's record when it is one of this board's windows, else null.
inline WindowRecord* windowRecordOn(const OglBoard& board, WNDOBJ* pwo) {
  WindowRecord* record = windowRecordOf(pwo);
  return record != nullptr && record->board == board.record ? record : nullptr;
}

// Calls `each` for every rectangle of the window's clip list.
template <typename Each>
void forEachClipRect(const WindowRecord& record, Each&& each) {
  for (const ClipNode* node = record.clipList; node != nullptr; node = node->next) {
    for (ULONG i = 0; i < std::min<ULONG>(node->block.count, kClipBlockRects); ++i) each(node->block.rects[i]);
  }
}

// The slot flags of BoardInfo::windowIdSlots.
inline constexpr std::uint8_t kSlotInUse = 0x01;
inline constexpr std::uint8_t kSlot8bpp = 0x02;
inline constexpr std::uint8_t kSlot888 = 0x04;
inline constexpr std::uint8_t kSlotRgba = 0x08;  // an 8-bpp RGBA window
inline constexpr std::uint8_t kSlotStereo = 0x10;
inline constexpr std::uint8_t kSlot444 = 0x20;

inline constexpr std::size_t kWindowIdSlots = 16;

// A hardware slot for a window of this format (waiting for the engine first),
// or the fixed identifier that stands in when none is free.
WindowId AllocateWindowId(BoardInfo& board, const PIXELFORMATDESCRIPTOR& descriptor);
void ReleaseWindowId(BoardInfo& board, const WindowId& id);
// The identifier that shows the other buffer of a fixed identifier.
ULONG PartnerWindowId(const BoardInfo& board, ULONG id);
// A slot's display type word, from its flags.
ULONG windowIdTypeWord(std::uint8_t flags);

// Frees a window's clip list.
void freeClipList(WindowRecord& record);

}  // namespace qlkx
