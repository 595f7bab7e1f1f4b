// The software-textured pixel output: the span unit's words for spans and
// runs, the colour word, the page rule, polygon stipple, and the texture
// environment against GL 1.1's texture functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "core/dsm_harness.h"
#include "core/pixel_sw_stages.h"
#include "icd/ogl_texture.h"
#include "support/span_reader.h"
#include "texture/texel_conversion.h"
#include "texture/textured_family.h"

namespace {

using qlp::board::RegWrite;

DWORD bits(float v) { return std::bit_cast<DWORD>(v); }

// Each test fills the harness record's fragment by hand and calls the dsmTex functions on it
// directly, then checks either the raw register writes or the pixels the span reader recovers from
// them.
class TexturedOutputTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    DsmPrivateContext* r = record();
    r->rmmf = RMMF_COLOR_RGBA;
    for (float& s : r->channelScale) s = 255.0f;
    // The fragment holds pointers into the record's own spanValues, so a test that writes through
    // f().values or f().steps changes the record's storage too.
    f().values = r->spanValues.values;
    f().steps = r->spanValues.steps;
  }
  DsmFragment& f() { return record()->fragment; }
  void setColor(float r, float g, float b, float a) {
    f().color[0] = r;
    f().color[1] = g;
    f().color[2] = b;
    f().color[3] = a;
  }
  // A span of `n` pixels at (x, y) with depth 512 + 256 per pixel, every
  // pixel written with the triangle variant in the colours given.
  void span(int x, int y, const std::vector<DWORD>& colors) {
    DsmPrivateContext* r = record();
    f().x = x;
    f().y = y;
    f().values[DSM_SPAN_DEPTH] = 512.0f;
    f().steps[DSM_SPAN_DEPTH] = 256.0f;
    // The header takes its pixel count and depth step here, so the steps and start position must
    // be set before this call; the pixel loop then only supplies columns, depths and colours.
    dsmTexSpanHeader(*r, f(), static_cast<INT>(colors.size()));
    f().pixelIndex = 0;
    for (DWORD c : colors) {
      // Input words are alpha, red, green, blue from the top byte down, so 0x01000001 becomes
      // alpha 1, blue 1 and zero for red and green.
      setColor(static_cast<float>(c >> 16 & 0xFF), static_cast<float>(c >> 8 & 0xFF), static_cast<float>(c & 0xFF),
               static_cast<float>(c >> 24));
      dsmTexWriteSpanPixel(*r, f());
      // Column, pixel index and depth advance even when the stipple drops a pixel. A run that
      // reopens after a gap therefore has the right position: pixel 2 gets depth 512 + 2 * 256 =
      // 1024.
      ++f().x;
      ++f().pixelIndex;
      f().values[DSM_SPAN_DEPTH] += 256.0f;
    }
  }
  static std::vector<DWORD> registers(const std::vector<RegWrite>& writes) {
    std::vector<DWORD> regs;
    for (const RegWrite& w : writes) regs.push_back(w.reg);
    return regs;
  }
};

// The first six pairs are the span header and the last three open a run with its column, depth and
// colour. The row is sent as a negated float, so 0xC0E00000 is -7. Depth values are divided by
// 256: the step 64 becomes 0.25 and the depth 1024 becomes 4.
TEST_F(TexturedOutputTest, OnePixelSpanIsNinePairsInOrder) {
  f().x = 3;
  f().y = 7;
  f().values[DSM_SPAN_DEPTH] = 1024.0f;
  f().steps[DSM_SPAN_DEPTH] = 64.0f;
  setColor(10.0f, 20.0f, 30.0f, 40.0f);
  dsmTexSpanHeader(*record(), f(), 1);
  dsmTexWritePixel(*record(), f());
  const std::vector<RegWrite> expected = {
      {0xCC0100, bits(1.0f), 0}, {0xCC0108, 0, 0},          {0xCC0410, bits(1.0f), 0},
      {0xCC0414, bits(1.0f), 0}, {0xCC00E0, 0xC0E00000, 0}, {0xCC01C8, bits(0.25f), 0},
      {0xCC00C0, bits(3.0f), 0}, {0xCC01C0, bits(4.0f), 0}, {0xE0041C, 0x280A141E, 0},
  };
  EXPECT_EQ(writes(), expected);
}

TEST_F(TexturedOutputTest, ColourWordRoundsClampsAndTints) {
  struct Row {
    const char* name;
    DWORD rmmf;
    DWORD featureFlags;
    float color[4];
    DWORD word;
  };
  // Rounding adds a half before truncating, so 254.5 gives 0xFF and 254.49 gives 0xFE. RGBA
  // channels are clamped, with 1e20 held to 0xFF, while an index is masked instead: 0x1234 leaves
  // 0x34 in the red byte. The span-primitive flag forces green to 0xFF.
  const Row rows[] = {
      {"plain", RMMF_COLOR_RGBA, 0, {10.0f, 20.0f, 30.0f, 40.0f}, 0x280A141E},
      {"show span prims", RMMF_COLOR_RGBA, QL_FEATURE_SHOW_SPAN_PRIMS, {10.0f, 20.0f, 30.0f, 40.0f}, 0x280AFF1E},
      {"half rounds up", RMMF_COLOR_RGBA, 0, {254.5f, 254.49f, 0.5f, 0.49f}, 0x00FFFE01},
      {"channels held to a byte", RMMF_COLOR_RGBA, 0, {300.0f, -3.0f, 1e20f, 4095.0f}, 0xFFFF00FF},
      {"index keeps its low byte", 0, 0, {0x1234, 0.0f, 0.0f, 0.0f}, 0x00340000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->rmmf = row.rmmf;
    record()->featureFlags = row.featureFlags;
    setColor(row.color[0], row.color[1], row.color[2], row.color[3]);
    EXPECT_EQ(dsmTexColorWord(*record(), f()), row.word);
  }
}

// Only the first pixel of a run carries a column and depth. Later ones send just a colour through
// 0xE00420, and the reader derives their positions from the header's depth step, giving 768 and
// then 1024.
TEST_F(TexturedOutputTest, RunsOpenOnceAndTheReaderFollowsThem) {
  span(5, 2, {0x01000001, 0x02000002, 0x03000003});
  const std::vector<RegWrite> w = writes();
  const std::vector<DWORD> regs = {0xCC0100, 0xCC0108, 0xCC0410, 0xCC0414, 0xCC00E0, 0xCC01C8,
                                   0xCC00C0, 0xCC01C0, 0xE0041C, 0xE00420, 0xE00420};
  EXPECT_EQ(registers(w), regs);
  const std::vector<qltest::SpanPixel> pixels = {
      {5, 2, 512.0f, 0x01000001}, {6, 2, 768.0f, 0x02000002}, {7, 2, 1024.0f, 0x03000003}};
  EXPECT_EQ(qltest::spanPixels(w), pixels);
}

TEST_F(TexturedOutputTest, PolygonStippleSkipsClearBitsAndRestartsRuns) {
  // The top bit belongs to the first pixel of the span, so the leading hex digit A, binary 1010,
  // keeps pixels 0 and 2.
  DWORD mask[1] = {0xA0000000};  // pixels 0 and 2
  f().mask = mask;
  record()->remf = REMF_POLYGON_STIPPLE;
  span(0, 0, {0x10, 0x20, 0x30});
  const std::vector<RegWrite> w = writes();
  // Pixel 1 is skipped, which ends the run, so pixel 2 has to send its column and depth again and
  // uses 0xE0041C rather than the follow-on register 0xE00420.
  const std::vector<DWORD> regs = {0xCC0100, 0xCC0108, 0xCC0410, 0xCC0414, 0xCC00E0, 0xCC01C8,
                                   0xCC00C0, 0xCC01C0, 0xE0041C, 0xCC00C0, 0xCC01C0, 0xE0041C};
  EXPECT_EQ(registers(w), regs);
  const std::vector<qltest::SpanPixel> pixels = {{0, 0, 512.0f, 0x10}, {2, 0, 1024.0f, 0x30}};
  EXPECT_EQ(qltest::spanPixels(w), pixels);

  // A row whose pattern is clear writes its header alone.
  mask[0] = 0;
  span(0, 1, {0x10, 0x20});
  EXPECT_EQ(writes().size(), 6u);
}

TEST_F(TexturedOutputTest, HeaderInAPageTailAdvancesFirst) {
  DWORD* page = buffers->buffer(0);
  // Zeroing the buffer lets the test tell skipped words from written ones, and keeps the gaps left
  // by moving cmdPtr by hand free of stale data when the stream is checked at the end.
  std::fill_n(page, buffers->bytes() / 4, 0u);
  // Offset 0xF80 is the start of the last 128 bytes of a 4096-byte page. cmdPtr counts DWORDs,
  // hence the division by 4.
  record()->cmdPtr = page + 0xF80 / 4;
  f().y = 1;
  dsmTexSpanHeader(*record(), f(), 1);
  EXPECT_EQ(page[0xF80 / 4], 0u);
  EXPECT_EQ(page[0x1000 / 4], QL_SPAN_SETUP_0100);
  // A pixel pair that would start in the tail moves on as well.
  record()->cmdPtr = page + 0x1F80 / 4;
  dsmTexWritePixel(*record(), f());
  EXPECT_EQ(page[0x2000 / 4], QL_SPAN_RUN_COLUMN);
  dsmFlush(record());
  expectCleanStream();
}

TEST_F(TexturedOutputTest, SpanThatWouldNotFitSubmitsWhatIsPending) {
  // 100 pixels need 8 bytes each and 88 more: into the four-page buffer's
  // last 128 bytes from 0x3C08 on.
  struct Row {
    std::size_t offset;
    bool submits;
  };
  // The two offsets sit on either side of the limit. A span of 100 pixels needs 888 (0x378) bytes:
  // from 0x3C00 it ends at 0x3F78, below the tail at 0x3F80, but from 0x3C08 it ends exactly at
  // 0x3F80 and must go to the next buffer.
  for (const Row row : {Row{0x3C00, false}, Row{0x3C08, true}}) {
    SCOPED_TRACE(row.offset);
    // Batches are counted per row, so records from the row before have to go first.
    endpoint->clearRecords();
    buffers->attach(record());
    std::fill_n(buffers->buffer(0), buffers->bytes() / 4, 0u);
    record()->cmdPtr = buffers->buffer(0) + row.offset / 4;
    dsmTexSpanHeader(*record(), f(), 100);
    EXPECT_EQ(endpoint->batches().size(), row.submits ? 1u : 0u);
    DWORD* header = row.submits ? buffers->buffer(1) : buffers->buffer(0) + row.offset / 4;
    EXPECT_EQ(header[0], QL_SPAN_SETUP_0100);
    // The header is six register and value pairs, 12 DWORDs. The space for the pixels is only
    // checked for, not consumed.
    EXPECT_EQ(record()->cmdPtr, header + 12);
  }
}

TEST_F(TexturedOutputTest, ColourLoadTakesChannelUnits) {
  float* v = f().values;
  v[1] = 1.0f;
  v[2] = 0.5f;
  v[3] = 0.0f;
  v[4] = 0.25f;
  // Giving red a scale of its own shows that each channel uses its own entry: 1.0 * 4095 for red,
  // but 0.5 * 255 = 127.5 for green.
  record()->channelScale[0] = 4095.0f;
  dsmTexLoadColor(*record(), f());
  EXPECT_FLOAT_EQ(f().color[0], 4095.0f);
  EXPECT_FLOAT_EQ(f().color[1], 127.5f);
  EXPECT_FLOAT_EQ(f().color[2], 0.0f);
  EXPECT_FLOAT_EQ(f().color[3], 63.75f);

  // An index goes to the first channel alone.
  record()->rmmf = 0;
  // Red's scale is still 4095 here, so getting 37 back shows that an index is loaded unscaled. The
  // alpha set beforehand must survive as 4.
  v[1] = 37.0f;
  setColor(1.0f, 2.0f, 3.0f, 4.0f);
  dsmTexLoadColor(*record(), f());
  EXPECT_FLOAT_EQ(f().color[0], 37.0f);
  EXPECT_FLOAT_EQ(f().color[3], 4.0f);
}

// Fragment (100, 50, 200, 128) in channel units of 255, texel
// (0.5, 0.25, 1.0, 0.5), environment colour (0.2, 0.4, 0.6, 0.8).
TEST_F(TexturedOutputTest, EnvironmentFollowsTheTextureFunctions) {
  constexpr DWORD kNoColor = RMMF_TEXTURE_NO_COLOR;
  constexpr DWORD kNoAlpha = RMMF_TEXTURE_NO_ALPHA;
  struct Row {
    const char* name;
    GLenum mode;
    DWORD code;
    DWORD rmmf;
    float expected[4];
  };
  // Red traced through the modes: modulate gives 100 * 0.5 = 50, decal 100 * 0.5 + 127.5 * 0.5 =
  // 113.75, and blend 100 * 0.5 + 51 * 0.5 = 75.5. Luminance and intensity share the no-alpha
  // flag, so the texel format alone separates them: luminance keeps alpha at 128, while intensity
  // blends it to 128 * 0.5 + 204 * 0.5 = 166. An unknown mode leaves the fragment as it was.
  const Row rows[] = {
      {"modulate", GL_MODULATE, DSM_TEXEL_RGBA, 0, {50.0f, 12.5f, 200.0f, 64.0f}},
      {"modulate, alpha texture", GL_MODULATE, DSM_TEXEL_ALPHA8, kNoColor, {100.0f, 50.0f, 200.0f, 64.0f}},
      {"modulate, rgb texture", GL_MODULATE, DSM_TEXEL_RGB, kNoAlpha, {50.0f, 12.5f, 200.0f, 128.0f}},
      {"decal", GL_DECAL, DSM_TEXEL_RGBA, 0, {113.75f, 56.875f, 227.5f, 128.0f}},
      {"decal, alpha texture", GL_DECAL, DSM_TEXEL_ALPHA8, kNoColor, {100.0f, 50.0f, 200.0f, 128.0f}},
      {"blend", GL_BLEND, DSM_TEXEL_RGBA, 0, {75.5f, 63.0f, 153.0f, 64.0f}},
      {"blend, luminance texture", GL_BLEND, DSM_TEXEL_LUMINANCE8, kNoAlpha, {75.5f, 63.0f, 153.0f, 128.0f}},
      {"blend, intensity texture", GL_BLEND, DSM_TEXEL_INTENSITY8, kNoAlpha, {75.5f, 63.0f, 153.0f, 166.0f}},
      {"blend, intensity16 texture", GL_BLEND, DSM_TEXEL_INTENSITY16, kNoAlpha, {75.5f, 63.0f, 153.0f, 166.0f}},
      {"replace", GL_REPLACE, DSM_TEXEL_RGBA, 0, {127.5f, 63.75f, 255.0f, 127.5f}},
      {"replace, rgb texture", GL_REPLACE, DSM_TEXEL_RGB, kNoAlpha, {127.5f, 63.75f, 255.0f, 128.0f}},
      {"replace, alpha texture", GL_REPLACE, DSM_TEXEL_ALPHA8, kNoColor, {100.0f, 50.0f, 200.0f, 127.5f}},
      {"no such mode", GL_ADD, DSM_TEXEL_RGBA, 0, {100.0f, 50.0f, 200.0f, 128.0f}},
  };
  float texel[4] = {0.5f, 0.25f, 1.0f, 0.5f};
  OglTextureObject texture{};
  DsmPrivateContext* r = record();
  r->currentTexture = &texture;
  const float envColor[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  std::copy_n(envColor, 4, r->texEnvColor);
  f().texel = texel;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    r->texEnvMode = row.mode;
    r->rmmf = RMMF_COLOR_RGBA | row.rmmf;
    texture.levels[0].texelFormat = row.code;
    // The environment rewrites the fragment's colour in place, so every row has to start from the
    // same one.
    setColor(100.0f, 50.0f, 200.0f, 128.0f);
    dsmTexEnvironment(*r, f());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(f().color[i], row.expected[i], 1e-3f) << "channel " << i;
  }
}

TEST_F(TexturedOutputTest, SecondaryColourIsAddedAndClamped) {
  DsmPrivateContext* r = record();
  float texel[4] = {0.5f, 0.9f, 0.2f, 1.0f};
  f().texel = texel;
  // Replace makes the result independent of the black fragment, leaving only the texel and the
  // secondary colour in the sum.
  r->texEnvMode = GL_REPLACE;
  r->remf = REMF_PRELIGHT_TEXTURE;
  f().values[DSM_SPAN_SPECULAR] = 0.1f;
  f().values[DSM_SPAN_SPECULAR + 1] = 0.5f;
  f().values[DSM_SPAN_SPECULAR + 2] = 0.0f;
  struct Row {
    const char* name;
    DWORD flags;
    float expected[3];
  };
  // Red is (0.5 + 0.1) * 255 = 153. Green would sum to 1.4 and is held at 255. With either source
  // flag set the addition is skipped, and red stays at 0.5 * 255 = 127.5.
  const Row rows[] = {
      {"added", 0, {153.0f, 255.0f, 51.0f}},
      {"not for a pixel operation", DSM_FRAGMENT_PIXEL_SOURCE, {127.5f, 229.5f, 51.0f}},
      {"not for a bitmap", DSM_FRAGMENT_BITMAP_SOURCE, {127.5f, 229.5f, 51.0f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    f().flags = row.flags;
    setColor(0.0f, 0.0f, 0.0f, 0.0f);
    dsmTexEnvironment(*r, f());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(f().color[i], row.expected[i], 1e-3f) << "channel " << i;
  }
}

}  // namespace
