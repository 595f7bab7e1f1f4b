// Buffer swaps of a window's main plane, by exchange (the display shows the
// other buffer of the window's identifier) or by copy (the back buffer
// copied to the front, limited to the swap hint); the swap hint and the
// query whether the back buffer is still valid.
#include <algorithm>
#include <mutex>

#include "kernel_context.h"

namespace qlkx {
namespace {

namespace swapreg {
constexpr std::uint32_t kBeamWait = 0xAC1024;
constexpr std::uint32_t kBeamWaitStart = 0xAC1028;
}  // namespace swapreg

// The beam wait: the window's lines, then the end of the frame.
constexpr LONG kBeamMargin = 2;
constexpr LONG kBeamLowestTop = 3;
constexpr ULONG kBeamFrameEnd = 0x10001000;
// A slot shows buffer 0 or 1 as 2 or 3.
constexpr ULONG kDisplayedBufferBase = 2;
// The draw-buffer select of buffer b is 3 x b.
constexpr ULONG kDrawBufferStep = 3;

void resetHint(WindowRecord& window) {
  window.swapHintValid = 0;
  window.hintX = 0;
  window.hintY = 0;
  window.hintWidth = kNoHintExtent;
  window.hintHeight = kNoHintExtent;
}

}  // namespace

void SwapByCopy(OglBoard& board, WNDOBJ* pwo, WindowRecord& window) {
  const RECTL& client = pwo->rclClient;
  const bool hinted = window.swapHintValid != 0;
  Box area{};
  if (hinted) {
    // The hint is in GL window coordinates, y upwards.
    const std::int64_t x0 = std::int64_t{client.left} + window.hintX;
    const std::int64_t y1 = std::int64_t{client.bottom} - window.hintY;
    area = Box{clampToLong(x0), clampToLong(y1 - window.hintHeight), clampToLong(x0 + window.hintWidth),
               clampToLong(y1)};
    resetHint(window);
  }
  forEachClipRect(window, [&](const RECTL& r) {
    if (!hinted) {
      bufferCopy(board, r);
      return;
    }
    const Box part = intersect(boxOf(r), area);
    if (!part.empty()) bufferCopy(board, part.rect());
  });
}

namespace {

void SwapMainPlane(OglBoard& board, WNDOBJ* pwo, WindowRecord& window) {
  window.currentBuffer ^= 1;
  const ULONG shown = window.currentBuffer;
  window.changedSinceSwap = 0;
  if (window.swapByCopy != 0) {
    SwapByCopy(board, pwo, window);
    return;
  }
  BoardInfo& info = board.record->info;
  CommandList list(info);
  if (window.noTearing != 0) {
    const RECTL& client = pwo->rclClient;
    const LONG top = client.top >= kBeamLowestTop ? client.top - kBeamMargin : kBeamMargin;
    list.write(swapreg::kBeamWait, packXY(top, client.bottom + 1));
    list.write(swapreg::kBeamWaitStart, 0);
    list.write(swapreg::kBeamWait, kBeamFrameEnd);
    list.write(swapreg::kBeamWaitStart, 0);
  }
  if (window.windowId.slot) {
    list.write(reg::kWindowIdDisplayed + 4 * window.windowId.id, shown + kDisplayedBufferBase);
  }
  list.submit();
  // A fixed identifier shows one buffer: the window takes its partner,
  // which shows the other. GDI's identifier is left alone.
  if (!window.windowId.slot && window.windowId.id != kGdiWindowId) {
    window.windowId.id = PartnerWindowId(info, window.windowId.id);
    forEachClipRect(window, [&](const RECTL& r) { fillWindowId(board, r, window.windowId.id); });
  }
  window.drawBufferSelect = kDrawBufferStep * shown;
}

}  // namespace

BOOL OglSwapBuffers(SURFOBJ* pso, WNDOBJ* pwo) {
  std::lock_guard lock(imageLock());
  OglBoard* board = boardFor(recordOfSurface(pso));
  if (board == nullptr) return FALSE;
  WindowRecord* window = windowRecordOn(*board, pwo);
  if (window == nullptr || !isDoubleBufferedFormat(board->record->info, window->pixelFormat)) return FALSE;
  SwapMainPlane(*board, pwo, *window);
  return TRUE;
}

// Bit 0 swaps the main plane; any other bit the overlay, with soft-image
// overlays.
ULONG swapLayerBuffersCommand(CommandCall& call) {
  const auto packet = call.packet<QlSwapLayerBuffersPacket>();
  auto* pwo = reinterpret_cast<WNDOBJ*>(packet.header.windowObject);
  WindowRecord* window = windowRecordOn(call.board, pwo);
  if (window != nullptr && (packet.planes & 1) != 0) SwapMainPlane(call.board, pwo, *window);
  if ((packet.planes & ~1u) != 0 && call.board.record->info.softImageOverlay != 0) SwapOverlay(call.board, pwo);
  return 1;
}

ULONG addSwapHintCommand(CommandCall& call) {
  const auto packet = call.packet<QlRectPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  validate(lock);
  WindowRecord* window = windowRecordOn(call.board, reinterpret_cast<WNDOBJ*>(packet.header.windowObject));
  if (window == nullptr) return 1;
  if (window->swapHintValid == 0) {
    window->hintX = packet.x;
    window->hintY = packet.y;
    window->hintWidth = packet.width;
    window->hintHeight = packet.height;
    window->swapHintValid = 1;
    return 1;
  }
  // The bounding rectangle of both, in 64 bits and clamped.
  const std::int64_t x0 = std::min<std::int64_t>(window->hintX, packet.x);
  const std::int64_t y0 = std::min<std::int64_t>(window->hintY, packet.y);
  const std::int64_t x1 =
      std::max(std::int64_t{window->hintX} + window->hintWidth, std::int64_t{packet.x} + packet.width);
  const std::int64_t y1 =
      std::max(std::int64_t{window->hintY} + window->hintHeight, std::int64_t{packet.y} + packet.height);
  window->hintX = clampToLong(x0);
  window->hintY = clampToLong(y0);
  window->hintWidth = clampToLong(x1 - x0);
  window->hintHeight = clampToLong(y1 - y0);
  return 1;
}

ULONG queryBackBufferValidCommand(CommandCall& call) {
  const auto packet = call.packet<QlRectPacket>();
  const WindowRecord* window = windowRecordOn(call.board, reinterpret_cast<WNDOBJ*>(packet.header.windowObject));
  if (window == nullptr) return 0;
  const bool valid = window->swapByCopy != 0 && (window->changedSinceSwap == 0 || call.board.record->info.noClip != 0);
  return valid ? 1 : 0;
}

}  // namespace qlkx
