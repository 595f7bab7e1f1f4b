// The software fragment operations on small memory surfaces: blending on
// every layout against GL 1.1's blend equation, the alpha and stencil tests
// and operations, the logical operations, dithering, the masked write and
// the read, the fog factor and fog, coverage, and the stage driver over two
// buffers.
#include "core/fragment_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/selection_words.h"
#include "dsm_harness.h"

namespace {

// A layout as a test describes it: bytes, channel shifts and maxima (0: no
// such channel), and the unit the fragment's alpha is given in.
struct Layout {
  DWORD code;
  const char* name;
  int bytes;
  // Red, green, blue, alpha. pack() skips the shift of a channel whose maximum is 0, so the 33 in
  // such places reaches only the record, through describe().
  DWORD shift[4];
  DWORD max[4];
  // Needed even where the buffer stores no alpha, because the source alpha factors still read the
  // fragment's alpha: 255 steps for 888, 15 for 444, 7 for 332.
  float alphaUnit;
};

// Tests pick rows by position (0 is 8888, 1 is 4444, 2 is 888, 4 is 332), so a new layout belongs
// at the end.
const Layout kRgbLayouts[] = {
    {DSM_LAYOUT_8888, "8888", 4, {16, 8, 0, 24}, {255, 255, 255, 255}, 255.0f},
    {DSM_LAYOUT_4444, "4444", 2, {8, 4, 0, 12}, {15, 15, 15, 15}, 15.0f},
    {DSM_LAYOUT_888, "888", 4, {16, 8, 0, 33}, {255, 255, 255, 0}, 255.0f},
    {DSM_LAYOUT_444, "444", 2, {8, 4, 0, 33}, {15, 15, 15, 0}, 15.0f},
    {DSM_LAYOUT_332, "332", 1, {5, 2, 0, 33}, {7, 7, 3, 0}, 7.0f},
};

// Masks each channel to its maximum before shifting, so an oversized value cannot spill into its
// neighbour. {1, 2, 3, 1} packs to 0x1123 in 4444 and to 0x2B in 332, where the alpha is dropped.
DWORD pack(const Layout& l, const int c[4]) {
  DWORD pixel = 0;
  for (int i = 0; i < 4; ++i) {
    if (l.max[i] != 0) pixel |= (static_cast<DWORD>(c[i]) & l.max[i]) << l.shift[i];
  }
  return pixel;
}

class FragmentOpsTest : public dsmtest::DsmTest {
 public:
  void SetUp() override {
    DsmTest::SetUp();
    r = record();
    // Tests start in RGBA mode with the simple write flag set. The colour index cases clear the
    // first flag, and the tests that write through colorBuffers clear the second.
    r->rmmf = RMMF_COLOR_RGBA | RMMF_FB_SIMPLE_WRITE;
    fragment = DsmFragment{};
    // Points into the record, so a fog or coverage value that a test stores in spanValues is also
    // what the fragment sees.
    fragment.values = r->spanValues.values;
    fragment.pixel = surface.data();
    std::memcpy(r->ditherMatrix, kDither, sizeof kDither);
  }

  // The record's generic descriptor for a layout, and the destination pixel.
  void describe(const Layout& l, DWORD pixel) {
    r->pixelBytesFb = l.bytes;
    for (int i = 0; i < 4; ++i) {
      r->channelShift[i] = l.shift[i];
      // A layout without alpha still gets an alpha mask, taken from alphaUnit (255 for 888, 7 for
      // 332), so the record keeps the scale of the fragment's alpha. Other absent channels get 0.
      r->channelMask[i] = l.max[i] != 0 ? l.max[i] : (i == 3 ? static_cast<DWORD>(l.alphaUnit) : 0);
    }
    // Every call opens the write mask again, so a test that wants a partial mask has to set it
    // after describe().
    r->colorWriteMask = 0xFFFFFFFF;
    setPixel(pixel, l.bytes);
  }
  void setPixel(DWORD pixel, int bytes) {
    // Clearing the whole surface leaves zeros behind the pixel, which the masked write test relies
    // on to notice a write that runs too far. The copy takes the low bytes of the DWORD, as on a
    // little-endian machine.
    std::fill(surface.begin(), surface.end(), 0);
    std::memcpy(surface.data(), &pixel, static_cast<std::size_t>(bytes));
  }
  DWORD pixel(int bytes) const {
    // Starting from zero keeps the upper bits clear for one and two byte pixels, so the result
    // compares directly with a packed DWORD.
    DWORD value = 0;
    std::memcpy(&value, surface.data(), static_cast<std::size_t>(bytes));
    return value;
  }

  // Four rows of four, indexed by the low two bits of y and then of x. Pixel (5, 2) is row 2,
  // column 1, entry 1; pixel (7, 3) is row 3, column 3, entry 15.
  static constexpr BYTE kDither[16] = {10, 2, 8, 0, 6, 14, 4, 12, 9, 1, 11, 3, 5, 13, 7, 15};
  DsmPrivateContext* r = nullptr;
  // Passed by hand to the single stages. The stage driver takes no fragment argument and works on
  // r->fragment instead, so tests of the driver must fill that one.
  DsmFragment fragment{};
  // Larger than the widest pixel of four bytes, so the byte after the pixel can be inspected.
  std::array<BYTE, 16> surface{};
  BYTE stencil = 0;
};

// GL 1.1's blend: C = Cs * S + Cd * D, clamped to [0, 1], in the layout's
// channel steps; a buffer without alpha reads alpha 1.
float glBlend(GLenum src, GLenum dst, const float s[4], const float d[4], int c) {
  // Colours are fractions from 0 to 1 and c is the channel being computed. The source flag matters
  // only to GL_SRC_ALPHA_SATURATE, whose factor for the alpha channel is 1.
  auto factor = [&](GLenum f, bool source) -> float {
    switch (f) {
      case GL_ZERO: return 0.0f;
      case GL_ONE: return 1.0f;
      case GL_SRC_COLOR: return s[c];
      case GL_ONE_MINUS_SRC_COLOR: return 1.0f - s[c];
      case GL_DST_COLOR: return d[c];
      case GL_ONE_MINUS_DST_COLOR: return 1.0f - d[c];
      case GL_SRC_ALPHA: return s[3];
      case GL_ONE_MINUS_SRC_ALPHA: return 1.0f - s[3];
      case GL_DST_ALPHA: return d[3];
      case GL_ONE_MINUS_DST_ALPHA: return 1.0f - d[3];
      // With source alpha 1.0 over destination alpha 0.8 the colour factor is 0.2. A buffer
      // without alpha has destination alpha 1, which makes it 0.
      case GL_SRC_ALPHA_SATURATE: return source && c == 3 ? 1.0f : std::min(s[3], 1.0f - d[3]);
      default: return -100.0f;
    }
  };
  // For GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA with red 0.8 over 0.2 and source alpha 0.6, this
  // is 0.8 * 0.6 + 0.2 * 0.4 = 0.56, or 142.8 steps in 8888.
  float v = s[c] * factor(src, true) + d[c] * factor(dst, false);
  return std::clamp(v, 0.0f, 1.0f);
}

TEST_F(FragmentOpsTest, BlendingMatchesGlOnEveryLayoutAndFactor) {
  const GLenum sources[] = {GL_ZERO,      GL_ONE,       GL_DST_COLOR,           GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                            GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
  const GLenum destinations[] = {GL_ZERO,      GL_ONE,       GL_SRC_COLOR,           GL_ONE_MINUS_SRC_COLOR,
                                 GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
  // Fragment colours and destinations as fractions of the channel maxima.
  const float colours[][4] = {{0.8f, 0.4f, 0.1f, 0.6f}, {1.0f, 0.0f, 0.5f, 0.25f}, {0.3f, 0.9f, 1.0f, 1.0f}};
  const float destinations01[][4] = {{0.2f, 0.6f, 1.0f, 0.4f}, {1.0f, 1.0f, 0.0f, 0.8f}};
  for (const Layout& l : kRgbLayouts) {
    r->pixelLayout = l.code;
    DsmFragmentOp blend = dsmBlendMember(l.code);
    ASSERT_NE(blend, nullptr);
    for (GLenum src : sources) {
      for (GLenum dst : destinations) {
        r->blendSrc = src;
        r->blendDst = dst;
        for (const auto& colour : colours) {
          for (const auto& dest : destinations01) {
            SCOPED_TRACE(testing::Message() << l.name << " src 0x" << std::hex << src << " dst 0x" << dst);
            int d[4];
            float dn[4];
            float sn[4];
            for (int c = 0; c < 4; ++c) {
              // A maximum of 1 stands in for an absent alpha to avoid dividing by zero; pack()
              // then leaves the value out of the pixel.
              DWORD max = l.max[c] != 0 ? l.max[c] : 1;
              d[c] = static_cast<int>(std::lround(dest[c] * static_cast<float>(max)));
              // The expected result starts from the rounded channel that the surface really holds,
              // not from the ideal fraction. Green 0.6 in 332 is stored as 4, so the equation uses
              // 4/7.
              dn[c] = l.max[c] != 0 ? static_cast<float>(d[c]) / static_cast<float>(max) : 1.0f;
              float unit = c == 3 ? l.alphaUnit : static_cast<float>(l.max[c]);
              fragment.color[c] = colour[c] * unit;
              sn[c] = colour[c];
            }
            describe(l, pack(l, d));
            for (bool generic : {false, true}) {
              // Blending leaves its result in fragment.color, so the source colour is loaded again
              // before the second variant runs.
              for (int c = 0; c < 4; ++c) fragment.color[c] = colour[c] * (c == 3 ? l.alphaUnit : l.max[c]);
              (generic ? dsmBlendGeneric : blend)(*r, fragment);
              // Converts the blended float colour to the integer channels compared below.
              dsmFragmentDither(*r, fragment);
              // Alpha is compared only where the buffer stores it, since the blend leaves the
              // fragment's alpha alone on the other layouts.
              const int channels = l.max[3] != 0 ? 4 : 3;
              for (int c = 0; c < channels; ++c) {
                const float expected = glBlend(src, dst, sn, dn, c) * static_cast<float>(l.max[c]);
                // One channel step of tolerance covers the rounding to an integer, at most half a
                // step, and small differences in how the factors are computed.
                EXPECT_LE(std::fabs(static_cast<float>(fragment.channels[c]) - expected), 1.0f)
                    << (generic ? "generic" : "member") << " channel " << c;
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(FragmentOpsTest, LayoutsWithoutAlphaReadDestinationAlphaAsOne) {
  struct Row {
    GLenum src;
    GLenum dst;
    float red;  // of the fragment red 200 over destination red 100, layout 888
  };
  // Destination alpha counts as 1, so GL_DST_ALPHA keeps the full 200 and GL_ONE_MINUS_DST_ALPHA
  // removes the source, leaving 100. Saturation takes min(128/255, 0) = 0, and 200 + 100 stops at
  // 255.
  const Row rows[] = {
      {GL_DST_ALPHA, GL_ZERO, 200.0f},
      {GL_ONE_MINUS_DST_ALPHA, GL_ONE, 100.0f},
      {GL_SRC_ALPHA_SATURATE, GL_ZERO, 0.0f},
      {GL_ZERO, GL_DST_ALPHA, 100.0f},
      {GL_ONE, GL_ONE, 255.0f},  // clamped
  };
  for (const Row& row : rows) {
    // Red sits at bit 16 in 888, so this is destination red 100 with green and blue 0.
    describe(kRgbLayouts[2], 100u << 16);
    r->blendSrc = row.src;
    r->blendDst = row.dst;
    fragment.color[0] = 200.0f;
    fragment.color[3] = 128.0f;
    dsmBlend888(*r, fragment);
    EXPECT_FLOAT_EQ(fragment.color[0], row.red) << row.src << " " << row.dst;
    EXPECT_EQ(fragment.color[3], 128.0f);  // alpha not written
  }
}

// A full path through the generic members on a descriptor of each layout
// stores the pixel that the layout member's channels pack into.
TEST_F(FragmentOpsTest, GenericMembersOnADescriptorMatchTheLayoutMembers) {
  r->blendSrc = GL_SRC_ALPHA;
  r->blendDst = GL_ONE_MINUS_SRC_ALPHA;
  r->logicOp = GL_XOR;
  r->remf = REMF_BLEND | REMF_COLOR_LOGIC_OP | REMF_DITHER;
  // The position selects the dither entry, so both passes must use the same one for their channels
  // to agree.
  fragment.x = 5;
  fragment.y = 2;
  for (const Layout& l : kRgbLayouts) {
    SCOPED_TRACE(l.name);
    // These values fit every layout in the table; blue 3 is already the maximum of 332.
    const int dest[4] = {1, 2, 3, 1};
    const float colour[4] = {0.9f, 0.5f, 0.2f, 0.7f};
    describe(l, pack(l, dest));
    for (int c = 0; c < 4; ++c) fragment.color[c] = colour[c] * (c == 3 ? l.alphaUnit : l.max[c]);
    // The first pass calls blend, dither and logical operation by hand and never writes, so the
    // surface still holds the original destination for the second pass.
    dsmBlendMember(l.code)(*r, fragment);
    dsmFragmentDither(*r, fragment);
    dsmLogicOpMember(l.code)(*r, fragment);
    int expected[4];
    std::copy(std::begin(fragment.channels), std::end(fragment.channels), expected);

    // The first pass has overwritten the colour, so the driver needs the original again.
    for (int c = 0; c < 4; ++c) fragment.color[c] = colour[c] * (c == 3 ? l.alphaUnit : l.max[c]);
    r->colorBuffers[0] = surface.data();
    r->colorBufferCount = 1;
    r->rmmf &= ~RMMF_FB_SIMPLE_WRITE;
    // With offset 0 the pixel lies at the very start of the colour buffer, where pixel() reads it.
    fragment.pixelOffset = 0;
    // The driver sees only this copy, so it has to be taken after the colour, position and offset
    // are set.
    r->fragment = fragment;
    dsmRunFragmentOps(*r, false);
    EXPECT_EQ(pixel(l.bytes), pack(l, expected));
    // Restores the fixture's flag so that the next layout's hand-run pass starts in the same state
    // as the first.
    r->rmmf |= RMMF_FB_SIMPLE_WRITE;
  }
}

TEST_F(FragmentOpsTest, AlphaTestFunctions) {
  r->channelMask[3] = 255;
  r->alphaRef = 100.5f;  // GL reference times 255, plus 0.5
  struct Row {
    GLenum func;
    bool below, equal, above;
  };
  // An enumerant that is no GL comparison, here 0x1234, is expected to reject every fragment, like
  // GL_NEVER.
  const Row rows[] = {
      {GL_NEVER, false, false, false},   {GL_LESS, true, false, false},    {GL_EQUAL, false, true, false},
      {GL_LEQUAL, true, true, false},    {GL_GREATER, false, false, true}, {GL_NOTEQUAL, true, false, true},
      {GL_GEQUAL, false, true, true},    {GL_ALWAYS, true, true, true},    {0x1234, false, false, false},
  };
  for (const Row& row : rows) {
    r->alphaFunc = row.func;
    // The test works on rounded alphas against a reference of 100: 99.0 gives 99, 99.6 gives 100
    // and so counts as equal, and 101.2 gives 101.
    const std::pair<float, bool> cases[] = {{99.0f, row.below}, {99.6f, row.equal}, {101.2f, row.above}};
    for (auto [alpha, pass] : cases) {
      fragment.color[3] = alpha;
      // The flag starts as the opposite of the expected outcome, so the stage has to both set and
      // clear it and cannot pass by leaving it alone.
      fragment.flags = pass ? 0 : DSM_FRAGMENT_ALPHA_PASSED;
      dsmFragmentAlphaTest(*r, fragment);
      EXPECT_EQ((fragment.flags & DSM_FRAGMENT_ALPHA_PASSED) != 0, pass) << row.func << " alpha " << alpha;
    }
  }
}

TEST_F(FragmentOpsTest, StencilTestUsesTheValueMaskAndAppliesTheFailOperation) {
  fragment.stencilPtr = &stencil;
  // Applied to the reference and the stored value alike, so only the low nibble takes part in the
  // comparison.
  r->stencilValueMask = 0x0F;
  r->stencilRef = 0x05;
  r->stencilMax = 0xFF;
  r->stencilFailOp[0] = GL_INVERT;
  r->stencilWriteMask = 0xFF;
  struct Row {
    GLenum func;
    BYTE value;
    bool pass;
  };
  // GL puts the reference on the left: GL_LESS passes for 0x36 because 5 < 6, and GL_GREATER fails
  // for 0x15 because 5 > 5 is false.
  const Row rows[] = {
      {GL_EQUAL, 0xF5, true},  // high bits masked away
      {GL_EQUAL, 0x06, false},    {GL_LESS, 0x36, true},      {GL_LESS, 0x05, false},  {GL_LEQUAL, 0x05, true},
      {GL_GREATER, 0x04, true},   {GL_GREATER, 0x15, false},  {GL_NOTEQUAL, 0x25, false}, {GL_GEQUAL, 0x05, true},
      {GL_ALWAYS, 0x00, true},    {GL_NEVER, 0x05, false},
  };
  for (const Row& row : rows) {
    r->stencilFunc = row.func;
    stencil = row.value;
    dsmFragmentStencilTest(*r, fragment);
    // The flags are not reset between rows, so a failing row after a passing one also shows that
    // the stage clears the bit.
    EXPECT_EQ((fragment.flags & DSM_FRAGMENT_STENCIL_PASSED) != 0, row.pass) << row.func << " " << int(row.value);
    // A pass leaves the stored value alone. A failure inverts the whole byte, not just the bits of
    // the value mask: 0x06 becomes 0xF9.
    EXPECT_EQ(stencil, row.pass ? row.value : static_cast<BYTE>(~row.value)) << row.func;
  }
}

TEST_F(FragmentOpsTest, StencilOperationsWithFullAndPartialWriteMasks) {
  fragment.stencilPtr = &stencil;
  r->stencilRef = 0x5A;
  r->stencilMax = 0xFF;
  struct Row {
    GLenum op;
    BYTE before;
    BYTE full;     // write mask 0xFF
    BYTE partial;  // write mask 0x0F: the high nibble kept
  };
  // The operation runs on the whole value and the write mask merges the result afterwards. GL_INCR
  // takes 0x3F to 0x40, and with mask 0x0F the old high nibble gives 0x30; GL_DECR takes 0x40 to
  // 0x3F, stored as 0x4F. An unknown operation keeps the value.
  const Row rows[] = {
      {GL_KEEP, 0x37, 0x37, 0x37},    {GL_ZERO, 0x37, 0x00, 0x30},    {GL_REPLACE, 0x37, 0x5A, 0x3A},
      {GL_INVERT, 0x37, 0xC8, 0x38},  {GL_INCR, 0x37, 0x38, 0x38},    {GL_INCR, 0x3F, 0x40, 0x30},
      {GL_INCR, 0xFF, 0xFF, 0xFF},    {GL_DECR, 0x37, 0x36, 0x36},    {GL_DECR, 0x00, 0x00, 0x00},
      {GL_DECR, 0x40, 0x3F, 0x4F},    {0x9999, 0x37, 0x37, 0x37},
  };
  for (const Row& row : rows) {
    r->rmmf &= ~RMMF_STENCIL_MASK;
    r->stencilWriteMask = 0xFF;
    stencil = row.before;
    dsmFragmentStencilOp(*r, fragment, row.op);
    EXPECT_EQ(stencil, row.full) << std::hex << row.op << " full";

    // The flag and the mask are switched together: the full mask runs with the flag clear, the
    // partial mask with it set.
    r->rmmf |= RMMF_STENCIL_MASK;
    r->stencilWriteMask = 0x0F;
    stencil = row.before;
    dsmFragmentStencilOp(*r, fragment, row.op);
    EXPECT_EQ(stencil, row.partial) << std::hex << row.op << " partial";
  }
  // GL_INCR stops at the largest stencil value.
  r->rmmf &= ~RMMF_STENCIL_MASK;
  // A maximum below 0xFF shows that the limit comes from the record and not from the width of the
  // byte.
  r->stencilMax = 0x0F;
  stencil = 0x0F;
  dsmFragmentStencilOp(*r, fragment, GL_INCR);
  EXPECT_EQ(stencil, 0x0F);
}

TEST_F(FragmentOpsTest, SixteenLogicOpsOnEveryLayout) {
  // In the low nibble, 1010 against 1100, each pairing of source and destination bits occurs once,
  // so on channels of four bits or more the sixteen operations give sixteen different results.
  constexpr int s = 0x5A;
  constexpr int d = 0x3C;
  struct Row {
    GLenum op;
    // m is the channel's maximum. The inverting operations mask with it because ~ also sets the
    // bits above the channel: GL_NOR of 0xA and 0xC in four bits is ~0xE & 0xF = 1.
    int (*result)(int s, int d, int m);
  };
  const Row rows[] = {
      {GL_CLEAR, [](int, int, int) { return 0; }},
      {GL_AND, [](int s, int d, int) { return s & d; }},
      {GL_AND_REVERSE, [](int s, int d, int m) { return s & ~d & m; }},
      {GL_COPY, [](int s, int, int) { return s; }},
      {GL_AND_INVERTED, [](int s, int d, int m) { return ~s & d & m; }},
      {GL_NOOP, [](int, int d, int) { return d; }},
      {GL_XOR, [](int s, int d, int) { return s ^ d; }},
      {GL_OR, [](int s, int d, int) { return s | d; }},
      {GL_NOR, [](int s, int d, int m) { return ~(s | d) & m; }},
      {GL_EQUIV, [](int s, int d, int m) { return ~(s ^ d) & m; }},
      {GL_INVERT, [](int, int d, int m) { return ~d & m; }},
      {GL_OR_REVERSE, [](int s, int d, int m) { return (s | ~d) & m; }},
      {GL_COPY_INVERTED, [](int s, int, int m) { return ~s & m; }},
      {GL_OR_INVERTED, [](int s, int d, int m) { return (~s | d) & m; }},
      {GL_NAND, [](int s, int d, int m) { return ~(s & d) & m; }},
      {GL_SET, [](int, int, int m) { return m; }},
  };
  std::vector<Layout> layouts(std::begin(kRgbLayouts), std::end(kRgbLayouts));
  // The index layouts have a single channel, kept in slot 0; the zero maxima make pack() and the
  // comparison skip the other three.
  layouts.push_back({DSM_LAYOUT_INDEX12, "index12", 2, {0, 33, 33, 33}, {0xFFF, 0, 0, 0}, 1.0f});
  layouts.push_back({DSM_LAYOUT_INDEX8, "index8", 1, {0, 33, 33, 33}, {0xFF, 0, 0, 0}, 1.0f});
  layouts.push_back({DSM_LAYOUT_INDEX4, "index4", 1, {0, 33, 33, 33}, {0xF, 0, 0, 0}, 1.0f});
  for (const Layout& l : layouts) {
    for (const Row& row : rows) {
      for (bool generic : {false, true}) {
        // The comparison assumes that the index layouts' codes are not below DSM_LAYOUT_INDEX12
        // and that the colour layouts' codes are.
        if (generic && l.code >= DSM_LAYOUT_INDEX12) continue;  // the descriptor serves colour layouts
        SCOPED_TRACE(testing::Message() << l.name << " op 0x" << std::hex << row.op << (generic ? " generic" : ""));
        int dest[4];
        for (int c = 0; c < 4; ++c) dest[c] = d & static_cast<int>(l.max[c]);
        describe(l, pack(l, dest));
        // Has to follow describe(), which would clear the extra bits again.
        if (l.code == DSM_LAYOUT_INDEX4) setPixel(0xF0u | static_cast<DWORD>(dest[0]), 1);  // bits 7-4 ignored
        r->logicOp = row.op;
        // Source channels are trimmed to the layout first, since the operations expect values
        // within the channel's range. Absent channels get a value too, but it is not compared.
        for (int c = 0; c < 4; ++c) fragment.channels[c] = s & static_cast<int>(l.max[c] != 0 ? l.max[c] : 0xFF);
        (generic ? dsmLogicOpGeneric : dsmLogicOpMember(l.code))(*r, fragment);
        for (int c = 0; c < 4; ++c) {
          const int m = static_cast<int>(l.max[c]);
          if (m == 0) continue;
          EXPECT_EQ(fragment.channels[c], row.result(s & m, dest[c], m))
              << "channel " << c;
        }
      }
    }
  }
}

TEST_F(FragmentOpsTest, DitherRoundsOrAddsTheMatrixEntry) {
  // Without REMF_DITHER the colour is rounded to the nearest integer, and a half goes up: 2.49
  // gives 2 and 2.5 gives 3.
  fragment.color[0] = 2.49f;
  fragment.color[1] = 2.5f;
  fragment.color[2] = 254.6f;
  fragment.color[3] = 0.0f;
  dsmFragmentDither(*r, fragment);
  EXPECT_EQ(fragment.channels[0], 2);
  EXPECT_EQ(fragment.channels[1], 3);
  EXPECT_EQ(fragment.channels[2], 255);
  EXPECT_EQ(fragment.channels[3], 0);

  // At (5, 2) the matrix gives 1: (c * 16 + 0.5 + 1) >> 4.
  r->remf = REMF_DITHER;
  fragment.x = 5;
  fragment.y = 2;
  // The first two values straddle the threshold: 10.90 gives 174.4 + 1.5 = 175.9, and 175 >> 4 is
  // 10, while 10.91 gives 176.06, and 176 >> 4 is 11. Zero stays 0 because 1 >> 4 is 0.
  const std::pair<float, int> cases[] = {{10.90f, 10}, {10.91f, 11}, {0.0f, 0}, {14.9375f, 15}};
  for (auto [colour, channel] : cases) {
    fragment.color[0] = colour;
    dsmFragmentDither(*r, fragment);
    EXPECT_EQ(fragment.channels[0], channel) << colour;
  }
  fragment.x = 7;
  fragment.y = 3;  // entry 15
  // The largest entry lifts even a small fraction: 161.6 + 0.5 + 15 = 177.1, and 177 >> 4 is 11.
  fragment.color[0] = 10.1f;
  dsmFragmentDither(*r, fragment);
  EXPECT_EQ(fragment.channels[0], 11);
}

TEST_F(FragmentOpsTest, MaskedWriteKeepsMaskedBitsOnEveryPixelWidth) {
  struct Row {
    const Layout* layout;
    DWORD before;
    DWORD writeMask;
    int channels[4];
    DWORD after;
  };
  const Layout& l8888 = kRgbLayouts[0];
  const Layout& l4444 = kRgbLayouts[1];
  const Layout& l332 = kRgbLayouts[4];
  // The write mask covers pixel bits, not channels. In 8888, 0x00FF00FF replaces red and blue and
  // keeps alpha 0x11 and green 0x33; in 332, 0x1C covers just green, so 0xFF becomes 0xE3.
  const Row rows[] = {
      {&l8888, 0x11223344, 0xFFFFFFFF, {0xAA, 0xBB, 0xCC, 0xDD}, 0xDDAABBCC},
      {&l8888, 0x11223344, 0x00FF00FF, {0xAA, 0xBB, 0xCC, 0xDD}, 0x11AA33CC},
      {&l4444, 0x1234, 0xFFFF, {0xA, 0xB, 0xC, 0xD}, 0xDABC},
      {&l4444, 0x1234, 0xF0F0, {0xA, 0xB, 0xC, 0xD}, 0xD2B4},
      {&l332, 0x00, 0xFF, {7, 0, 3, 0}, 0xE3},
      {&l332, 0xFF, 0x1C, {0, 0, 0, 0}, 0xE3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.layout->name);
    describe(*row.layout, row.before);
    r->colorWriteMask = row.writeMask;
    std::copy(std::begin(row.channels), std::end(row.channels), fragment.channels);
    dsmFragmentWriteMasked(*r, fragment);
    EXPECT_EQ(pixel(row.layout->bytes), row.after);
    EXPECT_EQ(surface[static_cast<std::size_t>(row.layout->bytes)], 0) << "wrote past the pixel";
  }
  // Without alpha the integer alpha is dropped before the write.
  describe(kRgbLayouts[2], 0);
  r->colorWriteMask = 0xFFFFFFFF;
  const int channels[4] = {1, 2, 3, 0x7F};
  std::copy(std::begin(channels), std::end(channels), fragment.channels);
  dsmFragmentWriteMasked(*r, fragment);
  EXPECT_EQ(pixel(4), 0x010203u);
  EXPECT_EQ(fragment.channels[3], 0);
}

// The stage replaces fragment.color with fractions from 0 to 1, whereas the blend members work in
// channel steps, so the two scales must not be mixed. An absent alpha reads as 1.
TEST_F(FragmentOpsTest, ReadDestGivesChannelsAsFractions) {
  describe(kRgbLayouts[1], 0xF80F);  // A 15, R 8, G 0, B 15
  dsmFragmentReadDest(*r, fragment);
  EXPECT_FLOAT_EQ(fragment.color[0], 8.0f / 15.0f);
  EXPECT_FLOAT_EQ(fragment.color[1], 0.0f);
  EXPECT_FLOAT_EQ(fragment.color[2], 1.0f);
  EXPECT_FLOAT_EQ(fragment.color[3], 1.0f);
  describe(kRgbLayouts[4], 0xA5);  // R 5, G 1, B 1; no alpha
  dsmFragmentReadDest(*r, fragment);
  EXPECT_FLOAT_EQ(fragment.color[0], 5.0f / 7.0f);
  EXPECT_FLOAT_EQ(fragment.color[1], 1.0f / 7.0f);
  EXPECT_FLOAT_EQ(fragment.color[2], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(fragment.color[3], 1.0f);
}

TEST_F(FragmentOpsTest, ExponentialFogFactorFollowsTwoToTheMinusValue) {
  for (GLenum mode : {GL_EXP, GL_EXP2}) {
    r->fogMode = mode;
    // Negative values are included because GL_EXP uses the magnitude and GL_EXP2 the square. At
    // the upper end 3.7 squared is about 13.7, past the 13 from which the table below expects 0.
    for (float v = -3.0f; v <= 3.7f; v += 0.0173f) {
      r->spanValues.values[DSM_SPAN_FOG] = v;
      dsmFragmentFogFactor(*r, fragment);
      // The span value is the exponent to base two, not to base e, so any density has to be worked
      // into it beforehand.
      const double exponent = mode == GL_EXP ? std::fabs(v) : static_cast<double>(v) * v;
      EXPECT_NEAR(fragment.fogFactor, std::exp2(-exponent), 1.1 / 4095) << mode << " " << v;
    }
  }
  struct Row {
    GLenum mode;
    float value;
    float factor;
  };
  // Exponential fog ends at 0 for large, infinite and NaN values, and -1 gives 0.5 through its
  // magnitude. Linear fog takes the value itself as the factor, clamped to the range 0 to 1.
  const Row rows[] = {
      {GL_EXP, 0.0f, 1.0f},     {GL_EXP, 13.0f, 0.0f},  {GL_EXP, 40.0f, 0.0f},    {GL_EXP, -1.0f, 0.5f},
      {GL_EXP2, 4.0f, 0.0f},    {GL_EXP, INFINITY, 0.0f}, {GL_EXP, NAN, 0.0f},
      {GL_LINEAR, 0.25f, 0.25f}, {GL_LINEAR, 1.7f, 1.0f}, {GL_LINEAR, -0.3f, 0.0f}, {GL_LINEAR, -0.0f, -0.0f},
  };
  for (const Row& row : rows) {
    r->fogMode = row.mode;
    r->spanValues.values[DSM_SPAN_FOG] = row.value;
    dsmFragmentFogFactor(*r, fragment);
    EXPECT_NEAR(fragment.fogFactor, row.factor, 1.0 / 4095) << row.mode << " " << row.value;
  }
  // GL_EXP at 12.99 keeps the shift within the word.
  r->fogMode = GL_EXP;
  r->spanValues.values[DSM_SPAN_FOG] = 12.99f;
  dsmFragmentFogFactor(*r, fragment);
  EXPECT_NEAR(fragment.fogFactor, std::exp2(-12.99), 1.0 / 4095);
}

TEST_F(FragmentOpsTest, FogBlendsRgbaAndClampsIndexes) {
  r->fogMode = GL_LINEAR;
  r->fogColor[0] = 1.0f;
  r->fogColor[1] = 0.5f;
  r->fogColor[2] = 0.0f;
  // The fog colour is a fraction while the fragment colour is in channel steps; this scale brings
  // the two together, so fog green 0.5 counts as 127.5.
  for (float& scale : r->channelScale) scale = 255.0f;
  r->spanValues.values[DSM_SPAN_FOG] = 0.25f;
  const float colour[4] = {100.0f, 200.0f, 40.0f, 77.0f};
  std::copy(std::begin(colour), std::end(colour), fragment.color);
  // The factor has to be computed first, because the fog stage reads it from the fragment.
  dsmFragmentFogFactor(*r, fragment);
  dsmFragmentFog(*r, fragment);
  // A factor of 0.25 keeps a quarter of the fragment and takes three quarters of the fog: 25 +
  // 191.25 = 216.25. Alpha is not fogged.
  EXPECT_FLOAT_EQ(fragment.color[0], 100.0f * 0.25f + 0.75f * 255.0f);
  EXPECT_FLOAT_EQ(fragment.color[1], 200.0f * 0.25f + 0.75f * 127.5f);
  EXPECT_FLOAT_EQ(fragment.color[2], 40.0f * 0.25f);
  EXPECT_FLOAT_EQ(fragment.color[3], 77.0f);

  // Colour index: the fog index's share is added, at most the largest index.
  r->rmmf &= ~RMMF_COLOR_RGBA;
  r->fogColor[0] = 300.0f;
  r->spanValues.values[DSM_SPAN_FOG] = 0.5f;
  fragment.color[0] = 20.0f;
  dsmFragmentFogFactor(*r, fragment);
  dsmFragmentFog(*r, fragment);
  // The fragment's index is not scaled by the factor: 20 + (1 - 0.5) * 300 = 170.
  EXPECT_FLOAT_EQ(fragment.color[0], 170.0f);
  fragment.color[0] = 200.0f;
  // The factor 0.5 is still in the fragment, so 200 + 150 = 350 is reached and held at 255.
  dsmFragmentFog(*r, fragment);
  EXPECT_FLOAT_EQ(fragment.color[0], 255.0f);
}

TEST_F(FragmentOpsTest, CoverageScalesAlphaOrFillsTheIndexLowBits) {
  r->spanValues.values[DSM_SPAN_COVERAGE] = 0.5f;
  fragment.color[3] = 200.0f;
  dsmFragmentCoverage(*r, fragment);
  EXPECT_FLOAT_EQ(fragment.color[3], 100.0f);

  r->rmmf &= ~RMMF_COLOR_RGBA;
  fragment.color[0] = 37.25f;
  dsmFragmentCoverage(*r, fragment);
  // Coverage replaces the low four bits of the index and keeps the fraction: 37 has 32 above those
  // bits, 0.5 * 15 rounds to 8, and 32 + 8 + 0.25 = 40.25. Full coverage fills in 15.
  EXPECT_FLOAT_EQ(fragment.color[0], 40.25f);
  r->spanValues.values[DSM_SPAN_COVERAGE] = 1.0f;
  fragment.color[0] = 37.25f;
  dsmFragmentCoverage(*r, fragment);
  EXPECT_FLOAT_EQ(fragment.color[0], 47.25f);
}

// Each buffer is blended from the fragment's own colour, not from the
// previous buffer's result.
TEST_F(FragmentOpsTest, StageDriverBlendsEachBufferFromTheKeptColour) {
  std::array<BYTE, 8> second{};
  describe(kRgbLayouts[0], 0x80100000);  // alpha 128, red 16
  // Both buffers start with the same pixel, so equal results show that each blend had the same
  // source colour.
  std::memcpy(second.data(), surface.data(), 4);
  r->colorBuffers[0] = surface.data();
  r->colorBuffers[1] = second.data();
  r->colorBufferCount = 2;
  r->rmmf &= ~RMMF_FB_SIMPLE_WRITE;
  r->remf = REMF_BLEND;
  r->blendSrc = GL_ONE;
  r->blendDst = GL_ONE;
  r->fragment.pixelOffset = 0;
  // Green and blue are not set; the expected pixels rely on them being zero in the record's
  // fragment.
  r->fragment.color[0] = 100.0f;
  r->fragment.color[3] = 10.0f;
  dsmRunFragmentOps(*r, false);
  DWORD first = 0;
  DWORD other = 0;
  std::memcpy(&first, surface.data(), 4);
  std::memcpy(&other, second.data(), 4);
  // Alpha is 10 + 128 = 0x8A and red 100 + 16 = 0x74. Had the second buffer been blended from the
  // first one's result, its red would be 116 + 16 = 0x84.
  EXPECT_EQ(first, 0x8A740000u);
  EXPECT_EQ(other, 0x8A740000u);

  // Single: dither and write once, at the fragment's pixel.
  r->fragment.pixel = surface.data();
  r->fragment.color[0] = 1.0f;
  r->fragment.color[3] = 2.0f;
  // REMF_BLEND and both buffers are still set up, yet the colour replaces the pixel unblended: red
  // 1 and alpha 2 give 0x02010000, where blending would have added 0x74 to the red.
  dsmRunFragmentOps(*r, true);
  std::memcpy(&first, surface.data(), 4);
  EXPECT_EQ(first, 0x02010000u);
}

// The module's names act on the current context's state.
TEST_F(FragmentOpsTest, ModuleNamesUseTheCurrentContext) {
  r->rmmf &= ~RMMF_COLOR_RGBA;
  r->spanValues.values[DSM_SPAN_COVERAGE] = 0.5f;
  fragment.color[0] = 37.25f;
  // Takes no record argument and has to find it through the current context; the result equals
  // that of the direct call in the coverage test.
  _qlTalvorDSM_fragmentCoverage(&fragment);
  EXPECT_FLOAT_EQ(fragment.color[0], 40.25f);
  // With no context current the call must return without touching the fragment, so the index stays
  // 37.25.
  makeCurrent(nullptr);
  fragment.color[0] = 37.25f;
  _qlTalvorDSM_fragmentCoverage(&fragment);
  EXPECT_FLOAT_EQ(fragment.color[0], 37.25f);
}

}  // namespace
