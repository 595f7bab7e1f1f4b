// What a GL program draws, through every deliverable to the board's frame
// buffer: primitives against a small reference of GL 1.1's rules, the depth
// test, buffers and swaps, windows, the scissor and the occlusion query,
// and the demo's picture.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "qlp/board/frame_buffer.h"
#include "road_fixture.h"
#include "scene.h"

namespace qltest {
namespace {

constexpr int kLeft = 64;
constexpr int kTop = 48;
constexpr int kWidth = 96;
constexpr int kHeight = 80;

// Window pixel (x, y), y upwards, of colour buffer `buffer` (0 front, 1
// back) of the window at (left, top).
std::uint32_t windowPixel(int x, int y, unsigned buffer, int left = kLeft, int top = kTop) {
  return board::machine().board(0).frameBuffer().colourPixel(
             buffer, static_cast<std::uint32_t>(left + x), static_cast<std::uint32_t>(top + kHeight - 1 - y)) &
         0xFFFFFF;
}

// The window's projection: object coordinates are window coordinates, z
// from -1 (far) to 1 (near).
void windowCoordinates() {
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void quad(float x0, float y0, float x1, float y1, float z = 0) {
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, z);
  glVertex3f(x1, y0, z);
  glVertex3f(x1, y1, z);
  glVertex3f(x0, y1, z);
  glEnd();
}

constexpr GLenum kOcclusionTest = 0x816E;        // GL_OCCLUSION_TEST_QL
constexpr GLenum kOcclusionTestResult = 0x816F;  // GL_OCCLUSION_TEST_RESULT_QL

// ---- A small reference of GL 1.1's rules ----

struct V {
  double x, y;
  std::array<double, 3> c;
};

// The distance from p to the segment ab.
double segmentDistance(double px, double py, const V& a, const V& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = dx * dx + dy * dy;
  double t = length == 0 ? 0 : ((px - a.x) * dx + (py - a.y) * dy) / length;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// What the reference draws at one pixel: whether it is covered, its colour,
// and how far its centre lies from the nearest edge of what covers it or
// of any piece (a pixel nearer than one pixel may go either way).
struct Reference {
  std::vector<std::array<V, 3>> triangles;
  std::vector<std::array<V, 2>> lines;
  std::vector<V> points;
  std::vector<std::array<double, 3>> flatColours;  // per triangle or line, when flat
  bool flat = false;

  bool covers(double px, double py, std::array<double, 3>& colour) const {
    bool covered = false;
    for (std::size_t k = 0; k < triangles.size(); ++k) {
      const auto& t = triangles[k];
      const double area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
      if (area == 0) continue;
      const double w0 = ((t[1].x - px) * (t[2].y - py) - (t[2].x - px) * (t[1].y - py)) / area;
      const double w1 = ((t[2].x - px) * (t[0].y - py) - (t[0].x - px) * (t[2].y - py)) / area;
      const double w2 = 1 - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      covered = true;
      for (int i = 0; i < 3; ++i) colour[i] = flat ? flatColours[k][i] : w0 * t[0].c[i] + w1 * t[1].c[i] + w2 * t[2].c[i];
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const auto& l = lines[k];
      const bool xMajor = std::abs(l[1].x - l[0].x) >= std::abs(l[1].y - l[0].y);
      const double m0 = xMajor ? l[0].x : l[0].y;
      const double m1 = xMajor ? l[1].x : l[1].y;
      const double m = xMajor ? px : py;
      // The pixels whose centres lie between the ends along the major axis
      // (the last excluded), on the row or column the line crosses there.
      if (!(m1 > m0 ? (m >= m0 && m < m1) : (m <= m0 && m > m1))) continue;
      const double t = (m - m0) / (m1 - m0);
      const double minor = xMajor ? l[0].y + t * (l[1].y - l[0].y) : l[0].x + t * (l[1].x - l[0].x);
      if (std::floor(minor) != std::floor(xMajor ? py : px)) continue;
      covered = true;
      for (int i = 0; i < 3; ++i) colour[i] = flat ? flatColours[k][i] : l[0].c[i] + t * (l[1].c[i] - l[0].c[i]);
    }
    for (const V& p : points) {
      if (std::floor(p.x) == std::floor(px) && std::floor(p.y) == std::floor(py)) {
        covered = true;
        colour = p.c;
      }
    }
    return covered;
  }

  double edgeDistance(double px, double py) const {
    double d = 1e9;
    for (const auto& t : triangles) {
      for (int e = 0; e < 3; ++e) d = std::min(d, segmentDistance(px, py, t[e], t[(e + 1) % 3]));
    }
    for (const auto& l : lines) d = std::min(d, segmentDistance(px, py, l[0], l[1]));
    for (const V& p : points) d = std::min(d, std::hypot(px - p.x, py - p.y));
    return d;
  }
};

// GL 1.1's pieces of a primitive, with the provoking vertex of each.
Reference referenceOf(GLenum mode, const std::vector<V>& v, bool flat) {
  Reference r;
  r.flat = flat;
  const auto tri = [&](std::size_t a, std::size_t b, std::size_t c, std::size_t provoking) {
    r.triangles.push_back({v[a], v[b], v[c]});
    r.flatColours.push_back(v[provoking].c);
  };
  const auto line = [&](std::size_t a, std::size_t b, std::size_t provoking) {
    r.lines.push_back({v[a], v[b]});
    r.flatColours.push_back(v[provoking].c);
  };
  const std::size_t n = v.size();
  switch (mode) {
    case GL_POINTS:
      r.points = v;
      break;
    case GL_LINES:
      for (std::size_t i = 0; i + 1 < n; i += 2) line(i, i + 1, i + 1);
      break;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
      for (std::size_t i = 0; i + 1 < n; ++i) line(i, i + 1, i + 1);
      if (mode == GL_LINE_LOOP) line(n - 1, 0, 0);
      break;
    case GL_TRIANGLES:
      for (std::size_t i = 0; i + 2 < n; i += 3) tri(i, i + 1, i + 2, i + 2);
      break;
    case GL_TRIANGLE_STRIP:
      for (std::size_t i = 0; i + 2 < n; ++i) tri(i, i + 1, i + 2, i + 2);
      break;
    case GL_TRIANGLE_FAN:
      for (std::size_t i = 1; i + 1 < n; ++i) tri(0, i, i + 1, i + 1);
      break;
    case GL_QUADS:
      for (std::size_t i = 0; i + 3 < n; i += 4) {
        tri(i, i + 1, i + 2, i + 3);
        tri(i, i + 2, i + 3, i + 3);
      }
      break;
    case GL_POLYGON:
      for (std::size_t i = 1; i + 1 < n; ++i) tri(0, i, i + 1, 0);
      break;
    default:
      break;
  }
  return r;
}

struct PrimitiveCase {
  const char* name;
  GLenum mode;
  bool flat;
  std::vector<V> vertices;
};

void PrintTo(const PrimitiveCase& c, std::ostream* out) { *out << c.name; }

class DrawingRoadTest : public RoadTest, public ::testing::WithParamInterface<PrimitiveCase> {};

TEST_P(DrawingRoadTest, PixelsFollowGlsRules) {
  const PrimitiveCase& c = GetParam();
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowCoordinates();
  glShadeModel(c.flat ? GL_FLAT : GL_SMOOTH);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(c.mode);
  for (const V& v : c.vertices) {
    glColor3f(static_cast<float>(v.c[0]), static_cast<float>(v.c[1]), static_cast<float>(v.c[2]));
    glVertex2f(static_cast<float>(v.x), static_cast<float>(v.y));
  }
  glEnd();
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

  const Reference r = referenceOf(c.mode, c.vertices, c.flat);
  int disagreeing = 0;
  int covered = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      std::array<double, 3> colour{};
      const bool ref = r.covers(px, py, colour);
      const std::uint32_t pixel = windowPixel(x, y, 1);
      const bool drawn = pixel != 0;
      const double edge = r.edgeDistance(px, py);
      if (ref != drawn) {
        ++disagreeing;
        EXPECT_LE(edge, 1.0) << "pixel " << x << ", " << y << " away from every edge";
        continue;
      }
      if (!ref) continue;
      ++covered;
      if (edge <= 1.0) continue;
      for (int i = 0; i < 3; ++i) {
        const double got = static_cast<double>(pixel >> (16 - 8 * i) & 0xFF) / 255;
        EXPECT_NEAR(got, colour[i], c.flat ? 0.5 / 255 : 1.0 / 255 + 1e-9)
            << "channel " << i << " at " << x << ", " << y;
      }
    }
  }
  std::printf("%s: %d pixels covered, %d disagreeing with the reference (all within a pixel of an edge)\n", c.name,
              covered, disagreeing);
  EXPECT_GT(covered, 0);
  EXPECT_TRUE(boardClean());
  close(w);
}

const std::vector<V> kFive = {{10.3, 8.2, {1, 0, 0}},
                              {80.6, 12.9, {0, 1, 0}},
                              {70.1, 70.4, {0, 0, 1}},
                              {30.7, 60.2, {1, 1, 0}},
                              {5.4, 40.8, {0, 1, 1}}};
const std::vector<V> kStrip = {{5.2, 10.1, {1, 0, 0}},  {15.7, 60.3, {0, 1, 0}}, {35.1, 12.6, {0, 0, 1}},
                               {45.9, 66.2, {1, 1, 0}}, {70.3, 9.8, {0, 1, 1}},  {88.4, 70.7, {1, 0, 1}}};
const std::vector<V> kQuad = {{12.2, 11.3, {1, 0, 0}}, {84.6, 18.1, {0, 1, 0}}, {78.3, 71.7, {0, 0, 1}},
                              {20.9, 62.4, {1, 1, 1}}};

INSTANTIATE_TEST_SUITE_P(
    Primitives, DrawingRoadTest,
    ::testing::Values(PrimitiveCase{"triangleSmooth", GL_TRIANGLES, false, {kFive[0], kFive[1], kFive[2]}},
                      PrimitiveCase{"triangleFlat", GL_TRIANGLES, true, {kFive[0], kFive[1], kFive[2]}},
                      PrimitiveCase{"stripSmooth", GL_TRIANGLE_STRIP, false, kStrip},
                      PrimitiveCase{"stripFlat", GL_TRIANGLE_STRIP, true, kStrip},
                      PrimitiveCase{"fanSmooth", GL_TRIANGLE_FAN, false, kFive},
                      PrimitiveCase{"fanFlat", GL_TRIANGLE_FAN, true, kFive},
                      PrimitiveCase{"quadFlat", GL_QUADS, true, kQuad},
                      PrimitiveCase{"polygonSmooth", GL_POLYGON, false, kFive},
                      PrimitiveCase{"polygonFlat", GL_POLYGON, true, kFive},
                      PrimitiveCase{"linesSmooth", GL_LINES, false, {kFive[0], kFive[2], kFive[1], kFive[3]}},
                      PrimitiveCase{"loopFlat", GL_LINE_LOOP, true, kFive},
                      PrimitiveCase{"pointsFlat", GL_POINTS, true, kFive}),
    [](const auto& info) { return std::string(info.param.name); });

// Two triangles over each other with the depth test: the nearer shows,
// whichever comes first.
TEST_F(RoadTest, TheNearerOfTwoTrianglesShowsInEitherOrder) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowCoordinates();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  const auto triangleAt = [](std::array<float, 3> colour, std::array<float, 6> xy, float z) {
    glColor3f(colour[0], colour[1], colour[2]);
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < 3; ++k) glVertex3f(xy[2 * k], xy[2 * k + 1], z);
    glEnd();
  };
  const auto near = [&] { triangleAt({1, 0, 0}, {10.3f, 10.2f, 80.7f, 15.1f, 40.2f, 70.6f}, 0.5f); };
  const auto far = [&] { triangleAt({0, 1, 0}, {20.3f, 60.2f, 30.7f, 5.1f, 85.2f, 50.6f}, -0.5f); };
  for (bool nearFirst : {true, false}) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (nearFirst) {
      near();
      far();
    } else {
      far();
      near();
    }
    glFinish();
    SCOPED_TRACE(nearFirst ? "near first" : "far first");
    EXPECT_EQ(windowPixel(40, 30, 1), 0xFF0000u);  // inside both
    EXPECT_EQ(windowPixel(75, 48, 1), 0x00FF00u);  // the far one alone
    EXPECT_EQ(windowPixel(20, 20, 1), 0xFF0000u);  // the near one alone
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  close(w);
}

// Drawing goes to the back buffer, which the front shows after the swap;
// with glDrawBuffer(GL_FRONT) it goes to the front directly.
TEST_F(RoadTest, TheFrontBufferShowsTheFrameAfterTheSwap) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowCoordinates();
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 0);
  quad(10, 10, 50, 40);
  glFinish();
  EXPECT_EQ(windowPixel(30, 20, 0), 0u) << "the front before the swap";
  EXPECT_EQ(windowPixel(70, 60, 0), 0u);
  ASSERT_TRUE(SwapBuffers(w.dc));
  EXPECT_EQ(windowPixel(30, 20, 0), 0xFFFF00u);
  EXPECT_EQ(windowPixel(70, 60, 0), 0x0000FFu);

  glDrawBuffer(GL_FRONT);
  glColor3f(0, 1, 0);
  quad(60, 50, 90, 75);
  glFinish();
  EXPECT_EQ(windowPixel(70, 60, 0), 0x00FF00u);
  EXPECT_EQ(windowPixel(30, 20, 0), 0xFFFF00u);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  close(w);
}

// A window under another draws only where it shows; the scissor box limits
// drawing; the occlusion test answers whether anything passed.
TEST_F(RoadTest, WindowsTheScissorAndTheOcclusionTestLimitWhatIsDrawn) {
  GlWindow lower;
  ASSERT_NO_FATAL_FAILURE(open(lower, kLeft, kTop, kWidth, kHeight));
  GlWindow upper;
  ASSERT_NO_FATAL_FAILURE(open(upper, kLeft + 48, kTop + 40, kWidth, kHeight));
  windowCoordinates();
  glDrawBuffer(GL_FRONT);
  glColor3f(0, 1, 0);
  quad(0, 0, kWidth, kHeight);
  glFinish();

  ASSERT_TRUE(wglMakeCurrent(lower.dc, lower.context));
  windowCoordinates();
  glDrawBuffer(GL_FRONT);
  glColor3f(1, 0, 0);
  quad(0, 0, kWidth, kHeight);
  glFinish();
  // The lower window's pixel (70, 20) lies under the upper window's (22, 44).
  EXPECT_EQ(windowPixel(10, 70, 0), 0xFF0000u);
  EXPECT_EQ(windowPixel(70, 20, 0), 0x00FF00u);
  EXPECT_EQ(windowPixel(22, 44, 0, kLeft + 48, kTop + 40), 0x00FF00u);

  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(5, 6, 20, 10);
  glEnable(GL_SCISSOR_TEST);
  glColor3f(1, 1, 1);
  quad(0, 0, kWidth, kHeight);
  glFinish();
  EXPECT_EQ(windowPixel(5, 6, 0), 0xFFFFFFu);
  EXPECT_EQ(windowPixel(24, 15, 0), 0xFFFFFFu);
  EXPECT_EQ(windowPixel(25, 15, 0), 0u);
  EXPECT_EQ(windowPixel(5, 16, 0), 0u);
  glDisable(GL_SCISSOR_TEST);

  glEnable(GL_DEPTH_TEST);
  glClear(GL_DEPTH_BUFFER_BIT);
  glColor3f(0, 0, 1);
  quad(0, 0, 40, 40, 0.5f);
  struct Probe {
    float z;
    GLboolean visible;
  };
  for (const Probe& p : {Probe{-0.5f, GL_FALSE}, Probe{0.9f, GL_TRUE}}) {
    glEnable(kOcclusionTest);
    quad(10, 10, 20, 20, p.z);
    glDisable(kOcclusionTest);
    GLboolean result = 2;
    glGetBooleanv(kOcclusionTestResult, &result);
    EXPECT_EQ(result, p.visible) << "z " << p.z;
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  close(upper);
  close(lower);
}

// Under nine windows the kernel clips with the mask plane: the window draws
// only where it shows.
TEST_F(RoadTest, AWindowUnderNineOthersDrawsOnlyWhereItShows) {
  GlWindow lower;
  ASSERT_NO_FATAL_FAILURE(open(lower, kLeft, kTop, kWidth, kHeight));
  std::vector<HWND> above;
  for (int k = 0; k < 9; ++k) {
    above.push_back(qlp::createWindow(kLeft + 4 + 10 * k, kTop + 4 + 7 * k, 6, 5));
    ASSERT_NE(above.back(), nullptr);
  }
  windowCoordinates();
  glDrawBuffer(GL_FRONT);
  glColor3f(1, 0, 1);
  quad(0, 0, kWidth, kHeight);
  glFinish();
  int hidden = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The window's pixel from its top left corner.
      const int sx = x;
      const int sy = kHeight - 1 - y;
      bool under = false;
      for (int k = 0; k < 9; ++k) {
        under = under || (sx >= 4 + 10 * k && sx < 10 + 10 * k && sy >= 4 + 7 * k && sy < 9 + 7 * k);
      }
      hidden += under;
      EXPECT_EQ(windowPixel(x, y, 0), under ? 0u : 0xFF00FFu) << x << ", " << y;
    }
  }
  EXPECT_EQ(hidden, 9 * 30);
  EXPECT_EQ(hw().peek(0xA00850) & 1, 1u) << "the mask plane clips the window";
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  for (HWND window : above) EXPECT_TRUE(qlp::destroyWindow(window));
  close(lower);
}

// The demo's scene (its first frame) against the reference of its numbers:
// the band, the disc (lit primitives draw in their current colour), the
// quads (the last half transparent over the clear colour), the patch
// (flat in x and y: a rectangle in its current colour) and the array grid.
TEST_F(RoadTest, TheDemosSceneFollowsGlsRules) {
  constexpr int kSceneWidth = 640;
  constexpr int kSceneHeight = 480;
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kSceneWidth, kSceneHeight));
  qldemo::GlCalls gl;
  qldemo::setUpScene(gl, kSceneWidth, kSceneHeight);
  qldemo::drawFrame(gl, 0);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

  // Normalized device coordinates to the window.
  const auto at = [](double x, double y, std::array<double, 3> c) {
    return V{(x + 1) / 2 * kSceneWidth, (y + 1) / 2 * kSceneHeight, c};
  };
  Reference r;
  std::vector<V> band;
  for (unsigned column = 0; column <= qldemo::kStripColumns; ++column) {
    const double x = -1.0 + 2.0 * column / qldemo::kStripColumns;
    const double wave = 0.05 * std::sin(static_cast<float>(column));
    const double shade = column * 255 / qldemo::kStripColumns;
    band.push_back(at(x, -0.9 + wave, {shade / 255, 64.0 / 255, (255 - shade) / 255}));
    band.push_back(at(x, -0.4 + wave, {0.2, 0.8, 0.4}));
  }
  for (std::size_t i = 0; i + 2 < band.size(); ++i) r.triangles.push_back({band[i], band[i + 1], band[i + 2]});
  // The disc is lit: light 0 at infinity towards (0.4, 0.6, 1), its colours
  // the material's ambient and diffuse, so a vertex of colour c and normal
  // n takes c (0.2 + max(n·L, 0)): the scene ambient 0.2, the diffuse 1.
  const double lightLength = std::sqrt(0.4 * 0.4 + 0.6 * 0.6 + 1.0);
  const auto lit = [&](std::array<double, 3> c, double nx, double ny, double nz) {
    const double diffuse = std::max(0.0, (0.4 * nx + 0.6 * ny + nz) / lightLength);
    for (double& channel : c) channel = std::min(1.0, channel * (0.2 + diffuse));
    return c;
  };
  const V centre = at(0, 0.1, lit({1, 1, 1}, 0, 0, 1));
  for (unsigned segment = 0; segment < qldemo::kFanSegments; ++segment) {
    std::array<V, 2> rim;
    for (unsigned k = 0; k < 2; ++k) {
      const double angle = 2 * M_PI * (segment + k) / qldemo::kFanSegments;
      const auto channel = [](double v) { return static_cast<double>(static_cast<int>(127.5 + 127.5 * v)) / 255; };
      rim[k] = at(0.35 * std::cos(angle), 0.1 + 0.35 * std::sin(angle),
                  lit({channel(std::cos(angle)), channel(std::sin(angle)), 160.0 / 255}, 0.6 * std::cos(angle),
                      0.6 * std::sin(angle), 0.8));
    }
    r.triangles.push_back({centre, rim[0], rim[1]});
  }
  const auto rectangle = [&](double x0, double y0, double x1, double y1, std::array<double, 3> c) {
    r.triangles.push_back({at(x0, y0, c), at(x1, y0, c), at(x1, y1, c)});
    r.triangles.push_back({at(x0, y0, c), at(x1, y1, c), at(x0, y1, c)});
  };
  const std::array<double, 3> clear = {std::round(0.05 * 255) / 255, std::round(0.05 * 255) / 255,
                                       std::round(0.15 * 255) / 255};
  for (unsigned index = 0; index < qldemo::kQuadCount; ++index) {
    const double x = -0.95 + 0.24 * index;
    const double f = static_cast<double>(index) / qldemo::kQuadCount;
    std::array<double, 3> c = {f, 0.3, 1 - f};
    if (index + 1 == qldemo::kQuadCount) {
      for (int i = 0; i < 3; ++i) c[i] = 0.5 * c[i] + 0.5 * clear[i];
    }
    rectangle(x, 0.65, x + 0.15, 0.8, c);
  }
  // The lit patch's shading is the demo's own case (its picture against
  // the software path's): its rectangle is not compared here.
  rectangle(0.45, -0.3, 0.93, 0.45, {0.9, 0.6 + 0.3 * 0.5, 0.2});
  const auto onPatch = [&](double px, double py) {
    const double x = px / kSceneWidth * 2 - 1;
    const double y = py / kSceneHeight * 2 - 1;
    return x > 0.45 && x < 0.93 && y > -0.3 && y < 0.45;
  };
  // The array grid: two smooth triangles a cell, corner, right, above and
  // right, above-right, above.
  const auto point = [&](unsigned column, unsigned row) {
    return at(-0.95 + 0.1 * column, -0.3 + 0.1 * row,
              {40.0 * column / 255, 60.0 * row / 255, (255 - 40.0 * column) / 255});
  };
  for (unsigned row = 0; row + 1 < qldemo::kGridRows; ++row) {
    for (unsigned column = 0; column + 1 < qldemo::kGridColumns; ++column) {
      r.triangles.push_back({point(column, row), point(column + 1, row), point(column, row + 1)});
      r.triangles.push_back({point(column + 1, row), point(column + 1, row + 1), point(column, row + 1)});
    }
  }

  // The label over the scene, and its copy below it: the set bits in the
  // label's colour (to the nearest 8 bits), the others what lay beneath.
  const qldemo::LabelBits labelBits = qldemo::labelBits(0);
  const int labelBottom = kSceneHeight - qldemo::kLabelY - static_cast<int>(qldemo::kLabelHeight);
  const int copyBottom = labelBottom - static_cast<int>(qldemo::kLabelHeight) - qldemo::kLabelCopyGap;
  const auto labelBit = [&](int x, int y) {
    for (const int bottom : {labelBottom, copyBottom}) {
      const int i = x - qldemo::kLabelX;
      const int j = y - bottom;
      if (i < 0 || j < 0 || i >= static_cast<int>(qldemo::kLabelWidth) || j >= static_cast<int>(qldemo::kLabelHeight)) {
        continue;
      }
      return (labelBits[static_cast<std::size_t>(3 * j + i / 8)] >> (7 - i % 8) & 1) != 0;
    }
    return false;
  };
  int labelPixels = 0;

  int disagreeing = 0;
  int covered = 0;
  for (int y = 0; y < kSceneHeight; ++y) {
    for (int x = 0; x < kSceneWidth; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      std::array<double, 3> colour = clear;
      bool ref = r.covers(px, py, colour);
      if (labelBit(x, y)) {
        for (int i = 0; i < 3; ++i) colour[i] = std::round(qldemo::kLabelColour[i] * 255.0) / 255;
        ref = true;
        ++labelPixels;
      }
      const std::uint32_t pixel =
          hw().frameBuffer().colourPixel(1, static_cast<std::uint32_t>(kLeft + x),
                                         static_cast<std::uint32_t>(kTop + kSceneHeight - 1 - y)) & 0xFFFFFF;
      if (onPatch(px, py) && !labelBit(x, y)) {
        covered += ref;
        continue;
      }
      bool matches = true;
      for (int i = 0; i < 3; ++i) {
        const double got = static_cast<double>(pixel >> (16 - 8 * i) & 0xFF) / 255;
        matches = matches && std::abs(got - colour[i]) <= 1.0 / 255 + 1e-9;
      }
      covered += ref;
      if (matches) continue;
      const double edge = r.edgeDistance(px, py);
      ++disagreeing;
      EXPECT_LE(edge, 1.0) << "pixel " << x << ", " << y << " (0x" << std::hex << pixel << ")";
    }
  }
  EXPECT_GT(labelPixels, 0);
  std::printf("the demo's scene: %d pixels covered, %d disagreeing with the reference (all within a pixel of an "
              "edge)\n",
              covered, disagreeing);
  EXPECT_TRUE(boardClean());
  close(w);
}

}  // namespace
}  // namespace qltest
