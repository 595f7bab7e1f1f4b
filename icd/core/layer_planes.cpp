// The layer-plane entry points: each one escape to the kernel. Only a proper
// answer counts: busy past the bound, a fault or any other answer gives 0.
#include "core/icd_internal.h"
#include "escape/escape_send.h"
#include "win32/user32.h"

namespace {

// The output every layer-plane escape gives the kernel.
struct Answer {
  // Zeroed before the send; the entry points below take their result from the outcome and do not
  // read this word.
  DWORD word = 0;
};

INT paletteEscape(HDC hdc, INT layerPlane, INT start, INT count, ULONG_PTR colours, bool set) {
  auto first = static_cast<DWORD>(start);
  auto entries = static_cast<DWORD>(count);
  // The signs are tested on the original values, since a start of -1 has already become 0xFFFFFFFF
  // in `first`. A refused range returns 0 without an escape.
  if (start < 0 || count < 0 || !qlPaletteRangeFits(first, entries, QL_OVERLAY_PALETTE_ENTRIES)) return 0;
  QlLayerPalettePacket packet{};
  packet.layerPlane = layerPlane;
  packet.first = first;
  packet.count = entries;
  // The caller's array travels as an address; no colours are copied into the packet here.
  packet.colours = colours;
  Answer answer;
  // The command is a template argument, so the run-time flag has to choose between two
  // instantiations; packet and answer buffer are the same for both.
  QlEscapeOutcome outcome =
      set ? qlSendOglCmd<QLCMD_SET_LAYER_PALETTE>(hdc, packet, &answer, sizeof answer)
          : qlSendOglCmd<QLCMD_GET_LAYER_PALETTE>(hdc, packet, &answer, sizeof answer);
  return outcome.ok ? outcome.answer : 0;
}

}  // namespace

BOOL DrvDescribeLayerPlane(HDC hdc, INT pixelFormat, INT layerPlane, UINT bytes,
                           LPLAYERPLANEDESCRIPTOR descriptor) {
  QlDescribeLayerPlanePacket packet{};
  packet.pixelFormat = pixelFormat;
  packet.layerPlane = layerPlane;
  packet.byteCount = bytes;
  packet.descriptor = reinterpret_cast<ULONG_PTR>(descriptor);
  Answer answer;
  // Success depends on the outcome's ok flag alone; the answer's value is not looked at.
  return qlSendOglCmd<QLCMD_DESCRIBE_LAYER_PLANE>(hdc, packet, &answer, sizeof answer).ok ? TRUE : FALSE;
}

INT DrvSetLayerPaletteEntries(HDC hdc, INT layerPlane, INT start, INT count, const COLORREF* colours) {
  return paletteEscape(hdc, layerPlane, start, count, reinterpret_cast<ULONG_PTR>(colours), true);
}

INT DrvGetLayerPaletteEntries(HDC hdc, INT layerPlane, INT start, INT count, COLORREF* colours) {
  return paletteEscape(hdc, layerPlane, start, count, reinterpret_cast<ULONG_PTR>(colours), false);
}

BOOL DrvRealizeLayerPalette(HDC hdc, INT layerPlane, BOOL realize) {
  HWND window = WindowFromDC(hdc);
  QlRealizeLayerPalettePacket packet{};
  packet.layerPlane = layerPlane;
  packet.realize = realize;
  // Both calls can return null, for a DC without a window and when no window has the foreground.
  // Without the null test, two nulls would compare equal and count as foreground.
  packet.foreground = window != nullptr && window == GetForegroundWindow() ? 1 : 0;
  Answer answer;
  return qlSendOglCmd<QLCMD_REALIZE_LAYER_PALETTE>(hdc, packet, &answer, sizeof answer).ok ? TRUE : FALSE;
}

BOOL DrvSwapLayerBuffers(HDC hdc, UINT planes) {
  QlSwapLayerBuffersPacket packet{};
  // The plane mask goes to the kernel as given, with no check on this side.
  packet.planes = planes;
  Answer answer;
  return qlSendOglCmd<QLCMD_SWAP_LAYER_BUFFERS>(hdc, packet, &answer, sizeof answer).ok ? TRUE : FALSE;
}
