// QLCMD_CLEAR: the words of each buffer's fill in one command list, and the
// planes the board then holds.
#include "pixel_fixture.h"

namespace qltest {
namespace {

using ClearTest = KxPixelTest;

constexpr std::uint32_t xy(std::uint32_t x, std::uint32_t y) { return x << 16 | y; }
// The low byte is zero, leaving room for the stencil in the shared word: depth and stencil
// together read 0xABCDEF05.
constexpr std::uint32_t kDepth = 0xABCDEF00;
constexpr std::uint32_t kStencil = 0x5;
constexpr std::uint32_t kColour = 0x00336699;
constexpr std::uint32_t kIndex = 0x42;

TEST_F(ClearTest, EachBufferOfTheMaskIsFilledWithItsWordsInOneCommandList) {
  DsmPrivateContext& r = record();
  r.clearDepthValue = kDepth;
  r.clearStencilValue = kStencil;
  r.clearColorValue = kColour;
  r.clearIndexValue = kIndex;
  // This value and the colour mask below come back in the expected fills, at 0xA0080C and, for the
  // colour buffer, at 0xA0084C.
  r.readModeValue = 0x78123;
  r.fragmentEnableValue = 0x10000046;
  r.colorMaskValue = 0x00FF00FF;
  r.drawEnableMask = 0x0FFFFFFF;
  r.depthStencilMaskValue = 0x30100000 | 0xD;  // depth writes on, stencil write mask 0xD
  const Writes depth = {{0xA00808, 0x5140880}, {0xA0080C, 0x78123}, {0xA00404, 0}, {0xA0084C, 0xFFFFFFFF},
                        {0xA0083C, kDepth}};
  const Writes stencil = {{0xA00808, 0x5150880}, {0xA0080C, 0x78123}, {0xA00404, 0}, {0xA0084C, 0xD},
                          {0xA0083C, kStencil}};
  const Writes colour = {{0xA00808, 0x5078880}, {0xA0080C, 0x78123}, {0xA00404, 4}, {0xA0084C, 0x00FF00FF},
                         {0xA0083C, kColour}};
  // The GL origin is the window's lowest row, 100 + 300 - 1 = 399, with the row in the high half.
  // Each fill first moves the origin to the top row, 100, so this must follow the last one.
  const Writes restore = {{0xA00858, 0xD1}, {0xA00818, xy(399, 100)}};
  struct Case {
    DWORD mask;
    INT x, y, width, height;
    std::vector<Writes> buffers;
    Writes rectangle;
  };
  // The rectangle: GL rows upwards, the fill's downwards from the window's
  // top; width or height 0 is the whole window.
  const Writes part = {{0xB20000, xy(10, 300 - 40 - 20)}, {0xB24800, xy(30, 40)}};
  const Writes whole = {{0xB20000, 0}, {0xB24800, xy(400, 300)}};
  // The last case has width 0 and so takes the whole window, ignoring its x, y and height. It also
  // fixes the order of the fills: depth, stencil, colour.
  const Case cases[] = {
      {0x100, 10, 20, 30, 40, {depth}, part},
      {0x400, 10, 20, 30, 40, {stencil}, part},
      {0x4000, 10, 20, 30, 40, {colour}, part},
      {0x4500, 10, 20, 0, 40, {depth, stencil, colour}, whole},
  };
  for (const Case& c : cases) {
    // The first validation settles what the changed record calls for. The second is then logged
    // alone, as the baseline of kicks and writes that each clear repeats before its own.
    ASSERT_TRUE(send<QLCMD_VALIDATE_CONTEXT>(client_).ok);
    hw().clearLog();
    ASSERT_TRUE(send<QLCMD_VALIDATE_CONTEXT>(client_).ok);
    const std::size_t validation = kicks();
    const Writes validationWrites = executed();
    hw().clearLog();
    QlClearPacket packet{};
    packet.mask = c.mask;
    packet.x = c.x;
    packet.y = c.y;
    packet.width = c.width;
    packet.height = c.height;
    ASSERT_EQ(send<QLCMD_CLEAR>(client_, packet).answer, 1);
    // One kick more than the validation, even for three buffers: the fills share a list.
    EXPECT_EQ(kicks(), validation + 1) << c.mask;
    Writes expected = validationWrites;
    for (const Writes& buffer : c.buffers) {
      // Every buffer repeats the origin set-up and the rectangle; the restore is appended once,
      // after the loop.
      expected.insert(expected.end(), {{0xA00858, 0xD0}, {0xA00818, xy(100, 100)}});
      expected.insert(expected.end(), buffer.begin(), buffer.end());
      expected.insert(expected.end(), c.rectangle.begin(), c.rectangle.end());
    }
    expected.insert(expected.end(), restore.begin(), restore.end());
    EXPECT_EQ(executed(), expected) << c.mask;
  }
  // A colour-index context clears to its index value; another mode to 0.
  for (const auto& [visual, value] : {std::pair<DWORD, std::uint32_t>{3, kIndex}, {7, 0}}) {
    r.visualType = visual;
    hw().clearLog();
    QlClearPacket packet{};
    packet.mask = 0x4000;
    ASSERT_EQ(send<QLCMD_CLEAR>(client_, packet).answer, 1);
    EXPECT_EQ(valuesOf(executed(), 0xA0083C), std::vector<std::uint32_t>{value});
  }
}

TEST_F(ClearTest, TheRectangleWordsTakeTheLow16BitsOfEachHalf) {
  QlClearPacket packet{};
  packet.mask = 0x100;
  packet.x = -1;
  packet.y = 0x7FFFFFFF;
  packet.width = 0x10005;
  packet.height = -2;
  hw().clearLog();
  ASSERT_EQ(send<QLCMD_CLEAR>(client_, packet).answer, 1);
  // 300 + 2 - 0x7FFFFFFF in 64 bits, its low 16 bits.
  EXPECT_EQ(valuesOf(executed(), 0xB20000), std::vector<std::uint32_t>{0xFFFF0000 | ((302 - 0x7FFFFFFFLL) & 0xFFFF)});
  EXPECT_EQ(valuesOf(executed(), 0xB24800), std::vector<std::uint32_t>{xy(5, 0xFFFE)});
}

TEST_F(ClearTest, TheBoardsPlanesHoldTheClearValuesInTheRectangle) {
  DsmPrivateContext& r = record();
  // Depth writes on and all eight stencil bits writable, so both values arrive whole.
  r.depthStencilMaskValue = 0x1000FF;
  r.clearDepthValue = kDepth;
  r.clearStencilValue = kStencil;
  r.clearColorValue = kColour;
  QlClearPacket packet{};
  packet.mask = 0x4500;
  packet.x = 10;
  packet.y = 20;
  packet.width = 30;
  packet.height = 40;
  ASSERT_EQ(send<QLCMD_CLEAR>(client_, packet).answer, 1);
  // The loops go one pixel past the rectangle on each side, columns 9 and 40 and rows 19 and 60,
  // to catch a fill that is one too wide or misplaced.
  for (std::int32_t x = 9; x <= 40; ++x) {
    for (std::int32_t y = 19; y <= 60; ++y) {
      const bool inside = x >= 10 && x < 40 && y >= 20 && y < 60;
      EXPECT_EQ(backPixel(x, y), inside ? kColour : 0u) << x << ", " << y;
      EXPECT_EQ(fb().depthStencil(screenX(x), screenY(y)), inside ? kDepth | kStencil : 0u) << x << ", " << y;
    }
  }
  EXPECT_EQ(fb().colourPixel(0, screenX(10), screenY(20)), 0u) << "the front buffer";
  // One clear of three buffers leaves the mark at 1.
  EXPECT_EQ(contextOf(client_)->drawnSince, 1u);
}

// The depth and stencil clears write what drawing may write: the depth
// only while depth writes are on, the stencil bits of its write mask.
TEST_F(ClearTest, TheDepthAndStencilWriteMasksHoldForTheClear) {
  constexpr std::uint32_t kOldDepth = 0x40000000;
  constexpr std::uint32_t kOldStencil = 0x7;
  struct Case {
    const char* name;
    DWORD masks;  // depth writes (0x100000) and the stencil write mask
    DWORD buffers;
    std::uint32_t word;  // the depth and stencil word after the clear
  };
  // A masked stencil clear mixes old and new bits: with mask 3 the old 7 keeps its bit 4 and takes
  // the low two bits of 13, giving 4 | 1 = 5. With mask 0 the old 7 stays.
  const Case cases[] = {
      {"both written", 0x10000F, 0x500, kDepth | 13},
      {"depth writes off", 0x00000F, 0x500, kOldDepth | 13},
      {"stencil write mask 3", 0x100003, 0x500, kDepth | 5},
      {"stencil write mask 0", 0x100000, 0x400, kOldDepth | kOldStencil},
  };
  DsmPrivateContext& r = record();
  r.clearDepthValue = kDepth;
  r.clearStencilValue = 13;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded again for each case, since the clear of the case before has changed the word.
    fb().setDepthStencil(screenX(5), screenY(5), kOldDepth | kOldStencil);
    r.depthStencilMaskValue = c.masks;
    QlClearPacket packet{};
    packet.mask = c.buffers;
    ASSERT_EQ(send<QLCMD_CLEAR>(client_, packet).answer, 1);
    EXPECT_EQ(fb().depthStencil(screenX(5), screenY(5)), c.word);
  }
}

TEST_F(ClearTest, AClippedAwayWindowIsNotCleared) {
  // The box ends far to the left of the window, so no pixel of it shows.
  scissor(client_, -5000, 0, 10, 10);
  contextOf(client_)->drawnSince = 0;
  hw().clearLog();
  QlClearPacket packet{};
  packet.mask = 0x4500;
  EXPECT_EQ(send<QLCMD_CLEAR>(client_, packet).answer, 1);
  EXPECT_TRUE(valuesOf(executed(), 0xB24800).empty());
  EXPECT_EQ(record().windowClippedAway, 1);
  // Even with no fill sent, the request marks the context as drawn; the mark was set to 0 above to
  // show this.
  EXPECT_EQ(contextOf(client_)->drawnSince, 1u);
}

}  // namespace
}  // namespace qltest
