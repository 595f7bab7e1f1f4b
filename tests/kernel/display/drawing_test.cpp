// The 2D module's drawing slots on the simulated board: the ROP table, the
// register words each slot writes where they matter (decomposed ROPs, host
// data from the middle of a word, glyph packing, constant alpha, credits),
// and the pixels the board's units leave in the frame buffer.
#include <array>
#include <vector>

#include "display_fixture.h"
#include "drawing_requests.h"
#include "qlp/board/frame_buffer.h"
#include "talvor2d.h"

namespace qltest {
namespace {

using board::LogEntry;

// Fields run width, height, bits, frequency. At 32 bits the tests compare 24-bit colours, at 8
// bits palette indexes, so expected values often differ by depth.
constexpr Mode k32{1024, 768, 32, 75};
constexpr Mode k8{1024, 768, 8, 75};

TEST(RopTable, OperandFlagsAndLogicCodes) {
  struct Case {
    BYTE rop;
    BYTE operands;
    BYTE logic;
  };
  // The operand bits can be read off the plain ROPs: 0xCC (source) gives 0x10, 0xAA (destination)
  // 0x20, 0xF0 (pattern) 0x40. The logic code is the two-operand truth table with its four bits
  // reversed: source AND destination is 0x88, nibble 1000, so code 0001. A pattern takes the
  // source's place, which is why 0x66 and 0x5A share code 6. ROPs that need pattern and source
  // together have logic 0, as blackness does, and only the operand flags tell them apart.
  const Case cases[] = {
      {0x00, 0x00, 0x0}, {0xAA, 0x20, 0x5}, {0xFF, 0x00, 0xF}, {0x33, 0x10, 0xC}, {0xCC, 0x10, 0x3},
      {0x0F, 0x40, 0xC}, {0xF0, 0x40, 0x3}, {0x88, 0x30, 0x1}, {0xA0, 0x60, 0x1}, {0x66, 0x30, 0x6},
      {0x5A, 0x60, 0x6}, {0xEE, 0x30, 0x7}, {0xFA, 0x60, 0x7}, {0x55, 0x20, 0xA}, {0xB8, 0x70, 0x0},
      {0xC0, 0x50, 0x0}, {0x69, 0x70, 0x0}, {0xE2, 0x70, 0x0}, {0xFC, 0x50, 0x0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qlnt::kRopTable[c.rop].operands, c.operands) << std::hex << int{c.rop};
    EXPECT_EQ(qlnt::kRopTable[c.rop].logic, c.logic) << std::hex << int{c.rop};
  }
}

// Each test calls start before it uses the accessors, since they all go through pdev_. The names
// start and device hide the inherited ones for the tests only; the base class's own methods still
// reach theirs.
class DrawingTest : public DisplayDriverTest {
 protected:
  // open also puts the PDEV on the fixture's list, so teardown disables the surface and the PDEV
  // and a test need not close anything.
  DHPDEV start(const Mode& mode) {
    pdev_ = open(mode);
    return pdev_;
  }
  Device2dPdev& device() { return deviceOf(pdev_); }
  DeviceOps2D& ops() { return device().ops; }
  board::FrameBuffer& fb() { return hw().frameBuffer(); }
  BoardInfo& info() { return infoOf(pdev_); }

  // The screen seeded with a pattern of its own: pixel (x, y) = seed(x, y).
  static std::uint32_t seed(std::uint32_t x, std::uint32_t y, bool deep) {
    // Mixing sum and product makes a pixel fetched from the wrong place likely to show. For (2, 3)
    // the sum is 14 + 39 = 53, and 53 XOR 6 is 0x33: that is the pixel at 8 bits, while the deep
    // form spreads it to 0x3399FF. The deep value is cut to 24 bits, so the top byte starts as
    // zero.
    const std::uint32_t v = (x * 7 + y * 13) ^ (x * y);
    return deep ? (v * 0x010305) & 0xFFFFFF : v & 0xFF;
  }
  // Seeds buffer 0 only and takes the depth from the current mode, so it has to come after start.
  // Tests can then call seed again for the old value of a pixel instead of saving the screen.
  void seedScreen(std::uint32_t width, std::uint32_t height) {
    const bool deep = info().currentMode.bitsPerPixel == 32;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) fb().setColourPixel(0, x, y, seed(x, y, deep));
    }
  }
  std::uint32_t pixel(std::uint32_t x, std::uint32_t y) { return fb().colourPixel(0, x, y); }

  // Everything not named here stays zero: the source position, colours, flags, brush origin and
  // host pointers. A test that copies from host memory must change sourceKind as well as set the
  // bits and stride.
  static Op2dRequest screenRequest(LONG x, LONG y, LONG w, LONG h, BYTE rop) {
    Op2dRequest r{};
    r.destinationX = x;
    r.destinationY = y;
    r.width = w;
    r.height = h;
    r.rop = rop;
    r.sourceKind = kKindScreen;
    r.destinationKind = kKindScreen;
    return r;
  }

  DHPDEV pdev_ = nullptr;
};

TEST_F(DrawingTest, SolidFillWritesItsFiveRegistersAndDrawsThroughTheLogicOp) {
  start(k32);
  seedScreen(64, 64);
  Op2dRequest r = screenRequest(10, 20, 5, 3, 0x5A);  // pattern XOR destination
  r.pattern.color = 0x00FF00FF;
  hw().clearLog();
  ASSERT_EQ(ops().solidFill(&device(), &r), 0);
  // The comparison covers every CPU write since the log was cleared, so order matters and an extra
  // write fails the test. The ROP 0x5A appears as logic code 6. Position and size are packed with
  // x or width in the upper half: (10, 20) becomes 0x000A0014.
  const std::vector<LogEntry> expected = {
      {board::Access::Write, 4, 0xA00804, info().engineConfig[qlnt::t2d::kFillMode]},
      {board::Access::Write, 4, 0x921110, 6},
      {board::Access::Write, 4, 0xA0083C, 0x00FF00FF},
      {board::Access::Write, 4, 0xB20000, 10u << 16 | 20},
      {board::Access::Write, 4, 0xB24800, 5u << 16 | 3},
  };
  EXPECT_EQ(writes(), expected);
  // The loops run one pixel past the rectangle on each side, so a fill that is too large or
  // shifted by one is caught too.
  for (std::uint32_t y = 19; y <= 23; ++y) {
    for (std::uint32_t x = 9; x <= 15; ++x) {
      const bool inside = x >= 10 && x < 15 && y >= 20 && y < 23;
      EXPECT_EQ(pixel(x, y), inside ? seed(x, y, true) ^ 0xFF00FF : seed(x, y, true)) << x << "," << y;
    }
  }
}

TEST_F(DrawingTest, PatternFillsFollowTheBrushOrigin) {
  struct Case {
    Mode mode;
    bool colour;
    BYTE originX, originY;
  };
  const Case cases[] = {{k32, false, 0, 0}, {k32, false, 3, 5}, {k8, false, 7, 1}, {k8, true, 2, 6}};
  std::array<BYTE, 64> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<BYTE>(i * 3 + 1);
  const BYTE rows[8] = {0x80, 0x41, 0x22, 0x14, 0x08, 0xF0, 0x0F, 0xAA};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode.bits << " colour " << c.colour << " origin " << int{c.originX}
                                    << "," << int{c.originY});
    // The restart closes the PDEV of the previous case, which leaves pdev_ stale until start opens
    // the next one. Nothing may go through ops() or info() between the two calls.
    restartDriver();
    start(c.mode);
    seedScreen(40, 40);
    Op2dRequest r = screenRequest(4, 6, 19, 11, 0xF0);
    r.originX = c.originX;
    r.originY = c.originY;
    r.foreground = c.mode.bits == 32 ? 0x123456 : 0x12;
    r.background = c.mode.bits == 32 ? 0xABCDEF : 0xAB;
    if (c.colour) {
      r.pattern.colorPattern = colours.data();
      ASSERT_EQ(ops().colorPatternFill(&device(), &r), 0);
    } else {
      std::copy(std::begin(rows), std::end(rows), r.pattern.monoRows);
      ASSERT_EQ(ops().patternFill(&device(), &r), 0);
    }
    for (std::uint32_t y = 6; y < 17; ++y) {
      for (std::uint32_t x = 4; x < 23; ++x) {
        // The unsigned subtraction may wrap, but the mask still gives the right place in the 8x8
        // cell. With origin (7, 1), pixel (4, 6) has px = -3 & 7 = 5 and py = 5; row 0xF0 has bit
        // 7 - 5 = 2 clear, so the background shows. The leftmost pixel is the top bit of a row.
        const std::uint32_t px = (x - c.originX) & 7, py = (y - c.originY) & 7;
        const std::uint32_t want = c.colour ? colours[8 * py + px]
                                            : ((rows[py] >> (7 - px) & 1) != 0 ? r.foreground : r.background);
        ASSERT_EQ(pixel(x, y), want) << x << "," << y;
      }
    }
    // The pixel just left of the rectangle must keep its seed, whatever the brush origin.
    EXPECT_EQ(pixel(3, 6), seed(3, 6, c.mode.bits == 32));
  }
}

TEST_F(DrawingTest, AColourPatternRowTakesTwoWordsSixteenBytesApartFromTheNext) {
  // Row r's eight bytes go byte-swapped to 0x901100 + 16r and 0x901104 + 16r.
  start(k8);
  std::array<BYTE, 64> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<BYTE>(i + 1);
  Op2dRequest r = screenRequest(0, 0, 8, 8, 0xF0);
  r.pattern.colorPattern = colours.data();
  hw().clearLog();
  ASSERT_EQ(ops().colorPatternFill(&device(), &r), 0);
  std::vector<LogEntry> patternWrites;
  // The fill also writes its mode, colour and rectangle registers; only the pattern range is kept,
  // so the test fixes the pattern's layout and order without tying down the rest.
  for (const LogEntry& e : writes()) {
    if (e.offset >= 0x901100 && e.offset < 0x901200) patternWrites.push_back(e);
  }
  // The first byte goes to the top of the word: bytes 1, 2, 3, 4 give 0x01020304, where a plain
  // little-endian load would give 0x04030201. Row 1 therefore starts with 0x090A0B0C at 0x901110.
  auto word = [&](std::size_t at) {
    return std::uint32_t{colours[at]} << 24 | std::uint32_t{colours[at + 1]} << 16 |
           std::uint32_t{colours[at + 2]} << 8 | colours[at + 3];
  };
  std::vector<LogEntry> expected;
  for (std::uint32_t row = 0; row < 8; ++row) {
    expected.push_back({board::Access::Write, 4, 0x901100 + 16 * row, word(8 * row)});
    expected.push_back({board::Access::Write, 4, 0x901104 + 16 * row, word(8 * row + 4)});
  }
  EXPECT_EQ(patternWrites, expected);
}

TEST_F(DrawingTest, ColourPatternsAreRefusedAbove8Bits) {
  start(k32);
  std::array<BYTE, 64> colours{};
  Op2dRequest r = screenRequest(0, 0, 8, 8, 0xF0);
  r.pattern.colorPattern = colours.data();
  // The refusal must come before the first register write, so that a refused request leaves the
  // engine's state as it was.
  hw().clearLog();
  EXPECT_EQ(ops().colorPatternFill(&device(), &r), -2);
  EXPECT_TRUE(writes().empty());
}

// ROP 0xB8 (S where P is 0, else D... its truth table) with a monochrome brush
// runs pattern XOR, source AND, pattern XOR; the request comes back as given.
TEST_F(DrawingTest, TernaryRopsRunInPassesAndLeaveTheRequestUnchanged) {
  struct Case {
    BYTE rop;
    std::vector<std::uint32_t> logicCodes;
  };
  // Each list holds the logic codes of the passes in order. For 0xE2 the first XOR leaves D ^ P on
  // the screen, code 4 (destination AND NOT source) keeps that only where S is 0, and the last XOR
  // with P gives D there and P where S is 1. 0xC0 and 0xFC do not read the destination, so they
  // start with a plain copy, code 3.
  const Case cases[] = {{0x69, {6, 9}}, {0xB8, {6, 1, 6}}, {0xC0, {3, 1}}, {0xE2, {6, 4, 6}}, {0xFC, {3, 7}}};
  start(k32);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.rop});
    seedScreen(64, 64);
    Op2dRequest r = screenRequest(30, 30, 9, 7, c.rop);
    r.sourceX = 2;
    r.sourceY = 3;
    r.flags = kRequestMonoPattern | kRequestReadsPattern | kRequestReadsSource | kRequestReadsDestination;
    const BYTE rows[8] = {0xF0, 0x0F, 0xCC, 0x33, 0xAA, 0x55, 0xFF, 0x00};
    std::copy(std::begin(rows), std::end(rows), r.pattern.monoRows);
    r.foreground = 0xFFFFFF;
    r.background = 0;
    // The passes need other ROPs than the one asked for, so a slot that edits the caller's request
    // on the way must put it back. The copy lets memcmp check every byte of it afterwards.
    const Op2dRequest before = r;
    hw().clearLog();
    ASSERT_EQ(ops().copyScreenToScreen(&device(), &r), 0);
    EXPECT_EQ(valuesWritten(0x921110), c.logicCodes);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    // Pixel by pixel the ROP of pattern, source and destination.
    for (std::uint32_t y = 30; y < 37; ++y) {
      for (std::uint32_t x = 30; x < 39; ++x) {
        const std::uint32_t p = (rows[y & 7] >> (7 - (x & 7)) & 1) != 0 ? 0xFFFFFF : 0;
        // The source starts at (2, 3) and the target at (30, 30), hence the offsets 28 and 27. The
        // two rectangles do not overlap, so the source still holds its seed during all passes.
        const std::uint32_t s = seed(x - 28, y - 27, true), d = seed(x, y, true);
        std::uint32_t want = 0;
        for (unsigned bit = 0; bit < 24; ++bit) {
          // Pattern, source and destination bits form the index into the ROP byte. P = 1, S = 0, D
          // = 1 gives 5, and bit 5 of 0xB8 (10111000) is 1, so the result bit is set.
          const unsigned i = (p >> bit & 1) << 2 | (s >> bit & 1) << 1 | (d >> bit & 1);
          want |= (c.rop >> i & 1u) << bit;
        }
        ASSERT_EQ(pixel(x, y) & 0xFFFFFF, want) << x << "," << y;
      }
    }
  }
  // 0xB9 differs from 0xB8 in a single bit; it has to be refused with -2, not drawn as its
  // neighbour.
  Op2dRequest other = screenRequest(0, 0, 4, 4, 0xB9);
  other.flags = kRequestMonoPattern | kRequestReadsPattern;
  EXPECT_EQ(ops().copyScreenToScreen(&device(), &other), -2);
}

TEST_F(DrawingTest, OverlappingScreenCopiesInEveryDirection) {
  start(k32);
  struct Case {
    LONG dx, dy;
  };
  // The shift decides which corner the copy must start from. With (1, 1), pixel (21, 21) is the
  // target of (20, 20) and also the source of (22, 22), so a copy from the top left would
  // overwrite it before reading it. The two mixed shifts need the other corners.
  for (const Case& c : {Case{1, 1}, Case{-1, -1}, Case{3, -2}, Case{-2, 3}}) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    seedScreen(64, 64);
    Op2dRequest r = screenRequest(20 + c.dx, 20 + c.dy, 16, 12, 0xCC);
    r.sourceX = 20;
    r.sourceY = 20;
    ASSERT_EQ(ops().copyScreenToScreen(&device(), &r), 0);
    for (std::uint32_t y = 0; y < 12; ++y) {
      for (std::uint32_t x = 0; x < 16; ++x) {
        ASSERT_EQ(pixel(20 + c.dx + x, 20 + c.dy + y), seed(20 + x, 20 + y, true)) << x << "," << y;
      }
    }
  }
}

// A 1-bit source from bit 5 of its word: sent from the word's start with
// the target moved 5 pixels left; the clip window keeps the rectangle.
TEST_F(DrawingTest, MonochromeExpansionFromTheMiddleOfAWord) {
  start(k32);
  seedScreen(80, 40);
  std::array<BYTE, 8 * 3> bits{};  // 3 rows of 8 bytes
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(0x5B * (i + 1));
  Op2dRequest r = screenRequest(40, 10, 30, 3, 0xCC);
  r.sourceX = 5;
  r.sourceBits = bits.data();
  r.sourceStride = 8;
  r.sourceKind = kKindDib;
  r.foreground = 0xFFFFFF;
  r.background = 0x000080;
  hw().clearLog();
  ASSERT_EQ(ops().expandMonoToScreen(&device(), &r), 0);
  // The clip corners are packed x first and the second one is exclusive: 40 + 30 = 70 and 10 + 3 =
  // 13. This window hides the five leading bits that are sent along with each row.
  EXPECT_EQ(valuesWritten(0xAC1050).front(), 40u << 16 | 10);
  EXPECT_EQ(valuesWritten(0xAC1054).front(), 70u << 16 | 13);
  // Here y is in the upper half and x in the lower, the reverse of the clip corners. Each row
  // starts at 40 - 5 = 35, and the closing 0 clears the offset after the last row.
  EXPECT_EQ(valuesWritten(0xA00818), (std::vector<std::uint32_t>{10u << 16 | 35, 11u << 16 | 35, 12u << 16 | 35, 0}));
  EXPECT_EQ(valuesWritten(0xA60000).size(), 6u);  // pixels 5..34: two words a row
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 34; x < 72; ++x) {
      const bool inside = x >= 40 && x < 70;
      // Outside the rectangle the bit index is forced to 0, so that the lookup below stays within
      // the 24 bytes.
      const std::uint32_t sx = inside ? x - 40 + 5 : 0;
      const bool on = (bits[8 * y + sx / 8] >> (7 - sx % 8) & 1) != 0;
      ASSERT_EQ(pixel(x, 10 + y), inside ? (on ? 0xFFFFFFu : 0x80u) : seed(x, 10 + y, true)) << x;
    }
  }
  // A target left of column 0: the row's position keeps y.
  Op2dRequest left = r;
  // The start column becomes 2 - 9 = -7, which is 0xFFF9 in 16 bits. Without the cut to 16 bits
  // the sign would spill over the row number in the upper half.
  left.destinationX = 2;
  left.sourceX = 9;
  hw().clearLog();
  ASSERT_EQ(ops().expandMonoToScreen(&device(), &left), 0);
  EXPECT_EQ(valuesWritten(0xA00818).front(), 10u << 16 | 0xFFF9);
}

TEST_F(DrawingTest, GlyphsArePackedByTheirWidth) {
  struct Case {
    LONG width, height;
    std::uint32_t port;  // where the data words go
    std::size_t words;
  };
  const Case cases[] = {
      {8, 9, 0, 3},          // four rows a word: 0xB28580, then 0xB28480 twice
      {16, 5, 0, 3},         // two rows a word
      {24, 4, 0xA68000, 4},  // a row a word, three bytes
      {32, 3, 0xA68000, 3},
      {33, 2, 0xA60000, 4},  // two words a row, the last under the mask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    restartDriver();
    start(k32);
    seedScreen(80, 40);
    // Rows are rounded up to whole bytes and not padded to words: 33 pixels take 5 bytes, 24 take
    // 3. Reading the last 24-pixel row as a full word would run past the buffer.
    const LONG rowBytes = (c.width + 7) / 8;
    // Exactly the glyph's bytes, the last row's last byte the end of it.
    std::vector<BYTE> glyph(static_cast<std::size_t>(rowBytes * c.height));
    for (std::size_t i = 0; i < glyph.size(); ++i) glyph[i] = static_cast<BYTE>(0xA7 * (i + 3) ^ (i << 3));
    // textBegin sets the colour and the clip rectangle for the glyphs up to textEnd. The log is
    // cleared after it, so only the words of the glyph itself are counted.
    ASSERT_EQ(ops().textBegin(&device(), 0, 0, 80, 40, 0x00C0FFEE, kKindScreen), 0);
    hw().clearLog();
    ASSERT_EQ(ops().textDrawGlyphs(&device(), 7, 9, c.width, c.height, glyph.data()), 0);
    if (c.port == 0) {
      // A port of 0 in the table means the data is split over two ports, a pair for glyphs up to 8
      // wide and another for those up to 16. The sum must match: 9 rows at four a word, or 5 rows
      // at two a word, are both 3 words.
      const bool narrow = c.width <= 8;
      std::size_t words = valuesWritten(narrow ? 0xB28580 : 0xB28500).size();
      words += valuesWritten(narrow ? 0xB28480 : 0xB28400).size();
      EXPECT_EQ(words, c.words);
    } else {
      EXPECT_EQ(valuesWritten(c.port).size(), c.words);
    }
    ASSERT_EQ(ops().textEnd(&device()), 0);
    for (LONG y = 0; y < c.height; ++y) {
      // Two extra columns are checked on the right. For the 33-pixel glyph they fall on the unused
      // bits of its fifth byte, which may be set but must not be drawn.
      for (LONG x = 0; x < c.width + 2; ++x) {
        const bool on = x < c.width && (glyph[static_cast<std::size_t>(y * rowBytes + x / 8)] >> (7 - x % 8) & 1) != 0;
        const std::uint32_t px = 7 + static_cast<std::uint32_t>(x), py = 9 + static_cast<std::uint32_t>(y);
        ASSERT_EQ(pixel(px, py), on ? 0xC0FFEEu : seed(px, py, true)) << x << "," << y;
      }
    }
  }
}

TEST_F(DrawingTest, ConstantAlphaGoesToTheTopByteAndBlends) {
  start(k32);
  fb().setColourPixel(0, 100, 100, 0x00FF0000);  // the source
  fb().setColourPixel(0, 200, 100, 0x000000FF);  // the destination
  Op2dRequest r = screenRequest(200, 100, 1, 1, 0xCC);
  r.sourceX = 100;
  r.sourceY = 100;
  r.flags = 0x80 | kRequestAlphaBlend;
  // The constant alpha travels in the pattern colour's low byte and has to reach the register
  // shifted up to the top byte.
  r.pattern.color = 0x80;
  hw().clearLog();
  ASSERT_EQ(ops().blendScreenToScreenAlpha(&device(), &r), 0);
  EXPECT_EQ(valuesWritten(0x92111C), std::vector<std::uint32_t>{0x80000000});
  EXPECT_EQ(valuesWritten(0x921110), std::vector<std::uint32_t>{0x2EF});
  // The source weighs 0x80 of 255 and the destination the remaining 0x7F, so full red becomes 0x80
  // and full blue 0x7F.
  EXPECT_EQ(pixel(200, 100), 0x0080007Fu);
}

TEST_F(DrawingTest, LinesLeaveOutTheirLastPixelAndClose) {
  start(k32);
  seedScreen(40, 40);
  const LinePoint points[] = {{5, 5}, {15, 5}, {15, 9}};
  LineRequest r{3, points, 0x00ABCDEF, nullptr, 0xF0, kLineStartsFigure | kLineCloses, kKindScreen};
  hw().clearLog();
  ASSERT_EQ(ops().drawLines(&device(), &r), 0);
  // The colour is sent byte-swapped: 0x00ABCDEF becomes 0xEFCDAB00.
  EXPECT_EQ(valuesWritten(0xB28000), std::vector<std::uint32_t>{0xEFCDAB00});
  // Only the end points are listed, x in the upper half. Three points give two lines, and the
  // closing flag adds a third back to (5, 5).
  EXPECT_EQ(valuesWritten(0xB25400), (std::vector<std::uint32_t>{15u << 16 | 5, 15u << 16 | 9, 5u << 16 | 5}));
  // Every line leaves its last pixel to the next line's start, so (15, 5) is checked in the second
  // loop. In a closed figure each corner is thus drawn once.
  for (std::uint32_t x = 5; x < 15; ++x) EXPECT_EQ(pixel(x, 5), 0xABCDEFu) << x;
  for (std::uint32_t y = 5; y < 9; ++y) EXPECT_EQ(pixel(15, y), 0xABCDEFu) << y;
  // The closing line from (15, 9) to (5, 5): x-major, halves away from (15, 9).
  EXPECT_EQ(pixel(15, 9), 0xABCDEFu);
  // The closing line covers 10 columns and 4 rows. At x = 10 it is halfway, at y = 7; at x = 6 it
  // has climbed 3.6 rows, and 5.4 rounds to 5.
  EXPECT_EQ(pixel(10, 7), 0xABCDEFu);
  EXPECT_EQ(pixel(6, 5), 0xABCDEFu);
  EXPECT_EQ(pixel(16, 5), seed(16, 5, true));
}

TEST_F(DrawingTest, GradientsStepEachChannelAndSkipEmptyRectangles) {
  start(k32);
  Op2dRequest r = screenRequest(10, 10, 256, 4, 0xCC);
  r.flags = 0x81;
  const BYTE colours[8] = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x80, 0x00, 0x00};  // red to blue and half green
  // The eight bytes are two colours of four, each as blue, green, red and an unused byte: 0xFF0000
  // on the left and 0x0080FF on the right.
  std::copy(std::begin(colours), std::end(colours), r.pattern.gradient);
  ASSERT_EQ(ops().gradientFill(&device(), &r), 0);
  EXPECT_EQ(pixel(10, 10), 0xFF0000u);
  // Column 128 of 256 is the midpoint, so red has fallen to about 0x7F, green has risen to 0x40
  // and blue to 0x80. One unit of tolerance allows for rounding in the steps.
  const std::uint32_t mid = pixel(10 + 128, 12);
  EXPECT_NEAR(static_cast<int>(mid >> 16), 0x7F, 1);
  EXPECT_NEAR(static_cast<int>(mid >> 8 & 0xFF), 0x40, 1);
  EXPECT_NEAR(static_cast<int>(mid & 0xFF), 0x80, 1);
  EXPECT_EQ(hw().peek(0x90040C), 0u);
  Op2dRequest empty = r;
  // An empty rectangle counts as done: the slot answers 0, not a refusal, and writes no register.
  empty.width = 0;
  hw().clearLog();
  EXPECT_EQ(ops().gradientFill(&device(), &empty), 0);
  EXPECT_TRUE(writes().empty());
}

// Host memory to the screen and back through the CPU, and translated bytes.
TEST_F(DrawingTest, CpuCopiesMoveTheSameBytes) {
  for (const Mode& mode : {k8, k32}) {
    SCOPED_TRACE(mode.bits);
    restartDriver();
    start(mode);
    const ULONG bpp = mode.bits / 8;
    std::vector<BYTE> dib(64 * 16 * bpp);
    for (std::size_t i = 0; i < dib.size(); ++i) dib[i] = static_cast<BYTE>(i * 31 + 7);
    Op2dRequest r = screenRequest(33, 17, 13, 5, 0xCC);
    r.sourceX = 3;
    r.sourceY = 2;
    r.sourceBits = dib.data();
    r.sourceStride = static_cast<LONG>(64 * bpp);
    r.sourceKind = kKindDib;
    ASSERT_EQ(ops().copyMemoryToScreen(&device(), &r), 0);
    std::vector<BYTE> back(dib.size());
    // The way back swaps the two positions, so the rectangle lands in the second buffer at the
    // offsets it had in the first and both can be compared at one index. At 32 bits this includes
    // the fourth byte of each pixel, which must survive the trip.
    Op2dRequest b = screenRequest(3, 2, 13, 5, 0xCC);
    b.sourceX = 33;
    b.sourceY = 17;
    b.destinationBits = back.data();
    b.destinationStride = static_cast<LONG>(64 * bpp);
    b.destinationKind = kKindDib;
    ASSERT_EQ(ops().copyScreenToMemory(&device(), &b), 0);
    for (std::size_t y = 2; y < 7; ++y) {
      for (std::size_t x = 3 * bpp; x < 16 * bpp; ++x) {
        ASSERT_EQ(back[y * 64 * bpp + x], dib[y * 64 * bpp + x]) << x << "," << y;
      }
    }
    // With GDI drawing into one buffer, the CPU copies take the plain copy ROP and refuse this
    // XOR. The same slot does accept 0x66 once all buffers are drawn, as the last test shows.
    Op2dRequest xor_ = r;
    xor_.rop = 0x66;
    EXPECT_EQ(ops().copyMemoryToScreen(&device(), &xor_), -2);
    EXPECT_EQ(ops().copyScreenToMemory(&device(), &xor_), -2);
    std::array<ULONG, 256> vector{};
    for (std::size_t i = 0; i < vector.size(); ++i) vector[i] = static_cast<ULONG>(0x10101 * (255 - i));
    Op2dRequest t = r;
    // An indexed source has one byte per pixel at either depth, so the same memory is now read as
    // rows of 64 bytes. Pixel (3, 2) is byte 131, value 131 * 31 + 7 = 0xE4 after the cut to a
    // byte, and its entry is 255 - 228 = 0x1B in each channel.
    t.sourceStride = 64;
    t.table.translation = vector.data();
    ASSERT_EQ(ops().copyIndexedToScreen(&device(), &t), 0);
    const ULONG want = vector[dib[2 * 64 + 3]];
    EXPECT_EQ(pixel(33, 17), mode.bits == 32 ? want : (want & 0xFF));
  }
}

}  // namespace
}  // namespace qltest

namespace qltest {
namespace {

// A credit of 3 before a group of 5 writes: the FIFO count is read again
// before the first of them.
TEST_F(DrawingTest, AShortCreditIsRefreshedBeforeTheGroup) {
  start(k32);
  Op2dRequest r = screenRequest(0, 0, 2, 2, 0xF0);
  for (LONG credit : {3, 5}) {
    SCOPED_TRACE(credit);
    // This first fill takes care of claiming the engine, so that nothing but the credit check can
    // come ahead of the second fill's writes.
    ASSERT_EQ(ops().solidFill(&device(), &r), 0);  // the engine claimed
    // The credit is the driver's own count of free FIFO entries in the board information. A solid
    // fill makes five writes: 3 is too few and forces a read of the count, while exactly 5 must do
    // without one.
    info().fifoCredit = credit;
    hw().clearLog();
    ASSERT_EQ(ops().solidFill(&device(), &r), 0);
    const std::vector<LogEntry> log = hw().log();
    ASSERT_FALSE(log.empty());
    const bool readFirst = log.front().access == board::Access::Read && log.front().offset == 0xA41440;
    EXPECT_EQ(readFirst, credit < 5);
  }
}

// Colour keys leave the key's pixels; per-pixel alpha adds a premultiplied
// source over what it covers; both from the screen and from host memory.
TEST_F(DrawingTest, KeyedAndAlphaBlendsFromScreenAndMemory) {
  start(k32);
  constexpr ULONG kKey = 0x00FF00FF;
  const std::uint32_t source[4] = {kKey, 0x00102030, 0x80402010, 0xFF00FF00};  // the last two carry alpha
  const std::uint32_t under = 0x00808080;
  for (std::uint32_t x = 0; x < 4; ++x) {
    fb().setColourPixel(0, 10 + x, 10, source[x]);
    for (std::uint32_t y = 20; y < 23; ++y) fb().setColourPixel(0, 10 + x, y, under);
  }
  // The two pixels copied are the key itself and an ordinary colour, so one must leave the grey
  // beneath and the other replace it. Each blend in this test has its own target row, 20 to 22, to
  // keep the results apart.
  Op2dRequest key = screenRequest(10, 20, 2, 1, 0xCC);
  key.sourceX = 10;
  key.sourceY = 10;
  key.flags = 0x80 | kRequestColorKey;
  key.foreground = key.background = kKey;
  ASSERT_EQ(ops().blendScreenToScreenKey(&device(), &key), 0);
  EXPECT_EQ(pixel(10, 20), under);
  EXPECT_EQ(pixel(11, 20), 0x00102030u);
  EXPECT_EQ(hw().peek(0xA00404), 0x40u);

  std::vector<std::uint32_t> host(source, source + 4);
  Op2dRequest memoryKey = key;
  memoryKey.destinationY = 21;
  memoryKey.sourceX = 0;
  memoryKey.sourceY = 0;
  memoryKey.sourceBits = reinterpret_cast<const BYTE*>(host.data());
  memoryKey.sourceStride = 16;
  memoryKey.sourceKind = kKindDib;
  ASSERT_EQ(ops().blendMemoryToScreenKey(&device(), &memoryKey), 0);
  EXPECT_EQ(pixel(10, 21), under);
  EXPECT_EQ(pixel(11, 21), 0x00102030u);

  Op2dRequest alpha = memoryKey;
  alpha.destinationY = 22;
  // Column 2 skips the key tests' pixels and starts at the two with alpha, one partly and one
  // fully opaque.
  alpha.sourceX = 2;
  alpha.flags = 0x80 | kRequestAlphaBlend | kRequestPerPixelAlpha;
  ASSERT_EQ(ops().blendMemoryToScreenAlpha(&device(), &alpha), 0);
  // 0x80402010 over grey: each channel s + 0x80 * 0x7F / 255.
  EXPECT_EQ(pixel(10, 22) & 0xFFFFFF, 0x00402010u + 0x00404040u);
  // Alpha 0xFF leaves the destination a weight of 0, so no grey comes through.
  EXPECT_EQ(pixel(11, 22) & 0xFFFFFF, 0x0000FF00u);
}

// The device key's switch to draw GDI into every buffer, taken at the mode
// set, holds for host copies as for the engine's fills: both reach the back
// buffer too.
TEST_F(DrawingTest, TheDeviceKeysAllBuffersSwitchTakesHostCopiesToEveryBuffer) {
  for (const Mode& mode : {k8, k32}) {
    SCOPED_TRACE(mode.bits);
    restartDriver();
    // The value must be in the device key before start, because the mode set reads it there; the
    // loop sets it anew after every restart.
    setDeviceText("DrawAllGdiBuffers", "TRUE");
    start(mode);
    const bool deep = mode.bits == 32;
    for (unsigned b = 0; b < 2; ++b) {
      for (std::uint32_t x = 5; x < 7; ++x) fb().setColourPixel(b, x, 5, 0);
    }
    Op2dRequest fill = screenRequest(5, 5, 1, 1, 0xF0);
    fill.pattern.color = deep ? 0x123456 : 0x5A;
    ASSERT_EQ(ops().solidFill(&device(), &fill), 0);
    // At 8 bits only the first byte of this word is read as the pixel, 0xA5 on a little-endian
    // machine.
    const std::uint32_t host = deep ? 0xABCDEF : 0xA5;
    Op2dRequest copy = screenRequest(6, 5, 1, 1, 0xCC);
    copy.sourceBits = reinterpret_cast<const BYTE*>(&host);
    copy.sourceStride = 4;
    copy.sourceKind = kKindDib;
    ASSERT_EQ(ops().copyMemoryToScreen(&device(), &copy), 0);
    for (unsigned b = 0; b < 2; ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(fb().colourPixel(b, 5, 5), fill.pattern.color);
      EXPECT_EQ(fb().colourPixel(b, 6, 5), host);
    }
  }
}

// While GDI draws into every buffer the host copy goes through the screen
// window with the ROP, once per buffer when it reads the destination and
// the mode word packs pixels (8 bits per pixel).
TEST_F(DrawingTest, TheAllBuffersCopyRunsOncePerBufferForDestinationRops) {
  for (const Mode& mode : {k8, k32}) {
    SCOPED_TRACE(mode.bits);
    restartDriver();
    start(mode);
    ASSERT_NE(info().pfnSetDrawAllGdiBuffers, nullptr);
    // Here the switch is thrown through the driver's own callback after the mode set, not through
    // the device key.
    info().pfnSetDrawAllGdiBuffers(&pdevOf(pdev_), 1);
    const bool deep = mode.bits == 32;
    // The buffers start with different contents, so a result computed from one and written to both
    // would show. At 8 bits, 0xF0 XOR 0x0F is 0xFF and 0xF0 XOR 0x3C is 0xCC.
    fb().setColourPixel(0, 5, 5, deep ? 0x0000FF : 0x0F);
    fb().setColourPixel(1, 5, 5, deep ? 0x00FF00 : 0x3C);
    const std::uint32_t host = deep ? 0xFF0000 : 0xF0;
    Op2dRequest r = screenRequest(5, 5, 1, 1, 0x66);  // source XOR destination
    r.sourceBits = reinterpret_cast<const BYTE*>(&host);
    r.sourceStride = 4;
    r.sourceKind = kKindDib;
    hw().clearLog();
    ASSERT_EQ(ops().copyMemoryToScreen(&device(), &r), 0);
    const ULONG word = info().engineConfig[qlnt::t2d::kDestinationMode];
    // At 8 bits the first pass clears bit 0x8000 of the mode word, the second clears 0x4000 and
    // sets 0x8000, and the last write puts the full word back for later drawing. At 32 bits one
    // write of the unchanged word serves both buffers.
    const std::vector<std::uint32_t> modes =
        deep ? std::vector<std::uint32_t>{word}
             : std::vector<std::uint32_t>{word & ~0x8000u, (word & ~0xC000u) | 0x8000, word};
    EXPECT_EQ(valuesWritten(0xA00804), modes);
    EXPECT_EQ(fb().colourPixel(0, 5, 5), deep ? 0xFF00FFu : 0xFFu);
    EXPECT_EQ(fb().colourPixel(1, 5, 5), deep ? 0xFFFF00u : 0xCCu);
  }
}

}  // namespace
}  // namespace qltest
