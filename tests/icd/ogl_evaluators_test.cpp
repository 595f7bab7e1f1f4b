// Evaluators: the maps and grids with their checks, and evaluation seen as
// the call stream it sends down the device path (the recording module's
// immediate entries record every call with its values).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ogl_evaluators.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_fixture.h"
#include "pipeline/pcm_lanes.h"

namespace {

using icdtest::CountingHeap;
using icdtest::values;
using icdtest::Values;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// One call of the stream: its name and its values (a glBegin's mode as its
// one value, nothing for glEnd).
struct Call {
  std::string name;
  std::vector<float> values;
  bool operator==(const Call& other) const {
    if (name != other.name || values.size() != other.values.size()) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (bitsOf(values[i]) != bitsOf(other.values[i])) return false;
    }
    return true;
  }
};
void PrintTo(const Call& call, std::ostream* out) {
  *out << call.name << "(";
  for (std::size_t i = 0; i < call.values.size(); ++i) *out << (i > 0 ? ", " : "") << call.values[i];
  *out << ")";
}
using Stream = std::vector<Call>;

Call begin(GLenum mode) { return {"glBegin", {static_cast<float>(mode)}}; }
Call end() { return {"glEnd", {}}; }
Call vertex3(float x, float y, float z) { return {"glVertex3fv", {x, y, z}}; }

class Evaluators : public pcmtest::PcmTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PcmTest::SetUp());
    // The geometry accelerator: validation installs the module's entries.
    device().deviceFlags = DSM_DEVICE_GEOMETRY | DSM_DEVICE_ALWAYS | DSM_DEVICE_TEXTURE_HW;
    change({PCM_CHANGE_GEOMETRY_PATH});
    ASSERT_EQ(pcm->vertexPath, PCM_PATH_DEVICE);
    module().onCall("begin", [this](const qltest::DsmCall& call) {
      stream_.push_back(begin(static_cast<GLenum>(std::stoul(call.args[0]))));
    });
    module().onCall("immediate.glEnd", [this](const qltest::DsmCall&) { stream_.push_back(end()); });
    record("glColor4fv", 4);
    record("glNormal3fv", 3);
    for (int n = 1; n <= 4; ++n) record("glTexCoord" + std::to_string(n) + "fv", n);
    record("glVertex3fv", 3);
    record("glVertex4fv", 4);
    module().onCall("immediate.glIndexf", [this](const qltest::DsmCall& call) {
      stream_.push_back({"glIndexf", {std::stof(call.args[0])}});
    });
    module().clear();
    (void)error();
  }

  // The context replaced by one of a colour-index format, on the device
  // path.
  void useIndexFormat() {
    useFormat([](PIXELFORMATDESCRIPTOR& f) {
      f.iPixelType = PFD_TYPE_COLORINDEX;
      f.cColorBits = 8;
    });
    pcm = context->pcm;
    device().deviceFlags = DSM_DEVICE_GEOMETRY | DSM_DEVICE_ALWAYS | DSM_DEVICE_TEXTURE_HW;
    change({PCM_CHANGE_GEOMETRY_PATH});
    ASSERT_EQ(pcm->vertexPath, PCM_PATH_DEVICE);
    take();
  }

  // The calls since the last take.
  Stream take() { return std::exchange(stream_, {}); }
  // The same without the current values sent again at the end.
  Stream takeDrawn() {
    Stream calls = take();
    EXPECT_GE(calls.size(), 3u);
    if (calls.size() >= 3) calls.resize(calls.size() - 3);
    return calls;
  }

  // The vertices of a stream with the attributes last sent before each,
  // texture coordinates as four values.
  struct Vertex {
    std::vector<float> color, normal, texCoord, position;
    bool operator==(const Vertex& other) const {
      return Call{"", flat()} == Call{"", other.flat()};
    }
    std::vector<float> flat() const {
      std::vector<float> all;
      for (const auto* part : {&color, &normal, &texCoord, &position}) all.insert(all.end(), part->begin(), part->end());
      return all;
    }
  };
  static std::vector<Vertex> verticesOf(const Stream& calls) {
    std::vector<Vertex> vertices;
    Vertex current;
    for (const Call& call : calls) {
      if (call.name == "glColor4fv" || call.name == "glIndexf") current.color = call.values;
      if (call.name == "glNormal3fv") current.normal = call.values;
      if (call.name.rfind("glTexCoord", 0) == 0) {
        current.texCoord = {0.0f, 0.0f, 0.0f, 1.0f};
        std::copy(call.values.begin(), call.values.end(), current.texCoord.begin());
      }
      if (call.name.rfind("glVertex", 0) == 0) {
        current.position = call.values;
        vertices.push_back(current);
      }
    }
    return vertices;
  }

  // A two-dimensional map of random control points (weights between 0.5
  // and 2 for a rational patch) on its domain, enabled.
  struct Map {
    GLenum target;
    GLint uOrder, vOrder;
    float u1 = -1.0f, u2 = 2.0f, v1 = 3.0f, v2 = 0.5f;
  };
  static void enableRandomMap(std::mt19937& random, const Map& m) {
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::uniform_real_distribution<float> weight(0.5f, 2.0f);
    const GLint components = _qlOgl_mapComponents(m.target);
    std::vector<GLfloat> points(static_cast<std::size_t>(m.uOrder * m.vOrder * components));
    for (std::size_t k = 0; k < points.size(); ++k) {
      points[k] = m.target == GL_MAP2_VERTEX_4 && k % 4 == 3 ? weight(random) : coordinate(random);
    }
    glMap2f(m.target, m.u1, m.u2, m.vOrder * components, m.uOrder, m.v1, m.v2, components, m.vOrder, points.data());
    glEnable(m.target);
  }

  // A bilinear map over control points (i, j, 0): x follows u, y follows v.
  static void bilinearPlane(GLenum target, float u1, float u2, float v1, float v2) {
    const GLfloat points[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    glMap2f(target, u1, u2, 6, 2, v1, v2, 3, 2, points);
  }

  std::vector<Call> stream_;

 private:
  void record(const std::string& name, int count) {
    module().onCall("immediate." + name, [this, name, count](const qltest::DsmCall& call) {
      const auto* v = qltest::argumentPointer<const GLfloat>(call.args[0]);
      stream_.push_back({name, std::vector<float>(v, v + count)});
    });
  }
};

// The meshes and the grid points as call streams: the strips in their
// order, the row caches sending the same vertices, the loops safe at the
// top of the integer range.
TEST_F(Evaluators, MeshesDrawTheirStripsInOrder) {
  // x = u, y = v on the unit square, grids of (0, 1) in halves.
  bilinearPlane(GL_MAP2_VERTEX_3, 0.0f, 1.0f, 0.0f, 1.0f);
  const GLfloat line[] = {0, 0, 0, 1, 0, 0};
  glMap1f(GL_MAP1_VERTEX_3, 0.0f, 1.0f, 3, 2, line);
  glEnable(GL_MAP2_VERTEX_3);
  glEnable(GL_MAP1_VERTEX_3);
  ASSERT_EQ(error(), GL_NO_ERROR);
  auto v = [](float u, float w) { return vertex3(u, w, 0.0f); };
  struct Case {
    const char* what;
    std::function<void()> draw;
    Stream expected;  // without the current values sent again
  };
  const Case cases[] = {
      {"fill, two rows of one cell", [] { glMapGrid2f(2, 0, 1, 2, 0, 1); glEvalMesh2(GL_FILL, 0, 2, 0, 1); },
       {begin(GL_QUAD_STRIP), v(0, 0.5f), v(0.5f, 0.5f), v(0, 0), v(0.5f, 0), end(),
        begin(GL_QUAD_STRIP), v(0.5f, 0.5f), v(1, 0.5f), v(0.5f, 0), v(1, 0), end()}},
      // Lines: a strip along v for each i, then one along u for each j,
      // the index increasing.
      {"line, one column of points: its strip along v, then a strip of a point for each j",
       [] { glMapGrid2f(2, 0, 1, 3, 0, 1); glEvalMesh2(GL_LINE, 0, 0, 0, 3); },
       {begin(GL_LINE_STRIP), v(0, 0), v(0, 1.0f / 3), v(0, 2.0f / 3), v(0, 1), end(),
        begin(GL_LINE_STRIP), v(0, 0), end(), begin(GL_LINE_STRIP), v(0, 1.0f / 3), end(),
        begin(GL_LINE_STRIP), v(0, 2.0f / 3), end(), begin(GL_LINE_STRIP), v(0, 1), end()}},
      {"line, one cell", [] { glMapGrid2f(1, 0, 1, 1, 0, 1); glEvalMesh2(GL_LINE, 0, 1, 0, 1); },
       {begin(GL_LINE_STRIP), v(0, 0), v(0, 1), end(),
        begin(GL_LINE_STRIP), v(1, 0), v(1, 1), end(),
        begin(GL_LINE_STRIP), v(0, 0), v(1, 0), end(),
        begin(GL_LINE_STRIP), v(0, 1), v(1, 1), end()}},
      {"line, two cells in u and one in v", [] { glMapGrid2f(2, 0, 1, 1, 0, 1); glEvalMesh2(GL_LINE, 0, 2, 0, 1); },
       {begin(GL_LINE_STRIP), v(0, 0), v(0, 1), end(),
        begin(GL_LINE_STRIP), v(0.5f, 0), v(0.5f, 1), end(),
        begin(GL_LINE_STRIP), v(1, 0), v(1, 1), end(),
        begin(GL_LINE_STRIP), v(0, 0), v(0.5f, 0), v(1, 0), end(),
        begin(GL_LINE_STRIP), v(0, 1), v(0.5f, 1), v(1, 1), end()}},
      {"line with i2 < i1: nothing", [] { glMapGrid2f(1, 0, 1, 1, 0, 1); glEvalMesh2(GL_LINE, 1, 0, 0, 1); }, {}},
      {"points", [] { glMapGrid2f(1, 0, 1, 1, 0, 1); glEvalMesh2(GL_POINT, 0, 1, 0, 1); },
       {begin(GL_POINTS), v(0, 0), v(0, 1), v(1, 0), v(1, 1), end()}},
      {"fill beyond the grid: a2 from n on", [] { glMapGrid2f(1, 0, 1, 1, 0, 1); glEvalMesh2(GL_FILL, 1, 2, 0, 0); },
       {begin(GL_QUAD_STRIP), v(1, 0), v(1, 0), end()}},
      {"fill at the top of the integer range",
       [] { glMapGrid2f(1, 0, 1, 1, 0, 1); glEvalMesh2(GL_FILL, INT_MAX - 1, INT_MAX, INT_MAX, INT_MAX); },
       {begin(GL_QUAD_STRIP), v(1, 1), v(1, 1), end()}},
      {"mesh1 points", [] { glMapGrid1f(2, 0, 1); glEvalMesh1(GL_POINT, 0, 2); },
       {begin(GL_POINTS), v(0, 0), v(0.5f, 0), v(1, 0), end()}},
      {"mesh1 line at the top of the integer range", [] { glMapGrid1f(2, 0, 1); glEvalMesh1(GL_LINE, INT_MAX - 1, INT_MAX); },
       {begin(GL_LINE_STRIP), v(1, 0), v(1, 0), end()}},
      {"mesh1 with i2 < i1", [] { glMapGrid1f(2, 0, 1); glEvalMesh1(GL_LINE, 2, 1); }, {begin(GL_LINE_STRIP), end()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.draw();
    EXPECT_EQ(error(), GL_NO_ERROR);
    EXPECT_EQ(takeDrawn(), c.expected);
  }

  // An empty grid draws nothing and sends nothing; so does a fill mesh
  // without rows but for the current values.
  struct Empty {
    const char* what;
    std::function<void()> draw;
    std::size_t calls;
  };
  const Empty empties[] = {
      {"mesh1 on a grid of 0", [] { glMapGrid1f(0, 0, 1); glEvalMesh1(GL_LINE, 0, 4); }, 0},
      {"mesh2 on a grid of 0 in v", [] { glMapGrid2f(2, 0, 1, 0, 0, 1); glEvalMesh2(GL_FILL, 0, 2, 0, 2); }, 0},
      {"fill with i2 = i1", [] { glMapGrid2f(2, 0, 1, 2, 0, 1); glEvalMesh2(GL_FILL, 1, 1, 0, 2); }, 3},
  };
  for (const Empty& c : empties) {
    SCOPED_TRACE(c.what);
    c.draw();
    EXPECT_EQ(error(), GL_NO_ERROR);
    EXPECT_EQ(take().size(), c.calls);
  }
}

// A grid point of index i: i steps from u1 below n, u2 exactly from n on.
TEST_F(Evaluators, GridPointsFollowTheGridRule) {
  const GLfloat line[] = {0, 0, 0, 1, 0, 0};
  glMap1f(GL_MAP1_VERTEX_3, 0.0f, 1.0f, 3, 2, line);
  glEnable(GL_MAP1_VERTEX_3);
  constexpr GLint kN = 3;
  glMapGrid1f(kN, 0.0f, 1.0f);
  const float step = static_cast<float>(1.0 / kN);
  struct Case {
    GLint i;
    float u;
  };
  const Case cases[] = {{kN, 1.0f}, {kN + 5, 1.0f}, {-1, -step}, {1, step}, {0, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i);
    glEvalPoint1(c.i);
    EXPECT_EQ(takeDrawn(), (Stream{vertex3(c.u, 0, 0)}));
  }
}

// Which maps are evaluated: the four-component vertex over the three, the
// highest texture coordinates with the rest filled in, the colour clamped
// on its bit patterns unless lighting is on.
TEST_F(Evaluators, TheEnabledMapsChooseTheCalls) {
  auto point = [](GLenum target, std::vector<GLfloat> p) {
    glMap1f(target, 0.0f, 1.0f, static_cast<GLint>(p.size()), 1, p.data());
  };
  point(GL_MAP1_VERTEX_3, {1, 2, 3});
  point(GL_MAP1_VERTEX_4, {4, 5, 6, 7});
  point(GL_MAP1_TEXTURE_COORD_1, {0.1f});
  point(GL_MAP1_TEXTURE_COORD_2, {0.2f, 0.3f});
  point(GL_MAP1_TEXTURE_COORD_3, {0.4f, 0.5f, 0.6f});
  point(GL_MAP1_NORMAL, {0, 1, 0});
  point(GL_MAP1_COLOR_4, {1.5f, -0.2f, 0.5f, -0.0f});
  const GLfloat color2[] = {std::bit_cast<float>(0x3F800001u), -kNaN, kNaN, 0.25f};
  glMap2f(GL_MAP2_COLOR_4, 0, 1, 4, 1, 0, 1, 4, 1, color2);
  const GLfloat vertex2[] = {8, 9, 10};
  glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 1, 0, 1, 3, 1, vertex2);
  ASSERT_EQ(error(), GL_NO_ERROR);

  struct Case {
    const char* what;
    std::vector<GLenum> enables;
    std::function<void()> evaluate;
    Stream expected;
  };
  const Case cases[] = {
      {"vertex 3", {GL_MAP1_VERTEX_3}, [] { glEvalCoord1f(0.5f); }, {vertex3(1, 2, 3)}},
      {"vertex 4 over vertex 3", {GL_MAP1_VERTEX_3, GL_MAP1_VERTEX_4}, [] { glEvalCoord1f(0.5f); },
       {{"glVertex4fv", {4, 5, 6, 7}}}},
      {"texture coordinates 1: t = r = 0, q = 1", {GL_MAP1_TEXTURE_COORD_1}, [] { glEvalCoord1f(0.5f); },
       {{"glTexCoord1fv", {0.1f}}}},
      {"the highest texture coordinates, then the normal, then the vertex",
       {GL_MAP1_VERTEX_3, GL_MAP1_TEXTURE_COORD_1, GL_MAP1_TEXTURE_COORD_3, GL_MAP1_TEXTURE_COORD_2, GL_MAP1_NORMAL},
       [] { glEvalCoord1d(0.5); },
       {{"glTexCoord3fv", {0.4f, 0.5f, 0.6f}}, {"glNormal3fv", {0, 1, 0}}, vertex3(1, 2, 3)}},
      {"colour clamped on bit patterns", {GL_MAP1_COLOR_4}, [] { glEvalCoord1f(0.5f); },
       {{"glColor4fv", {1.0f, 0.0f, 0.5f, 0.0f}}}},
      {"colour clamped: above 1, NaNs", {GL_MAP2_COLOR_4}, [] { glEvalCoord2f(0.5f, 0.5f); },
       {{"glColor4fv", {1.0f, 0.0f, 1.0f, 0.25f}}}},
      {"colour unclamped with lighting", {GL_MAP1_COLOR_4, GL_LIGHTING}, [] { glEvalCoord1f(0.5f); },
       {{"glColor4fv", {1.5f, -0.2f, 0.5f, 0.0f}}}},
      {"two dimensions: only the MAP2 maps", {GL_MAP1_VERTEX_3, GL_MAP2_VERTEX_3}, [] { glEvalCoord2f(0.5f, 0.5f); },
       {vertex3(8, 9, 10)}},
      {"one dimension: only the MAP1 maps", {GL_MAP1_TEXTURE_COORD_2, GL_MAP2_VERTEX_3}, [] { glEvalCoord1f(0.5f); },
       {{"glTexCoord2fv", {0.2f, 0.3f}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (GLenum cap : c.enables) glEnable(cap);
    c.evaluate();
    EXPECT_EQ(takeDrawn(), c.expected);
    for (GLenum cap : c.enables) glDisable(cap);
    EXPECT_EQ(error(), GL_NO_ERROR);
  }
}

// In colour-index mode the index map is evaluated, not the colour map, and
// the current index is sent again afterwards.
TEST_F(Evaluators, ColourIndexModeEvaluatesTheIndex) {
  ASSERT_NO_FATAL_FAILURE(useIndexFormat());
  const GLfloat index[] = {2.0f, 5.0f};
  const GLfloat color[] = {1, 1, 1, 1};
  glMap1f(GL_MAP1_INDEX, 0, 1, 1, 2, index);
  glMap1f(GL_MAP1_COLOR_4, 0, 1, 4, 1, color);
  glMap2f(GL_MAP2_INDEX, 0, 1, 1, 2, 0, 1, 2, 1, index);
  for (GLenum cap : {GL_MAP1_INDEX, GL_MAP1_COLOR_4, GL_MAP2_INDEX}) glEnable(cap);
  ASSERT_EQ(error(), GL_NO_ERROR);
  ogl->current.currentIndex = 7;
  glEvalCoord1f(0.5f);
  EXPECT_EQ(take(), (Stream{{"glIndexf", {3.5f}},
                            {"glIndexf", {7.0f}},
                            {"glNormal3fv", {0, 0, 1}},
                            {"glTexCoord4fv", {0, 0, 0, 1}}}));
  glEvalCoord2f(1.0f, 0.0f);
  EXPECT_EQ(takeDrawn(), (Stream{{"glIndexf", {5.0f}}}));
}

// Every evaluation command sends the current colour, normal and texture
// coordinates again when it is done, as they were before it.
TEST_F(Evaluators, EvaluationLeavesTheCurrentValues) {
  bilinearPlane(GL_MAP2_VERTEX_3, 0, 1, 0, 1);
  const GLfloat colors[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.9f, 0.8f, 0.7f, 0.6f};
  glMap1f(GL_MAP1_COLOR_4, 0, 1, 4, 2, colors);
  glMap2f(GL_MAP2_COLOR_4, 0, 1, 4, 2, 0, 1, 8, 1, colors);
  for (GLenum cap : {GL_MAP2_VERTEX_3, GL_MAP1_COLOR_4, GL_MAP2_COLOR_4, GL_AUTO_NORMAL}) glEnable(cap);
  const GLfloat texture[] = {0.5f, 0.25f};
  glMap2f(GL_MAP2_TEXTURE_COORD_2, 0, 1, 2, 1, 0, 1, 2, 1, texture);
  glEnable(GL_MAP2_TEXTURE_COORD_2);
  ASSERT_EQ(error(), GL_NO_ERROR);

  OglCurrentState& current = ogl->current;
  const GLfloat color[4] = {0.125f, 0.25f, 0.375f, 0.5f};
  const GLfloat normal[3] = {0.6f, 0.0f, 0.8f};
  const GLfloat texCoord[4] = {3, 4, 5, 6};
  std::copy_n(color, 4, current.currentColor);
  std::copy_n(normal, 3, current.currentNormal);
  std::copy_n(texCoord, 4, current.currentTexCoord);
  const Stream restored = {{"glColor4fv", {color, color + 4}},
                           {"glNormal3fv", {normal, normal + 3}},
                           {"glTexCoord4fv", {texCoord, texCoord + 4}}};
  struct Case {
    const char* what;
    std::function<void()> evaluate;
  };
  const Case cases[] = {
      {"glEvalCoord1f", [] { glEvalCoord1f(0.25f); }},
      {"glEvalCoord1fv", [] { const GLfloat u = 0.25f; glEvalCoord1fv(&u); }},
      {"glEvalCoord2f", [] { glEvalCoord2f(0.25f, 0.5f); }},
      {"glEvalCoord2dv", [] { const GLdouble uv[2] = {0.25, 0.5}; glEvalCoord2dv(uv); }},
      {"glEvalPoint1", [] { glEvalPoint1(1); }},
      {"glEvalPoint2", [] { glEvalPoint2(1, 0); }},
      {"glEvalMesh1", [] { glEvalMesh1(GL_LINE, 0, 1); }},
      {"glEvalMesh2", [] { glEvalMesh2(GL_FILL, 0, 1, 0, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.evaluate();
    EXPECT_EQ(error(), GL_NO_ERROR);
    Stream calls = take();
    ASSERT_GT(calls.size(), 3u);
    EXPECT_EQ(Stream(calls.end() - 3, calls.end()), restored);
    // Evaluated values went out before.
    EXPECT_NE(calls.front(), restored.front());
  }
}

// The Bernstein form in double precision.
double bernstein(int order, int k, double t) {
  double binomial = 1.0;
  for (int i = 1; i <= k; ++i) binomial = binomial * (order - 1 - k + i) / i;
  return binomial * std::pow(t, k) * std::pow(1.0 - t, order - 1 - k);
}

// Evaluated values within single-precision tolerance of the Bernstein form
// in double precision, for every order in both directions.
TEST_F(Evaluators, ValuesMatchTheBernsteinForm) {
  std::mt19937 random(32);
  std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
  glEnable(GL_MAP1_VERTEX_4);
  glEnable(GL_MAP2_VERTEX_4);
  constexpr double kTolerance = 1e-5;
  const float params[] = {0.0f, 0.1f, 0.5f, 0.73f, 1.0f};

  for (int order = 1; order <= 30; ++order) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    std::vector<GLfloat> points(static_cast<std::size_t>(order) * 4);
    for (GLfloat& p : points) p = coordinate(random);
    // The domain reversed and shifted: t = (u - 2) / (-2).
    glMap1f(GL_MAP1_VERTEX_4, 2.0f, 0.0f, 4, order, points.data());
    for (float t : params) {
      glEvalCoord1f(2.0f - 2.0f * t);
      const Stream calls = takeDrawn();
      ASSERT_EQ(calls.size(), 1u);
      const double tt = (2.0f - 2.0f * t - 2.0f) / -2.0f;
      for (int c = 0; c < 4; ++c) {
        double expected = 0.0;
        for (int k = 0; k < order; ++k) expected += bernstein(order, k, tt) * points[k * 4 + c];
        EXPECT_NEAR(calls[0].values[c], expected, kTolerance) << "t " << t << " component " << c;
      }
    }
  }

  struct Orders {
    int u, v;
  };
  std::vector<Orders> orders;
  for (int order = 1; order <= 30; ++order) orders.push_back({order, order});
  orders.insert(orders.end(), {{1, 30}, {30, 1}, {7, 13}, {4, 2}});
  for (const Orders& o : orders) {
    SCOPED_TRACE(testing::Message() << "orders " << o.u << " x " << o.v);
    std::vector<GLfloat> points(static_cast<std::size_t>(o.u) * o.v * 4);
    for (GLfloat& p : points) p = coordinate(random);
    // Control point (i, j) at i * 4 + j * 4 * uorder: v-major in memory.
    glMap2f(GL_MAP2_VERTEX_4, 0.0f, 1.0f, 4, o.u, -1.0f, 1.0f, 4 * o.u, o.v, points.data());
    for (float s : params) {
      for (float t : {0.0f, 0.37f, 1.0f}) {
        glEvalCoord2f(t, 2.0f * s - 1.0f);
        const Stream calls = takeDrawn();
        ASSERT_EQ(calls.size(), 1u);
        const double ss = (2.0f * s - 1.0f + 1.0f) / 2.0f;
        for (int c = 0; c < 4; ++c) {
          double expected = 0.0;
          for (int i = 0; i < o.u; ++i) {
            for (int j = 0; j < o.v; ++j) {
              expected += bernstein(o.u, i, t) * bernstein(o.v, j, ss) * points[(j * o.u + i) * 4 + c];
            }
          }
          EXPECT_NEAR(calls[0].values[c], expected, kTolerance) << "(" << t << ", " << s << ") component " << c;
        }
      }
    }
  }
}

// The generated normal of a plane advancing along +x with i and +y with j
// is +z whatever the direction of the domains, and with four components the
// homogeneous coordinate is taken out.
TEST_F(Evaluators, AutoNormalsFollowTheControlPoints) {
  glEnable(GL_AUTO_NORMAL);
  struct Case {
    const char* what;
    GLenum target;
    float u1, u2, v1, v2;
  };
  const Case cases[] = {
      {"increasing domains", GL_MAP2_VERTEX_3, 0, 1, 0, 1},
      {"u reversed", GL_MAP2_VERTEX_3, 1, 0, 0, 1},
      {"v reversed and shifted", GL_MAP2_VERTEX_3, 0, 1, 2, -3},
      {"both reversed", GL_MAP2_VERTEX_3, 5, -5, 1, 0},
      {"homogeneous", GL_MAP2_VERTEX_4, 0, 1, 0, 1},
      {"homogeneous, both reversed", GL_MAP2_VERTEX_4, 1, 0, 1, 0},
  };
  // The plane z = 1, at weights that differ per control point.
  std::vector<GLfloat> weighted;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const float w = 1.0f + static_cast<float>(i) + 2.0f * static_cast<float>(j);
      weighted.insert(weighted.end(), {static_cast<float>(i) * w, static_cast<float>(j) * w, w, w});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.target == GL_MAP2_VERTEX_3) {
      bilinearPlane(c.target, c.u1, c.u2, c.v1, c.v2);
    } else {
      glMap2f(c.target, c.u1, c.u2, 12, 3, c.v1, c.v2, 4, 3, weighted.data());
    }
    glEnable(c.target);
    for (float u : {0.2f, 0.5f}) {
      for (float w : {0.3f, 0.9f}) {
        glEvalCoord2f(c.u1 + (c.u2 - c.u1) * u, c.v1 + (c.v2 - c.v1) * w);
        const Stream calls = takeDrawn();
        ASSERT_EQ(calls.size(), 2u);
        ASSERT_EQ(calls[0].name, "glNormal3fv");
        EXPECT_NEAR(calls[0].values[0], 0.0f, 1e-6);
        EXPECT_NEAR(calls[0].values[1], 0.0f, 1e-6);
        EXPECT_NEAR(calls[0].values[2], 1.0f, 1e-5);
      }
    }
    glDisable(c.target);
  }
  EXPECT_EQ(error(), GL_NO_ERROR);
}

// Every vertex of a mesh, sent from the row cache or evaluated, equals the
// grid point at its indices, to the bit.
TEST_F(Evaluators, MeshVerticesEqualTheirGridPoints) {
  // A bicubic patch with generated normals and texture coordinates.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
  std::vector<GLfloat> patch(16 * 3);
  for (GLfloat& p : patch) p = coordinate(random);
  glMap2f(GL_MAP2_VERTEX_3, -1.0f, 2.0f, 12, 4, 3.0f, 0.5f, 3, 4, patch.data());
  const GLfloat texture[] = {0, 0, 1, 0, 0, 1, 1, 1};
  glMap2f(GL_MAP2_TEXTURE_COORD_2, -1.0f, 2.0f, 4, 2, 3.0f, 0.5f, 2, 2, texture);
  for (GLenum cap : {GL_MAP2_VERTEX_3, GL_MAP2_TEXTURE_COORD_2, GL_AUTO_NORMAL}) glEnable(cap);
  ASSERT_EQ(error(), GL_NO_ERROR);

  struct Case {
    const char* what;
    GLenum mode;
    GLint i1, i2, j1, j2;
    GLint vn;
  };
  const Case cases[] = {
      {"fill", GL_FILL, 0, 4, 0, 3, 3},
      {"fill, part of the grid", GL_FILL, 1, 3, 1, 2, 3},
      {"line", GL_LINE, 0, 4, 0, 3, 3},
      {"line, part of the grid", GL_LINE, 2, 4, 1, 3, 3},
      {"points", GL_POINT, 0, 2, 0, 3, 3},
      {"fill wider than the row cache", GL_FILL, 0, 2, 0, 1030, 1030},
      {"line wider than the row cache", GL_LINE, 0, 2, 0, 1030, 1030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glMapGrid2f(4, -1.0f, 2.0f, c.vn, 3.0f, 0.5f);
    // The grid indices of the mesh's vertices, in order.
    std::vector<std::pair<GLint, GLint>> indices;
    if (c.mode == GL_FILL) {
      for (GLint i = c.i1; i < c.i2; ++i) {
        for (GLint j = c.j2; j >= c.j1; --j) indices.insert(indices.end(), {{i, j}, {i + 1, j}});
      }
    } else if (c.mode == GL_LINE) {
      for (GLint i = c.i1; i <= c.i2; ++i) {
        for (GLint j = c.j1; j <= c.j2; ++j) indices.push_back({i, j});
      }
      for (GLint j = c.j1; j <= c.j2; ++j) {
        for (GLint i = c.i1; i <= c.i2; ++i) indices.push_back({i, j});
      }
    } else {
      for (GLint i = c.i1; i <= c.i2; ++i) {
        for (GLint j = c.j1; j <= c.j2; ++j) indices.push_back({i, j});
      }
    }
    glEvalMesh2(c.mode, c.i1, c.i2, c.j1, c.j2);
    const std::vector<Vertex> mesh = verticesOf(takeDrawn());
    ASSERT_EQ(mesh.size(), indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
      // On the wide grids: the columns at both ends of the row cache and a
      // sample between.
      const GLint j = indices[k].second;
      if (c.vn > 100 && j > 4 && j < 1019 && j % 101 != 0) continue;
      glEvalPoint2(indices[k].first, j);
      const std::vector<Vertex> point = verticesOf(takeDrawn());
      ASSERT_EQ(point.size(), 1u);
      ASSERT_EQ(mesh[k], point[0]) << "vertex " << k << " at (" << indices[k].first << ", " << indices[k].second
                                   << ")";
    }
    module().clear();
  }
}

// The same for maps of other kinds and orders together in one mesh: a
// rational patch with generated normals and a colour map, and a patch with
// normal, colour and four-component texture maps, each map on a domain and
// of orders of its own (the meshes keep each map's values per grid row and
// column).
TEST_F(Evaluators, MeshVerticesEqualTheirGridPointsWithEveryKindOfMap) {
  std::mt19937 random(11);
  struct Case {
    const char* what;
    std::vector<Map> maps;
    bool autoNormal;
  };
  const Case cases[] = {
      {"rational patch, generated normals, colours",
       {{GL_MAP2_VERTEX_4, 3, 4, -1.0f, 2.0f, 3.0f, 0.5f}, {GL_MAP2_COLOR_4, 2, 3, 0.0f, 4.0f, -2.0f, 1.0f}},
       true},
      {"normal, colour and texture maps",
       {{GL_MAP2_VERTEX_3, 5, 2, -1.0f, 2.0f, 3.0f, 0.5f},
        {GL_MAP2_NORMAL, 2, 2, 0.0f, 1.0f, 0.0f, 1.0f},
        {GL_MAP2_COLOR_4, 3, 3, -1.0f, 2.0f, 0.5f, 3.0f},
        {GL_MAP2_TEXTURE_COORD_4, 4, 1, 2.0f, -1.0f, 3.0f, 0.5f}},
       false},
  };
  const GLenum modes[] = {GL_FILL, GL_LINE, GL_POINT};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Map& m : c.maps) enableRandomMap(random, m);
    if (c.autoNormal) glEnable(GL_AUTO_NORMAL);
    glMapGrid2f(5, -1.0f, 2.0f, 4, 3.0f, 0.5f);
    ASSERT_EQ(error(), GL_NO_ERROR);
    for (GLenum mode : modes) {
      SCOPED_TRACE(mode);
      glEvalMesh2(mode, 0, 5, 0, 4);
      const std::vector<Vertex> mesh = verticesOf(takeDrawn());
      std::vector<Vertex> points;
      for (GLint i = 0; i <= 5; ++i) {
        for (GLint j = 0; j <= 4; ++j) {
          glEvalPoint2(i, j);
          const std::vector<Vertex> point = verticesOf(takeDrawn());
          ASSERT_EQ(point.size(), 1u);
          points.push_back(point[0]);
        }
      }
      // Every vertex of the mesh is one of the grid points, to the bit;
      // the points mode sends each grid point once, in order.
      ASSERT_FALSE(mesh.empty());
      for (std::size_t k = 0; k < mesh.size(); ++k) {
        EXPECT_NE(std::find(points.begin(), points.end(), mesh[k]), points.end()) << "vertex " << k;
      }
      if (mode == GL_POINT) {
        EXPECT_EQ(mesh, points);
      }
    }
    for (const Map& m : c.maps) glDisable(m.target);
    glDisable(GL_AUTO_NORMAL);
    module().clear();
  }
}

// A filled mesh wider than a block of the row evaluation, of maps of every
// component count (one- and three-component texture coordinates, the index
// in a colour-index context), every vertex against its grid point, in every
// instruction-set form of the normals.
TEST_F(Evaluators, WideFilledMeshesOfEveryComponentCountEqualTheirGridPoints) {
  std::mt19937 random(5);
  struct Case {
    const char* what;
    bool index;
    std::vector<Map> maps;
    bool autoNormal;
    std::size_t colourValues;  // sent before each vertex
  };
  const Case cases[] = {
      {"rational patch, generated normals, colours, 3-component texture",
       false,
       {{GL_MAP2_VERTEX_4, 3, 4}, {GL_MAP2_COLOR_4, 2, 3}, {GL_MAP2_TEXTURE_COORD_3, 2, 2}},
       true,
       4},
      {"patch, generated normals, 1-component texture", false,
       {{GL_MAP2_VERTEX_3, 4, 3}, {GL_MAP2_TEXTURE_COORD_1, 3, 2}}, true, 0},
      {"index, normal map, 1-component texture", true,
       {{GL_MAP2_VERTEX_3, 2, 5}, {GL_MAP2_INDEX, 3, 3}, {GL_MAP2_NORMAL, 2, 2}, {GL_MAP2_TEXTURE_COORD_1, 2, 2}},
       false,
       1},
  };
  const PcmLanesIsa widest = _qlPcm_widestLanesIsa();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.index) {
      ASSERT_NO_FATAL_FAILURE(useIndexFormat());
    }
    for (const Map& m : c.maps) enableRandomMap(random, m);
    if (c.autoNormal) glEnable(GL_AUTO_NORMAL);
    glMapGrid2f(3, -1.0f, 2.0f, 301, 3.0f, 0.5f);
    ASSERT_EQ(error(), GL_NO_ERROR);
    for (int form = 0; form <= static_cast<int>(widest); ++form) {
      SCOPED_TRACE(form);
      _qlPcm_useLanesIsa(static_cast<PcmLanesIsa>(form));
      glEvalMesh2(GL_FILL, 0, 2, 3, 301);
      const std::vector<Vertex> mesh = verticesOf(takeDrawn());
      ASSERT_EQ(mesh.size(), 2u * 2u * 299u);
      EXPECT_EQ(mesh.front().color.size(), c.colourValues);
      EXPECT_EQ(mesh.front().normal.size(), 3u);
      std::size_t k = 0;
      for (GLint i = 0; i < 2; ++i) {
        for (GLint j = 301; j >= 3; --j) {
          for (GLint row : {i, i + 1}) {
            glEvalPoint2(row, j);
            const std::vector<Vertex> point = verticesOf(takeDrawn());
            ASSERT_EQ(point.size(), 1u);
            ASSERT_EQ(mesh[k], point[0]) << "vertex " << k << " at (" << row << ", " << j << ")";
            ++k;
          }
        }
      }
    }
    _qlPcm_useLanesIsa(widest);
    for (const Map& m : c.maps) glDisable(m.target);
    glDisable(GL_AUTO_NORMAL);
    module().clear();
  }
}

// The checks of the maps, the grids and the meshes: the error and the state
// after. A refused command changes nothing: a stride too short leaves the
// order, the domain and the control points as they were.
TEST_F(Evaluators, MapAndGridChecks) {
  const GLfloat three[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  glMap1f(GL_MAP1_VERTEX_3, 0.0f, 1.0f, 3, 2, three);
  glMap2f(GL_MAP2_VERTEX_3, 0.0f, 1.0f, 3, 1, 0.0f, 1.0f, 3, 2, three);
  glMapGrid1f(5, 0.0f, 2.0f);
  glMapGrid2f(5, 0.0f, 2.0f, 6, 1.0f, 3.0f);
  ASSERT_EQ(error(), GL_NO_ERROR);
  const OglMap1& map1 = ogl->map1[GL_MAP1_VERTEX_3 - GL_MAP1_COLOR_4];
  const OglMap2& map2 = ogl->map2[GL_MAP2_VERTEX_3 - GL_MAP2_COLOR_4];
  auto map1State = [&map1] {
    Values out = values(map1.order, map1.u1, map1.u2);
    for (int i = 0; i < map1.order * 3; ++i) out.push_back(map1.points[i]);
    return out;
  };
  auto map2State = [&map2] {
    Values out = values(map2.uOrder, map2.vOrder, map2.u1, map2.u2, map2.v1, map2.v2);
    for (int i = 0; i < map2.uOrder * map2.vOrder * 3; ++i) out.push_back(map2.points[i]);
    return out;
  };
  const Values map1Before = map1State();
  const Values map2Before = map2State();
  auto grids = [this] {
    const OglEvalState& e = ogl->eval;
    return values(e.mapGrid1.n, e.mapGrid1.u1, e.mapGrid1.u2, e.mapGrid2.un, e.mapGrid2.u1, e.mapGrid2.u2,
                  e.mapGrid2.vn, e.mapGrid2.v1, e.mapGrid2.v2);
  };
  const Values gridsBefore = grids();

  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
    Values map1 = {};  // empty: as before
    Values map2 = {};
    Values grids = {};
  };
  const Case cases[] = {
      {"order 0", [&] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 0, three); }, GL_INVALID_VALUE},
      {"order 31", [&] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 31, three); }, GL_INVALID_VALUE},
      {"v order 31", [&] { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 1, 0, 1, 3, 31, three); }, GL_INVALID_VALUE},
      {"u1 = u2", [&] { glMap1d(GL_MAP1_VERTEX_3, 0.5, 0.5, 3, 2, nullptr); }, GL_INVALID_VALUE},
      {"equal once rounded to float", [&] { glMap1d(GL_MAP1_VERTEX_3, 1.0, 1.0 + 1e-12, 3, 2, nullptr); },
       GL_INVALID_VALUE},
      {"v1 = v2", [&] { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 1, 2, 2, 3, 2, three); }, GL_INVALID_VALUE},
      {"NaN domain", [&] { glMap1f(GL_MAP1_VERTEX_3, kNaN, 1, 3, 2, three); }, GL_INVALID_VALUE},
      {"NaN v domain", [&] { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 1, 0, kNaN, 3, 2, three); }, GL_INVALID_VALUE},
      {"a MAP2 target to glMap1", [&] { glMap1f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, three); }, GL_INVALID_ENUM},
      {"a MAP1 target to glMap2", [&] { glMap2f(GL_MAP1_VERTEX_3, 0, 1, 3, 1, 0, 1, 3, 2, three); },
       GL_INVALID_ENUM},
      {"short stride", [&] { glMap1f(GL_MAP1_VERTEX_3, -1, 1, 2, 3, three); }, GL_INVALID_VALUE},
      {"short stride of the double form", [&] { glMap1d(GL_MAP1_VERTEX_3, 5, 7, 0, 4, nullptr); }, GL_INVALID_VALUE},
      {"short v stride", [&] { glMap2f(GL_MAP2_VERTEX_3, 0, 2, 6, 1, 0, 3, 2, 3, three); }, GL_INVALID_VALUE},
      {"short u stride, shrinking", [&] { glMap2f(GL_MAP2_VERTEX_3, 0, 2, 1, 1, 0, 3, 3, 1, three); },
       GL_INVALID_VALUE},
      {"double form with strides", [&] {
         const GLdouble points[] = {1, 2, 3, -1, 4, 5, 6, -1};
         glMap1d(GL_MAP1_VERTEX_3, 0.0, 2.0, 4, 2, points);
       }, GL_NO_ERROR, Values{2, 0, 2, 1, 2, 3, 4, 5, 6}},
      {"grid of -1", [] { glMapGrid1f(-1, 0, 1); }, GL_INVALID_VALUE},
      {"grid of -1 in v", [] { glMapGrid2d(1, 0, 1, -1, 0, 1); }, GL_INVALID_VALUE},
      {"grid of 0", [] { glMapGrid1d(0, 0.5, 1.5); }, GL_NO_ERROR, {}, {},
       Values{0, 0.5, 1.5, 5, 0, 2, 6, 1, 3}},
      {"mesh1 mode GL_FILL", [] { glEvalMesh1(GL_FILL, 0, 1); }, GL_INVALID_ENUM},
      {"mesh2 mode GL_POINTS", [] { glEvalMesh2(GL_POINTS, 0, 1, 0, 1); }, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glMap1f(GL_MAP1_VERTEX_3, 0.0f, 1.0f, 3, 2, three);
    glMap2f(GL_MAP2_VERTEX_3, 0.0f, 1.0f, 3, 1, 0.0f, 1.0f, 3, 2, three);
    glMapGrid1f(5, 0.0f, 2.0f);
    glMapGrid2f(5, 0.0f, 2.0f, 6, 1.0f, 3.0f);
    c.call();
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(map1State(), c.map1.empty() ? map1Before : c.map1);
    EXPECT_EQ(map2State(), c.map2.empty() ? map2Before : c.map2);
    EXPECT_EQ(grids(), c.grids.empty() ? gridsBefore : c.grids);
    EXPECT_EQ(take(), Stream{});
  }

  // Between glBegin and glEnd every map, grid and mesh command is refused;
  // the single evaluations are not checked.
  const std::function<void()> refused[] = {
      [&] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, three); },
      [&] { glMap2d(GL_MAP2_VERTEX_3, 0, 1, 3, 1, 0, 1, 3, 2, nullptr); },
      [] { glMapGrid1f(1, 0, 1); },
      [] { glMapGrid2f(1, 0, 1, 1, 0, 1); },
      [] { glEvalMesh1(GL_POINT, 0, 1); },
      [] { glEvalMesh2(GL_FILL, 0, 1, 0, 1); },
  };
  for (const auto& call : refused) {
    insideBegin(true);
    call();
    insideBegin(false);
    EXPECT_EQ(error(), GL_INVALID_OPERATION);
    EXPECT_EQ(map1State(), map1Before);
    EXPECT_EQ(map2State(), map2Before);
    EXPECT_EQ(grids(), gridsBefore);
  }
}

// A new control-point array is allocated before the map changes: without
// memory the map stays whole.
TEST_F(Evaluators, AMapWithoutMemoryStaysAsItWas) {
  const GLfloat points[] = {1, 2, 3, 4, 5, 6};
  glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 1, 0, 1, 3, 2, points);
  ASSERT_EQ(error(), GL_NO_ERROR);
  const OglMap2& map = ogl->map2[GL_MAP2_VERTEX_3 - GL_MAP2_COLOR_4];
  const GLfloat* before = map.points;
  std::vector<GLfloat> big(7 * 5 * 3, 9.0f);
  CountingHeap::state().failSize = big.size() * sizeof(GLfloat);
  glMap2f(GL_MAP2_VERTEX_3, -1, 1, 3, 7, -1, 1, 21, 5, big.data());
  glMap2f(GL_MAP2_VERTEX_3, -1, 1, 1, 7, -1, 1, 1, 5, big.data());  // refused for its stride too
  CountingHeap::state().failSize = 0;
  EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(values(map.uOrder, map.vOrder, map.u1, map.u2, map.v1, map.v2), (Values{1, 2, 0, 1, 0, 1}));
  EXPECT_EQ(map.points, before);
  EXPECT_EQ(values(map.points[3], map.points[4], map.points[5]), (Values{4, 5, 6}));
}

TEST_F(Evaluators, MapComponentsByTarget) {
  struct Case {
    GLenum target;
    int components;
  };
  const Case cases[] = {
      {GL_MAP1_COLOR_4, 4},         {GL_MAP1_INDEX, 1},           {GL_MAP1_NORMAL, 3},
      {GL_MAP1_TEXTURE_COORD_1, 1}, {GL_MAP2_TEXTURE_COORD_3, 3}, {GL_MAP2_TEXTURE_COORD_4, 4},
      {GL_MAP2_VERTEX_3, 3},        {GL_MAP2_VERTEX_4, 4},        {GL_MAP1_COLOR_4 - 1, -1},
      {GL_MAP1_VERTEX_4 + 1, -1},   {GL_MAP2_VERTEX_4 + 1, -1},   {GL_MAP2_COLOR_4 - 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(_qlOgl_mapComponents(c.target), c.components) << std::hex << c.target;
}

}  // namespace
