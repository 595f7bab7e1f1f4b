// The pixel data port takes a command stream's group of words a row's span
// at a time: each case writes the same words once as single register
// writes and once as groups of a stream, on the same seeded planes, and
// expects the same colour buffers, depth-and-stencil words, occlusion
// result and port position afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drawing_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;

// Offsets of registers that the cases pass to write() next to the named reg:: ones, up to
// kFillConfig2d. The three constants after that are no offsets: two bits of a register's value and
// the size of a group.
constexpr std::uint32_t kFragmentMode = 0xE00404;
constexpr std::uint32_t kBlend = 0xD21110;
constexpr std::uint32_t kDepthStencilMask = 0xD21120;
constexpr std::uint32_t kStencil = 0xD21124;
constexpr std::uint32_t kAlphaTest = 0xD21128;
constexpr std::uint32_t kRasterDepth = 0x921164;
constexpr std::uint32_t kRasterFog = 0x921160;
constexpr std::uint32_t kFogColour = 0xD21134;
constexpr std::uint32_t kFillConfig2d = 0xA00804;
// This and kDepthWrite are bits of the value that goes to kDepthStencilMask; the depth cases write
// both, 0x10100000. The stencil case writes 0xFF to the same register instead.
constexpr std::uint32_t kLess = 1u << 28;
constexpr std::uint32_t kDepthWrite = 0x100000;
// The port has this many data registers in each direction, so word k goes to register k % 30.
// SetUp, portRegister and both ways of writing rely on the same number.
constexpr std::uint32_t kGroupWords = 30;

using Registers = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// One run of words at the port: the state it starts from, where it starts, which way it goes and
// how long it is. The same case drives the single writes and the stream.
struct PortRowCase {
  const char* name;
  bool drawing;
  Registers registers;  // written before the planes are seeded
  bool leftward;
  // May be negative, for a run that starts left of the window; prepare() packs it into 16 bits.
  int column;  // the port's position in window pixels
  int row;
  std::uint32_t words;
  bool draws;  // some pixel changes
};

// gtest looks this up by argument type and prints the case's name in a failure, not the raw bytes
// of the struct.
void PrintTo(const PortRowCase& c, std::ostream* out) { *out << c.name; }

// Screen pixels around the window's lower rows, wide enough for the runs
// that leave it.
constexpr int kFirstX = DrawingTest::kLeft - 64;
// One past the last column, while kLastY is itself the last row: the loops in prepare() and
// planes() test x with < and y with <=, and must stay alike so that what is compared is what was
// seeded.
constexpr int kLastX = DrawingTest::kLeft + DrawingTest::kSize + 64;
constexpr int kFirstY = DrawingTest::kBottom - 12;
constexpr int kLastY = DrawingTest::kBottom + 1;

// A fixed scramble with no state, so each run gets the same seed and the same words. The shift
// binds before the xor: the last step is n ^ (n >> 15), which folds high bits into the low ones,
// where narrow pixel formats look.
std::uint32_t mixed(std::uint32_t n) {
  n = (n ^ 0x5BD1E995u) * 0x9E3779B1u;
  return n ^ n >> 15;
}

class PortRowFixture : public DrawingTest {
 protected:
  // A snapshot of what a run can change: both colour buffers, the depth-and-stencil words and the
  // result register. The vectors are filled in the same pixel order, so equal snapshots mean equal
  // pixels.
  struct Planes {
    std::vector<std::uint32_t> front;
    std::vector<std::uint32_t> back;
    std::vector<std::uint32_t> depthStencil;
    std::uint32_t result = 0;
    // Compares the result word too, so two snapshots with the same pixels but different results
    // are unequal.
    bool operator==(const Planes&) const = default;
  };

  // Each plane on its own, so a failure says which one differs.
  static void expectSame(const Planes& single, const Planes& grouped) {
    // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ on the vectors would print
    // their elements.
    EXPECT_TRUE(single.front == grouped.front);
    EXPECT_TRUE(single.back == grouped.back);
    EXPECT_TRUE(single.depthStencil == grouped.depthStencil);
    EXPECT_EQ(single.result, grouped.result);
  }

  // Clip rectangles are set to pass nothing while the port registers are touched, then switched
  // off again; without the last write the cases that don't set kClipRectEnable would draw nothing
  // either.
  void SetUp() override {
    DrawingTest::SetUp();
    // A stream's group takes the row path at registers the board has seen
    // written before: every port register once, where nothing is drawn.
    write(reg::kClipRectEnable, reg::kClipRectsNone);
    for (std::uint32_t k = 0; k < kGroupWords; ++k) {
      write(reg::kPortRight + 4 * k, 0);
      write(reg::kPortLeft + 4 * k, 0);
    }
    write(reg::kClipRectEnable, 0);
  }

  // Puts the board in the case's starting state, and is called again before each run and for the
  // final look at the seed. The order matters: registers first, since some lists fill planes
  // themselves, then the seed straight into the frame buffer past masks and tests, and the port
  // position last, after the writes that could disturb it.
  void prepare(const PortRowCase& c) {
    BoardKnobs knobs = board->knobs();
    knobs.drawing = c.drawing;
    board->setKnobs(knobs);
    for (const auto& [r, v] : c.registers) write(r, v);
    FrameBuffer& fb = board->frameBuffer();
    for (int y = kFirstY; y <= kLastY; ++y) {
      for (int x = kFirstX; x < kLastX; ++x) {
        // Differs for each pixel as long as x stays below 4096. The three planes take n, n + 1 and
        // n + 2, so the words at one pixel come from different inputs, and a write that lands in
        // the wrong plane shows.
        const auto n = static_cast<std::uint32_t>(y * 4096 + x);
        fb.setColourPixel(0, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), mixed(n));
        fb.setColourPixel(1, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), mixed(n + 1));
        fb.setDepthStencil(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), mixed(n + 2));
      }
    }
    // Result 0 is selected before it is set to 0, so that a count left by an earlier run does not
    // reach the snapshot; planes() selects the same one to read it.
    write(reg::kResultSelect, 0);
    write(reg::kResult, 0);
    // Row in the high half, column in the low half. Column -25 in row 6 becomes 0x0006FFE7;
    // without the mask the sign bits of a negative column would overwrite the row.
    write(reg::kPortPosition, static_cast<std::uint32_t>(c.row) << 16 | (static_cast<std::uint32_t>(c.column) & 0xFFFF));
  }

  // Reads the area that prepare() seeded, pixels straight from the frame buffer and the result
  // through its register. Selecting the result is a register write, so this cannot be const.
  Planes planes() {
    Planes p;
    const FrameBuffer& fb = board->frameBuffer();
    for (int y = kFirstY; y <= kLastY; ++y) {
      for (int x = kFirstX; x < kLastX; ++x) {
        p.front.push_back(fb.colourPixel(0, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
        p.back.push_back(fb.colourPixel(1, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
        p.depthStencil.push_back(fb.depthStencil(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
      }
    }
    write(reg::kResultSelect, 0);
    p.result = read(reg::kResult);
    return p;
  }

  // The k-th data word of a run. It depends on k alone, so the single writes and the groups carry
  // the same data whatever way they are cut up.
  static std::uint32_t word(std::uint32_t k) { return mixed(k * 7 + 3); }
};

class PortRowTest : public PortRowFixture, public ::testing::WithParamInterface<PortRowCase> {
 protected:
  // Words cycle through the 30 registers of the case's direction: word 0 goes to the first, word
  // 29 to the last, and word 30 to the first again, 4 bytes apart.
  static std::uint32_t portRegister(const PortRowCase& c, std::uint32_t k) {
    return (c.leftward ? reg::kPortLeft : reg::kPortRight) + 4 * (k % kGroupWords);
  }

  // The planes after the case's words, then one more single word that
  // shows where the port went on to.
  Planes run(const PortRowCase& c, bool stream) {
    prepare(c);
    if (stream) {
      EngineStream s;
      // Cuts the run into groups of at most 30: 47 words become 30 and 17, 61 become 30, 30 and 1.
      // As k is a multiple of 30, each group starts at the first port register, just as the single
      // writes do.
      for (std::uint32_t k = 0; k < c.words; k += kGroupWords) {
        std::vector<std::uint32_t> group;
        for (std::uint32_t m = k; m < std::min(c.words, k + kGroupWords); ++m) group.push_back(word(m));
        s.group(portRegister(c, k), group);
      }
      draw(s);
    } else {
      for (std::uint32_t k = 0; k < c.words; ++k) write(portRegister(c, k), word(k));
    }
    // Written singly in both ways, so a port position that went wrong in the stream puts this word
    // on another pixel. In a case that expects no drawing it must fall outside as well.
    write(portRegister(c, 0), 0x80ABCDEF);
    return planes();
  }
};

// Runs the case on the same board twice; the prepare() inside run() wipes the first run's traces
// before the second. Equal snapshots alone would also pass if neither way drew, which the check at
// the end rules out.
TEST_P(PortRowTest, AGroupOfWordsWritesAsTheSingleWordsDo) {
  const PortRowCase& c = GetParam();
  const Planes single = run(c, false);
  const Planes grouped = run(c, true);
  expectSame(single, grouped);
  // The seed again, to see that the case drew at all.
  prepare(c);
  // No words follow this prepare(), so planes() gives the bare seed. The comparison is with the
  // grouped run, which by now has been held against the single one.
  EXPECT_EQ(planes() != grouped, c.draws);
}

// Bits of kFragmentMode, each turning on one stage; the cases set one at a time, and the stage's
// own registers follow in the same list.
constexpr std::uint32_t kDepthTest = 0x200;
constexpr std::uint32_t kStencilTest = 0x400;
constexpr std::uint32_t kAlphaTestOn = 0x10000;
constexpr std::uint32_t kBlendOrLogic = 0x40;
constexpr std::uint32_t kFogOn = 0x400000;

// Clip rectangles n at screen [left, right) x [top, bottom).
Registers clipRect(std::uint32_t n, std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom) {
  // Each rectangle takes two registers, 8 bytes apart from the next one's: its left and top, then
  // its right and bottom. Rectangle 1 from (112, 0) to (130, 2048) writes 0x00700000 at +8 and
  // 0x00820800 at +12. This does not enable it; bit n of kClipRectEnable does, so a case with
  // three rectangles adds 7.
  return {{reg::kClipRects + 8 * n, left << 16 | top}, {reg::kClipRects + 8 * n + 4, right << 16 | bottom}};
}

// Keeps the order of the parts and drops nothing, so where a register appears twice the later
// value is the one that stays.
Registers joined(std::initializer_list<Registers> parts) {
  Registers all;
  for (const Registers& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The clip-mask plane set on window columns [i0, i1) of rows 0 to 7, and
// turned on.
Registers clipMask(std::uint32_t i0, std::uint32_t i1) {
  // The order is part of the work: configuration 0x160000 holds while the rectangle is filled, and
  // 0x74000 is put back before the mask is turned on, so the port's words don't go where the fill
  // went. Columns 10 to 25 give position 0x000A0000 and size 0x000F0008, 15 wide and 8 high.
  return {{reg::kDrawConfig, 0x160000},   {reg::kFillValue, 1}, {reg::kRectPosition, i0 << 16},
          {reg::kFillSize, (i1 - i0) << 16 | 8}, {reg::kDrawConfig, 0x74000}, {reg::kMaskPlane, 1}};
}

// The pixel size is a power of two in bits: 3 for 8 bits, 4 for 16, 5 for 32. The write mask is as
// wide as the pixel.
const Registers kRgb332 = {{reg::kPixelSizeLog2, 3}, {reg::kDrawConfig, 0x44000}, {reg::kWriteMask, 0xFF}};
const Registers kRgb444 = {{reg::kPixelSizeLog2, 4}, {reg::kDrawConfig, 0x54000}, {reg::kWriteMask, 0xFFFF}};
const Registers kIndex8 = {{reg::kPixelSizeLog2, 3}, {reg::kDrawConfig, 0x04000}, {reg::kWriteMask, 0xFF}};
// Same draw configuration as kIndex8, but with 32-bit pixels and a mask with holes: bits 8 to 11
// and 20 to 23 must keep their seeded value.
const Registers kIndex32 = {{reg::kPixelSizeLog2, 5}, {reg::kDrawConfig, 0x04000}, {reg::kWriteMask, 0xFF0FF0FF}};

// Three cases expect no change: the row outside, the run outside and the rectangles that pass
// nothing. Names starting with "recorder" run with the drawing knob off. Many lengths lie just
// past a group, such as 31 and 61. In kBlend, bit 0x200 sets the blend cases (0x245) apart from
// logicOp (6). The case name becomes the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    PortRows, PortRowTest,
    ::testing::Values(
        PortRowCase{"inside", true, {}, false, 2, 5, 31, true},
        PortRowCase{"oneWord", true, {}, false, 9, 0, 1, true},
        PortRowCase{"oddWidthAcrossTheRightEdge", true, {}, false, 40, 3, 47, true},
        PortRowCase{"fromLeftOfTheWindow", true, {}, false, -25, 6, 61, true},
        PortRowCase{"leftwardAcrossTheLeftEdge", true, {}, true, 12, 2, 33, true},
        PortRowCase{"leftwardFromRightOfTheWindow", true, {}, true, 80, 4, 29, true},
        PortRowCase{"aRowOutsideTheWindow", true, {}, false, 2, 70, 31, false},
        PortRowCase{"wholeRunOutsideTheWindow", true, {}, false, -70, 1, 45, false},
        PortRowCase{"clipRectanglesSplitTheRow", true,
                    joined({clipRect(0, 105, 0, 115, 2048), clipRect(1, 112, 0, 130, 2048),
                            clipRect(2, 140, 0, 150, 290), {{reg::kClipRectEnable, 7}}}),
                    false, 0, 5, 60, true},
        PortRowCase{"clipRectanglesPassNothing", true, {{reg::kClipRectEnable, reg::kClipRectsNone}}, false, 0, 5, 20,
                    false},
        PortRowCase{"bothBuffersUnderTheWriteMask", true, {{reg::kDrawConfig, 0x7C000}, {reg::kWriteMask, 0x00F0F0}},
                    false, 3, 5, 30, true},
        PortRowCase{"frontIsBufferOne", true, {{reg::kBufferOrder, 3}}, true, 50, 5, 30, true},
        PortRowCase{"rowsDownwards", true, {{reg::kWriteControl, 0}, {reg::kOrigin, 290u << 16 | 100}}, false, 1, 3, 30,
                    true},
        PortRowCase{"rgb332", true, kRgb332, false, 5, 5, 37, true},
        PortRowCase{"rgb444", true, kRgb444, true, 40, 5, 37, true},
        PortRowCase{"colourIndex", true, kIndex8, false, 5, 5, 37, true},
        PortRowCase{"colourIndexIn32Bits", true, kIndex32, false, 5, 5, 37, true},
        PortRowCase{"recorderColourIndexIn32Bits", false, kIndex32, false, 40, 5, 37, true},
        PortRowCase{"depthTest", true,
                    {{kFragmentMode, kDepthTest}, {kDepthStencilMask, kLess | kDepthWrite}, {kRasterDepth, 0x80000000}},
                    false, 1, 5, 40, true},
        PortRowCase{"stencilTest", true,
                    {{kFragmentMode, kStencilTest}, {kDepthStencilMask, 0xFF}, {kStencil, 4u << 16 | 3u << 20 | 0xF000 | 8}},
                    false, 1, 5, 40, true},
        PortRowCase{"alphaTest", true, {{kFragmentMode, kAlphaTestOn}, {kAlphaTest, 4u << 16 | 32640}}, false, 1, 5, 40,
                    true},
        PortRowCase{"blend", true, {{kFragmentMode, kBlendOrLogic}, {kBlend, 0x200 | 4u << 4 | 5}}, true, 30, 5, 40,
                    true},
        PortRowCase{"logicOp", true, {{kFragmentMode, kBlendOrLogic}, {kBlend, 6}}, false, 1, 5, 40, true},
        PortRowCase{"blendOnAnIndexLayoutIsOff", true,
                    joined({kIndex8, {{kFragmentMode, kBlendOrLogic}, {kBlend, 0x200 | 4u << 4 | 5}}}), false, 1, 5, 40,
                    true},
        PortRowCase{"fog", true, {{kFragmentMode, kFogOn}, {kRasterFog, 0x60}, {kFogColour, 0x204080}}, false, 1, 5, 40,
                    true},
        PortRowCase{"clipMask", true, clipMask(10, 25), false, 1, 5, 40, true},
        PortRowCase{"recorder", false, {}, false, 40, 3, 47, true},
        PortRowCase{"recorderLeftwardUnderTheWriteMask", false, {{reg::kWriteMask, 0x0F0FF0}}, true, 12, 2, 33, true},
        PortRowCase{"recorderRgb332", false, kRgb332, false, -3, 5, 37, true},
        PortRowCase{"recorderClipRectangles", false,
                    joined({clipRect(0, 105, 0, 115, 2048), clipRect(1, 120, 0, 130, 2048), {{reg::kClipRectEnable, 3}}}),
                    false, 0, 5, 60, true},
        PortRowCase{"bitmapUnit", true, {{reg::kDrawConfig, 0x74000 | reg::kBitmapData}, {reg::kFillValue, 0x123456}},
                    false, 0, 5, 3, true},
        PortRowCase{"hostData", true, {{kFillConfig2d, 0x74000 | 0x80}, {reg::kFillValue, 0x654321}}, false, 0, 5, 3,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the port decodes once for a span is kept from group to group: each
// case streams a span, changes something, and streams on (in the same
// stream where the change is a register write, else in a second kick),
// against the same words written singly.
struct SpanChangeCase {
  // Also the test's name, under the same rules as in PortRowCase.
  const char* name;
  Registers first;    // written before the span
  Registers between;  // written between the two halves
  bool flipDrawing;   // the engine's drawing knob turned the other way between them
  // The knob's state for the first half; flipDrawing inverts it for the second. "Turned on" is
  // therefore flipDrawing true with drawing false.
  bool drawing;
};

void PrintTo(const SpanChangeCase& c, std::ostream* out) { *out << c.name; }

class PortSpanChangeTest : public PortRowFixture, public ::testing::WithParamInterface<SpanChangeCase> {
 protected:
  // One and a half groups, so each half is sent as 30 words and then 15, and the change falls
  // after a group that was not full.
  static constexpr std::uint32_t kHalf = 45;

  // Records the values through peek() before either way has written anything, and so before the
  // case's changes.
  void SetUp() override {
    PortRowFixture::SetUp();
    // Both ways start from the registers as they are now; the write
    // configuration last, so that the 2D units are off.
    for (const Registers* list : {&GetParam().first, &GetParam().between}) {
      for (const auto& [r, v] : *list) before_.emplace_back(r, board->peek(r));
    }
    before_.emplace_back(reg::kDrawConfig, board->peek(reg::kDrawConfig));
  }

  Planes run(const SpanChangeCase& c, bool stream) {
    // The first run leaves the case's changes in the registers; without this the second would
    // start with them already made.
    for (const auto& [r, v] : before_) write(r, v);
    // prepare() reads the knob, the registers and the position from this case; the word count of 0
    // and the last flag are not used there. Column -7 makes the span begin left of the window.
    prepare(PortRowCase{c.name, c.drawing, c.first, false, -7, 4, 0, true});
    // Turns the current knob around, whatever it is. The next run's prepare() sets it back to the
    // case's value.
    const auto flip = [&] {
      if (!c.flipDrawing) return;
      BoardKnobs knobs = board->knobs();
      knobs.drawing = !knobs.drawing;
      board->setKnobs(knobs);
    };
    if (stream) {
      // Adds the 45 words from `from` on. The second half gives groups of words 45 to 74 and 75 to
      // 89, both starting at the first port register.
      const auto half = [&](EngineStream& s, std::uint32_t from) {
        for (std::uint32_t k = from; k < from + kHalf; k += kGroupWords) {
          std::vector<std::uint32_t> group;
          for (std::uint32_t m = k; m < std::min(from + kHalf, k + kGroupWords); ++m) group.push_back(word(m));
          s.group(reg::kPortRight, group);
        }
      };
      EngineStream first;
      half(first, 0);
      // The knob belongs to the board and is no register, so it can't be changed from within a
      // stream: the first half has to be drawn before it is flipped.
      if (c.flipDrawing) {
        draw(first);
        for (const auto& [r, v] : c.between) write(r, v);
        flip();
        EngineStream second;
        half(second, kHalf);
        draw(second);
      } else {
        // Each change goes into the stream as a group of one word, between the halves, and the
        // stream is drawn once as a whole.
        for (const auto& [r, v] : c.between) first.group(r, {v});
        half(first, kHalf);
        draw(first);
      }
    } else {
      // Each half's words to the registers its groups write.
      for (std::uint32_t k = 0; k < kHalf; ++k) write(reg::kPortRight + 4 * (k % kGroupWords), word(k));
      for (const auto& [r, v] : c.between) write(r, v);
      flip();
      // Starts again at the first register, as the stream's second half does: word 45 goes to
      // register 0, not to 45 % 30 = 15.
      for (std::uint32_t k = 0; k < kHalf; ++k) write(reg::kPortRight + 4 * (k % kGroupWords), word(kHalf + k));
    }
    return planes();
  }

  // Register and value pairs in the order in which run() writes them back.
  Registers before_;
};

// Compares the two ways only; unlike the row test it does not ask whether anything was drawn.
TEST_P(PortSpanChangeTest, AChangeBetweenGroupsTakesEffectAsBetweenSingleWords) {
  const SpanChangeCase& c = GetParam();
  const Planes single = run(c, false);
  const Planes grouped = run(c, true);
  expectSame(single, grouped);
}

// The "nothing" case is the plain continuation of a span. "theNextRow" moves the port from row 4
// to row 6, column 3. The last four flip the drawing knob and so use two streams; the others put
// their change in the one stream.
INSTANTIATE_TEST_SUITE_P(
    PortSpans, PortSpanChangeTest,
    ::testing::Values(
        SpanChangeCase{"nothing", {}, {}, false, true},
        SpanChangeCase{"theNextRow", {}, {{reg::kPortPosition, 6u << 16 | 3}}, false, true},
        SpanChangeCase{"theWriteMask", {}, {{reg::kWriteMask, 0x00F0F0}}, false, true},
        SpanChangeCase{"theBackBufferToo", {}, {{reg::kDrawConfig, 0x7C000}}, false, true},
        SpanChangeCase{"theClipWindow", {}, {{reg::kClipWindowHigh, 130u << 16 | 300}}, false, true},
        SpanChangeCase{"aClipRectangle", {}, joined({clipRect(0, 100, 0, 120, 2048), {{reg::kClipRectEnable, 1}}}), false,
                       true},
        SpanChangeCase{"theBitmapUnit", {}, {{reg::kDrawConfig, 0x74000 | reg::kBitmapData}, {reg::kFillValue, 0x123456}},
                       false, true},
        SpanChangeCase{"hostData", {}, {{kFillConfig2d, 0x74000 | 0x80}, {reg::kFillValue, 0x654321}}, false, true},
        SpanChangeCase{"theDepthTest", {},
                       {{kFragmentMode, kDepthTest}, {kDepthStencilMask, kLess | kDepthWrite}, {kRasterDepth, 0x80000000}},
                       false, true},
        SpanChangeCase{"blending", {}, {{kFragmentMode, kBlendOrLogic}, {kBlend, 0x200 | 4u << 4 | 5}}, false, true},
        SpanChangeCase{"drawingTurnedOff", {}, {}, true, true},
        SpanChangeCase{"drawingTurnedOn", {}, {}, true, false},
        SpanChangeCase{"drawingTurnedOnUnderTheWriteMask", {}, {{reg::kWriteMask, 0x0F0FF0}}, true, false},
        SpanChangeCase{"drawingTurnedOnWhileBlending", {{kFragmentMode, kBlendOrLogic}, {kBlend, 0x200 | 4u << 4 | 5}},
                       {}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qltest
