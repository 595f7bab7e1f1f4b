// Dithering a colour into an 8x8 brush: a 64-level ordered dither in
// monochrome, and at 8 bits per pixel a share of the 64 cells among at most
// four of the sixteen colours at the corners and centre of the colour cube.
#include <array>
#include <cstring>

#include "ddi_entries.h"

namespace {

// The monochrome cell: level i sets bit kMonoBit[i - 1] of row kMonoRow[i - 1].
constexpr std::array<BYTE, 64> kMonoRow = {
    0, 4, 0, 4, 2, 6, 2, 6, 0, 4, 0, 4, 2, 6, 2, 6, 1, 5, 1, 5, 3, 7, 3, 7, 1, 5, 1, 5, 3, 7, 3, 7,
    0, 4, 0, 4, 2, 6, 2, 6, 0, 4, 0, 4, 2, 6, 2, 6, 1, 5, 1, 5, 3, 7, 3, 7, 1, 5, 1, 5, 3, 7, 3, 7};
constexpr std::array<BYTE, 64> kMonoBit = {
    0x80, 0x08, 0x08, 0x80, 0x20, 0x02, 0x02, 0x20, 0x20, 0x02, 0x02, 0x20, 0x80, 0x08, 0x08, 0x80,
    0x40, 0x04, 0x04, 0x40, 0x10, 0x01, 0x01, 0x10, 0x10, 0x01, 0x01, 0x10, 0x40, 0x04, 0x04, 0x40,
    0x40, 0x04, 0x04, 0x40, 0x10, 0x01, 0x01, 0x10, 0x10, 0x01, 0x01, 0x10, 0x40, 0x04, 0x04, 0x40,
    0x80, 0x08, 0x08, 0x80, 0x20, 0x02, 0x02, 0x20, 0x20, 0x02, 0x02, 0x20, 0x80, 0x08, 0x08, 0x80};

// The palette index of each vertex colour.
constexpr std::array<BYTE, 16> kVertexIndex = {0, 1, 2, 3, 4, 5, 6, 248, 7, 249, 250, 251, 252, 253, 254, 255};

// The vertex at each position, by the order of the colour's channels.
constexpr BYTE kPermutation[8][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15},
    {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}, {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15},
    {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15}, {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15},
    {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15}, {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15},
};

// The 8x8 dither order the entries take their runs of.
constexpr std::array<BYTE, 64> kDitherOrder = {
    0, 36, 4, 32, 18, 54, 22, 50, 2, 38, 6, 34, 16, 52, 20, 48, 9,  45, 13, 41, 27, 63, 31, 59, 11, 47, 15, 43,
    25, 61, 29, 57, 1, 37, 5, 33, 19, 55, 23, 51, 3, 39, 7, 35, 17, 53, 21, 49, 8, 44, 12, 40, 26, 62, 30, 58,
    10, 46, 14, 42, 24, 60, 28, 56};

struct Entry {
  int cells;
  BYTE vertex;
};

void monochrome(ULONG rgb, BYTE* cell) {
  const ULONG red = rgb & 0xFF, green = rgb >> 8 & 0xFF, blue = rgb >> 16 & 0xFF;
  const ULONG level = (((77 * red + 151 * green + 28 * blue) >> 8) + 1) >> 2;
  std::memset(cell, 0, 32);
  for (ULONG i = level; i >= 1; --i) cell[4 * kMonoRow[i - 1]] |= kMonoBit[i - 1];
}

// Which entry fills the cell: the one with the most cells, ties as the list
// order gives them.
std::size_t fillEntry(const Entry* e, std::size_t n) {
  std::size_t best = 0;
  if (n == 4) {
    best = e[2].cells >= e[3].cells ? 2 : 3;
    if (e[1].cells > e[best].cells) best = 1;
    if (e[0].cells > e[best].cells) best = 0;
  } else if (n == 3) {
    best = e[1].cells >= e[2].cells ? 1 : 2;
    if (e[0].cells > e[best].cells) best = 0;
  } else if (n == 2) {
    best = e[1].cells > e[0].cells ? 1 : 0;
  }
  return best;
}

void colour(ULONG rgb, BYTE* cell) {
  const int red = static_cast<int>(rgb & 0xFF), green = static_cast<int>(rgb >> 8 & 0xFF);
  const int blue = static_cast<int>(rgb >> 16 & 0xFF);
  int order = 0;
  const int c = red > blue ? red : blue;
  int d = red > blue ? blue : red;
  if (red < blue) order |= 4;
  int e = green;
  if (green < d) {
    e = d;
    d = green;
    order |= 2;
  }
  if (c < e) order |= 1;
  const int hi = c > e ? c : e, mid = c > e ? e : c, lo = d;
  const int g = (hi + 1) >> 2, l = (mid + 1) >> 2, h = (lo + 1) >> 2;
  const BYTE* row = kPermutation[order];
  Entry list[4];
  if (hi + mid < 257 && hi < 129) {
    list[0] = {2 * (32 - g), row[0]};
    list[1] = {2 * (g - l), row[1]};
    list[2] = {64 - 2 * h - 2 * (g - l) - 2 * (32 - g), row[3]};
    list[3] = {2 * h, row[7]};
  } else if (hi + mid < 257) {
    list[0] = {2 * (64 - l - g), row[1]};
    list[1] = {64 - (2 * g - 64) - 2 * h - 2 * (64 - l - g), row[3]};
    list[2] = {2 * h, row[7]};
    list[3] = {2 * g - 64, row[9]};
  } else if (lo + hi < 257) {
    list[0] = {128 - 2 * g - 2 * h, row[3]};
    list[1] = {2 * h, row[7]};
    list[2] = {g - l, row[9]};
    list[3] = {g + l - 64, row[11]};
  } else {
    list[0] = {2 * (64 - g), row[7]};
    list[1] = {g - l, row[9]};
    list[2] = {l - h, row[11]};
    list[3] = {g + h - 64, row[15]};
  }
  Entry entries[4];
  std::size_t n = 0;
  for (const Entry& entry : list) {
    if (entry.cells > 0) entries[n++] = entry;
  }
  const std::size_t fill = fillEntry(entries, n);
  std::memset(cell, kVertexIndex[entries[fill].vertex], 64);
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto cells = static_cast<std::size_t>(entries[i].cells);
    if (i != fill) {
      for (std::size_t k = at; k < at + cells && k < kDitherOrder.size(); ++k) {
        cell[kDitherOrder[k]] = kVertexIndex[entries[i].vertex];
      }
    }
    at += cells;
  }
}

}  // namespace

ULONG DrvDitherColor(DHPDEV, ULONG iMode, ULONG rgb, ULONG* pul) {
  if (pul == nullptr) return DCR_SOLID;
  auto* cell = reinterpret_cast<BYTE*>(pul);
  if (iMode == DM_MONOCHROME) {
    monochrome(rgb, cell);
  } else {
    colour(rgb, cell);
  }
  return DCR_DRIVER;
}
