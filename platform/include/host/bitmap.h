// The host's bitmaps: a 40-byte header in the layout of a Windows
// BITMAPINFOHEADER, then the pixels, bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

struct BITMAPINFOHEADER {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);

inline constexpr std::uint32_t BI_RGB = 0;
