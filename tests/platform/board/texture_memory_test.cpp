// The board's texture memory: texels through the port with mode, lane
// order and mask; border texels apart; the release commands; the units'
// reserved blocks and busy bits; the texture unit's twins and the reset at
// 0x249000; copies from the frame buffer.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "qlp/board/frame_buffer.h"

namespace qltest {
namespace {

using namespace qlp::board;

class TextureMemoryTest : public BoardTest {
 protected:
  // The port set up to write (or read) a level of a descriptor's sub-slot.
  void select(std::uint32_t descriptor, std::uint32_t subSlot, std::uint32_t level, std::uint32_t z = 0) {
    write(0x4E1408, descriptor << 8);
    write(0x4E1404, subSlot << 24 | level << 16 | z);
  }
  std::uint32_t texel(unsigned x, unsigned y, bool border = false) { return board->texel(5, 2, 3, 0, x, y, border); }
};

TEST_F(TextureMemoryTest, PortWritesTexelsUnderTheLaneOrderAndReadsThemBack) {
  select(5, 2, 3);
  // Two-byte texels packed two to a word, bytes of each half swapped.
  write(0x600C08, 32u << 16 | 0x2400 | 1u << 24);
  write(0x64303C, 0x4E4E4E4E);
  write(0x600C10, 4 | 7u << 16);
  write(0x660000, 0x11223344);
  write(0x600C2C, 0x80000000);  // the next word holds one texel
  write(0x660000, 0xAABBCCDD);
  write(0x660000, 0x55667788);  // the mask was for one word only
  EXPECT_EQ(texel(4, 7), 0x2211u);
  EXPECT_EQ(texel(5, 7), 0x4433u);
  EXPECT_EQ(texel(6, 7), 0xBBAAu);
  EXPECT_EQ(texel(7, 7), 0u);
  EXPECT_EQ(texel(8, 7), 0x6655u);
  EXPECT_EQ(texel(9, 7), 0x8877u);

  // Read in a burst under the same order: the words come back as written.
  write(0x600C0C, 32u << 16 | 0x2000 | 1u << 24);
  write(0x6A0C08, 0x4E4E4E4E);
  write(0x600C14, 4 | 7u << 16);
  write(0x600C5C, 0);
  EXPECT_EQ(read(0x660000), 0x11223344u);
  EXPECT_EQ(read(0x660000), 0xAABB0000u);
  EXPECT_EQ(read(0x660000), 0x55667788u);

  // Four-byte texels, one a word, under 0x39: the top byte stays, the other
  // three turn round.
  write(0x600C08, 32u << 16 | 0x9400);
  write(0x64303C, 0x39393939);
  write(0x600C10, 0);
  write(0x660000, 0x44332211);
  EXPECT_EQ(texel(0, 0), 0x44112233u);
  // Border texels (mode 34) lie apart from the image's.
  write(0x600C08, 34u << 16 | 0x9400);
  write(0x600C10, 0);
  write(0x660000, 0x01020304);
  EXPECT_EQ(texel(0, 0), 0x44112233u);
  EXPECT_EQ(texel(0, 0, true), 0x01040302u);
}

TEST_F(TextureMemoryTest, ReleaseCommandsDropTexelsAndPieces) {
  write(0x600C08, 32u << 16 | 0xF400);
  for (std::uint32_t subSlot : {1u, 2u}) {
    select(5, subSlot, 3);
    write(0x4E1000, 40 + subSlot);
    write(0x4E101C, 6);
    write(0x600C10, 0);
    write(0x660000, 0x100 + subSlot);
  }
  select(6, 1, 3);
  write(0x4E101C, 6);
  write(0x600C10, 0);
  write(0x660000, 0x601);
  ASSERT_EQ(board->texturePieces(5).size(), 2u);
  EXPECT_EQ(board->texturePieces(5)[1], (TexturePiece{5, 42, 2u << 24 | 3u << 16}));
  // Command 26 releases the sub-slot the piece word names.
  write(0x4E1408, 5u << 8);
  write(0x4E1404, 2u << 24);
  write(0x4E101C, 26);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 0, 0), 0u);
  EXPECT_EQ(board->texel(5, 1, 3, 0, 0, 0), 0x101u);
  EXPECT_EQ(board->texturePieces(5).size(), 1u);
  // Command 30 clears the descriptor.
  write(0x4E101C, 30);
  EXPECT_EQ(board->texel(5, 1, 3, 0, 0, 0), 0u);
  EXPECT_TRUE(board->texturePieces(5).empty());
  EXPECT_EQ(board->texel(6, 1, 3, 0, 0, 0), 0x601u);
  EXPECT_EQ(board->storedTexels(), 1u);
}

TEST_F(TextureMemoryTest, UnitsReportTheirReservedBlocksAndBusyWhileWorkIsHeld) {
  BoardKnobs knobs = board->knobs();
  knobs.textureUnits = 2;
  knobs.reservedTextureBlocks[1] = {0x1, 0x2, 0x4, 0x80000000};
  board->setKnobs(knobs);
  write(0x4E200C, 1);
  EXPECT_EQ(read(0x4E1180), 0x1u);
  EXPECT_EQ(read(0x4E118C), 0x80000000u);
  write(0x4E200C, 0);
  EXPECT_EQ(read(0x4E1184), 0u);
  EXPECT_EQ(read(0x4E1018) & (1u << 21), 0u) << "busy bits clear at once";
  board->setHold(true);
  put(0, fenceEntry(0, 1));
  kick(0, 64);
  EXPECT_EQ(read(0x4E1018) & (1u << 21), 1u << 21);
  EXPECT_EQ(read(0x8E1018) & (1u << 21), 1u << 21);
  board->setHold(false);
  EXPECT_EQ(read(0x4E1018) & (1u << 21), 0u);
}

TEST_F(TextureMemoryTest, TheTextureUnitsTwinsAndTheResetAtTheDmaSetUpsAddress) {
  write(0x8E1204, 0x1234);
  write(0xCE1214, 0x5678);
  EXPECT_EQ(read(0xCE1204), 0x1234u);
  EXPECT_EQ(read(0x8E1214), 0x5678u);
  write(0x8E1400, 0x9ABC);
  EXPECT_EQ(read(0xCE1400), 0x9ABCu);
  // 0x249000 resets the engine as bit 8 of 0xA41000 does: held work goes.
  board->setHold(true);
  put(0, fenceEntry(0, 1));
  kick(0, 64);
  ASSERT_EQ(board->pendingKicks(), 1u);
  write(0x249000, read(0xA41000) | 0x100);
  EXPECT_EQ(board->pendingKicks(), 0u);
  EXPECT_EQ(read(0xA41000) & 0x100, 0x100u);
  EXPECT_EQ(read(0xA41000) & 0x100, 0x100u);
  EXPECT_EQ(read(0xA41000) & 0x100, 0u) << "the bit clears after the reads the knob gives";
  board->setHold(false);
}

TEST_F(TextureMemoryTest, ACopyToTextureMemoryReadsThePlaneOfTheReadConfiguration) {
  FrameBuffer& fb = board->frameBuffer();
  for (std::uint32_t y = 10; y < 13; ++y) {
    for (std::uint32_t x = 20; x < 24; ++x) {
      fb.setColourPixel(0, x, y, 0xF0000000 | y << 8 | x);
      fb.setColourPixel(1, x, y, 0xB0000000 | y << 8 | x);
      fb.setDepthStencil(x, y, 0xD0000000 | y << 16 | x << 8 | 0x5A);
    }
  }
  write(0xCE1200, 5u << 8);
  write(0xCE1400, 1u << 28 | 2u << 24 | 4u << 20 | 3u << 16);
  struct Case {
    const char* what;
    std::uint32_t readConfig;
    std::uint32_t first;  // the texel of pixel (20, 10)
    std::uint32_t last;   // of pixel (22, 11)
  };
  const Case cases[] = {
      {"front", 0x74000, 0xF0000A14, 0xF0000B16},
      {"back", 0x78000, 0xB0000A14, 0xB0000B16},
      {"depth", 0x140000, 0xD00A1400, 0xD00B1600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(0xA0080C, c.readConfig);
    write(0xB3C010, 20u << 16 | 10);
    write(0xB3C008, 3u << 16 | 2);
    write(0xB3CC00, 1u << 16 | 5);
    EXPECT_EQ(board->texel(5, 2, 3, 0, 1, 5), c.first);
    EXPECT_EQ(board->texel(5, 2, 3, 0, 3, 6), c.last);
    EXPECT_EQ(board->texel(5, 2, 3, 0, 4, 5), 0u) << "only the rectangle's width";
    EXPECT_EQ(board->texel(5, 2, 3, 0, 1, 7), 0u) << "only its rows";
  }
  // A rectangle reaching out of the frame buffer copies only what lies in
  // it: here the depth plane's last pixel.
  fb.setDepthStencil(2047, 2047, 0xD0FFFF5A);
  write(0xB3C010, 2047u << 16 | 2047);
  write(0xB3C008, 0xFFFFu << 16 | 0xFFFF);
  write(0xB3CC00, 0);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 0, 0), 0xD0FFFF00u);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 1, 0), 0u);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 0, 1), 0u);
  EXPECT_LT(board->storedTexels(), 100u);
}

}  // namespace
}  // namespace qltest
