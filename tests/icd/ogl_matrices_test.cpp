// The matrix commands on the three stacks: the matrix and flags each leaves,
// the modelview entry's scale factor, the stack it marks, its errors, and
// push and pop. The commands are called through the exported entry points,
// as an application calls them.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <set>

#include "core/ogl_matrices.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_state_change.h"
#include "pipeline/transform_math.h"
#include "state_fixture.h"

namespace {

using Matrix = std::array<GLfloat, 16>;
using Codes = std::set<DWORD>;

// Copies the elements into an array that compares as a whole. The comparison is exact, with -0
// equal to 0, so the expected matrices below fix the rounding as well.
Matrix elements(const OglMatrix& matrix) {
  Matrix values;
  std::copy(matrix.m, matrix.m + 16, values.begin());
  return values;
}

// Elements are stored by columns, so a translation appears in elements 12 to 14.
constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// cos of 90 degrees as glRotate computes it (radians from the
// single-precision constant, rounded to single precision).
constexpr float kCos90 = 1.2167964e-08f;
// Sixteen different values, so a transposed or misplaced element cannot go unnoticed.
constexpr GLfloat kValues[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Tenths have no exact binary form, so the double commands must round them to the nearest float,
// as 0.1 to 0.1f.
constexpr GLdouble kTenths[16] = {0.1, 0, 0, 0, 0, 0.2, 0, 0, 0, 0, 0.3, 0, 0.4, 0.5, 0.6, 1};

// Commands act on the stack of the current matrix mode, and top() follows that mode. scaleFactor()
// reads the modelview entry in every mode, which lets a test show that the other stacks leave it
// alone.
class MatrixCommands : public icdtest::StateTest {
 protected:
  OglMatrix& top() { return *_qlOgl_currentMatrix(ogl).matrix; }
  GLfloat scaleFactor() const { return ogl->modelviewTop->scaleFactor; }
};

TEST_F(MatrixCommands, EachCommandAfterGlLoadIdentity) {
  // A command with the matrix, flags and scale factor it must leave when it is applied to an
  // identity modelview.
  struct Case {
    const char* what;
    std::function<void()> command;
    Matrix matrix;
    DWORD flags;
    GLfloat scaleFactor;  // 7: kept
  };
  const float c = kCos90;
  // In the flags, 0x8000 is OGL_MAT_CHANGED and the lower bits classify the matrix; a bare 0x8000
  // means nothing is known about it. A scale stores its x factor, so (2, 3, 2) gives 2. The
  // off-centre frustum works out as 2 * 1 / (2 - 0) = 1, 2 * 1 / (1 - 0) = 2, -(3 + 1) / (3 - 1) =
  // -2 and -2 * 3 * 1 / (3 - 1) = -3. The axis (0, 3, 4) gives 0.79999709 where exact normalising
  // would give 0.8.
  const Case cases[] = {
      {"glLoadIdentity", [] { glLoadIdentity(); }, kIdentity, 0x8034, 1},
      {"rotation about -z", [] { glRotatef(90, 0, 0, -1); },
       {c, -1, 0, 0, 1, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0x8080, 1},
      {"the same in doubles", [] { glRotated(90, 0, 0, -1); },
       {c, -1, 0, 0, 1, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0x8080, 1},
      {"an axis of -0, 0, 5 is z", [] { glRotatef(90, -0.0f, 0, 5); },
       {c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0x8080, 1},
      {"rotation about x", [] { glRotatef(90, 2, 0, 0); },
       {1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}, 0x8080, 1},
      {"rotation about -y", [] { glRotatef(90, 0, -3, 0); },
       {c, 0, 1, 0, 0, 1, 0, 0, -1, 0, c, 0, 0, 0, 0, 1}, 0x8080, 1},
      {"a NaN axis is not zero", [] { glRotatef(90, kNaN, 0, 0); },
       {1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}, 0x8080, 1},
      {"no axis: values kept, classification lost", [] { glRotatef(30, 0, 0, 0); }, kIdentity, 0x8000, 1},
      {"an axis of squared length 1 is used as given", [] { glRotatef(90, 0.6f, 0.8f, 0); },
       {0.36000004f, 0.48000002f, -0.8f, 0, 0.48000002f, 0.64000005f, 0.6f, 0, 0.8f, -0.6f, c, 0, 0, 0, 0, 1}, 0x8000,
       1},
      {"any other axis is normalised approximately", [] { glRotatef(90, 0, 3, 4); },
       {c, 0.79999709f, -0.59999782f, 0, -0.79999709f, 0.35999739f, 0.4799965f, 0, 0.59999782f, 0.4799965f,
        0.63999534f, 0, 0, 0, 0, 1},
       0x8000, 1},
      {"uniform scale", [] { glScalef(2, 2, 2); }, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, 0x8040, 2},
      {"scale", [] { glScalef(2, 3, 2); }, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, 0x8040, 2},
      {"scale in doubles", [] { glScaled(0.1, 1, 1); },
       {0.1f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0x8040, 0.1f},
      {"translation", [] { glTranslatef(1, 2, 3); }, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, 0x8100, 1},
      {"translation in doubles", [] { glTranslated(0.1, 0.2, 0.3); },
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1f, 0.2f, 0.3f, 1}, 0x8100, 1},
      {"glLoadMatrixf", [] { glLoadMatrixf(kValues); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0x8000, 7},
      {"glLoadMatrixd rounds", [] { glLoadMatrixd(kTenths); },
       {0.1f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 0.3f, 0, 0.4f, 0.5f, 0.6f, 1}, 0x8000, 7},
      {"glMultMatrixf", [] { glMultMatrixf(kValues); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0x8000, 7},
      {"glMultMatrixd rounds", [] { glMultMatrixd(kTenths); },
       {0.1f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 0.3f, 0, 0.4f, 0.5f, 0.6f, 1}, 0x8000, 7},
      {"glFrustum", [] { glFrustum(-1, 1, -1, 1, 1, 10); },
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, static_cast<float>(-11.0 / 9), -1, 0, 0, static_cast<float>(-20.0 / 9), 0},
       0x8000, 7},
      {"an off-centre glFrustum", [] { glFrustum(0, 2, 0, 1, 1, 3); },
       {1, 0, 0, 0, 0, 2, 0, 0, 1, 1, -2, -1, 0, 0, -3, 0}, 0x8000, 7},
      {"glOrtho", [] { glOrtho(0, 640, 0, 480, -1, 1); },
       {static_cast<float>(2.0 / 640), 0, 0, 0, 0, static_cast<float>(2.0 / 480), 0, 0, 0, 0, -1, 0, -1, -1, 0, 1},
       0x8000, 7},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    glLoadIdentity();
    // Planted after glLoadIdentity, which itself resets the factor to 1. No command here produces
    // 7, so finding it again proves that the factor was not written.
    ogl->modelviewTop->scaleFactor = 7;
    // The glLoadIdentity above has marked the modelview too, so its mark must go before the
    // command is judged.
    forgetMarks();
    test.command();
    EXPECT_EQ(error(), GL_NO_ERROR);
    EXPECT_EQ(elements(top()), test.matrix);
    EXPECT_EQ(top().flags, test.flags);
    EXPECT_EQ(scaleFactor(), test.scaleFactor);
    EXPECT_EQ(marked(), Codes{PCM_CHANGE_MODELVIEW});
    EXPECT_TRUE(dirty());
  }
}

// The order shows in element 12: translation times scale keeps the offset at 1, while scale times
// translation would double it to 2.
TEST_F(MatrixCommands, AProductIsTheCurrentMatrixTimesTheNewOne) {
  glTranslatef(1, 0, 0);
  glScalef(2, 2, 2);
  EXPECT_EQ(elements(top()), (Matrix{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1}));
  // Neither operand was an identity: no classification.
  EXPECT_EQ(top().flags, OGL_MAT_CHANGED);
  EXPECT_EQ(scaleFactor(), 2);
}

TEST_F(MatrixCommands, EachModeChangesAndMarksItsOwnStack) {
  // A matrix mode with a reader for the top of its stack and the code it marks. The reader takes
  // the context, so it works whichever mode is current.
  struct Case {
    GLenum mode;
    const OglMatrix& (*top)(const OglContext&);
    DWORD change;
  };
  const Case cases[] = {
      {GL_MODELVIEW, [](const OglContext& o) -> const OglMatrix& { return o.modelviewTop->matrix; },
       PCM_CHANGE_MODELVIEW},
      {GL_PROJECTION, [](const OglContext& o) -> const OglMatrix& { return *o.projectionTop; }, PCM_CHANGE_PROJECTION},
      {GL_TEXTURE, [](const OglContext& o) -> const OglMatrix& { return *o.textureTop; }, PCM_CHANGE_TEXTURE_MATRIX},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.mode);
    glMatrixMode(test.mode);
    forgetMarks();
    glScalef(4, 5, 6);
    EXPECT_EQ(marked(), Codes{test.change});
    // All three stacks are looked at after each scale: the current one must hold 4 in its first
    // element, the other two still 1.
    for (const Case& other : cases) {
      const OglMatrix& matrix = other.top(*ogl);
      EXPECT_EQ(matrix.m[0], other.mode == test.mode ? 4 : 1) << other.mode;
    }
    // Only the modelview has a scale factor.
    EXPECT_EQ(scaleFactor(), test.mode == GL_MODELVIEW ? 4 : 1);
    // Puts the stack and, for the modelview, the scale factor back to 1, which the following
    // rounds expect of the stacks they do not touch.
    glLoadIdentity();
  }
}

TEST_F(MatrixCommands, BetweenBeginAndEndNothingChanges) {
  const std::function<void()> commands[] = {
      [] { glLoadIdentity(); },
      [] { glLoadMatrixf(kValues); },
      [] { glLoadMatrixd(kTenths); },
      [] { glMultMatrixf(kValues); },
      [] { glMultMatrixd(kTenths); },
      [] { glFrustum(-1, 1, -1, 1, 1, 10); },
      [] { glOrtho(-1, 1, -1, 1, -1, 1); },
      [] { glRotatef(90, 0, 0, 1); },
      [] { glRotated(90, 0, 0, 1); },
      [] { glScalef(2, 2, 2); },
      [] { glScaled(2, 2, 2); },
      [] { glTranslatef(1, 2, 3); },
      [] { glTranslated(1, 2, 3); },
      [] { glPushMatrix(); },
      [] { glPopMatrix(); },
  };
  // With two levels on the stack neither a push nor a pop is at its limit, so the error can only
  // come from glBegin. The scale of 3 makes the level differ from an identity, or an effective
  // glLoadIdentity would go unseen.
  glPushMatrix();
  glScalef(3, 3, 3);
  const OglMatrix before = top();
  forgetMarks();
  for (const auto& command : commands) {
    insideBegin(true);
    command();
    insideBegin(false);
    EXPECT_EQ(error(), GL_INVALID_OPERATION);
    EXPECT_EQ(elements(top()), elements(before));
    EXPECT_EQ(top().flags, before.flags);
    // The depth is checked as well because a push would leave the top matrix with the same
    // elements.
    EXPECT_EQ(ogl->modelviewDepth, 2);
    EXPECT_EQ(scaleFactor(), 3);
    EXPECT_EQ(marked(), Codes{});
  }
}

// The commands refuse a value when a comparison holds. A NaN makes such comparisons false and
// therefore passes.
TEST_F(MatrixCommands, TheChecksOfGlFrustumAndGlOrtho) {
  constexpr double kNaNd = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void()> command;
    GLenum error;
  };
  // A width or height of 1e-50 is not 0 as a double but becomes 0 in single precision, and that is
  // what gets refused. glOrtho refuses only an extent of 0, so negative planes and reversed bounds
  // are accepted.
  const Case cases[] = {
      {"frustum: near 0", [] { glFrustum(-1, 1, -1, 1, 0, 10); }, GL_INVALID_VALUE},
      {"frustum: near below 0", [] { glFrustum(-1, 1, -1, 1, -1, 10); }, GL_INVALID_VALUE},
      {"frustum: far 0", [] { glFrustum(-1, 1, -1, 1, 1, 0); }, GL_INVALID_VALUE},
      {"frustum: left = right", [] { glFrustum(1, 1, -1, 1, 1, 10); }, GL_INVALID_VALUE},
      {"frustum: bottom = top", [] { glFrustum(-1, 1, 2, 2, 1, 10); }, GL_INVALID_VALUE},
      {"frustum: near = far", [] { glFrustum(-1, 1, -1, 1, 3, 3); }, GL_INVALID_VALUE},
      {"frustum: a width that rounds to 0", [] { glFrustum(0, 1e-50, -1, 1, 1, 10); }, GL_INVALID_VALUE},
      {"frustum: a NaN near passes", [&] { glFrustum(-1, 1, -1, 1, kNaNd, 10); }, GL_NO_ERROR},
      {"frustum: a NaN far passes", [&] { glFrustum(-1, 1, -1, 1, 1, kNaNd); }, GL_NO_ERROR},
      {"ortho: near = far", [] { glOrtho(-1, 1, -1, 1, 0, 0); }, GL_INVALID_VALUE},
      {"ortho: a height that rounds to 0", [] { glOrtho(-1, 1, 0, 1e-50, -1, 1); }, GL_INVALID_VALUE},
      {"ortho: no sign test", [] { glOrtho(-1, 1, -1, 1, -5, 5); }, GL_NO_ERROR},
      {"ortho: reversed", [] { glOrtho(1, -1, 1, -1, 5, -5); }, GL_NO_ERROR},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Called directly rather than through glLoadIdentity, so the flags start as 0x34 without
    // OGL_MAT_CHANGED. A refused command must leave exactly that, which proves it never wrote the
    // matrix.
    _qlOgl_matIdentity(&top());
    forgetMarks();
    test.command();
    EXPECT_EQ(error(), test.error);
    if (test.error != GL_NO_ERROR) {
      EXPECT_EQ(elements(top()), kIdentity);
      EXPECT_EQ(top().flags, 0x34u);
      EXPECT_EQ(marked(), Codes{});
    } else {
      EXPECT_EQ(top().flags, OGL_MAT_CHANGED);
      EXPECT_EQ(marked(), Codes{PCM_CHANGE_MODELVIEW});
    }
  }
}

TEST_F(MatrixCommands, StackDepthsOverflowAndUnderflow) {
  // The depth is held as a pointer into the context, so each check reads the current value. pushes
  // is the number that fits above the first level: 31 for the modelview makes 32 levels.
  struct Case {
    GLenum mode;
    GLint* depth;
    int pushes;
  };
  const Case cases[] = {
      {GL_MODELVIEW, &ogl->modelviewDepth, 31},
      {GL_PROJECTION, &ogl->projectionDepth, 3},
      {GL_TEXTURE, &ogl->textureDepth, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.mode);
    glMatrixMode(test.mode);
    for (int push = 0; push < test.pushes; ++push) glPushMatrix();
    EXPECT_EQ(error(), GL_NO_ERROR);
    EXPECT_EQ(*test.depth, test.pushes + 1);
    // One push too many is refused and leaves the depth alone, so the pops that follow still match
    // the pushes that succeeded.
    glPushMatrix();
    EXPECT_EQ(error(), GL_STACK_OVERFLOW);
    EXPECT_EQ(*test.depth, test.pushes + 1);
    for (int pop = 0; pop < test.pushes; ++pop) glPopMatrix();
    EXPECT_EQ(error(), GL_NO_ERROR);
    EXPECT_EQ(*test.depth, 1);
    // The last level can never be popped, so the depth stays at 1.
    glPopMatrix();
    EXPECT_EQ(error(), GL_STACK_UNDERFLOW);
    EXPECT_EQ(*test.depth, 1);
  }
  // The top pointers are kept beside the depths and must be back at the first entries too.
  EXPECT_EQ(ogl->modelviewTop, &ogl->modelviewStack[0]);
  EXPECT_EQ(ogl->projectionTop, &ogl->projectionStack[0]);
  EXPECT_EQ(ogl->textureTop, &ogl->textureStack[0]);
}

// A push clears OGL_MAT_CHANGED in the copy, so the flag found at the pop tells whether the upper
// level was written in between. If it was not, the level below is what the pipeline already knows.
TEST_F(MatrixCommands, PopMarksTheStackOnlyWhenThePoppedLevelChanged) {
  struct Case {
    GLenum mode;
    DWORD change;
  };
  const Case cases[] = {
      {GL_MODELVIEW, PCM_CHANGE_MODELVIEW},
      {GL_PROJECTION, PCM_CHANGE_PROJECTION},
      {GL_TEXTURE, PCM_CHANGE_TEXTURE_MATRIX},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.mode);
    glMatrixMode(test.mode);
    glLoadIdentity();
    forgetMarks();
    glPushMatrix();
    glPopMatrix();
    EXPECT_EQ(marked(), Codes{});
    EXPECT_FALSE(dirty());
    glPushMatrix();
    // Writes the same identity that is already there. The pop must still mark the stack, because
    // it goes by the flag and does not compare the elements.
    glLoadIdentity();
    // Removes the mark of glLoadIdentity, leaving only that of the pop to be seen.
    forgetMarks();
    glPopMatrix();
    EXPECT_EQ(marked(), Codes{test.change});
    EXPECT_TRUE(dirty());
  }
}

TEST_F(MatrixCommands, PushCopiesTheWholeLevelWithItsCaches) {
  glScalef(2, 4, 8);
  // Refers to the stack entry itself and not to the top, so it still names the lower level after
  // the push.
  OglModelviewEntry& level = *ogl->modelviewTop;
  // Fills the caches by hand: the scale left 0x8040, and this call and the next two add the bits
  // 0x7, giving the 0x8047 checked below.
  _qlOgl_matInvert(&level.matrix, &level.inverse);
  _qlOgl_matNormalMatrix(&level.matrix, &level.normalMatrix);
  // The factors 2, 4 and 8 differ, so the answer is no.
  EXPECT_EQ(_qlOgl_matUniformScale(&level), 0);
  // A copy by value, since level keeps referring to the live entry.
  const OglModelviewEntry below = level;
  ASSERT_EQ(below.matrix.flags, 0x8047u);

  glPushMatrix();
  const OglModelviewEntry& copy = *ogl->modelviewTop;
  EXPECT_EQ(&copy, &level + 1);
  EXPECT_EQ(elements(copy.matrix), elements(below.matrix));
  // The cache and classification bits come along with the copy, but OGL_MAT_CHANGED does not:
  // nothing has been written to the new level yet.
  EXPECT_EQ(copy.matrix.flags, 0x0047u);
  EXPECT_EQ(elements(copy.inverse), elements(below.inverse));
  EXPECT_EQ(elements(copy.normalMatrix), elements(below.normalMatrix));
  EXPECT_EQ(copy.scaleFactor, 2);

  // A write replaces the flags: the caches of the copy are gone, the level
  // below keeps its own.
  glTranslatef(1, 1, 1);
  EXPECT_EQ(ogl->modelviewTop->matrix.flags, OGL_MAT_CHANGED);
  glPopMatrix();
  EXPECT_EQ(ogl->modelviewTop, &level);
  // The level below gets back its caches and its own OGL_MAT_CHANGED, untouched by the write above
  // it.
  EXPECT_EQ(level.matrix.flags, 0x8047u);
}

}  // namespace
