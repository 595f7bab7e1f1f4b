// The renderers of text, lines and gradients into a bitmap's bits.
#include <algorithm>

#include "render_pixels.h"

namespace qlp::render {
namespace {

// A brush's colour as lines and text use it: solid brushes only.
bool solidOf(const BRUSHOBJ* brush, ULONG& colour) {
  // A null brush and one marked kBrushNotSolid both give false and leave the colour untouched; the
  // exported calls below then return FALSE.
  if (brush == nullptr || brush->iSolidColor == kBrushNotSolid) return false;
  colour = brush->iSolidColor;
  return true;
}

// Cuts the rectangle to each clip rectangle in turn. The clip's rectangles lie within the surface,
// so put needs no bounds check here. The edges must be in order, which is why callers pass
// ordered(); an empty intersection runs neither loop.
void fillSolid(const Bits& bits, const ClipRects& clip, const RECTL& rect, ULONG colour) {
  for (const RECTL& c : clip.rects()) {
    const RECTL r = intersect(c, rect);
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) bits.put(x, y, colour);
    }
  }
}

// Draws the pixels the shared line rule picks, without the end point. From (0, 0) to (4, 2) there
// are 4 steps and the shorter axis gets (4 * i + 4) / 8, so the pixels are (0, 0), (1, 1), (2, 1)
// and (3, 2).
void drawLine(const Bits& bits, const ClipRects& clip, LONG x0, LONG y0, LONG x1, LONG y1, ULONG colour, BYTE rop) {
  // The surface's rectangle bounds the steps along the longer axis alone, so a line starting far
  // outside costs no more steps than the surface is wide or high.
  forEachLinePixel(x0, y0, x1, y1, RECTL{0, 0, bits.width, bits.height}, [&](long long x, long long y) {
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
    const auto px = static_cast<LONG>(x), py = static_cast<LONG>(y);
    // Still needed after the bound on steps, because the shorter axis may leave the surface and
    // the clip may have gaps. Testing a pixel once against the whole list also applies the rop
    // once where clip rectangles overlap, which matters for mixes that read the destination.
    if (!clip.contains(px, py)) return;
    // The colour stands as the pattern operand and the source is 0, since a line has no source
    // bitmap.
    bits.put(px, py, rop3(rop, colour, 0, bits.get(px, py)));
  });
}

// One glyph's set bits at (x, y) plus its origin.
void drawGlyph(const Bits& bits, const ClipRects& clip, const GLYPHPOS& glyph, LONG x, LONG y, ULONG colour) {
  // A glyph without bits draws nothing, but EngTextOut has already moved the position for it, so
  // later glyphs keep their places.
  if (glyph.pgdf == nullptr || glyph.pgdf->pgb == nullptr) return;
  const GLYPHBITS& g = *glyph.pgdf->pgb;
  // Glyph rows are padded to whole bytes: 9 pixels take (9 + 7) / 8 = 2 bytes.
  const LONG rowBytes = (g.sizlBitmap.cx + 7) / 8;
  for (LONG row = 0; row < g.sizlBitmap.cy; ++row) {
    for (LONG col = 0; col < g.sizlBitmap.cx; ++col) {
      // The leftmost pixel is the highest bit of its byte. Column 10 is in byte 1 of the row,
      // shifted down by 7 - 2 = 5.
      if ((g.aj[row * rowBytes + col / 8] >> (7 - col % 8) & 1) == 0) continue;
      const LONG px = x + g.ptlOrigin.x + col, py = y + g.ptlOrigin.y + row;
      if (clip.contains(px, py)) bits.put(px, py, colour);
    }
  }
}

// Brings a 16-bit channel to 8 bits by dropping the low byte: 0x80FF gives 0x80.
ULONG high(COLOR16 c) { return c >> 8; }

// Channel c (0 red, 1 green, 2 blue) of a vertex.
ULONG channelOf(const TRIVERTEX& v, unsigned c) { return high(c == 0 ? v.Red : c == 1 ? v.Green : v.Blue); }

}  // namespace
}  // namespace qlp::render

using namespace qlp::render;

extern "C" {

// The opaque rectangle in the opaque brush's colour, then the glyphs' set
// bits and the extra rectangles (underlines and strike-outs, a list ended by
// an empty one) in the foreground colour, all within the clip.
BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ*, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL*, MIX) {
  // Counted ahead of the checks, so a call that returns FALSE is counted too.
  count(qlp::Renderer::TextOut);
  Bits bits;
  ULONG fore = 0;
  if (pstro == nullptr || !bits.open(pso) || !solidOf(pboFore, fore)) return FALSE;
  const ClipRects clip(pco, bits);
  if (prclOpaque != nullptr) {
    ULONG opaque = 0;
    // Checked before the first pixel is written, so a refused opaque brush leaves the surface as
    // it was.
    if (!solidOf(pboOpaque, opaque)) return FALSE;
    fillSolid(bits, clip, ordered(*prclOpaque), opaque);
  }
  LONG step = static_cast<LONG>(pstro->ulCharInc);
  // In a reversed string each glyph stands before the last one, so the increment is subtracted.
  if ((pstro->flAccel & SO_REVERSED) != 0) step = -step;
  const bool vertical = (pstro->flAccel & SO_VERTICAL) != 0;
  // With default placement and a nonzero increment only the first glyph's own position is read;
  // otherwise each glyph's ptl is used. A first glyph at x = 10 with an increment of 8 puts the
  // next ones at 18 and 26.
  const bool placed = (pstro->flAccel & SO_FLAG_DEFAULT_PLACEMENT) != 0 && step != 0;
  // This flag and the position live outside the lambda because a string may arrive in several
  // batches: the second batch must go on from where the first ended, not start again from its own
  // first glyph.
  bool first = true;
  POINTL at{0, 0};
  auto draw = [&](const GLYPHPOS* glyphs, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
      if (!placed || first) {
        at = glyphs[i].ptl;
      } else {
        (vertical ? at.y : at.x) += step;
      }
      first = false;
      drawGlyph(bits, clip, glyphs[i], at.x, at.y, fore);
    }
  };
  // A string whose glyphs are all at hand is drawn in one go; otherwise they are enumerated in
  // batches.
  if (pstro->pgp != nullptr) {
    draw(pstro->pgp, pstro->cGlyphs);
  } else {
    STROBJ_vEnumStart(pstro);
    BOOL more = TRUE;
    while (more) {
      ULONG count = 0;
      GLYPHPOS* glyphs = nullptr;
      // The result tells whether further batches follow, so the batch that comes with FALSE is the
      // last one and is drawn as well.
      more = STROBJ_bEnum(pstro, &count, &glyphs);
      if (glyphs != nullptr) draw(glyphs, count);
    }
  }
  // Only a rectangle with all four fields zero ends the list. One without area but with other
  // values, such as {5, 5, 5, 9}, draws nothing and the walk goes on.
  for (const RECTL* r = prclExtra; r != nullptr && (r->left | r->top | r->right | r->bottom) != 0; ++r) {
    fillSolid(bits, clip, ordered(*r), fore);
  }
  return TRUE;
}

// Cosmetic lines: each run's points joined ((v + 8) >> 4 of the 28.4
// points), a closed figure back to its first point.
BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL*, LINEATTRS*,
                   MIX mix) {
  count(qlp::Renderer::StrokePath);
  Bits bits;
  ULONG colour = 0;
  if (ppo == nullptr || !bits.open(pso) || !solidOf(pbo, colour)) return FALSE;
  const ClipRects clip(pco, bits);
  const BYTE rop = ropOfMix(mix);
  // Rounds to the nearest whole pixel with halves going up: 24 (1.5) gives 32 >> 4 = 2 and 23
  // gives 1. The sum is made in 64 bits so that adding 8 cannot overflow.
  auto whole = [](FIX v) { return static_cast<LONG>((static_cast<long long>(v) + 8) >> 4); };
  PATHOBJ_vEnumStart(ppo);
  POINTL figureStart{0, 0}, current{0, 0};
  // True while a figure is under way. It outlasts a batch, so a figure split over several PATHDATA
  // records goes on with a line from the last point of one to the first point of the next.
  bool open = false;
  BOOL more = TRUE;
  while (more) {
    PATHDATA data{};
    more = PATHOBJ_bEnum(ppo, &data);
    for (ULONG i = 0; i < data.count; ++i) {
      const POINTL p{whole(data.pptfx[i].x), whole(data.pptfx[i].y)};
      // Only the first point of a batch can begin a figure. It does so without the flag too when
      // no figure is open, as there is no current point to draw from.
      if (i == 0 && ((data.flags & PD_BEGINSUBPATH) != 0 || !open)) {
        figureStart = p;
      } else {
        drawLine(bits, clip, current.x, current.y, p.x, p.y, colour, rop);
      }
      current = p;
      open = true;
    }
    if ((data.flags & PD_ENDSUBPATH) != 0) {
      if ((data.flags & PD_CLOSEFIGURE) != 0) {
        // Since a line leaves out its last pixel, the closing line does not touch the starting
        // pixel a second time; with a mix such as XOR a second touch would undo the first.
        drawLine(bits, clip, current.x, current.y, figureStart.x, figureStart.y, colour, rop);
      }
      open = false;
    }
  }
  return TRUE;
}

// A single line under the same rule as the paths: the pixel at (x2, y2) is not drawn, so a caller
// chaining lines gets each joint once.
BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*, MIX mix) {
  count(qlp::Renderer::LineTo);
  Bits bits;
  ULONG colour = 0;
  if (!bits.open(pso) || !solidOf(pbo, colour)) return FALSE;
  drawLine(bits, ClipRects(pco, bits), x1, y1, x2, y2, colour, ropOfMix(mix));
  return TRUE;
}

// Rectangles shaded along x or y: channel = first + (second - first) *
// (position - start) / extent, of the vertices' high bytes; a pixel is red
// << 16 | green << 8 | blue, cut to the target's depth. Triangles are
// shaded by their barycentric weights.
BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ*, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL*, POINTL*, ULONG ulMode) {
  count(qlp::Renderer::GradientFill);
  Bits bits;
  if (pVertex == nullptr || pMesh == nullptr || !bits.open(psoDest)) return FALSE;
  const ClipRects clip(pco, bits);
  const unsigned bpp = bits.bitsPerPixel();
  // A 32-bit shift of a 32-bit value is undefined, so full depth has its own case; 16 bits give
  // 0xFFFF.
  const ULONG keep = bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
  const bool indexed = bpp == 8 && paletteSet();
  // Clamps each channel to a byte and packs red first: {255, 128, 0} becomes 0xFF8000 before the
  // palette lookup or the cut to depth.
  auto pixelOf = [keep, indexed](const long long (&c)[3]) {
    ULONG v = 0;
    for (long long ch : c) v = v << 8 | static_cast<ULONG>(std::clamp<long long>(ch, 0, 255));
    return indexed ? indexOfColour(v) : v & keep;
  };
  if (ulMode == GRADIENT_FILL_RECT_H || ulMode == GRADIENT_FILL_RECT_V) {
    const auto* rects = static_cast<const GRADIENT_RECT*>(pMesh);
    const bool vertical = ulMode == GRADIENT_FILL_RECT_V;
    for (ULONG m = 0; m < nMesh; ++m) {
      // An index past the vertices ends the call with FALSE; rectangles earlier in the mesh are
      // already drawn by then.
      if (rects[m].UpperLeft >= nVertex || rects[m].LowerRight >= nVertex) return FALSE;
      const TRIVERTEX& a = pVertex[rects[m].UpperLeft];
      const TRIVERTEX& b = pVertex[rects[m].LowerRight];
      const RECTL rect = ordered(RECTL{a.x, a.y, b.x, b.y});
      const long long extent = vertical ? rect.bottom - rect.top : rect.right - rect.left;
      // A rectangle without extent has no pixels, and skipping it keeps a zero out of the division
      // below.
      if (extent <= 0) continue;
      for (const RECTL& c : clip.rects()) {
        const RECTL r = intersect(c, rect);
        for (LONG y = r.top; y < r.bottom; ++y) {
          for (LONG x = r.left; x < r.right; ++x) {
            // Measured from the whole rectangle, not from its clipped part, so the shading stays
            // in place whatever the clip is.
            const long long t = vertical ? y - rect.top : x - rect.left;
            long long ch[3];
            for (unsigned k = 0; k < 3; ++k) {
              const long long first = channelOf(a, k), second = channelOf(b, k);
              // From 0 to 255 over an extent of 4 the values are 0, 63, 127 and 191. The second
              // colour itself would fall on the excluded edge.
              ch[k] = first + (second - first) * t / extent;
            }
            bits.put(x, y, pixelOf(ch));
          }
        }
      }
    }
    return TRUE;
  }
  if (ulMode != GRADIENT_FILL_TRIANGLE) return FALSE;
  const auto* triangles = static_cast<const ULONG*>(pMesh);
  for (ULONG m = 0; m < nMesh; ++m) {
    const ULONG* t = triangles + 3 * m;
    if (t[0] >= nVertex || t[1] >= nVertex || t[2] >= nVertex) return FALSE;
    const TRIVERTEX* v[3] = {&pVertex[t[0]], &pVertex[t[1]], &pVertex[t[2]]};
    // Twice the signed area; the sign tells the order the vertices run in, and zero means they lie
    // on one line.
    const long long area = (static_cast<long long>(v[1]->x) - v[0]->x) * (v[2]->y - v[0]->y) -
                           (static_cast<long long>(v[2]->x) - v[0]->x) * (v[1]->y - v[0]->y);
    if (area == 0) continue;
    // The far edges get 1 added because rectangles exclude them, while a pixel on the outermost
    // vertex belongs to the triangle.
    const RECTL box{std::min({v[0]->x, v[1]->x, v[2]->x}), std::min({v[0]->y, v[1]->y, v[2]->y}),
                    std::max({v[0]->x, v[1]->x, v[2]->x}) + 1, std::max({v[0]->y, v[1]->y, v[2]->y}) + 1};
    for (const RECTL& c : clip.rects()) {
      const RECTL r = intersect(c, box);
      for (LONG y = r.top; y < r.bottom; ++y) {
        for (LONG x = r.left; x < r.right; ++x) {
          long long w[3];
          for (unsigned k = 0; k < 3; ++k) {
            const TRIVERTEX& p = *v[(k + 1) % 3];
            const TRIVERTEX& q = *v[(k + 2) % 3];
            // The weight of vertex k is twice the area the pixel spans with the opposite edge. For
            // (0, 0), (4, 0), (0, 4) the area value is 16, and pixel (1, 1) gets the weights 8, 4
            // and 4.
            w[k] = (static_cast<long long>(q.x) - p.x) * (y - p.y) - (static_cast<long long>(q.y) - p.y) * (x - p.x);
            // With the vertices in the other order the signs are reversed; turning them back lets
            // one test serve both orders.
            if (area < 0) w[k] = -w[k];
          }
          // A zero weight lies on an edge and counts as inside, so triangles sharing an edge both
          // draw it and the later one stays.
          if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
          const long long total = w[0] + w[1] + w[2];
          long long ch[3];
          for (unsigned k = 0; k < 3; ++k) {
            long long sum = 0;
            for (unsigned n = 0; n < 3; ++n) sum += w[n] * static_cast<long long>(channelOf(*v[n], k));
            // The weighted mean of the vertices: weights 8, 4, 4 with reds 200, 100, 0 give 2000 /
            // 16 = 125.
            ch[k] = total != 0 ? sum / total : 0;
          }
          bits.put(x, y, pixelOf(ch));
        }
      }
    }
  }
  return TRUE;
}

}  // extern "C"
