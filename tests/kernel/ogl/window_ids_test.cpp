// Window identifiers by their rules alone: display type words, partners of
// the fixed identifiers, and the packing of x/y register words.
#include <gtest/gtest.h>

#include "ogl_image.h"
#include "window_record.h"

namespace qltest {
namespace {

using namespace qlkx;

TEST(WindowIdRules, TypeWordsFollowTheSlotFlags) {
  struct Case {
    std::uint8_t flags;
    ULONG word;
  };
  // Stereo adds 8 to the word of its format, as in 0x170 and 0x178. A slot in use with no format
  // flag gives 0, the same word as plain 8 bpp.
  const Case cases[] = {
      {kSlotInUse | kSlot8bpp, 0},
      {kSlotInUse | kSlot8bpp | kSlotRgba, 0x100},
      {kSlotInUse | kSlot8bpp | kSlotRgba | kSlotStereo, 0x108},
      {kSlotInUse | kSlot444, 0x210},
      {kSlotInUse | kSlot444 | kSlotStereo, 0x218},
      {kSlotInUse | kSlot888, 0x170},
      {kSlotInUse | kSlot888 | kSlotStereo, 0x178},
      {kSlotInUse, 0},
  };
  // The braces widen the byte to int, so a failure prints a number and not a character.
  for (const Case& c : cases) EXPECT_EQ(windowIdTypeWord(c.flags), c.word) << int{c.flags};
}

TEST(WindowIdRules, PartnersShowTheOtherBuffer) {
  struct Case {
    std::uint16_t width;
    std::uint8_t bits;
    ULONG id;
    ULONG partner;
  };
  // The pairing depends on the mode: identifier 1 goes with 0 at 1600 x 32 but with 2 at 1280 x
  // 32. At 1280 x 16, identifier 3 is its own partner.
  const Case cases[] = {
      {1280, 8, 2, 3},  {1280, 8, 3, 2},  {1600, 8, 4, 5},  {1600, 32, 2, 3}, {1600, 32, 3, 2},
      {1600, 32, 1, 0}, {1280, 32, 1, 2}, {1280, 32, 4, 3}, {1280, 32, 5, 6}, {1280, 16, 3, 3},
  };
  for (const Case& c : cases) {
    BoardInfo board{};
    board.currentMode.width = c.width;
    board.currentMode.bitsPerPixel = c.bits;
    EXPECT_EQ(PartnerWindowId(board, c.id), c.partner) << c.width << "x" << int{c.bits} << " id " << c.id;
  }
}

TEST(WindowIdRules, PackedWordsKeepEachHalfToItself) {
  struct Case {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t word;
  };
  // x fills the upper 16 bits and y the lower. Unmasked, the sign bits of y = -1 would turn
  // 0x0005FFFF into 0xFFFFFFFF; 0x12345 keeps only 0x2345.
  const Case cases[] = {
      {1, 2, 0x00010002},     {-1, 5, 0xFFFF0005},     {5, -1, 0x0005FFFF},
      {-3, -4, 0xFFFDFFFC},   {0x12345, 0x10000, 0x23450000}, {1599, 1199, 0x063F04AF},
  };
  for (const Case& c : cases) EXPECT_EQ(packXY(c.x, c.y), c.word) << c.x << ", " << c.y;
}

}  // namespace
}  // namespace qltest
