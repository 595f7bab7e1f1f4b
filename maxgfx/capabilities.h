// The capability query (slot 6) and the update rectangle (slots 20 to 22).
#pragma once

#include "settings.h"

#include <ql/windows.h>

namespace qlgfx {

struct CapabilityContext {
  const GfxSettings& settings;
  const GfxExtensions& extensions;
  bool virtualViewport;
  int displayMode;
};

// Capability `number` (0 to 14); any other number answers 0.
int queryCapability(const CapabilityContext& c, int number);

// The update rectangle the host builds between swaps: state 0 empty, 1 the
// kept rectangle, -1 the whole window (sticky until cleared).
class UpdateRect {
 public:
  void clear() { state_ = 0; }
  // NULL marks the whole window; a rectangle is clipped to the window and
  // united with the kept one.
  void add(const RECT* rect, int windowWidth, int windowHeight);
  // Copies the rectangle and answers 1 when the state is not 0.
  int get(RECT* out) const;
  int state() const { return state_; }
  const RECT& rect() const { return rect_; }

 private:
  int state_ = 0;
  RECT rect_{};
};

// UnionRect: an empty rectangle adds nothing; two empty ones give an empty one.
RECT unionRect(const RECT& a, const RECT& b);

// The state a swap record carries: a kept rectangle that covers the viewport
// from 0, 0 to its right and bottom is sent as the whole window.
int swapRecordState(int state, const RECT& rect, int viewportRight, int viewportBottom);

// What the render thread does for a swap record.
struct SwapPlan {
  bool swap = false;
  bool hint = false;
  GLint hintX = 0, hintY = 0;
  GLsizei hintWidth = 0, hintHeight = 0;
};
SwapPlan planSwap(int state, const RECT& recordRect, const RECT* updateRegion, bool incrUpdate,
                  bool hintEntry, int viewportBottom);

}  // namespace qlgfx
