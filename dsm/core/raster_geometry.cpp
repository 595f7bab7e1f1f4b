// The geometry routines of the software-textured rasterizers (see
// raster_geometry.h).
#include "core/raster_geometry.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/dsm_current.h"
#include "core/selection_words.h"

void _qlTalvorDSM_clampedCurrentColor(float out[4]) {
  const DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  // Without a context the caller's array is left as it was, so it should hold usable values
  // beforehand.
  if (record == nullptr || out == nullptr) return;
  for (int c = 0; c < 4; ++c) {
    const float value = record->validatedColor[c];
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Channels are compared by their bit patterns. Above 0x80000000 lie the negative numbers,
    // which become 0.0; -0.0 is exactly 0x80000000 and passes through unchanged. Positive floats
    // order like integers, so 0.5 (0x3F000000) passes and 2.0 (0x40000000) becomes 1.0. Infinity
    // and a NaN with a clear sign bit also become 1.0.
    if (bits > 0x80000000u) {
      out[c] = 0.0f;
    } else if (std::bit_cast<std::int32_t>(value) > std::bit_cast<std::int32_t>(1.0f)) {
      out[c] = 1.0f;
    } else {
      out[c] = value;
    }
  }
}

void _qlTalvorDSM_currentIndex(float* out) {
  const DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr && out != nullptr) *out = record->validatedIndex;
}

// Members count from 0: the last vertex of a triangle or quad, and for a quad-strip quad member 3
// when reversed, else 2. Flags without any of these kinds take member 0. The triangle kinds are
// tested first and win if several bits are set.
PcmVertex* _qlTalvorDSM_vertexColorMember(const PcmPrimHeader* header, DWORD flags) {
  if (header == nullptr || header->blocks == nullptr) return nullptr;
  int member = 0;
  if ((flags & (PCM_PRIM_TRIANGLES | PCM_PRIM_STRIP_TRIANGLE | PCM_PRIM_FAN_TRIANGLE)) != 0) {
    member = 2;
  } else if ((flags & PCM_PRIM_QUADS) != 0) {
    member = 3;
  } else if ((flags & PCM_PRIM_QUAD_STRIP_QUAD) != 0) {
    member = (flags & PCM_PRIM_REVERSED) != 0 ? 3 : 2;
  }
  // A header of fewer vertices than its kind has no such member.
  if (static_cast<DWORD>(member) >= header->numVertices) return nullptr;
  return header->blocks[member].vertex;
}

// The sums are made in 64 bits, so a position near the INT limits plus the radius cannot wrap.
DWORD dsmClipOutcodes(const DsmPrivateContext& record, const PcmVertex& vertex, INT radius) {
  const std::int64_t x = vertex.windowCoord.asFixed[0];
  const std::int64_t y = vertex.windowCoord.asFixed[1];
  const std::int64_t xmin = record.clipBounds[0];
  const std::int64_t ymin = record.clipBounds[1];
  const std::int64_t xmax = record.clipBounds[2];
  const std::int64_t ymax = record.clipBounds[3];
  DWORD codes = 0;
  if (x - radius < xmin) codes |= QL_OUTCODE_LEFT;
  // The lower bounds are inclusive and the upper ones exclusive: with xmax at 100.0, an x of
  // exactly 100.0 with radius 0 is already out.
  if (x + radius >= xmax) codes |= QL_OUTCODE_RIGHT;
  // Both y bounds are taken one pixel (0x10000) higher than stored. dsmClipPrimitive shifts them
  // the same way, and the two must agree.
  if (y - radius < ymin + 0x10000) codes |= QL_OUTCODE_BOTTOM;
  if (y + radius >= ymax + 0x10000) codes |= QL_OUTCODE_TOP;
  if (radius == 0 && codes != 0) codes |= QL_OUTCODE_BEYOND;
  return codes;
}

DWORD _qlTalvorDSM_clipOutcodes(const PcmVertex* vertex, INT radius) {
  const DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  return record != nullptr && vertex != nullptr ? dsmClipOutcodes(*record, *vertex, radius) : 0;
}

namespace {

// The stipple state after m more pixels (a repeat of 0, before any
// validation, counts as 1).
void advanceStipple(const DsmPrivateContext& record, INT* bit, INT* count, std::int64_t m) {
  // *bit is the place in the 16-bit pattern, *count the pixels already spent on it. With repeat 3,
  // bit 15, count 2 and m = 5 the total is 7: two places on, wrapping to bit 1, with count 1.
  const std::int64_t repeat = record.lineStippleRepeat != 0 ? record.lineStippleRepeat : 1;
  const std::int64_t total = static_cast<std::int64_t>(*count) + m;
  *bit = static_cast<INT>((total / repeat + *bit) % 16);
  *count = static_cast<INT>(total % repeat);
}

// The pixels to remove across a distance d (16.16, not negative) on an axis
// walked with step s.
std::int64_t pixelsAcross(std::int64_t d, std::int64_t s, bool major, bool top) {
  // The major axis is taken to move one pixel a step, so the distance is rounded to the nearest
  // pixel: 1.5 (0x18000) gives 2.
  if (major) return (d + 0x8000) >> 16;
  const std::int64_t step = s < 0 ? -s : s;
  // An axis that does not move cannot be brought inside by cutting, and the division below would
  // fail.
  if (step == 0) return 0;
  std::int64_t k = d / step;
  // Rounds up, so that the cut reaches the bound: a distance of 0x18000 at step 0x8000 takes 3
  // pixels.
  if (d % step != 0) ++k;
  // At the top side a minor step of exactly one pixel removes one more: a distance of 2.0 takes 3
  // pixels.
  if (top && step == 0x10000) ++k;
  return k;
}

}  // namespace

INT dsmClipPrimitive(const DsmPrivateContext& record, INT* majorPos, INT* minorPos, INT majorStep, INT minorStep,
                     INT yMajor, DWORD sides, INT* count, INT* endCutOut, INT* stippleBit, INT* stippleCount,
                     float* param) {
  const bool ym = yMajor != 0;
  // The walk is turned into plain x and y here and back into major and minor at the end, so the
  // side tests need not know the major axis.
  std::int64_t x = ym ? *minorPos : *majorPos;
  std::int64_t y = ym ? *majorPos : *minorPos;
  const std::int64_t dx = ym ? minorStep : majorStep;
  const std::int64_t dy = ym ? majorStep : minorStep;
  const std::int64_t n = *count;
  // The last pixel lies n - 1 steps on: ten pixels from x 0 at step 0x10000 end at 0x90000.
  std::int64_t xe = x + dx * (n - 1);
  std::int64_t ye = y + dy * (n - 1);
  std::int64_t startCut = 0;
  std::int64_t endCut = 0;
  const std::int64_t xmin = record.clipBounds[0];
  const std::int64_t ymin = static_cast<std::int64_t>(record.clipBounds[1]) + 0x10000;
  const std::int64_t xmax = record.clipBounds[2];
  const std::int64_t ymax = static_cast<std::int64_t>(record.clipBounds[3]) + 0x10000;
  const bool stipple = (record.remf & REMF_LINE_STIPPLE) != 0;

  // Cuts remove whole steps and move both coordinates, so the shortened walk stays on the same
  // pixels. Later sides test the ends as earlier sides left them.
  auto cutStart = [&](std::int64_t k) {
    x += k * dx;
    y += k * dy;
    startCut += k;
  };
  auto cutEnd = [&](std::int64_t k) {
    xe -= k * dx;
    ye -= k * dy;
    endCut += k;
  };
  auto outside = [&]() {
    *endCutOut = static_cast<INT>(endCut);
    // This exit leaves the positions and *param as they were, but a stippled line still moves its
    // stipple state on.
    if (stipple) {
      *count = static_cast<INT>(n + endCut + startCut);
      advanceStipple(record, stippleBit, stippleCount, *count);
    }
    return 1;
  };
  // x is the major axis unless y is.
  const bool xMajorAxis = !ym;

  if ((sides & QL_OUTCODE_LEFT) != 0) {
    // Either end may be the outer one, depending on the direction of the walk. Both out on the
    // same side ends the clip; otherwise only the outer end is cut.
    if (x < xmin) {
      if (xe < xmin) return outside();
      cutStart(pixelsAcross(xmin - x, dx, xMajorAxis, false));
    } else if (xe < xmin) {
      cutEnd(pixelsAcross(xmin - xe, dx, xMajorAxis, false));
    }
  }
  if ((sides & QL_OUTCODE_RIGHT) != 0) {
    if (xe >= xmax) {
      if (x >= xmax) return outside();
      cutEnd(pixelsAcross(xe - xmax, dx, xMajorAxis, false));
    } else if (x >= xmax) {
      cutStart(pixelsAcross(x - xmax, dx, xMajorAxis, false));
    }
  }
  if ((sides & QL_OUTCODE_BOTTOM) != 0) {
    if (y < ymin) {
      if (ye < ymin) return outside();
      cutStart(pixelsAcross(ymin - y, dy, ym, false));
    } else if (ye < ymin) {
      cutEnd(pixelsAcross(ymin - ye, dy, ym, false));
    }
  }
  if ((sides & QL_OUTCODE_TOP) != 0) {
    if (ye < ymax) {
      if (y >= ymax) cutStart(pixelsAcross(y - ymax, dy, ym, true));
    } else {
      if (y >= ymax) return outside();
      cutEnd(pixelsAcross(ye - ymax, dy, ym, true));
    }
  }

  *majorPos = static_cast<INT>(ym ? y : x);
  *minorPos = static_cast<INT>(ym ? x : y);
  // Cuts from different sides can overlap when the line misses a corner: 10 pixels with 6 cut from
  // the start and 5 from the end leave -1. That counts as nothing left, though the positions and
  // *count are already written.
  const std::int64_t remaining = n - endCut - startCut;
  *count = static_cast<INT>(remaining);
  *endCutOut = static_cast<INT>(endCut);
  if (remaining <= 0) return 1;
  // Only pixels cut from the start come before the first one drawn, so only they advance the
  // stipple and *param.
  if (stipple && sides != 0 && startCut != 0) advanceStipple(record, stippleBit, stippleCount, startCut);
  *param += static_cast<float>(startCut);
  return 0;
}

INT _qlTalvorDSM_clipPrimitive(INT* majorPos, INT* minorPos, INT majorStep, INT minorStep, INT yMajor, DWORD sides,
                               INT* count, INT* endCut, INT* stippleBit, INT* stippleCount, float* param) {
  const DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  // Without a context the answer is that nothing remains, and no output is written.
  if (record == nullptr) return 1;
  return dsmClipPrimitive(*record, majorPos, minorPos, majorStep, minorStep, yMajor, sides, count, endCut, stippleBit,
                          stippleCount, param);
}

void _qlTalvorDSM_fixedToFloatXY(const PcmVertex* vertex, PcmVertex* out) {
  // Each coordinate is read before its place is written, so `out` may be the same vertex.
  for (int i = 0; i < 2; ++i) out->windowCoord.asFloat[i] = dsmFixedToPixels(vertex->windowCoord.asFixed[i]);
  out->windowCoord.asFloat[2] = vertex->windowCoord.asFloat[2];
}

namespace {

struct Position {
  float x;
  float y;
  float z;
};

Position positionOf(const PcmVertex& vertex, bool fixed) {
  if (!fixed) return {vertex.windowCoord.asFloat[0], vertex.windowCoord.asFloat[1], vertex.windowCoord.asFloat[2]};
  // Only windowCoord of the scratch vertex is filled in, and only that is read. z is a float in
  // both forms.
  PcmVertex scratch;
  _qlTalvorDSM_fixedToFloatXY(&vertex, &scratch);
  return {scratch.windowCoord.asFloat[0], scratch.windowCoord.asFloat[1], scratch.windowCoord.asFloat[2]};
}

// The pixel row of a window y.
float rowOf(float y) {
  // Rounds to the nearest row, with an exact half going down: 2.6 gives row 3, while 2.5 makes the
  // centre 3.0 and gives row 2.
  const float centre = y + 0.5f;
  const float row = std::trunc(centre);
  return row == centre ? row - 1.0f : row;
}

}  // namespace

float dsmPolygonDepthSlope(const PcmPrimHeader& header, const PcmVertexPtrBlock* blocks, bool fixed) {
  constexpr float kNoRow = 32767.0f;
  if (header.numVertices < 3 || blocks == nullptr) return kNoRow;
  Position p[3] = {positionOf(*blocks[0].vertex, fixed), positionOf(*blocks[1].vertex, fixed),
                   positionOf(*blocks[2].vertex, fixed)};
  DWORD next = 3;
  for (;;) {
    // Three compare-and-swap steps sort the points by y, so p[0] and p[2] are the lowest and
    // highest.
    if (p[0].y > p[1].y) std::swap(p[0], p[1]);
    if (p[1].y > p[2].y) std::swap(p[1], p[2]);
    if (p[0].y > p[1].y) std::swap(p[0], p[1]);
    // If those two share a row, the triangle spans no row step. The highest is then replaced by
    // the polygon's next vertex and the sort repeats, until the vertices run out.
    if (rowOf(p[0].y) != rowOf(p[2].y)) break;
    if (next >= header.numVertices) return kNoRow;
    p[2] = positionOf(*blocks[next++].vertex, fixed);
  }
  const float dx1 = p[1].x - p[0].x, dy1 = p[1].y - p[0].y, dz1 = p[1].z - p[0].z;
  const float dx2 = p[2].x - p[0].x, dy2 = p[2].y - p[0].y, dz2 = p[2].z - p[0].z;
  // The depth plane is solved from two edges. Edges (4, 0) with dz 2 and (0, 4) with dz 1 give det
  // 16, perX 8 / 16 = 0.5 and perY 4 / 16 = 0.25, so the slope is 0.5.
  const float det = dy2 * dx1 - dx2 * dy1;
  // Points on one line give a det of 0; the factor 1.0 avoids dividing by it.
  const float inv = det == 0.0f ? 1.0f : 1.0f / det;
  const float perX = std::fabs((dy2 * dz1 - dy1 * dz2) * inv);
  const float perY = std::fabs((dz2 * dx1 - dx2 * dz1) * inv);
  return perX > perY ? perX : perY;
}

void _qlTalvorDSM_polygonDepthSlope(const PcmPrimHeader* header, const PcmVertexPtrBlock* blocks,
                                    INT fixedPositions) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  // Without a context or header the record's slope stays as it was, whereas null blocks store
  // 32767.0.
  if (record == nullptr || header == nullptr) return;
  record->fragment.depthSlope = dsmPolygonDepthSlope(*header, blocks, fixedPositions != 0);
}

INT _qlTalvorDSM_touchContext3(const void*, INT, INT) { return 0; }
