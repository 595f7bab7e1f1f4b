// The board's frame-buffer model: the planes and their configuration words,
// the clip, the fill and copy units, the rectangle read-back, block
// transfers, the screen window and the colour tables.
#include "qlp/board/frame_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;

// The layout sits from bit 16 up, and the bits below it choose the buffer: 0x4000 here, 0x8000 in
// kBack8888. They can be set together to draw into both buffers at once.
constexpr std::uint32_t kFront8888 = 0x74000;  // layout 7, the front buffer
constexpr std::uint32_t kBack8888 = 0x78000;
// Depth and stencil are two views of one 32-bit word and differ only in the plane code, 0x14
// against 0x15 in bits 16 to 23. A depth fill touches the upper 24 bits and a stencil fill the low
// byte. The read-backs use the same codes without the other bits.
constexpr std::uint32_t kDepth = 0x5140880;
constexpr std::uint32_t kStencil = 0x5150880;

// Starts each test from a fully open board, with the clip window over 2048 x 2048 pixels and every
// mask bit set, so a test narrows only what it is about. The helpers drive the board through its
// registers, while front() and back() look into the model directly, past the clip, the mask and
// the origin.
class FrameBufferTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // 0x1000000 bytes is 2048 rows of 2048 pixels at four bytes each, the widest CPU pixel the
    // tests use.
    screen = static_cast<volatile std::uint8_t*>(machine->map(board->registerBar() + reg::kScreenWindow, 0x1000000));
    ASSERT_NE(screen, nullptr);
    write(reg::kClipWindowLow, 0);
    // Column in the upper half, row in the lower, both exclusive: 0x0800 is 2048, so column and
    // row 2047 are the last ones inside.
    write(reg::kClipWindowHigh, 0x08000800);
    write(reg::kWriteMask, 0xFFFFFFFF);
  }

  FrameBuffer& fb() { return board->frameBuffer(); }
  // Buffer 0 whatever the buffer order says. When a test swaps the order, a fill configured for
  // the front shows up in back().
  std::uint32_t front(std::uint32_t x, std::uint32_t y) { return fb().colourPixel(0, x, y); }
  std::uint32_t back(std::uint32_t x, std::uint32_t y) { return fb().colourPixel(1, x, y); }

  // The size must go last, because its write starts the fill with whatever configuration, value
  // and position are in force. These registers keep their contents, so a later fill may rewrite
  // only what changes.
  void fill(std::uint32_t config, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
            std::uint32_t value) {
    write(reg::kDrawConfig, config);
    write(reg::kFillValue, value);
    write(reg::kRectPosition, pack(x, y));
    write(reg::kFillSize, width << 16 | height);
  }
  // The source position goes last, as in the copies, once the configuration, flags and size are in
  // place. The result stays in the FIFO until drainFifo() or a later read-back takes it away.
  void readBackDirect(std::uint32_t config, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
    write(reg::kReadConfig, config);
    // Clears a flush flag left by an earlier step; with it set, the read-back would deliver no
    // words.
    write(reg::kReadBackFlags, 0);
    write(reg::kReadBackSize, width << 16 | height);
    write(reg::kSourcePosition, pack(x, y));
  }
  // Checks the status bit before each read, so it returns exactly the words that were waiting, an
  // empty vector if there were none, and leaves the FIFO empty.
  std::vector<std::uint32_t> drainFifo() {
    std::vector<std::uint32_t> words;
    while ((read(0xA41400) & reg::kReadFifoData) != 0) words.push_back(read(reg::kReadFifo));
    return words;
  }
  // Puts x in the upper half and y in the lower, each as 16-bit two's complement: pack(10, -80) is
  // 0x000AFFB0. Without the masks a negative y would spill its sign bits over x. The origin, port
  // position and transfer origin registers are the other way round, with y in the upper half.
  static std::uint32_t pack(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint32_t>(x) & 0xFFFF) << 16 | (static_cast<std::uint32_t>(y) & 0xFFFF);
  }

  // A byte pointer, so offsets into it are in bytes and must be scaled by the CPU pixel's size.
  // SetUp maps it anew for each test.
  volatile std::uint8_t* screen = nullptr;
};

TEST_F(FrameBufferTest, AFillWritesItsRectangleUnderTheWriteMask) {
  // Paints the 3 x 2 target and a border one pixel wide around it, so a fill that runs over any
  // edge is seen.
  for (std::uint32_t x = 9; x < 14; ++x) {
    for (std::uint32_t y = 19; y < 23; ++y) fb().setColourPixel(0, x, y, 0x11223344);
  }
  // Only the second and fourth bytes may change: 0xAABBCCDD over 0x11223344 leaves 0x11BB33DD.
  write(reg::kWriteMask, 0x00FF00FF);
  fill(kFront8888, 10, 20, 3, 2, 0xAABBCCDD);

  for (std::uint32_t x = 9; x < 14; ++x) {
    for (std::uint32_t y = 19; y < 23; ++y) {
      const bool inside = x >= 10 && x < 13 && y >= 20 && y < 22;
      EXPECT_EQ(front(x, y), inside ? 0x11BB33DDu : 0x11223344u) << x << ", " << y;
    }
  }
  EXPECT_EQ(back(10, 20), 0u);
}

// Bit 0 of the write control turns the rows round. With 0x50 the fill starts at row 100 + 3 = 103
// and goes on to 104; with 0xD1 it starts at 100 - 3 = 97 and goes on to 96. The column is 50 + 2
// = 52 in both.
TEST_F(FrameBufferTest, PositionsFollowTheOriginAndTheRowDirection) {
  struct Case {
    std::uint32_t writeControl;
    std::uint32_t firstRow;
    std::uint32_t secondRow;
  };
  // Origin x 50, y 100; the fill at (2, 3), two rows.
  for (const Case& c : {Case{0x50, 103, 104}, Case{0xD1, 97, 96}}) {
    board->frameBuffer().clearOperations();
    write(reg::kOrigin, 100u << 16 | 50);
    write(reg::kWriteControl, c.writeControl);
    // Uses the write control as the fill value, so pixels left by the first case can't pass for
    // those of the second.
    fill(kBack8888, 2, 3, 1, 2, c.writeControl);
    EXPECT_EQ(back(52, c.firstRow), c.writeControl);
    EXPECT_EQ(back(52, c.secondRow), c.writeControl);
    EXPECT_EQ(back(52, 100), 0u);
  }
}

TEST_F(FrameBufferTest, TheFillTakesTheConfigurationWrittenLast) {
  write(0x921110, 3);  // the 2D logic op: copy
  write(reg::kDrawConfig, kBack8888);
  // Comes after the draw configuration and so wins: the fill lands in the front buffer although
  // the draw configuration still names the back.
  write(reg::kFillConfig, kFront8888);
  write(reg::kFillValue, 7);
  write(reg::kRectPosition, 0);
  write(reg::kFillSize, 0x10001);
  EXPECT_EQ(front(0, 0), 7u);
  EXPECT_EQ(back(0, 0), 0u);

  // Now the draw configuration is the later of the two, and the fill follows it. The position
  // isn't sent again, so this fill hits pixel (0, 0) too, and the 7 still in the front buffer
  // shows that only the back was written.
  write(reg::kDrawConfig, kBack8888);
  write(reg::kFillValue, 8);
  write(reg::kFillSize, 0x10001);
  EXPECT_EQ(back(0, 0), 8u);
  EXPECT_EQ(front(0, 0), 7u);
}

// A 2D fill reaches the rows of its rectangle within the clip window
// however far the rectangle reaches beyond it, in either row direction.
TEST_F(FrameBufferTest, A2dFillReachesItsRowsWithinTheClipWindow) {
  struct Case {
    const char* what;
    bool up;
    std::int32_t y;  // the position's, from the origin's row 200
    std::uint32_t height;
    int first;  // the screen rows filled, inclusive; first > last: none
    int last;
  };
  // Downwards, the first row is 200 + y; upwards it is 200 - y and the rows count down. In the
  // first case the rows run from -30000 to 129, so the window leaves 100 to 129. In the third they
  // run from 29200 up to 51, which covers the whole window. The last two cases start at rows 150
  // and 50 and lead away from the window.
  const Case cases[] = {
      {"downwards from far above", false, -30200, 30130, 100, 129},
      {"downwards to far below", false, -80, 0xFFFF, 120, 139},
      {"upwards from far below", true, -29000, 29150, 100, 139},
      {"upwards to far above", true, 90, 0xFFFF, 100, 110},
      {"below the window", false, -50, 10, 1, 0},
      {"above the window", true, 150, 20, 1, 0},
  };
  write(reg::kClipWindowLow, 100);
  write(reg::kClipWindowHigh, 0x0800008C);  // rows 100 to 139
  write(0x921110, 3);                       // the logic op copies
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Column 12 stands for the whole fill, which covers columns 10 to 13. It is wiped over the
    // window and ten rows either side, so neither an earlier case nor a row outside the window can
    // mislead the check.
    for (int y = 90; y < 150; ++y) fb().setColourPixel(0, 12, static_cast<std::uint32_t>(y), 0);
    write(reg::kOrigin, 200u << 16);
    write(reg::kWriteControl, c.up ? 1 : 0);
    write(0xA00804, kFront8888);
    write(reg::kFillValue, 0x445566);
    write(reg::kRectPosition, pack(10, c.y));
    write(reg::kFillSize, 4u << 16 | c.height);
    for (int y = 90; y < 150; ++y) {
      EXPECT_EQ(front(12, static_cast<std::uint32_t>(y)), y >= c.first && y <= c.last ? 0x445566u : 0u) << y;
    }
  }
}

TEST_F(FrameBufferTest, TheBufferOrderNamesWhichBufferIsTheFront) {
  // With this order the buffers trade places: a configuration for the front writes buffer 1 and
  // one for the back writes buffer 0.
  write(reg::kBufferOrder, 3);
  fill(kFront8888, 0, 0, 1, 1, 1);
  fill(kBack8888, 1, 0, 1, 1, 2);
  // Names both buffers, so the one fill must reach both whatever their order.
  fill(kFront8888 | kBackBuffer, 2, 0, 1, 1, 3);
  EXPECT_EQ(back(0, 0), 1u);
  EXPECT_EQ(front(1, 0), 2u);
  EXPECT_EQ(front(2, 0), 3u);
  EXPECT_EQ(back(2, 0), 3u);
}

// A pixel is written if it lies in the window and, once any rectangle is enabled, in at least one
// enabled rectangle. Corners hold the column in the upper half and the row in the lower, with the
// bottom right exclusive: 0x00010000 to 0x00030010 is columns 1 and 2 of rows 0 to 15. With no
// rectangle enabled, the window alone decides.
TEST_F(FrameBufferTest, WritesReachOnlyTheClipWindowAndTheEnabledClipRectangles) {
  struct Rect {
    std::uint32_t topLeft;
    std::uint32_t bottomRight;
  };
  struct Case {
    const char* name;
    std::uint32_t windowHigh;
    std::uint32_t enable;
    std::vector<Rect> rects;
    const char* row;  // columns 0-9 of row 5: x written, . not
  };
  const Case cases[] = {
      {"clip window", 0x00070800, 0, {}, "xxxxxxx..."},
      {"no rectangle enabled", 0x08000800, 0, {{0x00020005, 0x00040006}}, "xxxxxxxxxx"},
      {"two rectangles", 0x08000800, 3, {{0x00010000, 0x00030010}, {0x00060005, 0x00080006}}, ".xx...xx.."},
      {"overlapping rectangles", 0x08000800, 3, {{0x00010000, 0x00050010}, {0x00030005, 0x00070006}}, ".xxxxxx..."},
      {"a rectangle on other rows", 0x08000800, 1, {{0x00000006, 0x000A0008}}, ".........."},
      {"the clipped-away word", 0x08000800, 0x20003, {{0, 0x08000800}, {0, 0x08000800}}, ".........."},
  };
  for (const Case& c : cases) {
    for (std::uint32_t x = 0; x < 10; ++x) fb().setColourPixel(0, x, 5, 0);
    write(reg::kClipWindowHigh, c.windowHigh);
    // One bit per rectangle from bit 0. Rectangles loaded by earlier cases stay in their
    // registers: when the fifth case enables only the first, the second still covers row 5, and
    // the empty row shows that it is ignored.
    write(reg::kClipRectEnable, c.enable);
    for (std::size_t n = 0; n < c.rects.size(); ++n) {
      // Each rectangle takes eight bytes of registers, its top left word and then its bottom
      // right.
      write(reg::kClipRects + 8 * static_cast<std::uint32_t>(n), c.rects[n].topLeft);
      write(reg::kClipRects + 8 * static_cast<std::uint32_t>(n) + 4, c.rects[n].bottomRight);
    }
    fill(kFront8888, 0, 5, 10, 1, 1);
    std::string row;
    for (std::uint32_t x = 0; x < 10; ++x) row += front(x, 5) != 0 ? 'x' : '.';
    EXPECT_EQ(row, c.row) << c.name;
  }
}

TEST_F(FrameBufferTest, DepthAndStencilShareOneWordAndKeepEachOthersBits) {
  // The depth fill keeps the upper 24 bits of its value and drops the 0x78. The stencil fill then
  // takes only the low byte of its own, 0x9A, and the shared word becomes 0x1234569A.
  fill(kDepth, 4, 4, 1, 1, 0x12345678);
  fill(kStencil, 4, 4, 1, 1, 0xFFFFFF9A);
  EXPECT_EQ(fb().depthStencil(4, 4), 0x1234569Au);
  // A fill's value is what a read-back returns.
  readBackDirect(0x140000, 4, 4, 1, 1);
  // The depth comes back in place in the upper 24 bits with a zero low byte, so the stencil value
  // beside it doesn't leak in.
  EXPECT_EQ(drainFifo(), std::vector<std::uint32_t>{0x12345600});
  readBackDirect(0x150000, 4, 4, 1, 1);
  EXPECT_EQ(drainFifo(), std::vector<std::uint32_t>{0x9A});
  EXPECT_EQ(front(4, 4), 0u);
}

TEST_F(FrameBufferTest, TheDepthPlaneMemoryGivenOutIsThePlaneTheBoardUses) {
  EXPECT_EQ(fb().depthStencil(7, 3), 0u);
  fill(kDepth, 7, 3, 1, 1, 0x12345678);
  std::uint32_t* const plane = fb().depthPlaneMemory();
  ASSERT_NE(plane, nullptr);
  // A second request must give the same address, since a caller may hold on to the pointer.
  EXPECT_EQ(fb().depthPlaneMemory(), plane);
  EXPECT_EQ(plane[3 * std::size_t{kRowPixels} + 7], 0x12345600u);
  // Written after the pointer was taken: the value can be seen through it only if it is the live
  // plane and not a snapshot.
  fill(kStencil, 8, 3, 1, 1, 0x5A);
  EXPECT_EQ(plane[3 * std::size_t{kRowPixels} + 8], 0x5Au);
}

TEST_F(FrameBufferTest, ADepthPlaneMappedAheadOfItsFirstWriteReadsZero) {
  // Taken before anything has written the depth plane, so the memory must already exist, read as
  // zero and stay the plane that later fills write.
  std::uint32_t* const plane = fb().depthPlaneMemory();
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(fb().depthStencil(2047, 2047), 0u);
  readBackDirect(0x140000, 0, 0, 2, 1);
  EXPECT_EQ(drainFifo(), (std::vector<std::uint32_t>{0, 0}));
  fill(kDepth, 1, 0, 1, 1, 0x00ABCD00);
  EXPECT_EQ(plane[1], 0x00ABCD00u);
}

TEST_F(FrameBufferTest, PlanesTheBoardDoesNotModelAreOnlyRecorded) {
  fill(0x5000880, 0, 0, 2, 2, 0xFF);  // the overlay
  fill(0x5110880, 0, 0, 2, 2, 0xFF);  // window identifiers
  const std::vector<PixelOperation> ops = fb().operations();
  // Stops the test here if the count is wrong, because the lines below index both entries.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].plane, Plane::Overlay);
  EXPECT_EQ(ops[1].plane, Plane::WindowId);
  for (const PixelOperation& op : ops) EXPECT_FALSE(op.applied);
  EXPECT_EQ(front(0, 0), 0u);
  EXPECT_EQ(back(0, 0), 0u);
}

TEST_F(FrameBufferTest, CopiesMoveRectanglesBetweenBuffersAndWithinOne) {
  // Numbers the 4 x 4 block row by row: pixel (x, y) holds 100 + 4y + x, so a misplaced pixel can
  // be told by its value.
  for (std::uint32_t i = 0; i < 16; ++i) fb().setColourPixel(1, i % 4, i / 4, 100 + i);
  // The back buffer's 4 x 4 to the front at (10, 10).
  write(reg::kDrawConfig, kFront8888);
  write(reg::kReadConfig, kBack8888);
  write(reg::kRectPosition, pack(10, 10));
  write(reg::kCopySize, 0x40004);
  // This write starts the copy, so the configurations, destination and size must already be set.
  write(reg::kSourcePosition, pack(0, 0));
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(front(10 + i % 4, 10 + i / 4), 100 + i);

  // Within the front buffer, one down and one right: the source is read
  // before it is overwritten.
  write(reg::kReadConfig, kFront8888);
  // Size and configurations carry over from the first copy. The two blocks share 3 x 3 pixels, and
  // copying forwards from the top left would overwrite (11, 11) before it was read as a source.
  write(reg::kRectPosition, pack(11, 11));
  write(reg::kSourcePosition, pack(10, 10));
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(front(11 + i % 4, 11 + i / 4), 100 + i) << i;
  // And back up again.
  write(reg::kRectPosition, pack(10, 10));
  // The opposite overlap: copying backwards from the bottom right would now spoil the source, so
  // no single fixed order passes both checks.
  write(reg::kSourcePosition, pack(11, 11));
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(front(10 + i % 4, 10 + i / 4), 100 + i) << i;
}

TEST_F(FrameBufferTest, ACopyKeepsTheBitsOutsideTheMaskAndReadsZeroOffThePlane) {
  const auto copy = [&](std::uint32_t config, std::int32_t toX, std::int32_t toY, std::uint32_t width,
                        std::int32_t fromX, std::int32_t fromY) {
    write(reg::kDrawConfig, config);
    // A colour copy reads the back buffer and writes the front; a copy in another plane reads and
    // writes that same plane.
    write(reg::kReadConfig, config == kFront8888 ? kBack8888 : config);
    write(reg::kRectPosition, pack(toX, toY));
    write(reg::kCopySize, width << 16 | 1);
    write(reg::kSourcePosition, pack(fromX, fromY));
  };
  constexpr std::uint32_t kMask = 0x00FF00FF;
  constexpr std::uint32_t kOld = 0xAABBCCDD;
  for (std::uint32_t x = 0; x < 4; ++x) {
    fb().setColourPixel(1, x, 0, 0x11223344 + x);
    fb().setColourPixel(1, 1276 + x, 0, 0x55667788 + x);
    fb().setColourPixel(0, 20 + x, 0, kOld);
    fb().setColourPixel(0, 30 + x, 1, kOld);
  }
  write(reg::kWriteMask, kMask);
  copy(kFront8888, 20, 0, 4, 0, 0);
  // From the last two pixels of the row on: the two beyond it read zero.
  copy(kFront8888, 30, 1, 4, 1278, 0);
  // Opens the mask again before the depth part, whose fills and copy need all their bits.
  write(reg::kWriteMask, 0xFFFFFFFF);
  for (std::uint32_t x = 0; x < 4; ++x) {
    // For x = 0, 0x11223344 over 0xAABBCCDD gives 0xAA22CC44.
    EXPECT_EQ(front(20 + x, 0), (kOld & ~kMask) | ((0x11223344 + x) & kMask)) << x;
    // The copy starts two pixels into the four written from column 1276, so its first source is
    // 0x55667788 + 2. Where the source is zero, the masked bytes are cleared and the others kept,
    // leaving 0xAA00CC00.
    const std::uint32_t source = x < 2 ? 0x5566778A + x : 0;
    EXPECT_EQ(front(30 + x, 1), (kOld & ~kMask) | (source & kMask)) << x;
  }
  // The depth plane's copy keeps the stencil bits it lands on.
  fill(kDepth, 0, 5, 1, 1, 0x12345678);
  fill(kStencil, 9, 5, 1, 1, 0x55);
  copy(kDepth, 9, 5, 1, 0, 5);
  // The source pixel's own stencil byte is zero, so the 0x55 can only have survived from the
  // destination.
  EXPECT_EQ(fb().depthStencil(9, 5), 0x12345655u);
}

TEST_F(FrameBufferTest, ACopyWritesEachPixelOfItsRowsUnderTheMaskWhateverTheirWidth) {
  constexpr std::uint32_t kOld = 0xAABBCCDD;
  struct Case {
    std::uint32_t width;
    std::uint32_t mask;
  };
  // Widths below, at and past whole steps of several pixels; the whole
  // mask and a partial one.
  const Case cases[] = {{1, 0xFFFFFFFF}, {7, 0xFFFFFFFF}, {61, 0xFFFFFFFF}, {1, 0x00FFFFFF},
                        {3, 0x00FFFFFF}, {9, 0x0F0F0F0F}, {61, 0x00FFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", mask " << std::hex << c.mask);
    for (std::uint32_t y = 0; y < 2; ++y) {
      for (std::uint32_t x = 0; x < c.width + 2; ++x) {
        // Covers one pixel more than the copy reads on either side. The factor reaches at most 63,
        // giving 0x3F7EBDFC, so no byte carries into the next and every byte changes from column
        // to column.
        fb().setColourPixel(1, x, y, 0x01020304u * (x + 1) + y);
        fb().setColourPixel(0, 100 + x, 50 + y, kOld);
      }
    }
    write(reg::kWriteMask, c.mask);
    write(reg::kDrawConfig, kFront8888);
    write(reg::kReadConfig, kBack8888);
    write(reg::kRectPosition, pack(101, 50));
    write(reg::kCopySize, c.width << 16 | 2);
    write(reg::kSourcePosition, pack(1, 0));
    // The copy already ran under the case's mask when the source position was written, so opening
    // the mask here can't affect it.
    write(reg::kWriteMask, 0xFFFFFFFF);
    for (std::uint32_t y = 0; y < 2; ++y) {
      // Columns 100 and 101 + width lie just outside the copy. A step of several pixels that ran
      // past either end of the row would change them.
      EXPECT_EQ(front(100, 50 + y), kOld) << "before the row " << y;
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const std::uint32_t source = 0x01020304u * (x + 2) + y;
        EXPECT_EQ(front(101 + x, 50 + y), (kOld & ~c.mask) | (source & c.mask)) << x << ", " << y;
      }
      EXPECT_EQ(front(101 + c.width, 50 + y), kOld) << "after the row " << y;
    }
  }
}

TEST_F(FrameBufferTest, ADirectReadBackFillsTheFifoRowByRowInWholeWords) {
  for (std::uint32_t x = 0; x < 6; ++x) {
    fb().setDepthStencil(x, 0, 0x10 + x);
    fb().setDepthStencil(x, 1, 0x20 + x);
  }
  EXPECT_EQ(read(0xA41400) & reg::kReadFifoData, 0u);
  // Four stencil pixels a word; a row of 6 takes two words.
  readBackDirect(0x2150000, 0, 0, 6, 2);
  // The same FIFO status bit can be read at 0x641400 as well as at 0xA41400.
  EXPECT_EQ(read(0x641400) & reg::kReadFifoData, reg::kReadFifoData);
  // The first pixel goes in the lowest byte. Pixels 4 and 5 fill only half of the second word,
  // whose upper half is zero, and the next row starts a fresh word.
  EXPECT_EQ(drainFifo(), (std::vector<std::uint32_t>{0x13121110, 0x1514, 0x23222120, 0x2524}));

  // A flush delivers nothing; a new read-back drops what the last one left.
  write(reg::kReadBackFlags, reg::kReadBackFlush);
  write(reg::kReadBackSize, 0x20002);
  write(reg::kSourcePosition, 0);
  EXPECT_EQ(fb().fifoWords(), 0u);
  readBackDirect(0x150000, 0, 0, 3, 1);
  readBackDirect(0x150000, 5, 1, 1, 1);
  // One pixel a word this time. The three words of the first read-back are gone, and only the
  // stencil at (5, 1), 0x20 + 5, is left.
  EXPECT_EQ(drainFifo(), std::vector<std::uint32_t>{0x25});
  // An engine reset drops what the FIFO holds.
  readBackDirect(0x150000, 0, 0, 3, 1);
  write(reg::kEngineControl, reg::kEngineReset);
  EXPECT_EQ(fb().fifoWords(), 0u);
}

// In the colour lanes an 8-8-8 pixel reads back with red and blue in each
// other's places and the top byte clear, whatever a row's length and start
// (whole steps of several pixels, the rest one by one, the plane's edges).
TEST_F(FrameBufferTest, AReadBackInTheColourLanesSwapsRedAndBlueAlongTheWholeRow) {
  struct Case {
    std::int32_t x;
    std::uint32_t width;
  };
  const Case cases[] = {{0, 1},  {0, 7},  {0, 8},  {0, 9},  {3, 15}, {1, 16}, {2, 17},
                        {5, 33}, {0, 40}, {-3, 12}, {2040, 8}, {2043, 11}};
  constexpr std::uint32_t kColourLanesWord = 0x39393939;
  write(reg::kReadLanes, kColourLanesWord);
  // The multiplier is odd, so different pixels get different values, and the 4096 keeps the two
  // rows apart. The top byte is filled as well, which shows that the read-back clears it.
  for (std::uint32_t x = 0; x < kRowPixels; ++x) {
    for (std::uint32_t y = 0; y < 2; ++y) fb().setColourPixel(0, x, 7 + y, 0x9E3779B1u * (x + 4096 * y + 1));
  }
  for (const Case& c : cases) {
    readBackDirect(kFront8888, c.x, 7, c.width, 2);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t y = 7; y < 9; ++y) {
      for (std::uint32_t i = 0; i < c.width; ++i) {
        // Widened to a signed 64-bit value before adding, because -3 plus an unsigned index would
        // wrap round to a huge column instead of staying left of the plane.
        const std::int64_t x = c.x + static_cast<std::int64_t>(i);
        const std::uint32_t p = x < 0 || x >= kRowPixels ? 0 : front(static_cast<std::uint32_t>(x), y);
        // The first pixel, 0x9E3779B1, is expected as 0x00B17937.
        expected.push_back((p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16);
      }
    }
    EXPECT_EQ(drainFifo(), expected) << c.x << ", " << c.width;
  }
}

TEST_F(FrameBufferTest, AReadBackFromAStreamGoesToTheWriteBackDestination) {
  for (std::uint32_t x = 0; x < 4; ++x) fb().setColourPixel(1, 20 + x, 30, 0x1000 + x);
  write(reg::kBufferOrder, 0);
  // Pairs of a method header and its value. The first value is the destination, with 16 bytes in
  // the upper half, offset 0x100 and bit 0 set. The extra 0x1000000 in the configuration packs two
  // 16-bit pixels into a word, so the row of four takes two words, with the earlier pixel in the
  // lower half.
  std::uint32_t end = put(0, {0x082D407C, (16u << 16) | 0x100 | 1, 0x08A0080C, kBack8888 | 0x1000000,
                              0x08B3C000, 0, 0x08B3C008, 0x40001, 0x08B3CC10, pack(20, 30)});
  kick(0, end);
  EXPECT_EQ(windowHost[0x100 / 4], 0x10011000u);
  EXPECT_EQ(windowHost[0x100 / 4 + 1], 0x10031002u);
  EXPECT_EQ(fb().fifoWords(), 0u);
}

// A read-back's rows go out as far as the destination's byte count and the
// write-back window reach, word for word, even when that is mid-row.
TEST_F(FrameBufferTest, AStreamReadBackStopsWhereTheCountOrTheWindowEnds) {
  struct Case {
    const char* what;
    std::uint32_t offset;  // of the destination in the window
    std::uint32_t bytes;   // its count
    std::size_t written;   // words
    std::size_t faults;
  };
  // Twenty bytes hold the first row and one word of the second, and a count that runs out is no
  // fault. The window is 0x10000 bytes long, so offset 0xFFF8 leaves room for two words, and
  // running into its end is one fault.
  const Case cases[] = {
      {"the count ends in the second row", 0x100, 20, 5, 0},
      {"the window ends in the first row", 0xFFF8, 32, 2, 1},
      {"everything fits", 0x100, 64, 8, 0},
  };
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) fb().setColourPixel(1, 20 + x, 30 + y, 0x1000 + 16 * y + x);
  }
  write(reg::kBufferOrder, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board->clearFaults();
    // Marks the words that may be written and two beyond the longest result, so a write past the
    // expected end shows.
    for (std::uint32_t i = 0; i < 10; ++i) windowHost[0x100 / 4 + i] = 0xEEEE;
    windowHost[0xFFF8 / 4] = windowHost[0xFFFC / 4] = 0xEEEE;
    const std::uint32_t end = put(0, {0x082D407C, (c.bytes << 16) | c.offset | 1, 0x08A0080C, kBack8888, 0x08B3C000,
                                      0, 0x08B3C008, 0x40002, 0x08B3CC10, pack(20, 30)});
    std::uint32_t afterWindow = 0;
    // Remembers the word just after the window, which a read-back that ignored the window's end
    // would overwrite.
    machine->readPhysical(window + 0x10000, &afterWindow, 4);
    kick(0, end);
    for (std::size_t i = 0; i < c.written; ++i) {
      EXPECT_EQ(windowHost[c.offset / 4 + i], 0x1000 + 16 * (i / 4) + i % 4) << i;
    }
    // Only this offset has a marked word after its last one inside the window. For 0xFFF8 the next
    // word lies outside, and the comparison below covers it.
    if (c.offset == 0x100) {
      EXPECT_EQ(windowHost[0x100 / 4 + c.written], 0xEEEEu);
    }
    std::uint32_t now = 0;
    machine->readPhysical(window + 0x10000, &now, 4);
    EXPECT_EQ(now, afterWindow);
    EXPECT_EQ(board->engineFaults().size(), c.faults);
  }
}

// A destination in the frame buffer itself over the row being read takes
// the row as it was before the read-back wrote any of it.
TEST_F(FrameBufferTest, AStreamReadBackIntoTheRowItReadsTakesTheRowAsItWas) {
  for (std::uint32_t x = 0; x < 10; ++x) fb().setColourPixel(0, x, 0, 0x100 + x);
  write(reg::kBufferOrder, 0);
  const std::uint32_t bar = static_cast<std::uint32_t>(board->frameBufferBar());
  // Points the write-back window at the board's own frame buffer, so the destination offset is an
  // offset into the pixels.
  write(reg::kWriteBackStart, bar | 1);
  write(reg::kWriteBackEnd, (bar + 0x10000) | 1);
  // Offset 8 is pixel 2 and 32 bytes are eight pixels, so columns 0 to 7 are written over columns
  // 2 to 9.
  const std::uint32_t end = put(0, {0x082D407C, (32u << 16) | 8 | 1, 0x08A0080C, kFront8888, 0x08B3C000, 0,
                                    0x08B3C008, 0x80001, 0x08B3CC10, pack(0, 0)});
  kick(0, end);
  std::vector<std::uint32_t> row;
  for (std::uint32_t x = 0; x < 10; ++x) row.push_back(front(x, 0));
  // Columns 0 and 1 keep their values and the old row follows from column 2. Had each word gone
  // out as it was read, column 2 would have been overwritten before its turn and 0x100, 0x101
  // would repeat along the row.
  EXPECT_EQ(row, (std::vector<std::uint32_t>{0x100, 0x101, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}));
  EXPECT_TRUE(board->engineFaults().empty());
}

TEST_F(FrameBufferTest, ABlockTransferAndAReadBackOfTheSamePackingRoundTrip) {
  struct Case {
    std::uint32_t pack;  // bits 24-26
    unsigned pixelsPerWord;
  };
  write(reg::kOrigin, 200u << 16 | 40);
  write(reg::kWriteControl, 0xD1);  // rows upwards
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 4}}) {
    // Two rows of 8 pixels, 8 / p words each, 8 bytes of gap between rows.
    const std::uint32_t rowWords = 8 / c.pixelsPerWord;
    const std::uint32_t stride = rowWords + 2;
    std::vector<std::uint32_t> words;
    for (std::uint32_t r = 0; r < 2; ++r) {
      for (std::uint32_t w = 0; w < rowWords; ++w) blockHost[r * stride + w] = 0x01020304u * (r + 1) + w;
      // Collects only the pixel words and leaves out the gap, which the transfer must skip and the
      // read-back never returns.
      for (std::uint32_t w = 0; w < rowWords; ++w) words.push_back(blockHost[r * stride + w]);
    }
    write(reg::kDrawConfig, kBack8888 | c.pack << 24);
    write(reg::kTransferAddress, block | 1);
    write(reg::kTransferOrigin, 5u << 16 | 3);  // y 5, x 3
    write(reg::kTransferShape, 2u << 16 | rowWords * 4 | 1);
    // The transfer starts here, so its address, origin and shape come first. The 8 is the gap in
    // bytes from the end of one row to the start of the next.
    write(reg::kTransferStart, 8 | 3);
    // Row 0 lies 5 rows above the origin's row, row 1 above it.
    const std::uint32_t element = c.pixelsPerWord == 1 ? 0xFFFFFFFF : (1u << (32 / c.pixelsPerWord)) - 1;
    EXPECT_EQ(back(43, 195), blockHost[0] & element);
    EXPECT_EQ(back(43, 194), blockHost[stride] & element);
    // Reads through the same origin, row direction and packing as the transfer, so the words come
    // back in the order they had in the block.
    readBackDirect(kBack8888 | c.pack << 24, 3, 5, 8, 2);
    EXPECT_EQ(drainFifo(), words) << c.pixelsPerWord;
  }
  EXPECT_TRUE(board->engineFaults().empty());
}

TEST_F(FrameBufferTest, TheScreenWindowConvertsCpuPixelsToAndFromTheLayout) {
  struct Case {
    const char* name;
    std::uint32_t pixelSizeLog2;  // the mode
    std::uint32_t layout;
    std::uint32_t writeControl;   // the CPU pixel
    std::uint32_t stored;
    std::uint32_t cpu;       // what the CPU reads
    std::uint32_t restored;  // what writing it back stores
  };
  // Narrow channels widen by repeating their bits: 0xB6 is 101, 101, 10 in 3-3-2, which becomes
  // 0xB6, 0xB6, 0xAA and narrows back without loss. Going from 8-8-8 to 4-4-4 drops the low half
  // of each channel, so 0xA0B0C0 reads as 0xABC and returns as 0xAABBCC.
  const Case cases[] = {
      {"8-8-8 as 8-8-8", 5, 7, 209, 0x00A0B0C0, 0x00A0B0C0, 0x00A0B0C0},
      {"3-3-2 as 3-3-2", 3, 4, 177, 0xB6, 0xB6, 0xB6},
      {"4-4-4 as 4-4-4", 5, 5, 193, 0x9C3, 0x9C3, 0x9C3},
      {"3-3-2 as 8-8-8", 3, 4, 209, 0xB6, 0x00B6B6AA, 0xB6},
      {"8-8-8 as 4-4-4", 5, 7, 193, 0x00A0B0C0, 0xABC, 0x00AABBCC},
      {"a colour index as it is", 3, 0, 209, 0x5A, 0x5A, 0x5A},
  };
  write(reg::kOrigin, 10u << 16 | 20);
  for (const Case& c : cases) {
    write(reg::kPixelSizeLog2, c.pixelSizeLog2);
    write(reg::kWriteControl, c.writeControl);
    // CPU reads go by the read configuration and CPU writes by the draw configuration, so a round
    // trip needs the layout in both.
    write(reg::kReadConfig, c.layout << 16 | kBackBuffer);
    write(reg::kDrawConfig, c.layout << 16 | kBackBuffer);
    // Bits 4 to 6 of the write control hold the log2 of the CPU pixel's size in bits: 209 gives 5,
    // so four bytes; 193 gives two and 177 gives one.
    const std::uint32_t bytes = 1u << ((c.writeControl >> 4 & 7) - 3);
    // Pixel (3, 2) of the window: x 23, two rows above y 10.
    fb().setColourPixel(1, 23, 8, c.stored);
    // Each row of the window is 2048 CPU pixels long, whatever their size.
    const std::uint32_t offset = (3 + 2 * 2048) * bytes;
    std::uint32_t cpu = 0;
    for (std::uint32_t b = 0; b < bytes; ++b) cpu |= std::uint32_t{READ_REGISTER_UCHAR(screen + offset + b)} << (8 * b);
    EXPECT_EQ(cpu, c.cpu) << c.name;
    // Written back as read.
    fb().setColourPixel(1, 23, 8, 0);
    if (bytes == 4) {
      WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(screen + offset), cpu);
    } else if (bytes == 2) {
      WRITE_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(screen + offset), static_cast<USHORT>(cpu));
    } else {
      WRITE_REGISTER_UCHAR(screen + offset, static_cast<UCHAR>(cpu));
    }
    EXPECT_EQ(back(23, 8), c.restored) << c.name;
  }
}

TEST_F(FrameBufferTest, AScreenWindowWriteOfOneByteKeepsThePixelsOtherBytesAndIsClipped) {
  write(reg::kWriteControl, 209);
  write(reg::kDrawConfig, kFront8888);
  write(reg::kReadConfig, kFront8888);
  fb().setColourPixel(0, 1, 0, 0x00112233);
  // Byte 1 of pixel 1, the 0x22 in 0x00112233, as the lowest byte comes first.
  WRITE_REGISTER_UCHAR(screen + 4 + 1, 0xEE);
  EXPECT_EQ(front(1, 0), 0x0011EE33u);

  // Moves the left edge to column 2, so the write to pixel 1 is dropped and the one to pixel 2
  // goes through.
  write(reg::kClipWindowLow, 0x00020000);
  WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(screen + 4), 0x00ABCDEF);
  WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(screen + 8), 0x00ABCDEF);
  EXPECT_EQ(front(1, 0), 0x0011EE33u);
  EXPECT_EQ(front(2, 0), 0x00ABCDEFu);
}

TEST_F(FrameBufferTest, TheColourTablesTakeTheirEntriesInTurn) {
  // Selects table 2 and starts at entry 254. Three writes then fill 254, 255 and, wrapping within
  // the same table, entry 0. An entry keeps 24 bits, so the leading 0xFF is dropped.
  write(reg::kColorTableIndex, 0x40002000 | 254);
  write(reg::kColorTableData, 0xFF123456);
  write(reg::kColorTableData, 0x00ABCDEF);
  write(reg::kColorTableData, 0x00000042);
  write(reg::kColorTableIndex, 0);
  write(reg::kColorTableData, 0x00010203);
  const auto table2 = fb().colourTable(2);
  EXPECT_EQ(table2[254], 0x123456u);
  EXPECT_EQ(table2[255], 0xABCDEFu);
  EXPECT_EQ(table2[0], 0x42u);
  EXPECT_EQ(fb().colourTable(0)[0], 0x010203u);
  EXPECT_EQ(fb().colourTable(1)[0], 0u);
}

TEST_F(FrameBufferTest, HostileRectanglesAreClippedOrEngineFaults) {
  // The largest fill is cut to the plane.
  fill(kFront8888, -32768, -32768, 0xFFFF, 0xFFFF, 9);
  EXPECT_EQ(front(0, 0), 9u);
  EXPECT_EQ(front(2047, 2047), 9u);
  // A block transfer whose rows leave memory stops there.
  write(reg::kDrawConfig, kFront8888);
  write(reg::kTransferAddress, 0xFFFF0000 | 1);
  write(reg::kTransferOrigin, 0);
  write(reg::kTransferShape, 0xFFFFu << 16 | 0xFFF8 | 1);
  write(reg::kTransferStart, 0xFFF8);
  // One fault for the whole transfer, although its shape asks for 0xFFFF rows. The fill before it
  // adds none, since clipping is no fault.
  EXPECT_EQ(board->engineFaults().size(), 1u);
  // A read-back larger than the FIFO keeps what fits.
  readBackDirect(kFront8888, -32768, -32768, 0xFFFF, 0xFFFF);
  // Filled to its capacity and no further; the overrun adds the second fault.
  EXPECT_EQ(fb().fifoWords(), kReadFifoWords);
  EXPECT_EQ(board->engineFaults().size(), 2u);
}

// Each word of the data port takes the write configuration, the write mask
// and the clip in force when it comes, however they were set.
TEST_F(FrameBufferTest, TheDataPortTakesTheStateInForceAtEachWord) {
  qlp::board::BoardKnobs knobs = board->knobs();
  knobs.drawing = false;  // the port writes as it comes
  board->setKnobs(knobs);
  write(reg::kBufferOrder, 0);
  write(reg::kWriteMask, 0x00FFFFFF);
  write(reg::kDrawConfig, kFront8888);
  // Row 3, column 0. The position is set once and moves one pixel right with each word, through
  // the changes of state in between.
  write(reg::kPortPosition, 3u << 16 | 0);
  // The port's colours have red in the lowest byte, so 0x00332211 is stored as 0x112233.
  write(reg::kPortRight, 0x00332211);  // x = 0, front
  write(reg::kDrawConfig, kBack8888);
  write(reg::kPortRight, 0x00665544);  // x = 1, back
  // Changes the mask by a path other than write(), so a mask remembered from the last register
  // write would let the next word's red and green through.
  board->poke(reg::kWriteMask, 0x000000FF);
  write(reg::kPortRight, 0x00998877);  // x = 2, back, blue only
  write(reg::kClipWindowHigh, 0x00030800);  // x < 3
  write(reg::kPortRight, 0x00CCBBAA);  // x = 3, clipped away
  EXPECT_EQ(front(0, 3), 0x112233u);
  EXPECT_EQ(front(1, 3), 0u);
  EXPECT_EQ(fb().colourPixel(1, 1, 3), 0x445566u);
  EXPECT_EQ(fb().colourPixel(1, 2, 3), 0x000099u);
  EXPECT_EQ(fb().colourPixel(1, 3, 3), 0u);
}

TEST_F(FrameBufferTest, TheBitmapUnitDrawsTheSetBitsInTheConstantWithinTheClip) {
  constexpr std::uint32_t kBitmapConfig = kFront8888 | reg::kBitmapData;
  write(reg::kClipWindowHigh, 0x00230800);  // x < 35
  write(reg::kWriteMask, 0x00FFFFFF);
  write(reg::kDrawConfig, kBitmapConfig);
  write(reg::kFillValue, 0x80112233);
  write(reg::kPortPosition, 5u << 16 | 2);
  // The highest bit is the leftmost pixel. From x = 2, bits 31, 29 and 0 land on columns 2, 4 and
  // 33.
  write(reg::kPortRight, 0xA0000001);  // pixels 0, 2 and 31
  write(reg::kPortRight, 0xC0000000);  // the next 32, from x = 34
  std::vector<std::uint32_t> row;
  for (std::uint32_t x = 0; x < 40; ++x) row.push_back(front(x, 5));
  std::vector<std::uint32_t> expected(40, 0);
  for (std::uint32_t x : {2u, 4u, 33u, 34u}) expected[x] = 0x112233;  // 35 is clipped
  EXPECT_EQ(row, expected);
  EXPECT_EQ(front(2, 4), 0u);

  // In a 3-3-2 layout the constant's channels are narrowed.
  write(reg::kDrawConfig, 0x44000 | reg::kBitmapData);
  write(reg::kPixelSizeLog2, 3);
  write(reg::kWriteMask, 0xFF);
  // Red 0xFF becomes 111, green 0 becomes 000 and blue 0x80 becomes 10, together 0xE2.
  write(reg::kFillValue, 0xFFFF0080);
  write(reg::kPortPosition, 7u << 16 | 0);
  write(reg::kPortRight, 0x80000000);
  EXPECT_EQ(front(0, 7), 0xE2u);
}

TEST_F(FrameBufferTest, TheRectangleCopyIsOverlapSafeAndFaultsOutsideThePlane) {
  for (std::uint32_t x = 0; x < 6; ++x) {
    for (std::uint32_t y = 0; y < 6; ++y) fb().setColourPixel(0, x, y, 100 * y + x);
  }
  write(reg::kReadConfig, kFront8888);
  write(reg::kDrawConfig, kFront8888);
  // The source row goes last, as its write starts the copy. Coordinates are signed and sent as
  // full 32-bit words, so -1 arrives as 0xFFFFFFFF.
  const auto copy = [&](std::int32_t toX, std::int32_t toY, std::int32_t w, std::int32_t h, std::int32_t fromX,
                        std::int32_t fromY) {
    write(reg::kRectCopySetup, static_cast<std::uint32_t>(toX));
    write(reg::kRectCopySetup + 4, static_cast<std::uint32_t>(toY));
    write(reg::kRectCopySetup + 8, static_cast<std::uint32_t>(w));
    write(reg::kRectCopySetup + 12, static_cast<std::uint32_t>(h));
    write(reg::kRectCopySetup + 16, static_cast<std::uint32_t>(fromX));
    write(reg::kRectCopyControl, 0xFF00FF00);
    write(reg::kRectCopyStart, static_cast<std::uint32_t>(fromY));
  };
  // Overlapping, one pixel right and down.
  copy(1, 1, 3, 3, 0, 0);
  for (std::uint32_t y = 1; y < 4; ++y) {
    for (std::uint32_t x = 1; x < 4; ++x) EXPECT_EQ(front(x, y), 100 * (y - 1) + (x - 1)) << x << ", " << y;
  }
  // Just past the 3 x 3 destination, so it must still hold its own 100 * 4 + 4.
  EXPECT_EQ(front(4, 4), 404u);
  EXPECT_TRUE(board->engineFaults().empty());

  // Sources and destinations outside the plane: faults, nothing copied.
  copy(0, 0, 2, 2, -1, 0);
  // Two columns from 2047 on: the first lies inside the plane and the second doesn't, and the
  // whole copy is refused rather than cut.
  copy(0, 0, 2, 2, 2047, 0);
  copy(2047, 0, 2, 2, 0, 0);
  // Adding the height of 2 to this row overflows a signed 32-bit value, and the row must still
  // count as outside the plane.
  copy(0, 0, 2, 2, 0, 0x7FFFFFFF);
  EXPECT_EQ(board->engineFaults().size(), 4u);
  EXPECT_EQ(front(0, 0), 0u);
  board->clearFaults();
}

}  // namespace
}  // namespace qltest
