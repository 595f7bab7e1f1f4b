// Capabilities the host asks, the update rectangle and the swap it leads to.
#include "capabilities.h"

#include <gtest/gtest.h>

namespace qlgfx {
namespace {

// One row of host state with the answers expected for capabilities 3, 4 and 5. A mode of -1 stands
// for a display mode not yet set.
struct CapCase {
  const char* name;
  int swapModel, fullSwap, winSwap, mode;
  bool virtualViewport;
  int incrUpdate;
  bool hintEntry;
  int dualPlanes;
  bool regions;
  int cap3, cap4, cap5;
};

// The rows start from "all clear" and vary one condition. The full-screen flag changes the answers
// in mode 1 and the windowed flag in mode 2; with mode -1 neither counts, even with both set. A
// virtual viewport turns 3 off and 4 on, while unusable regions turn off 3 alone.
TEST(Capabilities, SwapModelsDualPlanesAndIncrementalUpdate) {
  const CapCase cases[] = {
      {"all clear", 0, 0, 0, 1, false, 1, true, 1, true, 1, 0, 1},
      {"swap model", 1, 0, 0, 1, false, 1, true, 1, true, 1, 1, 0},
      {"full-screen swap destroys, mode 1", 0, 1, 0, 1, false, 1, true, 1, true, 1, 1, 0},
      {"full-screen swap destroys, mode 2", 0, 1, 0, 2, false, 1, true, 1, true, 1, 0, 1},
      {"windowed swap destroys, mode 2", 0, 0, 1, 2, false, 1, true, 1, true, 1, 1, 0},
      {"windowed swap destroys, mode 1", 0, 0, 1, 1, false, 1, true, 1, true, 1, 0, 1},
      {"unset display mode", 0, 1, 1, -1, false, 1, true, 1, true, 1, 0, 1},
      {"virtual viewport", 0, 0, 0, 1, true, 1, true, 1, true, 0, 1, 0},
      {"incremental update off", 0, 0, 0, 1, false, 0, true, 1, true, 1, 0, 0},
      {"no hint entry", 0, 0, 0, 1, false, 1, false, 1, true, 1, 0, 0},
      {"regions unusable", 0, 0, 0, 1, false, 1, true, 1, false, 0, 0, 1},
      {"dual planes off", 0, 0, 0, 1, false, 1, true, 0, true, 0, 0, 1},
  };
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings are built anew for every row, so a flag set by one row cannot leak into the next.
    GfxSettings s = preloadSettings();
    s.caps[kCapSwapModel] = c.swapModel;
    s.destructiveFullSwap = c.fullSwap;
    s.destructiveWinSwap = c.winSwap;
    s.caps[kCapIncrUpdate] = c.incrUpdate;
    s.caps[kCapDualPlanes] = c.dualPlanes;
    GfxExtensions ext;
    ext.swapHint = c.hintEntry;
    ext.bufferRegions = c.regions;
    const CapabilityContext ctx{s, ext, c.virtualViewport, c.mode};
    EXPECT_EQ(queryCapability(ctx, 3), c.cap3);
    EXPECT_EQ(queryCapability(ctx, 4), c.cap4);
    EXPECT_EQ(queryCapability(ctx, 5), c.cap5);
    // The two answers exclude each other: a host told 1 for capability 4 must not also be offered
    // capability 5.
    EXPECT_FALSE(queryCapability(ctx, 4) == 1 && queryCapability(ctx, 5) != 0);
  }
}

TEST(Capabilities, FixedAndSettingEntriesAndOutOfRange) {
  GfxSettings s = preloadSettings();
  s.caps[kCapTriStrips] = 0;
  s.caps[kCapWireStrips] = 1;
  s.caps[kCapVertexArrays] = 0;
  s.caps[kCapAALines] = 1;
  const GfxExtensions ext;
  const CapabilityContext ctx{s, ext, false, 1};
  // Indexed by capability number. The -1 entries, 3 to 5, are skipped here because their answers
  // depend on several inputs and the table test covers them.
  const int expected[] = {1, 1, 0, -1, -1, -1, 1, 1, 1, 1, 0, 1, 0, 0, 1};
  for (int n = 0; n < 15; ++n) {
    if (expected[n] >= 0) {
      EXPECT_EQ(queryCapability(ctx, n), expected[n]) << n;
    }
  }
  // 15 is the first number past the table. The smallest int is written as a subtraction because
  // 2147483648 does not fit an int, and the list needs one common type.
  for (int n : {-1, 15, 1000, -2147483647 - 1}) EXPECT_EQ(queryCapability(ctx, n), 0) << n;
}

TEST(UpdateRect, ClipUnionWholeWindowAndClear) {
  UpdateRect u;
  RECT out{};
  EXPECT_EQ(u.get(&out), 0);
  // Clipped to the 200 x 100 window this becomes {0, 10, 50, 40}.
  const RECT a{-5, 10, 50, 40};
  u.add(&a, 200, 100);
  ASSERT_EQ(u.get(&out), 1);
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.right, 50);
  // Clips to {100, 60, 200, 100}; united with the first rectangle that gives {0, 10, 200, 100}.
  const RECT b{100, 60, 300, 150};
  u.add(&b, 200, 100);
  u.get(&out);
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.top, 10);
  EXPECT_EQ(out.right, 200);
  EXPECT_EQ(out.bottom, 100);
  // NULL makes it the whole window, and later rectangles are not kept.
  u.add(nullptr, 200, 100);
  const RECT c{1, 1, 2, 2};
  u.add(&c, 200, 100);
  EXPECT_EQ(u.state(), -1);
  EXPECT_EQ(u.get(&out), 1);
  // Clearing also ends the whole-window state, so the same small rectangle that was ignored before
  // is now recorded.
  u.clear();
  EXPECT_EQ(u.get(&out), 0);
  u.add(&c, 200, 100);
  u.get(&out);
  EXPECT_EQ(out.right, 2);
}

TEST(Swap, StateRegionIncrementalUpdateAndHintEntry) {
  struct Case {
    const char* name;
    int state;
    RECT record;
    bool updateEmpty;
    bool incr, entry;
    bool swap, hint;
    // A RECT used as plain storage: right and bottom hold the width and height, not edges.
    RECT hintRect;  // x, y, width, height
  };
  const RECT none{};
  // Edges are inclusive: the width is 109 - 10 + 1 = 100 and the height 69 - 20 + 1 = 50. The
  // hint's y counts from the bottom: 299 - 69 + 1 = 231.
  const RECT rect{10, 20, 109, 69};
  const Case cases[] = {
      {"state 1, hint (the documented example)", 1, rect, true, true, true, true, true, {10, 231, 100, 50}},
      {"state 0, empty region: nothing", 0, none, true, true, true, false, false, {}},
      {"state 0, exposed region", 0, none, false, true, true, true, false, {}},
      {"whole window, empty region", -1, none, true, true, true, true, false, {}},
      {"whole window, exposed region", -1, none, false, true, true, true, false, {}},
      {"state 1 without incremental update", 1, rect, true, false, true, true, false, {}},
      {"state 1 without the hint entry", 1, rect, true, true, false, true, false, {}},
      {"state 1 united with the exposed region", 1, rect, false, true, true, true, true, {0, 200, 110, 101}},
  };
  // United with the record this gives {0, 0, 109, 100}, hence a hint 110 wide and 101 high at y =
  // 299 - 100 + 1 = 200.
  const RECT exposed{0, 0, 20, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SwapPlan p =
        planSwap(c.state, c.record, c.updateEmpty ? nullptr : &exposed, c.incr, c.entry, 299);
    EXPECT_EQ(p.swap, c.swap);
    EXPECT_EQ(p.hint, c.hint);
    if (c.hint) {
      EXPECT_EQ(p.hintX, c.hintRect.left);
      EXPECT_EQ(p.hintY, c.hintRect.top);
      EXPECT_EQ(p.hintWidth, c.hintRect.right);
      EXPECT_EQ(p.hintHeight, c.hintRect.bottom);
    }
  }
  // A record covering the whole 400 x 300 window turns into state -1, which swaps without a hint.
  // One row less keeps state 1, and state 0 stays 0 whatever the rectangle holds.
  EXPECT_EQ(swapRecordState(1, {0, 0, 400, 300}, 400, 300), -1);
  EXPECT_EQ(swapRecordState(1, {0, 1, 400, 300}, 400, 300), 1);
  EXPECT_EQ(swapRecordState(0, {0, 0, 400, 300}, 400, 300), 0);
}

}  // namespace
}  // namespace qlgfx
