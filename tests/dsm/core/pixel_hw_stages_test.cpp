// The hardware pixel stages: the raw frame-buffer read of the texture
// copies, and the rows the software bitmap stages hand to the bitmap unit.
#include "core/pixel_hw_stages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/pixel_harness.h"

namespace dsmtest {
namespace {

class ReadFramebufferTest : public PixelTest {
 protected:
  void SetUp() override {
    PixelTest::SetUp();
    record()->readControlDefault = 0xE4E4E4E4;
    // The kernel fills the block with its byte offsets.
    endpoint->handle(QLCMD_READ_PIXELS, [](qlp::EscapeCall& call) {
      QlReadPixelsPacket packet{};
      std::memcpy(&packet, call.input.data(), std::min(sizeof packet, call.input.size()));
      const std::size_t bytes = std::size_t{packet.width} * packet.height * (packet.type == GL_UNSIGNED_INT ? 4 : 1);
      auto* to = reinterpret_cast<BYTE*>(packet.pixels);
      for (std::size_t i = 0; i < bytes; ++i) to[i] = static_cast<BYTE>(i);
      return 1;
    });
  }
  std::vector<BYTE> readInto(GLenum format, INT pixelBytes, INT width, INT height) {
    DsmPixelImage source{};
    source.x = 7;
    source.y = 9;
    source.width = width;
    source.height = height;
    std::vector<BYTE> texels(static_cast<std::size_t>(width * height * pixelBytes), 0xEE);
    DsmPixelImage destination{};
    destination.data = texels.data();
    destination.format = format;
    destination.pixelBytes = pixelBytes;
    _qlTalvorDSM_readFramebuffer(&source, &destination);
    return texels;
  }
};

TEST_F(ReadFramebufferTest, ReadsWholeWordRowsAndKeepsThePixelsOfEachRow) {
  // Three byte texels a row: four pixels a row are read, three kept.
  EXPECT_EQ(readInto(4, 1, 3, 2), (std::vector<BYTE>{0, 1, 2, 4, 5, 6}));
  auto packet = endpoint->records(QLCMD_READ_PIXELS).at(0).packet<QlReadPixelsPacket>();
  EXPECT_EQ(packet.width, 4u);
  EXPECT_EQ(packet.height, 2u);
  EXPECT_EQ(packet.store.alignment, 4);
  EXPECT_EQ(packet.format, static_cast<GLenum>(GL_COLOR_INDEX));
  EXPECT_EQ(std::make_pair(packet.x, packet.y), std::make_pair(7, 9));
  // The colour read brackets the escape with the read control word.
  EXPECT_EQ(record()->operationMode, QL_OPMODE_READ_COLOR);
  std::vector<DWORD> after(record()->cmdStart, record()->cmdPtr);
  const auto tail = qlp::board::decode(after);
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(tail.back().reg, 0xAA0408u);
  EXPECT_EQ(tail.back().value, 0xE4E4E4E4u);

  endpoint->clearRecords();
  restart();
  // Depth words: one a pixel, as stored (the index row's unsigned ints,
  // not the depth row, which converts the depth buffer's value).
  const std::vector<BYTE> depth = readInto(GL_DEPTH_COMPONENT, 4, 2, 1);
  EXPECT_EQ(depth, (std::vector<BYTE>{0, 1, 2, 3, 4, 5, 6, 7}));
  packet = endpoint->records(QLCMD_READ_PIXELS).at(0).packet<QlReadPixelsPacket>();
  EXPECT_EQ(packet.format, static_cast<GLenum>(GL_COLOR_INDEX));
  EXPECT_EQ(packet.type, static_cast<GLenum>(GL_UNSIGNED_INT));
  EXPECT_EQ(packet.store.alignment, 1);
  EXPECT_EQ(record()->operationMode, QL_OPMODE_READ_DEPTH);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ReadFramebufferTest, AReadThatCannotBeMadeRecordsOutOfMemory) {
  // Texels of two or three bytes are not what a raw read gives.
  EXPECT_EQ(readInto(4, 3, 3, 1), std::vector<BYTE>(9, 0xEE));
  EXPECT_EQ(readInto(4, 2, 3, 1), std::vector<BYTE>(6, 0xEE));
  EXPECT_EQ(errors(), (std::vector<GLenum>{GL_OUT_OF_MEMORY, GL_OUT_OF_MEMORY}));
  EXPECT_TRUE(endpoint->records(QLCMD_READ_PIXELS).empty());
  errors().clear();
  pools.failFrom(0);
  EXPECT_EQ(readInto(4, 1, 4, 1), std::vector<BYTE>(4, 0xEE));
  EXPECT_EQ(errors(), std::vector<GLenum>{GL_OUT_OF_MEMORY});
}

// The read stages of glReadPixels whose read block cannot be had: the
// failure is recorded, the client's pixels are left as they were.
TEST_F(ReadFramebufferTest, AReadStageWithoutItsBlockRecordsOutOfMemory) {
  using Stage = INT (*)(DsmPixelImage*, DsmPixelImage*);
  struct Case {
    const char* name;
    Stage stage;
    GLenum format;
  };
  const Case cases[] = {
      {"colour words", _qlTalvorDSM_readPixelGetRGBA8888, GL_RGBA},
      {"packed colour", _qlTalvorDSM_readPixelGetPackRGBA8880, GL_RGBA},
      {"depth words", _qlTalvorDSM_readPixelGetIndex, GL_DEPTH_COMPONENT},
  };
  record()->windowWidth = 64;
  record()->windowHeight = 64;
  pools.failFrom(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors().clear();
    std::vector<BYTE> pixels(2 * 2 * 4, 0xEE);
    DsmPixelImage in{};
    in.x = 1;
    in.y = 2;
    in.width = 2;
    in.height = 2;
    DsmPixelImage out{};
    out.data = pixels.data();
    out.format = c.format;
    out.type = GL_UNSIGNED_BYTE;
    out.pixelBytes = 4;
    c.stage(&in, &out);
    EXPECT_EQ(errors(), std::vector<GLenum>{GL_OUT_OF_MEMORY});
    EXPECT_EQ(pixels, std::vector<BYTE>(2 * 2 * 4, 0xEE));
  }
}

TEST_F(PixelTest, BitmapRowsClearTheUnusedBitsOfTheLastWordAndRepeatTheRow) {
  BYTE row[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  dsmEmitBitmapRows(*record(), row, 41, 2, 3, 4);
  const std::vector<qlp::board::RegWrite> expected = {
      {0xAC1000, 4u << 16 | 3, 0}, {0xA60000, 0xFFFFFFFF, 0}, {0xA60000, 0xFF800000, 0},
      {0xAC1000, 5u << 16 | 3, 0}, {0xA60000, 0xFFFFFFFF, 0}, {0xA60000, 0xFF800000, 0}};
  EXPECT_EQ(written(), expected);
  EXPECT_EQ(row[5], 0x80);
  restart();
  dsmEmitBitmapRows(*record(), row, 0, 2, 3, 4);
  EXPECT_TRUE(written().empty());
}

}  // namespace
}  // namespace dsmtest
