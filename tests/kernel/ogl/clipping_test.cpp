// The engine's clipping for a context's window: hardware rectangles, the
// mask plane, clipped away; the scissor, noClip, the GL origin and the
// engine clip window.
#include <climits>

#include "context_fixture.h"

namespace qltest {
namespace {

// The window: client (100, 100) to (500, 400) on a 1280 x 1024 screen.
constexpr RECTL kClient{100, 100, 500, 400};
constexpr std::uint32_t xy(std::uint32_t x, std::uint32_t y) { return x << 16 | y; }

// The words every clip computation ends with for the window.
Writes tail() { return {{0xA00818, xy(399, 100)}, {0xAC1050, xy(100, 100)}, {0xAC1054, xy(500, 400)}}; }

// Both rectangles span the whole window, so it is the enable word 0x20003 that tells this state
// from ordinary clipping.
Writes clippedAway() {
  return {{0xE00900, xy(100, 100)}, {0xE00904, xy(500, 400)}, {0xE00908, xy(100, 100)},
          {0xE0090C, xy(500, 400)}, {0xE0086C, 0x20003},      {0xE00850, 0}};
}

// Bands five rows high, ten rows apart. They neither touch nor leave the window (nine of them end
// at row 185), so each needs a rectangle of its own.
std::vector<RECTL> strips(int count) {
  std::vector<RECTL> out;
  for (int i = 0; i < count; ++i) out.push_back(RECTL{100, 100 + 10 * i, 500, 105 + 10 * i});
  return out;
}

// Rectangle n takes two registers, 8 bytes after those of rectangle n - 1, left and top first. The
// enable word has one bit for each rectangle: 1 for one, 0xFF for eight.
Writes rects(const std::vector<RECTL>& list, std::uint32_t enable) {
  Writes out;
  for (std::size_t n = 0; n < list.size(); ++n) {
    const auto& r = list[n];
    out.emplace_back(0xE00900 + 8 * n, xy(r.left, r.top));
    out.emplace_back(0xE00904 + 8 * n, xy(r.right, r.bottom));
  }
  out.emplace_back(0xE0086C, enable);
  out.emplace_back(0xE00850, 0);
  return out;
}

struct ClipCase {
  const char* name;
  std::vector<RECTL> clip;
  qlkx::Scissor scissor;
  bool noClip;
  Writes middle;  // between the draw-buffer select and the tail
  std::uint8_t clipped;
};

// Opens the window at kClient and attaches a client to it, so each test starts with a context
// whose clipping can be recomputed by a validation.
class ClippingTest : public KxContextTest {
 protected:
  void SetUp() override {
    KxContextTest::SetUp();
    window_ = openGlWindow(kClient.left, kClient.top, 400, 300);
    ASSERT_NE(window_, nullptr);
    attach(client_, window_);
  }
  qlkx::WindowRecord& window() { return *windowRecord(window_); }

  HWND window_ = nullptr;
  ClientContext client_;
};

TEST_F(ClippingTest, EachClipListGivesItsEngineWords) {
  // The leading 0 turns the scissor off, so the box after it must have no effect.
  const qlkx::Scissor off{0, 0, 0, 1600, 1200};
  // A scissor box counts rows from the window's bottom: y 20 and height 40 give the top 400 - 20 -
  // 40 = 340 and the bottom 380. At the limits x plus width does not fit an int, and the box must
  // still count as outside. Without clipping, two visible parts become the whole window, but an
  // empty list stays clipped away.
  const ClipCase cases[] = {
      {"no rectangle", {}, off, false, clippedAway(), 1},
      {"whole window", {kClient}, off, false, rects({kClient}, 1), 0},
      {"eight", strips(8), off, false, rects(strips(8), 0xFF), 0},
      {"partly off the drawable", {RECTL{50, 50, 150, 150}}, off, false, rects({RECTL{100, 100, 150, 150}}, 1), 0},
      {"scissor inside", {kClient}, {1, 10, 20, 30, 40}, false, rects({RECTL{110, 340, 140, 380}}, 1), 0},
      {"scissor outside", {kClient}, {1, 500, 20, 30, 40}, false, clippedAway(), 1},
      {"scissor at the limits", {kClient}, {1, INT_MAX, INT_MIN, INT_MAX, INT_MAX}, false, clippedAway(), 1},
      {"no clip, copy swaps",
       {RECTL{100, 100, 300, 400}, RECTL{300, 200, 500, 400}},
       off,
       true,
       rects({kClient}, 1),
       0},
      {"no clip, nothing shows", {}, off, true, clippedAway(), 1},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    setClipList(window(), c.clip);
    // Set directly in the context, so the validation below is the one step that turns it into
    // engine words.
    contextOf(client_)->scissor = c.scissor;
    info().noClip = c.noClip ? 1 : 0;
    hw().clearLog();
    ASSERT_TRUE(send<QLCMD_VALIDATE_CONTEXT>(client_).ok);
    Writes expected{{0xE0081C, 0}};
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    const Writes t = tail();
    expected.insert(expected.end(), t.begin(), t.end());
    EXPECT_EQ(executed(), expected);
    EXPECT_EQ(client_.record->windowClippedAway, c.clipped);
    // The validation has to take the change mark down along with writing the words.
    EXPECT_EQ(window().clipChanged, 0);
  }
}

// One rectangle more than the eight that the case above fits into hardware rectangles.
TEST_F(ClippingTest, NineRectanglesClipThroughTheMaskPlane) {
  setClipList(window(), strips(9));
  hw().clearLog();
  ASSERT_TRUE(send<QLCMD_VALIDATE_CONTEXT>(client_).ok);
  EXPECT_EQ(client_.record->windowClippedAway, 0);
  // The list keeps the draw-buffer select and the tail.
  Writes expected{{0xE0081C, 0}};
  const Writes t = tail();
  expected.insert(expected.end(), t.begin(), t.end());
  // No rectangle words may appear in the list; the CPU writes them itself, as checked below.
  EXPECT_EQ(executed(), expected);
  // The plane is cleared over the window and set where it shows: ten fills
  // of the clip-plane operation.
  const Writes cpu = cpuWrites();
  std::vector<std::uint32_t> fillValues;
  for (std::size_t i = 0; i < cpu.size(); ++i) {
    // The fill's value is written just before its operation word, so it is taken from one entry
    // back.
    if (cpu[i] == std::pair<std::uint32_t, std::uint32_t>{0xA00804, 0x5160880}) fillValues.push_back(cpu[i - 1].second);
  }
  // One fill with 0 over the window, then nine with 1, one for each strip. In another order the
  // clearing would wipe out strips already set.
  std::vector<std::uint32_t> expectedValues(10, 1);
  expectedValues[0] = 0;
  EXPECT_EQ(fillValues, expectedValues);
  // The plane's rectangle is the drawable area; after the fills the plane
  // goes on.
  const auto rect = std::find(cpu.begin(), cpu.end(), std::pair<std::uint32_t, std::uint32_t>{0xE00900, xy(100, 100)});
  ASSERT_NE(rect, cpu.end());
  EXPECT_EQ(*(rect + 1), (std::pair<std::uint32_t, std::uint32_t>{0xE00904, xy(500, 400)}));
  const auto on = std::find(cpu.begin(), cpu.end(), std::pair<std::uint32_t, std::uint32_t>{0xE0086C, 1});
  ASSERT_NE(on, cpu.end());
  EXPECT_EQ(*(on + 1), (std::pair<std::uint32_t, std::uint32_t>{0xE00850, 1}));
  // The plane may be turned on only after its rectangle is in place.
  EXPECT_GT(on, rect);
}

TEST_F(ClippingTest, AWindowPartlyOffTheScreenKeepsEachHalfOfItsWords) {
  qlp::moveWindow(window_, -50, -20, 400, 300);
  setClipList(window(), {RECTL{-50, -20, 350, 280}});
  hw().clearLog();
  ASSERT_TRUE(send<QLCMD_VALIDATE_CONTEXT>(client_).ok);
  // The clip corners are cut at the screen's edge, -50 and -20 becoming 0, but the GL origin is
  // not: its row is -20 + 300 - 1 = 279, and its column -50 is kept as the 16 bits 0xFFCE.
  EXPECT_EQ(executed(), (Writes{{0xE0081C, 0},
                                {0xE00900, xy(0, 0)},
                                {0xE00904, xy(350, 280)},
                                {0xE0086C, 1},
                                {0xE00850, 0},
                                {0xA00818, xy(279, 0xFFCE)},
                                {0xAC1050, xy(0, 0)},
                                {0xAC1054, xy(350, 280)}}));
}

TEST_F(ClippingTest, ScissorEscapesStoreTheStateAndRecomputeTheClipping) {
  QlRectPacket box{};
  // The window is 400 pixels wide, so a box that starts at 500 lies to its right.
  box.x = 500;
  box.y = 20;
  box.width = 30;
  box.height = 40;
  ASSERT_TRUE(send<QLCMD_SET_SCISSOR_BOX>(client_, box).ok);
  // The box is stored but the scissor is still off, so it clips nothing yet.
  EXPECT_EQ(client_.record->windowClippedAway, 0);
  QlScissorEnablePacket on{};
  on.enable = 1;
  hw().clearLog();
  ASSERT_TRUE(send<QLCMD_SET_SCISSOR_ENABLE>(client_, on).ok);
  // A box wholly beside the window: nothing shows.
  EXPECT_EQ(client_.record->windowClippedAway, 1);
  const Writes words = executed();
  EXPECT_NE(std::find(words.begin(), words.end(), std::pair<std::uint32_t, std::uint32_t>{0xE0086C, 0x20003}),
            words.end());
  on.enable = 0;
  ASSERT_TRUE(send<QLCMD_SET_SCISSOR_ENABLE>(client_, on).ok);
  // Turning the scissor off must bring the window back without a new box or clip list.
  EXPECT_EQ(client_.record->windowClippedAway, 0);
}

}  // namespace
}  // namespace qltest
