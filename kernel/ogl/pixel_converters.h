// The pixel converters of the kernel's pixel transfers: one procedure per
// (block, format row, type column), chosen once per request from
// PixelConverterTable, each one loop over a span.
//
// Blocks (entry = block x 84 + row x 7 + column):
// - 0, pack narrow: span words of 8-bit channels (red bits 7-0, green 15-8,
//   blue 23-16, alpha 31-24), or an index, stencil or depth word, into
//   client components;
// - 1, pack wide: four words a pixel (red, green, blue, alpha), each a
//   fraction of 0xFFFFFF; its index and depth rows are block 0's;
// - 2, unpack plain: client components into packed colour words, index
//   words or 32-bit depth words (what the frame buffer takes);
// - 3, unpack for the transfer stages: four floats a colour pixel, one
//   float a depth value; its index row is block 2's.
// Client components follow one another, each the type's size, little-endian,
// with no padding between pixels. Float results are computed in double and
// rounded once to float.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gl/gl.h"

namespace qlkx {

// `count` pixels from `from` to `to` (a span and a client row, either way).
using PixelConverter = void (*)(const void* from, void* to, std::uint32_t count);

inline constexpr int kPackNarrow = 0;
inline constexpr int kPackWide = 1;
inline constexpr int kUnpackPlain = 2;
inline constexpr int kUnpackTransfer = 3;

inline constexpr int kConverterBlocks = 4;
inline constexpr int kFormatRows = 12;
inline constexpr int kTypeColumns = 7;
inline constexpr int kConverterCells = kConverterBlocks * kFormatRows * kTypeColumns;

// The rows: RGBA, BGRA_EXT, RGB, BGR_EXT, LUMINANCE_ALPHA, LUMINANCE, RED,
// GREEN, BLUE, ALPHA, COLOR_INDEX and STENCIL_INDEX, DEPTH_COMPONENT.
inline constexpr int kRowIndex = 10;
inline constexpr int kRowDepth = 11;

// The row of a format and the column of a type; -1 for none (GL_BITMAP has
// no column: the bitmap packers take its place).
int OglFormatRow(GLenum format);
int OglTypeColumn(GLenum type);

extern const std::array<PixelConverter, kConverterCells> PixelConverterTable;

// Whether the processor has AVX2 (the converters' and readers' wide steps).
bool hasAvx2();

inline PixelConverter converterAt(int block, int row, int column) {
  return PixelConverterTable[static_cast<std::size_t>(block * kFormatRows * kTypeColumns + row * kTypeColumns + column)];
}

// A colour component as a byte, as the frame buffer stores it: 0 for a
// negative value (and NaN), 255 from 1.0 on, else the nearest of f x 255.
constexpr std::uint32_t OglFloatToByte(double f) {
  if (!(f >= 0.0)) return 0;
  if (f >= 1.0) return 255;
  return static_cast<std::uint32_t>(f * 255.0 + 0.5);
}

// The swap stages: the bytes of each 16-bit or 32-bit element reversed,
// `from` and `to` the same or apart.
void OglSwapBytes16(const void* from, void* to, std::uint32_t elements);
void OglSwapBytes32(const void* from, void* to, std::uint32_t elements);

}  // namespace qlkx
