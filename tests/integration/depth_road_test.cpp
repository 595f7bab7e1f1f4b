// Depth as a program reads it: a depth-buffer value k reads back as
// k / (2^24 - 1) in a float and as GL's conversion of that value in each
// integer type (1.0 is all ones); glClearDepth's value, a fragment's window
// z and the raster position's z become the same k, so the depth test
// passes a fragment at exactly the cleared depth; and what glReadPixels
// gives back of the depth buffer, glDrawPixels puts back. The answers are
// the same whether the board transforms the geometry or the module does.
#include <cmath>
#include <limits>

#include "road_fixture.h"

namespace qltest {
namespace {

constexpr int kSize = 32;

// One depth as each client type reads it back.
struct DepthAnswers {
  std::uint32_t floatBits;
  GLuint asUnsignedInt;
  GLint asInt;
  GLushort asUnsignedShort;
  GLshort asShort;
  GLubyte asUnsignedByte;
  GLbyte asByte;
};

// Window depths 1, 0.5, 0.25 and 0: k = 0xFFFFFF, 0x800000, 0x400000, 0.
constexpr DepthAnswers kOne = {0x3F800000, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFF, 0x7FFF, 0xFF, 0x7F};
constexpr DepthAnswers kHalf = {0x3F000001, 0x80000080, 0x4000003F, 0x8000, 0x3FFF, 0x80, 0x3F};
constexpr DepthAnswers kQuarter = {0x3E800001, 0x40000040, 0x2000001F, 0x4000, 0x1FFF, 0x40, 0x1F};
constexpr DepthAnswers kZero = {0, 0, 0, 0, 0, 0, 0};

constexpr float kNothing = std::numeric_limits<float>::quiet_NaN();

// Reads the depth at window pixel (x, y) in every type.
::testing::AssertionResult readsBack(int x, int y, const DepthAnswers& want) {
  GLfloat f = -1;
  GLuint ui = 0x12345678;
  GLint i = 0x12345678;
  GLushort us = 0x1234;
  GLshort s = 0x1234;
  GLubyte ub = 0x12;
  GLbyte b = 0x12;
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &f);
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &ui);
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_INT, &i);
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, &us);
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_SHORT, &s);
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, &ub);
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_BYTE, &b);
  auto failure = ::testing::AssertionFailure() << std::hex;
  bool ok = true;
  if (bitsOf(f) != want.floatBits) ok = false, failure << " float " << bitsOf(f) << " (" << f << ")";
  if (ui != want.asUnsignedInt) ok = false, failure << " unsigned int " << ui;
  if (i != want.asInt) ok = false, failure << " int " << i;
  if (us != want.asUnsignedShort) ok = false, failure << " unsigned short " << us;
  if (s != want.asShort) ok = false, failure << " short " << s;
  if (ub != want.asUnsignedByte) ok = false, failure << " unsigned byte " << int{ub};
  if (b != want.asByte) ok = false, failure << " byte " << int{b};
  return ok ? ::testing::AssertionSuccess() : failure;
}

using DepthRoad = BothPathsRoad;

// A program that reads the depth under the cursor: 1.0 means nothing was
// drawn there. Each case clears, draws a quad over the window's left half
// at a normalised-device z (or nothing), and reads both halves.
TEST_P(DepthRoad, DepthReadsBackAsTheBuffersValueInEveryType) {
  struct Case {
    const char* name;
    double clearDepth;
    float quadZ;
    DepthAnswers quad;   // at (8, 16)
    DepthAnswers clear;  // at (24, 16)
  };
  const Case cases[] = {
      {"nothing drawn on a clear to 1", 1.0, kNothing, kOne, kOne},
      {"a quad in the middle", 1.0, 0.0f, kHalf, kOne},
      {"a quad on the far plane", 1.0, 1.0f, kOne, kOne},
      {"a quad at a quarter", 1.0, -0.5f, kQuarter, kOne},
      {"a quad on the near plane over a clear to a half", 0.5, -1.0f, kZero, kHalf},
      {"a clear to a quarter", 0.25, kNothing, kQuarter, kQuarter},
      {"a clear to 0", 0.0, kNothing, kZero, kZero},
  };
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 40, 40, kSize, kSize));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glClearDepth(c.clearDepth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!std::isnan(c.quadZ)) {
      glBegin(GL_QUADS);
      glVertex3f(-1.0f, -1.0f, c.quadZ);
      glVertex3f(0.0f, -1.0f, c.quadZ);
      glVertex3f(0.0f, 1.0f, c.quadZ);
      glVertex3f(-1.0f, 1.0f, c.quadZ);
      glEnd();
    }
    EXPECT_TRUE(readsBack(8, 16, c.quad)) << "where the quad is";
    EXPECT_TRUE(readsBack(24, 16, c.clear)) << "where only the clear is";
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
  EXPECT_TRUE(boardClean());
  close(w);
}

// The clear value and a fragment's window z convert alike: a fragment at
// exactly the cleared depth passes GL_LEQUAL and GL_EQUAL and fails
// GL_LESS, whether it comes from a polygon or is a pixel rectangle's at
// the raster position.
TEST_P(DepthRoad, AFragmentAtTheClearedDepthMeetsItExactly) {
  enum class Drawn { Quad, Pixels };
  struct Case {
    const char* name;
    double depth;  // the clear and the fragments' window z
    Drawn drawn;
    GLenum func;
    bool passes;
  };
  const Case cases[] = {
      {"a quad at a half, GL_LEQUAL", 0.5, Drawn::Quad, GL_LEQUAL, true},
      {"a quad at a half, GL_EQUAL", 0.5, Drawn::Quad, GL_EQUAL, true},
      {"a quad at a half, GL_LESS", 0.5, Drawn::Quad, GL_LESS, false},
      {"a quad at a quarter, GL_LEQUAL", 0.25, Drawn::Quad, GL_LEQUAL, true},
      {"a quad at a quarter, GL_EQUAL", 0.25, Drawn::Quad, GL_EQUAL, true},
      {"a quad at a quarter, GL_GREATER", 0.25, Drawn::Quad, GL_GREATER, false},
      {"a quad on the far plane, GL_LEQUAL", 1.0, Drawn::Quad, GL_LEQUAL, true},
      {"a quad on the far plane, GL_LESS", 1.0, Drawn::Quad, GL_LESS, false},
      {"pixels at a quarter, GL_EQUAL", 0.25, Drawn::Pixels, GL_EQUAL, true},
      {"pixels at a half, GL_LEQUAL", 0.5, Drawn::Pixels, GL_LEQUAL, true},
      {"pixels at a half, GL_LESS", 0.5, Drawn::Pixels, GL_LESS, false},
  };
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 40, 40, kSize, kSize));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glEnable(GL_DEPTH_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glColor3f(0.0f, 1.0f, 0.0f);
  const GLubyte green[4 * 4 * 4] = {
      0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
      0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
      0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glClearDepth(c.depth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(c.func);
    const float z = static_cast<float>(2.0 * c.depth - 1.0);  // normalised device z
    switch (c.drawn) {
      case Drawn::Quad:
        glBegin(GL_QUADS);
        glVertex3f(-1.0f, -1.0f, z);
        glVertex3f(1.0f, -1.0f, z);
        glVertex3f(1.0f, 1.0f, z);
        glVertex3f(-1.0f, 1.0f, z);
        glEnd();
        break;
      case Drawn::Pixels:
        glRasterPos3f(0.0f, 0.0f, z);
        glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, green);
        break;
    }
    GLubyte rgba[4] = {};
    glReadPixels(kSize / 2 + 1, kSize / 2 + 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[1], c.passes ? 255 : 0);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
  EXPECT_TRUE(boardClean());
  close(w);
}

// Depths read back in any type and drawn back in that type read back the
// same again; a float read back and drawn back is the same depth.
TEST_P(DepthRoad, ReadBackDepthsRoundTripThroughDrawPixels) {
  // Depth-buffer values over the whole range and near its ends.
  const std::uint32_t ks[] = {0,        1,        2,        255,      256,      257,      511,      512,
                              513,      1024,     65535,    65536,    65793,    131586,   0x3FFFFF, 0x400000,
                              0x7FFFFF, 0x800000, 0x800001, 0xABCDEF, 0xFFFF00, 0xFFFFFE, 0xFFFFFF};
  constexpr int kCount = static_cast<int>(std::size(ks));
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 40, 40, kCount, 16));
  glMatrixMode(GL_PROJECTION);
  glOrtho(0.0, kCount, 0.0, 16.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glClear(GL_DEPTH_BUFFER_BIT);
  GLfloat depths[kCount];
  for (int i = 0; i < kCount; ++i) depths[i] = static_cast<float>(ks[i] / 16777215.0);
  glRasterPos2i(0, 0);
  glDrawPixels(kCount, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
  GLuint words[kCount] = {};
  glReadPixels(0, 0, kCount, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, words);
  for (int i = 0; i < kCount; ++i) {
    // GL's unsigned-integer form of k / (2^24 - 1): k in the top 24 bits,
    // rounded into the low 8.
    const std::uint64_t exact = std::uint64_t{ks[i]} * 0xFFFFFFFFu;
    EXPECT_EQ(words[i], (2 * exact + 16777215) / (2 * 16777215)) << "k " << std::hex << ks[i];
  }

  struct Type {
    GLenum type;
    int bytes;
  };
  const Type types[] = {{GL_FLOAT, 4},          {GL_UNSIGNED_INT, 4}, {GL_INT, 4},  {GL_UNSIGNED_SHORT, 2},
                        {GL_SHORT, 2},          {GL_UNSIGNED_BYTE, 1}, {GL_BYTE, 1}};
  int row = 1;
  for (const Type& t : types) {
    SCOPED_TRACE(::testing::Message() << "type " << std::hex << t.type);
    std::vector<GLubyte> first(static_cast<std::size_t>(kCount * t.bytes));
    std::vector<GLubyte> again(first.size());
    glReadPixels(0, 0, kCount, 1, GL_DEPTH_COMPONENT, t.type, first.data());
    glRasterPos2i(0, row);
    glDrawPixels(kCount, 1, GL_DEPTH_COMPONENT, t.type, first.data());
    glReadPixels(0, row, kCount, 1, GL_DEPTH_COMPONENT, t.type, again.data());
    EXPECT_EQ(again, first);
    if (t.type == GL_FLOAT || t.type == GL_UNSIGNED_INT || t.type == GL_INT) {
      GLuint back[kCount] = {};
      glReadPixels(0, row, kCount, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, back);
      EXPECT_TRUE(std::equal(back, back + kCount, words)) << "the same depths";
    }
    ++row;
  }
  GLfloat floats[kCount] = {};
  glReadPixels(0, 0, kCount, 1, GL_DEPTH_COMPONENT, GL_FLOAT, floats);
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(floats[i], depths[i]) << "k " << std::hex << ks[i];
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  close(w);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, DepthRoad, ::testing::Values(Path::Hardware, Path::Software), BothPathsRoad::name);

}  // namespace
}  // namespace qltest
