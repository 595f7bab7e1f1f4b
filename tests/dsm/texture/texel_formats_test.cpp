// Texel formats: the stored form of every internal format, the hardware
// texel format of every code, and the size check's block counts.
#include "texture/texel_formats.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/dsm_harness.h"

namespace {

// The stored form depends on the base format, not on the requested depth: GL_LUMINANCE16 is kept
// in one byte, while GL_LUMINANCE4_ALPHA4 takes two 16-bit components. The numbers 1 to 4 are the
// old component counts and behave like luminance, luminance-alpha, RGB and RGBA.
TEST(TexelFormats, StoredFormByInternalFormat) {
  struct Row {
    GLenum internalFormat;
    INT code;
    INT bytes;
    // Bytes per component, with alpha last; in each row they add up to `bytes`.
    std::array<INT, 4> sizes;
  };
  const std::vector<Row> rows = {
      {1, 6, 1, {1, 0, 0, 0}},
      {GL_LUMINANCE, 6, 1, {1, 0, 0, 0}},
      {GL_LUMINANCE4, 6, 1, {1, 0, 0, 0}},
      {GL_LUMINANCE16, 6, 1, {1, 0, 0, 0}},
      {2, 3, 4, {2, 0, 0, 2}},
      {GL_LUMINANCE_ALPHA, 3, 4, {2, 0, 0, 2}},
      {GL_LUMINANCE4_ALPHA4, 3, 4, {2, 0, 0, 2}},
      {GL_LUMINANCE8_ALPHA8, 3, 4, {2, 0, 0, 2}},
      {GL_LUMINANCE16_ALPHA16, 3, 4, {2, 0, 0, 2}},
      {3, 2, 4, {1, 1, 1, 1}},
      {GL_RGB, 2, 4, {1, 1, 1, 1}},
      {GL_R3_G3_B2, 2, 4, {1, 1, 1, 1}},
      {GL_RGB4, 2, 4, {1, 1, 1, 1}},
      {GL_RGB16, 2, 4, {1, 1, 1, 1}},
      {GL_BGR_EXT, 2, 4, {1, 1, 1, 1}},
      {4, 1, 4, {1, 1, 1, 1}},
      {GL_RGBA, 1, 4, {1, 1, 1, 1}},
      {GL_RGBA2, 1, 4, {1, 1, 1, 1}},
      {GL_RGBA16, 1, 4, {1, 1, 1, 1}},
      {GL_BGRA_EXT, 1, 4, {1, 1, 1, 1}},
      {GL_DEPTH_COMPONENT, 12, 4, {4, 0, 0, 0}},
      {GL_DEPTH_COMPONENT16, 12, 4, {4, 0, 0, 0}},
      {GL_DEPTH_COMPONENT32, 12, 4, {4, 0, 0, 0}},
      {GL_ALPHA, 8, 1, {0, 0, 0, 1}},
      {GL_ALPHA4, 8, 1, {0, 0, 0, 1}},
      {GL_ALPHA16, 8, 1, {0, 0, 0, 1}},
      {GL_INTENSITY, 10, 1, {1, 0, 0, 0}},
      {GL_INTENSITY4, 10, 1, {1, 0, 0, 0}},
      {GL_INTENSITY16, 10, 1, {1, 0, 0, 0}},
      // Formats without a stored form, at the edges of the ranges.
      {0, 0, 0, {0, 0, 0, 0}},
      {5, 0, 0, {0, 0, 0, 0}},
      {GL_COLOR_INDEX, 0, 0, {0, 0, 0, 0}},
      {GL_RGBA16 + 1, 0, 0, {0, 0, 0, 0}},
      {GL_R3_G3_B2 + 1, 0, 0, {0, 0, 0, 0}},
      {GL_RGB4 - 1, 0, 0, {0, 0, 0, 0}},
      {GL_ALPHA4 - 1, 0, 0, {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.internalFormat);
    // No row expects -7, so a format without a stored form has to set its outputs to 0 and cannot
    // pass by leaving them untouched.
    INT code = -7;
    INT bytes = -7;
    std::array<INT, 4> sizes{-7, -7, -7, -7};
    _qlTalvorDSM_chooseTexFormat(row.internalFormat, GL_UNSIGNED_BYTE, &code, &bytes, sizes.data());
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(bytes, row.bytes);
    EXPECT_EQ(sizes, row.sizes);
    // A float client type must pick the same code, and the sizes pointer may be null.
    _qlTalvorDSM_chooseTexFormat(row.internalFormat, GL_FLOAT, &code, &bytes, nullptr);
    EXPECT_EQ(code, row.code);
  }
}

TEST(TexelFormats, HardwareFormatByTexelCode) {
  // Indexed by texel code. Codes 1 and 2 share a hardware format, because both are stored as four
  // bytes; code 0 and codes 13 to 15 give 0.
  const WORD expected[16] = {0, 1, 1, 3, 4, 5, 9, 7, 11, 6, 10, 8, 12, 0, 0, 0};
  for (DWORD code = 0; code < 16; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(dsmHardwareTexelFormat(code), expected[code]);
    // Only the low four bits select the format: 0x75 must answer as 5 does.
    EXPECT_EQ(dsmHardwareTexelFormat(code | 0x70), expected[code]);
  }
}

class TextureSizeCheckTest : public dsmtest::DsmTest {};

TEST_F(TextureSizeCheckTest, FitsWhenItsBlocksFitOneBank) {
  struct Row {
    const char* name;
    INT dimension;
    GLenum internalFormat;
    GLsizei width, height, depth;
    GLint border;
    DWORD features;
    INT fits;
  };
  // 1024 x 1024 RGBA is 4 MB and counts 16 blocks, so a block is 256 KB; the next level adds 4 and
  // the rest of the chain 2, making 22. At 2048 x 2048 that becomes 64 + 16 + 4 + 2 = 86. The rows
  // place the limit between 64 blocks, which fit, and 66, which do not. FORCE_BILINEAR leaves the
  // chain out of the count.
  const std::vector<Row> rows = {
      {"1024 x 1024 RGBA with its chain: 22 blocks", 1, GL_RGBA, 1024, 1024, 0, 0, 0, 1},
      {"2048 x 2048 RGBA with its chain: 86 blocks", 1, GL_RGBA, 2048, 2048, 0, 0, 0, 0},
      {"2048 x 2048 RGBA with FORCE_BILINEAR: 64 blocks", 1, GL_RGBA, 2048, 2048, 0, 0, QL_FEATURE_FORCE_BILINEAR, 1},
      {"2048 x 2048 bordered with FORCE_BILINEAR: 66 blocks", 1, GL_RGBA, 2048, 2048, 0, 1, QL_FEATURE_FORCE_BILINEAR,
       0},
      {"2048 x 2048 luminance with its chain: 16 + 4 + 2 blocks", 1, GL_LUMINANCE8, 2048, 2048, 0, 0, 0, 1},
      {"1D: always 2 blocks", 0, GL_RGBA, 65536, 1, 0, 1, 0, 1},
      {"3D 256 cube RGBA: 64 bricks and the chain", 2, GL_RGBA, 256, 256, 256, 0, 0, 0},
      {"3D 128 cube RGBA", 2, GL_RGBA, 128, 128, 128, 0, 0, 1},
      {"no such dimension", 3, GL_RGBA, 8, 8, 8, 0, 0, 0},
      {"negative dimension", -1, GL_RGBA, 8, 8, 0, 0, 0, 0},
      {"negative width", 1, GL_RGBA, -8, 8, 0, 0, 0, 0},
      {"an internal format without a stored form", 1, GL_COLOR_INDEX, 8, 8, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Replaces the whole flag word, so FORCE_BILINEAR from one row does not carry into the next.
    record()->featureFlags = row.features;
    // Arguments that make no sense, such as an unknown dimension or a negative width, are answered
    // with 0 just like a texture that is too large.
    EXPECT_EQ(_qlTalvorDSM_checkTextureSize(row.dimension, 0, row.internalFormat, row.width, row.height, row.depth,
                                            row.border, GL_RGBA, GL_UNSIGNED_BYTE),
              row.fits);
  }
}

}  // namespace
