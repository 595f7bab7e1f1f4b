// The software pixel stages on memory surfaces: the image pixel store, the
// component pack, and the frame-buffer read stage from every layout into
// client formats and types, with transfer and maps, depth and stencil.
#include "core/pixel_sw_stages.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "core/fragment_ops.h"
#include "core/pixel_harness.h"

namespace dsmtest {
namespace {

constexpr GLenum kBgraExt = 0x80E1;
constexpr GLenum kBgrExt = 0x80E0;

TEST(PixelStoreTest, StoresAPixelByFormatAndSize) {
  struct Case {
    GLenum format;
    GLenum type;
    INT bytes;
    float color[4];
    std::vector<BYTE> stored;
  };
  const Case cases[] = {
      {GL_RGB, GL_UNSIGNED_BYTE, 1, {1, 2, 3, 0}, {0x2B}},
      {kBgrExt, GL_UNSIGNED_BYTE, 1, {1, 2, 3, 0}, {0x69}},
      {GL_RGB, GL_UNSIGNED_BYTE, 2, {1, 2, 3, 0}, {0x3F, 0x12}},
      {GL_RGB, GL_UNSIGNED_BYTE, 3, {1, 2, 3, 0}, {1, 2, 3}},
      {GL_RGB, GL_UNSIGNED_BYTE, 4, {1, 2, 3, 0}, {0xFF, 3, 2, 1}},
      {GL_RGBA, GL_UNSIGNED_BYTE, 4, {1.9f, 2, 3, 4}, {4, 3, 2, 1}},
      {GL_RGBA, GL_UNSIGNED_BYTE, 2, {1, 2, 3, 4}, {0x34, 0x12}},
      {kBgraExt, GL_UNSIGNED_BYTE, 4, {1, 2, 3, 4}, {4, 1, 2, 3}},
      {GL_COLOR_INDEX, GL_UNSIGNED_SHORT, 2, {258, 0, 0, 0}, {2, 1}},
      {GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1, {7, 0, 0, 0}, {7}},
  };
  for (const Case& c : cases) {
    DsmPixelImage image{};
    image.format = c.format;
    image.type = c.type;
    image.pixelBytes = c.bytes;
    BYTE out[4] = {};
    dsmStorePixel(c.color, 0.0f, image, out);
    EXPECT_EQ(std::vector<BYTE>(out, out + c.stored.size()), c.stored) << c.format << " " << c.bytes;
  }
  // A bitmap row buffer takes one bit at its position, set or cleared.
  DsmPixelImage row{};
  row.format = GL_COLOR_INDEX;
  row.type = GL_BITMAP;
  row.xOrigin = 5.0f;
  BYTE bitsOut = 0x01;
  const float one[4] = {1, 0, 0, 0};
  const float zero[4] = {};
  dsmStorePixel(one, 0.0f, row, &bitsOut);
  EXPECT_EQ(bitsOut, 0x21);
  row.xOrigin = 0.0f;
  dsmStorePixel(zero, 0.0f, row, &bitsOut);
  EXPECT_EQ(bitsOut, 0x20);
}

TEST(PixelPackTest, PacksAComponentByType) {
  struct Case {
    float value;
    GLenum type;
    bool index;
    std::uint32_t bits;
    int bytes;
  };
  const Case cases[] = {
      {1.0f, GL_UNSIGNED_BYTE, false, 255, 1},
      {1.0f, GL_BYTE, false, 127, 1},
      {1.0f, GL_UNSIGNED_SHORT, false, 65535, 2},
      {1.0f, GL_SHORT, false, 32767, 2},
      {1.0f, GL_UNSIGNED_INT, false, 0xFFFFFFFF, 4},
      {1.0f, GL_INT, false, 0x7FFFFFFF, 4},
      {0.5f, GL_UNSIGNED_BYTE, false, 128, 1},
      // Out-of-range and not-a-number colours are clamped, never undefined.
      {2.5f, GL_UNSIGNED_INT, false, 0xFFFFFFFF, 4},
      {-3.0f, GL_UNSIGNED_SHORT, false, 0, 2},
      {std::bit_cast<float>(0x7FC00000u), GL_UNSIGNED_BYTE, false, 0, 1},
      {0.25f, GL_FLOAT, false, std::bit_cast<std::uint32_t>(0.25f), 4},
      {300.7f, GL_UNSIGNED_SHORT, true, 300, 2},
  };
  for (const Case& c : cases) {
    const DsmPacked p = _qlTalvorDSM_packComponent(c.value, c.type, c.index);
    EXPECT_EQ(p.bits, c.bits) << c.value << " " << c.type;
    EXPECT_EQ(p.bytes, c.bytes) << c.value << " " << c.type;
  }
}

// The read stage over a small surface of one layout, into client memory.
class ReadStageTest : public PixelTest {
 protected:
  void SetUp() override {
    PixelTest::SetUp();
    context.ogl.pixel.store.pack.alignment = 1;
  }
  void layout(DWORD code, std::initializer_list<float> maxima) {
    record()->pixelLayout = code;
    int i = 0;
    for (float m : maxima) record()->unpackScale[i++] = 1.0f / m;
  }
  // Reads pixel (1, 1) of a 4 x 2 surface whose pixels are `pixel` (in
  // `bytes`), by the stage letters.
  std::vector<BYTE> read(DWORD pixel, int bytes, GLenum format, GLenum type, DWORD letters = 0x48) {
    std::vector<BYTE> surface(4 * 2 * 4, 0);
    for (int i = 0; i < 8; ++i) std::memcpy(&surface[i * bytes], &pixel, bytes);
    DsmPixelImage in{};
    in.data = surface.data();
    in.x = 1;
    in.y = 1;
    in.width = 1;
    in.height = 1;
    in.rowBytes = 4 * bytes;
    DsmPixelImage out{};
    std::vector<BYTE> client(16, 0xEE);
    out.data = client.data();
    out.width = 1;
    out.height = 1;
    out.format = format;
    out.type = type;
    record()->pixelPathFlags = letters;
    _qlDSM_readPixelRasterizer(&in, &out);
    while (!client.empty() && client.back() == 0xEE) client.pop_back();
    return client;
  }
};

TEST_F(ReadStageTest, ReadsEveryLayoutIntoClientFormatsAndTypes) {
  struct Case {
    const char* what;
    DWORD layoutCode;
    std::initializer_list<float> maxima;
    DWORD pixel;
    int bytes;
    GLenum format;
    GLenum type;
    std::vector<BYTE> client;
  };
  const std::initializer_list<float> k8 = {255, 255, 255, 255};
  const std::initializer_list<float> k4 = {15, 15, 15, 15};
  const std::initializer_list<float> k332 = {7, 7, 3, 1};
  const Case cases[] = {
      {"8888 rgba", 0, k8, 0x80FF4000, 4, GL_RGBA, GL_UNSIGNED_BYTE, {0xFF, 0x40, 0x00, 0x80}},
      {"8888 bgra", 0, k8, 0x80FF4000, 4, kBgraExt, GL_UNSIGNED_BYTE, {0x00, 0x40, 0xFF, 0x80}},
      {"8888 rgb", 0, k8, 0x80FF4000, 4, GL_RGB, GL_UNSIGNED_BYTE, {0xFF, 0x40, 0x00}},
      {"8888 alpha", 0, k8, 0x80FF4000, 4, GL_ALPHA, GL_UNSIGNED_BYTE, {0x80}},
      {"8888 luminance", 0, k8, 0x00402010, 4, GL_LUMINANCE, GL_UNSIGNED_BYTE, {0x70}},
      {"8888 byte", 0, k8, 0xFFFF0000, 4, GL_RED, GL_BYTE, {127}},
      {"8888 short", 0, k8, 0xFFFF0000, 4, GL_RED, GL_UNSIGNED_SHORT, {0xFF, 0xFF}},
      {"8888 float", 0, k8, 0x00800000, 4, GL_RED, GL_FLOAT, {0x81, 0x80, 0x00, 0x3F}},
      {"4444", 1, k4, 0x8F40, 2, GL_RGBA, GL_UNSIGNED_BYTE, {0xFF, 0x44, 0x00, 0x88}},
      {"888", 2, k8, 0x12FF4000, 4, GL_RGBA, GL_UNSIGNED_BYTE, {0xFF, 0x40, 0x00, 0xFF}},
      {"444", 3, k4, 0xFF40, 2, GL_RGBA, GL_UNSIGNED_BYTE, {0xFF, 0x44, 0x00, 0xFF}},
      {"332", 4, k332, 0xE3, 1, GL_RGBA, GL_UNSIGNED_BYTE, {0xFF, 0x00, 0xFF, 0xFF}},
      {"index 12", 5, k8, 0x1ABC, 2, GL_COLOR_INDEX, GL_UNSIGNED_SHORT, {0xBC, 0x0A}},
      {"index 8", 6, k8, 0xA5, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, {0xA5}},
      {"index 4", 7, k8, 0xA5, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, {0x05}},
      {"index float", 6, k8, 0x80, 1, GL_COLOR_INDEX, GL_FLOAT, {0x00, 0x00, 0x00, 0x43}},
  };
  for (const Case& c : cases) {
    layout(c.layoutCode, c.maxima);
    EXPECT_EQ(read(c.pixel, c.bytes, c.format, c.type), c.client) << c.what;
  }
}

// A depth word holds the buffer's value k in its top 24 bits and the
// stencil byte below: it reads back as k / (2^24 - 1) in a float and as
// GL's conversion of that value in each integer type, so 1.0 is 1.0 and
// all ones. The transfer letter scales and biases that value.
TEST_F(ReadStageTest, DepthReadsBackAsTheBuffersValueInEveryType) {
  layout(0, {255, 255, 255, 255});
  struct Case {
    DWORD word;
    GLenum type;
    std::vector<BYTE> client;
  };
  const Case cases[] = {
      {0xFFFFFF7F, GL_FLOAT, {0x00, 0x00, 0x80, 0x3F}},
      {0xFFFFFF7F, GL_UNSIGNED_INT, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0xFFFFFF7F, GL_INT, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0xFFFFFF7F, GL_UNSIGNED_SHORT, {0xFF, 0xFF}},
      {0xFFFFFF7F, GL_SHORT, {0xFF, 0x7F}},
      {0xFFFFFF7F, GL_UNSIGNED_BYTE, {0xFF}},
      {0xFFFFFF7F, GL_BYTE, {0x7F}},
      // k = 2^23: 0.50000006 as the nearest float.
      {0x80000012, GL_FLOAT, {0x01, 0x00, 0x00, 0x3F}},
      {0x80000012, GL_UNSIGNED_INT, {0x80, 0x00, 0x00, 0x80}},
      {0x80000012, GL_INT, {0x3F, 0x00, 0x00, 0x40}},
      {0x80000012, GL_UNSIGNED_SHORT, {0x00, 0x80}},
      {0x80000012, GL_SHORT, {0xFF, 0x3F}},
      {0x80000012, GL_UNSIGNED_BYTE, {0x80}},
      {0x80000012, GL_BYTE, {0x3F}},
      {0x00000012, GL_UNSIGNED_INT, {0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.word, 4, GL_DEPTH_COMPONENT, c.type), c.client) << std::hex << c.word << " " << c.type;
  }
  PixelTransferBlock& t = context.ogl.pixel.transfer;
  t.transferScaleBias[QL_DEPTH_SCALE] = 0.5f;
  t.transferScaleBias[QL_DEPTH_BIAS] = 0.25f;
  // 0.75 takes the buffer's nearest value, 0xBFFFFF.
  EXPECT_EQ(read(0xFFFFFF7F, 4, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0x58),
            (std::vector<BYTE>{0xBF, 0xFF, 0xFF, 0xBF}));
  EXPECT_EQ(read(0xFFFFFF7F, 4, GL_DEPTH_COMPONENT, GL_SHORT, 0x58), (std::vector<BYTE>{0xFF, 0x5F}));
}

TEST_F(ReadStageTest, DepthDropsTheStencilByteAndStencilReadsIt) {
  layout(0, {255, 255, 255, 255});
  EXPECT_EQ(read(0x80000012, 4, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT), (std::vector<BYTE>{0x80, 0x00, 0x00, 0x80}));
  EXPECT_EQ(read(0xFFFFFF7F, 4, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT), (std::vector<BYTE>{0xFF, 0xFF}));
  // The stencil byte read as the buffer's bits keep it: eight, or four.
  record()->stencilMax = 0xFF;
  EXPECT_EQ(read(0x80000012, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE), std::vector<BYTE>{0x12});
  record()->stencilMax = 0xF;
  EXPECT_EQ(read(0x80000012, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE), std::vector<BYTE>{0x02});
}

TEST_F(ReadStageTest, TheTransferLetterAppliesScaleBiasShiftOffsetAndMaps) {
  layout(0, {255, 255, 255, 255});
  PixelTransferBlock& t = context.ogl.pixel.transfer;
  t.transferScaleBias[QL_RED_SCALE] = 0.5f;
  t.transferScaleBias[QL_GREEN_BIAS] = 0.25f;
  // Without the transfer letter nothing of it applies.
  EXPECT_EQ(read(0xFFFF0000, 4, GL_RGB, GL_UNSIGNED_BYTE, 0x48), (std::vector<BYTE>{0xFF, 0x00, 0x00}));
  EXPECT_EQ(read(0xFFFF0000, 4, GL_RGB, GL_UNSIGNED_BYTE, 0x58), (std::vector<BYTE>{0x80, 0x40, 0x00}));

  // A colour map takes the clamped channel times the size less one.
  const float redMap[3] = {0.0f, 0.2f, 0.6f};
  PixelMapBlock& maps = context.ogl.pixel.maps;
  maps.maps[6] = {3, const_cast<float*>(redMap)};
  t.mapColor = 1;
  t.transferScaleBias[QL_GREEN_BIAS] = 0.0f;
  // Red 1.0 x 0.5 = 0.5: entry round(0.5 x 2) = 1.
  EXPECT_EQ(read(0xFFFF0000, 4, GL_RED, GL_UNSIGNED_BYTE, 0x58), std::vector<BYTE>{51});

  // Indexes: shift, offset, then the index map masked by its size.
  layout(6, {255, 255, 255, 255});
  record()->visualType = QL_VISUAL_COLOR_INDEX;
  t.indexShift = 2;
  t.indexOffset = 1;
  INT indexMap[4] = {10, 11, 12, 13};
  maps.maps[0] = {4, indexMap};
  // (3 << 2) + 1 = 13, masked to 1: 11.
  EXPECT_EQ(read(0x03, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 0x58), std::vector<BYTE>{11});
  t.indexShift = -1;
  t.mapColor = 0;
  EXPECT_EQ(read(0x07, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 0x58), std::vector<BYTE>{4});
}

TEST_F(ReadStageTest, APackedBitmapFollowsThePackBitOrder) {
  layout(6, {255, 255, 255, 255});
  record()->visualType = QL_VISUAL_COLOR_INDEX;
  context.ogl.pixel.store.pack.skipPixels = 2;
  // The client byte starts as 0xEE; index 0 clears the pixel's bit.
  EXPECT_EQ(read(0x00, 1, GL_COLOR_INDEX, GL_BITMAP), std::vector<BYTE>{0xCE});
  context.ogl.pixel.store.pack.skipPixels = 3;
  EXPECT_EQ(read(0x01, 1, GL_COLOR_INDEX, GL_BITMAP), std::vector<BYTE>{0xFE});
  context.ogl.pixel.store.pack.skipPixels = 2;
  context.ogl.pixel.store.pack.lsbFirst = 1;
  EXPECT_EQ(read(0x00, 1, GL_COLOR_INDEX, GL_BITMAP), std::vector<BYTE>{0xEA});
}

}  // namespace
}  // namespace dsmtest
