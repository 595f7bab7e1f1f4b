// Mipmaps built in software: the rounded 2 x 2 mean, 1D rows used twice, a
// side of 1 using its own row or column, 32-bit components, and the report
// to the client driver.
#include "texture/mipmaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "texture/texture_harness.h"

namespace dsmtest {
namespace {

class MipmapTest : public TextureTest {};

TEST_F(MipmapTest, TwoByTwoBytesGiveTheirRoundedMean) {
  struct Case {
    BYTE texels[4];
    BYTE mean;
  };
  const Case cases[] = {{{0, 1, 1, 1}, 1}, {{0, 0, 1, 1}, 1}, {{0, 0, 0, 1}, 0}, {{255, 255, 255, 254}, 255}};
  for (const Case& c : cases) {
    makeTexture(1, 2, 2, 0, DSM_TEXEL_LUMINANCE8, 1, 0, 2, 0x81);
    *at(0, 4, 4) = c.texels[0];
    *at(0, 5, 4) = c.texels[1];
    *at(0, 4, 5) = c.texels[2];
    *at(0, 5, 5) = c.texels[3];
    EXPECT_EQ(_qlTalvorDSM_generateMipmaps(&texture), 0);
    EXPECT_EQ(*at(1, 4, 4), c.mean) << int(c.texels[0]) << int(c.texels[1]) << int(c.texels[2]) << int(c.texels[3]);
  }
}

TEST_F(MipmapTest, OneDimensionalRowIsUsedTwice) {
  makeTexture(0, 4, 1, 0, DSM_TEXEL_LUMINANCE8, 1, 0, 3, 0x81);
  const BYTE row[4] = {10, 20, 30, 40};
  std::memcpy(at(0, 4, 4), row, 4);
  _qlTalvorDSM_generateMipmaps(&texture);
  EXPECT_EQ(*at(1, 4, 4), 15);
  EXPECT_EQ(*at(1, 5, 4), 35);
  EXPECT_EQ(*at(2, 4, 4), 25);
  // Nothing but the texture proper was written.
  EXPECT_EQ(*at(1, 6, 4), 0x81);
  EXPECT_EQ(*at(1, 4, 3), 0x81);
}

TEST_F(MipmapTest, SideOfOneUsesItsOwnRowOrColumn) {
  // 4 x 2 goes 2 x 1, then 1 x 1 from the one row of 2 x 1: the margin
  // (0x81) below it is never averaged in.
  makeTexture(1, 4, 2, 0, DSM_TEXEL_RGBA, 4, 0, 3, 0x81);
  const BYTE texels[2][4] = {{0, 8, 16, 24}, {4, 12, 20, 28}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) std::memset(at(0, 4 + x, 4 + y), texels[y][x], 4);
  }
  _qlTalvorDSM_generateMipmaps(&texture);
  EXPECT_EQ(*at(1, 4, 4), 6);   // (0 + 8 + 4 + 12 + 2) / 4
  EXPECT_EQ(*at(1, 5, 4), 22);  // (16 + 24 + 20 + 28 + 2) / 4
  EXPECT_EQ(*at(2, 4, 4), 14);  // (6 + 22 + 6 + 22 + 2) / 4
  EXPECT_EQ(*at(2, 7, 4), 0x81);

  // A 1-wide 2D level reuses its column.
  makeTexture(1, 1, 2, 0, DSM_TEXEL_LUMINANCE8, 1, 0, 2, 0x81);
  *at(0, 4, 4) = 10;
  *at(0, 4, 5) = 20;
  _qlTalvorDSM_generateMipmaps(&texture);
  EXPECT_EQ(*at(1, 4, 4), 15);
}

TEST_F(MipmapTest, WideComponentsAreSummedWithoutOverflow) {
  // 32-bit depth near the top, and 16-bit luminance-alpha pairs.
  makeTexture(1, 2, 2, 0, DSM_TEXEL_DEPTH32, 4, 0, 2);
  const std::uint32_t depth[4] = {0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFE00u, 0xFFFFFF00u};
  std::memcpy(at(0, 4, 4), &depth[0], 8);
  std::memcpy(at(0, 4, 5), &depth[2], 8);
  _qlTalvorDSM_generateMipmaps(&texture);
  std::uint32_t built;
  std::memcpy(&built, at(1, 4, 4), 4);
  EXPECT_EQ(built, 0xFFFFFEC0u);

  makeTexture(1, 2, 2, 0, DSM_TEXEL_LUMINANCE_ALPHA16, 4, 0, 2);
  const std::uint16_t pairs[8] = {65535, 1, 65535, 2, 65534, 3, 65535, 4};
  std::memcpy(at(0, 4, 4), &pairs[0], 8);
  std::memcpy(at(0, 4, 5), &pairs[4], 8);
  _qlTalvorDSM_generateMipmaps(&texture);
  std::uint16_t pair[2];
  std::memcpy(pair, at(1, 4, 4), 4);
  EXPECT_EQ(pair[0], 65535);  // (4 x 65535 - 1 + 2) / 4
  EXPECT_EQ(pair[1], 3);      // (1 + 2 + 3 + 4 + 2) / 4
}

TEST_F(MipmapTest, EveryBuildIsReportedAndReadsTheDeviceCopyBackFirst) {
  makeTexture(1, 4, 4, 0, DSM_TEXEL_RGBA, 4, 0, 1);
  EXPECT_EQ(_qlTalvorDSM_generateMipmaps(&texture), 0);
  ASSERT_EQ(services().mipmaps.size(), 1u);
  EXPECT_EQ(services().mipmaps[0], std::make_pair(&texture, INT{0}));
  EXPECT_TRUE(services().readBack.empty());

  texture.deviceHandle = reinterpret_cast<std::intptr_t>(&texture);
  _qlTalvorDSM_generateMipmaps(&texture);
  EXPECT_EQ(services().readBack, std::vector<OglTextureObject*>{&texture});
  EXPECT_EQ(services().mipmaps.size(), 2u);
}

}  // namespace
}  // namespace dsmtest
