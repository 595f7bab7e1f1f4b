// Buffer swaps and the rectangle operations: the exact register writes of
// each operation, copy swaps limited to the swap hint, exchange swaps on a
// hardware slot or a fixed identifier, and the back-buffer query.
#include <climits>
#include <functional>

#include "context_fixture.h"

namespace qltest {
namespace {

// Runs buffer swaps and single rectangle operations on the test board and judges them by the
// register writes they leave, in order, and by the fields of the window record. A test that
// compares writes clears the log right before the call it measures, so the list holds that call's
// writes alone. The fixture's helpers cut the frame off such a list, or replay it, because a
// register keeps its last value until it is written again. Where a test needs one kind of swap, it
// first sets the record's fields by hand.
constexpr std::uint32_t xy(std::uint32_t x, std::uint32_t y) { return x << 16 | y; }

// The registers every operation saves, where it writes them back.
constexpr std::uint32_t kRestored[] = {0xA0081C, 0xA00404, 0xA0086C, 0xA00850, 0xA0084C, 0xA0083C, 0xA00858, 0xA00818,
                                       0xAC1050, 0xAC1054, 0xA00808, 0xA0080C, 0xB00000, 0xB00004, 0x921120};

// The expected writes leave out the frame's set-up and restore, which are the same for each
// operation and are compared on their own.
struct RectOpCase {
  const char* name;
  std::function<void(qlkx::OglBoard&)> run;
  Writes member;
};

class SwapsTest : public KxContextTest {
 protected:
  // The operation's writes between the frame's set-up and its restore.
  static Writes memberWrites(const Writes& all) {
    // The set-up is the six writes from 0xA00818 to 0xAC1054 that the frame test lists. A log
    // shorter than these plus the 15 restores gives an empty list, since the two iterators would
    // otherwise cross.
    constexpr std::size_t kSetUp = 6;
    if (all.size() < kSetUp + std::size(kRestored)) return {};
    return Writes(all.begin() + kSetUp, all.end() - std::size(kRestored));
  }
  // The fills of one operation word: {rectangle, value}.
  static std::vector<std::pair<RECTL, std::uint32_t>> fillsOf(std::uint32_t operation) {
    std::vector<std::pair<RECTL, std::uint32_t>> out;
    const Writes w = cpuWrites();
    std::uint32_t value = 0;
    std::uint32_t op = 0;
    std::uint32_t at = 0;
    // Value, operation and position carry over from earlier writes, and the write to 0xB24800
    // completes a fill. For example position 0x00640064 followed by size 0x0190012C gives the
    // rectangle {100, 100, 500, 400}.
    for (const auto& [reg, v] : w) {
      if (reg == 0xA0083C) value = v;
      if (reg == 0xA00804) op = v;
      if (reg == 0xB20000) at = v;
      if (reg == 0xB24800 && op == operation) {
        const auto x = static_cast<LONG>(at >> 16);
        const auto y = static_cast<LONG>(at & 0xFFFF);
        out.push_back({RECTL{x, y, x + static_cast<LONG>(v >> 16), y + static_cast<LONG>(v & 0xFFFF)}, value});
      }
    }
    return out;
  }
  // Repeated values are kept in write order, so comparing the whole list also checks how often the
  // register was written.
  static std::vector<std::uint32_t> valuesWritten(const Writes& w, std::uint32_t reg) {
    std::vector<std::uint32_t> out;
    for (const auto& [r, v] : w) {
      if (r == reg) out.push_back(v);
    }
    return out;
  }
};

TEST_F(SwapsTest, EachRectangleOperationWritesItsWordsInsideTheFrame) {
  // Right and bottom are exclusive: 110 - 10 and 70 - 20 give the size word xy(100, 50) in the
  // cases below.
  const RECTL r{10, 20, 110, 70};
  const RectOpCase cases[] = {
      {"clip plane",
       [&](qlkx::OglBoard& b) { qlkx::clipPlaneFill(b, r, 1); },
       {{0xA00858, 80}, {0xA0083C, 1}, {0xA00804, 0x5160880}, {0xB20000, xy(10, 20)}, {0xB24800, xy(100, 50)}}},
      {"window identifier",
       [&](qlkx::OglBoard& b) { qlkx::fillWindowId(b, r, 7); },
       {{0xA00858, 80},
        {0xA0084C, 0xFFFFFFFF},
        {0xA0083C, 7},
        {0xA00804, 0x5110880},
        {0xB20000, xy(10, 20)},
        {0xB24800, xy(100, 50)}}},
      {"identifier clear",
       [&](qlkx::OglBoard& b) { qlkx::clearWindowIds(b, r); },
       {{0xA00858, 80},
        {0xA0084C, 0xFFFFFFFF},
        {0xA0083C, 0},
        {0xA00804, 0x5111880},
        {0xB20000, xy(10, 20)},
        {0xB24800, xy(100, 50)}}},
      {"masked",
       [&](qlkx::OglBoard& b) { qlkx::maskedFill(b, r, 0x55, 240); },
       {{0xA00858, 80},
        {0xA0084C, 240},
        {0xA0083C, 0x55},
        {0xA00804, 0x5000880},
        {0xB20000, xy(10, 20)},
        {0xB24800, xy(100, 50)}}},
      {"stencil",
       [&](qlkx::OglBoard& b) { qlkx::stencilFill(b, r, 0, 0xFFFFFF); },
       {{0xA00858, 80},
        {0x921120, 0x701000FF},
        {0xA0084C, 0xFFFFFF},
        {0xA0083C, 0},
        {0xA00804, 0x5150880},
        {0xB20000, xy(10, 20)},
        {0xB24800, xy(100, 50)}}},
      {"buffer copy",
       [&](qlkx::OglBoard& b) { qlkx::bufferCopy(b, r); },
       {{0xA0084C, 0xFFFFFFFF},
        {0xA0081C, 0},
        {0xA00858, 80},
        {0xA00808, 0x74000},
        {0xA0080C, 0x78000},
        {0xB20000, xy(10, 20)},
        {0xB24000, xy(100, 50)},
        {0xB3CC10, xy(10, 20)}}},
      {"move copy",
       [&](qlkx::OglBoard& b) {
         // The source is the destination minus the offset: 1200 + 20 = 1220 and 20 + 5 = 25. A
         // width of 100 would read up to 1320, past the 1280 columns of the set-up, so the copy is
         // cut to 1280 - 1220 = 60.
         qlkx::moveCopy(b, RECTL{1200, 20, 1300, 70}, -20, -5);
       },
       {{0xA0084C, 0xFFFFFFFF},
        {0xA0081C, 0},
        {0xA00858, 80},
        {0xA00808, 0x78000},
        {0xA0080C, 0x78000},
        {0xB20000, xy(1200, 20)},
        {0xB24000, xy(60, 50)},
        {0xB3CC10, xy(1220, 25)}}},
  };
  for (const RectOpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Known values behind every saved register.
    for (std::size_t i = 0; i < std::size(kRestored); ++i)
      hw().poke(kRestored[i], 0x100 + static_cast<std::uint32_t>(i));
    // A credit other than 0 beforehand makes the 0 checked at the end the operation's own doing.
    info().fifoCredit = 9;
    hw().clearLog();
    c.run(kx());
    const Writes w = cpuWrites();
    // Stops here on a short log, because the iterator arithmetic below needs at least this many
    // writes.
    ASSERT_GE(w.size(), 6 + std::size(kRestored));
    const Writes setUp(w.begin(), w.begin() + 6);
    EXPECT_EQ(
        setUp,
        (Writes{
            {0xA00818, 0}, {0xA00404, 0}, {0xA0086C, 0}, {0xA00850, 0}, {0xAC1050, 0}, {0xAC1054, xy(1280, 1024)}}));
    EXPECT_EQ(memberWrites(w), c.member);
    Writes restore;
    // Each register was given its own value, 0x100 to 0x10E, so a restore in another order or from
    // the wrong saved value shows up.
    for (std::size_t i = 0; i < std::size(kRestored); ++i) restore.emplace_back(kRestored[i], 0x100 + i);
    EXPECT_EQ(Writes(w.end() - std::size(kRestored), w.end()), restore);
    EXPECT_EQ(info().fifoCredit, 0);
  }
}

TEST_F(SwapsTest, ACopySwapCopiesTheHintedAreaAndForgetsTheHint) {
  HWND window = openGlWindow(100, 100, 400, 300);
  ClientContext client;
  attach(client, window);
  // The rectangles only carry the numbers: right and bottom stand for width and height.
  for (const RECTL& hint : {RECTL{10, 10, 20, 20}, RECTL{40, 5, 10, 10}}) {
    QlRectPacket packet{};
    packet.x = hint.left;
    packet.y = hint.top;
    packet.width = hint.right;
    packet.height = hint.bottom;
    ASSERT_TRUE(send<QLCMD_ADD_SWAP_HINT_RECT>(client, packet).ok);
  }
  qlkx::WindowRecord& record = *windowRecord(window);
  // The two hints are joined into their bounding box: x runs from 10 to 40 + 10 = 50 and y from 5
  // to 10 + 20 = 30, hence 40 by 25.
  EXPECT_EQ(record.hintX, 10);
  EXPECT_EQ(record.hintY, 5);
  EXPECT_EQ(record.hintWidth, 40);
  EXPECT_EQ(record.hintHeight, 25);
  hw().clearLog();
  ASSERT_TRUE(SwapBuffers(dcOf(window)));
  const Writes w = cpuWrites();
  // A hint counts y from the window's bottom, the screen from its top: 100 + 300 - (5 + 25) = 370,
  // and x is 100 + 10 = 110.
  EXPECT_EQ(valuesWritten(w, 0xB3CC10), (std::vector<std::uint32_t>{xy(110, 370)}));
  EXPECT_EQ(valuesWritten(w, 0xB24000), (std::vector<std::uint32_t>{xy(40, 25)}));
  EXPECT_EQ(record.swapHintValid, 0);
  EXPECT_EQ(record.hintWidth, 0x7FFFFFFF);
  EXPECT_EQ(record.currentBuffer, 1u);
  // Without a hint the whole window is copied.
  hw().clearLog();
  ASSERT_TRUE(SwapBuffers(dcOf(window)));
  EXPECT_EQ(valuesWritten(cpuWrites(), 0xB24000), (std::vector<std::uint32_t>{xy(400, 300)}));
  // Hints at the ends of the range do not overflow.
  QlRectPacket wide{};
  // The first hint ends at INT_MIN + INT_MAX = -1. The second ends beyond 32 bits, so the joined
  // width has to stay at INT_MAX instead of wrapping to a negative number.
  wide.x = INT_MIN;
  wide.width = INT_MAX;
  wide.height = 1;
  ASSERT_TRUE(send<QLCMD_ADD_SWAP_HINT_RECT>(client, wide).ok);
  wide.x = INT_MAX;
  ASSERT_TRUE(send<QLCMD_ADD_SWAP_HINT_RECT>(client, wide).ok);
  EXPECT_EQ(record.hintX, INT_MIN);
  EXPECT_EQ(record.hintWidth, INT_MAX);
}

TEST_F(SwapsTest, ExchangeSwapsFlipTheSlotsDisplayedBuffer) {
  HWND window = openGlWindow(100, 1, 400, 300);
  qlkx::WindowRecord& record = *windowRecord(window);
  record.swapByCopy = 0;
  record.windowId = {12, true};
  std::vector<std::uint32_t> shown;
  for (int i = 0; i < 2; ++i) {
    hw().clearLog();
    ASSERT_TRUE(SwapBuffers(dcOf(window)));
    for (std::uint32_t v : valuesWritten(executed(), 0x921330)) shown.push_back(v);
    EXPECT_EQ(record.drawBufferSelect, i == 0 ? 3u : 0u);
  }
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{3, 2}));

  // Without tearing: the beam wait comes first; the top at line 1 waits
  // from line 2.
  record.noTearing = 1;
  hw().clearLog();
  ASSERT_TRUE(SwapBuffers(dcOf(window)));
  // The low half, 302, is the window's bottom edge 1 + 300 = 301 plus one. Comparing the whole
  // list also fixes the order: the write to 0x921330 that changes the buffer must come after both
  // waits.
  EXPECT_EQ(
      executed(),
      (Writes{{0xAC1024, 0x00020000 | 302}, {0xAC1028, 0}, {0xAC1024, 0x10001000}, {0xAC1028, 0}, {0x921330, 3}}));
}

TEST_F(SwapsTest, AFixedIdentifierSwapsToItsPartner) {
  HWND window = openGlWindow(100, 100, 400, 300);
  qlkx::WindowRecord& record = *windowRecord(window);
  record.swapByCopy = 0;
  record.windowId = {3, false};
  hw().clearLog();
  ASSERT_TRUE(SwapBuffers(dcOf(window)));
  EXPECT_EQ(record.windowId.id, 4u);
  const auto fills = fillsOf(0x5110880);
  // Exactly one fill over the whole window, from 100 to 100 + 400 and 100 + 300, so every pixel's
  // identifier follows the record from 3 to 4.
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].first, (RECTL{100, 100, 500, 400}));
  EXPECT_EQ(fills[0].second, 4u);
  EXPECT_TRUE(valuesWritten(executed(), 0x92130C).empty());
  // GDI's identifier has no partner: it stays, and nothing is filled.
  record.windowId = {0, false};
  hw().clearLog();
  ASSERT_TRUE(SwapBuffers(dcOf(window)));
  EXPECT_EQ(record.windowId.id, 0u);
  EXPECT_TRUE(fillsOf(0x5110880).empty());
}

TEST_F(SwapsTest, OnlyDoubleBufferedWindowsSwapThroughTheSystem) {
  HWND single = openGlWindow(100, 100, 100, 100, 2);
  ASSERT_NE(single, nullptr);
  // A refused swap must also leave currentBuffer alone; the layer swap below moves it from 0 to 1
  // on the same window.
  EXPECT_FALSE(SwapBuffers(dcOf(single)));
  EXPECT_EQ(windowRecord(single)->currentBuffer, 0u);
  // The layer swap of the main plane does not ask.
  ClientContext client;
  attach(client, single);
  QlSwapLayerBuffersPacket packet{};
  packet.planes = 1;
  ASSERT_TRUE(send<QLCMD_SWAP_LAYER_BUFFERS>(client, packet).ok);
  EXPECT_EQ(windowRecord(single)->currentBuffer, 1u);
}

TEST_F(SwapsTest, TheBackBufferIsValidUntilTheWindowChanges) {
  HWND window = openGlWindow(100, 100, 400, 300);
  ClientContext client;
  attach(client, window);
  auto valid = [&] {
    QlRectPacket packet{};
    return send<QLCMD_QUERY_BACK_BUFFER_VALID>(client, packet).answer;
  };
  EXPECT_EQ(valid(), 0);
  ASSERT_TRUE(SwapBuffers(dcOf(window)));
  EXPECT_EQ(valid(), 1);
  qlp::moveWindow(window, 120, 100, 400, 300);
  EXPECT_EQ(valid(), 0);
  // With noClip set the answer is 1 although the move has just made the back buffer invalid and no
  // swap has followed.
  info().noClip = 1;
  EXPECT_EQ(valid(), 1);
  info().noClip = 0;
}

}  // namespace
}  // namespace qltest
