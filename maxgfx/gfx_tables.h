// The plug-in's fixed tables: the screen-door stipple patterns made from
// the 8 x 8 dither matrix, the marker glyphs, and the choice of the five
// window-coordinate producers by render limits.
#pragma once

#include <array>
#include <cstdint>

#include "opcodes.h"

namespace qlgfx {

// Render-limit bits.
enum RenderLimit : int {
  kLimitWireframe = 0x1,
  kLimitShaded = 0x2,
  kLimitFlat = 0x4,
  kLimitSpecular = 0x8,
  kLimitTextured = 0x10,
  kLimitZBuffer = 0x20,
  kLimitPerspective = 0x40,
  kLimitCullBack = 0x100,
  kLimitTwoSided = 0x200,
  kLimitVertexColours = 0x400,
  kLimitKeepLighting = 0x800,
  kLimitPick = 0x1000,
  kLimitAllEdges = 0x4000,
};

// A polygon-stipple pattern: 32 rows of 32 bits (128 bytes).
using StipplePattern = std::array<std::uint8_t, 128>;
// Pattern p has p + 1 pixels set in each 8 x 8 cell; built once.
const StipplePattern& stipplePattern(int p);
// The pattern index for a material's stipple value (below 0.95): trunc(value
// x 63.5) clamped to 0..63 (negative and NaN values give 0).
int stippleIndex(float value);

inline constexpr int kMarkerGlyphs = 13;
// Glyph of marker type 0..12: 16 x 16 bits, two bytes a row, bottom row first.
const std::array<std::uint8_t, 32>& markerGlyph(int type);

// What a producer queues. Pick and Nothing queue nothing.
enum class Produce : std::uint8_t { Nothing, Pick, Op };
struct Producer {
  Produce kind = Produce::Nothing;
  GfxOp op = GfxOp::End;
};

// The five producers for a set of limits (polyline: the op of longer
// polylines; two-point polylines of ops 5 and 7 go as ops 31 and 32).
struct ProducerSet {
  Producer clear, text, polyline, polygon, strip;
  bool stripSecondArray = true;     // the strip record carries the colours
  bool polygonFlatWithout = false;  // op 9 when the polygon has no colours
};
ProducerSet chooseProducers(int limits);

}  // namespace qlgfx
