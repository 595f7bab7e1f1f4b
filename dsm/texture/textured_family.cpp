// The software-textured rasterizer family's common steps: the prologue, the
// projections, the attribute counts and the clip-rectangle tests.
#include "texture/textured_family.h"

#include <algorithm>

#include "core/dsm_current.h"
#include "core/raster_geometry.h"
#include "saturating_int.h"

// Every entry calls this first, because the later steps write through the `values` and `steps`
// pointers set here, straight into the record's own arrays. A null answer has to end the entry.
DsmPrivateContext* dsmTexPrologue(DsmTexFamily family) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return nullptr;
  DsmFragment& f = record->fragment;
  f.values = record->spanValues.values;
  f.steps = record->spanValues.steps;
  f.texCoords = &record->texCoordSpan;
  if (family != DsmTexFamily::Triangles) {
    f.spanLength = 1;
    // An earlier polygon may have left this bit set. Only dsmTexPolygonHeader sets it again, once
    // it has computed a new slope.
    f.flags &= ~DSM_FRAGMENT_DEPTH_SLOPE_VALID;
  }
  if (family == DsmTexFamily::Points) std::fill_n(record->spanValues.steps, DSM_SPAN_WORDS, 0.0f);
  return record;
}

// Each axis is centre plus half extent times the normalized coordinate: with centre 320 and half
// width 320, an x of 0.5 lands at 480.
void dsmTexProjectVertex(const DsmPrivateContext& r, PcmVertex& v) {
  v.windowCoord.asFloat[0] = r.viewportCentreX + r.viewportHalfWidth * v.nDCoord[0];
  v.windowCoord.asFloat[1] = r.viewportCentreY + r.viewportHalfHeight * v.nDCoord[1];
  v.windowCoord.asFloat[2] = r.depthCentre + r.depthHalfRange * v.nDCoord[2];
}

void dsmTexProjectVertices(const DsmPrivateContext& r, INT count, PcmVertexPtrBlock* blocks, bool skipHidden) {
  const bool flagged = skipHidden && (r.vdf & VDF_EDGE_FLAG_PER_VERTEX) != 0;
  for (INT i = 0; i < count; ++i) {
    PcmVertex& v = *blocks[i].vertex;
    // A skipped vertex keeps whatever position it held before, so nothing may read its windowCoord
    // afterwards.
    if (flagged && v.edgeFlag == 0) continue;
    dsmTexProjectVertex(r, v);
  }
}

// Clamping comes first so that the product fits: 32767 * 65536 is 2147418112, just inside 32 bits.
// 10.25 gives 671744; since truncation is toward zero, -1.0 gives -65535.
std::int32_t dsmTexFixed(float pixels) {
  const double v = std::clamp(static_cast<double>(pixels), -QL_TEX_FIXED_LIMIT, QL_TEX_FIXED_LIMIT);
  return qlSaturatingInt32(v * 65536.0 + 0.5);
}

namespace {

// The float position, then x and y as 16.16.
void projectFixed(const DsmPrivateContext& r, PcmVertex& v) {
  // The float position is rebuilt from nDCoord before the conversion, so a vertex projected twice
  // gets the same result. Afterwards x and y must be read as fixed point, while z is still a
  // float.
  dsmTexProjectVertex(r, v);
  for (int i = 0; i < 2; ++i) v.windowCoord.asFixed[i] = dsmTexFixed(v.windowCoord.asFloat[i]);
}

bool edgeFlag(PcmVertexPtrBlock* blocks, INT i) { return blocks[i].vertex->edgeFlag != 0; }

}  // namespace

// The vertices picked here must cover both ends of every segment the entries draw, since they test
// only the edge flag of a segment's start vertex.
void dsmTexProjectLineVertices(const DsmPrivateContext& r, INT count, PcmVertexPtrBlock* blocks, DWORD mode) {
  if ((r.vdf & VDF_EDGE_FLAG_PER_VERTEX) == 0) {
    for (INT i = 0; i < count; ++i) projectFixed(r, *blocks[i].vertex);
    return;
  }
  if ((mode & QL_TEX_PROJECT_LOOP) != 0) {
    // A vertex ends the edge of the one before it (the first the last's).
    for (INT i = 0; i < count; ++i) {
      // With four vertices and only the last flagged, vertices 3 and 0 are projected, the two ends
      // of the closing edge.
      if (edgeFlag(blocks, i) || edgeFlag(blocks, i > 0 ? i - 1 : count - 1)) projectFixed(r, *blocks[i].vertex);
    }
  } else if ((mode & QL_TEX_PROJECT_PAIRS) != 0) {
    // The first vertex's flag decides for the pair. With an odd count the last vertex is projected
    // alone, without reading past the array.
    for (INT i = 0; i < count; i += 2) {
      if (!edgeFlag(blocks, i)) continue;
      projectFixed(r, *blocks[i].vertex);
      if (i + 1 < count) projectFixed(r, *blocks[i + 1].vertex);
    }
  } else {
    for (INT i = 0; i < count; ++i) {
      if (edgeFlag(blocks, i) || (i > 0 && edgeFlag(blocks, i - 1))) projectFixed(r, *blocks[i].vertex);
    }
  }
}

void _qlTalvorDSM_gpTexProjectVertices(INT count, PcmVertexPtrBlock* blocks) {
  if (DsmPrivateContext* r = _qlTalvorDSM_currentPrivate()) dsmTexProjectVertices(*r, count, blocks, true);
}

void _qlTalvorDSM_gpTexProjectLineVertices(INT count, PcmVertexPtrBlock* blocks, DWORD mode) {
  if (DsmPrivateContext* r = _qlTalvorDSM_currentPrivate()) dsmTexProjectLineVertices(*r, count, blocks, mode);
}

// 2.4 gives 2 and 2.5 gives 3; a negative size gives 0.
INT dsmTexExtent(float size) {
  return std::clamp<INT>(qlSaturatingInt32(static_cast<double>(size) + 0.5), 0, QL_TEX_MAX_EXTENT);
}

// Both counts are prefix lengths over a fixed word order, so each must reach the highest attribute
// in use, and std::max keeps a later case from shrinking them. Smooth RGBA with fog gives 7 edge
// words and 6 span words. Texture raises only the edge count, as span coordinates live in
// texCoordSpan.
void dsmTexInitAttributes(DsmPrivateContext& r) {
  for (DsmEdge& e : r.texEdges) std::fill_n(e.steps, DSM_EDGE_WORDS, 0.0f);
  std::fill_n(r.spanValues.steps, DSM_SPAN_WORDS, 0.0f);
  const DWORD vdf = r.vdf;
  const bool smooth = (r.rmmf & RMMF_FLAT_SHADE) == 0;
  INT edge = 2;
  INT span = 1;
  if (smooth && (vdf & VDF_RGBA_PER_VERTEX) != 0) {
    edge = 6;
    span = 5;
  } else if (smooth && (vdf & VDF_INDEX_PER_VERTEX) != 0) {
    edge = 3;
    span = 2;
  }
  if ((r.remf & REMF_FOG) != 0) {
    edge = std::max(edge, 7);
    span = std::max(span, 6);
  }
  if ((vdf & VDF_TEXTURE_PER_VERTEX) != 0) edge = std::max(edge, 11);
  if ((vdf & VDF_SPECULAR_RGB_PER_VERTEX) != 0) {
    edge = std::max(edge, 14);
    span = std::max(span, 9);
  }
  r.texEdgeWords = edge;
  r.fragment.stepCount = span;
}

void _qlTalvorDSM_gpTexInitAttributes() {
  if (DsmPrivateContext* r = _qlTalvorDSM_currentPrivate()) dsmTexInitAttributes(*r);
}

DWORD dsmTexClipRectTest(DsmPrivateContext& r, INT k, DsmTexFamily family) {
  if (family == DsmTexFamily::Lines && r.clipRects != nullptr) {
    const INT* rect = r.clipRects + 4 * k;
    const INT height = r.windowHeightCopy;
    // Rows are counted from the opposite edge, so the two y bounds swap: with height 480, rect[1]
    // = 100 and rect[3] = 199 give bounds 280 and 379. The 64-bit arithmetic keeps the subtraction
    // from overflowing before the saturating conversion.
    auto fixed = [](std::int64_t pixels) { return qlSaturatingInt32(static_cast<double>(pixels) * 65536.0); };
    r.clipBounds[0] = fixed(rect[0]);
    r.clipBounds[1] = fixed(std::int64_t{height} - rect[3] - 1);
    r.clipBounds[2] = fixed(rect[2]);
    r.clipBounds[3] = fixed(std::int64_t{height} - rect[1] - 1);
  }
  // This answer makes dsmTexClipLoop draw once, at the highest rectangle index, and stop.
  return 0;
}

DWORD _qlTalvorDSM_gpTexClipRectTest(INT k) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  return r != nullptr ? dsmTexClipRectTest(*r, k, DsmTexFamily::Triangles) : 0;
}

const PcmVertex* dsmTexPolygonHeader(DsmPrivateContext& r, const PcmPrimHeader& header, DWORD ownKind,
                                     DWORD offsetBit, bool fixedPositions) {
  // A header of the family's own kind leaves the depth slope untouched, and its null answer lets
  // the caller choose the colour per segment or point.
  if ((header.flags & ownKind) != 0) return nullptr;
  if ((r.remf & offsetBit) != 0) {
    r.fragment.depthSlope = dsmPolygonDepthSlope(header, header.blocks, fixedPositions);
    r.fragment.flags |= DSM_FRAGMENT_DEPTH_SLOPE_VALID;
  }
  return (r.rmmf & RMMF_FLAT_SHADE) != 0 ? _qlTalvorDSM_vertexColorMember(&header, header.flags) : nullptr;
}
