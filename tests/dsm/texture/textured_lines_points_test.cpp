// The software-textured lines and points drawn from hand-built runs on a
// device-module context, their pixels read back from the span words; and
// the depth slope every family takes for polygon offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "core/selection_words.h"
#include "icd/ogl_texture.h"
#include "support/span_reader.h"
#include "texture/texel_conversion.h"
#include "texture/texture_harness.h"
#include "texture/textured_family.h"
#include "texture/textured_lines.h"
#include "texture/textured_points.h"
#include "texture/textured_rasterizers.h"

namespace dsmtest {
namespace {

// A drawn pixel: column, row and colour word.
struct Pixel {
  // Comparison covers position and colour word but not depth; tests that need depth read the span
  // pixels from sent().
  INT x;
  INT y;
  DWORD color;
  bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "(" << p.x << ", " << p.y << " #" << std::hex << p.color << std::dec << ")";
}

using Cell = std::pair<INT, INT>;

// Keeps the drawing order and repeated pixels, so comparing cells also catches a wrong walking
// direction or a pixel drawn twice.
std::vector<Cell> cells(const std::vector<Pixel>& pixels) {
  std::vector<Cell> result;
  for (const Pixel& p : pixels) result.emplace_back(p.x, p.y);
  return result;
}

// The cells of a row from column `from` to `to` in walking order, and of a
// column.
std::vector<Cell> rowCells(INT y, INT from, INT to) {
  std::vector<Cell> result;
  // The test for the end comes after the cell is added, so both ends are included and from equal
  // to to gives one cell. An empty list therefore cannot be made here; rows that draw nothing
  // write {} instead. For example rowCells(3, 5, 2) walks columns 5, 4, 3, 2.
  for (INT x = from;; x += from <= to ? 1 : -1) {
    result.emplace_back(x, y);
    if (x == to) break;
  }
  return result;
}
std::vector<Cell> columnCells(INT x, INT from, INT to) {
  std::vector<Cell> result;
  // Walks a row and swaps the pair, so the first argument, passed as the row, ends up as the
  // column.
  for (const Cell& c : rowCells(x, from, to)) result.emplace_back(c.second, c.first);
  return result;
}
std::vector<Cell> operator+(std::vector<Cell> a, const std::vector<Cell>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Colour words: a << 24 | r << 16 | g << 8 | b.
constexpr DWORD argb(DWORD a, DWORD r, DWORD g, DWORD b) { return a << 24 | r << 16 | g << 8 | b; }

// A run of primitives: the window positions of its vertices (the fixture's
// viewport maps device coordinates to window coordinates one to one) and
// its headers, each with a vertex count and flags.
struct Batch {
  // The members are chained by raw pointers: headers point into blocks, blocks into vertices, and
  // run into headers. A copied Batch would still point into the original, and growing one of the
  // vectors after construction would break the chain.
  std::vector<PcmVertex> vertices;
  std::vector<PcmVertexPtrBlock> blocks;
  std::vector<PcmPrimHeader> headers;
  PcmPipelineRun run{};

  Batch(std::initializer_list<std::array<float, 2>> positions, std::initializer_list<std::pair<DWORD, DWORD>> primitives)
      : vertices(positions.size()), blocks(positions.size()) {
    std::size_t i = 0;
    for (const auto& p : positions) {
      PcmVertex& v = vertices[i];
      // The defaults let a test set just what it is about: a constant depth, opaque alpha, a
      // texture q and reciprocal w of 1 so that perspective division changes nothing, and a
      // visible edge.
      v = PcmVertex{};
      v.nDCoord[0] = p[0];
      v.nDCoord[1] = p[1];
      v.nDCoord[2] = 0.25f;
      v.color[3] = 1.0f;
      v.texCoord[3] = 1.0f;
      v.wReciprocal = 1.0f;
      v.edgeFlag = 1;
      blocks[i].vertex = &v;
      ++i;
    }
    // Headers take consecutive slices of the blocks: with two headers of three vertices the second
    // starts at block 3. The counts must not add up to more than the number of positions.
    DWORD first = 0;
    for (const auto& [count, flags] : primitives) {
      PcmPrimHeader h{};
      h.blocks = blocks.data() + first;
      h.numVertices = count;
      h.flags = flags;
      headers.push_back(h);
      first += count;
    }
    // Taken after the last push_back, since a growing vector may move the headers.
    run.header = headers.data();
  }
  // One header over every vertex.
  Batch(std::initializer_list<std::array<float, 2>> positions, DWORD flags)
      : Batch(positions, {{static_cast<DWORD>(positions.size()), flags}}) {}

  void edgeFlags(std::initializer_list<DWORD> flags) {
    // Fills from the first vertex on; a shorter list leaves the remaining vertices visible, and a
    // list longer than the run would write past its end.
    std::size_t i = 0;
    for (DWORD f : flags) vertices[i++].edgeFlag = f;
  }
  void colors(std::initializer_list<std::array<float, 4>> list) {
    std::size_t i = 0;
    for (const auto& c : list) std::copy(c.begin(), c.end(), vertices[i++].color);
  }
  void draw(DsmRasterizeProc proc) {
    // The counts are the whole run's: all vertices over all headers, then the number of headers.
    // The procedure finds the primitives' borders through the run.
    proc(static_cast<INT>(vertices.size()), blocks.data(), static_cast<INT>(headers.size()), &run);
  }
};

class TexturedLinesPointsTest : public TextureTest {
 public:
  void SetUp() override {
    // The base set-up goes first because the assignments below replace parts of the record's
    // state. The viewport maps device coordinates to window coordinates unchanged, so a vertex
    // position in a test can be read directly as pixels.
    TextureTest::SetUp();
    DsmPrivateContext* r = record();
    r->viewportCentreX = 0.0f;
    r->viewportCentreY = 0.0f;
    r->viewportHalfWidth = 1.0f;
    r->viewportHalfHeight = 1.0f;
    r->depthCentre = 0.0f;
    r->depthHalfRange = 1.0f;
    r->windowHeightCopy = kWindowHeight;
    // Four floats per span pixel, and one mask bit per pixel in 32-bit words. The record keeps
    // pointers to both buffers, so the vectors must keep their size for the whole test.
    texels.assign(4 * DSM_SPAN_PIXELS, 0.0f);
    mask.assign(DSM_SPAN_PIXELS / 32, 0);
    r->texelBuffer = texels.data();
    r->texelColor = texels.data();
    r->maskBuffer = mask.data();
    // Both flag words start empty, so a test switches on exactly the fragment steps and per-vertex
    // attributes it examines.
    r->remf = 0;
    r->vdf = 0;
    // With a half added before truncation these become the bytes 255, 127.5 + 0.5 = 128 and 63.75
    // + 0.5 = 64, the colour expected wherever no vertex colour is in use.
    r->validatedColor[0] = 1.0f;
    r->validatedColor[1] = 0.5f;
    r->validatedColor[2] = 0.25f;
    r->validatedColor[3] = 1.0f;
    r->softLineWidth = 1.0f;
    r->softPointSize = 1.0f;
    r->lineStipplePattern = 0xFFFF;
    r->lineStippleRepeat = 1;
  }

  // The pixels sent since the last call, from the submitted span words;
  // the stream obeys the engine's rules and the page rule.
  std::vector<qltest::SpanPixel> sent() {
    // Flushing first brings pixels still waiting in the command buffer into the submitted batches.
    // Clearing the records at the end makes each call return just the newest drawing, so a result
    // that is needed later must be stored before the next call.
    dsmFlush(record());
    expectCleanStream();
    std::vector<qltest::SpanPixel> result;
    for (const auto& batch : endpoint->batches()) {
      for (const qltest::SpanPixel& p : qltest::spanPixelsOfWords(batch)) result.push_back(p);
    }
    endpoint->clearRecords();
    return result;
  }
  std::vector<Pixel> drawn() {
    std::vector<Pixel> result;
    for (const qltest::SpanPixel& p : sent()) result.push_back({p.x, p.y, p.color});
    return result;
  }
  std::vector<Cell> drawnCells() { return cells(drawn()); }

  // The current colour's word.
  static constexpr DWORD kCurrent = argb(255, 255, 128, 64);

  std::vector<float> texels;
  std::vector<DWORD> mask;
  OglTextureParams params{};
};

// ---------------------------------------------------------------------------
// Lines

TEST_F(TexturedLinesPointsTest, LinesCoverTheCentresFromTheirStartToBeforeTheirEnd) {
  struct Row {
    const char* what;
    std::array<float, 2> from;
    std::array<float, 2> to;
    std::vector<Cell> cells;
  };
  // A line covers the pixel centres from its start up to but not including its end, along its
  // major axis. From -3.2 to 0.5 the first centre is -2.5 in column -3, and the centre 0.5 of
  // column 0 is the end and stays out. Drawing follows the line's direction, so the reversed rows
  // expect descending cells.
  const std::vector<Row> rows = {
      {"2.2 to 5.7", {2.2f, 3.5f}, {5.7f, 3.5f}, rowCells(3, 2, 5)},
      {"5.7 to 2.2", {5.7f, 3.5f}, {2.2f, 3.5f}, rowCells(3, 5, 2)},
      {"2.5 to 5.5 leaves the end centre", {2.5f, 3.5f}, {5.5f, 3.5f}, rowCells(3, 2, 4)},
      {"y-major", {1.5f, 2.2f}, {1.5f, 5.7f}, columnCells(1, 2, 5)},
      {"y-major downward", {1.5f, 5.5f}, {1.5f, 2.5f}, columnCells(1, 5, 3)},
      {"diagonal, x-major", {0.5f, 0.5f}, {4.5f, 4.5f}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"negative columns", {-3.2f, 1.5f}, {0.5f, 1.5f}, rowCells(1, -3, -1)},
      {"zero length", {2.5f, 3.5f}, {2.5f, 3.5f}, {}},
      {"no centre covered", {2.6f, 3.5f}, {2.9f, 3.5f}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Batch run({row.from, row.to}, PCM_PRIM_LINES);
    run.draw(_qlTalvorDSM_gpTexLines);
    EXPECT_EQ(drawnCells(), row.cells);
  }
}

TEST_F(TexturedLinesPointsTest, WideLinesAreParallelLinesAroundTheCentre) {
  struct Row {
    const char* what;
    float width;
    DWORD remf;
    std::array<float, 2> from;
    std::array<float, 2> to;
    std::vector<Cell> cells;
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // The width is rounded to whole pixels, at least 1, and the parallel lines are spaced one pixel
  // apart around the true one. For width 2 the line at y = 3.5 becomes y = 3.0 and 4.0, in rows 3
  // and 4; 2.5 rounds to 3 and gives y = 2.5, 3.5 and 4.5. A y-major line is widened in x instead.
  const std::vector<Row> rows = {
      {"0.5 draws 1", 0.5f, 0, {2.0f, 3.5f}, {4.0f, 3.5f}, rowCells(3, 2, 3)},
      {"NaN draws 1", kNaN, 0, {2.0f, 3.5f}, {4.0f, 3.5f}, rowCells(3, 2, 3)},
      {"2 at -0.5 and +0.5", 2.0f, 0, {2.0f, 3.5f}, {4.0f, 3.5f}, rowCells(3, 2, 3) + rowCells(4, 2, 3)},
      {"2.5 at -1, 0 and +1", 2.5f, 0, {2.0f, 3.5f}, {4.0f, 3.5f},
       rowCells(2, 2, 3) + rowCells(3, 2, 3) + rowCells(4, 2, 3)},
      {"y-major, 2", 2.0f, 0, {1.5f, 2.0f}, {1.5f, 4.0f}, columnCells(1, 2, 3) + columnCells(2, 2, 3)},
      {"stippled, 2: each parallel line starts the pattern afresh", 2.0f, REMF_LINE_STIPPLE, {0.0f, 3.5f},
       {4.0f, 3.5f}, rowCells(3, 0, 1) + rowCells(4, 0, 1)},
  };
  // Two pixels on, fourteen off. Each parallel line in the stippled row is four pixels long; if
  // the second carried on at bit 4 instead of starting over, it would draw nothing. The other rows
  // leave stippling disabled, so the pattern has no effect there.
  record()->lineStipplePattern = 0x0003;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    record()->softLineWidth = row.width;
    record()->remf = row.remf;
    Batch run({row.from, row.to}, PCM_PRIM_LINES);
    run.draw(_qlTalvorDSM_gpTexLines);
    EXPECT_EQ(drawnCells(), row.cells);
  }
}

TEST_F(TexturedLinesPointsTest, WidthsAndSizesStopAtTheWidestSpan) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  for (float huge : {1e30f, std::numeric_limits<float>::infinity()}) {
    record()->softLineWidth = huge;
    // Infinity must be limited before the conversion to an integer, which is undefined in C++ for
    // values outside the integer's range.
    EXPECT_EQ(dsmLineWidth(*record()), DSM_SPAN_PIXELS) << huge;
    record()->softPointSize = huge;
    // The size is honoured with this bit set; the point tests further down show that without it a
    // point is one pixel whatever its size.
    record()->rmmf |= RMMF_POINT_SIZE;
    EXPECT_EQ(dsmPointBlock(*record(), 5.0f, 5.0f).size, DSM_SPAN_PIXELS) << huge;
  }
  record()->softPointSize = kNaN;
  EXPECT_EQ(dsmPointBlock(*record(), 5.0f, 5.0f).size, 1);

  // A huge line width draws 2048 parallel lines, the middle one through the
  // line.
  record()->softLineWidth = 1e30f;
  // From 2.0 to 3.0 just the centre 2.5 is covered, so every parallel line gives one pixel and the
  // pixel count equals the number of lines.
  Batch run({{2.0f, 3.5f}, {3.0f, 3.5f}}, PCM_PRIM_LINES);
  run.draw(_qlTalvorDSM_gpTexLines);
  const std::vector<Cell> got = drawnCells();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(DSM_SPAN_PIXELS));
  // With 2048 lines the first is offset by -1023.5 and the last by +1023.5: 3.5 - 1023.5 = -1020,
  // which is 3 - 1023, and 3.5 + 1023.5 = 1027, which is 3 + 1024.
  EXPECT_EQ(got.front(), Cell(2, 3 - 1023));
  EXPECT_EQ(got.back(), Cell(2, 3 + 1024));
}

TEST_F(TexturedLinesPointsTest, StippleRunsOnWithinACallAndRestartsPerSegmentOfLines) {
  DsmPrivateContext* r = record();
  r->remf = REMF_LINE_STIPPLE;
  // Eight bits on and eight off, each lasting two pixels: a period of 32 pixels.
  r->lineStipplePattern = 0x00FF;
  r->lineStippleRepeat = 2;

  // 16 on, 16 off, on again.
  Batch strip({{0.0f, 1.5f}, {20.0f, 1.5f}, {40.0f, 1.5f}}, PCM_PRIM_LINE_STRIP);
  // The joint at x = 20 lies inside the gap from 16 to 31. A counter reset at the second segment
  // would draw columns 20 to 35 instead of waiting until 32.
  strip.draw(_qlTalvorDSM_gpTexLineStrip);
  EXPECT_EQ(drawnCells(), rowCells(1, 0, 15) + rowCells(1, 32, 39));

  // Each segment of GL_LINES starts the pattern again.
  Batch lines({{0.0f, 1.5f}, {24.0f, 1.5f}, {0.0f, 2.5f}, {24.0f, 2.5f}}, PCM_PRIM_LINES);
  lines.draw(_qlTalvorDSM_gpTexLines);
  EXPECT_EQ(drawnCells(), rowCells(1, 0, 15) + rowCells(2, 0, 15));

  // A strip's next run goes on with the pattern only when it continues the
  // strip (20 pixels in, 12 more to skip).
  struct Row {
    const char* what;
    DWORD flags;
    std::vector<Cell> cells;
  };
  // After 20 pixels the continued strip is four pixels into the gap, so columns 0 to 11 stay empty
  // and 12 to 19 are drawn. The last row guards against testing the continuation bit loosely:
  // another bit among the primitive flags must not count as it.
  const std::vector<Row> rows = {
      {"continued", PCM_PRIM_LINE_STRIP | PCM_PRIM_CONTINUED, rowCells(2, 12, 19)},
      {"a new strip", PCM_PRIM_LINE_STRIP, rowCells(2, 0, 15)},
      {"the quads' kind bit is not continuation", PCM_PRIM_LINE_STRIP | PCM_PRIM_QUADS, rowCells(2, 0, 15)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Drawn again for every row without the continuation flag, which puts the stipple counter at
    // exactly 20 before the run under test.
    Batch first({{0.0f, 1.5f}, {20.0f, 1.5f}}, PCM_PRIM_LINE_STRIP);
    first.draw(_qlTalvorDSM_gpTexLineStrip);
    EXPECT_EQ(drawnCells(), rowCells(1, 0, 15));
    Batch next({{0.0f, 2.5f}, {20.0f, 2.5f}}, row.flags);
    next.draw(_qlTalvorDSM_gpTexLineStrip);
    EXPECT_EQ(drawnCells(), row.cells);
  }
}

TEST_F(TexturedLinesPointsTest, LineModePolygonsDrawTheEdgesTheirFlagsShow) {
  record()->vdf = VDF_EDGE_FLAG_PER_VERTEX;
  Batch triangle({{0.5f, 0.5f}, {4.5f, 0.5f}, {0.5f, 4.5f}}, PCM_PRIM_POLYGON);
  // A vertex's flag governs the edge that leaves it. Here the edges 0 to 1 and 2 to 0 are drawn
  // and the one from 1 to 2 is hidden; the closing edge walks column 0 from row 4 down to row 1.
  triangle.edgeFlags({1, 0, 1});
  triangle.draw(_qlTalvorDSM_gpTexLineLoop);
  EXPECT_EQ(drawnCells(), rowCells(0, 0, 3) + columnCells(0, 4, 1));

  // Separate triangles, each closed on its own: the second's closing edge
  // ends at its first vertex although neither that vertex nor the one
  // before it in the run shows an edge.
  Batch triangles({{0.5f, 0.5f}, {4.5f, 0.5f}, {0.5f, 4.5f}, {10.5f, 0.5f}, {14.5f, 0.5f}, {10.5f, 4.5f}},
                {{3, PCM_PRIM_TRIANGLES}, {3, PCM_PRIM_TRIANGLES}});
  // The visible edges are 0 to 1 and 1 to 2, then 4 to 5 and 5 to 3. Vertex 3 is needed as an end
  // point, yet its own flag and that of vertex 2 are clear, so its projection has to follow from
  // vertex 5, the last of its own triangle.
  triangles.edgeFlags({1, 1, 0, 0, 1, 1});
  triangles.draw(_qlTalvorDSM_gpTexLineLoop);
  // Stored now, because reading the pixels of the comparison drawing below would otherwise be
  // mixed up with these.
  const std::vector<Cell> got = drawnCells();

  // The same four edges are drawn as separate segments with edge flags switched off, which gives
  // the expected cells without working them out by hand. Device and window coordinates agree here,
  // so at() can hand the positions straight to a new Batch.
  record()->vdf = 0;
  const auto& v = triangles.vertices;
  auto at = [&](int i) { return std::array<float, 2>{v[i].nDCoord[0], v[i].nDCoord[1]}; };
  Batch segments({at(0), at(1), at(1), at(2), at(4), at(5), at(5), at(3)}, PCM_PRIM_LINES);
  segments.draw(_qlTalvorDSM_gpTexLines);
  EXPECT_EQ(got, drawnCells());
}

TEST_F(TexturedLinesPointsTest, OpenAndContinuedLoopsLeaveOutTheirEdges) {
  struct Row {
    const char* what;
    DWORD flags;
    std::vector<Cell> cells;
  };
  // The closing edge runs from (4.5, 4.5) back to (0.5, 0.5).
  const std::vector<Cell> closing = {{4, 4}, {3, 3}, {2, 2}, {1, 1}};
  // Each corner belongs to the edge that starts there. That is why (4, 4) is missing from the open
  // loop: it is only the excluded end of the second edge. A continued run still contains its first
  // edge's vertices but must not draw that edge again.
  const std::vector<Row> rows = {
      {"closed", PCM_PRIM_LINE_LOOP, rowCells(0, 0, 3) + columnCells(4, 0, 3) + closing},
      {"open", PCM_PRIM_LINE_LOOP | PCM_PRIM_OPEN, rowCells(0, 0, 3) + columnCells(4, 0, 3)},
      {"continued: the first edge was drawn before", PCM_PRIM_LINE_LOOP | PCM_PRIM_CONTINUED,
       columnCells(4, 0, 3) + closing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Batch loop({{0.5f, 0.5f}, {4.5f, 0.5f}, {4.5f, 4.5f}}, row.flags);
    loop.draw(_qlTalvorDSM_gpTexLineLoop);
    EXPECT_EQ(drawnCells(), row.cells);
  }
}

TEST_F(TexturedLinesPointsTest, PolygonsTakeTheirDepthSlopeForTheirOffset) {
  struct Row {
    const char* what;
    DsmRasterizeProc proc;
    DWORD remf;
    DWORD flags;
    bool offset;
  };
  // One procedure serves polygons and plain loops, so the primitive kind in the header decides
  // whether the slope is taken, and the offset bit must match the mode in which the polygon is
  // drawn. Lines and points proper take no slope even with the bit set.
  const std::vector<Row> rows = {
      {"line-mode polygon", _qlTalvorDSM_gpTexLineLoop, REMF_POLYGON_OFFSET_LINE, PCM_PRIM_POLYGON, true},
      {"line loop", _qlTalvorDSM_gpTexLineLoop, REMF_POLYGON_OFFSET_LINE, PCM_PRIM_LINE_LOOP, false},
      {"line mode without the offset", _qlTalvorDSM_gpTexLineLoop, REMF_POLYGON_OFFSET_POINT, PCM_PRIM_POLYGON,
       false},
      {"point-mode triangle", _qlTalvorDSM_gpTexPoints, REMF_POLYGON_OFFSET_POINT, PCM_PRIM_TRIANGLES, true},
      {"points", _qlTalvorDSM_gpTexPoints, REMF_POLYGON_OFFSET_POINT, PCM_PRIM_POINTS, false},
      {"filled triangle", _qlTalvorDSM_gpTexTriangles, REMF_POLYGON_OFFSET_FILL, PCM_PRIM_TRIANGLES, true},
      {"filled without the offset", _qlTalvorDSM_gpTexTriangles, REMF_POLYGON_OFFSET_LINE, PCM_PRIM_TRIANGLES,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DsmPrivateContext* r = record();
    r->remf = row.remf;
    // A stale slope marked as valid is planted first. Rows without an offset must end with the
    // flag cleared, and rows with one must replace the -1. The prologue leaves the flag alone for
    // filled triangles, so their procedure has to clear it.
    r->fragment.depthSlope = -1.0f;
    r->fragment.flags |= DSM_FRAGMENT_DEPTH_SLOPE_VALID;
    // Depth grows by a quarter per pixel to the right and by a half per
    // pixel downward: the slope is the larger, a half.
    Batch run({{0.5f, 0.5f}, {8.5f, 0.5f}, {0.5f, 8.5f}}, row.flags);
    for (PcmVertex& v : run.vertices) v.nDCoord[2] = v.nDCoord[0] * 0.25f + v.nDCoord[1] * 0.5f;
    run.draw(row.proc);
    // The pixels are of no interest here, but reading them checks the command stream and empties
    // the records before the next row.
    drawn();
    EXPECT_EQ((r->fragment.flags & DSM_FRAGMENT_DEPTH_SLOPE_VALID) != 0, row.offset);
    if (row.offset) {
      EXPECT_NEAR(r->fragment.depthSlope, 0.5f, 1e-4f);
    }
  }
}

TEST_F(TexturedLinesPointsTest, FlatLinesTakeTheProvokingVertexColour) {
  DsmPrivateContext* r = record();
  r->rmmf |= RMMF_FLAT_SHADE;
  r->vdf = VDF_RGBA_PER_VERTEX;
  const std::array<float, 4> colours[] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
  const DWORD words[] = {argb(255, 255, 0, 0), argb(255, 0, 255, 0), argb(255, 0, 0, 255)};
  struct Row {
    const char* what;
    DsmRasterizeProc proc;
    DWORD flags;
    std::vector<int> segmentColours;  // per segment, the vertex whose colour it takes
  };
  // The same three vertices are read in different ways. As GL_LINES the third has no partner, so
  // there is one segment. A loop's closing segment ends at vertex 0 and takes its colour, while a
  // polygon or triangle in line mode uses one provoking vertex for all its edges.
  const std::vector<Row> rows = {
      {"lines: the second", _qlTalvorDSM_gpTexLines, PCM_PRIM_LINES, {1}},
      {"strip: each segment's end", _qlTalvorDSM_gpTexLineStrip, PCM_PRIM_LINE_STRIP, {1, 2}},
      {"loop: each segment's end", _qlTalvorDSM_gpTexLineLoop, PCM_PRIM_LINE_LOOP, {1, 2, 0}},
      {"polygon: the first", _qlTalvorDSM_gpTexLineLoop, PCM_PRIM_POLYGON, {0, 0, 0}},
      {"triangle: the last", _qlTalvorDSM_gpTexLineLoop, PCM_PRIM_TRIANGLES, {2, 2, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Segments of two pixels each (a closing one included).
    Batch run({{0.0f, 0.5f}, {2.0f, 0.5f}, {2.0f, 2.5f}}, row.flags);
    run.colors({colours[0], colours[1], colours[2]});
    run.draw(row.proc);
    std::vector<DWORD> want;
    // Two words per segment, in drawing order. The closing diagonal from (2, 2.5) to (0, 0.5) also
    // covers two centres, in columns 1 and 0.
    for (int member : row.segmentColours) want.insert(want.end(), 2, words[member]);
    std::vector<DWORD> got;
    for (const Pixel& p : drawn()) got.push_back(p.color);
    EXPECT_EQ(got, want);
  }

  // Without per-vertex colour, the current colour clamped to [0, 1].
  r->vdf = 0;
  // Out of range on both sides: red is held at 255 and blue at 0, while green 0.5 still rounds to
  // 128.
  r->validatedColor[0] = 1.5f;
  r->validatedColor[2] = -0.25f;
  Batch plain({{0.0f, 0.5f}, {1.0f, 0.5f}}, PCM_PRIM_LINES);
  plain.draw(_qlTalvorDSM_gpTexLines);
  EXPECT_EQ(drawn(), (std::vector<Pixel>{{0, 0, argb(255, 255, 128, 0)}}));
}

TEST_F(TexturedLinesPointsTest, SmoothLinesStepTheirColourAndDepthAlongTheMajorAxis) {
  record()->vdf = VDF_RGBA_PER_VERTEX;
  // The depth test is on because the depths are compared below as well as the colours.
  record()->remf = REMF_DEPTH_TEST;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "right to left" : "left to right");
    const float from = reversed ? 4.5f : 0.5f;
    // The second x works out to 4.5 when the line starts at 0.5 and to 0.5 when it starts at 4.5,
    // so both directions have the same length and the same steps.
    Batch run({{from, 0.5f}, {4.5f - from + 0.5f, 0.5f}}, PCM_PRIM_LINES);
    run.colors({{0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f}});
    run.vertices[0].nDCoord[2] = 0.0f;
    run.vertices[1].nDCoord[2] = 4.0f;
    run.draw(_qlTalvorDSM_gpTexLines);
    // The start centre carries the start colour; a quarter more per pixel.
    const std::vector<Pixel> want = reversed ? std::vector<Pixel>{{4, 0, argb(255, 0, 255, 0)},
                                                                  {3, 0, argb(255, 64, 255, 0)},
                                                                  {2, 0, argb(255, 128, 255, 0)},
                                                                  {1, 0, argb(255, 191, 255, 0)}}
                                             : std::vector<Pixel>{{0, 0, argb(255, 0, 255, 0)},
                                                                  {1, 0, argb(255, 64, 255, 0)},
                                                                  {2, 0, argb(255, 128, 255, 0)},
                                                                  {3, 0, argb(255, 191, 255, 0)}};
    const std::vector<qltest::SpanPixel> got = sent();
    std::vector<Pixel> pixels;
    std::vector<float> depths;
    for (const qltest::SpanPixel& p : got) {
      pixels.push_back({p.x, p.y, p.color});
      depths.push_back(p.depth);
    }
    EXPECT_EQ(pixels, want);
    // Depth goes from 0 to 4 over four pixels, so it steps by exactly 1 and can be compared
    // without a tolerance. The end value 4 never appears because the end centre is left out.
    EXPECT_EQ(depths, (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
  }
}

TEST_F(TexturedLinesPointsTest, FogStepsAlongALineAndIsTakenOncePerPoint) {
  DsmPrivateContext* r = record();
  r->remf = REMF_FOG;
  r->fogMode = GL_LINEAR;
  r->fogColor[0] = 0.0f;
  r->fogColor[1] = 0.0f;
  r->fogColor[2] = 1.0f;
  // The current colour (255, 127.5, 63.75) towards blue 255.
  auto fogged = [](float f) {
    // The factor f keeps that share of the colour and fills the rest with fog, so 1 means no fog.
    // At f = 0.5 the bytes are 128, 64 and 159: blue is 31.875 + 127.5 + 0.5, truncated.
    return std::array<int, 3>{static_cast<int>(255.0f * f + 0.5f), static_cast<int>(127.5f * f + 0.5f),
                              static_cast<int>(63.75f * f + 255.0f * (1.0f - f) + 0.5f)};
  };
  auto channels = [](DWORD word) {
    return std::array<int, 3>{static_cast<int>(word >> 16 & 0xFF), static_cast<int>(word >> 8 & 0xFF),
                              static_cast<int>(word & 0xFF)};
  };
  Batch line({{0.5f, 0.5f}, {4.5f, 0.5f}}, PCM_PRIM_LINES);
  line.vertices[0].fogInterpolant = 1.0f;
  line.vertices[1].fogInterpolant = 0.0f;
  line.draw(_qlTalvorDSM_gpTexLines);
  const std::vector<Pixel> lineGot = drawn();
  ASSERT_EQ(lineGot.size(), 4u);
  // The interpolant falls from 1 to 0 over four pixels, giving factors 1, 0.75, 0.5 and 0.25 at
  // the centres.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(channels(lineGot[i].color), fogged(1.0f - 0.25f * i)) << lineGot[i];

  r->rmmf |= RMMF_POINT_SIZE;
  r->softPointSize = 2.0f;
  Batch point({{3.0f, 3.0f}}, PCM_PRIM_POINTS);
  point.vertices[0].fogInterpolant = 0.5f;
  point.draw(_qlTalvorDSM_gpTexPoints);
  const std::vector<Pixel> pointGot = drawn();
  ASSERT_EQ(pointGot.size(), 4u);
  for (const Pixel& p : pointGot) EXPECT_EQ(channels(p.color), fogged(0.5f)) << p;
}

// A 1D RGBA texture of four texels, reds 10, 20, 30, 40, nearest, repeated,
// replacing the fragment colour.
class TexturedLinesPointsTextureTest : public TexturedLinesPointsTest {
 public:
  void SetUp() override {
    // The parent's set-up clears the flag words, so the texture and coordinate bits below have to
    // be set after it.
    TexturedLinesPointsTest::SetUp();
    makeTexture(0, 4, 1, 0, DSM_TEXEL_RGBA, 4);
    for (int i = 0; i < 4; ++i) {
      // Texel i is stored at column i + 4, row 4 of the level's image; coordinates from 0 to 0.25
      // then read red 10.
      BYTE* p = at(0, i + 4, 4);
      p[0] = static_cast<BYTE>(10 * (i + 1));
      p[3] = 255;
    }
    params.minFilter = params.magFilter = GL_NEAREST;
    params.wrapS = params.wrapT = params.wrapR = GL_REPEAT;
    DsmPrivateContext* r = record();
    // The record is given pointers to members of the fixture, so changes a test makes to params or
    // the texture need no further call to reach the record.
    r->currentTexture = &texture;
    r->textureParams = &params;
    r->maxLevel = 0;
    r->remf = REMF_TEXTURE_1D;
    r->vdf = VDF_TEXTURE_PER_VERTEX;
    r->texEnvMode = GL_REPLACE;
  }
};

TEST_F(TexturedLinesPointsTextureTest, ALineSamplesEachPixelAtItsOwnCoordinate) {
  Batch run({{0.5f, 0.5f}, {4.5f, 0.5f}}, PCM_PRIM_LINES);
  // Over four pixels the coordinate steps by 0.25: 0.125, 0.375, 0.625 and 0.875. Times four
  // texels that is 0.5, 1.5, 2.5 and 3.5, the middle of each texel, so rounding cannot tip a
  // sample into the next one.
  run.vertices[0].texCoord[0] = 0.125f;
  run.vertices[1].texCoord[0] = 1.125f;
  run.draw(_qlTalvorDSM_gpTexLines);
  EXPECT_EQ(drawn(), (std::vector<Pixel>{{0, 0, argb(255, 10, 0, 0)},
                                         {1, 0, argb(255, 20, 0, 0)},
                                         {2, 0, argb(255, 30, 0, 0)},
                                         {3, 0, argb(255, 40, 0, 0)}}));
}

TEST_F(TexturedLinesPointsTextureTest, APointSamplesOnceForItsWholeBlock) {
  record()->rmmf |= RMMF_POINT_SIZE;
  record()->softPointSize = 2.0f;
  Batch run({{3.0f, 3.0f}}, PCM_PRIM_POINTS);
  // 0.375 times 4 is 1.5, the middle of the second texel, red 20. All four pixels of the block
  // must show it, since a point has one coordinate and no steps.
  run.vertices[0].texCoord[0] = 0.375f;
  run.draw(_qlTalvorDSM_gpTexPoints);
  const DWORD red20 = argb(255, 20, 0, 0);
  EXPECT_EQ(drawn(), (std::vector<Pixel>{{2, 2, red20}, {3, 2, red20}, {2, 3, red20}, {3, 3, red20}}));
}

TEST_F(TexturedLinesPointsTest, AntialiasedLinesWeighTheirPixelAndItsNeighbour) {
  DsmPrivateContext* r = record();
  r->remf = REMF_LINE_SMOOTH;
  // From 1.8 (70% of the way to the centre 2.5: the pixel before takes the
  // 0.2 beyond it) to 5.5, whose centre is reached: the pixel there takes
  // half. The line lies in the middle of row 3 (position 8 of a flat line):
  // the neighbour is the row above it.
  float coverage[2];
  // Position 8 of the slope class 0, the fraction of y = 3.5. The low bit is harmless because the
  // whole band from 0x8000 to 0x8FFF shares an entry.
  _qlTalvorDSM_gpTexLineCoverage(0x8001, 0, coverage);
  auto alpha = [](float c) { return static_cast<DWORD>(c * 255.0f + 0.5f); };
  std::vector<Pixel> want;
  for (INT x = 1; x <= 5; ++x) {
    // The end factors are the lengths of line inside the end pixels: 1.8 to 2.0 in column 1 and
    // 5.0 to 5.5 in column 5. Unlike a plain line, an antialiased one therefore touches the pixel
    // before its first centre and the one holding its end.
    const float factor = x == 1 ? 0.2f : x == 5 ? 0.5f : 1.0f;
    // The neighbour is sent before the main pixel in every column. Coverage scales alpha alone and
    // leaves the colour for blending.
    want.push_back({x, 4, argb(alpha(coverage[0] * factor), 255, 128, 64)});
    want.push_back({x, 3, argb(alpha(coverage[1] * factor), 255, 128, 64)});
  }
  // Both widths expect the same pixels: an antialiased line is not widened.
  for (float width : {1.0f, 3.0f}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    r->softLineWidth = width;
    Batch run({{1.8f, 3.5f}, {5.5f, 3.5f}}, PCM_PRIM_LINES);
    run.draw(_qlTalvorDSM_gpTexLines);
    const std::vector<Pixel> got = drawn();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(cells({got[i]}), cells({want[i]})) << i;
      // Within one step of rounding.
      EXPECT_NEAR(static_cast<int>(got[i].color >> 24), static_cast<int>(want[i].color >> 24), 1) << got[i];
      EXPECT_EQ(got[i].color & 0xFFFFFF, want[i].color & 0xFFFFFF) << got[i];
    }
  }
}

TEST_F(TexturedLinesPointsTest, LinesRecordTheLastClipRectangleAsTheGuardBand) {
  DsmPrivateContext* r = record();
  r->windowHeightCopy = 100;
  // Words 4 to 7 are the second rectangle, {10, 20, 50, 60}, four words to a rectangle. Being the
  // last, it gives the band: y is flipped in the window of 100 rows, 100 - 60 - 1 = 39 and 100 -
  // 20 - 1 = 79.
  clipRects[4] = 10;
  clipRects[5] = 20;
  clipRects[6] = 50;
  clipRects[7] = 60;
  r->clipRectCount = 2;
  Batch run({{-1.25f, 0.5f}, {1.5f, 0.5f}}, PCM_PRIM_LINES);
  run.draw(_qlTalvorDSM_gpTexLines);
  EXPECT_EQ(std::vector<INT>(r->clipBounds, r->clipBounds + 4),
            (std::vector<INT>{10 * 65536, 39 * 65536, 50 * 65536, 79 * 65536}));
  // -1.25 times 65536 is -81920; with the half added and the sum truncated toward zero it becomes
  // -81919.
  EXPECT_EQ(run.vertices[0].windowCoord.asFixed[0], -81919);
  // Drawn once although there are two rectangles.
  EXPECT_EQ(drawnCells(), rowCells(0, -1, 0));
}

// ---------------------------------------------------------------------------
// Points

TEST_F(TexturedLinesPointsTest, PointsAreBlocksAroundTheirPosition) {
  struct Row {
    const char* what;
    DWORD rmmf;
    float size;
    std::array<float, 2> at;
    std::vector<Cell> cells;
  };
  // Odd sizes centre on the pixel that holds the point: (5.7, 3.2) is in pixel (5, 3), so size 3
  // covers columns 4 to 6. Even sizes centre on the nearest pixel corner, here (6, 3), so size 2
  // covers columns 5 and 6 and rows 2 and 3. The first row has size 3 but no size bit, and stays
  // one pixel.
  const std::vector<Row> rows = {
      {"no size: one pixel", 0, 3.0f, {5.7f, 3.2f}, {{5, 3}}},
      {"size 1", RMMF_POINT_SIZE, 1.0f, {5.7f, 3.2f}, {{5, 3}}},
      {"size 0.2 still one pixel", RMMF_POINT_SIZE, 0.2f, {5.7f, 3.2f}, {{5, 3}}},
      {"size 3: odd, around the pixel", RMMF_POINT_SIZE, 3.0f, {5.7f, 3.2f},
       rowCells(2, 4, 6) + rowCells(3, 4, 6) + rowCells(4, 4, 6)},
      {"size 2: even, around the nearest corner", RMMF_POINT_SIZE, 2.0f, {5.7f, 3.2f},
       rowCells(2, 5, 6) + rowCells(3, 5, 6)},
      {"truncated toward zero", 0, 1.0f, {-0.5f, 2.5f}, {{0, 2}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Assigned rather than combined, so the size bit of an earlier row does not carry over.
    record()->rmmf = RMMF_COLOR_RGBA | row.rmmf;
    record()->softPointSize = row.size;
    Batch run({row.at}, PCM_PRIM_POINTS);
    run.draw(_qlTalvorDSM_gpTexPoints);
    const std::vector<Pixel> got = drawn();
    EXPECT_EQ(cells(got), row.cells);
    for (const Pixel& p : got) EXPECT_EQ(p.color, kCurrent);
  }
}

TEST_F(TexturedLinesPointsTest, AntialiasedPointsWeighTheirBlockFromTheTables) {
  DsmPrivateContext* r = record();
  r->remf = REMF_POINT_SMOOTH;
  // Size 1 on a pixel centre: the disc lies within the pixel.
  Batch one({{5.5f, 3.5f}}, PCM_PRIM_POINTS);
  one.draw(_qlTalvorDSM_gpTexPoints);
  // Pixels of weight 0 are not sent, so one pixel comes out of the block of nine. Its weight of
  // 200 steps becomes the alpha because the current alpha is 1.
  EXPECT_EQ(drawn(), (std::vector<Pixel>{{5, 3, argb(200, 255, 128, 64)}}));

  // Size 2 covers the centre pixel, most of its edge neighbours and a
  // little of the corners; size 5 is drawn as size 2.
  r->softPointSize = 2.0f;
  Batch two({{5.5f, 3.5f}}, PCM_PRIM_POINTS);
  two.draw(_qlTalvorDSM_gpTexPoints);
  const std::vector<Pixel> sizeTwo = drawn();
  ASSERT_EQ(cells(sizeTwo), rowCells(2, 4, 6) + rowCells(3, 4, 6) + rowCells(4, 4, 6));
  // Listed row by row, in the order in which the block is drawn.
  const int weights[9] = {19, 116, 19, 116, 255, 116, 19, 116, 19};
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(static_cast<int>(sizeTwo[i].color >> 24), weights[i], 1) << sizeTwo[i];
  }
  r->softPointSize = 5.0f;
  Batch five({{5.5f, 3.5f}}, PCM_PRIM_POINTS);
  five.draw(_qlTalvorDSM_gpTexPoints);
  EXPECT_EQ(drawn(), sizeTwo);

  // Just left of a whole column: the block from column -2 with the entry of
  // the last position band.
  r->softPointSize = 1.0f;
  Batch edge({{-1e-9f, 0.5f}}, PCM_PRIM_POINTS);
  edge.draw(_qlTalvorDSM_gpTexPoints);
  // The position's floor is -1 and the block starts one pixel before it, at column -2 and row -1.
  // The expected cells are built from the table entry itself, skipping zero weights as the drawing
  // does, so this checks where the block is placed and not the weights.
  const float* entry = dsmPointCoverage(0.99f, 0.5f, 1);
  std::vector<Cell> want;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      if (entry[row * 4 + column] != 0.0f) want.emplace_back(column - 2, row - 1);
    }
  }
  EXPECT_EQ(drawnCells(), want);
}

TEST_F(TexturedLinesPointsTest, PointModePolygonsDrawTheVerticesTheirFlagsShow) {
  DsmPrivateContext* r = record();
  r->vdf = VDF_EDGE_FLAG_PER_VERTEX | VDF_RGBA_PER_VERTEX;
  r->rmmf |= RMMF_FLAT_SHADE;
  struct Row {
    const char* what;
    DWORD flags;
    DWORD colour;
  };
  // The middle vertex is hidden by its clear flag, also for real points. A polygon in point mode
  // colours its visible vertices from one provoking vertex. A colour of 0 marks the row where the
  // vertices keep their own; a real expected word cannot be 0 because its alpha is 255.
  const std::vector<Row> rows = {
      {"polygon: the first vertex's colour", PCM_PRIM_POLYGON, argb(255, 255, 0, 0)},
      {"triangle: the last vertex's colour", PCM_PRIM_TRIANGLES, argb(255, 0, 0, 255)},
      {"points: their own", PCM_PRIM_POINTS, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Batch run({{1.5f, 1.5f}, {6.5f, 1.5f}, {1.5f, 6.5f}}, row.flags);
    run.edgeFlags({1, 0, 1});
    run.colors({{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}});
    run.draw(_qlTalvorDSM_gpTexPoints);
    const std::vector<Pixel> got = drawn();
    EXPECT_EQ(cells(got), (std::vector<Cell>{{1, 1}, {1, 6}}));
    // The cell check above does not stop the test, so this avoids reading entries that do not
    // exist while letting the remaining rows run.
    if (got.size() != 2) continue;
    EXPECT_EQ(got[0].color, row.colour != 0 ? row.colour : argb(255, 255, 0, 0));
    EXPECT_EQ(got[1].color, row.colour != 0 ? row.colour : argb(255, 0, 0, 255));
  }
}

}  // namespace
}  // namespace dsmtest
