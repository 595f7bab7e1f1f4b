// The software vertex path's immediate entries through the exported gl
// entry points: the conversions, the current values, the full cache of
// every primitive type with what each hand-off receives and what is
// carried, glBegin, glEnd and glMaterial errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "pcm_cache_fixture.h"
#include "pipeline/pcm_convert.h"

namespace {

using pcmtest::Batch;
using pcmtest::CacheTest;

constexpr GLfloat kK8 = std::bit_cast<GLfloat>(0x3B808081u);
constexpr GLfloat kK16 = std::bit_cast<GLfloat>(0x37800080u);
constexpr GLfloat kK32 = 0x1p-32f;

// The vertices a to b, inclusive.
std::vector<int> ids(int a, int b) {
  std::vector<int> out(b - a + 1);
  std::iota(out.begin(), out.end(), a);
  return out;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Immediate : public CacheTest {
 protected:
  // n vertices of one primitive, vertex i at (i, 0, 0) with colour
  // (i / 1000, 0, 0, 1).
  void draw(GLenum mode, int n) {
    glBegin(mode);
    for (int i = 0; i < n; ++i) {
      glColor3f(static_cast<GLfloat>(i) / 1000.0f, 0.0f, 0.0f);
      glVertex3f(static_cast<GLfloat>(i), 0.0f, 0.0f);
    }
    glEnd();
  }
  const GLfloat* entryColor(DWORD k) { return cache().colors[k]; }
};

// One attribute call, and what it leaves in the entry the next vertex uses.
struct Conversion {
  const char* call;
  std::function<void()> issue;
  enum Attribute { Color, Normal, Index, TexCoord, Position } attribute;
  std::vector<GLfloat> expected;
  DWORD given;
};

TEST_F(Immediate, EveryTypeConvertsExactly) {
  constexpr GLint kMax = std::numeric_limits<GLint>::max();
  constexpr GLint kMin = std::numeric_limits<GLint>::min();
  const GLfloat third = static_cast<GLfloat>(128.0 / 255.0);
  const std::vector<Conversion> cases = {
      {"glColor3b(-128, 127, 0)", [] { glColor3b(-128, 127, 0); }, Conversion::Color, {-1, 1, kK8, 1}, 0x10},
      {"glColor4b(0, -1, 1, 64)", [] { glColor4b(0, -1, 1, 64); }, Conversion::Color,
       {kK8, -kK8, 3 * kK8, static_cast<GLfloat>(129.0 * kK8)}, 0x30},
      {"glColor4ub(0, 255, 128, 1)", [] { glColor4ub(0, 255, 128, 1); }, Conversion::Color,
       {0, 1, third, static_cast<GLfloat>(1.0 / 255.0)}, 0x30},
      {"glColor3s(-32768, 32767, 0)", [] { glColor3s(-32768, 32767, 0); }, Conversion::Color, {-1, 1, kK16, 1}, 0x10},
      {"glColor4us(0, 65535, 1, 2)", [] { glColor4us(0, 65535, 1, 2); }, Conversion::Color,
       {0, 1, kK16, 2 * kK16}, 0x30},
      {"glColor3i(max, min, 0)", [] { glColor3i(kMax, kMin, 0); }, Conversion::Color, {1, -1, kK32, 1}, 0x10},
      {"glColor4ui(max, 0, 1, 2^31)", [] { glColor4ui(0xFFFFFFFFu, 0, 1, 0x80000000u); }, Conversion::Color,
       {1, 0, kK32, 0.5f}, 0x30},
      {"glColor3f(2, -1, 0.5) unclamped", [] { glColor3f(2, -1, 0.5f); }, Conversion::Color, {2, -1, 0.5f, 1}, 0x10},
      {"glColor4d(0.1, 1e-50, -3, 0.7) rounded once", [] { glColor4d(0.1, 1e-50, -3, 0.7); }, Conversion::Color,
       {0.1f, 0.0f, -3, 0.7f}, 0x30},
      {"glNormal3b(-128, 0, 127)", [] { glNormal3b(-128, 0, 127); }, Conversion::Normal, {-1, kK8, 1}, 0x8},
      {"glNormal3s(-32768, 0, 32767)", [] { glNormal3s(-32768, 0, 32767); }, Conversion::Normal, {-1, kK16, 1}, 0x8},
      {"glNormal3i(min, 0, max)", [] { glNormal3i(kMin, 0, kMax); }, Conversion::Normal, {-1, kK32, 1}, 0x8},
      {"glNormal3d(0.1, 0, 2)", [] { glNormal3d(0.1, 0, 2); }, Conversion::Normal, {0.1f, 0, 2}, 0x8},
      {"glIndexs(-3)", [] { glIndexs(-3); }, Conversion::Index, {-3}, 0x100},
      {"glIndexub(200)", [] { glIndexub(200); }, Conversion::Index, {200}, 0x100},
      {"glIndexi(16777217)", [] { glIndexi(16777217); }, Conversion::Index, {16777216}, 0x100},
      {"glIndexd(2.7)", [] { glIndexd(2.7); }, Conversion::Index, {2.7f}, 0x100},
      {"glTexCoord1s(5)", [] { glTexCoord1s(5); }, Conversion::TexCoord, {5, 0, 0, 1}, 0x200},
      {"glTexCoord2i(-7, 8)", [] { glTexCoord2i(-7, 8); }, Conversion::TexCoord, {-7, 8, 0, 1}, 0x600},
      {"glTexCoord3d(0.1, 2, 3)", [] { glTexCoord3d(0.1, 2, 3); }, Conversion::TexCoord, {0.1f, 2, 3, 1}, 0xE00},
      {"glTexCoord4f(1, 2, 3, 4)", [] { glTexCoord4f(1, 2, 3, 4); }, Conversion::TexCoord, {1, 2, 3, 4}, 0x1E00},
      {"glVertex2s(1, -2)", [] { glVertex2s(1, -2); }, Conversion::Position, {1, -2, 0, 1}, 0x1},
      {"glVertex3i(3, 4, 5)", [] { glVertex3i(3, 4, 5); }, Conversion::Position, {3, 4, 5, 1}, 0x3},
      {"glVertex4d(0.1, 2, 3, 4)", [] { glVertex4d(0.1, 2, 3, 4); }, Conversion::Position, {0.1f, 2, 3, 4}, 0x7},
  };
  for (const Conversion& c : cases) {
    glBegin(GL_POINTS);
    c.issue();
    const DWORD entry = 0;
    std::vector<GLfloat> got;
    switch (c.attribute) {
      case Conversion::Color:
        got.assign(cache().colors[entry], cache().colors[entry] + 4);
        break;
      case Conversion::Normal:
        got.assign(cache().normals[entry], cache().normals[entry] + 3);
        break;
      case Conversion::Index:
        got.assign(1, cache().indexes[entry]);
        break;
      case Conversion::TexCoord:
        got.assign(cache().texCoords[entry], cache().texCoords[entry] + 4);
        break;
      case Conversion::Position:
        got.assign(cache().positions[entry], cache().positions[entry] + 4);
        break;
    }
    EXPECT_EQ(cache().given[entry], c.given) << c.call;
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(c.expected[i]))
          << c.call << " component " << i << ": " << got[i] << " vs " << c.expected[i];
    }
    glEnd();
    ASSERT_EQ(error(), GL_NO_ERROR) << c.call;
  }
}

// Every attribute entry, scalar and vector form alike: the same values and
// the same given bits in the entry being filled, and only there.
TEST_F(Immediate, ScalarAndVectorFormsWriteTheSame) {
  struct Written {
    DWORD given;
    std::vector<GLfloat> values;
  };
  auto written = [this](DWORD entry) {
    const PcmVertexCache& c = cache();
    Written w{c.given[entry], {}};
    auto add = [&w](const GLfloat* v, int n) { w.values.insert(w.values.end(), v, v + n); };
    add(c.positions[entry], 4);
    add(c.normals[entry], 3);
    add(c.colors[entry], 4);
    add(&c.indexes[entry], 1);
    add(c.texCoords[entry], 4);
    return w;
  };
  int entries = 0;
#define QL_TEST_FORMS(GLNAME, PCMNAME, COUNT, SUFFIX, TYPE)                                                    \
  {                                                                                                          \
    const TYPE v[4] = {static_cast<TYPE>(-3), static_cast<TYPE>(5), static_cast<TYPE>(7), static_cast<TYPE>(9)}; \
    const char* name = "gl" #GLNAME #SUFFIX;                                                                 \
    glBegin(GL_POINTS);                                                                                      \
    glVertex2f(0, 0);                                                                                        \
    gl##GLNAME##SUFFIX(QL_PCM_ELEMENTS_##COUNT);                                                              \
    const DWORD at = cache().count - (cache().given[cache().count] == 0 ? 1 : 0);                             \
    const Written scalar = written(at);                                                                      \
    glEnd();                                                                                                 \
    glBegin(GL_POINTS);                                                                                      \
    glVertex2f(0, 0);                                                                                        \
    gl##GLNAME##SUFFIX##v(v);                                                                                \
    const Written vector = written(at);                                                                      \
    glEnd();                                                                                                 \
    EXPECT_NE(scalar.given, 0u) << name;                                                                     \
    EXPECT_EQ(scalar.given, vector.given) << name;                                                           \
    EXPECT_EQ(scalar.values, vector.values) << name;                                                         \
    ++entries;                                                                                               \
  }
  QL_PCM_ATTRIBUTE_ENTRIES(QL_TEST_FORMS)
#undef QL_TEST_FORMS
  EXPECT_EQ(entries, 54);  // 108 entries
  EXPECT_EQ(error(), GL_NO_ERROR);
}

TEST_F(Immediate, TheLastValueGivenBecomesCurrent) {
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex3f(0, 0, 0);
  EXPECT_EQ(cache().colors[0][3], 1.0f);
  glIndexf(2.7f);
  glNormal3f(0, 1, 0);
  glTexCoord2f(0.25f, 0.5f);
  glEdgeFlag(GL_FALSE);
  glVertex3f(1, 0, 0);
  glEnd();
  const OglCurrentState& c = ogl->current;
  EXPECT_EQ(icdtest::values(c.currentColor), icdtest::values(1, 0, 0, 1));
  EXPECT_EQ(c.currentIndex, 2);
  EXPECT_EQ(icdtest::values(c.currentNormal), icdtest::values(0, 1, 0));
  EXPECT_EQ(icdtest::values(c.currentTexCoord), icdtest::values(0.25, 0.5, 0, 1));
  EXPECT_EQ(c.currentEdgeFlag, 0);
  // The cache is empty again.
  EXPECT_EQ(cache().count, 0u);
  EXPECT_EQ(cache().primitive, PCM_NO_PRIMITIVE);
}

TEST_F(Immediate, TheIndexTruncatesTowardZeroAndSaturates) {
  const struct {
    GLdouble given;
    GLint current;
  } cases[] = {{-2.7, -2}, {3e9, std::numeric_limits<GLint>::max()}, {-3e9, std::numeric_limits<GLint>::min()},
               {std::nan(""), 0}};
  for (const auto& c : cases) {
    glIndexd(c.given);
    _qlPcm_flushVertices(context);
    EXPECT_EQ(ogl->current.currentIndex, c.current) << c.given;
  }
}

// Outside glBegin/glEnd an attribute waits in the cache: the current value
// changes at the next flush (a query flushes first), or at glBegin.
TEST_F(Immediate, AnAttributeOutsideBeginIsCurrentAtTheNextFlush) {
  glColor3f(0, 1, 0);
  EXPECT_EQ(icdtest::values(ogl->current.currentColor), icdtest::values(1, 1, 1, 1));
  _qlPcm_flushVertices(context);
  EXPECT_EQ(icdtest::values(ogl->current.currentColor), icdtest::values(0, 1, 0, 1));

  glNormal3f(1, 0, 0);
  glBegin(GL_POINTS);
  EXPECT_EQ(icdtest::values(ogl->current.currentNormal), icdtest::values(1, 0, 0));
  EXPECT_EQ(cache().given[0], 0u);
  glEnd();
  EXPECT_TRUE(takeBatches().size() == 1);
}

// A vertex that lacks an attribute others gave takes the one before it;
// the first takes the current value.
TEST_F(Immediate, CompletionFillsWhatAVertexLacks) {
  glColor3f(0.5f, 0.5f, 0.5f);
  glBegin(GL_LINE_STRIP);
  glVertex2f(0, 0);
  glColor3f(1, 0, 0);
  glVertex2f(1, 0);
  glVertex2f(2, 0);
  glEnd();
  const std::vector<Batch> got = takeBatches();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].count, 3u);
  EXPECT_EQ(icdtest::values(got[0].entries[0].color), icdtest::values(0.5, 0.5, 0.5, 1));
  EXPECT_EQ(icdtest::values(got[0].entries[1].color), icdtest::values(1, 0, 0, 1));
  EXPECT_EQ(icdtest::values(got[0].entries[2].color), icdtest::values(1, 0, 0, 1));
  // The given words stay as they were.
  EXPECT_EQ(got[0].entries[2].given, PCM_GIVEN_XY);
  EXPECT_EQ(got[0].allGiven, PCM_GIVEN_XY);
  EXPECT_EQ(got[0].anyGiven, PCM_GIVEN_XY | PCM_GIVEN_RGB);
}

// A flush inside glBegin (an evaluator call, a query) makes the attributes
// given since the last vertex current but keeps the vertices: they keep the
// values completion gave them, not the new current ones.
TEST_F(Immediate, AFlushInsideBeginKeepsTheCompletedValues) {
  glColor3f(0.5f, 0.5f, 0.5f);
  glBegin(GL_LINE_STRIP);
  glVertex2f(0, 0);
  glColor3f(1, 0, 0);
  _qlPcm_flushVertices(context);
  EXPECT_EQ(icdtest::values(ogl->current.currentColor), icdtest::values(1, 0, 0, 1));
  glVertex2f(1, 0);
  glEnd();
  const std::vector<Batch> got = takeBatches();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].count, 2u);
  EXPECT_EQ(icdtest::values(got[0].entries[0].color), icdtest::values(0.5, 0.5, 0.5, 1));
  EXPECT_EQ(icdtest::values(got[0].entries[1].color), icdtest::values(1, 0, 0, 1));
}

// What each hand-off of a primitive that fills the cache receives, by the
// vertices' numbers, and how it is marked.
TEST_F(Immediate, AFullCacheKeepsWhatEachPrimitiveNeeds) {
  struct Expected {
    std::vector<int> vertices;
    DWORD primitive;
    DWORD continued;
    DWORD loopPending;
  };
  struct Case {
    GLenum mode;
    int vertices;
    std::vector<Expected> batches;
  };
  const std::vector<Case> cases = {
      {GL_POINTS, 300, {{ids(0, 255), GL_POINTS, 0, 0}, {ids(256, 299), GL_POINTS, 1, 0}}},
      {GL_LINES, 300, {{ids(0, 255), GL_LINES, 0, 0}, {ids(256, 299), GL_LINES, 1, 0}}},
      // The loop goes on as a strip and closes to vertex 0 at glEnd.
      {GL_LINE_LOOP, 300, {{ids(0, 255), GL_LINE_STRIP, 0, 1}, {ids(255, 299) + ids(0, 0), GL_LINE_STRIP, 1, 1}}},
      {GL_LINE_STRIP, 300, {{ids(0, 255), GL_LINE_STRIP, 0, 0}, {ids(255, 299), GL_LINE_STRIP, 1, 0}}},
      // 255 make triangles, vertex 255 is carried, the last pair completes
      // nothing.
      {GL_TRIANGLES, 257, {{ids(0, 255), GL_TRIANGLES, 0, 0}, {ids(255, 256), GL_TRIANGLES, 1, 0}}},
      {GL_TRIANGLE_STRIP, 300,
       {{ids(0, 255), GL_TRIANGLE_STRIP, 0, 0}, {ids(254, 299), GL_TRIANGLE_STRIP, 1, 0}}},
      {GL_TRIANGLE_FAN, 300,
       {{ids(0, 255), GL_TRIANGLE_FAN, 0, 0}, {ids(0, 0) + ids(255, 299), GL_TRIANGLE_FAN, 1, 0}}},
      {GL_QUADS, 300, {{ids(0, 255), GL_QUADS, 0, 0}, {ids(256, 299), GL_QUADS, 1, 0}}},
      {GL_QUADS, 258, {{ids(0, 255), GL_QUADS, 0, 0}, {ids(256, 257), GL_QUADS, 1, 0}}},
      {GL_QUAD_STRIP, 300, {{ids(0, 255), GL_QUAD_STRIP, 0, 0}, {ids(254, 299), GL_QUAD_STRIP, 1, 0}}},
      {GL_POLYGON, 300, {{ids(0, 255), GL_POLYGON, 0, 1}, {ids(0, 0) + ids(255, 299), GL_POLYGON, 1, 0}}},
      // Two splits.
      {GL_TRIANGLES, 600,
       {{ids(0, 255), GL_TRIANGLES, 0, 0}, {ids(255, 510), GL_TRIANGLES, 1, 0}, {ids(510, 599), GL_TRIANGLES, 1, 0}}},
  };
  for (const Case& c : cases) {
    draw(c.mode, c.vertices);
    const std::vector<Batch> got = takeBatches();
    ASSERT_EQ(got.size(), c.batches.size()) << "mode " << c.mode << ", " << c.vertices << " vertices";
    for (std::size_t b = 0; b < got.size(); ++b) {
      const Expected& e = c.batches[b];
      EXPECT_EQ(got[b].ids(), e.vertices) << "mode " << c.mode << " batch " << b;
      EXPECT_EQ(got[b].count, e.vertices.size());
      EXPECT_EQ(got[b].primitive, e.primitive) << "mode " << c.mode << " batch " << b;
      EXPECT_EQ(got[b].continued, e.continued) << "mode " << c.mode << " batch " << b;
      EXPECT_EQ(got[b].loopPending, e.loopPending) << "mode " << c.mode << " batch " << b;
    }
    // The last vertex given is the current one, whatever was carried or
    // closed.
    EXPECT_EQ(ogl->current.currentColor[0], static_cast<GLfloat>(c.vertices - 1) / 1000.0f) << "mode " << c.mode;
    EXPECT_EQ(cache().count, 0u);
    EXPECT_EQ(cache().loopPending, 0u);
  }
}

// The saved first vertex closes a split line loop with its own attributes,
// and the vertex before it stays the current one; also when the closing
// vertex itself fills the cache (510 vertices).
TEST_F(Immediate, ASplitLineLoopClosesWithItsFirstVertex) {
  for (int n : {300, 510}) {
    draw(GL_LINE_LOOP, n);
    const std::vector<Batch> got = takeBatches();
    ASSERT_GE(got.size(), 2u);
    const Batch& closing = got[1];
    ASSERT_EQ(closing.ids().back(), 0) << n;
    EXPECT_EQ(closing.entries.back().color[0], 0.0f) << n;
    EXPECT_EQ(closing.ids().size(), static_cast<std::size_t>(n - 255 + 1)) << n;
    EXPECT_EQ(ogl->current.currentColor[0], static_cast<GLfloat>(n - 1) / 1000.0f) << n;
    // The vertex that closed the loop was handed over with the last batch
    // that draws anything.
    for (std::size_t b = 2; b < got.size(); ++b) {
      EXPECT_EQ(got[b].count, 0u) << n;
    }
  }
}

// A carried vertex keeps the values completion gave it: the second batch of
// a fan draws vertex 255 with the colour the first one drew it with, not
// the centre's.
TEST_F(Immediate, ACarriedVertexKeepsItsCompletedValues) {
  glBegin(GL_TRIANGLE_FAN);
  for (int i = 0; i < 300; ++i) {
    if (i == 0) glColor3f(0, 1, 0);
    if (i == 100) glColor3f(0, 0, 1);
    glVertex2f(static_cast<GLfloat>(i), 0);
  }
  glEnd();
  const std::vector<Batch> got = takeBatches();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(icdtest::values(got[0].entries[255].color), icdtest::values(0, 0, 1, 1));
  ASSERT_EQ(got[1].ids().front(), 0);
  EXPECT_EQ(icdtest::values(got[1].entries[0].color), icdtest::values(0, 1, 0, 1));
  ASSERT_EQ(got[1].ids()[1], 255);
  EXPECT_EQ(icdtest::values(got[1].entries[1].color), icdtest::values(0, 0, 1, 1));
  EXPECT_EQ(icdtest::values(got[1].entries[2].color), icdtest::values(0, 0, 1, 1));
  EXPECT_EQ(icdtest::values(ogl->current.currentColor), icdtest::values(0, 0, 1, 1));
}

// Vertices given outside glBegin/glEnd are dropped, 256 or many more: the
// cache never writes past its entries, nothing is handed over, and their
// attributes still become current.
TEST_F(Immediate, StrayVerticesAreDroppedAtAFullCache) {
  for (int i = 0; i < 1000; ++i) {
    glColor3f(static_cast<GLfloat>(i) / 1000.0f, 0, 0);
    glVertex2f(static_cast<GLfloat>(i), 0);
    ASSERT_LT(cache().count, static_cast<DWORD>(PCM_CACHE_ENTRIES));
  }
  glColor3f(1, 1, 0);
  EXPECT_TRUE(takeBatches().empty());
  EXPECT_EQ(ogl->current.currentColor[0], 767.0f / 1000.0f);
  draw(GL_POINTS, 1);
  EXPECT_EQ(takeBatches().at(0).ids(), ids(0, 0));
  EXPECT_EQ(ogl->current.currentColor[0], 0.0f);
}

TEST_F(Immediate, BeginAndEndErrors) {
  glBegin(10);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(stateFlags() & DI_STATE_IN_BEGIN, 0u);
  glEnd();
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_OPERATION));
  glBegin(GL_LINES);
  // Inside, the nesting is found before the mode is looked at.
  glBegin(10);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_OPERATION));
  glBegin(GL_POINTS);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_OPERATION));
  EXPECT_EQ(cache().primitive, static_cast<DWORD>(GL_LINES));
  glEnd();
  EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(takeBatches().size(), 1u);
}

// glMaterial checks the face, then the name, then the value; on an error
// nothing is stored.
TEST_F(Immediate, MaterialErrorsInTheirOrder) {
  const GLfloat color[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const GLfloat high = 128.5f;
  const GLint tooHigh = 129;
  const GLfloat negativeZero = -0.0f;
  const struct {
    const char* call;
    std::function<void()> issue;
    GLenum error;
  } cases[] = {
      {"glMaterialf(GL_FRONT, GL_DIFFUSE, 1)", [] { glMaterialf(GL_FRONT, GL_DIFFUSE, 1); }, GL_INVALID_ENUM},
      {"glMaterialf(GL_LEFT, GL_SHININESS, 200)", [] { glMaterialf(GL_LEFT, GL_SHININESS, 200); }, GL_INVALID_ENUM},
      {"glMaterialf(GL_FRONT, GL_SHININESS, 128.5)", [] { glMaterialf(GL_FRONT, GL_SHININESS, 128.5f); },
       GL_INVALID_VALUE},
      {"glMaterialf(GL_FRONT, GL_SHININESS, -1)", [] { glMaterialf(GL_FRONT, GL_SHININESS, -1); }, GL_INVALID_VALUE},
      {"glMaterialf(GL_FRONT, GL_SHININESS, NaN)",
       [] { glMaterialf(GL_FRONT, GL_SHININESS, std::numeric_limits<GLfloat>::quiet_NaN()); }, GL_INVALID_VALUE},
      {"glMateriali(GL_BACK, GL_SHININESS, 200)", [] { glMateriali(GL_BACK, GL_SHININESS, 200); }, GL_INVALID_VALUE},
      {"glMaterialfv(GL_FRONT, GL_SHININESS, 128.5)", [&] { glMaterialfv(GL_FRONT, GL_SHININESS, &high); },
       GL_INVALID_VALUE},
      {"glMaterialfv(GL_LEFT, GL_POSITION)", [&] { glMaterialfv(GL_LEFT, GL_POSITION, color); }, GL_INVALID_ENUM},
      {"glMaterialfv(GL_FRONT, GL_POSITION)", [&] { glMaterialfv(GL_FRONT, GL_POSITION, color); }, GL_INVALID_ENUM},
      {"glMaterialiv(GL_FRONT, GL_SHININESS, 129)", [&] { glMaterialiv(GL_FRONT, GL_SHININESS, &tooHigh); },
       GL_INVALID_VALUE},
      {"glMaterialfv(GL_FRONT, GL_SHININESS, -0)", [&] { glMaterialfv(GL_FRONT, GL_SHININESS, &negativeZero); },
       GL_NO_ERROR},
  };
  for (const auto& c : cases) {
    glBegin(GL_POINTS);
    c.issue();
    EXPECT_EQ(error(), c.error) << c.call;
    if (c.error != GL_NO_ERROR) {
      EXPECT_EQ(cache().given[0], 0u) << c.call;
    }
    glEnd();
  }
}

// The material calls: which components of which face each writes, with the
// integer form's conversions, inside and outside glBegin/glEnd.
TEST_F(Immediate, MaterialsReachTheCurrentMaterials) {
  const GLint big[4] = {std::numeric_limits<GLint>::max(), 0, std::numeric_limits<GLint>::min(), 0};
  const GLfloat indexes[3] = {1, 2, 3};
  const GLfloat color[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  glBegin(GL_POINTS);
  glMaterialiv(GL_FRONT, GL_EMISSION, big);
  glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, color);
  glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 64);
  glMaterialfv(GL_FRONT, GL_COLOR_INDEXES, indexes);
  EXPECT_EQ(cache().given[0], 0x20000u | 0x300000u | 0x1040000u | 0x80000u);
  glVertex2f(0, 0);
  glEnd();
  const PcmMaterial& f = ogl->lighting.base.frontMaterial;
  const PcmMaterial& b = ogl->lighting.base.backMaterial;
  EXPECT_EQ(icdtest::values(f.emission), icdtest::values(1, kK32, -1, kK32));
  EXPECT_EQ(icdtest::values(b.ambient), icdtest::values(color));
  EXPECT_EQ(icdtest::values(b.diffuse), icdtest::values(color));
  EXPECT_EQ(f.shininess, 64.0f);
  EXPECT_EQ(b.shininess, 64.0f);
  EXPECT_EQ(icdtest::values(f.colorIndexes), icdtest::values(indexes));
  // The front ambient and diffuse colours keep their defaults.
  EXPECT_EQ(icdtest::values(f.ambient), icdtest::values(0.2f, 0.2f, 0.2f, 1.0f));

  glMaterialf(GL_BACK, GL_SHININESS, 5);
  EXPECT_EQ(b.shininess, 64.0f);
  _qlPcm_flushVertices(context);
  EXPECT_EQ(b.shininess, 5.0f);
}

// With GL_COLOR_MATERIAL on, the tracked components follow the colour, and
// glMaterial leaves them to it.
TEST_F(Immediate, ColorMaterialTracksTheColour) {
  glColorMaterial(GL_FRONT, GL_DIFFUSE);
  glColor3f(0.25f, 0.5f, 0.75f);
  glEnable(GL_COLOR_MATERIAL);
  const PcmMaterial& f = ogl->lighting.base.frontMaterial;
  const PcmMaterial& b = ogl->lighting.base.backMaterial;
  // The colour given before is current at once, and in the material.
  EXPECT_EQ(icdtest::values(f.diffuse), icdtest::values(0.25, 0.5, 0.75, 1));
  const icdtest::Values backDiffuse = icdtest::values(b.diffuse);

  const GLfloat red[4] = {1, 0, 0, 1};
  const GLfloat grey[4] = {0.5f, 0.5f, 0.5f, 1};
  glBegin(GL_TRIANGLES);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, red);
  glMaterialfv(GL_FRONT, GL_SPECULAR, grey);
  glColor4f(0, 1, 0, 0.5f);
  glVertex2f(0, 0);
  glEnd();
  EXPECT_EQ(icdtest::values(f.diffuse), icdtest::values(0, 1, 0, 0.5));
  EXPECT_EQ(icdtest::values(f.specular), icdtest::values(grey));
  // The back face is not tracked: glMaterial sets it.
  EXPECT_EQ(icdtest::values(b.diffuse), icdtest::values(red));
  EXPECT_NE(icdtest::values(b.diffuse), backDiffuse);
}

}  // namespace
