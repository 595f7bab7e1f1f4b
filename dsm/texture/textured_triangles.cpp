// The software-textured triangle rasterizers: triangles, strips, fans,
// quads, quad strips and polygons broken into triangles, each scan
// converted row by row with the top-left rule at pixel centres, its
// attributes stepped along its edges and across its rows, the texture
// sampled once per row and every pixel sent through the pixel output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/dsm_current.h"
#include "core/fragment_ops.h"
#include "core/primitive_state.h"
#include "core/raster_geometry.h"
#include "saturating_int.h"
#include "texture/textured_family.h"

namespace {

// Edge words.
constexpr int kEdgeX = 0;
// Colour takes words 2 to 5, fog 6, texture 7 to 10 and the secondary colour 11 to 13. The walk
// steps a prefix of these words, so their order decides what a smaller word count leaves
// unstepped.
constexpr int kEdgeDepth = 1;
constexpr int kEdgeColor = 2;
constexpr int kEdgeFog = 6;
constexpr int kEdgeTexture = 7;
constexpr int kEdgeSecondary = 11;

// Roles of the three working edges.
enum Role { kUpper = 0, kLong = 1, kLower = 2 };

// For v a coordinate plus one half, the row or column of the first pixel
// whose centre lies at or beyond the coordinate: v truncated toward zero,
// one less when that is v itself (ceil(v) - 1 for v >= 0; for a negative v
// that is not whole it is ceil(v), one more, which shifts only pixels
// outside the window and shifts both sides of a shared edge alike).
INT cell(float v) {
  // With the half already added, a coordinate of 2.5 arrives as 3.0 and gives 2, whose centre 2.5
  // counts as reached; 2.6 arrives as 3.1 and gives 3.
  const INT i = qlSaturatingInt32(v);
  // At the lowest row there is none below to step back to.
  return static_cast<float>(i) == v && i != std::numeric_limits<INT>::min() ? i - 1 : i;
}

const float* xy(const PcmVertex& v) { return v.windowCoord.asFloat; }

// How the batch colours its triangles.
enum class Shading { SmoothRgba, SmoothIndex, FlatRgba, FlatIndex, CurrentRgba, CurrentIndex };

// Holds the batch's state for one clip pass and draws triangles through setup, which sorts the
// vertices, builds up to three edges in the context, takes the x gradients and walks the rows. The
// edges, the saved edge and the fragment live in the context, so two of these objects must not be
// interleaved on one context.
class TriangleRasterizer {
 public:
  explicit TriangleRasterizer(DsmPrivateContext& record) : r_(record), f_(record.fragment) {
    const DWORD vdf = r_.vdf;
    const bool flat = (r_.rmmf & RMMF_FLAT_SHADE) != 0;
    // Per-vertex RGBA takes precedence over a per-vertex index. Without either, the current colour
    // or index is fetched once here and serves all triangles of this object.
    if ((vdf & VDF_RGBA_PER_VERTEX) != 0) {
      shading_ = flat ? Shading::FlatRgba : Shading::SmoothRgba;
    } else if ((vdf & VDF_INDEX_PER_VERTEX) != 0) {
      shading_ = flat ? Shading::FlatIndex : Shading::SmoothIndex;
    } else if ((r_.rmmf & RMMF_COLOR_RGBA) != 0) {
      shading_ = Shading::CurrentRgba;
      _qlTalvorDSM_clampedCurrentColor(current_);
    } else {
      shading_ = Shading::CurrentIndex;
      _qlTalvorDSM_currentIndex(current_);
    }
    fog_ = (r_.remf & REMF_FOG) != 0;
    // Whether the vertices carry coordinates decides interpolation and sampling; whether the
    // environment is applied is a separate test, kept in texturing_.
    textured_ = (vdf & VDF_TEXTURE_PER_VERTEX) != 0;
    secondary_ = (vdf & VDF_SPECULAR_RGB_PER_VERTEX) != 0;
    texturing_ = dsmTexTextured(r_);
    stipple_ = (r_.remf & REMF_POLYGON_STIPPLE) != 0;
    offset_ = (r_.remf & REMF_POLYGON_OFFSET_FILL) != 0;
    rgba_ = (r_.rmmf & RMMF_COLOR_RGBA) != 0;
  }

  // One triangle A, B, C with provoking vertex P.
  void setup(const PcmVertex* a, const PcmVertex* b, const PcmVertex* c, const PcmVertex* p);

 private:
  void computeEdge(DsmEdge& e, const PcmVertex& u, const PcmVertex& v, INT firstRow, INT rows, const PcmVertex& p);
  void takeSaved(DsmEdge& e, const PcmVertex& p);
  void flatColor(DsmEdge& e, const PcmVertex& p) const;
  void gradients(const PcmVertex& t, const PcmVertex& b, const PcmVertex& c);
  void span(const DsmEdge& left, const DsmEdge& right, INT row);
  void drawSpan(const DsmEdge& left, INT xs, INT n, INT row);
  void buildMask();
  bool nextPixel();
  void stepSpan();

  DsmPrivateContext& r_;
  DsmFragment& f_;
  Shading shading_;
  // Filled in the two Current modes; the index mode reads just the first element.
  float current_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool fog_;
  bool textured_;
  bool secondary_;
  bool texturing_;
  bool stipple_;
  bool offset_;
  // Kept apart from the shading mode because unsmoothed spans need it to tell four colour
  // components from a single index.
  bool rgba_;
};

// Writes the constant colour into an edge's values. Its steps are not touched.
void TriangleRasterizer::flatColor(DsmEdge& e, const PcmVertex& p) const {
  switch (shading_) {
    case Shading::FlatRgba:
      std::copy_n(p.color, 4, e.values + kEdgeColor);
      break;
    case Shading::FlatIndex:
      e.values[kEdgeColor] = p.colorIndex;
      break;
    case Shading::CurrentRgba:
      std::copy_n(current_, 4, e.values + kEdgeColor);
      break;
    case Shading::CurrentIndex:
      e.values[kEdgeColor] = current_[0];
      break;
    // The smooth modes keep the colours already interpolated along the edge.
    default:
      break;
  }
}

// Sets an edge from u down the rows to v, with values at the centre of its first row. u and v must
// differ in y; setup ensures this by calling it just for edges whose end rows differ.
void TriangleRasterizer::computeEdge(DsmEdge& e, const PcmVertex& u, const PcmVertex& v, INT firstRow, INT rows,
                                     const PcmVertex& p) {
  e.firstRow = firstRow;
  e.rowCount = rows;
  const float n = 1.0f / (xy(v)[1] - xy(u)[1]);
  // Distance in y from u to the first row's centre. For u = (2, 1.2) and v = (6, 5.2) the first
  // row is 1, so o = 0.3, n = 0.25 and x steps by 1 a row.
  const float o = static_cast<float>(firstRow) + 0.5f - xy(u)[1];
  auto stepped = [&e, n, o](int word, float from, float to) {
    const float step = (to - from) * n;
    e.steps[word] = step;
    e.values[word] = step * o + from;
  };
  const float xStep = (xy(v)[0] - xy(u)[0]) * n;
  e.steps[kEdgeX] = xStep;
  // The extra half lets span pass this value straight to cell. In the example above it is 0.3 + 2
  // + 0.5 = 2.8, which gives column 2.
  e.values[kEdgeX] = o * xStep + xy(u)[0] + 0.5f;
  stepped(kEdgeDepth, xy(u)[2], xy(v)[2]);
  if (shading_ == Shading::SmoothRgba) {
    for (int i = 0; i < 4; ++i) stepped(kEdgeColor + i, u.color[i], v.color[i]);
  } else if (shading_ == Shading::SmoothIndex) {
    stepped(kEdgeColor, u.colorIndex, v.colorIndex);
  } else {
    flatColor(e, p);
  }
  if (fog_) stepped(kEdgeFog, u.fogInterpolant, v.fogInterpolant);
  if (textured_) {
    for (int i = 0; i < 4; ++i) stepped(kEdgeTexture + i, u.texCoord[i], v.texCoord[i]);
  }
  if (secondary_) {
    for (int i = 0; i < 3; ++i) stepped(kEdgeSecondary + i, u.specularColor[i], v.specularColor[i]);
  }
}

// A shared edge has the same end points in both triangles, so its position and smooth attributes
// carry over. A flat colour belongs to the provoking vertex, which may differ, and is written
// again.
void TriangleRasterizer::takeSaved(DsmEdge& e, const PcmVertex& p) {
  e = r_.savedEdge;
  flatColor(e, p);
}

// Solves the plane through the three vertices for the change of each attribute per pixel in x, and
// in y where that is needed. Swapping b and c flips the sign of both the numerator and the area,
// so the gradients keep their sign.
void TriangleRasterizer::gradients(const PcmVertex& t, const PcmVertex& b, const PcmVertex& c) {
  const float dx1 = xy(b)[0] - xy(t)[0];
  const float dy1 = xy(b)[1] - xy(t)[1];
  const float dx2 = xy(c)[0] - xy(t)[0];
  const float dy2 = xy(c)[1] - xy(t)[1];
  const float area = dy1 * dx2 - dx1 * dy2;
  // Twice the signed area is the divisor, and 1 stands in for its inverse when it is zero. For
  // (0,0), (0,4), (4,0) with depths 0, 0, 1 the area term is 16 and the depth step in x is 4 / 16
  // = 0.25.
  const float g = area != 0.0f ? 1.0f / area : 1.0f;
  auto ddx = [=](float ft, float fb, float fc) { return (dy1 * (fc - ft) - dy2 * (fb - ft)) * g; };
  auto ddy = [=](float ft, float fb, float fc) { return (dx2 * (fb - ft) - dx1 * (fc - ft)) * g; };
  float* steps = f_.steps;
  steps[DSM_SPAN_DEPTH] = ddx(xy(t)[2], xy(b)[2], xy(c)[2]);
  // The slope is the steeper of the depth changes in x and y. Without polygon offset the flag is
  // cleared, so a slope from an earlier primitive does not count as valid.
  if (offset_) {
    f_.depthSlope = std::max(std::fabs(steps[DSM_SPAN_DEPTH]), std::fabs(ddy(xy(t)[2], xy(b)[2], xy(c)[2])));
    f_.flags |= DSM_FRAGMENT_DEPTH_SLOPE_VALID;
  } else {
    f_.flags &= ~DSM_FRAGMENT_DEPTH_SLOPE_VALID;
  }
  if (shading_ == Shading::SmoothRgba) {
    for (int i = 0; i < 4; ++i) steps[DSM_SPAN_COLOR + i] = ddx(t.color[i], b.color[i], c.color[i]);
  } else if (shading_ == Shading::SmoothIndex) {
    steps[DSM_SPAN_COLOR] = ddx(t.colorIndex, b.colorIndex, c.colorIndex);
  }
  if (fog_) steps[DSM_SPAN_FOG] = ddx(t.fogInterpolant, b.fogInterpolant, c.fogInterpolant);
  if (textured_) {
    for (int i = 0; i < 4; ++i) {
      DsmTexCoordTriple& coord = r_.texCoordSpan.coords[i];
      coord.dx = ddx(t.texCoord[i], b.texCoord[i], c.texCoord[i]);
      coord.dy = ddy(t.texCoord[i], b.texCoord[i], c.texCoord[i]);
    }
  }
  if (secondary_) {
    for (int i = 0; i < 3; ++i) {
      steps[DSM_SPAN_SPECULAR + i] = ddx(t.specularColor[i], b.specularColor[i], c.specularColor[i]);
    }
  }
}

// Argument order matters beyond the shape: AB must be the edge the previous triangle had as BC
// whenever a saved edge is valid, since AB is the one edge taken from the save.
void TriangleRasterizer::setup(const PcmVertex* a, const PcmVertex* b, const PcmVertex* c, const PcmVertex* p) {
  // Sort by y, stably, keeping where each argument went: order[i] is the
  // argument (0 A, 1 B, 2 C) at sorted place i (0 top, 1 middle, 2 bottom).
  const PcmVertex* v[3] = {a, b, c};
  int order[3] = {0, 1, 2};
  auto above = [&v, &order](int i, int j) { return xy(*v[order[i]])[1] < xy(*v[order[j]])[1]; };
  // Three strict comparisons sort three items, and vertices of equal y keep their argument order.
  if (above(2, 1)) std::swap(order[1], order[2]);
  if (above(1, 0)) {
    std::swap(order[0], order[1]);
    if (above(2, 1)) std::swap(order[1], order[2]);
  }
  int place[3];
  for (int i = 0; i < 3; ++i) place[order[i]] = i;
  // The role of the edge between arguments i and j.
  auto role = [&place](int i, int j) {
    // Sorted places 1 and 2 bound the lower edge, 0 and 2 the long one, 0 and 1 the upper one.
    const int lo = std::min(place[i], place[j]);
    const int hi = std::max(place[i], place[j]);
    return lo == 1 ? kLower : hi == 2 ? kLong : kUpper;
  };
  const Role abRole = role(0, 1);
  const Role bcRole = role(1, 2);
  const PcmVertex& top = *v[order[0]];
  const PcmVertex& mid = *v[order[1]];
  const PcmVertex& bot = *v[order[2]];
  // Rows run from rT up to but not including rL, with the change of short edge at rM. For y = 1.2,
  // 3.7 and 6.0 these are 1, 4 and 6: the upper part has rows 1 to 3 and the lower part rows 4 and
  // 5.
  const INT rT = cell(xy(top)[1] + 0.5f);
  const INT rM = cell(xy(mid)[1] + 0.5f);
  const INT rL = cell(xy(bot)[1] + 0.5f);
  const bool reuse = r_.savedEdgeValid != 0;

  DsmEdge& upper = r_.texEdges[kUpper];
  DsmEdge& longEdge = r_.texEdges[kLong];
  DsmEdge& lower = r_.texEdges[kLower];
  // Two vertices in the same row cell span no pixel centre, so that edge is neither computed nor
  // taken from the save.
  const bool hasUpper = rT != rM;
  if (hasUpper) {
    if (abRole == kUpper && reuse) {
      takeSaved(upper, *p);
    } else {
      computeEdge(upper, top, mid, rT, rM - rT, *p);
    }
  }
  // No row centre is covered. The save may now be stale, but BC covers no row either, so the next
  // triangle, whose AB it is, skips that edge before reading it.
  if (rT == rL) return;
  if (abRole == kLong && reuse) {
    takeSaved(longEdge, *p);
  } else {
    computeEdge(longEdge, top, bot, rT, rL - rT, *p);
  }
  const bool hasLower = rM != rL;
  if (hasLower) {
    if (abRole == kLower && reuse) {
      takeSaved(lower, *p);
    } else {
      computeEdge(lower, mid, bot, rM, rL - rM, *p);
    }
  }
  // The copy is taken before the walk, because walking steps the edge values in place and the next
  // triangle needs them at the first row.
  if (r_.saveEdge != 0) {
    r_.savedEdge = r_.texEdges[bcRole == kUpper && !hasUpper ? kLower : bcRole];
    r_.savedEdgeValid = 1;
  }

  // Without an upper part rM equals rT, so the lower edge begins on the same row as the long edge
  // and the two can be compared and walked together.
  DsmEdge* shortEdge = hasUpper ? &upper : &lower;
  // The smaller x on the first row is the left edge. When both start at the same x, as at a shared
  // top vertex on a row centre, the smaller step decides.
  const bool shortLeft = shortEdge->values[kEdgeX] < longEdge.values[kEdgeX] ||
                         (shortEdge->values[kEdgeX] == longEdge.values[kEdgeX] &&
                          shortEdge->steps[kEdgeX] < longEdge.steps[kEdgeX]);
  if (shortLeft) {
    gradients(top, mid, bot);
  } else {
    gradients(top, bot, mid);
  }

  // At least the x word is stepped, or the left edge would stand still, and no more words than an
  // edge holds.
  const INT words = std::clamp(r_.texEdgeWords, 1, DSM_EDGE_WORDS);
  INT row = rT;
  // Draws a row, then moves both edges to the next. Attributes are read from the left edge alone,
  // so the right one steps just its x. The row counter and the long edge keep their state, so a
  // second call continues where the first stopped.
  auto walk = [&](DsmEdge& left, DsmEdge& right, INT rows) {
    for (INT i = 0; i < rows; ++i, ++row) {
      span(left, right, row);
      right.values[kEdgeX] += right.steps[kEdgeX];
      for (INT w = 0; w < words; ++w) left.values[w] += left.steps[w];
    }
  };
  if (shortLeft) {
    walk(*shortEdge, longEdge, shortEdge->rowCount);
  } else {
    walk(longEdge, *shortEdge, shortEdge->rowCount);
  }
  // The middle vertex lies on one side of the long edge, so the lower edge takes the upper one's
  // side. Without an upper part the first walk has already drawn the lower one.
  if (hasUpper && hasLower) {
    if (shortLeft) {
      walk(lower, longEdge, lower.rowCount);
    } else {
      walk(longEdge, lower, lower.rowCount);
    }
  }
}

void TriangleRasterizer::span(const DsmEdge& left, const DsmEdge& right, INT row) {
  const std::int64_t xs = cell(left.values[kEdgeX]);
  const std::int64_t xe = cell(right.values[kEdgeX]);
  // A row wider than the texel and mask buffers goes out as several spans.
  for (std::int64_t x = xs; x < xe; x += DSM_SPAN_PIXELS) {
    drawSpan(left, static_cast<INT>(x), static_cast<INT>(std::min<std::int64_t>(xe - x, DSM_SPAN_PIXELS)), row);
  }
}

// Draws one piece of a row. Starting values are taken afresh from the left edge for this piece's
// first column, so a split row needs nothing carried over from the piece before.
void TriangleRasterizer::drawSpan(const DsmEdge& left, INT xs, INT n, INT row) {
  // From the left edge to the first pixel centre.
  const float d = static_cast<float>(xs) - left.values[kEdgeX] + 1.0f;
  float* values = f_.values;
  const float* steps = f_.steps;
  f_.x = xs;
  f_.spanLength = n;
  f_.y = row;
  values[DSM_SPAN_DEPTH] = steps[DSM_SPAN_DEPTH] * d + left.values[kEdgeDepth];
  // The header takes the row and the depth step from the fragment, so both must be set by now, and
  // it goes out ahead of the span's pixels.
  dsmTexSpanHeader(r_, f_, n);
  if (shading_ == Shading::SmoothRgba) {
    for (int i = 0; i < 4; ++i) values[DSM_SPAN_COLOR + i] = d * steps[DSM_SPAN_COLOR + i] + left.values[kEdgeColor + i];
  } else if (shading_ == Shading::SmoothIndex) {
    values[DSM_SPAN_COLOR] = d * steps[DSM_SPAN_COLOR] + left.values[kEdgeColor];
  } else {
    values[DSM_SPAN_COLOR] = left.values[kEdgeColor];
    if (rgba_) {
      for (int i = 1; i < 4; ++i) values[DSM_SPAN_COLOR + i] = left.values[kEdgeColor + i];
    }
  }
  if (fog_) values[DSM_SPAN_FOG] = d * steps[DSM_SPAN_FOG] + left.values[kEdgeFog];
  if (textured_) {
    for (int i = 0; i < 4; ++i) {
      DsmTexCoordTriple& coord = r_.texCoordSpan.coords[i];
      coord.value = d * coord.dx + left.values[kEdgeTexture + i];
    }
  }
  if (secondary_) {
    for (int i = 0; i < 3; ++i) {
      values[DSM_SPAN_SPECULAR + i] = d * steps[DSM_SPAN_SPECULAR + i] + left.values[kEdgeSecondary + i];
    }
  }
  dsmTexStartSpan(r_, f_);
  // Sampling follows the mask so that the span's start, length and mask are in place. A textured
  // span without stipple gets a mask of all ones.
  if (stipple_ || textured_) {
    buildMask();
    if (textured_) dsmTexSampleSpan(r_, f_);
  }
  // n is an upper bound: nextPixel can jump over several masked pixels at once and ends the loop
  // when none is left.
  for (INT i = 0; i < n; ++i) {
    if (!nextPixel()) break;
    // The environment works on the loaded colour before fog is blended in, and the fog factor must
    // be computed before the blend that uses it.
    if (texturing_) dsmTexEnvironment(r_, f_);
    if (fog_) {
      dsmFragmentFogFactor(r_, f_);
      dsmFragmentFog(r_, f_);
    }
    dsmTexWriteSpanPixel(r_, f_);
    // Position, values, mask index and texel pointer move on together; if one were left out, later
    // pixels would pair with a neighbour's data.
    ++f_.x;
    stepSpan();
    if (textured_) f_.texel += 4;
  }
}

// Builds one bit per pixel, the leftmost in the top bit of word 0, and restarts the index at the
// span's first pixel. A span of 40 pixels takes (40 + 31) / 32 = 2 words.
void TriangleRasterizer::buildMask() {
  DWORD* mask = r_.maskBuffer;
  f_.mask = mask;
  f_.pixelIndex = 0;
  const INT n = f_.spanLength;
  const INT words = (n + 31) / 32;
  const BYTE* rows = r_.polygonStipplePattern;
  if (!stipple_ || rows == nullptr) {
    // Bits past the span's end are set too; nextPixel stops at the span length and does not read
    // them.
    std::fill_n(mask, words, ~DWORD{0});
  } else {
    // The pattern repeats every 32 columns and rows, from column and row 0
    // (negative ones included).
    const DWORD pattern = _qlTalvorDSM_stippleRowWord(rows + 4 * (f_.y & 31));
    std::fill_n(mask, words, DWORD{0});
    for (INT i = 0; i < n; ++i) {
      // Pattern bits are picked by window column and mask bits by place in the span. A span
      // starting at x = 33 tests pattern bit 30, column 1, for its first pixel and sets mask bit
      // 31.
      if ((pattern >> (31 - ((f_.x + i) & 31)) & 1) != 0) mask[i >> 5] |= DWORD{1} << (31 - (i & 31));
    }
  }
  f_.flags |= DSM_FRAGMENT_MASK_VALID | DSM_FRAGMENT_MASK_BUILT | DSM_FRAGMENT_STENCIL_PASSED |
              DSM_FRAGMENT_DEPTH_PASSED;
}

// Moves to the next pixel whose mask bit is set and loads its colour; false means the span has
// none left. Without a valid mask the current pixel is taken as it is.
bool TriangleRasterizer::nextPixel() {
  if ((f_.flags & DSM_FRAGMENT_MASK_VALID) != 0) {
    INT i = f_.pixelIndex;
    while (i < f_.spanLength && !dsmTexMaskBit(f_.mask, i)) ++i;
    if (i >= f_.spanLength) return false;
    const INT skipped = i - f_.pixelIndex;
    // The skipped pixels are stepped over in one go. With three clear bits ahead, x grows by 3,
    // the values by three steps and the texel pointer by 12 floats, four per pixel.
    if (skipped != 0) {
      f_.x += skipped;
      const float c = static_cast<float>(skipped);
      for (INT w = 0; w < f_.stepCount; ++w) f_.values[w] += c * f_.steps[w];
      f_.texel += 4 * skipped;
      f_.pixelIndex = i;
    }
  }
  dsmTexLoadColor(r_, f_);
  return true;
}

// Advances past the pixel just drawn. The index matters only to a mask, so it stays put without
// one.
void TriangleRasterizer::stepSpan() {
  for (INT w = 0; w < f_.stepCount; ++w) f_.values[w] += f_.steps[w];
  if ((f_.flags & DSM_FRAGMENT_MASK_VALID) != 0) ++f_.pixelIndex;
}

// An entry: the prologue, every vertex projected (filled triangles do not
// look at edge flags), the attribute counts, and the walk once per pass of
// the clip-rectangle loop. The family's vertex test answers inside, so a
// pass that asks for per-primitive clip codes draws every triangle too.
template <typename Walk>
void drawTriangles(INT vertexCount, PcmVertexPtrBlock* blocks, Walk&& walk) {
  DsmPrivateContext* record = dsmTexPrologue(DsmTexFamily::Triangles);
  if (record == nullptr || blocks == nullptr) return;
  // A negative count becomes zero, so the walks can compare against n directly.
  const INT n = std::max(vertexCount, 0);
  dsmTexProjectVertices(*record, n, blocks, false);
  dsmTexInitAttributes(*record);
  dsmTexClipLoop(*record, DsmTexFamily::Triangles, [record, n, &walk](bool) {
    // Built anew in each pass, so it reads the context's state as that pass finds it.
    TriangleRasterizer t(*record);
    walk(*record, t, n);
  });
}

// There is no bounds check; the walks keep their indices below n.
const PcmVertex* at(PcmVertexPtrBlock* blocks, INT i) { return blocks[i].vertex; }

}  // namespace

void _qlTalvorDSM_gpTexTriangles(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun*) {
  drawTriangles(vertexCount, blocks, [blocks](DsmPrivateContext& r, TriangleRasterizer& t, INT n) {
    // Leftover vertices are dropped: 7 vertices give two triangles. These share no edges by
    // construction, so saving and reuse are both off, and the last vertex provokes.
    for (INT k = 0; k + 2 < n; k += 3) {
      r.saveEdge = 0;
      r.savedEdgeValid = 0;
      t.setup(at(blocks, k), at(blocks, k + 1), at(blocks, k + 2), at(blocks, k + 2));
    }
  });
}

void _qlTalvorDSM_gpTexTriStrip(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun*) {
  drawTriangles(vertexCount, blocks, [blocks](DsmPrivateContext& r, TriangleRasterizer& t, INT n) {
    r.saveEdge = 1;
    r.savedEdgeValid = 0;
    // The previous triangle's BC is vertices i - 2 and i - 1, which is AB here, so the saved edge
    // fits. Winding alternates, which setup does not mind since it sorts by y. Five vertices give
    // three triangles.
    for (INT i = 2; i < n; ++i) t.setup(at(blocks, i - 2), at(blocks, i - 1), at(blocks, i), at(blocks, i));
  });
}

void _qlTalvorDSM_gpTexTriFan(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun*) {
  drawTriangles(vertexCount, blocks, [blocks](DsmPrivateContext& r, TriangleRasterizer& t, INT n) {
    r.saveEdge = 1;
    r.savedEdgeValid = 0;
    // Putting the hub second makes AB the spoke to vertex i - 1, which was BC of the triangle
    // before. The newest vertex provokes.
    for (INT i = 2; i < n; ++i) t.setup(at(blocks, i - 1), at(blocks, 0), at(blocks, i), at(blocks, i));
  });
}

void _qlTalvorDSM_gpTexPolygon(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun*) {
  drawTriangles(vertexCount, blocks, [blocks](DsmPrivateContext& r, TriangleRasterizer& t, INT n) {
    r.saveEdge = 1;
    r.savedEdgeValid = 0;
    // Same split as the fan, but vertex 0 provokes all the triangles, so a flat polygon has a
    // single colour.
    for (INT i = 2; i < n; ++i) t.setup(at(blocks, i - 1), at(blocks, 0), at(blocks, i), at(blocks, 0));
  });
}

void _qlTalvorDSM_gpTexQuads(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun*) {
  drawTriangles(vertexCount, blocks, [blocks](DsmPrivateContext& r, TriangleRasterizer& t, INT n) {
    for (INT k = 0; k + 3 < n; k += 4) {
      const PcmVertex* q0 = at(blocks, k);
      const PcmVertex* q1 = at(blocks, k + 1);
      const PcmVertex* q2 = at(blocks, k + 2);
      const PcmVertex* q3 = at(blocks, k + 3);
      // The save is dropped for each new quad, because its first AB is an outer edge that the
      // previous quad does not share.
      r.savedEdgeValid = 0;
      r.saveEdge = 1;
      // BC here is the diagonal q0 to q2, which the second triangle takes as AB. Saving is off for
      // that one, as nothing follows to use it. Both halves take q3 as provoking vertex, so a flat
      // quad is uniform.
      t.setup(q1, q0, q2, q3);
      r.saveEdge = 0;
      t.setup(q0, q2, q3, q3);
    }
  });
}

void _qlTalvorDSM_gpTexQuadStrip(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun*) {
  drawTriangles(vertexCount, blocks, [blocks](DsmPrivateContext& r, TriangleRasterizer& t, INT n) {
    r.saveEdge = 1;
    r.savedEdgeValid = 0;
    // Seven vertices give two quads and the last vertex is unused.
    for (INT k = 0; 2 * k + 3 < n; ++k) {
      const PcmVertex* v0 = at(blocks, 2 * k);
      const PcmVertex* v1 = at(blocks, 2 * k + 1);
      const PcmVertex* v2 = at(blocks, 2 * k + 2);
      const PcmVertex* v3 = at(blocks, 2 * k + 3);
      // The first triangle leaves the diagonal v0 to v3 for the second, and the second leaves v3
      // to v2, which the next quad meets as its v1 to v0. Reordering these arguments would attach
      // a saved edge to the wrong vertices.
      t.setup(v1, v0, v3, v3);
      t.setup(v0, v3, v2, v3);
    }
  });
}
