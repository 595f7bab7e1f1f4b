// The border shell of the software texture images: the border texel of
// every texel code, the texels written for each dimension, the fill tag
// that keeps a second validation from writing, and the filters and wrap
// modes that need no shell.
#include "texture/texture_borders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "texture/texel_conversion.h"
#include "texture/texture_harness.h"

namespace dsmtest {
namespace {

// Converts border colours to texels with dsmBorderTexel, then lets dsmFillTextureBorders write
// them into textures whose level images start out filled with a known byte. The fixture's params
// builds the filter and wrap state, and expectShell walks the whole level image afterwards, so a
// texel written by mistake fails a test just as a missing one does. A repeated fill depends on
// what the earlier one left in the texture, so the order of calls inside a test matters.
TEST(BorderTexelTest, EachCodeTakesItsComponents) {
  const GLfloat colour[4] = {0.5f, 0.25f, 1.0f, 0.75f};
  struct Case {
    DWORD code;
    std::vector<BYTE> bytes;
  };
  // Components are scaled to full range and truncated, not rounded: 0.5 x 255 = 127.5 gives 127.
  // Luminance and intensity take red, alpha and depth take the fourth component, and RGB leaves
  // its fourth byte 0. Wider values are listed low byte first.
  const Case cases[] = {
      {DSM_TEXEL_RGBA, {127, 63, 255, 191}},
      {DSM_TEXEL_RGB, {127, 63, 255, 0}},
      {DSM_TEXEL_LUMINANCE_ALPHA16, {0xFF, 0x7F, 0xFF, 0xBF}},  // 32767, 49151
      {DSM_TEXEL_LUMINANCE_ALPHA8, {127, 191}},
      {DSM_TEXEL_LUMINANCE16, {0xFF, 0x7F}},
      {DSM_TEXEL_INTENSITY16, {0xFF, 0x7F}},
      {DSM_TEXEL_LUMINANCE8, {127}},
      {DSM_TEXEL_INTENSITY8, {127}},
      {DSM_TEXEL_ALPHA16, {0xFF, 0xBF}},
      {DSM_TEXEL_DEPTH16, {0xFF, 0xBF}},
      {DSM_TEXEL_ALPHA8, {191}},
      {DSM_TEXEL_DEPTH32, {0xFF, 0xFF, 0xFF, 0xBF}},  // 0.75 x 4294967295 = 0xBFFFFFFF.4
  };
  for (const Case& c : cases) {
    DsmBorderTexel value{};
    ASSERT_TRUE(dsmBorderTexel(c.code, colour, value)) << c.code;
    ASSERT_EQ(value.texelBytes, static_cast<INT>(c.bytes.size())) << c.code;
    EXPECT_EQ(std::vector<BYTE>(value.bytes, value.bytes + value.texelBytes), c.bytes) << c.code;
  }
  DsmBorderTexel none{};
  EXPECT_FALSE(dsmBorderTexel(0, colour, none));
  EXPECT_FALSE(dsmBorderTexel(13, colour, none));
}

// Full scale must come out exactly. 4294967295 rounds up to 4294967296 as a float, so 1.0 scaled
// in single precision would pass the 32-bit range. Values above 1 give the largest texel value,
// negative values and NaN give 0.
TEST(BorderTexelTest, FullAndOutOfRangeComponentsSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    DWORD code;
    GLfloat alpha;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {DSM_TEXEL_DEPTH32, 1.0f, 0xFFFFFFFFu}, {DSM_TEXEL_DEPTH16, 1.0f, 0xFFFF}, {DSM_TEXEL_ALPHA8, 1.0f, 0xFF},
      {DSM_TEXEL_DEPTH32, 2.0f, 0xFFFFFFFFu}, {DSM_TEXEL_ALPHA16, 7.0f, 0xFFFF}, {DSM_TEXEL_ALPHA8, -1.0f, 0},
      {DSM_TEXEL_DEPTH32, nan, 0},
  };
  for (const Case& c : cases) {
    const GLfloat colour[4] = {0, 0, 0, c.alpha};
    DsmBorderTexel value{};
    ASSERT_TRUE(dsmBorderTexel(c.code, colour, value));
    std::uint32_t got = 0;
    std::memcpy(&got, value.bytes, static_cast<std::size_t>(value.texelBytes));
    EXPECT_EQ(got, c.expected) << c.code << " " << c.alpha;
  }
}

class BorderShellTest : public TextureTest {
 protected:
  OglTextureParams params(GLenum minFilter, GLenum magFilter, GLenum wrap, const GLfloat colour[4]) {
    OglTextureParams p{};
    p.minFilter = minFilter;
    p.magFilter = magFilter;
    p.wrapS = p.wrapT = p.wrapR = wrap;
    std::memcpy(p.borderColor, colour, sizeof p.borderColor);
    return p;
  }

  // Every texel of a level (level-image coordinates), checked against what
  // the fill should leave: the border texel on the shell and the fill tags,
  // the layout fill elsewhere.
  void expectShell(int level, int dimension, const std::vector<BYTE>& border, BYTE untouched) {
    const OglTextureLevel& l = texture.levels[level];
    const int w = l.width + 8;
    const int h = (dimension == 0 ? 1 : l.height) + 8;
    const int d = dimension == 2 ? l.depth + 8 : 1;
    const int texelBytes = static_cast<int>(l.bytesPerTexel);
    // The texture proper lies at 4 to size + 3, so this takes in one texel more on each side: for
    // size 4 that is 3 to 8.
    auto inRing = [](int v, int size) { return v >= 3 && v <= size + 4; };
    for (int z = 0; z < d; ++z) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const bool ringXY = inRing(x, w - 8) && inRing(y, h - 8) &&
                              (x == 3 || x == w - 4 || y == 3 || y == h - 4);
          bool shell = false;
          // The tag sits in the first texel of the level image; a 3D level has one more in the
          // corner of each slice of the texture proper, z = 4 to 6 for a depth of 3.
          bool tag = x == 0 && y == 0 && (z == 0 || (dimension == 2 && z >= 4 && z < d - 4));
          if (dimension == 2) {
            const bool capSlice = z == 3 || z == d - 4;
            // The slices just before and after the volume are border all over, the inside of the
            // square included; the slices between them have the one-texel frame alone.
            shell = (capSlice && inRing(x, w - 8) && inRing(y, h - 8)) || (z >= 4 && z < d - 4 && ringXY);
          } else {
            shell = ringXY;
          }
          const BYTE* texel = at(level, x, y, z);
          for (int b = 0; b < texelBytes; ++b) {
            const BYTE want = shell || tag ? border[static_cast<std::size_t>(b)] : untouched;
            ASSERT_EQ(texel[b], want) << "level " << level << " at " << x << "," << y << "," << z << " byte " << b;
          }
        }
      }
    }
  }
};

TEST_F(BorderShellTest, ShellOfEachDimension) {
  const GLfloat colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  struct Case {
    int dimension;
    int w, h, d;
  };
  // The floats nearest 0.2, 0.4, 0.6 and 0.8 lie a little above them, so truncation still gives
  // 51, 102, 153 and 204.
  const Case cases[] = {{0, 4, 1, 0}, {1, 2, 4, 0}, {2, 2, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dimension);
    makeTexture(c.dimension, c.w, c.h, c.d, DSM_TEXEL_RGBA, 4, 0, 2, 0x81);
    dsmFillTextureBorders(&texture, c.dimension, params(GL_LINEAR, GL_LINEAR, GL_CLAMP, colour), 1);
    expectShell(0, c.dimension, {51, 102, 153, 204}, 0x81);
    expectShell(1, c.dimension, {51, 102, 153, 204}, 0x81);
  }
}

TEST_F(BorderShellTest, SameColourAgainWritesNothingAndANewOneRefillsUpToMaxLevel) {
  GLfloat colour[4] = {0, 0, 0, 1.0f};
  makeTexture(1, 4, 4, 0, DSM_TEXEL_ALPHA16, 2, 0, 3, 0x81);
  dsmFillTextureBorders(&texture, 1, params(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, colour), 1);
  expectShell(0, 1, {0xFF, 0xFF}, 0x81);
  expectShell(1, 1, {0xFF, 0xFF}, 0x81);
  expectShell(2, 1, {0x81, 0x81}, 0x81);  // beyond maxLevel

  // A poisoned shell texel shows whether a level is written again.
  at(0, 3, 3)[0] = 0x55;
  at(1, 3, 3)[0] = 0x55;
  dsmFillTextureBorders(&texture, 1, params(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, colour), 1);
  EXPECT_EQ(at(0, 3, 3)[0], 0x55);
  EXPECT_EQ(at(1, 3, 3)[0], 0x55);

  // Alpha 0 turns the texel into two zero bytes, which the stored tag of 0xFF bytes no longer
  // matches. Both levels up to maxLevel are written again, poisoned texels included, and level 2
  // keeps its layout fill.
  colour[3] = 0.0f;
  dsmFillTextureBorders(&texture, 1, params(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, colour), 1);
  expectShell(0, 1, {0, 0}, 0x81);
  expectShell(1, 1, {0, 0}, 0x81);
  expectShell(2, 1, {0x81, 0x81}, 0x81);
}

// A colour that converts to the marker value is not skipped on a second call, unlike the repeated
// colour in the test above. The level starts at 0 here, so the first write shows too.
TEST_F(BorderShellTest, MarkerComponentsAreWrittenEveryTime) {
  struct Case {
    DWORD code;
    int texelBytes;
    GLfloat red;  // truncates to 0x81 or 0x0081
  };
  // The half keeps the product near 129.5, so a float error cannot truncate it to 128.
  const Case cases[] = {{DSM_TEXEL_LUMINANCE8, 1, 129.5f / 255.0f}, {DSM_TEXEL_LUMINANCE16, 2, 129.5f / 65535.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const GLfloat colour[4] = {c.red, 0, 0, 0};
    makeTexture(1, 2, 2, 0, c.code, c.texelBytes, 0, 1, 0);
    dsmFillTextureBorders(&texture, 1, params(GL_LINEAR, GL_LINEAR, GL_CLAMP, colour), 0);
    EXPECT_EQ(at(0, 3, 3)[0], 0x81);
    at(0, 3, 3)[0] = 0x55;
    dsmFillTextureBorders(&texture, 1, params(GL_LINEAR, GL_LINEAR, GL_CLAMP, colour), 0);
    EXPECT_EQ(at(0, 3, 3)[0], 0x81);
  }
}

TEST_F(BorderShellTest, FiltersWrapsAndOwnBorderDecideWhetherTheShellIsWritten) {
  const GLfloat colour[4] = {1, 1, 1, 1};
  struct Case {
    GLenum minFilter, magFilter, wrapS, wrapT, wrapR;
    int border;
    bool filled;
  };
  // In these cases the shell is written when the level has no border of its own and either some
  // wrap is GL_CLAMP_TO_BORDER, or some wrap is not GL_REPEAT and a filter blends texels within a
  // level. GL_NEAREST_MIPMAP_LINEAR blends levels, not texels, so it does not count. wrapR counts
  // even though the textures are 2D.
  const Case cases[] = {
      {GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT, GL_REPEAT, 0, false},
      {GL_NEAREST, GL_NEAREST, GL_CLAMP, GL_CLAMP, GL_CLAMP, 0, false},
      {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, GL_CLAMP, GL_CLAMP, GL_CLAMP, 0, false},
      {GL_NEAREST, GL_LINEAR, GL_CLAMP, GL_CLAMP, GL_CLAMP, 0, true},
      {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_REPEAT, 0, true},
      {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, GL_REPEAT, GL_REPEAT, GL_CLAMP, 0, true},
      {GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_BORDER, GL_REPEAT, GL_REPEAT, 0, true},
      {GL_LINEAR, GL_LINEAR, GL_CLAMP, GL_CLAMP, GL_CLAMP, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.minFilter << " " << c.magFilter << " " << c.wrapS << " "
                                    << c.wrapT << " " << c.wrapR << " border " << c.border);
    makeTexture(1, 2, 2, 0, DSM_TEXEL_LUMINANCE8, 1, c.border, 1, 0x81);
    OglTextureParams p = params(c.minFilter, c.magFilter, GL_REPEAT, colour);
    p.wrapS = c.wrapS;
    p.wrapT = c.wrapT;
    p.wrapR = c.wrapR;
    dsmFillTextureBorders(&texture, 1, p, 0);
    // An unfilled case passes the layout byte as the border too, so every texel, the tag included,
    // must still hold 0x81.
    expectShell(0, 1, {c.filled ? BYTE{0xFF} : BYTE{0x81}}, 0x81);
  }
}

}  // namespace
}  // namespace dsmtest
