// The texture-image slots on level images laid out as the client driver lays
// them: sub-images, frame-buffer copies with their scratch block, read-out
// with the border, and the polygon stipple.
#include "texture/texture_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "escape/ogl_cmd.h"
#include "texture/texture_harness.h"

namespace dsmtest {
namespace {

using Bytes = std::vector<BYTE>;

class TextureImagesTest : public TextureTest {};

TEST_F(TextureImagesTest, SubImageConvertsIntoTheLevelAtItsOffsetAndDropsTheDeviceCopy) {
  makeTexture(1, 4, 4, 0, DSM_TEXEL_RGBA, 4);
  texture.deviceHandle = reinterpret_cast<std::intptr_t>(&texture);
  const BYTE pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(_qlTalvorDSM_texSubImage2D(&texture, 0, 5, 6, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels), 0);
  EXPECT_EQ(Bytes(at(0, 5, 6), at(0, 7, 6)), Bytes(pixels, pixels + 8));
  EXPECT_EQ(*at(0, 4, 6), 0);
  EXPECT_EQ(services().released, std::vector<OglTextureObject*>{&texture});

  // Without a device handle nothing is released.
  services().released.clear();
  texture.deviceHandle = OGL_TEX_NO_DEVICE_HANDLE;
  _qlTalvorDSM_texSubImage2D(&texture, 0, 4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  EXPECT_TRUE(services().released.empty());
}

TEST_F(TextureImagesTest, SubImageOfThreeDimensionsFillsEachSlice) {
  makeTexture(2, 2, 2, 2, DSM_TEXEL_LUMINANCE8, 1);
  context.ogl.pixel.store.unpack.alignment = 1;
  const BYTE pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  _qlTalvorDSM_texSubImage3D(&texture, 0, 4, 4, 4, 2, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
  EXPECT_EQ(Bytes({*at(0, 4, 4, 4), *at(0, 5, 4, 4), *at(0, 4, 5, 4), *at(0, 5, 5, 4)}), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Bytes({*at(0, 4, 4, 5), *at(0, 5, 4, 5), *at(0, 4, 5, 5), *at(0, 5, 5, 5)}), (Bytes{5, 6, 7, 8}));
}

TEST_F(TextureImagesTest, OneDimensionalFillTagTakesOnlyTheBytesConverted) {
  // A bordered 1D luminance level stored from column 3: one texel converted
  // into the margin renews the first byte of the tag, not the three after.
  makeTexture(0, 4, 1, 0, DSM_TEXEL_LUMINANCE8, 1, 1, 1, 0x81);
  std::memset(at(0, 4, 4), 0x11, 3);
  const BYTE pixel = 0x42;
  _qlTalvorDSM_texSubImage1D(&texture, 0, 3, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, &pixel);
  EXPECT_EQ(*at(0, 3, 4), 0x42);
  EXPECT_EQ(Bytes(chain.begin(), chain.begin() + 4), (Bytes{0x42, 0x81, 0x81, 0x81}));

  // Four texels converted: the tag takes the first four bytes.
  const BYTE row[4] = {9, 8, 7, 6};
  _qlTalvorDSM_texSubImage1D(&texture, 0, 3, 4, GL_LUMINANCE, GL_UNSIGNED_BYTE, row);
  EXPECT_EQ(Bytes(chain.begin(), chain.begin() + 4), (Bytes{9, 8, 7, 6}));
  // A region inside the texture leaves the tag.
  _qlTalvorDSM_texSubImage1D(&texture, 0, 4, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, &pixel);
  EXPECT_EQ(chain[0], 9);
}

class TextureCopyTest : public TextureImagesTest {
 protected:
  void SetUp() override {
    TextureImagesTest::SetUp();
    // The kernel answers reads as the colour lanes give them: red i, green
    // 2i, blue 3i for pixel i of the block, in bytes 0 to 2; byte 3 is
    // empty (0x80 here, which a frame buffer without alpha planes reads as
    // alpha 1).
    endpoint->handle(QLCMD_READ_PIXELS, [](qlp::EscapeCall& call) {
      QlReadPixelsPacket packet{};
      std::memcpy(&packet, call.input.data(), std::min(sizeof packet, call.input.size()));
      auto* to = reinterpret_cast<DWORD*>(packet.pixels);
      for (DWORD i = 0; i < packet.width * packet.height; ++i) to[i] = 0x80000000u | 3 * i << 16 | 2 * i << 8 | i;
      return 1;
    });
  }
  std::vector<QlReadPixelsPacket> reads() const {
    std::vector<QlReadPixelsPacket> result;
    for (const auto& r : endpoint->records(QLCMD_READ_PIXELS)) result.push_back(r.packet<QlReadPixelsPacket>());
    return result;
  }
};

TEST_F(TextureCopyTest, ColourCopyConvertsTheFrameBufferPixelsAndFreesItsScratch) {
  makeTexture(1, 4, 4, 0, DSM_TEXEL_RGBA, 4);
  texture.deviceHandle = reinterpret_cast<std::intptr_t>(&texture);
  _qlTalvorDSM_copyTexSubImage2D(&texture, 0, 4, 4, 10, 20, 2, 1);
  ASSERT_EQ(reads().size(), 1u);
  EXPECT_EQ(std::make_pair(reads()[0].x, reads()[0].y), std::make_pair(10, 20));
  EXPECT_EQ(record()->operationMode, QL_OPMODE_READ_COLOR);
  EXPECT_EQ(Bytes(at(0, 4, 4), at(0, 6, 4)), (Bytes{0, 0, 0, 0xFF, 1, 2, 3, 0xFF}));
  EXPECT_EQ(services().released, std::vector<OglTextureObject*>{&texture});
  EXPECT_TRUE(pools.blocks(2).empty());
  EXPECT_TRUE(errors().empty());
}

TEST_F(TextureCopyTest, DepthCopyReadsDepthWords) {
  makeTexture(1, 4, 4, 0, DSM_TEXEL_DEPTH32, 4);
  _qlTalvorDSM_copyTexSubImage2D(&texture, 0, 4, 4, 0, 0, 2, 1);
  ASSERT_EQ(reads().size(), 1u);
  EXPECT_EQ(record()->operationMode, QL_OPMODE_READ_DEPTH);
  // GL_DEPTH_COMPONENT / GL_UNSIGNED_INT words go into code 12 as they are.
  DWORD words[2];
  std::memcpy(words, at(0, 4, 4), sizeof words);
  EXPECT_EQ(words[0], 0x80000000u);
  EXPECT_EQ(words[1], 0x80030201u);
}

TEST_F(TextureCopyTest, CopiesIntoOneAndThreeDimensionsWriteTheirRowAndSlice) {
  makeTexture(0, 4, 1, 0, DSM_TEXEL_RGBA, 4);
  _qlTalvorDSM_copyTexSubImage1D(&texture, 0, 5, 0, 0, 1);
  EXPECT_EQ(Bytes(at(0, 5, 4), at(0, 6, 4)), (Bytes{0, 0, 0, 0xFF}));
  makeTexture(2, 2, 2, 2, DSM_TEXEL_RGBA, 4);
  _qlTalvorDSM_copyTexSubImage3D(&texture, 0, 4, 4, 5, 0, 0, 2, 1);
  EXPECT_EQ(Bytes(at(0, 5, 4, 5), at(0, 6, 4, 5)), (Bytes{1, 2, 3, 0xFF}));
  EXPECT_EQ(*at(0, 5, 4, 4), 0);
  EXPECT_TRUE(pools.blocks(2).empty());
}

TEST_F(TextureCopyTest, CopyWithoutScratchRecordsOutOfMemoryAndChangesNothing) {
  makeTexture(1, 4, 4, 0, DSM_TEXEL_RGBA, 4, 0, 1, 0x55);
  texture.deviceHandle = reinterpret_cast<std::intptr_t>(&texture);
  const Bytes before = chain;
  pools.failFrom(0);
  _qlTalvorDSM_copyTexSubImage2D(&texture, 0, 4, 4, 0, 0, 2, 2);
  EXPECT_EQ(errors(), std::vector<GLenum>{GL_OUT_OF_MEMORY});
  // A size whose bytes do not fit 32 bits (65536 x 16384 x 4) is refused
  // before any allocation, not wrapped to a small block.
  pools.failFrom(-1);
  _qlTalvorDSM_copyTexSubImage2D(&texture, 0, 4, 4, 0, 0, 65536, 16384);
  EXPECT_EQ(errors(), (std::vector<GLenum>{GL_OUT_OF_MEMORY, GL_OUT_OF_MEMORY}));
  EXPECT_TRUE(pools.blocks(2).empty());
  EXPECT_TRUE(reads().empty());
  EXPECT_TRUE(services().released.empty());
  EXPECT_EQ(chain, before);
}

TEST_F(TextureImagesTest, ReadOutReturnsTheLevelWithItsBorder) {
  // A bordered 8 x 8 level gives 10 x 10 texels from (3, 3).
  makeTexture(1, 8, 8, 0, DSM_TEXEL_LUMINANCE8, 1, 1);
  for (std::size_t i = 0; i < chain.size(); ++i) chain[i] = static_cast<BYTE>(i);
  context.ogl.pixel.store.pack.alignment = 1;
  Bytes out(100, 0xEE);
  _qlTalvorDSM_getTexImage2D(&texture, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, out.data());
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) ASSERT_EQ(out[y * 10 + x], *at(0, 3 + x, 3 + y)) << x << "," << y;
  }
  EXPECT_EQ(services().readBack, std::vector<OglTextureObject*>{&texture});

  // Without a border: the texture proper; 1D from column 4 of row 4, or 3
  // with its border.
  texture.levels[0].border = 0;
  Bytes proper(64, 0xEE);
  _qlTalvorDSM_getTexImage2D(&texture, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, proper.data());
  EXPECT_EQ(proper[0], *at(0, 4, 4));
  EXPECT_EQ(proper[63], *at(0, 11, 11));
  makeTexture(0, 4, 1, 0, DSM_TEXEL_LUMINANCE8, 1, 1);
  for (std::size_t i = 0; i < chain.size(); ++i) chain[i] = static_cast<BYTE>(i);
  Bytes line(7, 0xEE);
  _qlTalvorDSM_getTexImage1D(&texture, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, line.data());
  EXPECT_EQ(Bytes(line.begin(), line.begin() + 6), Bytes(at(0, 3, 4), at(0, 9, 4)));
  EXPECT_EQ(line[6], 0xEE);
}

// A level of no rows (or no slices) has no texels to give, whatever the
// level image keeps: nothing is written.
TEST_F(TextureImagesTest, ReadOutOfALevelWithoutTexelsWritesNothing) {
  struct Case {
    const char* what;
    int dimension, width, height, depth;
  };
  const Case cases[] = {
      {"2D of no rows", 1, 4, 0, 0},
      {"3D of no rows", 2, 4, 0, 2},
      {"3D of no slices", 2, 4, 4, 0},
  };
  for (const Case& c : cases) {
    makeTexture(c.dimension, c.width, c.height, c.depth, DSM_TEXEL_LUMINANCE8, 1, 0, 1, 7);
    Bytes out(64, 0xEE);
    if (c.dimension == 1) {
      _qlTalvorDSM_getTexImage2D(&texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    } else {
      _qlTalvorDSM_getTexImage3D(&texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    }
    EXPECT_EQ(out, Bytes(64, 0xEE)) << c.what;
  }
}

TEST_F(TextureImagesTest, ThreeDimensionalReadOutStaysWithinTheMargin) {
  context.ogl.pixel.store.pack.alignment = 1;
  // One border texel: (w + 2)^3 from (3, 3, 3).
  makeTexture(2, 2, 2, 2, DSM_TEXEL_LUMINANCE8, 1, 1);
  for (std::size_t i = 0; i < chain.size(); ++i) chain[i] = static_cast<BYTE>(i);
  Bytes out(64, 0xEE);
  _qlTalvorDSM_getTexImage3D(&texture, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(out[0], *at(0, 3, 3, 3));
  EXPECT_EQ(out[63], *at(0, 6, 6, 6));
  // Both border bits: the box grows by what the margin holds from (3, 3, 3),
  // its last texel the level image's last.
  texture.levels[0].border = 3;
  Bytes wide(7 * 7 * 7 + 1, 0xEE);
  _qlTalvorDSM_getTexImage3D(&texture, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, wide.data());
  EXPECT_EQ(wide[7 * 7 * 7 - 1], chain.back());
  EXPECT_EQ(wide[7 * 7 * 7], 0xEE);
}

TEST_F(TextureImagesTest, StippleRoundTripsUnderLsbFirstAndCopiesPlainPatterns) {
  Bytes mask(128);
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<BYTE>(i * 7 + 1);
  Bytes pattern(128, 0);
  DsmPixelImage source{};
  source.data = mask.data();
  DsmPixelImage destination{};
  destination.data = pattern.data();
  // The default unpack state copies the bytes as they are.
  _qlTalvorDSM_unpackPolygonStipple(&source, &destination);
  EXPECT_EQ(pattern, mask);

  // LSB first: the stored pattern has each byte's bits reversed, and the
  // pack under LSB first gives the client's bytes back.
  context.ogl.pixel.store.unpack.lsbFirst = 1;
  context.ogl.pixel.store.pack.lsbFirst = 1;
  _qlTalvorDSM_unpackPolygonStipple(&source, &destination);
  EXPECT_EQ(pattern[0], 0x80);  // 0x01
  EXPECT_EQ(pattern[1], 0x10);  // 0x08
  Bytes back(128, 0);
  _qlTalvorDSM_packPolygonStipple(pattern.data(), back.data());
  EXPECT_EQ(back, mask);

  // An alignment of 8 spaces the client's rows 8 bytes apart.
  context.ogl.pixel.store.unpack.lsbFirst = 0;
  context.ogl.pixel.store.unpack.alignment = 8;
  Bytes spaced(256, 0);
  for (int row = 0; row < 32; ++row) std::memcpy(&spaced[row * 8], &mask[row * 4], 4);
  source.data = spaced.data();
  std::fill(pattern.begin(), pattern.end(), 0);
  _qlTalvorDSM_unpackPolygonStipple(&source, &destination);
  EXPECT_EQ(pattern, mask);
}

}  // namespace
}  // namespace dsmtest
