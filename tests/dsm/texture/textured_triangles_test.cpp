// The software-textured triangle rasterizers, read back as pixels: coverage
// by GL's point sampling at pixel centres with the top-left rule, checked
// against a reference point-in-triangle test over random meshes of every
// kind; whole primitives only; flat shading's provoking vertices; the
// current colour; colour indexes; smooth interpolation, fog and the
// secondary colour; texture coordinates interpolated as GL does under a
// projection, through the real 2D sampler; long rows; polygon stipple.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "support/span_reader.h"
#include "texture/texel_conversion.h"
#include "texture/texture_harness.h"
#include "texture/textured_family.h"

namespace {

using qltest::SpanPixel;

struct Point {
  double x;
  double y;
};
using Triangle = std::array<Point, 3>;
using Pixel = std::pair<int, int>;  // column, row

// GL's point sampling with the top-left rule, in double: the pixel whose
// centre has y in [top, bottom) and x in [left, right) of the triangle's
// extent at that y.
bool covers(const Triangle& t, int column, int row) {
  const double px = column + 0.5;
  const double py = row + 0.5;
  const double top = std::min({t[0].y, t[1].y, t[2].y});
  const double bottom = std::max({t[0].y, t[1].y, t[2].y});
  if (!(top <= py && py < bottom)) return false;
  double lo = 1e300;
  double hi = -1e300;
  for (int i = 0; i < 3; ++i) {
    const Point& a = t[i];
    const Point& b = t[(i + 1) % 3];
    if (a.y == b.y) continue;
    const double ylo = std::min(a.y, b.y);
    const double yhi = std::max(a.y, b.y);
    if (py < ylo || py > yhi) continue;
    const double x = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  return lo <= px && px < hi;
}

// Distance from a pixel centre to a segment.
double distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len = dx * dx + dy * dy;
  double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

class TexturedTrianglesTest : public dsmtest::TextureTest {
 public:
  void SetUp() override {
    TextureTest::SetUp();
    buffers = std::make_unique<dsmtest::CommandBuffers>(16 * 4096);
    buffers->attach(record());
    DsmPrivateContext* r = record();
    // Window coordinates are the vertices' own x, y and z.
    r->viewportHalfWidth = 1.0f;
    r->viewportHalfHeight = 1.0f;
    r->depthHalfRange = 1.0f;
    r->viewportCentreX = 0.0f;
    r->viewportCentreY = 0.0f;
    r->depthCentre = 0.0f;
    r->texelBuffer = texels.data();
    r->maskBuffer = mask.data();
    r->vdf = VDF_RGBA_PER_VERTEX;
    r->remf = 0;
  }

  // Vertex storage: pointers into it stay valid (reserved up front).
  PcmVertex* vertex(double x, double y, float z = 0.0f) {
    PcmVertex& v = store.emplace_back();
    v.nDCoord[0] = static_cast<float>(x);
    v.nDCoord[1] = static_cast<float>(y);
    v.nDCoord[2] = z;
    v.nDCoord[3] = 1.0f;
    v.color[0] = v.color[1] = v.color[2] = v.color[3] = 1.0f;
    v.texCoord[3] = 1.0f;
    v.edgeFlag = 1;
    return &v;
  }
  // Runs `entry` over the vertices.
  void draw(DsmRasterizeProc entry, const std::vector<PcmVertex*>& vertices) {
    std::vector<PcmVertexPtrBlock> blocks;
    for (PcmVertex* v : vertices) blocks.push_back({v, 0});
    entry(static_cast<INT>(blocks.size()), blocks.data(), 1, nullptr);
  }
  std::vector<SpanPixel> pixels() { return qltest::spanPixels(writes()); }
  // How often each pixel was written.
  std::map<Pixel, int> counts() {
    std::map<Pixel, int> result;
    for (const SpanPixel& p : pixels()) ++result[{p.x, p.y}];
    return result;
  }
  static Point pos(const PcmVertex* v) { return {v->nDCoord[0], v->nDCoord[1]}; }

  std::vector<float> texels = std::vector<float>(4 * DSM_SPAN_PIXELS);
  std::vector<DWORD> mask = std::vector<DWORD>(DSM_SPAN_PIXELS / 32);
  std::vector<PcmVertex> store = [] {
    std::vector<PcmVertex> v;
    v.reserve(4096);
    return v;
  }();
};

TEST_F(TexturedTrianglesTest, TopAndLeftEdgesAreInsideTheHypotenuseIsNot) {
  draw(_qlTalvorDSM_gpTexTriangles, {vertex(0.5, 0.5), vertex(4.5, 0.5), vertex(0.5, 4.5)});
  std::map<Pixel, int> expected;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4 - row; ++column) expected[{column, row}] = 1;
  }
  EXPECT_EQ(counts(), expected);
}

// A jittered grid of cells drawn as one kind of primitive: every pixel whose
// centre lies in the grid is written exactly once; only pixels within a
// hair of the grid's outline may differ from the reference test.
TEST_F(TexturedTrianglesTest, RandomMeshesAreWatertight) {
  enum class Kind { Triangles, Strips, Fans, Quads, QuadStrips, Polygons };
  struct Row {
    const char* name;
    Kind kind;
    unsigned seed;
  };
  const Row rows[] = {
      {"triangles", Kind::Triangles, 1},   {"triangles", Kind::Triangles, 2},   {"strips", Kind::Strips, 3},
      {"strips", Kind::Strips, 4},         {"fans", Kind::Fans, 5},             {"fans", Kind::Fans, 6},
      {"quads", Kind::Quads, 7},           {"quads", Kind::Quads, 8},           {"quad strips", Kind::QuadStrips, 9},
      {"quad strips", Kind::QuadStrips, 10}, {"polygons", Kind::Polygons, 11}, {"polygons", Kind::Polygons, 12},
  };
  constexpr int kColumns = 6;
  constexpr int kRows = 5;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.name << " seed " << row.seed);
    store.clear();
    std::mt19937 random(row.seed);
    std::uniform_real_distribution<double> jitter(-2.0, 2.0);
    std::uniform_real_distribution<double> cellSize(6.0, 11.0);
    const double cw = cellSize(random);
    const double ch = cellSize(random);
    PcmVertex* grid[kColumns + 1][kRows + 1];
    for (int i = 0; i <= kColumns; ++i) {
      for (int j = 0; j <= kRows; ++j) grid[i][j] = vertex(3.0 + i * cw + jitter(random), 3.0 + j * ch + jitter(random));
    }
    std::vector<Triangle> reference;
    auto tri = [&reference](const PcmVertex* a, const PcmVertex* b, const PcmVertex* c) {
      reference.push_back({pos(a), pos(b), pos(c)});
    };
    for (int j = 0; j < kRows; ++j) {
      std::vector<PcmVertex*> band;  // bottom, top, bottom, top, ...
      for (int i = 0; i <= kColumns; ++i) {
        band.push_back(grid[i][j]);
        band.push_back(grid[i][j + 1]);
      }
      switch (row.kind) {
        case Kind::Strips:
        case Kind::QuadStrips:
          draw(row.kind == Kind::Strips ? _qlTalvorDSM_gpTexTriStrip : _qlTalvorDSM_gpTexQuadStrip, band);
          for (std::size_t k = 2; k < band.size(); ++k) tri(band[k - 2], band[k - 1], band[k]);
          break;
        case Kind::Triangles: {
          std::vector<PcmVertex*> list;
          for (int i = 0; i < kColumns; ++i) {
            for (PcmVertex* v : {grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j], grid[i + 1][j + 1],
                                 grid[i][j + 1]}) {
              list.push_back(v);
            }
            tri(grid[i][j], grid[i + 1][j], grid[i + 1][j + 1]);
            tri(grid[i][j], grid[i + 1][j + 1], grid[i][j + 1]);
          }
          draw(_qlTalvorDSM_gpTexTriangles, list);
          break;
        }
        case Kind::Quads: {
          std::vector<PcmVertex*> list;
          for (int i = 0; i < kColumns; ++i) {
            for (PcmVertex* v : {grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]}) list.push_back(v);
            tri(grid[i][j], grid[i + 1][j], grid[i + 1][j + 1]);
            tri(grid[i][j], grid[i + 1][j + 1], grid[i][j + 1]);
          }
          draw(_qlTalvorDSM_gpTexQuads, list);
          break;
        }
        case Kind::Fans:
        case Kind::Polygons:
          for (int i = 0; i < kColumns; ++i) {
            PcmVertex* ring[4] = {grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]};
            if (row.kind == Kind::Polygons) {
              draw(_qlTalvorDSM_gpTexPolygon, {ring[0], ring[1], ring[2], ring[3]});
              tri(ring[0], ring[1], ring[2]);
              tri(ring[0], ring[2], ring[3]);
            } else {
              Point c{0, 0};
              for (PcmVertex* v : ring) c = {c.x + pos(v).x / 4, c.y + pos(v).y / 4};
              PcmVertex* hub = vertex(c.x, c.y);
              draw(_qlTalvorDSM_gpTexTriFan, {hub, ring[0], ring[1], ring[2], ring[3], ring[0]});
              for (int k = 0; k < 4; ++k) tri(hub, ring[k], ring[(k + 1) % 4]);
            }
          }
          break;
      }
    }
    // The grid's outline.
    std::vector<std::pair<Point, Point>> outline;
    for (int i = 0; i < kColumns; ++i) {
      outline.push_back({pos(grid[i][0]), pos(grid[i + 1][0])});
      outline.push_back({pos(grid[i][kRows]), pos(grid[i + 1][kRows])});
    }
    for (int j = 0; j < kRows; ++j) {
      outline.push_back({pos(grid[0][j]), pos(grid[0][j + 1])});
      outline.push_back({pos(grid[kColumns][j]), pos(grid[kColumns][j + 1])});
    }
    const std::map<Pixel, int> written = counts();
    int inside = 0;
    int mismatches = 0;
    for (int y = 0; y < 70; ++y) {
      for (int x = 0; x < 80; ++x) {
        const bool expected =
            std::any_of(reference.begin(), reference.end(), [x, y](const Triangle& t) { return covers(t, x, y); });
        auto it = written.find({x, y});
        const int times = it == written.end() ? 0 : it->second;
        inside += expected ? 1 : 0;
        EXPECT_LE(times, 1) << "pixel " << x << ", " << y;
        if (times == (expected ? 1 : 0)) continue;
        const Point centre{x + 0.5, y + 0.5};
        const bool onOutline = std::any_of(outline.begin(), outline.end(), [centre](const auto& e) {
          return distance(centre, e.first, e.second) < 1e-3;
        });
        if (!onOutline && ++mismatches < 10) ADD_FAILURE() << "pixel " << x << ", " << y << " written " << times;
      }
    }
    EXPECT_GT(inside, 1000);
    for (const auto& [pixel, times] : written) {
      EXPECT_TRUE(pixel.first < 80 && pixel.second < 70) << pixel.first << ", " << pixel.second;
    }
  }
}

// Bottom vertices B_i = (2 + 10 i, 2), top vertices T_i = (2 + 10 i, 12);
// one cell is 100 pixels, its lower-left triangle 45.
TEST_F(TexturedTrianglesTest, OnlyWholePrimitivesAreDrawn) {
  std::vector<PcmVertex*> b;
  std::vector<PcmVertex*> t;
  for (int i = 0; i < 4; ++i) {
    b.push_back(vertex(2 + 10 * i, 2));
    t.push_back(vertex(2 + 10 * i, 12));
  }
  const std::vector<PcmVertex*> zigzag = {b[0], t[0], b[1], t[1], b[2], t[2], b[3]};
  auto first = [&zigzag](std::size_t n) { return std::vector<PcmVertex*>(zigzag.begin(), zigzag.begin() + n); };
  const std::vector<PcmVertex*> cells = {b[0], b[1], t[1], t[0], b[1], b[2], t[2]};
  struct Row {
    const char* name;
    DsmRasterizeProc entry;
    std::vector<PcmVertex*> vertices;
    std::size_t pixels;
  };
  const Row rows[] = {
      {"strip of 2", _qlTalvorDSM_gpTexTriStrip, first(2), 0},
      {"strip of 3", _qlTalvorDSM_gpTexTriStrip, first(3), 45},
      {"quad strip of 3", _qlTalvorDSM_gpTexQuadStrip, first(3), 0},
      {"quad strip of 6", _qlTalvorDSM_gpTexQuadStrip, first(6), 200},
      {"quad strip of 7", _qlTalvorDSM_gpTexQuadStrip, first(7), 200},
      {"triangles of 5", _qlTalvorDSM_gpTexTriangles, first(5), 45},
      {"quads of 7", _qlTalvorDSM_gpTexQuads, cells, 100},
      {"fan of 2", _qlTalvorDSM_gpTexTriFan, first(2), 0},
      {"polygon of 2", _qlTalvorDSM_gpTexPolygon, first(2), 0},
      {"polygon of 4", _qlTalvorDSM_gpTexPolygon, {b[0], b[1], t[1], t[0]}, 100},
      {"no vertices", _qlTalvorDSM_gpTexPolygon, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    draw(row.entry, row.vertices);
    const std::map<Pixel, int> written = counts();
    EXPECT_EQ(written.size(), row.pixels);
    for (const auto& [pixel, times] : written) EXPECT_EQ(times, 1);
  }
}

// A triangle whose top lies exactly at the lowest row a window coordinate
// can name: its rows begin there, none wraps to the other end (the span
// words carry rows as floats, which count in steps of 128 down there).
TEST_F(TexturedTrianglesTest, ATriangleAtTheLowestRowStartsThere) {
  constexpr double kLowest = -2147483648.0;
  draw(_qlTalvorDSM_gpTexTriangles, {vertex(0.5, kLowest), vertex(4.5, kLowest), vertex(0.5, kLowest + 256)});
  const std::vector<SpanPixel> written = pixels();
  ASSERT_FALSE(written.empty());
  for (const SpanPixel& p : written) {
    ASSERT_GE(p.y, std::numeric_limits<std::int32_t>::min()) << p.x;
    ASSERT_LE(p.y, kLowest + 256) << p.x;
  }
  EXPECT_EQ(written.front().y, std::numeric_limits<std::int32_t>::min());
}

TEST_F(TexturedTrianglesTest, TriangleWithinOneRowDrawsNothingAndSavesNothing) {
  DsmPrivateContext* r = record();
  std::memset(&r->savedEdge, 0x5A, sizeof r->savedEdge);
  const DsmEdge before = r->savedEdge;
  draw(_qlTalvorDSM_gpTexTriStrip, {vertex(2, 2.0), vertex(12, 2.2), vertex(22, 2.4)});
  EXPECT_TRUE(pixels().empty());
  EXPECT_EQ(r->savedEdgeValid, 0u);
  EXPECT_EQ(std::memcmp(&before, &r->savedEdge, sizeof before), 0);
}

// Vertex k has red 10 (k + 1); under flat shading every pixel of a triangle
// takes the red of its primitive's provoking vertex.
TEST_F(TexturedTrianglesTest, FlatShadingTakesTheProvokingVertex) {
  // Bottom B_i = (2 + 10 i, 2), top T_i = (2 + 10 i, 12).
  const Point b0{2, 2}, b1{12, 2}, b2{22, 2}, t0{2, 12}, t1{12, 12}, t2{22, 12};
  using Corners = std::array<int, 3>;
  struct Row {
    const char* name;
    DsmRasterizeProc entry;
    std::vector<Point> vertices;
    std::vector<Corners> triangles;  // as drawn, by vertex number
    std::vector<int> provoking;      // per triangle
  };
  const Row rows[] = {
      {"triangles", _qlTalvorDSM_gpTexTriangles, {b0, t0, b1, b1, t0, t1}, {{0, 1, 2}, {3, 4, 5}}, {2, 5}},
      {"strip", _qlTalvorDSM_gpTexTriStrip, {b0, t0, b1, t1, b2}, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}, {2, 3, 4}},
      {"fan", _qlTalvorDSM_gpTexTriFan, {b0, b1, t1, t0}, {{1, 0, 2}, {2, 0, 3}}, {2, 3}},
      {"quads", _qlTalvorDSM_gpTexQuads, {b0, b1, t1, t0}, {{1, 0, 2}, {0, 2, 3}}, {3, 3}},
      {"quad strip", _qlTalvorDSM_gpTexQuadStrip, {b0, t0, b1, t1, b2, t2},
       {{1, 0, 3}, {0, 3, 2}, {3, 2, 5}, {2, 5, 4}}, {3, 3, 5, 5}},
      {"polygon", _qlTalvorDSM_gpTexPolygon, {b0, b1, t1, t0}, {{1, 0, 2}, {2, 0, 3}}, {0, 0}},
  };
  record()->rmmf |= RMMF_FLAT_SHADE;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<PcmVertex*> vertices;
    for (std::size_t k = 0; k < row.vertices.size(); ++k) {
      PcmVertex* v = vertex(row.vertices[k].x, row.vertices[k].y);
      v->color[0] = static_cast<float>(10 * (k + 1)) / 255.0f;
      vertices.push_back(v);
    }
    draw(row.entry, vertices);
    std::vector<Triangle> triangles;
    for (const Corners& c : row.triangles) {
      triangles.push_back({row.vertices[c[0]], row.vertices[c[1]], row.vertices[c[2]]});
    }
    const std::vector<SpanPixel> drawn = pixels();
    EXPECT_FALSE(drawn.empty());
    for (const SpanPixel& p : drawn) {
      const auto owner = std::find_if(triangles.begin(), triangles.end(),
                                      [&p](const Triangle& tr) { return covers(tr, p.x, p.y); });
      ASSERT_NE(owner, triangles.end()) << p.x << ", " << p.y;
      const int k = row.provoking[static_cast<std::size_t>(owner - triangles.begin())];
      EXPECT_EQ(p.color >> 16 & 0xFF, static_cast<DWORD>(10 * (k + 1))) << "pixel " << p.x << ", " << p.y;
    }
  }
}

TEST_F(TexturedTrianglesTest, WithoutVertexColoursTheCurrentColourIsUsed) {
  DsmPrivateContext* r = record();
  r->vdf = 0;
  const float current[4] = {0.2f, 0.4f, 0.6f, 1.5f};  // alpha clamped to 1
  std::copy_n(current, 4, r->validatedColor);
  draw(_qlTalvorDSM_gpTexTriangles, {vertex(1, 1), vertex(9, 1), vertex(1, 9)});
  const std::vector<SpanPixel> drawn = pixels();
  ASSERT_EQ(drawn.size(), 28u);
  for (const SpanPixel& p : drawn) EXPECT_EQ(p.color, 0xFF336699u);
}

// In colour-index mode the index sits in the red byte: smooth indexes
// are stepped from the vertices (twice the column here, so 2x + 1 at the
// pixel centre), flat ones come from the provoking vertex, and a batch
// without them takes the current index.
TEST_F(TexturedTrianglesTest, ColourIndexesFollowTheirVertices) {
  struct Row {
    const char* name;
    DWORD vdf;
    DWORD rmmf;
    float lastIndex;  // of the third vertex
    int slope;        // red byte per column
    int offset;       // red byte at column 0
  };
  const Row rows[] = {
      {"smooth", VDF_INDEX_PER_VERTEX, 0, 0.0f, 2, 1},
      {"flat: the last vertex", VDF_INDEX_PER_VERTEX, RMMF_FLAT_SHADE, 77.0f, 0, 77},
      {"none: the current index", 0, 0, 77.0f, 0, 33},
  };
  DsmPrivateContext* r = record();
  r->validatedIndex = 33.0f;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    store.clear();
    r->vdf = row.vdf;
    r->rmmf = row.rmmf;
    PcmVertex* a = vertex(0, 0);
    PcmVertex* b = vertex(64, 0);
    PcmVertex* c = vertex(0, 64);
    a->colorIndex = 0.0f;
    b->colorIndex = 128.0f;
    c->colorIndex = row.lastIndex;
    c->color[0] = 0.0f;  // not read in colour-index mode
    draw(_qlTalvorDSM_gpTexTriangles, {a, b, c});
    const std::vector<SpanPixel> drawn = pixels();
    ASSERT_EQ(drawn.size(), 64u * 63u / 2u);
    for (const SpanPixel& p : drawn) {
      EXPECT_EQ(static_cast<int>(p.color >> 16 & 0xFF), row.slope * p.x + row.offset) << p.x << ", " << p.y;
    }
  }
}

// Red follows x, green follows y and the depth x + y, sampled at pixel
// centres.
TEST_F(TexturedTrianglesTest, SmoothAttributesAreTakenAtPixelCentres) {
  PcmVertex* a = vertex(0, 0, 0.0f);
  PcmVertex* b = vertex(64, 0, 64.0f);
  PcmVertex* c = vertex(0, 64, 64.0f);
  a->color[0] = 0.0f;
  a->color[1] = 0.0f;
  b->color[0] = 1.0f;
  b->color[1] = 0.0f;
  c->color[0] = 0.0f;
  c->color[1] = 1.0f;
  draw(_qlTalvorDSM_gpTexTriStrip, {a, b, c});
  const std::vector<SpanPixel> drawn = pixels();
  ASSERT_EQ(drawn.size(), 64u * 63u / 2u);
  for (const SpanPixel& p : drawn) {
    const double x = p.x + 0.5;
    const double y = p.y + 0.5;
    EXPECT_NEAR(static_cast<double>(p.color >> 16 & 0xFF), 255.0 * x / 64.0, 0.51) << p.x << ", " << p.y;
    EXPECT_NEAR(static_cast<double>(p.color >> 8 & 0xFF), 255.0 * y / 64.0, 0.51) << p.x << ", " << p.y;
    EXPECT_NEAR(p.depth, x + y, 1e-3) << p.x << ", " << p.y;
  }
}

// Over a 64-pixel quad the secondary colour's red rises from 0 to 1 along
// x and the fog factor falls from 1 to 0 along x + y, toward a blue fog:
// red is the secondary colour times the factor, blue what the fog adds.
// The vertices are black and the texels white (no texture is bound).
TEST_F(TexturedTrianglesTest, FogAndTheSecondaryColourFollowTheirVertices) {
  DsmPrivateContext* r = record();
  r->vdf = VDF_RGBA_PER_VERTEX | VDF_TEXTURE_PER_VERTEX | VDF_SPECULAR_RGB_PER_VERTEX;
  r->remf = REMF_TEXTURE_2D | REMF_PRELIGHT_TEXTURE | REMF_FOG;
  r->texEnvMode = GL_MODULATE;
  r->fogMode = GL_LINEAR;
  r->fogColor[2] = 1.0f;
  auto corner = [this](double x, double y) {
    PcmVertex* v = vertex(x, y);
    v->color[0] = v->color[1] = v->color[2] = 0.0f;
    v->specularColor[0] = static_cast<float>(x / 64.0);
    v->fogInterpolant = static_cast<float>(1.0 - (x + y) / 128.0);
    return v;
  };
  draw(_qlTalvorDSM_gpTexQuadStrip, {corner(0, 0), corner(0, 64), corner(64, 0), corner(64, 64)});
  const std::vector<SpanPixel> drawn = pixels();
  ASSERT_EQ(drawn.size(), 64u * 64u);
  for (const SpanPixel& p : drawn) {
    const double secondary = (p.x + 0.5) / 64.0;
    const double fog = 1.0 - (p.x + p.y + 1.0) / 128.0;
    EXPECT_NEAR(static_cast<double>(p.color >> 16 & 0xFF), 255.0 * secondary * fog, 0.51) << p.x << ", " << p.y;
    EXPECT_NEAR(static_cast<double>(p.color & 0xFF), 255.0 * (1.0 - fog), 0.51) << p.x << ", " << p.y;
  }
}

// A quad whose left side has w 1 and right side w 3, s from 0 to 1 across
// an 8-texel texture: at the pixel in the middle GL's s (s/w and 1/w
// interpolated, then divided) is 0.256 (texel 2), the screen-space average
// 0.508 (texel 4).
TEST_F(TexturedTrianglesTest, TexturesFollowTheProjection) {
  makeTexture(1, 8, 1, 0, DSM_TEXEL_RGBA, 4);
  for (int i = 0; i < 8; ++i) {
    BYTE* texel = at(0, i + 4, 4);
    texel[0] = static_cast<BYTE>(10 * i);
    texel[1] = 0;
    texel[2] = 0;
    texel[3] = 255;
  }
  OglTextureParams params{};
  params.minFilter = params.magFilter = GL_NEAREST;
  params.wrapS = params.wrapT = params.wrapR = GL_REPEAT;
  DsmPrivateContext* r = record();
  r->currentTexture = &texture;
  r->textureParams = &params;
  r->maxLevel = 0;
  r->remf = REMF_TEXTURE_2D;
  r->vdf = VDF_RGBA_PER_VERTEX | VDF_TEXTURE_PER_VERTEX;
  r->texEnvMode = GL_REPLACE;
  // Texture coordinates divided by w, as the client pipeline hands them.
  auto corner = [this](double x, double y, float s, float w) {
    PcmVertex* v = vertex(x, y);
    v->texCoord[0] = s / w;
    v->texCoord[1] = 0.5f / w;
    v->texCoord[3] = 1.0f / w;
    return v;
  };
  draw(_qlTalvorDSM_gpTexQuads, {corner(0, 0, 0.0f, 1.0f), corner(64, 0, 1.0f, 3.0f), corner(64, 8, 1.0f, 3.0f),
                                 corner(0, 8, 0.0f, 1.0f)});
  const std::vector<SpanPixel> drawn = pixels();
  ASSERT_EQ(drawn.size(), 64u * 8u);
  for (const SpanPixel& p : drawn) {
    const double t = (p.x + 0.5) / 64.0;
    const double s = (t / 3.0) / ((1.0 - t) + t / 3.0);
    const double texel = std::floor(s * 8.0);
    if (std::fabs(s * 8.0 - std::round(s * 8.0)) < 1e-3) continue;  // on a texel boundary
    EXPECT_EQ(p.color >> 16 & 0xFF, static_cast<DWORD>(10 * texel)) << p.x << ", " << p.y;
  }
  const auto middle = std::find_if(drawn.begin(), drawn.end(), [](const SpanPixel& p) { return p.x == 32; });
  ASSERT_NE(middle, drawn.end());
  EXPECT_EQ(middle->color, 0xFF140000u);
}

// A row wider than the texel and mask buffers is drawn as spans of at most
// their length, each pixel once.
TEST_F(TexturedTrianglesTest, LongRowsAreSplitAtTheBufferLength) {
  DsmPrivateContext* r = record();
  r->vdf = VDF_RGBA_PER_VERTEX | VDF_TEXTURE_PER_VERTEX;
  r->remf = REMF_TEXTURE_2D;
  r->texEnvMode = GL_MODULATE;
  std::fill(texels.begin(), texels.end(), 1.0f);
  // Row 0 runs from column 0 to column 4999.
  draw(_qlTalvorDSM_gpTexTriangles, {vertex(0, 0), vertex(10000, 0), vertex(0, 1)});
  const std::vector<qlp::board::RegWrite> w = writes();
  const std::vector<SpanPixel> drawn = qltest::spanPixels(w);
  ASSERT_EQ(drawn.size(), 5000u);
  for (std::size_t i = 0; i < drawn.size(); ++i) ASSERT_EQ(drawn[i].x, static_cast<int>(i));
  const auto headers = std::count_if(w.begin(), w.end(), [](const auto& x) { return x.reg == 0xCC00E0; });
  EXPECT_EQ(headers, 3);
}

// Pattern rows alternate 0xAAAAAAAA and 0x55555555: a checkerboard from
// column and row 0, negative columns and rows included.
TEST_F(TexturedTrianglesTest, PolygonStippleRepeatsFromTheOrigin) {
  BYTE pattern[128];
  for (int row = 0; row < 32; ++row) std::fill_n(pattern + 4 * row, 4, row % 2 == 0 ? BYTE{0xAA} : BYTE{0x55});
  DsmPrivateContext* r = record();
  r->polygonStipplePattern = pattern;
  r->remf = REMF_POLYGON_STIPPLE;
  draw(_qlTalvorDSM_gpTexQuads, {vertex(-40, -40), vertex(40, -40), vertex(40, 40), vertex(-40, 40)});
  const std::vector<SpanPixel> drawn = pixels();
  std::size_t window = 0;
  std::size_t negative = 0;
  for (const SpanPixel& p : drawn) {
    EXPECT_EQ((p.x + p.y) & 1, 0) << p.x << ", " << p.y;
    (p.x >= 0 && p.y >= 0 ? window : negative) += 1;
  }
  EXPECT_EQ(window, 40u * 40u / 2u);
  EXPECT_GT(negative, 0u);
}

}  // namespace
