// Window identifiers: the board's hardware slots for OpenGL windows (the top
// n of its sixteen, n being the variant code), the fixed identifiers that
// stand in when they run out, and their partners.
#include <algorithm>

#include "window_record.h"

namespace qlkx {
namespace {

// Display type words.
constexpr ULONG kType8bppIndex = 0;
constexpr ULONG kType8bppRgba = 0x100;
constexpr ULONG kType444 = 0x210;
constexpr ULONG kType888 = 0x170;
constexpr ULONG kTypeOther = 0;
// Added to whichever base word applies. Bit 3 is clear in all of them, so the sum never carries:
// 0x170 becomes 0x178.
constexpr ULONG kTypeStereo = 8;
// The buffer a slot shows at first.
constexpr ULONG kFirstDisplayedBuffer = 2;

// The fixed identifiers programmed at mode set-up.
constexpr ULONG kFixedIndex8bpp = 1;
// The values from here on overlap between kinds of board: 3 and 1 each serve a palettized and a
// wide one, so an identifier means nothing without its board.
constexpr ULONG kFixedRgba8bpp = 3;
constexpr ULONG kFixedStereo = 5;
constexpr ULONG kFixedWide444 = 3;
constexpr ULONG kFixedWide888 = 1;
constexpr ULONG kFixed444Stereo = 4;
constexpr ULONG kFixed888 = 2;

bool is444(const PIXELFORMATDESCRIPTOR& d) { return d.cRedBits == 4; }
bool is888(const PIXELFORMATDESCRIPTOR& d) { return d.cRedBits == 8; }
bool isStereo(const PIXELFORMATDESCRIPTOR& d) { return (d.dwFlags & PFD_STEREO) != 0; }
bool isDouble(const PIXELFORMATDESCRIPTOR& d) { return (d.dwFlags & PFD_DOUBLEBUFFER) != 0; }

// The tests run in order, so on a wide board that is not palettized a double-buffered format takes
// 444 even with 8 red bits.
std::uint8_t slotFlagsOf(const BoardInfo& board, const PIXELFORMATDESCRIPTOR& d) {
  std::uint8_t flags = kSlotInUse;
  if (isPalettized(board)) {
    flags |= kSlot8bpp;
    if (d.iPixelType == PFD_TYPE_RGBA) flags |= kSlotRgba;
  } else if ((isWide(board) && isDouble(d)) || is444(d)) {
    flags |= kSlot444;
  } else if (is888(d)) {
    flags |= kSlot888;
  }
  if (isStereo(d)) flags |= kSlotStereo;
  return flags;
}

// Stereo gets no identifier of its own on a wide board; there a stereo format shares the one its
// other properties select.
ULONG fixedIdOf(const BoardInfo& board, const PIXELFORMATDESCRIPTOR& d) {
  if (isPalettized(board)) {
    if (d.iPixelType != PFD_TYPE_RGBA) return kFixedIndex8bpp;
    return isStereo(d) && !isWide(board) ? kFixedStereo : kFixedRgba8bpp;
  }
  if (isWide(board)) return isDouble(d) || is444(d) ? kFixedWide444 : kFixedWide888;
  if (is444(d) && isStereo(d)) return kFixed444Stereo;
  return isStereo(d) ? kFixedStereo : kFixed888;
}

std::size_t firstOpenGlSlot(const BoardInfo& board) {
  // A variant of 4 gives 12, so slots 12 to 15 are searched; 0 gives 16 and leaves none. The clamp
  // keeps a variant above 16 from wrapping below zero.
  return kWindowIdSlots - std::min<std::size_t>(board.hardwareVariant, kWindowIdSlots);
}

void programSlot(const OglEngine& engine, std::size_t slot, std::uint8_t flags) {
  engine.write(static_cast<std::uint32_t>(reg::kWindowIdType + 4 * slot), windowIdTypeWord(flags));
  engine.write(static_cast<std::uint32_t>(reg::kWindowIdDisplayed + 4 * slot), kFirstDisplayedBuffer);
}

}  // namespace

ULONG windowIdTypeWord(std::uint8_t flags) {
  ULONG word = kTypeOther;
  if ((flags & kSlot8bpp) != 0) {
    word = (flags & kSlotRgba) != 0 ? kType8bppRgba : kType8bppIndex;
  } else if ((flags & kSlot444) != 0) {
    word = kType444;
  } else if ((flags & kSlot888) != 0) {
    word = kType888;
  }
  return (flags & kSlotStereo) != 0 ? word + kTypeStereo : word;
}

WindowId AllocateWindowId(BoardInfo& board, const PIXELFORMATDESCRIPTOR& descriptor) {
  OglEngine engine(board);
  engine.waitIdle();
  for (std::size_t slot = firstOpenGlSlot(board); slot < kWindowIdSlots; ++slot) {
    if ((board.windowIdSlots[slot] & kSlotInUse) != 0) continue;
    const std::uint8_t flags = slotFlagsOf(board, descriptor);
    // The flags include kSlotInUse, so this store also claims the slot, and ReprogramWindowIds
    // later rebuilds the type word from it.
    board.windowIdSlots[slot] = flags;
    programSlot(engine, slot, flags);
    return WindowId{static_cast<ULONG>(slot), true};
  }
  return WindowId{fixedIdOf(board, descriptor), false};
}

void ReleaseWindowId(BoardInfo& board, const WindowId& id) {
  // Fixed identifiers fall in the same range as slot indices: without the slot test, releasing
  // fixed 3 would free slot 3 under another window.
  if (id.slot && id.id < kWindowIdSlots) board.windowIdSlots[id.id] = 0;
}

void ReprogramWindowIds(BoardInfo& board) {
  OglEngine engine(board);
  engine.waitIdle();
  for (std::size_t slot = 0; slot < kWindowIdSlots; ++slot) {
    // The registers are rewritten from the saved flags alone, so each slot in use shows its first
    // buffer again.
    const std::uint8_t flags = board.windowIdSlots[slot];
    if ((flags & kSlotInUse) != 0) programSlot(engine, slot, flags);
  }
}

ULONG PartnerWindowId(const BoardInfo& board, ULONG id) {
  const std::uint8_t bits = board.currentMode.bitsPerPixel;
  // Pairs start at even numbers here: 2 and 3 are partners.
  if (bits == 8) return id % 2 == 0 ? id + 1 : id - 1;
  if (bits != 32) return id;
  if (isWide(board)) return id == 2 ? 3 : id - 1;
  // Pairs start at odd numbers here: 1 goes with 2, and 3 with 4.
  return id % 2 != 0 ? id + 1 : id - 1;
}

}  // namespace qlkx
