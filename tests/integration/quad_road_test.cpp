// Quads on the road, on both paths (the board's geometry, and the device
// module's own with the acceleration off): outlines and vertices of the
// polygon modes, made at once, from a list and through glDrawElements, read
// back by a few probes each; GL 1.1 draws a quad's boundary edges whose
// edge flags are set, never the diagonal it may be split along.
#include <cstdlib>
#include <vector>

#include "road_fixture.h"

namespace qltest {
namespace {

constexpr int kSize = 96;

// A window pixel, and whether anything is drawn within a pixel of it.
struct Probe {
  int x;
  int y;
  bool drawn;
};

struct OutlineVertex {
  float x;
  float y;
  bool edge = true;
};

struct OutlineCase {
  const char* name;
  GLenum polygonMode;
  GLenum mode;
  std::vector<OutlineVertex> vertices;
  std::vector<Probe> probes;
};

// Two quads, the first with its edge from the second vertex to the third
// hidden; the pixel centres lie on their edges.
const std::vector<OutlineVertex> kQuads = {
    {10.5f, 10.5f}, {40.5f, 10.5f, false}, {40.5f, 40.5f}, {10.5f, 40.5f},
    {50.5f, 50.5f}, {85.5f, 50.5f},        {85.5f, 85.5f}, {50.5f, 85.5f},
};
// A strip of two quads over [10, 40] and [40, 70] x [10, 40].
const std::vector<OutlineVertex> kQuadStrip = {
    {10.5f, 10.5f}, {10.5f, 40.5f}, {40.5f, 10.5f}, {40.5f, 40.5f}, {70.5f, 10.5f}, {70.5f, 40.5f},
};

const OutlineCase kOutlines[] = {
    {"quads outlined: the boundary edges whose flags are set, no diagonal",
     GL_LINE,
     GL_QUADS,
     kQuads,
     {
         {25, 10, true},   {40, 25, false}, {25, 40, true},  {10, 25, true},   // the first quad's edges
         {18, 18, false},  {32, 32, false}, {32, 18, false}, {18, 32, false},  // its diagonals
         {68, 50, true},   {85, 68, true},  {68, 85, true},  {50, 68, true},   // the second's
         {60, 60, false},  {76, 76, false}, {76, 60, false}, {60, 76, false},
     }},
    {"a quad strip outlined: every quad's four edges, no diagonal",
     GL_LINE,
     GL_QUAD_STRIP,
     kQuadStrip,
     {
         {10, 25, true},  {25, 40, true},  {40, 25, true},  {25, 10, true},  {55, 40, true},  {70, 25, true},
         {55, 10, true},  {18, 32, false}, {32, 18, false}, {18, 18, false}, {32, 32, false}, {48, 32, false},
         {62, 18, false}, {48, 18, false}, {62, 32, false},
     }},
    {"quads as points: the vertices that begin a boundary edge",
     GL_POINT,
     GL_QUADS,
     kQuads,
     {{10, 10, true}, {40, 10, false}, {40, 40, true}, {10, 40, true}, {50, 50, true}, {85, 85, true}}},
    {"a polygon outlined, as a control",
     GL_LINE,
     GL_POLYGON,
     {kQuads.begin(), kQuads.begin() + 4},
     {{25, 10, true}, {40, 25, false}, {25, 40, true}, {10, 25, true}, {18, 18, false}, {32, 18, false}}},
};

enum class Source { Immediate, List, Elements };
constexpr Source kSources[] = {Source::Immediate, Source::List, Source::Elements};
const char* nameOf(Source s) {
  return s == Source::Immediate ? "made at once" : s == Source::List ? "from a list" : "through glDrawElements";
}

void issue(const OutlineCase& c) {
  glBegin(c.mode);
  for (const OutlineVertex& v : c.vertices) {
    glEdgeFlag(v.edge ? GL_TRUE : GL_FALSE);
    glVertex2f(v.x, v.y);
  }
  glEnd();
  glEdgeFlag(GL_TRUE);
}

void draw(const OutlineCase& c, Source source) {
  constexpr GLuint kList = 1;
  switch (source) {
    case Source::Immediate:
      issue(c);
      break;
    case Source::List:
      glNewList(kList, GL_COMPILE);
      issue(c);
      glEndList();
      glCallList(kList);
      glDeleteLists(kList, 1);
      break;
    case Source::Elements: {
      std::vector<GLfloat> positions;
      std::vector<GLboolean> edges;
      std::vector<GLubyte> indices;
      for (const OutlineVertex& v : c.vertices) {
        indices.push_back(static_cast<GLubyte>(edges.size()));
        positions.push_back(v.x);
        positions.push_back(v.y);
        edges.push_back(v.edge ? GL_TRUE : GL_FALSE);
      }
      glVertexPointer(2, GL_FLOAT, 0, positions.data());
      glEdgeFlagPointer(0, edges.data());
      glEnableClientState(GL_VERTEX_ARRAY);
      glEnableClientState(GL_EDGE_FLAG_ARRAY);
      glDrawElements(c.mode, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_BYTE, indices.data());
      glDisableClientState(GL_VERTEX_ARRAY);
      glDisableClientState(GL_EDGE_FLAG_ARRAY);
      break;
    }
  }
}

// The window read back: whether anything is drawn within a pixel of (x, y).
class Picture {
 public:
  Picture() : rgba_(std::size_t{kSize} * kSize * 4) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
  }
  bool drawnNear(int x, int y) const {
    for (int j = y - 1; j <= y + 1; ++j) {
      for (int i = x - 1; i <= x + 1; ++i) {
        if (i < 0 || j < 0 || i >= kSize || j >= kSize) continue;
        const std::size_t at = (std::size_t{static_cast<unsigned>(j)} * kSize + static_cast<unsigned>(i)) * 4;
        if (rgba_[at] != 0 || rgba_[at + 1] != 0 || rgba_[at + 2] != 0) return true;
      }
    }
    return false;
  }

 private:
  std::vector<GLubyte> rgba_;
};

using QuadRoad = BothPathsRoad;

TEST_P(QuadRoad, OutlinesDrawTheBoundaryEdgesWhoseFlagsAreSet) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(openWindow(w, 40, 40, kSize, kSize));
  for (const OutlineCase& c : kOutlines) {
    for (const Source source : kSources) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << nameOf(source));
      w.context = wglCreateContext(w.dc);
      ASSERT_NE(w.context, nullptr);
      ASSERT_TRUE(wglMakeCurrent(w.dc, w.context));
      glMatrixMode(GL_PROJECTION);
      glOrtho(0, kSize, 0, kSize, -1, 1);
      glMatrixMode(GL_MODELVIEW);
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glPolygonMode(GL_FRONT_AND_BACK, c.polygonMode);
      glColor3f(1, 1, 1);
      draw(c, source);
      const Picture picture;
      for (const Probe& p : c.probes) {
        EXPECT_EQ(picture.drawnNear(p.x, p.y), p.drawn) << "at " << p.x << ", " << p.y;
      }
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
      EXPECT_TRUE(wglDeleteContext(w.context));
      w.context = nullptr;
    }
  }
  EXPECT_TRUE(boardClean());
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(w.window));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, QuadRoad, ::testing::Values(Path::Hardware, Path::Software), BothPathsRoad::name);

}  // namespace
}  // namespace qltest
