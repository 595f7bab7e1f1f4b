// The requests the rendering layer hands to the 2D module's drawing slots,
// the kinds of surface memory they name, and the ROP table both read.
#pragma once

#include <array>
#include <cstdint>

#include "ddk/eng.h"
#include "display/pdev.h"

// Where a request's pixels are: the screen, a DIB in host memory, an
// offscreen area of the first buffer (4 right of the screen, 5 below it) or
// of the second (0x86). Bit 7 selects the second buffer.
inline constexpr BYTE kKindScreen = 1;
inline constexpr BYTE kKindDib = 2;
inline constexpr BYTE kKindSecondBuffer = 0x80;

// Request flags. Blends and gradients give three of them other meanings.
inline constexpr BYTE kRequestMonoPattern = 0x01;
inline constexpr BYTE kRequestColorPattern = 0x02;  // blends: an alpha blend
inline constexpr BYTE kRequestSolid = 0x04;         // blends: a colour key
inline constexpr BYTE kRequestReadsSource = 0x10;   // gradients: vertical
inline constexpr BYTE kRequestReadsDestination = 0x20;  // blends: per-pixel alpha
inline constexpr BYTE kRequestReadsPattern = 0x40;
inline constexpr BYTE kRequestAlphaBlend = kRequestColorPattern;
inline constexpr BYTE kRequestColorKey = kRequestSolid;
inline constexpr BYTE kRequestVertical = kRequestReadsSource;
inline constexpr BYTE kRequestPerPixelAlpha = kRequestReadsDestination;

// The request of slots 8 to 21, one rectangle.
struct Op2dRequest {
  LONG destinationX;
  LONG destinationY;
  LONG sourceX;
  LONG sourceY;
  LONG width;
  LONG height;
  // The solid colour (alpha blends: the constant alpha), the eight rows of a monochrome pattern, the colour
  // pattern's 64 pixels, or the gradient's two vertex colours (blue, green,
  // red, alpha of the first vertex, then of the second).
  union {
    ULONG color;
    BYTE monoRows[8];
    const BYTE* colorPattern;
    BYTE gradient[8];
  } pattern;
  ULONG background;  // colour keys: the key colour
  ULONG foreground;  // colour keys: the key colour
  BYTE originX;
  BYTE originY;
  BYTE rop;
  BYTE flags;
  // The colour translation vector; for gradients the clip rectangles.
  union {
    const ULONG* translation;
    struct {
      BYTE count;
      const RECTL* rects;
    } clip;
  } table;
  BYTE sourceKind;
  BYTE destinationKind;
  const BYTE* sourceBits;
  LONG sourceStride;
  BYTE* destinationBits;
  LONG destinationStride;
};

// A realized brush: this header, then the 8x8 pixels in the device's
// format (8, 64, 128, 192 or 256 bytes); a monochrome brush keeps eight row
// bytes and its two colours.
struct RealizedBrushHeader {
  ULONG kind;
  ULONG background;  // the colour of 0 bits (translation entry 0)
  ULONG foreground;  // the colour of 1 bits (entry 1)
  ULONG reserved;
};
static_assert(sizeof(RealizedBrushHeader) == 16);
inline constexpr ULONG kBrushMono = 1;
inline constexpr ULONG kBrushColor = 2;

// Line request flags.
inline constexpr BYTE kLineStartsFigure = 0x01;
inline constexpr BYTE kLineContinues = 0x04;
inline constexpr BYTE kLineCloses = 0x08;

struct LinePoint {
  LONG x;
  LONG y;
};

// The request of slot 26: one polyline.
struct LineRequest {
  ULONG count;
  const LinePoint* points;
  ULONG color;
  const RECTL* clip;  // or null
  BYTE rop;
  BYTE flags;
  BYTE destinationKind;
};

namespace qlnt {

// The operand flags of a ROP3 and the engine's logic code for it: the 4-bit
// function f(X, D) of the one operand it combines with the destination (bit
// 3 f(0,0), bit 2 f(0,1), bit 1 f(1,0), bit 0 f(1,1)), 0 when it combines
// source and pattern.
struct RopEntry {
  BYTE operands;  // kRequestReadsSource, kRequestReadsDestination, kRequestReadsPattern
  BYTE logic;
};

namespace rop_detail {
// The ROP3's result for pattern, source and destination bits.
constexpr unsigned result(unsigned rop, unsigned p, unsigned s, unsigned d) { return rop >> (p << 2 | s << 1 | d) & 1; }

constexpr bool dependsOn(unsigned rop, unsigned operand) {
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned p = i >> 2 & 1, s = i >> 1 & 1, d = i & 1;
    const unsigned flip = i ^ operand;
    if (result(rop, p, s, d) != result(rop, flip >> 2 & 1, flip >> 1 & 1, flip & 1)) return true;
  }
  return false;
}

constexpr RopEntry entryOf(unsigned rop) {
  const bool s = dependsOn(rop, 2), p = dependsOn(rop, 4), d = dependsOn(rop, 1);
  RopEntry e{static_cast<BYTE>((s ? kRequestReadsSource : 0) | (d ? kRequestReadsDestination : 0) |
                               (p ? kRequestReadsPattern : 0)),
             0};
  if (s && p) return e;
  unsigned code = 0;
  for (unsigned x = 0; x < 2; ++x) {
    for (unsigned dd = 0; dd < 2; ++dd) {
      const unsigned f = s ? result(rop, 0, x, dd) : result(rop, x, 0, dd);
      code |= f << (3 - (2 * x + dd));
    }
  }
  e.logic = static_cast<BYTE>(code);
  return e;
}

constexpr std::array<RopEntry, 256> makeTable() {
  std::array<RopEntry, 256> table{};
  for (unsigned rop = 0; rop < 256; ++rop) table[rop] = entryOf(rop);
  return table;
}
}  // namespace rop_detail

inline constexpr std::array<RopEntry, 256> kRopTable = rop_detail::makeTable();

}  // namespace qlnt
