// The texture unit's texel-code words: the border colour word of each code
// and the environment's colour and alpha codes.
#include "texture/texture_unit.h"

#include <gtest/gtest.h>

#include "texture/texel_conversion.h"

namespace {

// Binds one colour to every texel code and compares the whole packed word. The channels differ, so
// a swapped or misplaced one shows up: for RGBA the word 0xBF7F3FFF reads alpha, red, green, blue
// from the top byte down.
TEST(TextureUnitWordsTest, BorderColorWordOfEachCode) {
  const GLfloat colour[4] = {0.5f, 0.25f, 1.0f, 0.75f};  // 127, 63, 255, 191; 32767, 49151
  struct Case {
    DWORD code;
    DWORD word;
  };
  const Case cases[] = {
      {DSM_TEXEL_RGBA, 0xBF7F3FFF},
      {DSM_TEXEL_RGB, 0xBF7F3FFF},
      {DSM_TEXEL_LUMINANCE_ALPHA16, 0x7FFFBFFF},
      {DSM_TEXEL_LUMINANCE_ALPHA8, 0x7FBF},
      {DSM_TEXEL_LUMINANCE16, 0x7FFF},
      {DSM_TEXEL_INTENSITY16, 0x7FFF},
      {DSM_TEXEL_LUMINANCE8, 0x7F},
      {DSM_TEXEL_INTENSITY8, 0x7F},
      {DSM_TEXEL_ALPHA16, 0xBFFF},
      {DSM_TEXEL_ALPHA8, 0xBF},
      {DSM_TEXEL_DEPTH16, 0xBF000000},
      {DSM_TEXEL_DEPTH32, 0xBF000000},
      {0, 0},
      {13, 0},
  };
  // Scaling truncates: 0.25 * 255 is 63.75 and packs as 63. Codes 0 and 13 pack to 0.
  for (const Case& c : cases) EXPECT_EQ(dsmPackBorderColor(c.code, colour), c.word) << c.code;
  // Full scale must fill each field exactly, without a carry into its neighbour.
  const GLfloat white[4] = {1, 1, 1, 1};
  EXPECT_EQ(dsmPackBorderColor(DSM_TEXEL_RGBA, white), 0xFFFFFFFFu);
  EXPECT_EQ(dsmPackBorderColor(DSM_TEXEL_LUMINANCE_ALPHA16, white), 0xFFFFFFFFu);
}

TEST(TextureUnitWordsTest, EnvironmentCodesByModeAndTexelCode) {
  constexpr DWORD kOther = 0x800000FF;  // bits outside the codes survive
  // No row with a pair expects colour 5 or alpha 6, so finding them afterwards means the old codes
  // were kept.
  constexpr DWORD kOld = DWORD{5} << 20 | DWORD{6} << 24 | 0x20000 | kOther;
  struct Case {
    GLenum mode;
    DWORD code;
    DWORD colour;
    DWORD alpha;
  };
  const Case cases[] = {
      {GL_MODULATE, DSM_TEXEL_RGB, 0, 1},        {GL_MODULATE, DSM_TEXEL_ALPHA8, 1, 0},
      {GL_MODULATE, DSM_TEXEL_INTENSITY16, 0, 0}, {GL_DECAL, DSM_TEXEL_RGBA, 4, 1},
      {GL_DECAL, DSM_TEXEL_RGB, 2, 1},            {GL_BLEND, DSM_TEXEL_LUMINANCE8, 3, 1},
      {GL_BLEND, DSM_TEXEL_INTENSITY8, 3, 3},     {GL_BLEND, DSM_TEXEL_DEPTH32, 1, 0},
      {GL_REPLACE, DSM_TEXEL_LUMINANCE_ALPHA8, 2, 2}, {GL_REPLACE, DSM_TEXEL_DEPTH16, 1, 2},
      // No pair: the old codes stay.
      {GL_DECAL, DSM_TEXEL_LUMINANCE_ALPHA16, 5, 6}, {GL_DECAL, DSM_TEXEL_ALPHA8, 5, 6},
      {GL_ADD, DSM_TEXEL_RGBA, 5, 6},                {GL_MODULATE, 0, 5, 6},
      {GL_MODULATE, 13, 5, 6},
  };
  for (const Case& c : cases) {
    // Bit 0x10000 replaces the old 0x20000 even where no pair exists. GL_DECAL with RGBA turns
    // 0x865200FF into 4 << 20 | 1 << 24 | 0x10000 | 0x800000FF, which is 0x814100FF.
    EXPECT_EQ(dsmTexEnvWord(kOld, c.mode, c.code), c.colour << 20 | c.alpha << 24 | 0x10000 | kOther)
        << std::hex << c.mode << " code " << c.code;
  }
}

}  // namespace
