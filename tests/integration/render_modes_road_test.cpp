// Selection and feedback on the real chain: a pick over the demo's scene
// gives GL hit records while nothing of it reaches the board, and the scene
// draws through the device path again afterwards; a triangle fed back
// carries the window's viewport; the triangles of fans and strips and the
// quads of quad strips come back wound as GL faced them, and with every
// edge whatever their edge flags.
#include <gmock/gmock.h>

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "road_fixture.h"
#include "scene.h"

namespace qltest {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

TEST_F(RoadTest, APickOverTheDemosSceneReachesNoBoardAndTheSceneDrawsAfter) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, kWidth, kHeight));
  qldemo::GlCalls gl;
  qldemo::setUpScene(gl, kWidth, kHeight);
  qldemo::drawFrame(gl, 0);
  const board::DrawingCounters drawn = hw().drawingCounters();
  ASSERT_GT(drawn.vertices, 0u);

  std::vector<GLuint> hits(64, 0xEEEEEEEEu);
  glSelectBuffer(static_cast<GLsizei>(hits.size()), hits.data());
  ASSERT_EQ(glRenderMode(GL_SELECT), 0);
  glInitNames();
  glPushName(5);
  qldemo::drawFrame(gl, 1);
  EXPECT_EQ(hw().drawingCounters(), drawn) << "the pick reached the board";
  // One name all along: one record covering the scene, at depths between
  // the patch's bump (window z above 0.3) and the array grid (z 0.2, window
  // z 0.6).
  ASSERT_EQ(glRenderMode(GL_RENDER), 1);
  EXPECT_EQ(hits[0], 1u);
  EXPECT_EQ(hits[3], 5u);
  EXPECT_GE(hits[1], 1288490188u);
  EXPECT_LT(hits[1], hits[2]);
  EXPECT_GT(hits[2], 2576980000u);
  EXPECT_LT(hits[2], 2576981000u);
  EXPECT_EQ(hits[4], 0xEEEEEEEEu);

  qldemo::drawFrame(gl, 2);
  EXPECT_GT(hw().drawingCounters().vertices, drawn.vertices);
  EXPECT_GT(hw().drawingCounters().pixelsWritten, drawn.pixelsWritten);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

TEST_F(RoadTest, ATriangleFedBackInGl3dCarriesTheWindowsCoordinates) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, kWidth, kHeight));
  std::vector<GLfloat> values(16, -7.0f);
  glFeedbackBuffer(static_cast<GLsizei>(values.size()), GL_3D, values.data());
  ASSERT_EQ(glRenderMode(GL_FEEDBACK), 0);
  glBegin(GL_TRIANGLES);
  glVertex3f(-0.5f, -0.5f, 0);
  glVertex3f(0.5f, -0.5f, 0);
  glVertex3f(0, 0.5f, 0.5f);
  glEnd();
  ASSERT_EQ(glRenderMode(GL_RENDER), 11);
  const std::vector<GLfloat> expected{0x703, 3, 80, 60, 0.5f, 240, 60, 0.5f, 160, 180, 0.75f, -7, -7, -7, -7, -7};
  EXPECT_EQ(values, expected);
  drawOneTriangle();
  close(w);
}

// ---- The winding of what feedback returns ----

// Window coordinates are object coordinates; z 0.
void windowOrtho() {
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
}

struct Corner {
  GLfloat x;
  GLfloat y;
};

// A primitive as the calls give it, each vertex in a colour of its own
// (kFeedbackColours' index: its position in the primitive), and with an
// edge flag of its own where `edges` gives them.
struct FedShape {
  GLenum mode;
  std::vector<Corner> vertices;
  std::vector<bool> edges = {};
};
constexpr GLfloat kFeedbackColours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};

void issue(const FedShape& shape) {
  glBegin(shape.mode);
  for (std::size_t i = 0; i < shape.vertices.size(); ++i) {
    if (!shape.edges.empty()) glEdgeFlag(shape.edges[i] ? GL_TRUE : GL_FALSE);
    glColor3fv(kFeedbackColours[i]);
    glVertex2f(shape.vertices[i].x, shape.vertices[i].y);
  }
  glEnd();
}

// GL_3D records: the token, then per polygon its count, then x, y, z per
// vertex; the vertices named by their indices in the shape.
std::vector<GLfloat> records(const FedShape& shape, const std::vector<std::pair<GLenum, std::vector<int>>>& tokens) {
  std::vector<GLfloat> values;
  for (const auto& [token, vertices] : tokens) {
    values.push_back(static_cast<GLfloat>(token));
    if (token == GL_POLYGON_TOKEN) values.push_back(static_cast<GLfloat>(vertices.size()));
    for (int v : vertices) values.insert(values.end(), {shape.vertices[v].x, shape.vertices[v].y, 0.5f});
  }
  return values;
}

// Twice the signed area of a GL_3D_COLOR polygon record's vertices at
// `values` (x, y, z and four colour values each): positive when
// counter-clockwise.
double signedArea(const GLfloat* values, int count) {
  double area = 0;
  for (int k = 0; k < count; ++k) {
    const GLfloat* p = values + 7 * k;
    const GLfloat* q = values + 7 * ((k + 1) % count);
    area += static_cast<double>(p[0]) * q[1] - static_cast<double>(q[0]) * p[1];
  }
  return area;
}

struct FeedbackCase {
  const char* name;
  FedShape shape;
  std::function<void()> state;
  // GL_3D: the records expected exactly. Else GL_3D_COLOR, checked by
  // `check` (the values fed back).
  std::vector<std::pair<GLenum, std::vector<int>>> tokens;
  std::function<void(const std::vector<GLfloat>&)> check = {};
};

// A counter-clockwise fan of two triangles; a strip and a quad strip of
// counter-clockwise members.
const FedShape kFan{GL_TRIANGLE_FAN, {{32, 32}, {50, 32}, {50, 50}, {32, 50}}};
const FedShape kStrip{GL_TRIANGLE_STRIP, {{10, 10}, {40, 10}, {10, 40}, {40, 40}, {10, 70}}};
const FedShape kQuadStrip{GL_QUAD_STRIP, {{10, 10}, {40, 10}, {10, 40}, {40, 40}, {10, 70}, {40, 70}}};

// One flat-shaded triangle past the window's right edge (x 320), with its
// back face culled: the clipped polygon comes back counter-clockwise, its
// first vertex in the colour flat shading gives it (the triangle's last
// vertex's, kFeedbackColours[last]).
std::function<void(const std::vector<GLfloat>&)> clippedCounterClockwise(int last) {
  return [last](const std::vector<GLfloat>& values) {
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values[0], static_cast<GLfloat>(GL_POLYGON_TOKEN));
    const int count = static_cast<int>(values[1]);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(values.size(), 2u + 7u * 4u);
    EXPECT_GT(signedArea(values.data() + 2, count), 0.0);
    const GLfloat* c = kFeedbackColours[last];
    EXPECT_EQ((std::vector<GLfloat>(values.begin() + 5, values.begin() + 9)), (std::vector<GLfloat>{c[0], c[1], c[2], 1}));
  };
}

// The records of kFan outlined: each triangle's edges.
const std::vector<std::pair<GLenum, std::vector<int>>> kFanOutlined = {
    {GL_LINE_RESET_TOKEN, {0, 1}}, {GL_LINE_TOKEN, {1, 2}}, {GL_LINE_TOKEN, {2, 0}},
    {GL_LINE_RESET_TOKEN, {0, 2}}, {GL_LINE_TOKEN, {2, 3}}, {GL_LINE_TOKEN, {3, 0}}};

void outlined() { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }

void cullBack() {
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
}

const FeedbackCase kWindings[] = {
    {"a fan", kFan, {}, {{GL_POLYGON_TOKEN, {0, 1, 2}}, {GL_POLYGON_TOKEN, {0, 2, 3}}}},
    {"a strip",
     kStrip,
     {},
     {{GL_POLYGON_TOKEN, {0, 1, 2}}, {GL_POLYGON_TOKEN, {2, 1, 3}}, {GL_POLYGON_TOKEN, {2, 3, 4}}}},
    {"a quad strip", kQuadStrip, {}, {{GL_POLYGON_TOKEN, {0, 1, 3, 2}}, {GL_POLYGON_TOKEN, {2, 3, 5, 4}}}},
    {"a strip whose back faces are culled",
     {GL_TRIANGLE_STRIP, {{10, 10}, {40, 10}, {10, 40}, {40, 40}, {70, 10}}},
     cullBack,
     {{GL_POLYGON_TOKEN, {0, 1, 2}}, {GL_POLYGON_TOKEN, {2, 1, 3}}}},
    {"a fan whose front faces, clockwise, are culled",
     kFan,
     [] {
       glFrontFace(GL_CW);
       glEnable(GL_CULL_FACE);
       glCullFace(GL_FRONT);
     },
     {{GL_POLYGON_TOKEN, {0, 1, 2}}, {GL_POLYGON_TOKEN, {0, 2, 3}}}},
    {"a fan outlined", kFan, outlined, kFanOutlined},
    {"a quad strip as points",
     kQuadStrip,
     [] { glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); },
     {{GL_POINT_TOKEN, {0}},
      {GL_POINT_TOKEN, {1}},
      {GL_POINT_TOKEN, {3}},
      {GL_POINT_TOKEN, {2}},
      {GL_POINT_TOKEN, {2}},
      {GL_POINT_TOKEN, {3}},
      {GL_POINT_TOKEN, {5}},
      {GL_POINT_TOKEN, {4}}}},
    {"a flat fan triangle clipped",
     {GL_TRIANGLE_FAN, {{280, 20}, {350, 20}, {280, 80}}},
     [] {
       glShadeModel(GL_FLAT);
       cullBack();
     },
     {},
     clippedCounterClockwise(2)},
    // The first triangle has no area: back-facing, culled.
    {"a flat strip's odd triangle clipped",
     {GL_TRIANGLE_STRIP, {{350, 20}, {350, 20}, {280, 20}, {280, 80}}},
     [] {
       glShadeModel(GL_FLAT);
       cullBack();
     },
     {},
     clippedCounterClockwise(3)},
};

// Edge flags mark the boundary edges of independent triangles, quads and
// polygons only (GL 1.1 2.6.2): strips, fans and quad strips fed back
// outlined or as points give every edge and every vertex, whatever flags
// were given or are current, as GL draws them; also the polygon clipping
// leaves of a strip member.
void outlinedHidden() {
  outlined();
  glEdgeFlag(GL_FALSE);
}

// GL_3D_COLOR records of one outlined polygon of `count` vertices: its
// edges, one after the other.
std::function<void(const std::vector<GLfloat>&)> everyEdge(int count) {
  return [count](const std::vector<GLfloat>& values) {
    std::vector<GLfloat> tokens;
    for (std::size_t at = 0; at < values.size(); at += 1 + 2 * 7) tokens.push_back(values[at]);
    std::vector<GLfloat> expected(static_cast<std::size_t>(count), static_cast<GLfloat>(GL_LINE_TOKEN));
    expected[0] = static_cast<GLfloat>(GL_LINE_RESET_TOKEN);
    EXPECT_EQ(values.size(), static_cast<std::size_t>(count) * (1 + 2 * 7));
    EXPECT_EQ(tokens, expected);
  };
}

const FeedbackCase kEdgeFlagCases[] = {
    {"a fan outlined after glEdgeFlag(GL_FALSE)", kFan, outlinedHidden, kFanOutlined},
    {"a strip outlined with its edge flags given",
     {kStrip.mode, kStrip.vertices, {true, false, false, true, false}},
     outlined,
     {{GL_LINE_RESET_TOKEN, {0, 1}},
      {GL_LINE_TOKEN, {1, 2}},
      {GL_LINE_TOKEN, {2, 0}},
      {GL_LINE_RESET_TOKEN, {2, 1}},
      {GL_LINE_TOKEN, {1, 3}},
      {GL_LINE_TOKEN, {3, 2}},
      {GL_LINE_RESET_TOKEN, {2, 3}},
      {GL_LINE_TOKEN, {3, 4}},
      {GL_LINE_TOKEN, {4, 2}}}},
    {"a quad strip outlined after glEdgeFlag(GL_FALSE)",
     kQuadStrip,
     outlinedHidden,
     {{GL_LINE_RESET_TOKEN, {0, 1}},
      {GL_LINE_TOKEN, {1, 3}},
      {GL_LINE_TOKEN, {3, 2}},
      {GL_LINE_TOKEN, {2, 0}},
      {GL_LINE_RESET_TOKEN, {2, 3}},
      {GL_LINE_TOKEN, {3, 5}},
      {GL_LINE_TOKEN, {5, 4}},
      {GL_LINE_TOKEN, {4, 2}}}},
    {"a fan as points after glEdgeFlag(GL_FALSE)",
     kFan,
     [] {
       glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
       glEdgeFlag(GL_FALSE);
     },
     {{GL_POINT_TOKEN, {0}},
      {GL_POINT_TOKEN, {1}},
      {GL_POINT_TOKEN, {2}},
      {GL_POINT_TOKEN, {0}},
      {GL_POINT_TOKEN, {2}},
      {GL_POINT_TOKEN, {3}}}},
    // A strip triangle past the window's right edge (x 320), clipped to
    // four vertices.
    {"a strip triangle clipped, outlined after glEdgeFlag(GL_FALSE)",
     {GL_TRIANGLE_STRIP, {{280, 20}, {350, 20}, {280, 80}}},
     outlinedHidden,
     {},
     everyEdge(4)},
    // Independent triangles keep their flags.
    {"a triangle outlined with its second edge hidden",
     {GL_TRIANGLES, {{10, 10}, {40, 10}, {10, 40}}, {true, false, true}},
     outlined,
     {{GL_LINE_RESET_TOKEN, {0, 1}}, {GL_LINE_TOKEN, {2, 0}}}},
};

class FeedbackRoad : public BothPathsRoad {
 protected:
  // Each case fed back in a fresh context: GL_3D compared with its tokens,
  // or GL_3D_COLOR given to its check.
  void feedBack(std::span<const FeedbackCase> cases) {
    GlWindow w;
    ASSERT_NO_FATAL_FAILURE(openWindow(w, 16, 16, kWidth, kHeight));
    for (const FeedbackCase& c : cases) {
      SCOPED_TRACE(c.name);
      inFreshContext(w, [&] {
        windowOrtho();
        if (c.state) c.state();
        const bool exact = !c.check;
        std::vector<GLfloat> values(256, -7.0f);
        glFeedbackBuffer(static_cast<GLsizei>(values.size()), exact ? GL_3D : GL_3D_COLOR, values.data());
        glRenderMode(GL_FEEDBACK);
        issue(c.shape);
        const GLint written = glRenderMode(GL_RENDER);
        ASSERT_GE(written, 0);
        values.resize(static_cast<std::size_t>(written));
        if (exact) {
          // (The window transform of a whole position may land a rounding off.)
          EXPECT_THAT(values, ::testing::Pointwise(::testing::FloatNear(1e-3f), records(c.shape, c.tokens)));
        } else {
          c.check(values);
        }
      });
    }
    EXPECT_TRUE(everyEscapeSucceeded());
    EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
    EXPECT_TRUE(qlp::destroyWindow(w.window));
  }
};

using FeedbackWindingRoad = FeedbackRoad;

TEST_P(FeedbackWindingRoad, TrianglesComeBackWoundAsGlFacedThem) { feedBack(kWindings); }

TEST_P(FeedbackRoad, StripsAndFansComeBackWithEveryEdgeWhateverTheirEdgeFlags) { feedBack(kEdgeFlagCases); }

INSTANTIATE_TEST_SUITE_P(BothPaths, FeedbackWindingRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);
INSTANTIATE_TEST_SUITE_P(BothPaths, FeedbackRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

}  // namespace
}  // namespace qltest
