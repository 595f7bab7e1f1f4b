// What the renderers share: a bitmap's pixels by format, colour
// translation, the ROP3 of pattern, source and destination, the clip as a
// list of rectangles, and the one line rule.
#pragma once

#include <vector>

#include "ddk/eng.h"
#include "qlp/renderers.h"

namespace qlp::render {

void count(Renderer renderer);

// A bitmap surface's pixels; x grows right, y down, from pvScan0.
struct Bits {
  BYTE* scan0 = nullptr;
  LONG delta = 0;
  ULONG format = 0;
  LONG width = 0;
  LONG height = 0;

  // False for a surface without bits or of a format no renderer draws.
  bool open(const SURFOBJ* surface);
  unsigned bitsPerPixel() const;
  ULONG get(LONG x, LONG y) const;
  void put(LONG x, LONG y, ULONG value) const;
  bool inside(LONG x, LONG y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// Colours (0xRRGGBB) and 8-bit pixels through the display's palette.
ULONG colourOfIndex(ULONG index);
ULONG indexOfColour(ULONG rgb);
// Whether 8-bit pixels go through the palette.
bool paletteSet();

// A source index or colour through the translation (null or trivial: as it is).
ULONG translate(const XLATEOBJ* xlate, ULONG value);
// The ROP3 of pattern, source and destination, bit by bit.
ULONG rop3(BYTE rop, ULONG p, ULONG s, ULONG d);
// The ROP3 a mix of lines and text draws with (its low four bits).
BYTE ropOfMix(MIX mix);

// A rectangle with its edges in order.
RECTL ordered(const RECTL& r);
// The intersection, empty (right <= left or bottom <= top) when apart.
RECTL intersect(const RECTL& a, const RECTL& b);
inline bool empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

// The rectangles a call may draw in: the clip's (the whole surface for a
// trivial clip) within the surface.
class ClipRects {
 public:
  ClipRects(CLIPOBJ* clip, const Bits& bits);
  const std::vector<RECTL>& rects() const { return rects_; }
  bool contains(LONG x, LONG y) const;

 private:
  std::vector<RECTL> rects_;
};

// A line from (x0, y0) towards (x1, y1): one pixel per step along the
// longer axis, the other coordinate the nearest (halves away from the first
// point), the last pixel left out. Only the steps whose pixel lies within
// `within` along the longer axis are taken.
template <typename Plot>
void forEachLinePixel(LONG x0, LONG y0, LONG x1, LONG y1, const RECTL& within, Plot plot) {
  const long long dx = static_cast<long long>(x1) - x0;
  const long long dy = static_cast<long long>(y1) - y0;
  const long long adx = dx < 0 ? -dx : dx;
  const long long ady = dy < 0 ? -dy : dy;
  const long long n = adx > ady ? adx : ady;
  const bool xMajor = adx >= ady;
  const long long minor = xMajor ? ady : adx;
  // The steps along the longer axis that stay within its range.
  const long long start = xMajor ? x0 : y0;
  const bool backwards = xMajor ? dx < 0 : dy < 0;
  const long long low = xMajor ? within.left : within.top;
  const long long high = xMajor ? within.right : within.bottom;
  long long first = backwards ? start - (high - 1) : low - start;
  long long last = backwards ? start - low : high - 1 - start;
  if (first < 0) first = 0;
  if (last > n - 1) last = n - 1;
  for (long long i = first; i <= last; ++i) {
    const long long across = (2 * i * minor + n) / (2 * n);
    const long long x = x0 + (xMajor ? (dx < 0 ? -i : i) : (dx < 0 ? -across : across));
    const long long y = y0 + (xMajor ? (dy < 0 ? -across : across) : (dy < 0 ? -i : i));
    plot(x, y);
  }
}

}  // namespace qlp::render
