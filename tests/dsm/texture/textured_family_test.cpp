// The software-textured rasterizer family's common steps: the projections
// (float and 16.16, with the edge-flag selection modes), the attribute
// counts, the prologue, the clip-rectangle loop with its guard band, and the
// selection of the family's procedures by the bid flags.
#include "texture/textured_family.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/dsm_harness.h"
#include "core/rasterizer_selection.h"
#include "support/span_reader.h"

namespace {

// Tests build a run with makeRun, call a projection or a rasterizer entry on record(), then ask
// projected() which vertices were written. The viewport numbers differ per axis, so a mixed-up
// axis shows in the results.
class TexturedFamilyTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    DsmPrivateContext* r = record();
    // Window x = 10 + 5 ndc x, y = 20 + 4 ndc y, z = 300 + 100 ndc z.
    r->viewportCentreX = 10.0f;
    r->viewportHalfWidth = 5.0f;
    r->viewportCentreY = 20.0f;
    r->viewportHalfHeight = 4.0f;
    r->depthCentre = 300.0f;
    r->depthHalfRange = 100.0f;
  }

  // n vertices at ndc (i / 4, -i / 4, 0.5) with the given edge flags (1 when
  // none are given), window words set to a sentinel.
  void makeRun(std::size_t n, const std::vector<DWORD>& flags = {}) {
    // Both vectors are sized before the loop because blocks keep raw pointers into vertices;
    // resizing vertices afterwards would leave them dangling. Calling makeRun again also puts the
    // sentinels back. A flags list that is not empty needs at least n entries.
    vertices.assign(n, PcmVertex{});
    blocks.assign(n, PcmVertexPtrBlock{});
    for (std::size_t i = 0; i < n; ++i) {
      PcmVertex& v = vertices[i];
      v.nDCoord[0] = static_cast<float>(i) / 4.0f;
      v.nDCoord[1] = -static_cast<float>(i) / 4.0f;
      v.nDCoord[2] = 0.5f;
      v.edgeFlag = flags.empty() ? 1 : flags[i];
      v.windowCoord.asFixed[0] = kSentinel;
      blocks[i].vertex = &v;
    }
  }
  // A vertex counts as projected once its first window word differs from the sentinel, so a
  // procedure that wrote y or z alone would go unnoticed. Indices come out in ascending order,
  // whatever order the vertices were projected in.
  std::vector<std::size_t> projected() const {
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      if (vertices[i].windowCoord.asFixed[0] != kSentinel) result.push_back(i);
    }
    return result;
  }

  // Read as 16.16 this is about 32494.9 pixels and read as a float about 1.6e38, far from the x
  // positions near 10 that these tests project, so a written word cannot be mistaken for it.
  static constexpr std::int32_t kSentinel = 0x7EEEEEEE;
  std::vector<PcmVertex> vertices;
  std::vector<PcmVertexPtrBlock> blocks;
};

TEST_F(TexturedFamilyTest, FloatProjectionUsesTheViewport) {
  makeRun(3, {1, 0, 1});
  record()->vdf = VDF_EDGE_FLAG_PER_VERTEX;
  // With the last argument false, vertex 1 is projected although its edge flag is clear. Vertex 2
  // sits at ndc (0.5, -0.5, 0.5), which gives 10 + 2.5, 20 - 2 and 300 + 50.
  dsmTexProjectVertices(*record(), 3, blocks.data(), false);
  const float* w = vertices[2].windowCoord.asFloat;
  EXPECT_FLOAT_EQ(w[0], 12.5f);
  EXPECT_FLOAT_EQ(w[1], 18.0f);
  EXPECT_FLOAT_EQ(w[2], 350.0f);
  EXPECT_EQ(projected(), (std::vector<std::size_t>{0, 1, 2}));

  // Points leave vertices with a clear edge flag alone.
  makeRun(3, {1, 0, 1});
  _qlTalvorDSM_gpTexProjectVertices(3, blocks.data());
  EXPECT_EQ(projected(), (std::vector<std::size_t>{0, 2}));
}

TEST_F(TexturedFamilyTest, FixedPointPositionsRoundAndSaturate) {
  struct Row {
    float pixels;
    std::int32_t fixed;
  };
  // The conversion clamps to 32767 pixels either way, scales by 65536, adds a half and truncates
  // toward zero. So 1.25 gives 81920.5 and then 81920, while -1.25 gives -81919.5 and then -81919:
  // negative whole results land one unit high. NaN becomes 0.
  const Row rows[] = {
      {-1.25f, -81919},
      {1.25f, 81920},
      {2.0f / 65536.0f, 2},
      {32767.0f, 32767 * 65536},
      {40000.0f, 32767 * 65536},
      {-1e30f, -32767 * 65536 + 1},  // the half truncated toward zero
      {std::numeric_limits<float>::infinity(), 32767 * 65536},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(dsmTexFixed(row.pixels), row.fixed) << row.pixels;

  // Vertex 1 lies at ndc (0.25, -0.25), so x is 10 + 1.25 and y is 20 - 1. The line projection
  // stores x and y as 16.16 but leaves z a float in the same window words, so readers must pick
  // the union member per axis.
  makeRun(2);
  dsmTexProjectLineVertices(*record(), 2, blocks.data(), 0);
  EXPECT_EQ(vertices[1].windowCoord.asFixed[0], 11 * 65536 + 16384);  // 11.25
  EXPECT_EQ(vertices[1].windowCoord.asFixed[1], 19 * 65536);
  EXPECT_FLOAT_EQ(vertices[1].windowCoord.asFloat[2], 350.0f);
}

TEST_F(TexturedFamilyTest, LineProjectionPicksVerticesByEdgeFlags) {
  struct Row {
    const char* name;
    DWORD vdf;
    DWORD mode;
    std::vector<DWORD> flags;
    std::vector<std::size_t> projected;
  };
  // With flags 0 0 1 0 1 the loop mode takes vertex 0 through vertex 4's flag, 2 and 4 by their
  // own, and 3 through 2's; vertex 1 has neither. In pairs mode vertex 1 stays out despite its set
  // flag, because its pair is decided by vertex 0.
  const Row rows[] = {
      {"no edge flags", 0, QL_TEX_PROJECT_LOOP, {0, 0, 0, 0}, {0, 1, 2, 3}},
      {"loop: own flag or the previous one, the last before the first", VDF_EDGE_FLAG_PER_VERTEX,
       QL_TEX_PROJECT_LOOP, {0, 0, 1, 0, 1}, {0, 2, 3, 4}},
      {"open: the first has no previous", VDF_EDGE_FLAG_PER_VERTEX, 0, {0, 0, 1, 0, 1}, {2, 3, 4}},
      {"pairs: whole pairs by their first flag", VDF_EDGE_FLAG_PER_VERTEX, QL_TEX_PROJECT_PAIRS,
       {0, 1, 1, 0, 1, 0}, {2, 3, 4, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    makeRun(row.flags.size(), row.flags);
    record()->vdf = row.vdf;
    _qlTalvorDSM_gpTexProjectLineVertices(static_cast<INT>(row.flags.size()), blocks.data(), row.mode);
    EXPECT_EQ(projected(), row.projected);
  }
}

TEST_F(TexturedFamilyTest, AttributeCountsFollowTheBatch) {
  struct Row {
    const char* name;
    DWORD vdf;
    DWORD rmmf;
    DWORD remf;
    INT edge;
    INT span;
  };
  constexpr DWORD kRgba = VDF_RGBA_PER_VERTEX;
  constexpr DWORD kIndex = VDF_INDEX_PER_VERTEX;
  constexpr DWORD kTex = VDF_TEXTURE_PER_VERTEX;
  // Colour takes four words in both counts and hides an index beside it. Flat shading drops the
  // index word but keeps the four colour words. The edge count is no plain sum: texture alone
  // raises it from 2 to 11 and leaves the span at 1, while the last row's span is depth 1 + colour
  // 4 + fog 1 + secondary 3 = 9.
  const Row rows[] = {
      {"depth alone", 0, 0, 0, 2, 1},
      {"smooth index", kIndex, 0, 0, 3, 2},
      {"flat index", kIndex, RMMF_FLAT_SHADE, 0, 2, 1},
      {"smooth rgba", kRgba, 0, 0, 6, 5},
      {"smooth rgba beside an index", kRgba | kIndex, 0, 0, 6, 5},
      {"flat rgba with fog", kRgba, RMMF_FLAT_SHADE, REMF_FOG, 7, 6},
      {"texture", kTex, 0, 0, 11, 1},
      {"smooth rgba, fog, texture, secondary colour", kRgba | kTex | VDF_SPECULAR_RGB_PER_VERTEX, 0, REMF_FOG, 14, 9},
  };
  DsmPrivateContext* r = record();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    r->vdf = row.vdf;
    r->rmmf = row.rmmf;
    r->remf = row.remf;
    // Stale values are planted just past the largest counts in the table (14 edge words, 9 span
    // values), so the zeros expected below show that clearing is not limited to the words in use.
    r->texEdges[1].steps[15] = 7.0f;
    r->spanValues.steps[9] = 7.0f;
    _qlTalvorDSM_gpTexInitAttributes();
    EXPECT_EQ(r->texEdgeWords, row.edge);
    EXPECT_EQ(r->fragment.stepCount, row.span);
    EXPECT_EQ(r->texEdges[1].steps[15], 0.0f);
    EXPECT_EQ(r->spanValues.steps[9], 0.0f);
  }
}

TEST_F(TexturedFamilyTest, PrologueSetsTheFragmentUpPerFamily) {
  DsmPrivateContext* r = record();
  DsmFragment& f = r->fragment;
  for (DsmTexFamily family : {DsmTexFamily::Triangles, DsmTexFamily::Lines, DsmTexFamily::Points}) {
    // The fragment starts afresh for each family, so values left by the previous one cannot
    // satisfy the checks. Triangles keep the span length and the slope flag they were given; lines
    // and points get length 1 and no flags; points also lose their steps.
    f = DsmFragment{};
    f.spanLength = 5;
    f.flags = DSM_FRAGMENT_DEPTH_SLOPE_VALID;
    r->spanValues.steps[3] = 2.0f;
    ASSERT_EQ(dsmTexPrologue(family), r);
    EXPECT_EQ(f.values, r->spanValues.values);
    EXPECT_EQ(f.steps, r->spanValues.steps);
    EXPECT_EQ(f.texCoords, &r->texCoordSpan);
    const bool triangles = family == DsmTexFamily::Triangles;
    EXPECT_EQ(f.spanLength, triangles ? 5 : 1);
    EXPECT_EQ(f.flags, triangles ? DSM_FRAGMENT_DEPTH_SLOPE_VALID : 0u);
    EXPECT_EQ(r->spanValues.steps[3], family == DsmTexFamily::Points ? 0.0f : 2.0f);
  }
  // Without a current context the prologue returns null, so its result has to be tested before
  // use.
  makeCurrent(nullptr);
  EXPECT_EQ(dsmTexPrologue(DsmTexFamily::Lines), nullptr);
}

TEST_F(TexturedFamilyTest, WidthsAndSizesInWholePixels) {
  struct Row {
    float size;
    INT pixels;
  };
  // A half is added and the sum truncated, so 2.5 gives 3 and 2047.6 gives 2048. NaN and negative
  // sizes give 0, not 1; a caller that must draw at least one pixel has to raise the result
  // itself.
  const Row rows[] = {{0.5f, 1}, {2.0f, 2}, {2.5f, 3}, {2047.6f, 2048}, {1e30f, QL_TEX_MAX_EXTENT},
                      {std::numeric_limits<float>::quiet_NaN(), 0}, {-3.0f, 0}};
  for (const Row& row : rows) EXPECT_EQ(dsmTexExtent(row.size), row.pixels) << row.size;
}

TEST_F(TexturedFamilyTest, ClipLoopDrawsOnceAndKeepsTheLastRectangleAsTheGuardBand) {
  INT rects[5][4] = {{0, 0, 5, 5}, {1, 1, 2, 2}, {3, 3, 4, 4}, {6, 6, 7, 7}, {10, 20, 50, 60}};
  DsmPrivateContext* r = record();
  r->clipRects = &rects[0][0];
  r->clipRectCount = 5;
  r->windowHeightCopy = 100;
  r->fragment.clipCodes = 0xFF;
  int passes = 0;
  dsmTexClipLoop(*r, DsmTexFamily::Lines, [&passes](bool perPrimitive) {
    EXPECT_FALSE(perPrimitive);
    ++passes;
  });
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(r->fragment.clipCodes, 0u);
  // The last rectangle is {10, 20, 50, 60} in a window 100 high. Its x bounds pass through; its y
  // bounds are flipped and moved down by one: 100 - 60 - 1 = 39 and 100 - 20 - 1 = 79, all in
  // 16.16.
  EXPECT_EQ(r->clipBounds[0], 10 * 65536);
  EXPECT_EQ(r->clipBounds[1], 39 * 65536);
  EXPECT_EQ(r->clipBounds[2], 50 * 65536);
  EXPECT_EQ(r->clipBounds[3], 79 * 65536);

  // The triangle family's test leaves the guard band alone.
  r->clipBounds[0] = -1;
  dsmTexClipLoop(*r, DsmTexFamily::Triangles, [&passes](bool) { ++passes; });
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(r->clipBounds[0], -1);
}

TEST_F(TexturedFamilyTest, TrianglesUnderFiveClipRectanglesAreDrawnOnce) {
  INT rects[5][4] = {{0, 0, 5, 5}, {1, 1, 2, 2}, {3, 3, 4, 4}, {6, 6, 7, 7}, {10, 20, 50, 60}};
  DsmPrivateContext* r = record();
  r->clipRects = &rects[0][0];
  r->clipRectCount = 5;
  r->rmmf = RMMF_COLOR_RGBA;
  r->vdf = VDF_RGBA_PER_VERTEX;
  // Window (10, 20), (14, 20), (10, 24).
  makeRun(3);
  vertices[1].nDCoord[0] = 0.8f;
  vertices[1].nDCoord[1] = 0.0f;
  vertices[2].nDCoord[0] = 0.0f;
  vertices[2].nDCoord[1] = 1.0f;
  vertices[0].nDCoord[1] = 0.0f;
  _qlTalvorDSM_gpTexTriangles(3, blocks.data(), 1, nullptr);
  const std::vector<qltest::SpanPixel> pixels = qltest::spanPixels(writes());
  // Row 20 has its centres at y = 20.5, where the slanted edge is at x = 13.5, so the centre of
  // column 13 lies on the edge and is left out. Each further row loses one column, and row 23 has
  // none. Drawing once per rectangle would repeat these six pixels.
  const std::vector<std::pair<int, int>> expected = {{10, 20}, {11, 20}, {12, 20},
                                                            {10, 21}, {11, 21}, {10, 22}};
  ASSERT_EQ(pixels.size(), expected.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_EQ(pixels[i].x, expected[i].first);
    EXPECT_EQ(pixels[i].y, expected[i].second);
  }
}

// With texturing in software, filled primitives go to the points procedure
// in point mode and to their own triangle procedure when filled.
TEST_F(TexturedFamilyTest, SelectionByPolygonMode) {
  struct Row {
    INT primitive;
    DsmRasterizeProc filled;
  };
  const Row rows[] = {
      {GL_TRIANGLES, _qlTalvorDSM_gpTexTriangles}, {GL_TRIANGLE_STRIP, _qlTalvorDSM_gpTexTriStrip},
      {GL_TRIANGLE_FAN, _qlTalvorDSM_gpTexTriFan}, {GL_QUADS, _qlTalvorDSM_gpTexQuads},
      {GL_QUAD_STRIP, _qlTalvorDSM_gpTexQuadStrip}, {GL_POLYGON, _qlTalvorDSM_gpTexPolygon},
  };
  DsmPrivateContext* r = record();
  r->rmmf = RMMF_COLOR_RGBA;
  _qlTalvorDSM_copyCandidates();
  const auto list = dsmCandidateList();
  auto chosen = [&list](INT primitive) -> DsmRasterizeProc {
    // The choice is an index into the candidate list, negative when nothing fits; it then becomes
    // null so that the comparison fails instead of indexing out of range.
    const INT k = _qlTalvorDSM_chooseRasterizerFront(primitive);
    return k < 0 ? nullptr : list[static_cast<std::size_t>(k)].candidate.procedure;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.primitive);
    // The back face gets the opposite mode in both halves, so a selection that read the back flags
    // would pick the wrong procedure.
    r->bidFlagsFront = BFD_NO_HW_TEXTURE | BFD_POLYGON_MODE_POINT;
    r->bidFlagsBack = BFD_NO_HW_TEXTURE;
    EXPECT_EQ(chosen(row.primitive), _qlTalvorDSM_gpTexPoints);
    r->bidFlagsFront = BFD_NO_HW_TEXTURE;
    r->bidFlagsBack = BFD_NO_HW_TEXTURE | BFD_POLYGON_MODE_POINT;
    EXPECT_EQ(chosen(row.primitive), row.filled);
  }
}

}  // namespace
