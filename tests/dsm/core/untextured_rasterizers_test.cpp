// The untextured rasterizers as decoded streams over small runs: set-up
// words, primitive mapping, vertex packets, window coordinates, the
// colour-index fog and overlay index, the page rule, the outlines, and the
// frame-grab spool.
#include "core/untextured_rasterizers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/operation_modes.h"
#include "core/raster_setup.h"
#include "core/rasterizer_selection.h"
#include "core/selection_words.h"
#include "core/spool.h"
#include "core/state_writers.h"
#include "dsm_harness.h"
#include "qlp/paths.h"

namespace {

using qlp::board::RegWrite;

DWORD bits(float v) { return std::bit_cast<DWORD>(v); }

// A run of vertices with its header and cursor.
struct TestRun {
  std::vector<PcmVertex> vertices;
  std::vector<PcmVertexPtrBlock> blocks;
  PcmPrimHeader header{};
  PcmPipelineRun run{};

  // Blocks, header and cursor point into this object, so a copied TestRun would still refer to the
  // original's vertices; keep it where it was built. With n = 0 the run is valid but empty.
  explicit TestRun(std::size_t n, DWORD flags = 0) : vertices(n), blocks(n) {
    for (std::size_t i = 0; i < n; ++i) {
      PcmVertex& v = vertices[i];
      v = PcmVertex{};
      // Window x = i with the fixture's viewport.
      v.nDCoord[0] = 2.0f * static_cast<float>(i);
      v.nDCoord[1] = -0.5f;
      v.nDCoord[2] = 0.5f;
      v.wReciprocal = 1.0f;
      v.edgeFlag = 1;
      blocks[i].vertex = &v;
    }
    header.blocks = blocks.data();
    header.numVertices = static_cast<DWORD>(n);
    header.flags = flags;
    run.header = &header;
  }
  INT count() const { return static_cast<INT>(vertices.size()); }
};

// Expected writes: a group writes consecutive registers.
struct Expect {
  std::vector<RegWrite> writes;
  Expect& group(DWORD header, std::initializer_list<DWORD> values) {
    // The low 24 bits of a packet header are the register of its first value, and each further
    // value goes 4 higher. Three values at register R therefore expect writes to R, R + 4 and R +
    // 8.
    DWORD reg = header & 0xFFFFFF;
    for (DWORD v : values) {
      writes.push_back({reg, v, 0});
      reg += 4;
    }
    return *this;
  }
  // Set-up words expected ahead of the first begin. A continued run passes restart = false, as its
  // stipple pattern runs on from the part before.
  Expect& start(DWORD mode, bool restart = true) {
    if (restart) group(QL_RASTER_STIPPLE_RESTART, {2});
    return group(QL_RASTER_MODE, {mode});
  }
  Expect& begin(DWORD primitive) { return group(QL_RASTER_BEGIN, {primitive}); }
  // An RGBA vertex of a TestRun with constant colour (0.1, 0.2, 0.3, 0.4).
  Expect& rgba(float x, float fog = 0.0f) {
    // The groups stand in the order expected in the stream, the position last; writes are compared
    // as a sequence, so the order here matters.
    group(QL_RASTER_FOG, {bits(fog)});
    group(QL_RASTER_COLOR4, {bits(0.1f), bits(0.2f), bits(0.3f), bits(0.4f)});
    return group(QL_RASTER_VERTEX3, {bits(x), bits(kY), bits(kZ)});
  }
  Expect& index(float x, float index) {
    // A colour-index vertex has no fog group: the index goes in the third component, raised by
    // 0.03125 (1/32).
    group(QL_RASTER_COLOR3, {0, 0, bits(index + 0.03125f)});
    return group(QL_RASTER_VERTEX3, {bits(x), bits(kY), bits(kZ)});
  }
  Expect& end() { return group(QL_RASTER_END, {0}); }

  // With the fixture's viewport: window y 29.75 at ndc y -0.5; depth 5.
  static constexpr float kY = 0.5f - 29.75f;
  static constexpr float kZ = 5.0f;
};

// Low bits that the rasterizers must pass through unchanged. The line and point bits, 30 and 31,
// are clear in it, so a test can see who sets them.
constexpr DWORD kModeBits = 0x00012345;
constexpr DWORD kLines = 0x40000000;
constexpr DWORD kPoints = 0x80000000;

class UntexturedRasterizersTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    DsmPrivateContext* r = record();
    // Window x = (ndc x + 1) / 2, y = 22 + 15.5 (ndc y + 1); z = 2 ndc z + 4.
    r->viewportX = 0;
    r->viewportY = 22;
    r->viewportHalfWidth = 0.5f;
    r->viewportHalfHeight = 15.5f;
    r->depthMax = 0xFFFFFF;
    r->depthScale = 0xFFFFFF * 256.0f;
    // depthScale, the half range and the centre all carry a factor of 256, which drops out again
    // in the z that is sent: (512 * 0.5 + 1024) / 256 = 5 for the ndc z of a TestRun.
    r->depthHalfRange = 2.0f * 256.0f;
    r->depthCentre = 4.0f * 256.0f;
    r->rasterModeWord = kModeBits;
    r->validatedColor[0] = 0.1f;
    r->validatedColor[1] = 0.2f;
    r->validatedColor[2] = 0.3f;
    r->validatedColor[3] = 0.4f;
    r->validatedIndex = 9.0f;
    r->rmmf = RMMF_COLOR_RGBA;
  }
};

// X = window x - 0.5 = ndc x / 2 + 0: vertex i lies at X = i.
TEST_F(UntexturedRasterizersTest, EmptyRunsWriteTheSetUpAndTheEnd) {
  struct Row {
    const char* name;
    DsmRasterizeProc proc;
    DWORD primitive;
    DWORD flags;
    std::vector<RegWrite> expected;
    DWORD vdf = 0;
  };
  // The filled quads have no begin: they are begun once per quad, and here there is none. The
  // outlined ones are begun as a whole even when empty.
  const std::vector<Row> rows = {
      {"rgba lines", _qlTalvorDSM_dcRgbaPointsLines, GL_LINES, 0,
       Expect{}.start(kModeBits | kLines | kPoints).begin(1).end().writes},
      {"rgba quads", _qlTalvorDSM_dcRgbaPolygons, GL_QUADS, 0, Expect{}.start(0x12345).end().writes},
      // Outlined, a quad strip goes out whole.
      {"rgba quad strip", _qlTalvorDSM_dcRgbaPolygonLines, GL_QUAD_STRIP, 0,
       Expect{}.start(kModeBits | kLines).begin(8).end().writes},
      // Outlined or as points without edge flags, a triangle, a quad or a
      // polygon sets the engine's edge flag first: every edge a boundary.
      {"rgba continued", _qlTalvorDSM_dcRgbaPolygonPoints, GL_POLYGON, PCM_PRIM_CONTINUED,
       Expect{}.start(kModeBits | kPoints, false).group(QL_RASTER_EDGE_FLAG, {1}).begin(9).end().writes},
      {"index triangles", _qlTalvorDSM_indexLightFogPolygons, GL_TRIANGLES, 0,
       Expect{}.start(kModeBits).begin(4).end().writes},
      {"index quads", _qlTalvorDSM_indexLightFogPolygonLines, GL_QUADS, 0,
       Expect{}.start(kModeBits | kLines).group(QL_RASTER_EDGE_FLAG, {1}).begin(7).end().writes},
      {"rgba quads outlined with edge flags", _qlTalvorDSM_dcRgbaPolygonLines, GL_QUADS, 0,
       Expect{}.start(kModeBits | kLines).begin(7).end().writes, VDF_EDGE_FLAG_PER_VERTEX},
      {"index points", _qlTalvorDSM_indexLightFogPolygonPoints, GL_TRIANGLE_FAN, PCM_PRIM_CONTINUED,
       Expect{}.start(kModeBits | kPoints, false).begin(6).end().writes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both mode bits are set beforehand, so a row whose expected mode lacks one shows that the
    // rasterizer cleared it; the points-and-lines one leaves both as they were.
    record()->rasterModeWord = kModeBits | kLines | kPoints;
    record()->currentPrimitive = row.primitive;
    record()->vdf = row.vdf;
    TestRun run(0, row.flags);
    row.proc(0, run.blocks.data(), 0, &run.run);
    EXPECT_EQ(writes(), row.expected);
    // The write position has to be 8-byte aligned after a run, whatever number of words it took.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record()->cmdPtr) & 7, 0u);
  }
}

// A point the clipper marked outside the view volume (edge flag 0) is left
// out, in either family: the engine would draw it whatever its flag. A line
// strip's vertex with edge flag 0 still ends its segment.
TEST_F(UntexturedRasterizersTest, PointsMarkedOutsideAreLeftOut) {
  struct Row {
    const char* name;
    DsmRasterizeProc proc;
    DWORD primitive;
    bool rgba;
    std::vector<int> sent;
  };
  const Row rows[] = {
      {"rgba points", _qlTalvorDSM_dcRgbaPointsLines, GL_POINTS, true, {0, 2}},
      {"index points", _qlTalvorDSM_indexLightFogPointsLines, GL_POINTS, false, {0, 2}},
      {"an rgba line strip", _qlTalvorDSM_dcRgbaPointsLines, GL_LINE_STRIP, true, {0, 1, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->vdf = VDF_EDGE_FLAG_PER_VERTEX;
    record()->currentPrimitive = row.primitive;
    TestRun run(3);
    // Marks the middle vertex: points then send 0 and 2, while the line strip sends 0, 1 and 2,
    // since dropping 1 would join 0 to 2 directly.
    run.vertices[1].edgeFlag = 0;
    row.proc(run.count(), run.blocks.data(), 1, &run.run);
    Expect e;
    e.start(kModeBits).begin(row.primitive);
    for (const int i : row.sent) {
      if (row.rgba) {
        e.group(QL_RASTER_FOG, {0}).group(QL_RASTER_COLOR4, {bits(0.1f), bits(0.2f), bits(0.3f), bits(0.4f)});
      } else {
        e.group(QL_RASTER_COLOR3, {0, 0, bits(9.0f + 0.03125f)});
      }
      // The flag is sent as the vertex holds it, 0 for vertex 1 of the strip, after the colour and
      // ahead of the position.
      e.group(QL_RASTER_EDGE_FLAG, {run.vertices[static_cast<std::size_t>(i)].edgeFlag});
      e.group(QL_RASTER_VERTEX3, {bits(static_cast<float>(i)), bits(Expect::kY), bits(Expect::kZ)});
    }
    EXPECT_EQ(writes(), e.end().writes);
  }
}

// Filled quads go out as one fan (6) per quad, a quad strip as one triangle strip (5) with the
// vertices in the same order. Vertices past the last whole primitive are dropped: 4 to 6 of seven
// in the first run, the fifth in the strip.
TEST_F(UntexturedRasterizersTest, QuadsAndQuadStripsBecomeFansAndStrips) {
  record()->currentPrimitive = GL_QUADS;
  TestRun quads(7);
  _qlTalvorDSM_dcRgbaPolygons(quads.count(), quads.blocks.data(), 1, &quads.run);
  EXPECT_EQ(writes(), Expect{}.start(kModeBits).begin(6).rgba(0).rgba(1).rgba(2).rgba(3).end().writes);

  record()->currentPrimitive = GL_QUADS;
  TestRun two(8);
  _qlTalvorDSM_dcRgbaPolygons(two.count(), two.blocks.data(), 2, &two.run);
  EXPECT_EQ(writes(), Expect{}
                          .start(kModeBits)
                          .begin(6).rgba(0).rgba(1).rgba(2).rgba(3)
                          .begin(6).rgba(4).rgba(5).rgba(6).rgba(7)
                          .end()
                          .writes);

  record()->currentPrimitive = GL_QUAD_STRIP;
  TestRun strip(5);
  _qlTalvorDSM_dcRgbaPolygons(strip.count(), strip.blocks.data(), 1, &strip.run);
  EXPECT_EQ(writes(), Expect{}.start(kModeBits).begin(5).rgba(0).rgba(1).rgba(2).rgba(3).end().writes);
}

// Sends one point per row and compares the complete stream, so the presence of a group, its values
// and its place in the order are all checked against the vdf bits and feature flags. The position
// is that of vertex 0 in a TestRun throughout.
TEST_F(UntexturedRasterizersTest, VertexPacketsFollowTheVertexData) {
  // Kept as a factor below because of the sign of zero: with w = -2 the product is -0.0f, whose
  // bits differ from those of 0.
  const float kX = 0.0f;
  struct Row {
    const char* name;
    DWORD vdf;
    DWORD features;
    std::function<void(PcmVertex&)> vertex;
    std::vector<RegWrite> expected;  // the vertex's groups
  };
  auto position3 = [](Expect& e) { return e.group(QL_RASTER_VERTEX3, {bits(0.0f), bits(Expect::kY), bits(Expect::kZ)}); };
  auto constantColour = [](Expect& e) {
    return e.group(QL_RASTER_COLOR4, {bits(0.1f), bits(0.2f), bits(0.3f), bits(0.4f)});
  };
  auto fogOf = [&](float sent) {
    Expect e;
    e.group(QL_RASTER_FOG, {bits(sent)});
    constantColour(e);
    return position3(e).writes;
  };
  // Expected four-component position: x, y and z multiplied by the w that is sent. For wReciprocal
  // 4 that is w = 0.25, giving y = -29.25 * 0.25 = -7.3125 and z = 1.25. Zero and negative values
  // are expected as they are, not inverted.
  auto homogeneous = [&](float w) {
    Expect e;
    e.group(QL_RASTER_FOG, {0});
    constantColour(e);
    return e.group(QL_RASTER_VERTEX4, {bits(kX * w), bits(Expect::kY * w), bits(Expect::kZ * w), bits(w)}).writes;
  };
  const std::vector<Row> rows = {
      {"constant colour", 0, 0, {}, fogOf(0.0f)},
      {"fog 1.5 sent as 1", VDF_FOG_FACTOR_PER_VERTEX, 0, [](PcmVertex& v) { v.fogInterpolant = 1.5f; }, fogOf(1.0f)},
      {"fog -0.2 sent as 0", VDF_FOG_FACTOR_PER_VERTEX, 0, [](PcmVertex& v) { v.fogInterpolant = -0.2f; },
       fogOf(0.0f)},
      {"fog 0.3 as it is", VDF_FOG_FACTOR_PER_VERTEX, 0, [](PcmVertex& v) { v.fogInterpolant = 0.3f; }, fogOf(0.3f)},
      {"fog without the bit", 0, 0, [](PcmVertex& v) { v.fogInterpolant = 0.7f; }, fogOf(0.0f)},
      {"per-vertex colour, tinted", VDF_RGBA_PER_VERTEX, QL_FEATURE_DEBUG_TINT,
       [](PcmVertex& v) {
         v.color[0] = 0.5f;
         v.color[1] = 0.5f;
         v.color[2] = 1.0f;
         v.color[3] = 0.75f;
       },
       [&] {
         // For the vertex above the tint gives red 1.0, halves green to 0.25 and blue to 0.5, and
         // leaves alpha at 0.75.
         Expect e;
         e.group(QL_RASTER_FOG, {0}).group(QL_RASTER_COLOR4, {bits(1.0f), bits(0.25f), bits(0.5f), bits(0.75f)});
         return position3(e).writes;
       }()},
      {"w 4 sends 1/4", VDF_W_RECIPROCAL_PER_VERTEX, 0, [](PcmVertex& v) { v.wReciprocal = 4.0f; },
       homogeneous(0.25f)},
      {"w reciprocal 0", VDF_W_RECIPROCAL_PER_VERTEX, 0, [](PcmVertex& v) { v.wReciprocal = 0.0f; },
       homogeneous(0.0f)},
      {"w reciprocal negative", VDF_W_RECIPROCAL_PER_VERTEX, 0, [](PcmVertex& v) { v.wReciprocal = -2.0f; },
       homogeneous(-2.0f)},
      {"specular, texture, edge flag", VDF_SPECULAR_RGB_PER_VERTEX | VDF_TEXTURE_PER_VERTEX | VDF_EDGE_FLAG_PER_VERTEX,
       0,
       [](PcmVertex& v) {
         v.specularColor[0] = 0.5f;
         v.specularColor[1] = 0.25f;
         v.specularColor[2] = 0.125f;
         // Texture coordinates are divided by this even though the position stays three-component:
         // (1, 2, 3, 0.5) / 0.5 = (2, 4, 6, 1). The four-component position depends on
         // VDF_W_RECIPROCAL_PER_VERTEX, which this row does not set.
         v.wReciprocal = 0.5f;
         v.texCoord[0] = 1.0f;
         v.texCoord[1] = 2.0f;
         v.texCoord[2] = 3.0f;
         v.texCoord[3] = 0.5f;
       },
       [&] {
         Expect e;
         e.group(QL_RASTER_SPECULAR, {bits(0.5f), bits(0.25f), bits(0.125f)}).group(QL_RASTER_FOG, {0});
         constantColour(e);
         e.group(QL_RASTER_TEXCOORD, {bits(2.0f), bits(4.0f), bits(6.0f), bits(1.0f)});
         e.group(QL_RASTER_EDGE_FLAG, {1});
         return position3(e).writes;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->vdf = row.vdf;
    record()->featureFlags = row.features;
    record()->currentPrimitive = GL_POINTS;
    TestRun run(1);
    if (row.vertex) row.vertex(run.vertices[0]);
    _qlTalvorDSM_dcRgbaPointsLines(1, run.blocks.data(), 1, &run.run);
    std::vector<RegWrite> expected = Expect{}.start(kModeBits).begin(0).writes;
    expected.insert(expected.end(), row.expected.begin(), row.expected.end());
    expected.push_back({0xCA0800, 0, 0});
    EXPECT_EQ(writes(), expected);
  }
}

// The fog word carries the factor for every equation: GL_EXP's and
// GL_EXP2's interpolants are base-2 exponents (GL_EXP2's squared), the
// factor is 2 to the minus that.
TEST_F(UntexturedRasterizersTest, TheFogWordIsTheFactorForEveryEquation) {
  struct Row {
    const char* name;
    DWORD lightingMode;  // bits 30-28: the fog equation
    float interpolant;
    float sent;
  };
  // With exp, 3 and -1 give 1/8 and 1/2, as the sign is ignored; with exp2, 2 gives 2^-(2 * 2) =
  // 1/16. At -100 the power 2^-10000 is below the float range and must come out as 0.
  const Row rows[] = {
      {"linear as it is", 0x10000000, 0.3f, 0.3f},
      {"exp, one stop", 0x20000000, -1.0f, 0.5f},
      {"exp, the exponent's sign", 0x20000000, 3.0f, 0.125f},
      {"exp at the eye", 0x20000000, 0.0f, 1.0f},
      {"exp2 squares", 0x40000000, 2.0f, 0.0625f},
      {"exp2 far away", 0x40000000, -100.0f, 0.0f},
      {"no equation as it is", 0, 0.7f, 0.7f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->vdf = VDF_FOG_FACTOR_PER_VERTEX;
    record()->featureFlags = 0;
    record()->lightingModeValue = row.lightingMode;
    record()->currentPrimitive = GL_POINTS;
    TestRun run(1);
    run.vertices[0].fogInterpolant = row.interpolant;
    _qlTalvorDSM_dcRgbaPointsLines(1, run.blocks.data(), 1, &run.run);
    // Without this flag the loop would pass when no fog word was written at all.
    bool found = false;
    for (const RegWrite& w : writes()) {
      if (w.reg != 0xC8042C) continue;
      found = true;
      EXPECT_EQ(w.value, bits(row.sent));
    }
    EXPECT_TRUE(found);
  }
}

// X = xw - 0.5, Y = 0.5 - yw, Z = depthMax * zw for GL's viewport and
// depth-range transform; x and y within 1e-5 of a whole number are sent
// whole. (The coordinates are chosen so that the arithmetic is exact.)
TEST_F(UntexturedRasterizersTest, WindowCoordinatesFollowTheViewportAndDepthRange) {
  DsmPrivateContext* r = record();
  const int vx = 0, vy = 0, width = 256, height = 128;
  const double n = 0.25, f = 0.75;
  r->viewportX = vx;
  r->viewportY = vy;
  r->viewportHalfWidth = width / 2.0f;
  r->viewportHalfHeight = height / 2.0f;
  r->depthHalfRange = static_cast<float>((f - n) * 0.5 * r->depthScale);
  r->depthCentre = static_cast<float>((n + f) * 0.5 * r->depthScale);
  // 2^-17 is about 7.6e-6 and 2^-16 about 1.5e-5, one on each side of the 1e-5 limit.
  const float e17 = std::ldexp(1.0f, -17);  // below 1e-5
  const float e16 = std::ldexp(1.0f, -16);  // above it
  struct Row {
    float x, y, z;  // normalised device coordinates
    float X, Y;     // sent
  };
  // -0.91796875 gives window x (1 - 0.91796875) * 128 = 10.5 and so X = 10; -0.6796875 gives
  // window y 20.5 and Y = -20. Dividing an offset by the half width or height makes it exactly
  // that offset in window units: e17 is snapped away, e16 stays.
  const Row rows[] = {
      {-0.91796875f + e17 / 128, -0.6796875f + e17 / 64, 0.0f, 10.0f, -20.0f},
      {-0.91796875f + e16 / 128, -0.6796875f + e16 / 64, 0.5f, 10.0f + e16, -20.0f - e16},
      {0.0f, 0.0f, -1.0f, 127.5f, -63.5f},
      {-1.0f, 1.0f, 1.0f, -0.5f, -127.5f},
  };
  r->currentPrimitive = GL_POINTS;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
    TestRun run(1);
    run.vertices[0].nDCoord[0] = row.x;
    run.vertices[0].nDCoord[1] = row.y;
    run.vertices[0].nDCoord[2] = row.z;
    _qlTalvorDSM_dcRgbaPointsLines(1, run.blocks.data(), 1, &run.run);
    const float* sent = run.vertices[0].windowCoord.asFloat;
    EXPECT_EQ(sent[0], row.X);
    EXPECT_EQ(sent[1], row.Y);
    // Computes the transform again in double from the GL formulas, independently of the half sizes
    // and scaled depth values stored in the record.
    const double xw = (row.x + 1.0) * width / 2.0 + vx;
    const double yw = (row.y + 1.0) * height / 2.0 + vy;
    const double zw = row.z * (f - n) / 2.0 + (n + f) / 2.0;
    EXPECT_NEAR(sent[0], xw - 0.5, 1e-5);
    EXPECT_NEAR(sent[1], 0.5 - yw, 1e-5);
    // Depth values go up to 2^24 - 1, where neighbouring floats are about one unit apart, so a
    // difference of up to 2 is allowed.
    EXPECT_NEAR(sent[2], zw * 0xFFFFFF, 2.0);
    std::vector<RegWrite> w = writes();
    ASSERT_GE(w.size(), 4u);
    // The stream ends with x, y, z and the end write, so x is fourth from the back.
    EXPECT_EQ(w[w.size() - 4].value, bits(sent[0]));
  }
}

TEST_F(UntexturedRasterizersTest, IndexRunsFogInSoftwareAndTakeTheOverlayIndex) {
  DsmPrivateContext* r = record();
  r->rmmf = 0;
  r->fogMode = GL_LINEAR;
  r->fogColor[0] = 100.0f;
  r->channelScale[0] = 4095.0f;
  r->currentPrimitive = GL_LINE_STRIP;
  // Fog is blended into the index itself, index + (1 - f) * fogColor[0], so the expected packets
  // have no fog word.
  r->vdf = VDF_INDEX_PER_VERTEX | VDF_FOG_FACTOR_PER_VERTEX;
  TestRun run(2);
  run.vertices[0].colorIndex = 20.0f;
  run.vertices[0].fogInterpolant = 0.25f;  // 20 + 0.75 * 100
  run.vertices[1].colorIndex = 30.0f;
  run.vertices[1].fogInterpolant = 1.5f;  // clamped to 1: unchanged
  _qlTalvorDSM_indexLightFogPointsLines(2, run.blocks.data(), 1, &run.run);
  EXPECT_EQ(writes(), Expect{}.start(kModeBits).begin(3).index(0, 95.0f).index(1, 30.0f).end().writes);

  // SoftImageOverlay: (current index & 0xF) * 17 whatever the vertex says.
  r->featureFlags = QL_FEATURE_SOFT_IMAGE_OVERLAY;
  // 0x2B & 0xF is 11, and 11 * 17 = 187. Vertex 0 still has index 20 and fog 0.25, but neither
  // changes the result.
  context.ogl.current.currentIndex = 0x2B;
  r->vdf = VDF_INDEX_PER_VERTEX | VDF_FOG_FACTOR_PER_VERTEX | VDF_EDGE_FLAG_PER_VERTEX;
  _qlTalvorDSM_indexLightFogPointsLines(1, run.blocks.data(), 1, &run.run);
  Expect e;
  e.start(kModeBits).begin(3).group(QL_RASTER_COLOR3, {0, 0, bits(187.0f + 0.03125f)});
  e.group(QL_RASTER_EDGE_FLAG, {1}).group(QL_RASTER_VERTEX3, {bits(0.0f), bits(Expect::kY), bits(Expect::kZ)});
  EXPECT_EQ(writes(), e.end().writes);

  // Without per-vertex indexes: the validated index.
  r->featureFlags = 0;
  r->vdf = 0;
  _qlTalvorDSM_indexLightFogPointsLines(1, run.blocks.data(), 1, &run.run);
  EXPECT_EQ(writes(), Expect{}.start(kModeBits).begin(3).index(0, 9.0f).end().writes);
}

TEST_F(UntexturedRasterizersTest, RunsKeepThePageRuleAndOutgrowTheBuffer) {
  record()->currentPrimitive = GL_TRIANGLE_STRIP;
  record()->vdf = VDF_RGBA_PER_VERTEX | VDF_W_RECIPROCAL_PER_VERTEX;
  // A run starting in a page tail.
  std::fill(buffers->buffer(0), buffers->buffer(0) + 0xF7C / 4, 0u);
  // Starts 0x84 = 132 bytes short of a 4096-byte page, less than the run's values and their packet
  // headers take, so the run has to get across the page end. cmdPtr counts DWORDs, hence the
  // division by 4.
  record()->cmdPtr = buffers->buffer(0) + 0xF7C / 4;
  TestRun small(3);
  _qlTalvorDSM_dcRgbaPolygons(small.count(), small.blocks.data(), 1, &small.run);
  std::vector<RegWrite> w = writes();  // checks the page rule
  // Stipple restart and mode, the begin, nine values per vertex (fog 1, colour 4, position 4) and
  // the end: 31 writes.
  EXPECT_EQ(w.size(), 2u + 1u + 3u * 9u + 1u);

  // A run longer than both buffers together.
  TestRun big(1000);
  _qlTalvorDSM_dcRgbaPolygons(big.count(), big.blocks.data(), 1, &big.run);
  EXPECT_GT(endpoint->batches().size(), 2u);
  w = writes();
  std::size_t vertices = 0;
  // 0xCA320C is written once per vertex here, so this counts the vertices; none may be lost or
  // repeated where one buffer gives way to the next.
  for (const RegWrite& write : w) vertices += write.reg == 0xCA320C ? 1 : 0;
  EXPECT_EQ(vertices, 1000u);
  // No write may have run past the end of a buffer.
  EXPECT_TRUE(buffers->guardsIntact());
}

// What each E call of an outline drew: the vertices (by window x) and
// whether it restarted the stipple.
struct Piece {
  std::vector<int> vertices;
  bool restart;
  DWORD primitive;
  bool operator==(const Piece&) const = default;
};

// Splits the writes at each 0xCB0008. A stipple restart is credited to the begins that follow it
// until an end write (0xCA0800) clears it, so a later strip of the same run shows a restart only
// if it wrote its own. Window x is cut to int, as vertex i lies at X = i.
std::vector<Piece> piecesOf(const std::vector<RegWrite>& writes) {
  std::vector<Piece> pieces;
  bool restart = false;
  for (const RegWrite& w : writes) {
    if (w.reg == 0xE00120) restart = true;
    if (w.reg == 0xCB0008) pieces.push_back({{}, restart, 0});
    if (w.reg == 0xCB0020 && !pieces.empty()) pieces.back().primitive = w.value;
    if (w.reg == 0xCA2200 && !pieces.empty()) pieces.back().vertices.push_back(static_cast<int>(std::bit_cast<float>(w.value)));
    if (w.reg == 0xCA0800) restart = false;
  }
  return pieces;
}

// Runs one table through the RGBA and the colour-index outlines, with and without edge flags. A
// polygon that is neither open nor continued goes out whole; a part goes out as line strips (3),
// and unless the run is open, the closing segment from the last vertex to vertex 0 follows as a
// strip of its own.
TEST_F(UntexturedRasterizersTest, OutlinesDrawTheirStripsAndClosingSegments) {
  constexpr DWORD kOpen = PCM_PRIM_OPEN;
  constexpr DWORD kContinued = PCM_PRIM_CONTINUED;
  struct Row {
    const char* name;
    bool edgeFlags;
    DWORD flags;
    // Entry i belongs to the edge from vertex i to the next, the last entry to the closing edge.
    // {1, 0, 1, 1} in an open run breaks the strip at edge 1-2 and leaves {0, 1} and {2, 3}; in a
    // continued run edge 0-1 is left out as well, leaving {2, 3} and the closing {3, 0}.
    std::vector<DWORD> edge;  // edge flags of the vertices
    // In drawing order. A continued run of one vertex gives an empty strip and a closing segment
    // from vertex 0 to itself; with no vertices there are no pieces.
    std::vector<Piece> pieces;
  };
  const std::vector<Row> rows = {
      {"whole polygon", false, 0, {1, 1, 1, 1}, {{{0, 1, 2, 3}, true, GL_POLYGON}}},
      {"continued", false, kContinued, {1, 1, 1, 1}, {{{1, 2, 3}, false, 3}, {{3, 0}, false, 3}}},
      {"continued and open", false, kContinued | kOpen, {1, 1, 1, 1}, {{{1, 2, 3}, false, 3}}},
      {"open", false, kOpen, {1, 1, 1, 1}, {{{0, 1, 2, 3}, true, 3}}},
      {"continued, no vertices", false, kContinued, {}, {}},
      {"continued, one vertex", false, kContinued, {1}, {{{}, false, 3}, {{0, 0}, false, 3}}},
      {"edge flags, whole", true, 0, {1, 0, 1, 1}, {{{0, 1, 2, 3}, true, GL_POLYGON}}},
      {"edge flags, open", true, kOpen, {1, 0, 1, 1}, {{{0, 1}, true, 3}, {{2, 3}, false, 3}}},
      {"edge flags, continued", true, kContinued, {1, 0, 1, 1}, {{{2, 3}, false, 3}, {{3, 0}, false, 3}}},
      {"edge flags, last edge off", true, kContinued, {1, 1, 1, 0}, {{{1, 2, 3}, false, 3}}},
      {"edge flags, all on, open", true, kOpen, {1, 1, 1, 1}, {{{0, 1, 2, 3}, true, 3}}},
      {"edge flags, continued, no vertices", true, kContinued, {}, {}},
  };
  struct Family {
    const char* name;
    DsmRasterizeProc outline;
    DsmRasterizeProc edgeFlags;
    DWORD rmmf;
  };
  const Family families[] = {
      {"rgba", _qlTalvorDSM_dcRgbaOutline, _qlTalvorDSM_dcRgbaOutlineEdgeFlags, RMMF_COLOR_RGBA},
      {"index", _qlTalvorDSM_indexLightFogOutline, _qlTalvorDSM_indexLightFogOutlineEdgeFlags, 0},
  };
  for (const Family& family : families) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << family.name << ": " << row.name);
      record()->rmmf = family.rmmf;
      record()->rasterModeWord = kModeBits;
      record()->currentPrimitive = GL_POLYGON;
      TestRun run(row.edge.size(), row.flags);
      for (std::size_t i = 0; i < row.edge.size(); ++i) run.vertices[i].edgeFlag = row.edge[i];
      (row.edgeFlags ? family.edgeFlags : family.outline)(run.count(), run.blocks.data(), 1, &run.run);
      EXPECT_EQ(piecesOf(writes()), row.pieces);
      EXPECT_EQ(record()->currentPrimitive, static_cast<DWORD>(GL_POLYGON));
      // A whole polygon needs the line bit to be drawn as an outline and leaves it in the mode
      // word; line strips are lines already, and the word keeps its value.
      const bool whole = (row.flags & (kOpen | kContinued)) == 0;
      EXPECT_EQ(record()->rasterModeWord, whole ? kModeBits | kLines : kModeBits);
    }
  }
}

// As the client driver drives them: the set-up of the run, then the slot,
// which the selection fills with the rasterizer of the visual.
TEST_F(UntexturedRasterizersTest, SlotsAfterRasterSetupDrawThroughTheChosenRasterizer) {
  struct Row {
    const char* name;
    DWORD rmmf;
    DWORD visual;
    DsmRasterizeProc chosen;
  };
  const Row rows[] = {
      {"rgba", RMMF_COLOR_RGBA, QL_VISUAL_RGB, _qlTalvorDSM_dcRgbaPolygons},
      {"colour index", 0, QL_VISUAL_COLOR_INDEX, _qlTalvorDSM_indexLightFogPolygons},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DsmPrivateContext* r = record();
    r->visualType = row.visual;
    r->rmmf = row.rmmf;
    r->bidFlagsFront = BFD_SOFTWARE_GEOMETRY;
    r->operationMode = QL_OPMODE_PRIMITIVES;
    r->rasterControlValue = 0x300006;
    _qlTalvorDSM_copyCandidates();
    _qlTalvorDSM_buildPrimitiveSummary();
    // The lazy entry in each slot makes the first draw choose a rasterizer, so what an earlier row
    // chose cannot carry over.
    for (auto& slot : context.dsmPublic.rasterizeFront) slot = _qlTalvorDSM_lazyRasterizeFront;
    DWORD vdf = 0;
    _qlTalvorDSM_rasterSetup(GL_TRIANGLE_STRIP, &vdf);
    TestRun run(4);
    // This one call both replaces the slot and draws the run; the checks below show that the four
    // vertices went out once.
    context.dsmPublic.rasterizeFront[GL_TRIANGLE_STRIP](run.count(), run.blocks.data(), 2, &run.run);
    EXPECT_EQ(context.dsmPublic.rasterizeFront[GL_TRIANGLE_STRIP], row.chosen);
    std::vector<Piece> pieces = piecesOf(writes());
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].primitive, static_cast<DWORD>(GL_TRIANGLE_STRIP));
    EXPECT_EQ(pieces[0].vertices, (std::vector<int>{0, 1, 2, 3}));
  }
}

TEST_F(UntexturedRasterizersTest, FrameGrabSpoolsEachRun) {
  std::optional<std::string> path = qlp::mapPath(QL_DSM_SPOOL_PATH);
  ASSERT_TRUE(path.has_value());
  // The spool is appended to, as the two runs below end up in one file; text left from an earlier
  // test run would spoil the comparison.
  std::remove(path->c_str());
  record()->softwareGeometryReasons = 0x8;
  record()->currentPrimitive = GL_TRIANGLES;
  record()->vdf = VDF_TEXTURE_PER_VERTEX | VDF_W_RECIPROCAL_PER_VERTEX;
  record()->featureFlags = QL_FEATURE_DEBUG_TINT;  // not in the spool
  TestRun run(1);
  // Spooled texture coordinates are divided by this (0.25 / 0.5 = 0.5, 0.5 / 0.5 = 1), and its
  // inverse, 2, is the fourth number of the V line. The x, y and z there are normalised device
  // coordinates.
  run.vertices[0].wReciprocal = 0.5f;
  run.vertices[0].texCoord[0] = 0.25f;
  run.vertices[0].texCoord[3] = 0.5f;
  _qlTalvorDSM_dcRgbaPolygons(1, run.blocks.data(), 1, &run.run);
  record()->vdf = 0;
  record()->currentPrimitive = 12;  // no begin line
  _qlTalvorDSM_dcRgbaPointsLines(1, run.blocks.data(), 1, &run.run);
  writes();
  std::ifstream in(*path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "B GL_TRIANGLES\nC 0.1 0.2 0.3 0.4\nT 0.5 0 0 1\nV 0 -0.5 0.5 2\nE\n"
            "C 0.1 0.2 0.3 0.4\nV 0 -0.5 0.5\nE\n");
}

}  // namespace
