// The hardware pointer, the palette and the gamma ramps on the simulated
// board: what GDI's calls answer, what lands in the cursor RAM and the
// colour tables, and what the scan-out shows.
#include <array>
#include <vector>

#include "display_fixture.h"
#include "qlp/board/frame_buffer.h"

namespace qltest {
namespace {

constexpr Mode k32{1024, 768, 32, 75};
constexpr Mode k8{1024, 768, 8, 75};

// A 1-bit surface (AND rows then XOR rows) and a 32-bit colour surface.
struct Bitmaps {
  std::vector<BYTE> mask;
  std::vector<ULONG> color;
  // Both surface objects point into the vectors above. A copy of the struct would still point at
  // the pixels of the one it was copied from, so it is passed by reference.
  SURFOBJ maskObject{};
  SURFOBJ colorObject{};

  // The height counts both halves, so a 32 by 32 pointer has a mask of 32 by 64: 4 bytes a row,
  // 256 in all. AND bits set over clear XOR bits make every pixel transparent at the start.
  Bitmaps(LONG maskWidth, LONG maskHeight) : mask(static_cast<std::size_t>((maskWidth + 7) / 8 * maskHeight), 0xFF) {
    maskObject.sizlBitmap = {maskWidth, maskHeight};
    maskObject.lDelta = (maskWidth + 7) / 8;
    maskObject.pvScan0 = mask.data();
    maskObject.iBitmapFormat = BMF_1BPP;
    // XOR rows clear.
    std::fill(mask.begin() + static_cast<std::ptrdiff_t>(mask.size() / 2), mask.end(), 0);
  }
  void setBit(LONG x, LONG y, bool on) {
    // The leftmost pixel is the top bit of its byte. With 4 bytes a row, pixel (9, 4) is in byte 4
    // * 4 + 1 = 17 under the mask 0x80 >> 1 = 0x40.
    BYTE& b = mask[static_cast<std::size_t>(y * maskObject.lDelta + x / 8)];
    b = static_cast<BYTE>(on ? b | (0x80 >> (x % 8)) : b & ~(0x80 >> (x % 8)));
  }
  // Pixel (x, y) opaque in colour c.
  void paint(LONG x, LONG y, ULONG c) {
    // The colour pixels are made at the first paint and always measure 32 by 32, whatever the size
    // of the mask.
    if (color.empty()) {
      color.assign(32 * 32, 0);
      colorObject.sizlBitmap = {32, 32};
      colorObject.lDelta = 128;
      colorObject.pvScan0 = color.data();
      colorObject.iBitmapFormat = BMF_32BPP;
    }
    // Clearing the AND bit is what makes the pixel opaque; the colour alone would not show.
    setBit(x, y, false);
    color[static_cast<std::size_t>(32 * y + x)] = c;
  }
};

class PointerTest : public DisplayDriverTest {
 protected:
  // The hot spot is fixed at (3, 2), so the cursor's corner lands 3 to the left of x and 2 above
  // y. The lock on the surface is released before returning.
  ULONG setShape(DHPDEV pdev, Bitmaps& b, bool withColor, LONG x, LONG y, FLONG fl = 0) {
    SURFOBJ* surface = surfaceOf(pdev);
    const ULONG answer = entry<PFN_DrvSetPointerShape>(INDEX_DrvSetPointerShape)(
        surface, &b.maskObject, withColor ? &b.colorObject : nullptr, nullptr, 3, 2, x, y, nullptr, fl);
    EngUnlockSurface(surface);
    return answer;
  }
  void move(DHPDEV pdev, LONG x, LONG y) {
    SURFOBJ* surface = surfaceOf(pdev);
    entry<PFN_DrvMovePointer>(INDEX_DrvMovePointer)(surface, x, y, nullptr);
    EngUnlockSurface(surface);
  }
};

TEST_F(PointerTest, ShapesAreAcceptedOrDeclinedAndLoadTheCursorRam) {
  struct Case {
    const char* name;
    LONG maskWidth, maskHeight;
    std::vector<ULONG> colours;  // painted on row 4 from column 1; empty: monochrome
    bool inverting;
    FLONG flags;
    ULONG answer;
    ULONG color0, color1;
  };
  const Case cases[] = {
      {"monochrome", 32, 64, {}, false, 0, SPS_ACCEPT_NOEXCLUDE, 0, 0xFFFFFF},
      {"one colour", 32, 64, {0xFF8000}, false, 0, SPS_ACCEPT_NOEXCLUDE, 0xFF8000, 0},
      {"two colours", 32, 64, {0xFF8000, 0x0000FF}, false, 0, SPS_ACCEPT_NOEXCLUDE, 0xFF8000, 0x0000FF},
      {"three colours", 32, 64, {1, 2, 3}, false, 0, SPS_DECLINE, 0, 0},
      {"inverting pixel", 32, 64, {0xFF8000}, true, 0, SPS_DECLINE, 0, 0},
      {"animated", 32, 64, {}, false, SPS_ANIMATESTART, SPS_DECLINE, 0, 0},
      {"64 wide", 64, 64, {}, false, 0, SPS_DECLINE, 0, 0},
      {"colour over a short mask", 32, 32, {0xFF8000}, false, 0, SPS_DECLINE, 0, 0},
  };
  DHPDEV pdev = open(k32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmaps b(c.maskWidth, c.maskHeight);
    const LONG half = c.maskHeight / 2;
    const bool withColor = !c.colours.empty();
    for (std::size_t i = 0; i < c.colours.size(); ++i) b.paint(static_cast<LONG>(1 + i), 4, c.colours[i]);
    if (!withColor) {
      b.setBit(1, 4, false);  // opaque black
      b.setBit(2, 4, false);
      b.setBit(2, 4 + half, true);  // opaque white
    }
    // The AND bit at column 9 is still set from the constructor. With the XOR bit added the pixel
    // would invert the screen, which makes the driver decline the shape.
    if (c.inverting) b.setBit(9, 4 + half, true);  // AND and XOR both set
    // A shown pointer first, so a decline turns the cursor off.
    Bitmaps shown(32, 64);
    ASSERT_EQ(setShape(pdev, shown, false, 100, 100), SPS_ACCEPT_NOEXCLUDE);
    hw().clearLog();
    EXPECT_EQ(setShape(pdev, b, withColor, 100, 100, c.flags), c.answer);
    if (c.answer == SPS_DECLINE) {
      // A declined shape must also take the earlier cursor off the screen, or it would stay beside
      // the pointer GDI then draws itself.
      EXPECT_EQ(hw().peek(0x400000), 0u);
      EXPECT_EQ(deviceOf(pdev).pointer.flags, kPointerDeclined);
      continue;
    }
    const auto ram = hw().frameBuffer().cursorRam();
    const std::size_t n = withColor ? c.colours.size() : 2;
    // This sets n bits starting at column 1. For two pixels, 0xFFFFFFFF << 30 is 0xC0000000, and
    // one step to the right gives 0x60000000.
    const ULONG opaque = ((0xFFFFFFFFu << (32 - n)) >> 1);
    // A row takes two words of cursor RAM, so row 4 starts at word 8, and row 5 must be empty.
    EXPECT_EQ(ram[2 * 4], opaque);
    EXPECT_EQ(ram[2 * 5], 0u);
    // The second plane chooses between the two colours. Only the pixel at column 2 can have the
    // second one, and its bit is 0x80000000 >> 2 = 0x20000000.
    const ULONG second = withColor ? (c.colours.size() > 1 ? 0x20000000u : 0u) : 0x20000000u;
    // The second plane starts at word 0x80, after 64 rows of two words.
    EXPECT_EQ(ram[0x80 + 2 * 4], second);
    EXPECT_EQ(hw().peek(0x800010), c.color0);
    EXPECT_EQ(hw().peek(0x80000C), c.color1);
    EXPECT_EQ(hw().peek(0x400000) >> 30, 3u);
  }
}

TEST_F(PointerTest, MovesTakeTheHotSpotAndTheScanOutShowsTheCursor) {
  DHPDEV pdev = open(k32);
  Bitmaps b(32, 64);
  b.paint(0, 0, 0x00FF00);
  b.paint(5, 7, 0x00FF00);
  ASSERT_EQ(setShape(pdev, b, true, 1, 1), SPS_ACCEPT_NOEXCLUDE);  // hot spot (3, 2): dx -2, dy -1
  // Negative positions are written as a magnitude with a sign bit: 2 with 0x10000000 for x and 1
  // with 0x1000 for y, which gives 0xD0021001.
  EXPECT_EQ(hw().peek(0x400000), 0xD0000000u | 0x1000 | 2u << 16 | 1u);
  move(pdev, 500, 300);
  // The hot spot is taken off the position: 500 - 3 = 497 and 300 - 2 = 298.
  EXPECT_EQ(hw().peek(0x400000), 0xC0000000u | 497u << 16 | 298u);
  const board::ScanOut shot = hw().scanOut();
  ASSERT_EQ(shot.width, 1024u);
  ASSERT_EQ(shot.height, 768u);
  EXPECT_EQ(shot.at(497, 298), 0x00FF00u);
  // Shape pixel (5, 7) appears at 497 + 5 and 298 + 7, while the unpainted neighbour of the corner
  // lets the empty frame buffer through.
  EXPECT_EQ(shot.at(502, 305), 0x00FF00u);
  EXPECT_EQ(shot.at(498, 298), 0u);
  // An x of -1 is GDI's request to hide the pointer and not a position.
  move(pdev, -1, 0);
  EXPECT_EQ(hw().peek(0x400000), 0u);
  EXPECT_EQ(hw().scanOut().at(497, 298), 0u);
}

TEST_F(PointerTest, PaletteLoadsItsRangeOrAllWhenAnotherWasLoaded) {
  DHPDEV first = open(k8);
  DHPDEV second = enablePdev(k8);
  ASSERT_NE(second, nullptr);
  std::array<ULONG, 256> colours{};
  // Red rises with the index, green falls and blue stays at 0x40, so entry 11 is 0x0B, 0xF4, 0x40
  // and reads 0x0BF440 in the board's table.
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<ULONG>(i | (255 - i) << 8 | 0x40 << 16);
  HPALETTE palette = EngCreatePalette(PAL_INDEXED, 256, colours.data(), 0, 0, 0);
  auto setPalette = entry<PFN_DrvSetPalette>(INDEX_DrvSetPalette);
  hw().clearLog();
  ASSERT_TRUE(setPalette(first, qlp::paletteObject(palette), 0, 250, 20));  // clamped to 250..255
  EXPECT_EQ(valuesWritten(0x800024).size(), 6u);
  hw().clearLog();
  ASSERT_TRUE(setPalette(second, qlp::paletteObject(palette), 0, 250, 2));
  EXPECT_EQ(valuesWritten(0x800024).size(), 256u);  // another PDEV's palette was loaded: all of it
  // This call makes the first PDEV's entries the loaded ones again, so that the same call after
  // the cleared log needs to send its range only.
  ASSERT_TRUE(setPalette(first, qlp::paletteObject(palette), 0, 10, 3));
  hw().clearLog();
  ASSERT_TRUE(setPalette(first, qlp::paletteObject(palette), 0, 10, 3));
  // The start index 10 is written once and followed by three colours, so the board moves on to the
  // next entry by itself.
  EXPECT_EQ(valuesWritten(0x800020), std::vector<std::uint32_t>{0x4000000A});
  EXPECT_EQ(valuesWritten(0x800024).size(), 3u);
  EXPECT_EQ(hw().frameBuffer().colourTable(0)[11], 0x0BF440u);
  hw().frameBuffer().setColourPixel(0, 7, 7, 11);
  EXPECT_EQ(hw().scanOut().at(7, 7), 0x0BF440u);
  close(second);
}

TEST_F(PointerTest, GammaRampsFillTheTablesAndTheNextModeSetLoadsThem) {
  DHPDEV pdev = open(k32);
  std::array<USHORT, 3 * 256> ramp{};
  for (std::size_t i = 0; i < 256; ++i) {
    // Only the high byte of a ramp word is kept, so the 0x7F must leave no trace. The three curves
    // differ so that swapped tables would show: index 200 gives 55, 200 and 100.
    ramp[i] = static_cast<USHORT>((255 - i) << 8 | 0x7F);
    ramp[256 + i] = static_cast<USHORT>(i << 8);
    ramp[512 + i] = static_cast<USHORT>((i / 2) << 8);
  }
  hw().clearLog();
  ASSERT_TRUE(entry<PFN_DrvIcmSetDeviceGammaRamp>(INDEX_DrvIcmSetDeviceGammaRamp)(pdev, IGRF_RGB_256WORDS, ramp.data()));
  // There is one index write for each of the three tables, each followed by a run of colours.
  EXPECT_EQ(valuesWritten(0x800020), (std::vector<std::uint32_t>{0, 0x40001000, 0x40002000}));
  const std::uint8_t* table = infoOf(pdev).userColorTable;
  ASSERT_NE(table, nullptr);
  // The kept copy holds a byte per entry, with 256 reds first, then the greens from 256 and the
  // blues from 512.
  EXPECT_EQ(table[0], 255);
  EXPECT_EQ(table[256 + 3], 3);
  EXPECT_EQ(table[512 + 200], 100);
  for (std::size_t t = 0; t < 3; ++t) EXPECT_EQ(hw().frameBuffer().colourTable(t)[200], 55u << 16 | 200u << 8 | 100u);
  hw().frameBuffer().setColourPixel(0, 3, 3, 0x10203040);
  // Each channel goes through its own curve: 0x20 becomes 0xDF, 0x30 stays and 0x40 is halved to
  // 0x20. The top byte 0x10 has no effect.
  EXPECT_EQ(hw().scanOut().at(3, 3), (255u - 0x20) << 16 | 0x30u << 8 | 0x20u);
  hw().poke(0x800024, 0);  // a mode set rewrites the table from the kept copy
  hw().clearLog();
  // The mode is set through the slot with the PDEV's current mode word, so nothing but the reload
  // can account for the table checked next.
  deviceOf(pdev).ops.setMode(&deviceOf(pdev), pdevOf(pdev).modeWord);
  EXPECT_EQ(hw().frameBuffer().colourTable(0)[200], 55u << 16 | 200u << 8 | 100u);
}

}  // namespace
}  // namespace qltest
