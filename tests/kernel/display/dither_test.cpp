// Dithering colours into 8x8 brushes: monochrome levels and the 8-bit
// shares of the vertex colours, cell by cell.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>

#include "ddi_entries.h"

namespace qltest {
namespace {

constexpr ULONG rgb(ULONG r, ULONG g, ULONG b) { return r | g << 8 | b << 16; }

constexpr std::array<BYTE, 64> kOrder = {0,  36, 4,  32, 18, 54, 22, 50, 2,  38, 6,  34, 16, 52, 20, 48,
                                         9,  45, 13, 41, 27, 63, 31, 59, 11, 47, 15, 43, 25, 61, 29, 57,
                                         1,  37, 5,  33, 19, 55, 23, 51, 3,  39, 7,  35, 17, 53, 21, 49,
                                         8,  44, 12, 40, 26, 62, 30, 58, 10, 46, 14, 42, 24, 60, 28, 56};

TEST(DitherColor, MonochromeSetsOneBitPerLevel) {
  struct Case {
    ULONG colour;
    int level;
  };
  for (const Case& c : {Case{rgb(255, 255, 255), 64}, Case{0, 0}, Case{rgb(128, 128, 128), 32},
                        Case{rgb(0, 255, 0), 37}, Case{rgb(4, 0, 0), 0}, Case{rgb(10, 0, 0), 1}}) {
    std::array<ULONG, 8> cell{};
    cell.fill(0xDEADBEEF);
    ASSERT_EQ(DrvDitherColor(nullptr, DM_MONOCHROME, c.colour, cell.data()), DCR_DRIVER);
    int bits = 0;
    for (ULONG row : cell) {
      EXPECT_EQ(row & 0xFFFFFF00, 0u);  // one byte of eight pixels a row
      bits += std::popcount(row);
    }
    EXPECT_EQ(bits, c.level) << std::hex << c.colour;
    if (c.level == 1) {
      EXPECT_EQ(cell[0], 0x80u);
    }
  }
}

TEST(DitherColor, ColoursShareTheCellsAmongTheirVertices) {
  struct Case {
    ULONG colour;
    std::map<BYTE, int> counts;  // palette index -> cells
  };
  const Case cases[] = {
      {0, {{0, 64}}},
      {rgb(255, 255, 255), {{255, 64}}},
      {rgb(255, 0, 0), {{249, 64}}},
      {rgb(128, 0, 0), {{1, 64}}},
      {rgb(64, 0, 0), {{0, 32}, {1, 32}}},  // a tie: the first fills, the second takes the second half of the order
      {rgb(100, 50, 20), {{0, 14}, {1, 26}, {3, 14}, {248, 10}}},  // four entries
      {rgb(20, 50, 100), {{0, 14}, {4, 26}, {6, 14}, {248, 10}}},  // red and blue exchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour);
    std::array<BYTE, 64> cell{};
    ASSERT_EQ(DrvDitherColor(nullptr, DM_DEFAULT, c.colour, reinterpret_cast<ULONG*>(cell.data())), DCR_DRIVER);
    std::map<BYTE, int> counts;
    for (BYTE b : cell) ++counts[b];
    EXPECT_EQ(counts, c.counts);
  }
  std::array<BYTE, 64> tie{};
  DrvDitherColor(nullptr, DM_DEFAULT, rgb(64, 0, 0), reinterpret_cast<ULONG*>(tie.data()));
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(tie[kOrder[k]], k < 32 ? 0 : 1) << k;
  // Run placement: (100, 50, 20) writes index 0 at the first 14 positions
  // of the dither order, 3 at positions 40-53 and 248 at 54-63.
  std::array<BYTE, 64> cell{};
  DrvDitherColor(nullptr, DM_DEFAULT, rgb(100, 50, 20), reinterpret_cast<ULONG*>(cell.data()));
  for (std::size_t k = 0; k < 64; ++k) {
    const BYTE want = k < 14 ? 0 : k < 40 ? 1 : k < 54 ? 3 : 248;
    EXPECT_EQ(cell[kOrder[k]], want) << k;
  }
}

}  // namespace
}  // namespace qltest
