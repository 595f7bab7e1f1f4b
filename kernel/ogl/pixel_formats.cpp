// Pixel formats: the board's templates by mode, the settings that patch
// them, the overlay words the description sets, and setting a format on a
// window.
#include <cstring>
#include <iterator>
#include <span>

#include "ogl_image.h"
#include "settings.h"

namespace qlkx {
namespace {

// What tells the templates apart; everything else is common to all nine.
struct FormatTemplate {
  // The dwFlags word before patch adds its swap bits. PFD_DOUBLEBUFFER in it decides both those
  // bits and the answer of isDoubleBufferedFormat.
  DWORD flags;
  BYTE pixelType;
  BYTE colorBits;
  BYTE redBits, redShift;
  BYTE greenBits, greenShift;
  BYTE blueBits, blueShift;
  BYTE accumBits;  // 48 as 16 + 16 + 16, or 0
};

constexpr BYTE kRgba = PFD_TYPE_RGBA;
constexpr BYTE kIndex = PFD_TYPE_COLORINDEX;

// clang-format off
constexpr FormatTemplate k8bppFormats[] = {
    {0x025, kRgba,  8, 3, 5, 3, 2, 2, 0, 48},
    {0x024, kRgba,  8, 3, 5, 3, 2, 2, 0, 48},
    {0x125, kIndex, 8, 3, 5, 3, 2, 2, 0, 0},
    {0x134, kIndex, 8, 3, 5, 3, 2, 2, 0, 0},
};
// A format's number is its position here plus one, so reordering the rows renumbers them. The
// third row carries PFD_STEREO and is offered while stereoEnabled is nonzero; otherwise
// pixelFormatCount stops at 2.
constexpr FormatTemplate kDeepFormats[] = {
    {0x025, kRgba, 32, 8, 16, 8, 8, 8, 0, 48},
    {0x034, kRgba, 32, 8, 16, 8, 8, 8, 0, 48},
    {0x027, kRgba, 32, 4, 8,  4, 4, 4, 0, 48},
};
// The second, double-buffered row is offered when the ColorRecovery setting is on.
constexpr FormatTemplate kWideFormats[] = {
    {0x034, kRgba, 32, 8, 16, 8, 8, 8, 0, 48},
    {0x025, kRgba, 32, 4, 8,  4, 4, 4, 0, 48},
};
// clang-format on

constexpr WORD kDescriptorVersion = 2;
constexpr BYTE kDepthBits = 24;
constexpr BYTE kDepthBits32 = 32;
constexpr BYTE kStencilBits = 4;
constexpr BYTE kOverlayPlanes = 1;
constexpr BYTE kAccumChannelBits = 16;
constexpr ULONG kOverlayBackground = 0x999999;

// Tests palettized before wide, so a board that is both gets the 8-bit group. pixelFormatCount
// tests in the same order and must keep doing so, because describeFormat checks an index against
// that count and not against the span's size.
std::span<const FormatTemplate> groupOf(const BoardInfo& board) {
  if (isPalettized(board)) return k8bppFormats;
  if (isWide(board)) return kWideFormats;
  return kDeepFormats;
}

// The descriptor starts zeroed, so whatever no template sets, the alpha fields among them, stays 0
// until patch fills it in.
PIXELFORMATDESCRIPTOR descriptorOf(const FormatTemplate& t) {
  PIXELFORMATDESCRIPTOR d{};
  d.nSize = sizeof d;
  d.nVersion = kDescriptorVersion;
  d.dwFlags = t.flags;
  d.iPixelType = t.pixelType;
  d.cColorBits = t.colorBits;
  d.cRedBits = t.redBits;
  d.cRedShift = t.redShift;
  d.cGreenBits = t.greenBits;
  d.cGreenShift = t.greenShift;
  d.cBlueBits = t.blueBits;
  d.cBlueShift = t.blueShift;
  d.cAccumBits = t.accumBits;
  if (t.accumBits != 0) {
    d.cAccumRedBits = kAccumChannelBits;
    d.cAccumGreenBits = kAccumChannelBits;
    d.cAccumBlueBits = kAccumChannelBits;
  }
  d.cDepthBits = kDepthBits;
  d.cStencilBits = kStencilBits;
  d.iLayerType = PFD_MAIN_PLANE;
  // The low four bits of bReserved count overlay planes and the high four underlay planes, so 1
  // announces one overlay and no underlay.
  d.bReserved = kOverlayPlanes;
  return d;
}

// The settings' patches, in order.
void patch(const BoardInfo& board, PIXELFORMATDESCRIPTOR& d) {
  const bool isDouble = (d.dwFlags & PFD_DOUBLEBUFFER) != 0;
  if (isDouble) {
    // A double-buffered format gets exactly one of the two swap bits. A stereo format swaps by
    // exchange whatever the setting says.
    const bool exchange = readFlag(board, Setting::FastBufferSwaps) || (d.dwFlags & PFD_STEREO) != 0;
    d.dwFlags |= exchange ? PFD_SWAP_EXCHANGE : PFD_SWAP_COPY;
  }
  if (readFlag(board, Setting::PixelFormatDepth32)) d.cDepthBits = kDepthBits32;
  // The test leaves out the 3-bit red of the 8-bit formats. Alpha is as wide as red and sits just
  // above it: red of 8 bits at 16 gives alpha 8 bits at 24, red of 4 bits at 8 gives alpha 4 bits
  // at 12.
  if (readFlag(board, Setting::PixelFormatAlpha) && d.cRedBits > 3) {
    d.cAlphaBits = d.cRedBits;
    d.cAlphaShift = static_cast<BYTE>(d.cRedBits + d.cRedShift);
    d.cAccumAlphaBits = kAccumChannelBits;
  }
  // Among the wide templates this meets just the 4-4-4 one, whose channels at 8, 4 and 0 become
  // 8-8-8 at 16, 8 and 0. Blue's shift is 0 already. The palettized test matters because groupOf
  // gives such a board 8-bit templates even when it is wide.
  if (isWide(board) && !isPalettized(board) && isDouble && readFlag(board, Setting::TwelveBitGdi)) {
    d.cRedBits = 8;
    d.cGreenBits = 8;
    d.cBlueBits = 8;
    d.cRedShift = 16;
    d.cGreenShift = 8;
  }
}

// The board's overlay words, as the description sets them each time.
void setOverlayWords(BoardInfo& board, PIXELFORMATDESCRIPTOR& d) {
  // The words belong to the board, not to a format, so they are cleared first; a setting turned
  // off since the last description would otherwise leave its old value behind.
  board.msConformantOverlays = 0;
  board.doubleBufferedOverlay = 0;
  board.softImageOverlay = 0;
  board.stencilOverlayBack = 0;
  board.overlayBackground = kOverlayBackground;
  if (readFlag(board, Setting::MsConformantOverlays)) board.msConformantOverlays = 1;
  if (readFlag(board, Setting::DoubleBufferOverlay)) {
    d.dwFlags |= PFD_SWAP_LAYER_BUFFERS;
    board.doubleBufferedOverlay = 1;
  }
  // Soft image overlays count as double-buffered for the board, but unlike the setting above they
  // do not add PFD_SWAP_LAYER_BUFFERS.
  if (readFlag(board, Setting::SoftImageOverlay)) {
    board.doubleBufferedOverlay = 1;
    board.softImageOverlay = 1;
  }
  if (readFlag(board, Setting::StencilOverlayBack)) {
    d.cStencilBits = 0;
    board.stencilOverlayBack = 1;
  }
  if (std::optional<std::uint32_t> color = readNumber(board, Setting::OverlayBackColor)) {
    board.overlayBackground = *color;
  }
}

// The number of formats the mode offers.
LONG pixelFormatCount(BoardInfo& board) {
  // Each count must stay within the size of the group groupOf picks. Without the setting the two
  // colour-index rows at the end of the 8-bit group are not offered.
  if (isPalettized(board)) return readFlag(board, Setting::ColorIndexAcceleration) ? 4 : 2;
  if (isWide(board)) return readFlag(board, Setting::ColorRecovery) ? 2 : 1;
  return board.stereoEnabled != 0 ? 3 : 2;
}

// One descriptor as Describe hands it out, of the `count` the mode offers
// (false for an index beyond them).
bool describeFormat(BoardInfo& board, LONG index, LONG count, PIXELFORMATDESCRIPTOR& out) {
  if (index < 1 || index > count) return false;
  out = descriptorOf(groupOf(board)[static_cast<std::size_t>(index - 1)]);
  patch(board, out);
  setOverlayWords(board, out);
  return true;
}

}  // namespace

// Looks at the whole group, not at the count the settings allow. The unpatched template is enough,
// since patch never changes PFD_DOUBLEBUFFER.
bool isDoubleBufferedFormat(const BoardInfo& board, ULONG index) {
  const std::span<const FormatTemplate> group = groupOf(board);
  return index >= 1 && index <= group.size() && (group[index - 1].flags & PFD_DOUBLEBUFFER) != 0;
}

LONG OglDescribePixelFormat(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd, PIXELFORMATDESCRIPTOR* ppfd) {
  std::lock_guard lock(imageLock());
  BoardRecord* record = recordOfPdev(dhpdev);
  if (record == nullptr) return 0;
  BoardInfo& board = record->info;
  const LONG count = pixelFormatCount(board);
  // A query for the count alone: the index is not looked at and the overlay words stay as they
  // are.
  if (ppfd == nullptr || cjpfd == 0) return count;
  // Built in a local and copied out whole, so a refused index or a buffer that is too short leaves
  // the caller's memory unchanged.
  PIXELFORMATDESCRIPTOR descriptor;
  if (cjpfd < sizeof descriptor || !describeFormat(board, iPixelFormat, count, descriptor)) return 0;
  std::memcpy(ppfd, &descriptor, sizeof descriptor);
  return count;
}

BOOL OglSetPixelFormat(SURFOBJ* pso, LONG iPixelFormat, HWND hwnd) {
  std::lock_guard lock(imageLock());
  OglBoard* board = boardFor(recordOfSurface(pso));
  if (board == nullptr) return FALSE;
  BoardInfo& info = board->record->info;
  PIXELFORMATDESCRIPTOR descriptor;
  // The descriptor is built anew from the index, so the window gets the patched format, and the
  // board's overlay words are set again by the way.
  if (!describeFormat(info, iPixelFormat, pixelFormatCount(info), descriptor)) return FALSE;
  return createWindow(*board, pso, hwnd, iPixelFormat, descriptor) ? TRUE : FALSE;
}

}  // namespace qlkx
