// The samplers' shared numeric steps, for ordinary and for non-finite
// values.
#include "texture/texture_sampling.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/selection_words.h"
#include "icd/ogl_color_table.h"
#include "texture/texel_conversion.h"
#include "texture/texture_harness.h"

namespace {

// Checks the texture samplers from the bottom up: first the numeric helpers on their own, then
// whole spans and point lookups on small textures, and last the quick paths against the general
// ones. The sampling tests share a fixture whose context record points at a texture, its
// parameters and an output buffer of four floats per pixel. A test builds the texture, writes
// texels, calls bind, runs a sampler and reads the entries back. bind has to follow makeTexture,
// because it works out the clamp ranges from the level sizes.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Converting a float outside the int range is undefined in C++, so floor saturates instead: 3e9
// and infinity give the largest int, minus infinity the smallest, NaN gives 0. The clamp likewise
// turns NaN into its lower bound. Texel indices built on these stay defined for whatever
// coordinates arrive.
TEST(TextureSamplingStepsTest, FloorAndClampHaveAResultForEveryFloat) {
  struct FloorCase {
    float x;
    INT floor;
  };
  const FloorCase floors[] = {{2.5f, 2},   {-0.25f, -1}, {-3.0f, -3}, {kNaN, 0}, {kInf, 2147483647},
                              {-kInf, -2147483647 - 1},  {3e9f, 2147483647}};
  for (const FloorCase& c : floors) EXPECT_EQ(_qlTalvorDSM_floor(c.x), c.floor) << c.x;

  struct ClampCase {
    float x;
    float clamped;
  };
  const ClampCase clamps[] = {{0.5f, 0.5f}, {-1.0f, 0.0f}, {2.0f, 1.0f}, {kNaN, 0.0f}, {kInf, 1.0f}, {-kInf, 0.0f}};
  for (const ClampCase& c : clamps) EXPECT_EQ(_qlTalvorDSM_clampFloat(0.0f, 1.0f, c.x), c.clamped) << c.x;
}

// Repeat keeps x minus its floor, so -0.25 gives 0.75. For -1e-10 that difference rounds to 1.0 in
// float, which would index one past the last texel; the expected result is 0. The clamping modes
// share one rule here and differ only in the bounds the caller passes.
TEST(TextureSamplingStepsTest, WrapRepeatsOrClamps) {
  struct Case {
    GLenum mode;
    float x;
    float wrapped;
  };
  const Case cases[] = {
      {GL_REPEAT, -0.25f, 0.75f},      {GL_REPEAT, 1.25f, 0.25f},       {GL_REPEAT, 3.0f, 0.0f},
      {GL_REPEAT, -1e-10f, 0.0f},      {GL_REPEAT, kNaN, 0.0f},         {GL_REPEAT, -kInf, 0.0f},
      {GL_CLAMP, -0.25f, 0.0f},        {GL_CLAMP, 1.5f, 1.0f},          {GL_CLAMP_TO_EDGE, kNaN, 0.0f},
      {GL_CLAMP_TO_BORDER, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_qlTalvorDSM_wrapCoordinate(c.mode, c.x, 0.0f, 1.0f), c.wrapped) << std::hex << c.mode << " " << c.x;
  }
}

// Rounding log2 to nearest switches at 2 to the power 0.5. The neighbouring floats 1.4142134 and
// 1.4142135 lie on the two sides of it and give levels 0 and 1. Zero, negative and NaN factors
// give level 0, infinity gives 128.
TEST(TextureSamplingStepsTest, RoundLog2TurnsAtTheSquareRootOfTwo) {
  struct Case {
    float rho;
    INT level;
  };
  const Case cases[] = {{1.0f, 0},  {1.4f, 0},   {1.5f, 1}, {1.4142135f, 1}, {1.4142134f, 0}, {2.0f, 1},
                        {10.0f, 3}, {0.5f, -1},  {0.0f, 0}, {-4.0f, 0},      {kNaN, 0},       {kInf, 128}};
  for (const Case& c : cases) EXPECT_EQ(_qlTalvorDSM_roundLog2(c.rho), c.level) << c.rho;
}

// The level of detail's logarithm is the float of ln(rho) / ln(2) taken in
// double, to the bit: every float of [0.5, 2) at a stride of 3 (where the
// result nears 0 and its floats are finest), a sample of every binade, and
// the special values.
TEST(TextureSamplingStepsTest, LodLog2IsTheDoubleLogarithmToTheBit) {
  // The reference takes the logarithm in double and rounds to float once at the end; the constant
  // is 1 / ln 2.
  auto expected = [](float rho) { return static_cast<float>(std::log(static_cast<double>(rho)) * 1.4426950408889634); };
  // Comparing bits tells 0 from -0 and lets equal NaNs match, neither of which a float comparison
  // does.
  auto bitsOf = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  std::uint64_t differing = 0;
  std::uint32_t firstDiffering = 0;
  auto check = [&](std::uint32_t bits) {
    const float rho = std::bit_cast<float>(bits);
    if (bitsOf(_qlTalvorDSM_lodLog2(rho)) != bitsOf(expected(rho))) {
      // Differences are counted and only the first is kept, because the loops below visit millions
      // of values and a report for each would bury the result.
      if (differing++ == 0) firstDiffering = bits;
    }
  };
  for (std::uint32_t bits = 0x3F000000u; bits < 0x40000000u; bits += 3) check(bits);
  // Starts at zero, so denormals are included, and stops below infinity. A binade holds 8388608
  // floats, so a stride of 1021 takes about 8200 of each.
  for (std::uint32_t bits = 0; bits < 0x7F800000u; bits += 1021) check(bits);
  // Adds what the strides can step over: both zeros, a negative, the smallest normal and denormal
  // floats, the largest float, the infinities, NaN and the two neighbours of 1.
  for (float rho : {0.0f, -0.0f, -1.0f, 1.0f, 2.0f, 0x1p-126f, 0x1p-149f, std::numeric_limits<float>::max(), kInf,
                    -kInf, kNaN, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f)}) {
    check(bitsOf(rho));
  }
  EXPECT_EQ(differing, 0u) << "first at 0x" << std::hex << firstDiffering;
}

}  // namespace

// ---------------------------------------------------------------------------
// The samplers on tiny textures: values worked out by hand.


namespace dsmtest {
namespace {

// Samples in these tests lie between 0 and 1, so a component still at -1 was not written by the
// sampler.
constexpr float kSentinel = -1.0f;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// A span's S, T, R, Q at its first pixel and their changes along x and y.
struct Coords {
  float value[4];
  float dx[4] = {0, 0, 0, 0};
  float dy[4] = {0, 0, 0, 0};
};

// The changes along x and y stay 0, which makes the scale factor 0 and selects the magnification
// filter. A test that wants minification sets dx or dy itself. Q = 1 leaves the coordinates
// undivided.
Coords st(float s, float t = 0.0f, float r = 0.0f, float q = 1.0f) { return Coords{{s, t, r, q}}; }

// Holds what a sampler reads through the context record and the fragment: coordinates, parameters,
// clamp ranges and output buffer. The record keeps plain pointers to these members, so they must
// stay at their addresses while a test runs.
class SamplingTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    // Room for 64 pixels of four components, which is also the longest span used below. The tests
    // refill this vector at its own size; growing it could move the storage and leave the record's
    // two pointers dangling.
    texels.assign(4 * 64, kSentinel);
    DsmPrivateContext* r = record();
    r->texelBuffer = texels.data();
    r->texelColor = texels.data();
    r->currentTexture = &texture;
    r->textureParams = &params;
    // Both mode words start at zero, so colour tables, the simple form and the depth compare are
    // off unless a test turns them on.
    r->remf = 0;
    r->rmmf = 0;
    fragment.texCoords = &span;
  }

  // Level `level`'s texel (i, j, k) in data coordinates, from raw components.
  void put(int level, int i, int j, int k, const std::vector<std::uint32_t>& components) {
    const OglTextureLevel& l = texture.levels[level];
    // The width of a component follows from how many the caller passes, so the list must cover the
    // whole texel: an RGB texel of 4 bytes needs four values, and two values in 4 bytes are 16
    // bits each.
    const int componentBytes = static_cast<int>(l.bytesPerTexel) / static_cast<int>(components.size());
    // Data coordinates start 4 texels into the stored image on each axis the texture has. An index
    // of -1 or one equal to the size therefore lands in the shell around the data, which some
    // tests fill on purpose.
    BYTE* p = TextureTest::at(level, i + 4, j + 4, texture.targetIndex == 2 ? k + 4 : 0);
    for (std::uint32_t c : components) {
      // Copies the low bytes of the value on a little-endian machine, so a number too large for
      // the component wraps: 388 in one byte is stored as 132.
      std::memcpy(p, &c, static_cast<std::size_t>(componentBytes));
      p += componentBytes;
    }
  }
  void row(int level, int j, std::initializer_list<std::uint32_t> values) {
    int i = 0;
    for (std::uint32_t v : values) put(level, i++, j, 0, {v});
  }
  // Every texel of a level to one single-component value.
  void fillLevel(int level, std::uint32_t value) {
    // Covers the data only, the shell keeps what makeTexture put there. Two-dimensional levels
    // have depth 0, so the loops run at least once on that axis.
    const OglTextureLevel& l = texture.levels[level];
    for (int k = 0; k < std::max<int>(l.depth, 1); ++k) {
      for (int j = 0; j < std::max<int>(l.height, 1); ++j) {
        for (int i = 0; i < l.width; ++i) put(level, i, j, k, {value});
      }
    }
  }

  // Filters and wraps, with the clamp ranges validation keeps for them.
  void bind(GLenum minFilter, GLenum magFilter, GLenum wrap, int maxLevel = 0) {
    params.minFilter = minFilter;
    params.magFilter = magFilter;
    params.wrapS = params.wrapT = params.wrapR = wrap;
    // Mipmapped filters do not go past this level, however many levels the texture has; tests
    // lower it to check that limit.
    record()->maxLevel = static_cast<WORD>(maxLevel);
    // The samplers read their clamp bounds per axis and per level from the record. Since the
    // bounds depend on the wrap mode and the sizes, changing either one calls for another bind.
    for (int level = 0; level < OGL_TEXTURE_LEVELS; ++level) {
      const OglTextureLevel& l = texture.levels[level];
      const float sizes[3] = {static_cast<float>(l.width), static_cast<float>(l.height), static_cast<float>(l.depth)};
      for (int a = 0; a < 3; ++a) {
        // An axis the texture lacks, and a level that was not built, has size 0; counting it as 1
        // avoids a division by zero.
        const float size = std::max(sizes[a], 1.0f);
        float low = 0.0f;
        float high = 1.0f;
        // Half a texel in from each end, so a linear footprint stays inside the data: 0.25 to 0.75
        // for two texels.
        if (wrap == GL_CLAMP_TO_EDGE) low = 0.5f / size, high = 1.0f - 0.5f / size;
        // Half a texel out from each end, far enough for a footprint to lie wholly in the border:
        // -0.25 to 1.25 for two texels. Repeat and plain clamp keep 0 to 1.
        if (wrap == GL_CLAMP_TO_BORDER) low = -0.5f / size, high = 1.0f + 0.5f / size;
        record()->clampLow[a][level] = low;
        record()->clampHigh[a][level] = high;
      }
    }
  }

  void setCoords(const Coords& c, int length) {
    // Each coordinate is stored as its value, its change along x and its change along y, in the
    // order S, T, R, Q. Samplers may alter the span, so this is done again before each run.
    for (int a = 0; a < 4; ++a) span.coords[a] = {c.value[a], c.dx[a], c.dy[a]};
    fragment.spanLength = length;
  }
  // The span sampler of `dimension` over `length` pixels.
  void runSpan(int dimension, const Coords& c, int length = 1) {
    // The dimension picks the sampler and not the texture: a one-dimensional texture can be run
    // through the 2D sampler as well, as the shadow test does.
    setCoords(c, length);
    if (dimension == 1) _qlTalvorDSM_textureSpan1D(&fragment);
    if (dimension == 2) _qlTalvorDSM_textureSpan2D(&fragment);
    if (dimension == 3) _qlTalvorDSM_textureSpan3D(&fragment);
  }
  std::vector<float> entry(int i) const { return {texels.begin() + 4 * i, texels.begin() + 4 * i + 4}; }

  static void expectEntry(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size());
    // One step of an 8-bit component is about 0.0039, so the tolerance forgives float rounding but
    // not a value that is off by one.
    for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 2e-6) << what << " component " << c;
  }

  OglTextureParams params{};
  DsmTexCoordSpan span{};
  DsmFragment fragment{};
  std::vector<float> texels;
};

float b8(float v) { return v / 255.0f; }
// A red-channel sample of an RGBA8 texture whose G, B are 0 and A 255.
std::vector<float> red(float v) { return {b8(v), 0.0f, 0.0f, 1.0f}; }

// A 2 x 2 RGBA texture of reds 10, 20 / 30, 40 in a shell of border 0.
class WrapTest : public SamplingTest {
 protected:
  void SetUp() override {
    SamplingTest::SetUp();
    makeTexture(1, 2, 2, 0, DSM_TEXEL_RGBA, 4, 0, 1, 0);
    put(0, 0, 0, 0, {10, 0, 0, 255});
    put(0, 1, 0, 0, {20, 0, 0, 255});
    put(0, 0, 1, 0, {30, 0, 0, 255});
    put(0, 1, 1, 0, {40, 0, 0, 255});
  }
};

// The minification filter is always nearest and the changes are 0, so the filter of the row
// applies as the magnification filter. With two texels, s = 0 linear falls at -0.5 in texels,
// halfway between texel -1 and texel 0: repeat blends 20 and 10 to 15, clamp blends the border's 0
// and 10 to 5, and clamp to edge moves s to 0.25 and reads 10 alone.
TEST_F(WrapTest, WrapsAndFiltersAtTheEdges) {
  struct Case {
    const char* what;
    GLenum filter;
    GLenum wrap;
    Coords coords;
    std::vector<float> sample;
  };
  // In the clamp row alpha is 255 / 2 = 127.5 and is expected as 127; at s = 0.375 the blend 12.5
  // is expected as 12. Q = 0 and NaN Q both stand for the point (1, 1), which repeat wraps round
  // to texel 0 and clamp keeps on the last one. An infinite Q divides the coordinates down to 0.
  const Case cases[] = {
      {"repeat takes the fraction", GL_NEAREST, GL_REPEAT, st(-0.25f, 0.25f), red(20)},
      {"repeat, linear at 0 blends last and first", GL_LINEAR, GL_REPEAT, st(0.0f, 0.25f), red(15)},
      {"clamp, linear footprint takes the border", GL_LINEAR, GL_CLAMP, st(0.0f, 0.25f), {b8(5), 0, 0, b8(127)}},
      {"clamp to edge never takes it", GL_LINEAR, GL_CLAMP_TO_EDGE, st(0.0f, 0.25f), red(10)},
      {"clamp to edge filters without truncation", GL_LINEAR, GL_CLAMP_TO_EDGE, st(0.375f, 0.25f), red(12)},
      {"clamp, nearest at 1.0", GL_NEAREST, GL_CLAMP, st(1.0f, 0.25f), red(20)},
      {"clamp to border, nearest at 1.0 reads it", GL_NEAREST, GL_CLAMP_TO_BORDER, st(1.0f, 0.25f),
       {0, 0, 0, 0}},
      {"clamp to border, far outside", GL_LINEAR, GL_CLAMP_TO_BORDER, st(1e30f, -1e30f), {0, 0, 0, 0}},
      {"clamp, t beyond 1", GL_NEAREST, GL_CLAMP, st(0.25f, 7.0f), red(30)},
      {"Q = 0 samples at (1, 1), repeat", GL_NEAREST, GL_REPEAT, st(0.7f, 0.7f, 0.0f, 0.0f), red(10)},
      {"Q = 0 samples at (1, 1), clamp", GL_NEAREST, GL_CLAMP, st(0.2f, 0.2f, 0.0f, 0.0f), red(40)},
      {"perspective division", GL_NEAREST, GL_CLAMP, st(1.5f, 1.5f, 0.0f, 2.0f), red(40)},
      // NaN coordinates give a NaN scale factor: minified, the nearest texel 0.
      {"NaN coordinates, repeat", GL_LINEAR, GL_REPEAT, st(kNaNf, kNaNf), red(10)},
      {"NaN coordinates, clamp", GL_NEAREST, GL_CLAMP, st(kNaNf, kNaNf), red(10)},
      {"infinite coordinates, clamp to edge", GL_LINEAR, GL_CLAMP_TO_EDGE, st(kInfF, -kInfF), red(20)},
      {"NaN Q", GL_NEAREST, GL_CLAMP, st(0.0f, 0.0f, 0.0f, kNaNf), red(40)},
      {"infinite Q", GL_NEAREST, GL_CLAMP, st(0.9f, 0.9f, 0.0f, kInfF), red(10)},
  };
  for (const Case& c : cases) {
    bind(GL_NEAREST, c.filter, c.wrap);
    runSpan(2, c.coords);
    expectEntry(entry(0), c.sample, c.what);
  }
}

// A code writes only the components it has. The two alpha codes leave red, green and blue at the
// sentinel, intensity fills all four, and luminance, RGB and depth set alpha to 1. The RGB row
// stores 40 in its fourth byte to show that it is not read as alpha.
TEST_F(SamplingTest, EachTexelCodeExpandsItsComponents) {
  constexpr float u16 = 1.0f / 65535.0f;
  struct Case {
    DWORD code;
    int texelBytes;
    std::vector<std::uint32_t> components;
    std::vector<float> sample;  // -1: left as the entry held it
  };
  const Case cases[] = {
      {DSM_TEXEL_RGBA, 4, {10, 20, 30, 40}, {b8(10), b8(20), b8(30), b8(40)}},
      {DSM_TEXEL_RGB, 4, {10, 20, 30, 40}, {b8(10), b8(20), b8(30), 1.0f}},
      {DSM_TEXEL_LUMINANCE_ALPHA16, 4, {1000, 2000}, {1000 * u16, 1000 * u16, 1000 * u16, 2000 * u16}},
      {DSM_TEXEL_LUMINANCE_ALPHA8, 2, {10, 20}, {b8(10), b8(10), b8(10), b8(20)}},
      {DSM_TEXEL_LUMINANCE16, 2, {65535}, {1, 1, 1, 1}},
      {DSM_TEXEL_LUMINANCE8, 1, {51}, {0.2f, 0.2f, 0.2f, 1}},
      {DSM_TEXEL_ALPHA16, 2, {1000}, {kSentinel, kSentinel, kSentinel, 1000 * u16}},
      {DSM_TEXEL_ALPHA8, 1, {51}, {kSentinel, kSentinel, kSentinel, 0.2f}},
      {DSM_TEXEL_INTENSITY16, 2, {1000}, {1000 * u16, 1000 * u16, 1000 * u16, 1000 * u16}},
      {DSM_TEXEL_INTENSITY8, 1, {51}, {0.2f, 0.2f, 0.2f, 0.2f}},
      // Depth without the compare: (d, d, d, 1).
      {DSM_TEXEL_DEPTH16, 2, {1000}, {1000 * u16, 1000 * u16, 1000 * u16, 1}},
      {DSM_TEXEL_DEPTH32, 4, {0xFFFFFFFFu}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    makeTexture(1, 1, 1, 0, c.code, c.texelBytes, 0, 1, 0);
    put(0, 0, 0, 0, c.components);
    bind(GL_NEAREST, GL_NEAREST, GL_CLAMP);
    // Without the refill the colours of the row before would still be there, and the components
    // left alone could not be told from written ones.
    texels.assign(texels.size(), kSentinel);
    runSpan(2, st(0.5f, 0.5f));
    expectEntry(entry(0), c.sample, "code " + std::to_string(c.code));
  }
}

TEST_F(SamplingTest, LinearFilteringTruncatesTheWeightedRawComponents) {
  makeTexture(0, 2, 1, 0, DSM_TEXEL_LUMINANCE8, 1, 0, 1, 0);
  row(0, 0, {10, 11});
  bind(GL_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE);
  runSpan(1, st(0.5f));  // 10.5 -> 10
  expectEntry(entry(0), {b8(10), b8(10), b8(10), 1}, "1D");
  makeTexture(1, 2, 2, 0, DSM_TEXEL_LUMINANCE_ALPHA8, 2, 0, 1, 0);
  // The fraction is cut once, after the weighted sum. Luminance is 258 / 4 = 64.5, giving 64;
  // cutting each quarter first would add 0, 63, 0 and 0 to 63.
  put(0, 0, 0, 0, {0, 255});
  put(0, 1, 0, 0, {255, 0});
  put(0, 0, 1, 0, {1, 2});
  put(0, 1, 1, 0, {2, 1});
  bind(GL_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE);
  runSpan(2, st(0.5f, 0.5f));  // (0 + 255 + 1 + 2) / 4 = 64.5 -> 64
  expectEntry(entry(0), {b8(64), b8(64), b8(64), b8(64)}, "2D");
}

// A 64 x 64 chain of 7 luminance levels, level k all 10 (k + 1).
class LevelOfDetailTest : public SamplingTest {
 protected:
  void SetUp() override {
    SamplingTest::SetUp();
    makeTexture(1, 64, 64, 0, DSM_TEXEL_LUMINANCE8, 1, 0, 7, 0);
    // A level holds a single value, so the sample shows which levels were read and with what
    // weights, whatever the position or the filter within a level.
    for (int level = 0; level < 7; ++level) fillLevel(level, static_cast<std::uint32_t>(10 * (level + 1)));
  }
  // An affine span whose largest texel-space derivative is rho.
  static Coords scaled(float rho) {
    // A change of rho / 64 in s is rho texels per pixel on a level 64 texels wide. The other
    // changes stay 0, so this one is the largest.
    Coords c = st(0.5f, 0.5f);
    c.dx[0] = rho / 64.0f;
    return c;
  }
};

float levelValue(int level) { return b8(10.0f * static_cast<float>(level + 1)); }

// For rho = 10 the logarithm is 3.32, so a linear mipmap filter takes 0.68 of level 3 (40) and
// 0.32 of level 4 (50), about 43.2 in all. Unlike the filtering inside a level, this blend keeps
// its fraction. For rho = 1000 it is nearly 10, past the last level, and the last level alone is
// used.
TEST_F(LevelOfDetailTest, TheScaleFactorChoosesTheLevels) {
  const float lambda10 = std::log2(10.0f) - 3.0f;
  struct Case {
    const char* what;
    GLenum minFilter;
    GLenum magFilter;
    float rho;
    int maxLevel;
    float value;
  };
  const Case cases[] = {
      {"nearest level, 1.5 rounds up", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 1.5f, 6, levelValue(1)},
      {"nearest level, 1.4 rounds down", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 1.4f, 6, levelValue(0)},
      {"linear mipmap blends levels 3 and 4", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 10.0f, 6,
       (1 - lambda10) * levelValue(3) + lambda10 * levelValue(4)},
      {"beyond the last level, the last", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 1000.0f, 6, levelValue(6)},
      {"beyond maxLevel, maxLevel", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 1000.0f, 2, levelValue(2)},
      {"non-mipmapped minification stays on level 0", GL_LINEAR, GL_NEAREST, 10.0f, 0, levelValue(0)},
      {"rho equal to 1 magnifies", GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, 1.0f, 6, levelValue(0)},
      // Linear magnification over a nearest mipmap filter switches at the
      // square root of 2 ...
      {"1.2 still magnifies", GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, 1.2f, 6, levelValue(0)},
      // ... over a linear one at 1.
      {"1.2 minifies", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 1.2f, 6,
       (1 - std::log2(1.2f)) * levelValue(0) + std::log2(1.2f) * levelValue(1)},
      {"infinite rho", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, kInfF, 6, levelValue(6)},
      {"NaN rho", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, kNaNf, 6, levelValue(0)},
  };
  for (const Case& c : cases) {
    bind(c.minFilter, c.magFilter, GL_REPEAT, c.maxLevel);
    runSpan(2, scaled(c.rho));
    EXPECT_NEAR(entry(0)[0], c.value, 2e-6) << c.what;
  }
}

// The second pixel has Q = 1.5, and since s is itself S / Q, rho falls with the square of Q: 16 /
// 2.25 = 7.1. A level chosen once for the whole span would give both pixels level 4.
TEST_F(LevelOfDetailTest, APerspectiveSpanChoosesItsLevelPerPixel) {
  bind(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT, 6);
  // S = 0.5 + 0 x, Q = 1 + 0.5 x: rho = |s dQ/dx| 64 / Q is 16 at the
  // first pixel (level 4) and 64/9 = 7.1 at the second (level 3).
  Coords c = st(0.5f, 0.5f);
  c.dx[3] = 0.5f;
  runSpan(2, c, 2);
  EXPECT_NEAR(entry(0)[0], levelValue(4), 2e-6);
  EXPECT_NEAR(entry(1)[0], levelValue(3), 2e-6);
}

TEST_F(SamplingTest, MaskedPixelsKeepTheirEntriesAndAnAlphaTextureItsColour) {
  makeTexture(1, 4, 1, 0, DSM_TEXEL_ALPHA8, 1, 0, 1, 0);
  row(0, 0, {10, 20, 30, 40});
  bind(GL_NEAREST, GL_NEAREST, GL_REPEAT);
  // The highest bit is the first pixel, 32 pixels to a word: 0xA is binary 1010, so pixels 0 and 2
  // are drawn, and the top bit of the second word is pixel 32.
  DWORD mask[2] = {0xA0000000u, 0x80000000u};  // pixels 0, 2 and 32
  fragment.mask = mask;
  // The mask is consulted only while this flag is set; the pointer alone has no effect, as the
  // last run in this test shows.
  fragment.flags = DSM_FRAGMENT_MASK_VALID;
  Coords c = st(0.125f, 0.5f);
  c.dx[0] = 0.25f;
  // 34 pixels reach into the second mask word. At pixel 32, s is 0.125 + 32 * 0.25 = 8.125, which
  // repeats to 0.125 and texel 0, so its alpha is 10 again.
  runSpan(2, c, 34);
  const float k = kSentinel;
  expectEntry(entry(0), {k, k, k, b8(10)}, "pixel 0");
  expectEntry(entry(1), {k, k, k, k}, "pixel 1");
  expectEntry(entry(2), {k, k, k, b8(30)}, "pixel 2");
  expectEntry(entry(32), {k, k, k, b8(10)}, "pixel 32");  // the coordinates advanced past the masked pixels
  expectEntry(entry(33), {k, k, k, k}, "pixel 33");
  fragment.flags = 0;  // without the flag every pixel is drawn
  runSpan(2, c, 2);
  expectEntry(entry(1), {k, k, k, b8(20)}, "pixel 1 unmasked");
}

// Each texel is compared with r first and the outcomes are then weighted. At s = 0.625 the passing
// texel has weight 0.25, and alpha is 0.25; averaging the depths before comparing could only give
// 0 or 1. Red, green and blue stay 0 throughout, and a NaN r passes nowhere.
TEST_F(SamplingTest, ShadowCompareGivesBlackWithAlphaOfThePassedTexels) {
  // Depths 0.25 and 0.75 (of 65535), r = 0.5.
  makeTexture(0, 2, 1, 0, DSM_TEXEL_DEPTH16, 2, 0, 1, 0);
  row(0, 0, {16384, 49151});
  struct Case {
    const char* what;
    DWORD compare;
    GLenum filter;
    float s;
    float r;
    float alpha;
  };
  const Case cases[] = {
      {"r above the depth passes", RMMF_TEXTURE_LEQUAL_R, GL_NEAREST, 0.25f, 0.5f, 1.0f},
      {"r below the depth fails", RMMF_TEXTURE_LEQUAL_R, GL_NEAREST, 0.75f, 0.5f, 0.0f},
      {"greater-or-equal passes below", RMMF_TEXTURE_GEQUAL_R, GL_NEAREST, 0.75f, 0.5f, 1.0f},
      {"greater-or-equal fails above", RMMF_TEXTURE_GEQUAL_R, GL_NEAREST, 0.25f, 0.5f, 0.0f},
      {"linear across the edge", RMMF_TEXTURE_LEQUAL_R, GL_LINEAR, 0.5f, 0.5f, 0.5f},
      {"linear a quarter across", RMMF_TEXTURE_LEQUAL_R, GL_LINEAR, 0.625f, 0.5f, 0.25f},
      {"r is not clamped", RMMF_TEXTURE_GEQUAL_R, GL_LINEAR, 0.5f, -3.0f, 1.0f},
      {"NaN r fails", RMMF_TEXTURE_LEQUAL_R, GL_LINEAR, 0.5f, kNaNf, 0.0f},
  };
  // Both samplers read the same single row, the 2D one at t = 0.5, and have to agree on each case.
  for (int dimension : {1, 2}) {
    for (const Case& c : cases) {
      bind(GL_NEAREST, c.filter, GL_CLAMP_TO_EDGE);
      record()->rmmf = c.compare;
      runSpan(dimension, st(c.s, 0.5f, c.r));
      expectEntry(entry(0), {0, 0, 0, c.alpha}, std::string(c.what) + " " + std::to_string(dimension) + "D");
    }
  }
}

// A pre-filter table is applied to each texel before blending, a post-filter one to the finished
// sample. Luminance 255 times the scale 3 / 255 gives index 3. The fourth bytes of the entries do
// not reach the result: the samples keep the alpha of 1 that luminance has.
TEST_F(SamplingTest, ColourTablesReplaceTheComponentsTheyHold) {
  // Four RGBA entries: entry n = (n, 10 + n, 20 + n, 30 + n).
  const BYTE entries[16] = {0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32, 3, 13, 23, 33};
  OglColorTable table{};
  // The table borrows the array and the record borrows the table, so both locals have to outlive
  // the runs below.
  table.entries = entries;
  table.entryCount = 4;
  table.texelCode = static_cast<WORD>(DSM_TEXEL_RGBA);
  record()->colorTable = &table;
  makeTexture(1, 2, 1, 0, DSM_TEXEL_LUMINANCE8, 1, 0, 1, 0);
  row(0, 0, {0, 255});
  auto entryColour = [](int n) {
    return std::vector<float>{b8(static_cast<float>(n)), b8(static_cast<float>(10 + n)), b8(static_cast<float>(20 + n)),
                              1.0f};
  };
  struct Case {
    const char* what;
    DWORD remf;
    GLenum filter;
    // The scale is kept apart from the entry count and can disagree with it. With 3.0 the index
    // would be 765, and it must be limited to the last entry, 3.
    float scale;  // colorTableScale
    DWORD count;
    float s;
    std::vector<float> sample;
  };
  // The linear pre-filter row looks up entries 0 and 3 and averages the colours, giving red 1.5
  // with its fraction kept. The post-filter row blends first: 0.75 * 255 is 191.25, cut to 191,
  // and 3 * 191 / 255 = 2.25 rounds to entry 2. With no entries the luminance passes through as it
  // is.
  const Case cases[] = {
      {"pre-filter, luminance 255", REMF_PREFILTER_INDEX_TEXTURE, GL_NEAREST, 3.0f / 255.0f, 4, 0.75f, entryColour(3)},
      {"pre-filter, luminance 0", REMF_PREFILTER_INDEX_TEXTURE, GL_NEAREST, 3.0f / 255.0f, 4, 0.25f, entryColour(0)},
      {"pre-filter, linear between entries 0 and 3", REMF_PREFILTER_INDEX_TEXTURE, GL_LINEAR, 3.0f / 255.0f, 4,
       0.5f, {b8(1.5f), b8(11.5f), b8(21.5f), 1.0f}},
      {"stale scale: index clamped to the table", REMF_PREFILTER_INDEX_TEXTURE, GL_NEAREST, 3.0f, 4, 0.75f,
       entryColour(3)},
      {"post-filter: (entries - 1) x 191/255 rounds to 2", REMF_POSTFILTER_INDEX_TEXTURE, GL_LINEAR, 3.0f / 255.0f,
       4, 0.625f, entryColour(2)},
      {"no entries: no lookup", REMF_PREFILTER_INDEX_TEXTURE, GL_NEAREST, 3.0f / 255.0f, 0, 0.75f, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    bind(GL_NEAREST, c.filter, GL_CLAMP_TO_EDGE);
    record()->remf = c.remf;
    record()->colorTableScale = c.scale;
    table.entryCount = c.count;
    runSpan(2, st(c.s, 0.5f));
    expectEntry(entry(0), c.sample, c.what);
  }
}

// T is given a position far outside and large changes, and none of it may influence the row read
// or the scale factor. The 1D sampler writes zeros over the T changes in the caller's span, so a
// span used again has to be set up anew.
TEST_F(SamplingTest, OneDimensionalSpansReadRowZeroAndZeroTheirTChanges) {
  makeTexture(0, 4, 1, 0, DSM_TEXEL_LUMINANCE8, 1, 0, 1, 0);
  row(0, 0, {10, 20, 30, 40});
  struct Case {
    const char* what;
    GLenum filter;
    GLenum wrap;
    float s;
    float value;
  };
  // With four texels, s = 0 falls between texel 3 and texel 0, and (40 + 10) / 2 = 25. At s = 1
  // clamp blends texel 3 with the border, (40 + 0) / 2 = 20, while the nearest filter with clamp
  // to border reads the border alone.
  const Case cases[] = {
      {"repeat, linear at 0 blends last and first", GL_LINEAR, GL_REPEAT, 0.0f, 25},
      {"nearest", GL_NEAREST, GL_REPEAT, 0.6f, 30},
      {"clamp to border, nearest at 1.0", GL_NEAREST, GL_CLAMP_TO_BORDER, 1.0f, 0},
      {"clamp, linear footprint takes the border", GL_LINEAR, GL_CLAMP, 1.0f, 20},
  };
  for (const Case& c : cases) {
    bind(GL_NEAREST, c.filter, c.wrap);
    Coords coords = st(c.s, 5.0f);
    coords.dx[1] = 3.0f;
    coords.dy[1] = 4.0f;
    runSpan(1, coords);
    EXPECT_NEAR(entry(0)[0], b8(c.value), 2e-6) << c.what;
    EXPECT_EQ(span.coords[1].dx, 0.0f) << c.what;
    EXPECT_EQ(span.coords[1].dy, 0.0f) << c.what;
  }
}

TEST_F(SamplingTest, ThreeDimensionalSpansFilterTrilinearlyAndTakeTheirLevelFromR) {
  // 2 x 2 x 2 luminance: (i, j, k) = 10 + i + 2 j + 4 k.
  makeTexture(2, 2, 2, 2, DSM_TEXEL_LUMINANCE8, 1, 0, 1, 0);
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 2; ++j) {
      // Each axis adds its own power of two, so a value names its texel: 16 is 10 + 2 + 4, that is
      // i = 0, j = 1, k = 1.
      for (int i = 0; i < 2; ++i) put(0, i, j, k, {static_cast<std::uint32_t>(10 + i + 2 * j + 4 * k)});
    }
  }
  bind(GL_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE);
  runSpan(3, st(0.5f, 0.5f, 0.5f));  // the mean, 13.5 -> 13
  EXPECT_NEAR(entry(0)[0], b8(13), 2e-6);
  bind(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_BORDER);
  runSpan(3, st(0.25f, 0.75f, 1.0f));  // r at 1.0: the border slice
  EXPECT_NEAR(entry(0)[0], 0.0f, 2e-6);
  runSpan(3, st(0.25f, 0.75f, 0.75f));
  EXPECT_NEAR(entry(0)[0], b8(16), 2e-6);

  // 4 x 4 x 4 of 3 levels, level k all 10 (k + 1); depth changing fastest.
  makeTexture(2, 4, 4, 4, DSM_TEXEL_LUMINANCE8, 1, 0, 3, 0);
  for (int level = 0; level < 3; ++level) fillLevel(level, static_cast<std::uint32_t>(10 * (level + 1)));
  bind(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 2);
  Coords c = st(0.5f, 0.5f, 0.5f);
  c.dx[0] = 0.25f / 4;  // rho 0.25 along s
  c.dy[2] = 2.0f / 4;   // rho 2 along r: level 1 exactly
  // The scale factor is the largest change over all axes and both directions, here 2 along r.
  // Leaving r out would give 0.25, and the sample would come from level 0 with value 10.
  runSpan(3, c);
  EXPECT_NEAR(entry(0)[0], levelValue(1), 2e-6);
}

// A point's fragments have rho 1, so lambda 0: level 0 through the
// magnification filter, whatever the minification filter says.
TEST_F(SamplingTest, PointLookupsReadLevelZeroWithTheMagnificationFilter) {
  makeTexture(1, 2, 2, 0, DSM_TEXEL_LUMINANCE8, 1, 0, 2, 0);
  row(0, 0, {10, 20});
  row(0, 1, {30, 40});
  // A value far from those of level 0, so a lookup that strays to level 1 or blends it in shows at
  // once.
  fillLevel(1, 200);
  struct Case {
    const char* what;
    GLenum minFilter;
    GLenum magFilter;
    Coords coords;
    float value;
  };
  Coords derivatives = st(0.5f, 0.5f);
  // If the lookup used this change, the scale factor would be 200 and the minification filter
  // would read level 1.
  derivatives.dx[0] = 100.0f;  // not read
  const Case cases[] = {
      {"linear magnification, mipmapped nearest minification", GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, derivatives, 25},
      {"nearest magnification, mipmapped linear minification", GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, derivatives, 40},
      {"linear magnification, nearest minification", GL_NEAREST, GL_LINEAR, st(0.5f, 0.5f), 25},
      {"nearest magnification, linear minification", GL_LINEAR, GL_NEAREST, st(0.5f, 0.5f), 40},
      {"Q = 0: (1, 1), repeat gives 0", GL_LINEAR, GL_NEAREST, st(0.7f, 0.7f, 0.0f, 0.0f), 10},
  };
  for (const Case& c : cases) {
    // Raising the maximum level to 1 keeps level 1 within reach; otherwise staying on level 0
    // would prove nothing.
    bind(c.minFilter, c.magFilter, GL_REPEAT, 1);
    setCoords(c.coords, 0);
    _qlTalvorDSM_sampleTexture2D(&fragment);
    EXPECT_NEAR(texels[0], b8(c.value), 2e-6) << c.what;
  }

  makeTexture(0, 4, 1, 0, DSM_TEXEL_LUMINANCE8, 1, 0, 1, 0);
  row(0, 0, {10, 20, 30, 40});
  bind(GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT);
  setCoords(st(0.0f), 0);
  _qlTalvorDSM_sampleTexture1D(&fragment);
  EXPECT_NEAR(texels[0], b8(25), 2e-6) << "1D: the last and the first texel";

  // 3D: (0.7, 0.2, 0.7) lies in texel (1, 0, 1); linearly it would take
  // 0.9³ of it (the rest are 0).
  makeTexture(2, 2, 2, 2, DSM_TEXEL_LUMINANCE8, 1, 0, 1, 0);
  // One texel among zeros shows which filter ran: the nearest one gives 77, a linear one would
  // give 0.729 of it, about 56.
  put(0, 1, 0, 1, {77});
  bind(GL_LINEAR, GL_NEAREST, GL_CLAMP);
  setCoords(st(0.7f, 0.2f, 0.7f), 0);
  _qlTalvorDSM_sampleTexture3D(&fragment);
  EXPECT_NEAR(texels[0], b8(77), 2e-6) << "3D";

  // Clearing the pointer is enough to reach this case, although the texture built above still
  // exists.
  record()->currentTexture = nullptr;  // nothing to sample: opaque white
  _qlTalvorDSM_sampleTexture3D(&fragment);
  expectEntry(entry(0), {1, 1, 1, 1}, "no texture");
}

// Runs the same span twice, once with the mode word clear and once with REMF_TEXTURE_SIMPLE, and
// compares the eight pixels. The simple form must therefore treat zero, negative and NaN
// coordinates just as the general one does.
TEST_F(SamplingTest, TheFastFormMatchesTheGeneralSampler) {
  // 4 x 4 RGB and RGBA texels (i, j) = (i, j, i + j, 16 i + j).
  for (DWORD code : {DSM_TEXEL_RGBA, DSM_TEXEL_RGB}) {
    makeTexture(1, 4, 4, 0, code, 4, 0, 1, 0);
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        const auto u = static_cast<std::uint32_t>(i);
        const auto v = static_cast<std::uint32_t>(j);
        // Red and green hold the texel's own indices, so a mismatch tells directly which texel
        // each form picked.
        put(0, i, j, 0, {u, v, u + v, 16 * u + v});
      }
    }
    bind(GL_NEAREST, GL_NEAREST, GL_REPEAT);
    // A perspective span whose Q passes through 0 at pixel 2, and NaN S.
    Coords c = st(-1.3f, 0.4f, 0.0f, 1.0f);
    c.dx[0] = 0.37f;
    c.dx[1] = -0.21f;
    c.dx[3] = -0.5f;
    Coords bad = st(kNaNf, kInfF, 0.0f, 1.0f);
    for (const Coords& coords : {c, bad}) {
      record()->remf = 0;
      runSpan(2, coords, 8);
      // A copy is needed because both runs write to the same buffer. The refill after it makes a
      // pixel that the simple form skips stand out.
      const std::vector<float> general = texels;
      texels.assign(texels.size(), kSentinel);
      record()->remf = REMF_TEXTURE_SIMPLE;
      runSpan(2, coords, 8);
      for (int i = 0; i < 8; ++i) expectEntry(entry(i), {general.begin() + 4 * i, general.begin() + 4 * i + 4},
                                              "code " + std::to_string(code) + " pixel " + std::to_string(i));
    }
  }
}

TEST_F(SamplingTest, EightBitRgbSpansMatchThePointLookupBitForBit) {
  // The span samplers read 8-bit RGBA and RGB texels their own way; the
  // point lookups read them as any other texel code. Level 0 with one
  // filter for both, over dimensions, wraps and awkward coordinates.
  Coords half = st(1.5f, -0.75f, 0.0f, 2.0f);
  const Coords coords[] = {st(0.0f, 0.0f),      st(0.3f, 0.7f),     st(-0.3f, 1.2f),   st(0.999f, 0.001f),
                           st(1.0f, 1.0f),      st(-1.0f, -1e-9f),  st(2.6f, -3.3f),   st(1e8f, -1e8f),
                           st(kNaNf, 0.5f),     st(kInfF, -kInfF),  st(0.3f, 0.6f, 0.0f, 0.0f), half,
                           st(0.0625f, 0.125f), st(0.15625f, 0.875f)};
  struct Shape {
    int dimension;
    int w, h, d;
  };
  const Shape shapes[] = {{1, 8, 1, 0}, {2, 8, 4, 0}, {3, 4, 4, 4}};
  for (const Shape& shape : shapes) {
    for (DWORD code : {DSM_TEXEL_RGBA, DSM_TEXEL_RGB}) {
      makeTexture(shape.dimension - 1, shape.w, shape.h, shape.d, code, 4, 0, 1, 0);
      // The loops start at -1 and end at the size, so the shell is filled with values of its own.
      // With a plain border of 0, a path that read the wrong border texel would go unnoticed.
      for (int k = shape.dimension == 3 ? -1 : 0; k <= (shape.dimension == 3 ? shape.d : 0); ++k) {
        for (int j = -1; j <= shape.h; ++j) {
          for (int i = -1; i <= shape.w; ++i) {
            const auto u = static_cast<std::uint32_t>(i + 1);
            const auto v = static_cast<std::uint32_t>(j + 1);
            const auto z = static_cast<std::uint32_t>(k + 1);
            put(0, i, j, k, {37 * u + 11 * v + 5 * z, 255 - 23 * u - z, 7 * u * v + 3, 29 * v + 13 * u + 17 * z});
          }
        }
      }
      for (GLenum filter : {GL_NEAREST, GL_LINEAR}) {
        for (GLenum wrap : {GL_REPEAT, GL_CLAMP, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER}) {
          // The same filter serves both ways, because NaN coordinates count as minified in a span
          // while a point lookup goes by the magnification filter.
          bind(filter, filter, wrap);
          for (Coords c : coords) {
            // R is derived from S and T, so the 3D runs get varied and non-finite values on the
            // third axis too. The coordinate is taken by value in the loop for this reason.
            c.value[2] = 1.7f * c.value[1] - 0.2f * c.value[0];
            texels.assign(texels.size(), kSentinel);
            runSpan(shape.dimension, c);
            const std::vector<float> spanSample = entry(0);
            texels.assign(texels.size(), kSentinel);
            setCoords(c, 0);
            if (shape.dimension == 1) _qlTalvorDSM_sampleTexture1D(&fragment);
            if (shape.dimension == 2) _qlTalvorDSM_sampleTexture2D(&fragment);
            if (shape.dimension == 3) _qlTalvorDSM_sampleTexture3D(&fragment);
            // Compares the bytes of the four floats with no tolerance, so a path that adds up its
            // weights in another order and rounds differently is caught.
            EXPECT_EQ(std::memcmp(spanSample.data(), texels.data(), 4 * sizeof(float)), 0)
                << shape.dimension << "D code " << code << " filter " << std::hex << filter << " wrap " << wrap
                << std::dec << " at (" << c.value[0] << ", " << c.value[1] << ", " << c.value[2] << ", Q "
                << c.value[3] << "): span " << spanSample[0] << " " << spanSample[1] << " " << spanSample[2] << " "
                << spanSample[3] << ", point " << texels[0] << " " << texels[1] << " " << texels[2] << " "
                << texels[3];
          }
        }
      }
    }
  }
}

TEST_F(SamplingTest, EightBitSpansGiveEveryPixelItsOwnSampleBitForBit) {
  // Long spans of plain 8-bit texels against each of their pixels sampled
  // as a span of its own (S, T, R, Q advanced the same way): across levels
  // and filters, magnifying and minifying pixels side by side, Q through
  // 0, huge and NaN coordinates, with and without a pixel mask.
  struct Span {
    const char* what;
    float value[4];
    float dx[4];
    float dy[4];
  };
  const Span spans[] = {
      {"perspective, minified", {-0.3f, 0.2f, 0.0f, 1.0f}, {0.045f, 0.013f, 0.0f, 0.03f}, {0.0f, 0.02f, 0.0f, 0.001f}},
      {"magnified into minified", {0.1f, 0.9f, 0.0f, 1.0f}, {0.004f, -0.002f, 0.0f, -0.012f}, {0.001f, 0.0f, 0.0f, 0.0f}},
      {"Q through 0", {0.7f, -0.4f, 0.0f, 1.0f}, {0.02f, 0.03f, 0.0f, -0.05f}, {0.01f, 0.01f, 0.0f, 0.0f}},
      {"negative Q", {2.5f, 1.25f, 0.0f, -2.0f}, {-0.11f, 0.07f, 0.0f, -0.01f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"steep in y", {0.25f, 0.5f, 0.0f, 1.0f}, {0.001f, 0.001f, 0.0f, 0.0f}, {0.3f, 0.9f, 0.0f, 0.002f}},
      {"huge", {1e8f, -3e7f, 0.0f, 1.0f}, {1e6f, 2e5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"NaN t", {0.5f, kNaNf, 0.0f, 1.0f}, {0.01f, 0.0f, 0.0f, 0.01f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"infinite change", {0.5f, 0.5f, 0.0f, 1.0f}, {kInfF, 0.0f, 0.0f, 0.01f}, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  struct Filters {
    GLenum min;
    GLenum mag;
    GLenum wrap;
    int maxLevel;
  };
  // Covers both magnification filters, blending between levels and picking the nearest, a limit of
  // 2 well below the last level, a filter without mipmaps, and one clamping mode whose bounds
  // change with the level.
  const Filters filters[] = {
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 5},  {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, GL_REPEAT, 5},
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 2},  {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 5},
      {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, 5}, {GL_LINEAR, GL_LINEAR, GL_REPEAT, 0},
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 5},
  };
  DWORD mask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  // The second pattern leaves out pixel 4, pixels 16 to 23, pixel 31, pixel 32 and pixel 62. That
  // gives single gaps, a whole byte, and a gap across the border between the two words.
  const DWORD masks[][2] = {{0xFFFFFFFFu, 0xFFFFFFFFu}, {0xF7FF00FEu, 0x7FFFFFFDu}};
  for (DWORD code : {DSM_TEXEL_RGBA, DSM_TEXEL_RGB}) {
    makeTexture(1, 32, 16, 0, code, 4, 0, 6, 0);
    for (int level = 0; level < 6; ++level) {
      // The chain runs 32 x 16, 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x 1; the height reaches 1 a level
      // early and has to stay there.
      const int w = std::max(32 >> level, 1);
      const int h = std::max(16 >> level, 1);
      for (int j = -1; j <= h; ++j) {
        for (int i = -1; i <= w; ++i) {
          const auto u = static_cast<std::uint32_t>(i + 1);
          const auto v = static_cast<std::uint32_t>(j + 1);
          const auto l = static_cast<std::uint32_t>(level);
          // The level enters each component with a different factor, so equal positions on
          // different levels hold different colours and a wrong level shows in the comparison.
          put(level, i, j, 0, {(37 * u + 11 * v + 50 * l) & 0xFF, (255 - 23 * u - 9 * l) & 0xFF,
                               (7 * u * v + 3 + l) & 0xFF, (29 * v + 13 * u + 70 * l) & 0xFF});
        }
      }
    }
    for (const Filters& filter : filters) {
      bind(filter.min, filter.mag, filter.wrap, filter.maxLevel);
      for (const Span& span : spans) {
        for (const auto& bits : masks) {
          // 64 fills the buffer and both mask words; 45 ends in the middle of the second word,
          // away from any round group of pixels.
          for (int length : {64, 45}) {
            SCOPED_TRACE(testing::Message() << span.what << ", code " << code << ", filters " << std::hex
                                            << filter.min << " " << filter.mag << " wrap " << filter.wrap << std::dec
                                            << " max level " << filter.maxLevel << ", mask " << std::hex << bits[0]
                                            << std::dec << ", length " << length);
            mask[0] = bits[0];
            mask[1] = bits[1];
            fragment.mask = mask;
            fragment.flags = DSM_FRAGMENT_MASK_VALID;
            Coords c{};
            std::copy_n(span.value, 4, c.value);
            std::copy_n(span.dx, 4, c.dx);
            std::copy_n(span.dy, 4, c.dy);
            texels.assign(texels.size(), kSentinel);
            runSpan(2, c, length);
            const std::vector<float> whole = texels;
            // The single-pixel runs must ignore the mask: each one is pixel 0 of its own span, and
            // the mask's first bit would otherwise decide for all of them.
            fragment.flags = 0;
            for (int i = 0; i < length; ++i) {
              // Finds the pixel's bit counted from the top of its word: pixel 33 is bit 30 of the
              // second word.
              const bool drawn = (mask[i >> 5] >> (31 - (i & 31)) & 1) != 0;
              // For a masked pixel nothing is run and the sentinels stay, so the comparison also
              // demands that the long span left that entry alone.
              texels.assign(texels.size(), kSentinel);
              if (drawn) runSpan(2, c);
              EXPECT_EQ(std::memcmp(whole.data() + 4 * i, texels.data(), 4 * sizeof(float)), 0)
                  << "pixel " << i << ": span " << whole[4 * i] << " " << whole[4 * i + 1] << " "
                  << whole[4 * i + 2] << " " << whole[4 * i + 3] << ", alone " << texels[0] << " " << texels[1]
                  << " " << texels[2] << " " << texels[3];
              // Adds the change step by step, as the span does. Computing value + i * dx would
              // round differently after a few pixels, and the comparison to the bit would fail.
              for (int a = 0; a < 4; ++a) c.value[a] += c.dx[a];
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace dsmtest
