// Quads on the road, on both paths (the board's geometry, and the device
// module's own with the acceleration off), made at once, from a list, and
// through glDrawArrays and glDrawElements, read back by a few probes each:
// outlines and vertices of the polygon modes (GL 1.1 draws a quad's boundary
// edges whose edge flags are set, never the diagonal it may be split along;
// separate triangles keep their hidden edges hidden where a list compiled
// to merge would make them a strip), also with the display tab's option
// that sends quads as triangles; strips,
// fans and quad strips outlined, whose edge flags GL ignores, also textured
// on a board without its texture unit (the device module's software-textured
// rasterizers); and the colour of flat-shaded quads with that option (a quad
// takes its last vertex's colour). Wide points just outside the view volume,
// which GL discards whole, and outlines drawn after a primitive clipped away.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "road_fixture.h"
#include "tab_program.h"

namespace qltest {
namespace {

constexpr int kSize = 96;

struct ShapeVertex {
  float x;
  float y;
  bool edge = true;
  int colour = 0;  // kColours' index
};

// Colours of 0 and 1 components, exact in every channel: black is 0, white 7.
constexpr std::uint32_t kColours[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
GLfloat channel(int colour, int c) { return static_cast<GLfloat>(colour >> c & 1); }

// A primitive as the calls give it: edge flags only where `edgeFlags` asks
// (a list holding them is not compiled into device chunks); with
// `hiddenBefore`, glEdgeFlag(GL_FALSE) once before glBegin instead.
struct Shape {
  GLenum mode;
  std::vector<ShapeVertex> vertices;
  bool edgeFlags = false;
  bool hiddenBefore = false;
};

// Two quads, the first with its edge from the second vertex to the third
// hidden; the pixel centres lie on their edges. White, but for the flat
// cases' own colours.
const std::vector<ShapeVertex> kQuads = {
    {10.5f, 10.5f, true, 1}, {40.5f, 10.5f, false, 2}, {40.5f, 40.5f, true, 4}, {10.5f, 40.5f, true, 3},
    {50.5f, 50.5f, true, 6}, {85.5f, 50.5f, true, 5},  {85.5f, 85.5f, true, 0}, {50.5f, 85.5f, true, 7},
};
// A strip of two quads over [10, 40] and [40, 70] x [10, 40].
const std::vector<ShapeVertex> kQuadStrip = {
    {10.5f, 10.5f, true, 1}, {10.5f, 40.5f, true, 2}, {40.5f, 10.5f, true, 4},
    {40.5f, 40.5f, true, 3}, {70.5f, 10.5f, true, 6}, {70.5f, 40.5f, true, 5},
};

enum class Source { Immediate, List, Arrays, Elements };
constexpr Source kSources[] = {Source::Immediate, Source::List, Source::Arrays, Source::Elements};
const char* nameOf(Source s) {
  switch (s) {
    case Source::Immediate: return "made at once";
    case Source::List: return "from a list";
    case Source::Arrays: return "through glDrawArrays";
    default: return "through glDrawElements";
  }
}

void issue(const Shape& shape, bool coloured) {
  if (shape.hiddenBefore) glEdgeFlag(GL_FALSE);
  glBegin(shape.mode);
  for (const ShapeVertex& v : shape.vertices) {
    if (shape.edgeFlags) glEdgeFlag(v.edge ? GL_TRUE : GL_FALSE);
    if (coloured) glColor3f(channel(v.colour, 0), channel(v.colour, 1), channel(v.colour, 2));
    glVertex3f(v.x, v.y, 0.0f);
  }
  glEnd();
  glEdgeFlag(GL_TRUE);
}

// The shape drawn from `source`; coloured: each vertex in its own colour,
// else in the current colour.
void draw(const Shape& shape, Source source, bool coloured) {
  constexpr GLuint kList = 1;
  if (source == Source::Immediate) {
    issue(shape, coloured);
    return;
  }
  if (source == Source::List) {
    glNewList(kList, GL_COMPILE);
    issue(shape, coloured);
    glEndList();
    glCallList(kList);
    glDeleteLists(kList, 1);
    return;
  }
  std::vector<GLfloat> positions;
  std::vector<GLfloat> colours;
  std::vector<GLboolean> edges;
  std::vector<GLubyte> indices;
  for (const ShapeVertex& v : shape.vertices) {
    indices.push_back(static_cast<GLubyte>(edges.size()));
    positions.insert(positions.end(), {v.x, v.y, 0.0f});
    for (int c = 0; c < 3; ++c) colours.push_back(channel(v.colour, c));
    edges.push_back(v.edge ? GL_TRUE : GL_FALSE);
  }
  glVertexPointer(3, GL_FLOAT, 0, positions.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  if (coloured) {
    glColorPointer(3, GL_FLOAT, 0, colours.data());
    glEnableClientState(GL_COLOR_ARRAY);
  }
  if (shape.edgeFlags) {
    glEdgeFlagPointer(0, edges.data());
    glEnableClientState(GL_EDGE_FLAG_ARRAY);
  }
  if (shape.hiddenBefore) glEdgeFlag(GL_FALSE);
  const auto count = static_cast<GLsizei>(indices.size());
  if (source == Source::Arrays) {
    glDrawArrays(shape.mode, 0, count);
  } else {
    glDrawElements(shape.mode, count, GL_UNSIGNED_BYTE, indices.data());
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_EDGE_FLAG_ARRAY);
  glEdgeFlag(GL_TRUE);
}

// The window read back.
class Picture {
 public:
  Picture() : rgba_(std::size_t{kSize} * kSize * 4) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
  }
  std::uint32_t rgb(int x, int y) const {
    const std::size_t at = (std::size_t{static_cast<unsigned>(y)} * kSize + static_cast<unsigned>(x)) * 4;
    return std::uint32_t{rgba_[at]} << 16 | std::uint32_t{rgba_[at + 1]} << 8 | rgba_[at + 2];
  }
  // Whether anything is drawn within a pixel of (x, y) on black.
  bool drawnNear(int x, int y) const {
    for (int j = y - 1; j <= y + 1; ++j) {
      for (int i = x - 1; i <= x + 1; ++i) {
        if (i >= 0 && j >= 0 && i < kSize && j < kSize && rgb(i, j) != 0) return true;
      }
    }
    return false;
  }
  // How many pixels within `reach` of (x, y) are not black.
  int drawnAround(int x, int y, int reach) const {
    int count = 0;
    for (int j = std::max(y - reach, 0); j <= std::min(y + reach, kSize - 1); ++j) {
      for (int i = std::max(x - reach, 0); i <= std::min(x + reach, kSize - 1); ++i) count += rgb(i, j) != 0;
    }
    return count;
  }

 private:
  std::vector<GLubyte> rgba_;
};

// ---- Outlines ----

// A window pixel, and whether anything is drawn within a pixel of it.
struct Probe {
  int x;
  int y;
  bool drawn;
};

// The polygon mode set for both faces, or for the back face alone with the
// quads drawn back-facing (clockwise taken as the front).
struct OutlineCase {
  const char* name;
  GLenum polygonMode;
  Shape shape;
  std::vector<Probe> probes;
  bool backOnly = false;
};

// The probes of kQuads outlined: every boundary edge but the hidden one,
// none on the diagonals.
const std::vector<Probe> kQuadsOutlineProbes = {
    {25, 10, true},   {40, 25, false}, {25, 40, true},  {10, 25, true},   // the first quad's edges
    {18, 18, false},  {32, 32, false}, {32, 18, false}, {18, 32, false},  // its diagonals
    {68, 50, true},   {85, 68, true},  {68, 85, true},  {50, 68, true},   // the second's
    {60, 60, false},  {76, 76, false}, {76, 60, false}, {60, 76, false},
};

// The four triangles the strip kQuadStrip makes, as separate triangles in
// the strip's own vertex order (a list compiled to merge would draw them
// as that strip), every edge flag false.
std::vector<ShapeVertex> hiddenStripTriangles() {
  std::vector<ShapeVertex> triangles;
  for (std::size_t k = 0; k + 2 < kQuadStrip.size(); ++k) {
    for (const std::size_t at : k % 2 == 0 ? std::array{k, k + 1, k + 2} : std::array{k + 1, k, k + 2}) {
      ShapeVertex v = kQuadStrip[at];
      v.edge = false;
      triangles.push_back(v);
    }
  }
  return triangles;
}

const OutlineCase kOutlines[] = {
    {"quads outlined: the boundary edges whose flags are set, no diagonal", GL_LINE, {GL_QUADS, kQuads, true},
     kQuadsOutlineProbes},
    {"quads outlined on the back face alone", GL_LINE, {GL_QUADS, kQuads, true}, kQuadsOutlineProbes, true},
    // (Lists set to merge compile these into device chunks.)
    {"quads outlined without edge flags: every edge, no diagonal",
     GL_LINE,
     {GL_QUADS, kQuads},
     {{40, 25, true}, {25, 10, true}, {18, 18, false}, {32, 32, false}, {32, 18, false}, {18, 32, false}}},
    {"a quad strip outlined without edge flags",
     GL_LINE,
     {GL_QUAD_STRIP, kQuadStrip},
     {{40, 25, true}, {55, 40, true}, {18, 32, false}, {32, 18, false}, {48, 32, false}, {62, 18, false}}},
    {"a quad strip outlined: every quad's four edges, no diagonal",
     GL_LINE,
     {GL_QUAD_STRIP, kQuadStrip, true},
     {
         {10, 25, true},  {25, 40, true},  {40, 25, true},  {25, 10, true},  {55, 40, true},  {70, 25, true},
         {55, 10, true},  {18, 32, false}, {32, 18, false}, {18, 18, false}, {32, 32, false}, {48, 32, false},
         {62, 18, false}, {48, 18, false}, {62, 32, false},
     }},
    {"quads as points: the vertices that begin a boundary edge",
     GL_POINT,
     {GL_QUADS, kQuads, true},
     {{10, 10, true}, {40, 10, false}, {40, 40, true}, {10, 40, true}, {50, 50, true}, {85, 85, true}}},
    {"triangles of a strip outlined, their edge flags false: no edge",
     GL_LINE,
     {GL_TRIANGLES, hiddenStripTriangles(), true},
     {{10, 25, false}, {25, 40, false}, {25, 10, false}, {40, 25, false}, {55, 10, false}, {55, 40, false},
      {70, 25, false}, {18, 32, false}, {32, 18, false}, {48, 32, false}, {62, 18, false}}},
    {"triangles of a strip outlined after glEdgeFlag(GL_FALSE): no edge",
     GL_LINE,
     {GL_TRIANGLES, hiddenStripTriangles(), false, true},
     {{10, 25, false}, {25, 40, false}, {25, 10, false}, {40, 25, false}, {55, 10, false}, {55, 40, false},
      {70, 25, false}, {18, 32, false}, {32, 18, false}, {48, 32, false}, {62, 18, false}}},
    {"triangles of a strip as points after glEdgeFlag(GL_FALSE): no vertex",
     GL_POINT,
     {GL_TRIANGLES, hiddenStripTriangles(), false, true},
     {{10, 10, false}, {10, 40, false}, {40, 10, false}, {40, 40, false}, {70, 10, false}, {70, 40, false}}},
    {"a polygon outlined, as a control",
     GL_LINE,
     {GL_POLYGON, {kQuads.begin(), kQuads.begin() + 4}, true},
     {{25, 10, true}, {40, 25, false}, {25, 40, true}, {10, 25, true}, {18, 18, false}, {32, 18, false}}},
};

// Strips, fans and quad strips with every edge flag false: GL ignores edge
// flags there and draws every edge (and, as points, every vertex).
std::vector<ShapeVertex> hidden(std::vector<ShapeVertex> vertices) {
  for (ShapeVertex& v : vertices) v.edge = false;
  return vertices;
}

const OutlineCase kEveryEdge[] = {
    {"a strip outlined, its edge flags false: every triangle's edges",
     GL_LINE,
     {GL_TRIANGLE_STRIP, hidden(kQuadStrip), true},
     {{10, 25, true}, {25, 40, true}, {25, 10, true}, {40, 25, true}, {55, 10, true}, {55, 40, true}, {70, 25, true},
      {18, 32, true}, {32, 18, true}, {48, 32, true}, {62, 18, true}, {18, 18, false}, {62, 32, false}}},
    {"a fan outlined, its edge flags false",
     GL_LINE,
     {GL_TRIANGLE_FAN, hidden({kQuads.begin(), kQuads.begin() + 4}), true},
     {{25, 10, true}, {40, 25, true}, {25, 40, true}, {10, 25, true}, {18, 18, true}, {32, 32, true}, {32, 18, false}}},
    {"a quad strip outlined, its edge flags false",
     GL_LINE,
     {GL_QUAD_STRIP, hidden(kQuadStrip), true},
     {{10, 25, true}, {25, 40, true}, {40, 25, true}, {25, 10, true}, {55, 40, true}, {70, 25, true}, {55, 10, true},
      {18, 32, false}, {32, 18, false}}},
    {"a fan as points, its edge flags false",
     GL_POINT,
     {GL_TRIANGLE_FAN, hidden({kQuads.begin(), kQuads.begin() + 4}), true},
     {{10, 10, true}, {40, 10, true}, {40, 40, true}, {10, 40, true}, {25, 10, false}}},
};

// ---- Flat shading ----

// A window pixel and the colour (kColours' index) it must have.
struct ColourProbe {
  int x;
  int y;
  int colour;
};

// Probes on both sides of each quad's diagonals: a quad takes the colour of
// its last vertex (GL_QUADS: the fourth; GL_QUAD_STRIP: 2i + 4 of quad i,
// counting both from 1).
struct FlatCase {
  const char* name;
  Shape shape;
  std::vector<ColourProbe> probes;
};

const FlatCase kFlat[] = {
    {"flat quads",
     {GL_QUADS, kQuads},
     {{32, 18, 3}, {18, 32, 3}, {32, 32, 3}, {18, 18, 3}, {76, 60, 7}, {60, 76, 7}, {76, 76, 7}, {60, 60, 7}}},
    {"a flat quad strip",
     {GL_QUAD_STRIP, kQuadStrip},
     {{18, 18, 3}, {32, 32, 3}, {18, 32, 3}, {32, 18, 3}, {48, 18, 5}, {62, 32, 5}, {48, 32, 5}, {62, 18, 5}}},
};

class QuadRoad : public BothPathsRoad {
 protected:
  void SetUp() override {
    BothPathsRoad::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(openWindow(w, 40, 40, kSize, kSize));
  }
  void TearDown() override {
    if (w.window != nullptr) {
      EXPECT_TRUE(boardClean());
      EXPECT_TRUE(everyEscapeSucceeded());
      EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
      EXPECT_TRUE(qlp::destroyWindow(w.window));
    }
    BothPathsRoad::TearDown();
  }
  // `body` in a fresh context whose object coordinates are window
  // coordinates, over the window cleared to `clear`; then the window read
  // back, and no GL error.
  Picture drawn(const GLfloat (&clear)[3], const std::function<void()>& body) {
    std::optional<Picture> picture;
    inFreshContext(w, [&] {
      glMatrixMode(GL_PROJECTION);
      glOrtho(0, kSize, 0, kSize, -1, 1);
      glMatrixMode(GL_MODELVIEW);
      glClearColor(clear[0], clear[1], clear[2], 0);
      glClear(GL_COLOR_BUFFER_BIT);
      body();
      picture.emplace();
    });
    return picture ? *picture : Picture{};
  }

  // Every outline case from every source, probed; textured: with a white
  // texture replacing the colour.
  void drawOutlines(std::span<const OutlineCase> cases = kOutlines, bool textured = false) {
    for (const OutlineCase& c : cases) {
      for (const Source source : kSources) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << nameOf(source) << (textured ? ", textured" : ""));
        const Picture picture = drawn({0, 0, 0}, [&] {
          if (c.backOnly) glFrontFace(GL_CW);
          glPolygonMode(c.backOnly ? GL_BACK : GL_FRONT_AND_BACK, c.polygonMode);
          glColor3f(1, 1, 1);
          if (textured) {
            const GLubyte white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            glEnable(GL_TEXTURE_2D);
          }
          draw(c.shape, source, false);
        });
        for (const Probe& p : c.probes) {
          EXPECT_EQ(picture.drawnNear(p.x, p.y), p.drawn) << "at " << p.x << ", " << p.y;
        }
      }
    }
  }

  // "Quad Strips to Tri Strips" on through the display tab, with lists
  // compiled as given or to merge (into device chunks), for the next
  // contexts.
  static void applyQuadsAsTriangles(bool merging) {
    const ProgramRun tab = qltab(std::string("Options check 'Quad Strips to Tri Strips' on check 'Optimize DL Execution' ") +
                                 (merging ? "on" : "off") + " apply");
    ASSERT_EQ(tab.status, 0) << tab.output;
  }

  GlWindow w;
};

TEST_P(QuadRoad, OutlinesDrawTheBoundaryEdgesWhoseFlagsAreSet) { drawOutlines(); }

// "Quad Strips to Tri Strips" applied through the display tab: smooth-shaded
// quads go out as triangles while filled, yet outlined or as points they
// still show only their boundary edges (lists compiled as given and
// compiled to merge).
TEST_P(QuadRoad, OutlinesDrawNoDiagonalWithQuadsSentAsTriangles) {
  for (const bool merging : {false, true}) {
    SCOPED_TRACE(merging ? "lists merged" : "lists as given");
    ASSERT_NO_FATAL_FAILURE(applyQuadsAsTriangles(merging));
    drawOutlines();
  }
}

// "Quad Strips to Tri Strips" applied through the display tab, with lists
// compiled as given and compiled to merge (into device chunks).
TEST_P(QuadRoad, FlatQuadsTakeTheirLastVertexsColourAsTriangles) {
  for (const bool merging : {false, true}) {
    ASSERT_NO_FATAL_FAILURE(applyQuadsAsTriangles(merging));
    for (const FlatCase& c : kFlat) {
      for (const Source source : kSources) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << nameOf(source) << (merging ? ", lists merged" : ""));
        const Picture picture = drawn({0.5f, 0.5f, 0.5f}, [&] {
          glShadeModel(GL_FLAT);
          draw(c.shape, source, true);
        });
        for (const ColourProbe& p : c.probes) {
          EXPECT_EQ(picture.rgb(p.x, p.y), kColours[p.colour]) << std::hex << "at " << std::dec << p.x << ", " << p.y;
        }
      }
    }
  }
  // The option still holds for smooth shading: a fan for every quad.
  if (GetParam() == Path::Hardware) {
    const std::size_t before = hw().executedWrites().size();
    drawn({0, 0, 0}, [] { draw({GL_QUADS, kQuads}, Source::Immediate, true); });
    std::vector<std::uint32_t> codes;
    const std::vector<board::RegWrite> writes = hw().executedWrites();
    for (std::size_t i = before; i < writes.size(); ++i) {
      if (writes[i].reg == 0xCB0020) codes.push_back(writes[i].value);
    }
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{6, 6, 6}));
  }
}

// ---- Clipped points ----

// A point of size 7 at a vertex, drawn beside one in the middle of the
// window (so that the clipper, which drops a primitive wholly outside one
// plane at once, takes the points one by one), and whether any of it is
// drawn: GL clips a point by its vertex alone, so that one outside the view
// volume is discarded whole, however much of its square would fall in the
// window.
struct WidePointCase {
  const char* name;
  GLfloat x;
  GLfloat y;
  GLfloat z;
  bool drawn;
};

const WidePointCase kWidePoints[] = {
    {"left of the window", -1, 48, 0, false},
    {"right of the window", kSize + 1, 48, 0, false},
    {"below the window", 48, -1, 0, false},
    {"above the window", 48, kSize + 1, 0, false},
    {"in front of the near plane", 20, 20, 2, false},
    {"behind the far plane", 20, 20, -2, false},
    {"inside, by the left edge", 1, 48, 0, true},
    {"inside, by the top edge", 48, kSize - 1, 0, true},
};

TEST_P(QuadRoad, AWidePointOutsideTheViewVolumeIsNotDrawn) {
  constexpr int kMiddle = 70;
  for (const WidePointCase& c : kWidePoints) {
    SCOPED_TRACE(c.name);
    const Picture picture = drawn({0, 0, 0}, [&] {
      glPointSize(7);
      glColor3f(1, 1, 1);
      glBegin(GL_POINTS);
      glVertex3f(c.x, c.y, c.z);
      glVertex3f(kMiddle, kMiddle, 0);
      glEnd();
    });
    EXPECT_GT(picture.drawnAround(kMiddle, kMiddle, 4), 0) << "the point in the middle";
    const int around = picture.drawnAround(static_cast<int>(c.x), static_cast<int>(c.y), 4);
    if (c.drawn) {
      EXPECT_GT(around, 0);
    } else {
      EXPECT_EQ(around, 0);
    }
  }
}

// What a primitive clipped away leaves behind: nothing. Quads outlined or as
// points without edge flags of their own, drawn after it in the same
// context and then in a new one, show every edge or every vertex.
struct ClippedBeforeCase {
  const char* name;
  GLenum mode;
  std::vector<std::array<GLfloat, 2>> vertices;
};

const ClippedBeforeCase kClippedBefore[] = {
    {"points outside on both sides", GL_POINTS, {{kSize + 6, 48}, {-10, 48}}},
    {"points far outside on both sides", GL_POINTS, {{1e4f, 48}, {-1e4f, 48}}},
    {"a line strip leaving the view volume", GL_LINE_STRIP, {{48, 90}, {200, 90}}},
};

const OutlineCase kAfterClipped[] = {
    {"quads outlined", GL_LINE, {GL_QUADS, kQuads}, {{40, 25, true}, {25, 10, true}, {10, 25, true}, {25, 40, true},
                                                      {18, 18, false}, {32, 32, false}}},
    {"quads as points", GL_POINT, {GL_QUADS, kQuads}, {{10, 10, true}, {40, 10, true}, {40, 40, true},
                                                       {10, 40, true}, {25, 10, false}}},
};

TEST_P(QuadRoad, APrimitiveClippedAwayLeavesTheNextOutlinesAsTheyAre) {
  for (const ClippedBeforeCase& before : kClippedBefore) {
    for (const OutlineCase& after : kAfterClipped) {
      for (const bool newContext : {false, true}) {
        SCOPED_TRACE(::testing::Message() << before.name << ", then " << after.name
                                          << (newContext ? " in a new context" : ""));
        const auto clipped = [&] {
          glColor3f(1, 1, 1);
          glBegin(before.mode);
          for (const auto& v : before.vertices) glVertex2f(v[0], v[1]);
          glEnd();
        };
        const auto outlined = [&] {
          glPolygonMode(GL_FRONT_AND_BACK, after.polygonMode);
          glColor3f(1, 1, 1);
          draw(after.shape, Source::Immediate, false);
        };
        const Picture picture = [&] {
          if (!newContext) {
            return drawn({0, 0, 0}, [&] {
              clipped();
              outlined();
            });
          }
          drawn({0, 0, 0}, clipped);
          return drawn({0, 0, 0}, outlined);
        }();
        for (const Probe& p : after.probes) {
          EXPECT_EQ(picture.drawnNear(p.x, p.y), p.drawn) << "at " << p.x << ", " << p.y;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, QuadRoad, ::testing::Values(Path::Hardware, Path::Software), BothPathsRoad::name);

// On a board without its texture unit.
class QuadRoadWithoutTextureUnit : public QuadRoad {
 protected:
  void SetUp() override {
    fitWithoutTextureUnit();
    QuadRoad::SetUp();
  }
};

TEST_P(QuadRoadWithoutTextureUnit, StripsAndFansDrawEveryEdgeWhateverTheirEdgeFlags) {
  for (const bool textured : {false, true}) drawOutlines(kEveryEdge, textured);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, QuadRoadWithoutTextureUnit, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

}  // namespace
}  // namespace qltest
