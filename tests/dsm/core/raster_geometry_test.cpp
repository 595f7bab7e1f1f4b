// The geometry routines of the software-textured rasterizers as tables:
// outcodes, line clipping with the stipple bookkeeping, the polygon depth
// slope, fixed to float, the flat-shading vertex and the clamped colour.
#include "core/raster_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "core/selection_words.h"
#include "dsm_harness.h"

namespace {

// Multiplies into 16.16 and truncates toward zero, so 9.99 becomes 654704, just under the 655360
// of 10. Positions a hair inside or outside a bound therefore stay on their own side.
constexpr INT fx(double v) { return static_cast<INT>(v * 65536.0); }

// Gives each test the same clip rectangle in the private record, stored as 16.16 edges in the
// order left, bottom, right, top.
class RasterGeometryTest : public dsmtest::DsmTest {
 public:
  void SetUp() override {
    DsmTest::SetUp();
    // x in [10, 100), rows y from 20 to 80 counted from the bottom.
    record()->clipBounds[0] = fx(10);
    record()->clipBounds[1] = fx(20);
    record()->clipBounds[2] = fx(100);
    record()->clipBounds[3] = fx(80);
  }
};

TEST_F(RasterGeometryTest, Outcodes) {
  struct Row {
    double x, y;
    INT radius;
    DWORD codes;
  };
  // Bits 0x1, 0x2, 0x4 and 0x8 stand for left, right, top and bottom, and 0x10 joins them when the
  // point itself is outside. At x = 11 with radius 2 the extent reaches 9, past the left edge at
  // 10, so only 0x1 is set. In y the accepted range sits one above the stored bounds: 21 and 80.9
  // pass, 20.5 and 81 do not.
  const Row rows[] = {
      {100, 50, 0, 0x2 | 0x10},  {10, 50, 0, 0},           {9.99, 50, 0, 0x1 | 0x10}, {99.99, 50, 0, 0},
      {11, 50, fx(2), 0x1},      {98, 50, fx(2), 0x2},     {50, 20.5, 0, 0x8 | 0x10}, {50, 21, 0, 0},
      {50, 81, 0, 0x4 | 0x10},   {50, 80.9, 0, 0},         {5, 90, 0, 0x1 | 0x4 | 0x10},
  };
  for (const Row& row : rows) {
    PcmVertex v{};
    v.windowCoord.asFixed[0] = fx(row.x);
    v.windowCoord.asFixed[1] = fx(row.y);
    EXPECT_EQ(_qlTalvorDSM_clipOutcodes(&v, row.radius), row.codes) << row.x << ", " << row.y;
  }
}

TEST_F(RasterGeometryTest, LineClippingPerSide) {
  // The first group is the input walk and the second what must come back through the pointers. A
  // result of 1 means no pixel is left to draw; `param` is the number of steps skipped at the
  // start of a line that survives.
  struct Row {
    const char* name;
    INT yMajor;
    double major, minor;  // start position
    INT majorStep, minorStep;
    DWORD sides;
    INT count;
    bool stipple;
    DWORD repeat;
    INT bit, stippleCount;
    // Results.
    INT result;
    double majorAfter, minorAfter;
    INT countAfter, endCut, bitAfter, stippleCountAfter;
    float param;
  };
  // In the first row the start moves from 5 to the left edge at 10, five steps, so the minor
  // position gains 5 * 0.25 and the count drops from 10 to 5. An end cut leaves the start alone
  // and splits the count: from 95 the right side keeps 6 and cuts 4. Skipped pixels still advance
  // the stipple: with repeat 3, a count of 1 plus 5 skipped makes 6, which is two whole bits, so
  // bit 2 becomes 4 with count 0.
  const Row rows[] = {
      {"left cuts the start", 0, 5, 50, 0x10000, 0x4000, 0x1, 10, true, 1, 0, 0, 0, 10, 51.25, 5, 0, 5, 0, 5.0f},
      {"wholly left, stipple over its pixels", 0, 1, 50, 0x10000, 0, 0xF, 5, true, 1, 0, 0, 1, 1, 50, 5, 0, 5, 0, 0},
      {"wholly left, repeat 0 counts as 1", 0, 1, 50, 0x10000, 0, 0x1, 5, true, 0, 3, 0, 1, 1, 50, 5, 0, 8, 0, 0},
      {"left, stipple repeat 3", 0, 5, 50, 0x10000, 0, 0x1, 10, true, 3, 2, 1, 0, 10, 50, 5, 0, 4, 0, 5.0f},
      {"right cuts the end", 0, 95, 50, 0x10000, 0, 0x2, 10, true, 1, 0, 0, 0, 95, 50, 6, 4, 0, 0, 0},
      {"right: heading left from beyond", 0, 103, 50, -0x10000, 0, 0x2, 10, false, 1, 0, 0, 0, 100, 50, 7, 0, 0, 0, 3.0f},
      {"left on the minor axis", 1, 50, 12, 0x10000, -0x8000, 0x1, 10, false, 1, 0, 0, 0, 50, 12, 5, 5, 0, 0, 0},
      {"bottom on the major axis", 1, 18, 50, 0x10000, 0, 0x8, 10, false, 1, 0, 0, 0, 21, 50, 7, 0, 0, 0, 3.0f},
      {"top on the minor axis, unit step", 0, 50, 78, 0x10000, 0x10000, 0x4, 10, false, 1, 0, 0, 0, 50, 78, 3, 7, 0, 0, 0},
      {"wholly above", 0, 50, 90, 0x10000, 0, 0x4, 4, false, 1, 0, 0, 1, 50, 90, 4, 0, 0, 0, 0},
      {"no sides", 0, 1, 50, 0x10000, 0, 0, 5, true, 1, 0, 0, 0, 1, 50, 5, 0, 0, 0, 0},
      {"cut to nothing", 0, 50, 80.9, 0x10000, 0x10000, 0x4, 2, false, 1, 0, 0, 1, 50, 80.9, 0, 2, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->remf = row.stipple ? REMF_LINE_STIPPLE : 0;
    record()->lineStippleRepeat = row.repeat;
    INT major = fx(row.major);
    INT minor = fx(row.minor);
    INT count = row.count;
    // No row expects -1, so a routine that left the end cut unwritten would fail even where 0 is
    // expected.
    INT endCut = -1;
    INT bit = row.bit;
    INT stippleCount = row.stippleCount;
    float param = 0.0f;
    EXPECT_EQ(_qlTalvorDSM_clipPrimitive(&major, &minor, row.majorStep, row.minorStep, row.yMajor, row.sides, &count,
                                         &endCut, &bit, &stippleCount, &param),
              row.result);
    EXPECT_EQ(major, fx(row.majorAfter));
    EXPECT_EQ(minor, fx(row.minorAfter));
    EXPECT_EQ(count, row.countAfter);
    EXPECT_EQ(endCut, row.endCut);
    EXPECT_EQ(bit, row.bitAfter);
    EXPECT_EQ(stippleCount, row.stippleCountAfter);
    EXPECT_FLOAT_EQ(param, row.param);
  }
}

struct Corner {
  float x, y, z;
};

// Builds a primitive from the corners and returns its slope. Only x and y switch between fixed and
// float; z is a float in both forms. Both vectors get their full size first, so the vertex
// pointers kept in the blocks stay valid.
float slopeOf(const std::vector<Corner>& corners, bool fixed) {
  std::vector<PcmVertex> vertices(corners.size());
  std::vector<PcmVertexPtrBlock> blocks(corners.size());
  for (std::size_t i = 0; i < corners.size(); ++i) {
    if (fixed) {
      vertices[i].windowCoord.asFixed[0] = fx(corners[i].x);
      vertices[i].windowCoord.asFixed[1] = fx(corners[i].y);
    } else {
      vertices[i].windowCoord.asFloat[0] = corners[i].x;
      vertices[i].windowCoord.asFloat[1] = corners[i].y;
    }
    vertices[i].windowCoord.asFloat[2] = corners[i].z;
    blocks[i].vertex = &vertices[i];
  }
  PcmPrimHeader header{};
  header.blocks = blocks.data();
  header.numVertices = static_cast<DWORD>(corners.size());
  return dsmPolygonDepthSlope(header, blocks.data(), fixed);
}

TEST_F(RasterGeometryTest, PolygonDepthSlope) {
  struct Row {
    const char* name;
    std::vector<Corner> corners;
    float slope;
    bool fixedToo = true;  // the 16.16 form lands in the same rows
  };
  // The slope is the larger of the depth changes per unit of x and of y: the first plane has 0.5
  // and 2, giving 2. With fewer than three vertices, or all of them in one pixel row, the result
  // is 32767. In the fifth row the fourth vertex supplies the missing height: depth 10 over 5
  // units of y gives 2.
  const std::vector<Row> rows = {
      {"plane z = x/2 + 2y", {{0, 0, 0}, {10, 0, 5}, {0, 10, 20}}, 2.0f},
      {"steeper in x", {{0, 0, 0}, {10, 0, 50}, {0, 10, 20}}, 5.0f},
      {"one pixel row", {{0, 0.2f, 0}, {10, 0.3f, 9}, {5, 0.4f, 3}}, 32767.0f},
      {"y + 0.5 whole belongs to the row below", {{0, 0.2f, 0}, {1, 0.5f, 9}, {2, 0.3f, 3}}, 32767.0f, false},
      {"a later vertex leaves the row", {{0, 0.2f, 0}, {10, 0.3f, 10}, {5, 0.4f, 0}, {0, 5.2f, 10}}, 2.0f},
      {"two vertices", {{0, 0, 0}, {10, 10, 5}}, 32767.0f},
      {"none", {}, 32767.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FLOAT_EQ(slopeOf(row.corners, false), row.slope);
    if (row.fixedToo) {
      // The tolerance is relative because truncation to 16.16 shifts coordinates such as 0.2
      // slightly.
      EXPECT_NEAR(slopeOf(row.corners, true), row.slope, row.slope * 1e-4f);
    }
  }
  // The slot stores it into the context's fragment.
  PcmVertex v[3]{};
  // Depth rises by 8 over 4 units of y and not at all along x, hence the expected 2.
  v[1].windowCoord.asFloat[0] = 4;
  v[2].windowCoord.asFloat[1] = 4;
  v[2].windowCoord.asFloat[2] = 8;
  PcmVertexPtrBlock blocks[3] = {{&v[0], 0}, {&v[1], 1}, {&v[2], 2}};
  PcmPrimHeader header{blocks, 3, GL_TRIANGLES, PCM_PRIM_TRIANGLES, 0};
  _qlTalvorDSM_polygonDepthSlope(&header, blocks, 0);
  EXPECT_FLOAT_EQ(record()->fragment.depthSlope, 2.0f);
}

TEST_F(RasterGeometryTest, FixedToFloat) {
  struct Row {
    std::int32_t fixed;
    float value;
  };
  // The whole part is taken rounding down and the low 16 bits are scaled by about 1/65535, not
  // 1/65536. So 0x0000FFFF gives 1.0, and 0xFFFE8000 is -2 plus a little over 0.5.
  const Row rows[] = {
      {0x00018000, 1.0f + 0x8000 * 1.5259022e-05f},
      {static_cast<std::int32_t>(0xFFFE8000), -2.0f + 0x8000 * 1.5259022e-05f},
      {0x00050000, 5.0f},
      {0x0000FFFF, 1.0f},
  };
  for (const Row& row : rows) {
    PcmVertex in{};
    PcmVertex out{};
    in.windowCoord.asFixed[0] = row.fixed;
    in.windowCoord.asFixed[1] = row.fixed;
    in.windowCoord.asFloat[2] = 0.75f;
    _qlTalvorDSM_fixedToFloatXY(&in, &out);
    EXPECT_FLOAT_EQ(out.windowCoord.asFloat[0], row.value) << std::hex << row.fixed;
    EXPECT_FLOAT_EQ(out.windowCoord.asFloat[1], row.value);
    EXPECT_EQ(out.windowCoord.asFloat[2], 0.75f);
  }
}

TEST_F(RasterGeometryTest, FlatShadingVertexByKind) {
  PcmVertex v[4]{};
  PcmVertexPtrBlock blocks[4] = {{&v[0], 0}, {&v[1], 1}, {&v[2], 2}, {&v[3], 3}};
  // The header says polygon with no flags throughout, so the rows show that the flags argument
  // alone picks the vertex.
  PcmPrimHeader header{blocks, 4, GL_POLYGON, 0, 0};
  struct Row {
    DWORD flags;
    int member;
  };
  // Reversal matters for a quad of a strip, moving the choice from member 2 to 3, but not for a
  // fan triangle, which stays at 2.
  const Row rows[] = {
      {PCM_PRIM_TRIANGLES, 2},        {PCM_PRIM_STRIP_TRIANGLE, 2}, {PCM_PRIM_FAN_TRIANGLE | PCM_PRIM_REVERSED, 2},
      {PCM_PRIM_QUADS, 3},            {PCM_PRIM_QUAD_STRIP_QUAD, 2}, {PCM_PRIM_QUAD_STRIP_QUAD | PCM_PRIM_REVERSED, 3},
      {PCM_PRIM_POLYGON, 0},          {PCM_PRIM_LINES, 0},           {PCM_PRIM_POINTS, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(_qlTalvorDSM_vertexColorMember(&header, row.flags), &v[row.member]) << std::hex << row.flags;
  }
  // A header of fewer vertices than its kind names has none to give.
  PcmVertexPtrBlock two[2] = {{&v[0], 0}, {&v[1], 1}};
  // The kinds tried here want member 2 or 3, beyond the two blocks present, so callers must be
  // ready for a null pointer.
  const PcmPrimHeader shortHeader{two, 2, GL_TRIANGLES, 0, 0};
  for (const DWORD flags : {PCM_PRIM_TRIANGLES, PCM_PRIM_QUADS, PCM_PRIM_QUAD_STRIP_QUAD | PCM_PRIM_REVERSED}) {
    EXPECT_EQ(_qlTalvorDSM_vertexColorMember(&shortHeader, flags), nullptr) << std::hex << flags;
  }
}

TEST_F(RasterGeometryTest, ClampedCurrentColourAndIndex) {
  const float colour[4] = {-0.5f, 1.5f, 0.25f, -0.0f};
  std::copy(colour, colour + 4, record()->validatedColor);
  // An index above 1 with a fraction shows that the index, unlike the colour, is neither clamped
  // nor rounded.
  record()->validatedIndex = 12.5f;
  float out[4];
  _qlTalvorDSM_clampedCurrentColor(out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 0.25f);
  // Compared by bits because -0.0 equals 0.0 as a float; the clamp must let negative zero through
  // with its sign.
  EXPECT_EQ(std::bit_cast<DWORD>(out[3]), 0x80000000u);
  float index = 0;
  _qlTalvorDSM_currentIndex(&index);
  EXPECT_EQ(index, 12.5f);
  EXPECT_EQ(_qlTalvorDSM_touchContext3(nullptr, 1, 2), 0);
}

}  // namespace
