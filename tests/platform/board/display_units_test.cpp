// The board's units DirectDraw drives: the shown buffer, the beam and the
// hold for the vertical blank, the scaled block transfer and the key masks.
#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.h"
#include "qlp/board/frame_buffer.h"

namespace qltest {
namespace {

using namespace qlp::board;

constexpr std::uint32_t kFront8888 = 0x74000;
constexpr std::uint32_t kBusy = 1u << 24;
constexpr std::uint32_t display(std::uint32_t line) { return 2u << 12 | line; }
constexpr std::uint32_t blank(std::uint32_t line) { return 1u << 12 | line; }

class DisplayUnitsTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    write(reg::kClipWindowLow, 0);
    write(reg::kClipWindowHigh, 0x08000800);
    write(reg::kWriteMask, 0xFFFFFFFF);
  }
  void TearDown() override { board->scriptBeam({}); }
  FrameBuffer& fb() { return board->frameBuffer(); }
};

TEST_F(DisplayUnitsTest, TheScanOutShowsTheBufferOfWindowIdentifierZero) {
  write(reg::kDisplaySize, 3u << 16 | 1);  // 8 x 4
  write(reg::kColorTableIndex, 0);
  for (std::uint32_t i = 0; i < 256; ++i) write(reg::kColorTableData, i << 16 | i << 8 | i);
  fb().setColourPixel(0, 2, 1, 0x102030);
  fb().setColourPixel(1, 2, 1, 0x405060);
  for (const auto& [shown, pixel] : {std::pair{0u, 0x102030u}, {3u, 0x405060u}, {2u, 0x102030u}}) {
    write(reg::kShownBuffer, shown);
    EXPECT_EQ(board->scanOut().at(2, 1), pixel) << shown;
  }
}

TEST_F(DisplayUnitsTest, AScriptedBeamIsReadInTurnAndTheHoldEndsInTheBlank) {
  board->scriptBeam({display(10), display(700), blank(770)});
  EXPECT_EQ(read(reg::kScanLine), display(10));
  EXPECT_EQ(read(reg::kScanLine), display(700));
  EXPECT_EQ(read(reg::kScanLine), blank(770));
  EXPECT_EQ(read(reg::kScanLine), blank(770)) << "the last position repeats";

  board->scriptBeam({display(5), display(6), blank(780)});
  write(reg::kBlankHold, 1);
  EXPECT_NE(read(reg::kEngineStatus) & kBusy, 0u);
  EXPECT_NE(read(reg::kEngineStatus) & kBusy, 0u);
  EXPECT_EQ(read(reg::kEngineStatus) & kBusy, 0u);
  EXPECT_EQ(read(reg::kEngineStatus) & kBusy, 0u);

  // The running beam reaches the blank within a frame of reads.
  board->scriptBeam({});
  write(reg::kBlankHold, 1);
  int reads = 1;
  while ((read(reg::kEngineStatus) & kBusy) != 0 && reads < 1000) ++reads;
  EXPECT_LT(reads, 1000);
  // A power loss drops the hold.
  board->scriptBeam({display(1)});
  write(reg::kBlankHold, 1);
  board->powerLoss();
  EXPECT_EQ(read(reg::kEngineStatus) & kBusy, 0u);
}

// The row 10, 20, 30, 40 at (100, 50), spread by a step of half a source
// element a pixel, and unscaled without the bit of 0xA00858.
TEST_F(DisplayUnitsTest, AScaledBlockTransferSpreadsTheRowWithinTheClip) {
  struct Case {
    std::uint32_t writeControl;
    std::uint32_t start;  // 0xAC1034
    std::uint32_t clipRight;
    std::vector<std::uint32_t> row;  // pixels 100 to 109
  };
  const Case cases[] = {
      {0x58, 0x80000000, 2048, {10, 10, 20, 20, 30, 30, 40, 40, 0, 0}},
      {0x58, 0x80000000, 105, {10, 10, 20, 20, 30, 0, 0, 0, 0, 0}},
      {0x50, 0x80000000, 2048, {10, 20, 30, 40, 0, 0, 0, 0, 0, 0}},
      {0x58, 0x00000000, 2048, {10, 20, 30, 40, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t x = 100; x < 110; ++x) fb().setColourPixel(0, x, 50, 0);
    for (std::uint32_t i = 0; i < 4; ++i) blockHost[i] = 10 * (i + 1);
    write(reg::kClipWindowHigh, c.clipRight << 16 | 2048);
    write(reg::kWriteControl, c.writeControl);
    write(reg::kScaleSteps, 512u << 16 | 2048);
    write(reg::kScaleStart, c.start);
    write(reg::kDrawConfig, kFront8888);
    write(reg::kTransferAddress, block | 1);
    write(reg::kTransferOrigin, 50u << 16 | 100);
    write(reg::kTransferShape, 1u << 16 | 16 | 1);
    write(reg::kTransferStart, 3);
    std::vector<std::uint32_t> row;
    for (std::uint32_t x = 100; x < 110; ++x) row.push_back(fb().colourPixel(0, x, 50));
    EXPECT_EQ(row, c.row) << std::hex << c.writeControl << " " << c.start << " " << c.clipRight;
  }
  EXPECT_TRUE(board->engineFaults().empty());
}

// A keyed engine copy: DirectDraw's masks name the bytes compared, and the
// key registers may hold the range in either order.
TEST_F(DisplayUnitsTest, DirectDrawsKeyMasksNameTheChannelsCompared) {
  struct Case {
    const char* name;
    std::uint32_t masks;
    std::uint32_t first;   // 0x921170
    std::uint32_t second;  // 0x921174
    bool written;
  };
  // The source pixel 0x00AA0055: byte 0 is 0x55.
  const Case cases[] = {
      {"byte 0 only, inside", 0x800000C0, 0x00000060, 0x00000050, false},
      {"three bytes, outside", 0x80C0C0C0, 0x00000060, 0x00000050, true},
      {"the 2D unit's masks: every channel", 0x00808080, 0x00000050, 0x00000060, true},
      {"three bytes, inside", 0x80C0C0C0, 0x00AA0055, 0x00AA0055, false},
  };
  for (const Case& c : cases) {
    fb().setColourPixel(0, 10, 10, 0x00AA0055);
    fb().setColourPixel(0, 20, 10, 0x00123456);
    write(reg::kFragmentMode, 0x20040);
    write(0x921178, c.masks);
    write(0x921170, c.first);
    write(0x921174, c.second);
    write(reg::kReadConfig, kFront8888);
    write(reg::kDrawConfig, kFront8888);
    write(0x921110, 3);
    write(reg::kRectPosition, 20u << 16 | 10);
    write(0xB3C010, 10u << 16 | 10);
    write(0xB24C00, 1u << 16 | 1);
    EXPECT_EQ(fb().colourPixel(0, 20, 10), c.written ? 0x00AA0055u : 0x00123456u) << c.name;
  }
}

}  // namespace
}  // namespace qltest
