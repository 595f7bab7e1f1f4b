// The overlay plane: described as layer plane 1, a palette per window
// loaded into the overlay colour table by the window that owns it, and,
// with soft-image overlays, double-buffered in the high and low four bits
// of its pixels.
#include <algorithm>
#include <cstring>

#include "kernel_context.h"
#include "win32/gdi32.h"

namespace qlkx {
namespace {

constexpr INT kOverlayPlane = 1;
constexpr UINT kDescriptorBytes = sizeof(LAYERPLANEDESCRIPTOR);
constexpr DWORD kOverlayFlags = LPD_TRANSPARENT | LPD_SUPPORT_OPENGL;
constexpr BYTE kSingleBits = 8;
constexpr BYTE kDoubleBits = 4;
constexpr BYTE kSoftImageBits = 1;

// The overlay's two buffers with soft-image overlays: the pixels' low and
// high four bits.
constexpr ULONG kLowNibble = 15;
constexpr ULONG kHighNibble = 240;
constexpr std::size_t kDoubleEntries = QL_OVERLAY_PALETTE_ENTRIES_DOUBLE;

// A palette entry (0x00BBGGRR) in table form (0x00RRGGBB).
constexpr ULONG tableForm(ULONG colour) {
  return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}
static_assert(tableForm(0x00332211) == 0x112233);

DWORD paletteLimit(const BoardInfo& info) {
  return info.doubleBufferedOverlay != 0 ? QL_OVERLAY_PALETTE_ENTRIES_DOUBLE : QL_OVERLAY_PALETTE_ENTRIES;
}

// The window's palette entries a request names, or null when it names
// another plane, no range or a range the palette does not hold.
WindowRecord* paletteOf(CommandCall& call, const QlLayerPalettePacket& p) {
  WindowRecord* window = windowRecordOn(call.board, reinterpret_cast<WNDOBJ*>(p.header.windowObject));
  if (window == nullptr || p.layerPlane != kOverlayPlane || p.count == 0 ||
      !qlPaletteRangeFits(p.first, p.count, paletteLimit(call.board.record->info))) {
    return nullptr;
  }
  return window;
}

}  // namespace

void LoadOverlayTable(BoardInfo& info) {
  const OglEngine engine(info);
  engine.write(reg::kColorIndex, colourTableSelect(kOverlayTable));
  for (ULONG i = 0; i < kOverlayEntries; ++i) {
    // Front index 1 shows the high four bits, 0 the low four.
    const ULONG entry = info.overlayFrontIndex == 1 ? i >> 4 : i & kLowNibble;
    engine.write(reg::kColorData, info.overlayColorTable[entry]);
  }
  info.fifoCredit = 0;
}

void loadWhiteOverlayTable(BoardInfo& info) {
  const OglEngine engine(info);
  engine.write(reg::kColorIndex, colourTableSelect(kOverlayTable));
  for (ULONG i = 0; i < kOverlayEntries; ++i) engine.write(reg::kColorData, kOverlayWhite);
}

void SwapOverlay(OglBoard& board, WNDOBJ* pwo) {
  BoardInfo& info = board.record->info;
  OglEngine(info).waitIdle();
  const ULONG selection = info.overlayBufferSelect;
  const bool nibbles = selection == kLowNibble || selection == kHighNibble;
  if (nibbles) info.overlayBufferSelect = selection == kLowNibble ? kHighNibble : kLowNibble;
  info.overlayFrontIndex ^= 1;
  LoadOverlayTable(info);
  // The buffer that now is the back one is cleared in the window: the
  // packet's own window, never a record another client published.
  if (nibbles && windowRecordOn(board, pwo) != nullptr) {
    maskedFill(board, pwo->rclClient, 0, info.overlayFrontIndex == 1 ? kLowNibble : kHighNibble);
  }
}

ULONG describeLayerPlaneCommand(CommandCall& call) {
  const auto p = call.packet<QlDescribeLayerPlanePacket>();
  if (p.layerPlane != kOverlayPlane || p.byteCount != kDescriptorBytes) return 0;
  const BoardInfo& info = call.board.record->info;
  LAYERPLANEDESCRIPTOR d{};
  d.nSize = kDescriptorBytes;
  d.nVersion = 1;
  d.dwFlags = kOverlayFlags | (info.doubleBufferedOverlay != 0 ? LPD_DOUBLEBUFFER : 0);
  d.iPixelType = LPD_TYPE_COLORINDEX;
  d.cColorBits = info.softImageOverlay != 0      ? kSoftImageBits
                 : info.doubleBufferedOverlay != 0 ? kDoubleBits
                                                   : kSingleBits;
  d.iLayerPlane = kOverlayPlane;
  const ClientRange out(p.descriptor, sizeof d, ClientAccess::Write);
  std::memcpy(out.data(), &d, sizeof d);
  return 1;
}

ULONG setLayerPaletteCommand(CommandCall& call) {
  const auto p = call.packet<QlLayerPalettePacket>();
  WindowRecord* window = paletteOf(call, p);
  if (window == nullptr) return 0;
  const ClientRange in(p.colours, std::uint64_t{p.count} * sizeof(COLORREF), ClientAccess::Read);
  std::memcpy(window->overlayPalette + p.first, in.data(), in.size());
  return p.count;
}

ULONG getLayerPaletteCommand(CommandCall& call) {
  const auto p = call.packet<QlLayerPalettePacket>();
  const WindowRecord* window = paletteOf(call, p);
  if (window == nullptr) return 0;
  const ClientRange out(p.colours, std::uint64_t{p.count} * sizeof(COLORREF), ClientAccess::Write);
  std::memcpy(out.data(), window->overlayPalette + p.first, out.size());
  return p.count;
}

ULONG realizeLayerPaletteCommand(CommandCall& call) {
  const auto p = call.packet<QlRealizeLayerPalettePacket>();
  auto* pwo = reinterpret_cast<WNDOBJ*>(p.header.windowObject);
  const WindowRecord* window = windowRecordOn(call.board, pwo);
  if (window == nullptr || p.layerPlane != kOverlayPlane) return 0;
  BoardInfo& info = call.board.record->info;
  if (p.realize == FALSE) {
    if (info.overlayTableWindow != pwo) return 0;
    info.overlayTableWindow = nullptr;
    return 1;
  }
  // A background window of a single-buffered, conformant overlay does not
  // take the table from its owner.
  const bool takes = info.overlayTableWindow == nullptr || p.foreground != 0 || info.doubleBufferedOverlay != 0 ||
                     info.msConformantOverlays == 0;
  if (!takes) return 1;
  const OglEngine engine(info);
  engine.waitIdle();
  if (info.doubleBufferedOverlay != 0) {
    info.overlayColorTable[0] = info.overlayBackground;
    for (std::size_t i = 1; i < kDoubleEntries; ++i) info.overlayColorTable[i] = tableForm(window->overlayPalette[i]);
    LoadOverlayTable(info);
  } else {
    engine.write(reg::kColorIndex, colourTableSelect(kOverlayTable));
    for (ULONG colour : window->overlayPalette) engine.write(reg::kColorData, tableForm(colour));
    info.fifoCredit = 0;
  }
  info.overlayTableWindow = pwo;
  return 1;
}

}  // namespace qlkx
