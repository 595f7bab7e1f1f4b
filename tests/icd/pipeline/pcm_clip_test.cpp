// The clip stages through the exported entry points, seen at the recording
// module's rasterizer slots: the vertices clipping makes (on the plane, with
// attributes interpolated in clip coordinates), the edge flags it sets,
// flat shading, texture coordinates under a perspective projection, and the
// clip scratch with its pool-1 fallback and its failure.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../icd_harness.h"
#include "core/glob_heap.h"
#include "pcm_draw_fixture.h"

namespace {

using pcmtest::Draw;

// x and y of a vertex after the divide.
std::vector<GLfloat> xy(const PcmVertex& v) { return {v.nDCoord[0], v.nDCoord[1]}; }

class Clipping : public pcmtest::DrawTest {
 protected:
  // The vertices of one primitive, each (x, y, z, w) with colour i / 8 in
  // red for vertex i, or the given colours.
  void draw(GLenum mode, const std::vector<std::vector<GLfloat>>& vertices,
            const std::vector<std::vector<GLfloat>>& colors = {}) {
    glBegin(mode);
    for (size_t i = 0; i < vertices.size(); ++i) {
      if (colors.empty()) {
        glColor3f(static_cast<GLfloat>(i) / 8, 0, 0);
      } else {
        glColor3fv(colors[i].data());
      }
      glVertex4fv(vertices[i].data());
    }
    glEnd();
  }
  // Every header of every call, in order.
  std::vector<std::vector<PcmVertex>> primitives(const std::vector<Draw>& drawn) {
    std::vector<std::vector<PcmVertex>> all;
    for (const Draw& d : drawn) all.insert(all.end(), d.vertices.begin(), d.vertices.end());
    return all;
  }
};

// A triangle crossing the right plane becomes a quadrilateral at the
// polygon slot, its new vertices on the plane with interpolated colours:
// at w = 1, given with w = 2, and against a user plane at x = 0.5.
TEST_F(Clipping, KnownValues) {
  const std::vector<std::vector<GLfloat>> rgb = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::vector<std::vector<GLfloat>> colors = {{1, 0, 0, 1}, {0.5f, 0.5f, 0, 1}, {0, 0.5f, 0.5f, 1}, {0, 0, 1, 1}};
  struct Case {
    std::string name;
    std::function<void()> setUp;
    std::vector<std::vector<GLfloat>> triangle;
    std::vector<std::vector<GLfloat>> corners;
  };
  const std::vector<Case> cases = {
      {"w = 1", [] {}, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0}, {1, 0}, {1, 0.5f}, {0, 1}}},
      {"w = 2", [] {}, {{0, 0, 0, 2}, {4, 0, 0, 2}, {0, 2, 0, 2}}, {{0, 0}, {1, 0}, {1, 0.5f}, {0, 1}}},
      {"user plane x <= 0.5",
       [] {
         const GLdouble plane[] = {-1, 0, 0, 0.5};
         glClipPlane(GL_CLIP_PLANE0, plane);
         glEnable(GL_CLIP_PLANE0);
       },
       {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}},
       {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    draw(GL_TRIANGLES, c.triangle, rgb);
    glDisable(GL_CLIP_PLANE0);
    const std::vector<Draw> drawn = take();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].slot, "rasterizeFront[9]");
    EXPECT_EQ(drawn[0].headers, (std::vector<pcmtest::Header>{{4, PCM_PRIM_POLYGON}}));
    std::vector<std::vector<GLfloat>> corners;
    std::vector<std::vector<GLfloat>> shades;
    for (const PcmVertex& v : drawn[0].vertices[0]) {
      corners.push_back(xy(v));
      shades.emplace_back(v.color, v.color + 4);
    }
    EXPECT_EQ(corners, c.corners);
    EXPECT_EQ(shades, colors);
  }
}

// Line strips and loops leave out what lies between leaving and
// re-entering (the vertex where a piece ends has edge flag 0); separate
// lines are cut in place, those wholly outside flagged 0 on their first
// vertex; points outside stay with edge flag 0.
TEST_F(Clipping, LinesAndPoints) {
  struct Case {
    std::string name;
    GLenum mode;
    std::vector<std::vector<GLfloat>> vertices;
    std::string slot;
    std::vector<std::vector<GLfloat>> drawn;
    std::vector<DWORD> edgeFlags;
  };
  const std::vector<Case> cases = {
      {"line strip", GL_LINE_STRIP, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0.5f, 0, 1}}, "rasterizeFront[3]",
       {{0, 0}, {1, 0}, {1, 0.25f}, {0, 0.5f}}, {1, 0, 1, 1}},
      {"line loop", GL_LINE_LOOP, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0.5f, 0, 1}}, "rasterizeFront[2]",
       {{0, 0}, {1, 0}, {1, 0.25f}, {0, 0.5f}}, {1, 0, 1, 1}},
      {"separate lines",
       GL_LINES,
       {{0, 0, 0, 1}, {2, 0, 0, 1}, {-2, 0.5f, 0, 1}, {-3, 0.5f, 0, 1}, {0.5f, 2, 0, 1}, {0.5f, 0, 0, 1}},
       "rasterizeFront[1]",
       {{0, 0}, {1, 0}, {-2, 0.5f}, {-3, 0.5f}, {0.5f, 1}, {0.5f, 0}},
       {1, 1, 0, 1, 1, 1}},
      {"points", GL_POINTS, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0.5f, 0.5f, 0, 1}}, "rasterizeFront[0]",
       {{0, 0}, {2, 0}, {0.5f, 0.5f}}, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draw(c.mode, c.vertices);
    const std::vector<Draw> drawn = take();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].slot, c.slot);
    EXPECT_NE(drawn[0].vertexData & VDF_EDGE_FLAG_PER_VERTEX, 0u);
    std::vector<std::vector<GLfloat>> at;
    std::vector<DWORD> flags;
    for (const PcmVertex& v : drawn[0].vertices[0]) {
      at.push_back(xy(v));
      flags.push_back(v.edgeFlag);
    }
    EXPECT_EQ(at, c.drawn);
    EXPECT_EQ(flags, c.edgeFlags);
  }
}

// A vertex with no number in a coordinate (or one at infinity) leaves the
// clipper no place to cut its edges at: the vertices made on them take an
// end's values, whatever the sign bit of the number that is not one, so
// that colours the same at both ends stay that colour.
TEST_F(Clipping, EdgesToAVertexWithNoNumberKeepTheirEndsColours) {
  constexpr GLfloat kNaN = std::numeric_limits<GLfloat>::quiet_NaN();
  constexpr GLfloat kInfinity = std::numeric_limits<GLfloat>::infinity();
  struct Case {
    std::string name;
    GLenum mode;
    std::vector<std::vector<GLfloat>> vertices;
  };
  const std::vector<Case> cases = {
      {"line loop, y not a number", GL_LINE_LOOP, {{-0.15625f, kNaN, 0, 1}, {0, 0.5f, 0, 1}}},
      {"line loop, x not a number", GL_LINE_LOOP, {{0, 0.5f, 0, 1}, {kNaN, 0, 0, 1}}},
      {"line strip, -y not a number", GL_LINE_STRIP, {{0.25f, -kNaN, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, 0, 0, 1}}},
      {"triangle, w not a number", GL_TRIANGLES, {{0, 0, 0, 1}, {0.5f, 0, 0, kNaN}, {0, 0.5f, 0, 1}}},
      {"triangle, x at infinity", GL_TRIANGLES, {{0, 0, 0, 1}, {-kInfinity, 0.25f, 0, 1}, {0, 0.5f, 0, 1}}},
  };
  const std::vector<GLfloat> white = {1, 1, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draw(c.mode, c.vertices, std::vector<std::vector<GLfloat>>(c.vertices.size(), white));
    for (const std::vector<PcmVertex>& primitive : primitives(take())) {
      for (const PcmVertex& v : primitive) EXPECT_EQ(std::vector<GLfloat>(v.color, v.color + 4), white);
    }
  }
}

// A primitive outside a user plane and the view volume is cut by the user
// planes first, then by the view volume: the first vertex is cut off by the
// right plane only after the user plane y <= 0.5 has made the crossing it
// starts with, which fixes where the drawn polygon starts.
TEST_F(Clipping, UserPlanesBeforeTheViewVolume) {
  const GLdouble plane[] = {0, -1, 0, 0.5};
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  struct Case {
    std::vector<std::vector<GLfloat>> triangle;
    std::vector<std::vector<GLfloat>> corners;
  };
  const std::vector<Case> cases = {
      {{{1.5f, -1, 0, 1}, {1, 1, 0, 1}, {0, -1, 0, 1}}, {{1, 0.5f}, {0.75f, 0.5f}, {0, -1}, {1, -1}}},
      {{{1.5f, -1, 0, 1}, {1, 1, 0, 1}, {-0.5f, 0, 0, 1}}, {{1, 0.5f}, {0.25f, 0.5f}, {-0.5f, 0}, {1, -0.75f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "third vertex " << c.triangle[2][0] << ", " << c.triangle[2][1]);
    draw(GL_TRIANGLES, c.triangle);
    const std::vector<Draw> drawn = take();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].slot, "rasterizeFront[9]");
    ASSERT_EQ(drawn[0].vertices.size(), 1u);
    const std::vector<PcmVertex>& polygon = drawn[0].vertices[0];
    ASSERT_EQ(polygon.size(), c.corners.size());
    for (size_t i = 0; i < polygon.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(polygon[i].nDCoord[0], c.corners[i][0], 1e-6);
      EXPECT_NEAR(polygon[i].nDCoord[1], c.corners[i][1], 1e-6);
    }
  }
  glDisable(GL_CLIP_PLANE0);
}

// Flat shading: the vertex each clipped primitive is drawn with (the first
// of a polygon, the second of a line segment) has the colour of the
// primitive's provoking vertex: the third of a triangle, the fourth of a
// quad (vertex 2j + 3 of quad-strip member j), the first of a polygon, the
// second of a line.
TEST_F(Clipping, FlatShadingKeepsTheProvokingColour) {
  glShadeModel(GL_FLAT);
  struct Case {
    std::string name;
    GLenum mode;
    std::vector<std::vector<GLfloat>> vertices;  // every primitive crosses x = 1
    size_t at;                                   // the vertex of a drawn primitive that gives its colour
    std::vector<int> provoking;                  // for each drawn primitive
  };
  const std::vector<Case> cases = {
      {"triangles", GL_TRIANGLES, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0.5f, 0, 1}}, 0, {2}},
      {"triangle strip",
       GL_TRIANGLE_STRIP,
       {{0, 0, 0, 1}, {2, 0.1f, 0, 1}, {0, 0.2f, 0, 1}, {2, 0.3f, 0, 1}},
       0,
       {2, 3}},
      {"triangle fan",
       GL_TRIANGLE_FAN,
       {{0, 0, 0, 1}, {2, 0.1f, 0, 1}, {2, 0.5f, 0, 1}, {0, 0.9f, 0, 1}},
       0,
       {2, 3}},
      {"quads", GL_QUADS, {{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 0.5f, 0, 1}, {0, 0.5f, 0, 1}}, 0, {3}},
      {"quad strip",
       GL_QUAD_STRIP,
       {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0.3f, 0, 1}, {2, 0.3f, 0, 1}, {0, 0.6f, 0, 1}, {2, 0.6f, 0, 1}},
       0,
       {3, 5}},
      {"polygon", GL_POLYGON, {{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 0.5f, 0, 1}, {0, 0.5f, 0, 1}}, 0, {0}},
      {"lines", GL_LINES, {{0, 0, 0, 1}, {2, 0, 0, 1}}, 1, {1}},
      {"line strip", GL_LINE_STRIP, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0.5f, 0, 1}}, 1, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draw(c.mode, c.vertices);
    std::vector<GLfloat> reds;
    for (const std::vector<PcmVertex>& p : primitives(take())) {
      ASSERT_GT(p.size(), c.at);
      reds.push_back(p[c.at].color[0]);
    }
    std::vector<GLfloat> expected;
    for (int i : c.provoking) expected.push_back(static_cast<GLfloat>(i) / 8);
    EXPECT_EQ(reds, expected);
  }
}

// In GL_LINE polygon mode, with every given edge flag 0, the edge clipping
// makes along the plane is still drawn: the vertex that starts it has edge
// flag 1, the pieces of the cut edges keep their 0.
TEST_F(Clipping, TheEdgeAlongThePlaneIsABoundaryEdge) {
  ogl->polygon.polygonMode[0] = ogl->polygon.polygonMode[1] = GL_LINE;  // the record, as glPolygonMode sets it
  glBegin(GL_TRIANGLES);
  glEdgeFlag(GL_FALSE);
  glVertex2f(0, 0);
  glVertex2f(2, 0);
  glVertex2f(0, 1);
  glEnd();
  const std::vector<Draw> drawn = take();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].slot, "rasterizeFront[9]");
  EXPECT_NE(drawn[0].vertexData & VDF_EDGE_FLAG_PER_VERTEX, 0u);
  std::vector<DWORD> flags;
  for (const PcmVertex& v : drawn[0].vertices[0]) flags.push_back(v.edgeFlag);
  EXPECT_EQ(flags, (std::vector<DWORD>{0, 1, 0, 0}));
}

// Under a perspective projection, with a device that does not divide
// texture coordinates itself, the slots get coordinates over w; a new
// vertex's are GL's: the undivided coordinates interpolated in clip
// coordinates, over the new w.
TEST_F(Clipping, PerspectiveTextureCoordinates) {
  ASSERT_EQ(device().deviceFlags & DSM_DEVICE_DIVIDES_W, 0u);
  glMatrixMode(GL_PROJECTION);
  glFrustum(-1, 1, -1, 1, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  const GLfloat positions[3][3] = {{0, 0, -2}, {8, 0, -4}, {0, 1, -3}};
  const GLfloat texCoords[3][2] = {{0, 0}, {1, 0.5f}, {0.25f, 1}};
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) {
    glTexCoord2fv(texCoords[i]);
    glVertex3fv(positions[i]);
  }
  glEnd();
  const std::vector<Draw> drawn = take();
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(drawn[0].slot, "rasterizeFront[9]");
  const std::vector<PcmVertex>& p = drawn[0].vertices[0];
  ASSERT_EQ(p.size(), 4u);
  // The new vertices lie on x = w, on the edges from vertex 0 to 1 and from
  // 1 to 2. Clip coordinates of this projection: (x, y, ..., -z).
  const int edges[2][2] = {{0, 1}, {1, 2}};
  for (int e = 0; e < 2; ++e) {
    SCOPED_TRACE(e);
    const PcmVertex& v = p[1 + static_cast<size_t>(e)];
    const GLfloat* a = positions[edges[e][0]];
    const GLfloat* b = positions[edges[e][1]];
    const double xa = a[0];
    const double wa = -a[2];
    const double xb = b[0];
    const double wb = -b[2];
    const double t = (xa - wa) / ((xa - xb) + (wb - wa));
    const double w = wa + t * (wb - wa);
    EXPECT_NEAR(v.clipCoord[0], v.clipCoord[3], 1e-6);
    EXPECT_NEAR(v.clipCoord[3], w, 1e-6);
    EXPECT_NEAR(v.wReciprocal, 1 / w, 1e-6);
    for (int k = 0; k < 2; ++k) {
      const double ta = texCoords[edges[e][0]][k];
      const double tb = texCoords[edges[e][1]][k];
      EXPECT_NEAR(v.texCoord[k], (ta + t * (tb - ta)) / w, 1e-6);
    }
  }
}

class ClipScratch : public Clipping {
 protected:
  void TearDown() override {
    _qlGlob_heap = saved;
    icdtest::CountingHeap::reset();
    Clipping::TearDown();
  }
  GlobHeap saved = _qlGlob_heap;
};

// A polygon that crosses its planes again and again needs more list nodes
// than twice its vertices and six, and more than the scratch holds: the
// clip goes on from pool 1, which the reset after the primitive frees.
TEST_F(ClipScratch, AClipThatOutgrowsTheScratchGoesOnInPool1) {
  const GLdouble diagonals[2][4] = {{-1, 1, 0, 1.5}, {1, -1, 0, 1.5}};  // |x - y| <= 1.5
  glClipPlane(GL_CLIP_PLANE0, diagonals[0]);
  glClipPlane(GL_CLIP_PLANE1, diagonals[1]);
  glEnable(GL_CLIP_PLANE0);
  glEnable(GL_CLIP_PLANE1);
  const GLfloat zigzag[][2] = {{2.8f, -2.6f}, {-3.3f, 2.7f}, {2.4f, -2.9f}, {-1.6f, 4.0f}, {2.9f, -3.4f},
                               {-3.6f, 2.0f}, {3.0f, -1.6f}, {-3.0f, 3.1f}, {3.6f, -2.9f}, {-3.1f, 3.6f}};
  static int pool1Used = -1;
  module().onCall("rasterizeFront[9]", [](const qltest::DsmCall& call) {
    pool1Used = call.context->glob->pool1Used;
    pcmtest::keepDraw(call);
  });
  glBegin(GL_POLYGON);
  for (const auto& v : zigzag) glVertex2fv(v);
  glEnd();
  const std::vector<Draw> drawn = take();
  ASSERT_EQ(drawn.size(), 1u);
  const std::vector<PcmVertex>& p = drawn[0].vertices[0];
  EXPECT_GT(p.size(), 2 * std::size(zigzag) + 6);
  for (const PcmVertex& v : p) {
    EXPECT_LE(std::fabs(v.nDCoord[0]), 1 + 1e-6);
    EXPECT_LE(std::fabs(v.nDCoord[1]), 1 + 1e-6);
    EXPECT_LE(std::fabs(v.nDCoord[0] - v.nDCoord[1]), 1.5 + 1e-5);
  }
  EXPECT_EQ(pool1Used, 1);
  EXPECT_EQ(context->glob->pool1Used, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// When neither the scratch nor pool 1 gives memory, the clip records
// GL_OUT_OF_MEMORY and the rest of the run is dropped; the next batch
// draws as usual.
TEST_F(ClipScratch, AFailedAllocationDropsTheRestOfTheRun) {
  const std::vector<std::vector<GLfloat>> triangles = {
      {0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1},     // inside
      {0, 0, 0, 1}, {2, 0, 0, 1},    {0, 0.5f, 0, 1},     // crosses x = 1
      {0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0.5f, 0.5f, 0, 1},  // inside
  };
  PcmClipScratch& scratch = pcm->clipScratch;
  BYTE* end = scratch.end;
  scratch.end = scratch.start + 1;  // nothing fits
  _qlGlob_heap = GlobHeap{&icdtest::CountingHeap::malloc, &icdtest::CountingHeap::calloc,
                          &icdtest::CountingHeap::realloc, &icdtest::CountingHeap::free};
  icdtest::CountingHeap::reset();
  icdtest::CountingHeap::state().failAt = 1;
  draw(GL_TRIANGLES, triangles);
  _qlGlob_heap = saved;
  scratch.end = end;
  std::vector<Draw> drawn = take();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].slot, "rasterizeFront[4]");
  EXPECT_EQ(drawn[0].primitives, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));

  draw(GL_TRIANGLES, triangles);
  drawn = take();
  std::vector<std::string> slots;
  for (const Draw& d : drawn) slots.push_back(d.slot);
  EXPECT_EQ(slots, (std::vector<std::string>{"rasterizeFront[4]", "rasterizeFront[9]", "rasterizeFront[4]"}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
