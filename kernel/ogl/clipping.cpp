// The engine's clipping for a context's window: up to eight hardware clip
// rectangles, a mask plane for more, or nothing drawable at all; then the
// GL origin and the engine's clip window.
#include <algorithm>

#include "kernel_context.h"

namespace qlkx {
namespace {

namespace clipreg {
constexpr std::uint32_t kRectTopLeft = 0xE00900;      // + 8 x rectangle
constexpr std::uint32_t kRectBottomRight = 0xE00904;  // + 8 x rectangle
constexpr std::uint32_t kRectEnable = 0xE0086C;
constexpr std::uint32_t kMaskPlane = 0xE00850;
}  // namespace clipreg

constexpr std::uint32_t kRectStride = 8;
constexpr ULONG kHardwareRects = 8;
// Rectangles 0 and 1 on, clipping everything away.
constexpr ULONG kClippedAwayEnable = 0x20003;
constexpr ULONG kMaskPlaneOn = 1;
constexpr ULONG kMaskOutside = 0;
constexpr ULONG kMaskInside = 1;

// What may be drawn: the client rectangle, cut by the scissor (in GL
// coordinates, y upwards from the bottom edge) and by the screen.
Box drawable(const KernelContext& context, const Box& client, const Box& screen) {
  Box d = client;
  const Scissor& s = context.scissor;
  if (s.enable != 0) {
    const Box box{client.left + s.x, client.bottom - std::int64_t{s.y} - s.height,
                  client.left + std::int64_t{s.x} + s.width, client.bottom - s.y};
    d = intersect(box, client);
  }
  return intersect(d, screen);
}

void setRect(CommandList& list, ULONG n, const Box& box) {
  list.write(clipreg::kRectTopLeft + kRectStride * n, box.topLeft());
  list.write(clipreg::kRectBottomRight + kRectStride * n, box.bottomRight());
}

// Up to eight rectangles of the clip list within D; false when none shows.
bool hardwareRects(CommandList& list, const WindowRecord& window, const Box& d) {
  ULONG n = 0;
  for (const ClipNode* node = window.clipList; node != nullptr; node = node->next) {
    const ULONG before = n;
    for (ULONG i = 0; i < std::min<ULONG>(node->block.count, kClipBlockRects) && n < kHardwareRects; ++i) {
      const Box part = intersect(boxOf(node->block.rects[i]), d);
      if (!part.empty()) setRect(list, n++, part);
    }
    if (n != before) {
      list.write(clipreg::kRectEnable, (1u << n) - 1);
      list.write(clipreg::kMaskPlane, 0);
    }
  }
  return n != 0;
}

// Nine or more rectangles: the mask plane holds 1 where the window shows
// within D, written directly; false when nothing shows.
bool maskPlane(OglBoard& board, const WindowRecord& window, const Box& clampedClient, const Box& d) {
  const OglEngine engine(board.record->info);
  engine.waitIdle();
  engine.write(reg::kDrawBufferSelect, window.drawBufferSelect);
  engine.write(clipreg::kRectEnable, 0);
  engine.write(clipreg::kMaskPlane, 0);
  clipPlaneFill(board, clampedClient.rect(), kMaskOutside);
  engine.write(clipreg::kRectTopLeft, d.topLeft());
  engine.write(clipreg::kRectBottomRight, d.bottomRight());
  bool filled = false;
  forEachClipRect(window, [&](const RECTL& r) {
    const Box part = intersect(boxOf(r), d);
    if (part.empty()) return;
    clipPlaneFill(board, part.rect(), kMaskInside);
    filled = true;
  });
  if (filled) {
    engine.write(clipreg::kRectEnable, 1);
    engine.write(clipreg::kMaskPlane, kMaskPlaneOn);
  }
  return filled;
}

}  // namespace

std::uint8_t RecomputeClipping(KernelContext& context, DsmPrivateContext& client) {
  OglBoard& board = *context.board;
  BoardInfo& info = board.record->info;
  CommandList list(info);
  WindowRecord* window = windowRecordOn(board, context.window);
  if (window == nullptr) return 1;
  list.write(reg::kDrawBufferSelect, window->drawBufferSelect);

  const Box clientBox = boxOf(context.window->rclClient);
  const Box screen{0, 0, info.currentMode.width, info.currentMode.height};
  const Box clamped = intersect(clientBox, screen);
  const Box d = drawable(context, clientBox, screen);
  const ULONG count = window->clipRectCount;
  bool shows = false;
  if (info.noClip != 0 && window->swapByCopy != 0 && count >= 1 && !d.empty()) {
    setRect(list, 0, d);
    list.write(clipreg::kRectEnable, 1);
    list.write(clipreg::kMaskPlane, 0);
    shows = true;
  } else if (count <= kHardwareRects || d.empty()) {
    shows = count != 0 && !d.empty() && hardwareRects(list, *window, d);
  } else {
    shows = maskPlane(board, *window, clamped, d);
  }
  if (!shows) {
    setRect(list, 0, clamped);
    setRect(list, 1, clamped);
    list.write(clipreg::kRectEnable, kClippedAwayEnable);
    list.write(clipreg::kMaskPlane, 0);
  }
  list.write(reg::kOrigin, packXY(clampToLong(clientBox.bottom - 1), clampToLong(clientBox.left)));
  list.write(reg::kClipWindowLow, clamped.topLeft());
  list.write(reg::kClipWindowHigh, clamped.bottomRight());
  client.clipWindowLow = clamped.topLeft();
  client.clipWindowHigh = clamped.bottomRight();
  list.submit();
  window->clipChanged = 0;
  return shows ? 0 : 1;
}

}  // namespace qlkx
