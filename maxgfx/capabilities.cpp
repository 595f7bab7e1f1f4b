/*
 * Decides what the driver reports and does about buffer swaps. The settings, probed extensions and
 * display mode give the answer to a capability query. Changed areas gather in an update rectangle,
 * which becomes a swap record's state and then a plan to swap or not, with or without a hint
 * rectangle.
 */
#include "capabilities.h"

#include <algorithm>

namespace qlgfx {

namespace {

bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

int queryCapability(const CapabilityContext& c, int number) {
  const GfxSettings& s = c.settings;
  // Each destructive-swap setting counts only in its own display mode: 1 for full screen, 2 for
  // windowed.
  const bool destructive = (s.destructiveFullSwap != 0 && c.displayMode == 1) ||
                           (s.destructiveWinSwap != 0 && c.displayMode == 2);
  const bool redraw = s.caps[kCapSwapModel] != 0 || c.virtualViewport || destructive;
  switch (number) {
    case kCapDualPlanes:
      return c.virtualViewport || !c.extensions.bufferRegions ? 0 : s.caps[kCapDualPlanes];
    case kCapSwapModel:
      return redraw ? 1 : 0;
    case kCapIncrUpdate:
      // The hint relies on the back buffer surviving a swap, so incremental update is refused
      // whenever a redraw is needed, even if the setting is on.
      return s.caps[kCapIncrUpdate] == 0 || !c.extensions.swapHint || redraw ? 0 : 1;
    default:
      return number >= 0 && number < kCapCount ? s.caps[static_cast<std::size_t>(number)] : 0;
  }
}

void UpdateRect::add(const RECT* rect, int windowWidth, int windowHeight) {
  // Once the state is -1, later rectangles cannot narrow it; only clear() does.
  if (rect == nullptr || state_ == -1) {
    state_ = -1;
    return;
  }
  RECT clipped = *rect;
  clipped.left = std::max<LONG>(clipped.left, 0);
  clipped.top = std::max<LONG>(clipped.top, 0);
  clipped.right = std::min<LONG>(clipped.right, windowWidth);
  clipped.bottom = std::min<LONG>(clipped.bottom, windowHeight);
  // A rectangle wholly outside the window clips to an empty one. unionRect then ignores it, but
  // the state still becomes 1.
  if (state_ == 1) {
    rect_ = unionRect(rect_, clipped);
  } else {
    rect_ = clipped;
    state_ = 1;
  }
}

int UpdateRect::get(RECT* out) const {
  if (state_ == 0) {
    return 0;
  }
  if (out != nullptr) {
    *out = rect_;
  }
  return 1;
}

RECT unionRect(const RECT& a, const RECT& b) {
  if (isEmpty(a)) return isEmpty(b) ? RECT{} : b;
  if (isEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

int swapRecordState(int state, const RECT& rect, int viewportRight, int viewportBottom) {
  // The match is exact: a rectangle one unit short of the right or bottom edge keeps state 1.
  if (state == 1 && rect.left == 0 && rect.top == 0 && rect.right == viewportRight &&
      rect.bottom == viewportBottom) {
    return -1;
  }
  return state;
}

SwapPlan planSwap(int state, const RECT& recordRect, const RECT* updateRegion, bool incrUpdate,
                  bool hintEntry, int viewportBottom) {
  const RECT update = updateRegion != nullptr ? *updateRegion : RECT{};
  SwapPlan plan;
  // With nothing recorded and no update region there is nothing to show, so the default plan
  // without a swap goes back.
  if (isEmpty(update) && state == 0) {
    return plan;
  }
  plan.swap = true;
  if (state == 1 && incrUpdate && hintEntry) {
    const RECT r = unionRect(recordRect, update);
    plan.hint = true;
    plan.hintX = r.left;
    // GL counts y from the bottom, so the rectangle is flipped. With viewportBottom 480, top 100
    // and bottom 200, hintY is 281 and hintHeight 101.
    plan.hintY = viewportBottom - r.bottom + 1;
    plan.hintWidth = r.right - r.left + 1;
    plan.hintHeight = r.bottom - r.top + 1;
  }
  return plan;
}

}  // namespace qlgfx
