// glMatrixMode, glViewport, glDepthRange and glClipPlane: their checks, what
// they store (clip planes in eye space), and the state changes they mark;
// the apply functions through which glPopAttrib restores them.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <set>

#include "core/ogl_viewport.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_state_change.h"
#include "state_fixture.h"

namespace {

using Codes = std::set<DWORD>;
using Plane = std::array<GLfloat, 4>;

// Double precision, unlike the rest of the state checked here, because glDepthRange takes doubles
// and converts them itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The accessors return copies as std::array, so a whole viewport, range or plane is compared in
// one expectation and a snapshot stays unchanged by later calls.
class TransformState : public icdtest::StateTest {
 protected:
  std::array<GLint, 4> viewport() const {
    return {ogl->viewport.x, ogl->viewport.y, ogl->viewport.width, ogl->viewport.height};
  }
  std::array<GLfloat, 2> depthRange() const { return {ogl->viewport.depthRange[0], ogl->viewport.depthRange[1]}; }
  Plane clipPlane(int index) const {
    const GLfloat* plane = ogl->transform.clipPlanes[index];
    return {plane[0], plane[1], plane[2], plane[3]};
  }
};

TEST_F(TransformState, MatrixModeIsCheckedAndStoredWithoutAMark) {
  struct Case {
    GLenum mode;
    GLenum error;
    GLenum stored;
  };
  // Refused rows come after GL_MODELVIEW was stored and expect it to remain. The first two, 0x16FF
  // and 0x1703, lie directly outside the accepted range of 0x1700 to 0x1702.
  const Case cases[] = {
      {GL_PROJECTION, GL_NO_ERROR, GL_PROJECTION},
      {GL_TEXTURE, GL_NO_ERROR, GL_TEXTURE},
      {GL_MODELVIEW, GL_NO_ERROR, GL_MODELVIEW},
      {GL_MODELVIEW - 1, GL_INVALID_ENUM, GL_MODELVIEW},
      {GL_TEXTURE + 1, GL_INVALID_ENUM, GL_MODELVIEW},
      {0x1800 /* GL_COLOR */, GL_INVALID_ENUM, GL_MODELVIEW},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.mode);
    glMatrixMode(test.mode);
    EXPECT_EQ(error(), test.error);
    EXPECT_EQ(ogl->transform.matrixMode, test.stored);
  }
  // Marks are not forgotten between the rows, so this one check covers all the calls above.
  EXPECT_EQ(marked(), Codes{});
  EXPECT_FALSE(dirty());
}

TEST_F(TransformState, ViewportIsCheckedClampedAndMarkedWhenItChanges) {
  struct Case {
    const char* what;
    GLint x, y, width, height;
    GLenum error;
    std::array<GLint, 4> stored;
    Codes marked;
  };
  // Each row starts from what the previous one stored. Width and height are limited to 2048, the
  // corners are not. The comparison comes after the limit: 3000 x 3000 becomes 2048 x 2048, equals
  // the stored size and marks nothing. A negative height also leaves the corner unstored.
  const Case cases[] = {
      {"a change", 10, 20, 300, 200, GL_NO_ERROR, {10, 20, 300, 200}, {PCM_CHANGE_VIEWPORT}},
      {"the same again", 10, 20, 300, 200, GL_NO_ERROR, {10, 20, 300, 200}, {}},
      {"only x", 11, 20, 300, 200, GL_NO_ERROR, {11, 20, 300, 200}, {PCM_CHANGE_VIEWPORT}},
      {"wide", 0, 0, 4000, 100, GL_NO_ERROR, {0, 0, 2048, 100}, {PCM_CHANGE_VIEWPORT}},
      {"tall, and negative corners", -5, -6, 2048, 2049, GL_NO_ERROR, {-5, -6, 2048, 2048}, {PCM_CHANGE_VIEWPORT}},
      {"clamped to what is stored", -5, -6, 3000, 3000, GL_NO_ERROR, {-5, -6, 2048, 2048}, {}},
      {"empty", 0, 0, 0, 0, GL_NO_ERROR, {0, 0, 0, 0}, {PCM_CHANGE_VIEWPORT}},
      {"negative width", 0, 0, -1, 10, GL_INVALID_VALUE, {0, 0, 0, 0}, {}},
      {"negative height", 1, 1, 10, -1, GL_INVALID_VALUE, {0, 0, 0, 0}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    forgetMarks();
    glViewport(test.x, test.y, test.width, test.height);
    EXPECT_EQ(error(), test.error);
    EXPECT_EQ(viewport(), test.stored);
    EXPECT_EQ(marked(), test.marked);
  }
}

TEST_F(TransformState, DepthRangeIsClampedAndMarkedWhenItChanges) {
  struct Case {
    const char* what;
    double zNear, zFar;
    std::array<GLfloat, 2> stored;
    Codes marked;
  };
  // The change is judged on the clamped single-precision values. Floats near 0.1 are about 7e-9
  // apart, so adding 1e-12 still gives 0.1f and no mark. A reversed range is legal and is not
  // sorted.
  const Case cases[] = {
      {"a change", 0.25, 0.5, {0.25f, 0.5f}, {PCM_CHANGE_DEPTH_RANGE}},
      {"clamped", -0.5, 2.0, {0, 1}, {PCM_CHANGE_DEPTH_RANGE}},
      {"clamped again", -0.5, 2.0, {0, 1}, {}},
      {"reversed", 1, 0, {1, 0}, {PCM_CHANGE_DEPTH_RANGE}},
      {"NaN gives 1", kNaN, kNaN, {1, 1}, {PCM_CHANGE_DEPTH_RANGE}},
      {"only far", 1, 0.1, {1, 0.1f}, {PCM_CHANGE_DEPTH_RANGE}},
      {"rounded to single precision", 1, 0.1 + 1e-12, {1, 0.1f}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    forgetMarks();
    glDepthRange(test.zNear, test.zFar);
    EXPECT_EQ(error(), GL_NO_ERROR);
    EXPECT_EQ(depthRange(), test.stored);
    EXPECT_EQ(marked(), test.marked);
  }
}

TEST_F(TransformState, ClipPlanesAreStoredInEyeSpace) {
  const GLdouble floor[4] = {0, 0, 1, 0};
  glTranslatef(0, 0, 5);
  forgetMarks();
  // The plane is multiplied by the inverse of the modelview. For a translation by 5 in z that
  // inverse carries -5, so the last coefficient becomes 0 + 1 * -5 = -5.
  glClipPlane(GL_CLIP_PLANE0 + 2, floor);
  EXPECT_EQ(error(), GL_NO_ERROR);
  // z = 0 in object space is z = 5 in eye space.
  EXPECT_EQ(clipPlane(2), (Plane{0, 0, 1, -5}));
  EXPECT_EQ(marked(), Codes{PCM_CHANGE_CLIP_PLANE + 2});
  // The inverse is kept with the modelview.
  EXPECT_NE(ogl->modelviewTop->matrix.flags & OGL_MAT_INVERSE_VALID, 0u);

  // A later modelview leaves the stored plane alone.
  glLoadIdentity();
  glScalef(2, 2, 2);
  EXPECT_EQ(clipPlane(2), (Plane{0, 0, 1, -5}));
  // Under a scale by 2 the same eye-space plane is given as (0, 0, 2, -5).
  const GLdouble same[4] = {0, 0, 2, -5};
  forgetMarks();
  // The inverse of the scale halves the first three coefficients and leaves the last: (0, 0, 2,
  // -5) becomes (0, 0, 1, -5). Equal to the stored plane, it marks nothing, so the comparison is
  // made after the transformation.
  glClipPlane(GL_CLIP_PLANE0 + 2, same);
  EXPECT_EQ(clipPlane(2), (Plane{0, 0, 1, -5}));
  EXPECT_EQ(marked(), Codes{});

  // Rounded to single precision first; each plane marks its own code.
  glLoadIdentity();
  // The identity modelview leaves only the conversion to float visible. The values differ from
  // what each plane held before, so each index is certain to mark.
  const GLdouble tenths[4] = {0.1, 0.2, 0.3, 0.4};
  for (int index = 0; index < OGL_MAX_CLIP_PLANES; ++index) {
    SCOPED_TRACE(index);
    forgetMarks();
    glClipPlane(GL_CLIP_PLANE0 + index, tenths);
    EXPECT_EQ(clipPlane(index), (Plane{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(marked(), Codes{PCM_CHANGE_CLIP_PLANE + static_cast<DWORD>(index)});
  }
}

TEST_F(TransformState, ClipPlaneChecks) {
  const GLdouble plane[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    GLenum plane;
    bool insideBegin;
    GLenum error;
  };
  // 0x3006 is one past the sixth plane. The last row has two faults at once and shows that the
  // begin state is checked before the enum.
  const Case cases[] = {
      {"GL_CLIP_PLANE6", 0x3006, false, GL_INVALID_ENUM},
      {"below GL_CLIP_PLANE0", GL_CLIP_PLANE0 - 1, false, GL_INVALID_ENUM},
      {"between glBegin and glEnd", GL_CLIP_PLANE0, true, GL_INVALID_OPERATION},
      {"a bad plane between glBegin and glEnd", 0x3006, true, GL_INVALID_OPERATION},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    insideBegin(test.insideBegin);
    glClipPlane(test.plane, plane);
    insideBegin(false);
    EXPECT_EQ(error(), test.error);
    // No plane has been set in this test, so all of them must still hold zeros; a write to a wrong
    // index would show as well.
    for (int index = 0; index < OGL_MAX_CLIP_PLANES; ++index) EXPECT_EQ(clipPlane(index), Plane{}) << index;
    EXPECT_EQ(marked(), Codes{});
  }
}

TEST_F(TransformState, BetweenBeginAndEndNothingChanges) {
  // The arguments are valid and differ from the mode and depth range expected below, so a value
  // stored despite the error would be noticed.
  const std::function<void()> commands[] = {
      [] { glMatrixMode(GL_PROJECTION); },
      [] { glViewport(1, 2, 3, 4); },
      [] { glDepthRange(0.5, 0.5); },
  };
  const std::array<GLint, 4> before = viewport();
  for (const auto& command : commands) {
    insideBegin(true);
    command();
    insideBegin(false);
    EXPECT_EQ(error(), GL_INVALID_OPERATION);
    EXPECT_EQ(ogl->transform.matrixMode, static_cast<GLenum>(GL_MODELVIEW));
    EXPECT_EQ(viewport(), before);
    EXPECT_EQ(depthRange(), (std::array<GLfloat, 2>{0, 1}));
    EXPECT_EQ(marked(), Codes{});
  }
}

TEST_F(TransformState, ApplyFunctionsStoreWithoutChecksAndMarkChanges) {
  _qlOgl_applyMatrixMode(context, GL_TEXTURE);
  EXPECT_EQ(ogl->transform.matrixMode, static_cast<GLenum>(GL_TEXTURE));

  _qlOgl_applyViewport(context, 1, 2, 3, 4);
  EXPECT_EQ(viewport(), (std::array<GLint, 4>{1, 2, 3, 4}));
  _qlOgl_applyDepthRange(context, 0.5f, 0.75f);
  EXPECT_EQ(depthRange(), (std::array<GLfloat, 2>{0.5f, 0.75f}));
  // An eye-space plane is stored as it is, whatever the modelview.
  glTranslatef(0, 0, 5);
  forgetMarks();
  const GLfloat plane[4] = {1, 2, 3, 4};
  // Takes the plane's index, not its GL enum; 5 is the last plane, and its mark is the base code
  // plus 5.
  _qlOgl_applyClipPlane(context, 5, plane);
  EXPECT_EQ(clipPlane(5), (Plane{1, 2, 3, 4}));
  EXPECT_EQ(marked(), Codes{PCM_CHANGE_CLIP_PLANE + 5});

  // The same three calls with the stored values: the apply functions compare before marking, so
  // restoring unchanged state causes no further work.
  forgetMarks();
  _qlOgl_applyViewport(context, 1, 2, 3, 4);
  _qlOgl_applyDepthRange(context, 0.5f, 0.75f);
  _qlOgl_applyClipPlane(context, 5, plane);
  EXPECT_EQ(marked(), Codes{});
  EXPECT_EQ(error(), GL_NO_ERROR);
}

}  // namespace
