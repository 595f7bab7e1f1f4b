// glLight*, glLightModel*, glShadeModel and glColorMaterial through the
// exported entry points: lights kept in eye space as of the call, the value
// ranges decided on bit patterns, the integer forms' conversions and the
// order of their checks, and the state changes each parameter marks.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "icd/gl_exports.h"
#include "pipeline/pcm_state_change.h"
#include "state_fixture.h"

namespace {

using Codes = std::set<DWORD>;
using Values = std::vector<GLfloat>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The value travels as its raw pattern, so a NaN or a -0 written as hexadecimal reaches the call
// as that very pattern.
float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// The tests call the exported entry points and then read the stored state directly through ogl, so
// a check does not depend on any glGet path. The marks, the error and the device module's texts
// come from the base fixture.
class Lighting : public icdtest::StateTest {
 protected:
  // Returns a reference into the live context: the range test also writes through it to plant a
  // starting value without a GL call.
  OglLight& light(int i) { return ogl->lighting.lights[i]; }
  // The array length is deduced from the field, so colours and positions give four values and a
  // spot direction three. A plain pointer would not bind here.
  template <std::size_t N>
  static Values values(const GLfloat (&stored)[N]) {
    return Values(stored, stored + N);
  }
  // For results that went through a rotation, where the cosine of 90 degrees is not exactly 0 in
  // floating point. The size check comes first because the loop indexes both vectors; when it
  // fails, it leaves this helper but not the calling test.
  static void expectNear(const Values& got, const Values& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "component " << i;
  }
};

TEST_F(Lighting, PositionsAndDirectionsAreKeptInEyeSpaceAsOfTheCall) {
  glMatrixMode(GL_MODELVIEW);
  // A quarter turn about y takes +z to +x, so the direction (0, 0, 1, 0) below must be stored as
  // (1, 0, 0, 0).
  glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
  // The matrix commands leave marks of their own, which would otherwise show up in the exact
  // comparison of the marked codes below.
  forgetMarks();
  const GLfloat alongZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, alongZ);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  expectNear(values(light(0).position), {1.0f, 0.0f, 0.0f, 0.0f});
  // A light's code is the base code plus the light's number, so light 0 gives the base itself and
  // light 5 gives base + 5.
  EXPECT_EQ(marked(), Codes{PCM_CHANGE_LIGHT_GEOMETRY + 0});

  // A translation moves a point but not a direction, and a direction is
  // not normalised.
  glLoadIdentity();
  // The commands multiply from the right, so the scale acts first and the translation last. The
  // point (0, 0, 1) becomes (0, 0, 3), then (3, 0, 0), then (8, 6, 7). The direction (0, 0, -2)
  // becomes (0, 0, -6), then (-6, 0, 0), and keeps its length of 6.
  glTranslatef(5.0f, 6.0f, 7.0f);
  glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
  glScalef(3.0f, 3.0f, 3.0f);
  forgetMarks();
  const GLfloat point[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  const GLfloat direction[3] = {0.0f, 0.0f, -2.0f};
  glLightfv(GL_LIGHT5, GL_POSITION, point);
  glLightfv(GL_LIGHT5, GL_SPOT_DIRECTION, direction);
  expectNear(values(light(5).position), {8.0f, 6.0f, 7.0f, 1.0f});
  expectNear(values(light(5).spotDirection), {-6.0f, 0.0f, 0.0f});
  // Position and spot direction share the geometry code, so two calls on one light leave a single
  // entry in the set.
  EXPECT_EQ(marked(), Codes{PCM_CHANGE_LIGHT_GEOMETRY + 5});

  // A later modelview leaves the lights where they are.
  glLoadIdentity();
  // A turn about x would move the y and z of light 5's position if the stored value were
  // transformed a second time.
  glRotatef(45.0f, 1.0f, 0.0f, 0.0f);
  expectNear(values(light(0).position), {1.0f, 0.0f, 0.0f, 0.0f});
  expectNear(values(light(5).position), {8.0f, 6.0f, 7.0f, 1.0f});
  expectNear(values(light(5).spotDirection), {-6.0f, 0.0f, 0.0f});
}

TEST_F(Lighting, EachParameterMarksItsOwnLightOnlyWhenItChanges) {
  // One parameter with the value to set, a reader for the field it lands in, and the base code it
  // marks. The light's number is added to the code in the loop.
  struct Case {
    GLenum pname;
    Values given;
    std::function<Values(const OglLight&)> stored;
    DWORD code;  // geometry or colour, of the light
  };
  // Each value must differ from what the light already holds, or the first call would mark
  // nothing. The diffuse row has components below 0 and above 1, which must be stored unclamped.
  // The spot exponent and cutoff count as colour, while the attenuations count as geometry.
  const Case cases[] = {
      {GL_AMBIENT, {0.1f, 0.2f, 0.3f, 0.4f}, [](const OglLight& l) { return values(l.ambient); },
       PCM_CHANGE_LIGHT_COLOR},
      {GL_DIFFUSE, {0.5f, -0.5f, 2.0f, 1.0f}, [](const OglLight& l) { return values(l.diffuse); },
       PCM_CHANGE_LIGHT_COLOR},
      {GL_SPECULAR, {0.25f, 0.5f, 0.75f, 0.0f}, [](const OglLight& l) { return values(l.specular); },
       PCM_CHANGE_LIGHT_COLOR},
      {GL_POSITION, {1.0f, 2.0f, 3.0f, 1.0f}, [](const OglLight& l) { return values(l.position); },
       PCM_CHANGE_LIGHT_GEOMETRY},
      {GL_SPOT_DIRECTION, {0.0f, -4.0f, 0.0f}, [](const OglLight& l) { return values(l.spotDirection); },
       PCM_CHANGE_LIGHT_GEOMETRY},
      {GL_SPOT_EXPONENT, {12.0f}, [](const OglLight& l) { return Values{l.spotExponent}; }, PCM_CHANGE_LIGHT_COLOR},
      {GL_SPOT_CUTOFF, {45.0f}, [](const OglLight& l) { return Values{l.spotCutoff}; }, PCM_CHANGE_LIGHT_COLOR},
      {GL_CONSTANT_ATTENUATION, {2.0f}, [](const OglLight& l) { return Values{l.constantAttenuation}; },
       PCM_CHANGE_LIGHT_GEOMETRY},
      {GL_LINEAR_ATTENUATION, {0.5f}, [](const OglLight& l) { return Values{l.linearAttenuation}; },
       PCM_CHANGE_LIGHT_GEOMETRY},
      {GL_QUADRATIC_ATTENUATION, {0.125f}, [](const OglLight& l) { return Values{l.quadraticAttenuation}; },
       PCM_CHANGE_LIGHT_GEOMETRY},
  };
  DWORD index = 0;
  for (const Case& c : cases) {
    // There are ten cases and eight lights, so the numbers wrap: the linear attenuation goes to
    // light 0 and the quadratic one to light 1.
    const DWORD number = index++ % OGL_MAX_LIGHTS;
    SCOPED_TRACE(testing::Message() << "pname 0x" << std::hex << c.pname << " of light " << number);
    // A copy of the whole lighting state from before the call, against which the other lights are
    // compared below.
    const OglLightingState before = ogl->lighting;
    glLightfv(GL_LIGHT0 + number, c.pname, c.given.data());
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    // Exact equality is possible even for the position and the direction, because the modelview is
    // an identity here and changes no value.
    EXPECT_EQ(c.stored(light(static_cast<int>(number))), c.given);
    // The marks need no clearing before the first call of a round, since the round before ends by
    // checking that there are none.
    EXPECT_EQ(marked(), Codes{c.code + number});
    // No other light moved.
    for (int other = 0; other < OGL_MAX_LIGHTS; ++other) {
      if (other == static_cast<int>(number)) continue;
      // A bytewise comparison also notices a 0 replaced by -0, which comparing floats would miss.
      EXPECT_EQ(std::memcmp(&light(other), &before.lights[other], sizeof(OglLight)), 0) << "light " << other;
    }
    // The same call with the same values must now be recognised as no change: no mark and no dirty
    // context.
    forgetMarks();
    glLightfv(GL_LIGHT0 + number, c.pname, c.given.data());
    EXPECT_EQ(marked(), Codes{});
    EXPECT_FALSE(dirty());
  }
  // -0 equals 0: nothing changes.
  const GLfloat minusZero[4] = {-0.0f, -0.0f, -0.0f, 1.0f};
  // The loop gave light 7 only a constant attenuation, so its ambient colour is still the GL
  // default (0, 0, 0, 1). The new value differs from it only in the signs of the zeros.
  glLightfv(GL_LIGHT7, GL_AMBIENT, minusZero);
  EXPECT_EQ(marked(), Codes{});
  // None of them tells the device module.
  EXPECT_TRUE(module().texts().empty());
}

// The single values on their bit patterns.
TEST_F(Lighting, TheRangesOfTheSingleValues) {
  // The value is held as a bit pattern, so that neighbouring floats, both zeros and NaNs of either
  // sign can be named exactly.
  struct Case {
    GLenum pname;
    std::uint32_t bits;
    bool accepted;
  };
  // For positive floats, adding 1 to the pattern gives the next larger value, so bitsOf(128.0f) +
  // 1 is the closest value above the limit. The exponent takes 0 to 128, the cutoff 0 to 90 or
  // exactly 180. The attenuations refuse patterns with the sign bit set, except -0, so +infinity
  // and a positive NaN are accepted.
  const Case cases[] = {
      {GL_SPOT_EXPONENT, bitsOf(0.0f), true},
      {GL_SPOT_EXPONENT, 0x80000000u, true},  // -0
      {GL_SPOT_EXPONENT, bitsOf(128.0f), true},
      {GL_SPOT_EXPONENT, bitsOf(128.5f), false},
      {GL_SPOT_EXPONENT, bitsOf(128.0f) + 1, false},
      {GL_SPOT_EXPONENT, 0x80000001u, false},  // the smallest negative
      {GL_SPOT_EXPONENT, bitsOf(-1.0f), false},
      {GL_SPOT_EXPONENT, 0x7F800000u, false},  // +infinity
      {GL_SPOT_EXPONENT, 0x7FC00000u, false},  // NaN
      {GL_SPOT_EXPONENT, 0xFFC00000u, false},  // negative NaN
      {GL_SPOT_CUTOFF, bitsOf(0.0f), true},
      {GL_SPOT_CUTOFF, 0x80000000u, true},
      {GL_SPOT_CUTOFF, bitsOf(90.0f), true},
      {GL_SPOT_CUTOFF, bitsOf(90.0f) + 1, false},
      {GL_SPOT_CUTOFF, bitsOf(90.5f), false},
      {GL_SPOT_CUTOFF, bitsOf(179.0f), false},
      {GL_SPOT_CUTOFF, bitsOf(180.0f), true},
      {GL_SPOT_CUTOFF, bitsOf(180.0f) + 1, false},
      {GL_SPOT_CUTOFF, bitsOf(-1.0f), false},
      {GL_SPOT_CUTOFF, 0x7FC00000u, false},
      {GL_CONSTANT_ATTENUATION, bitsOf(0.0f), true},
      {GL_CONSTANT_ATTENUATION, 0x80000000u, true},
      {GL_CONSTANT_ATTENUATION, bitsOf(1e30f), true},
      {GL_CONSTANT_ATTENUATION, 0x80000001u, false},
      {GL_LINEAR_ATTENUATION, bitsOf(-2.0f), false},
      {GL_LINEAR_ATTENUATION, 0x7F800000u, true},
      {GL_QUADRATIC_ATTENUATION, 0x7FC00000u, true},  // the pattern is not negative
      {GL_QUADRATIC_ATTENUATION, 0xFFC00000u, false},
  };
  // 7 is valid for all five parameters and equals none of the values tried, so each accepted call
  // is a real change and each refused one leaves a recognisable value.
  constexpr float kBefore = 7.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pname 0x" << std::hex << c.pname << ", bits 0x" << c.bits);
    OglLight& l = light(1);
    // A reference to the field the parameter lands in, used both to plant the old value and to
    // read the result.
    float& stored = c.pname == GL_SPOT_EXPONENT   ? l.spotExponent
                    : c.pname == GL_SPOT_CUTOFF   ? l.spotCutoff
                    : c.pname == GL_CONSTANT_ATTENUATION ? l.constantAttenuation
                    : c.pname == GL_LINEAR_ATTENUATION   ? l.linearAttenuation
                                                         : l.quadraticAttenuation;
    // Written straight into the state, so a value accepted in an earlier case cannot turn this
    // call into one without a change.
    stored = kBefore;
    forgetMarks();
    glLightf(GL_LIGHT1, c.pname, fromBits(c.bits));
    EXPECT_EQ(error(), c.accepted ? GLenum{GL_NO_ERROR} : GLenum{GL_INVALID_VALUE});
    // Compared as patterns: a NaN is unequal to itself as a float, and -0 would pass for 0.
    EXPECT_EQ(bitsOf(stored), c.accepted ? c.bits : bitsOf(kBefore));
    const DWORD code = c.pname == GL_SPOT_EXPONENT || c.pname == GL_SPOT_CUTOFF ? PCM_CHANGE_LIGHT_COLOR + 1
                                                                              : PCM_CHANGE_LIGHT_GEOMETRY + 1;
    // A refused value must leave no mark at all, not just the old number.
    EXPECT_EQ(marked(), c.accepted ? Codes{code} : Codes{});
  }
}

TEST_F(Lighting, TheIntegerFormsConvertColoursAndOtherValues) {
  // The last component gives 2c + 1 = 2^31 - 1, which divided by 2^32 - 1 rounds to 0.5 in single
  // precision. INT_MAX and INT_MIN land on 1 and -1 exactly.
  const GLint colour[4] = {INT_MAX, 0, INT_MIN, (1 << 30) - 1};
  const Values converted = {1.0f, 0x1p-32f, -1.0f, 0.5f};  // (2c + 1) / (2^32 - 1)
  glLightiv(GL_LIGHT2, GL_SPECULAR, colour);
  EXPECT_EQ(values(light(2).specular), converted);
  glLightModeliv(GL_LIGHT_MODEL_AMBIENT, colour);
  EXPECT_EQ(values(ogl->lighting.model.lightModelAmbient), converted);
  // With this conversion no integer maps to 0: 0 gives 2^-32 and -1 gives -2^-32.
  const GLint minusOne[4] = {-1, -1, -1, -1};
  glLightiv(GL_LIGHT2, GL_AMBIENT, minusOne);
  EXPECT_EQ(values(light(2).ambient), Values(4, -0x1p-32f));

  // Positions are taken as plain numbers and not scaled as colours are. INT_MAX has no exact
  // single-precision form and rounds up to 2^31.
  const GLint position[4] = {1, -2, 3, INT_MAX};
  glLightiv(GL_LIGHT2, GL_POSITION, position);
  EXPECT_EQ(values(light(2).position), (Values{1.0f, -2.0f, 3.0f, 2147483648.0f}));
  const GLint direction[3] = {0, 0, 9};
  glLightiv(GL_LIGHT2, GL_SPOT_DIRECTION, direction);
  EXPECT_EQ(values(light(2).spotDirection), (Values{0.0f, 0.0f, 9.0f}));
  // Single values keep their number too: 100 must arrive as 100.0 through the vector form, just as
  // 30 and 4 do through the scalar form.
  const GLint exponent = 100;
  glLightiv(GL_LIGHT2, GL_SPOT_EXPONENT, &exponent);
  glLighti(GL_LIGHT2, GL_SPOT_CUTOFF, 30);
  glLighti(GL_LIGHT2, GL_LINEAR_ATTENUATION, 4);
  EXPECT_EQ(light(2).spotExponent, 100.0f);
  EXPECT_EQ(light(2).spotCutoff, 30.0f);
  EXPECT_EQ(light(2).linearAttenuation, 4.0f);
  // Flags are stored as 0 or 1, not as given, so both 5 and -1 must read back as 1.
  const GLint twoSide = 5;
  glLightModeliv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, -1);
  EXPECT_EQ(ogl->lighting.model.lightModelTwoSide, 1);
  EXPECT_EQ(ogl->lighting.model.lightModelLocalViewer, 1);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// The scalar and integer forms refuse a parameter they do not take before
// they look at glBegin; the vector forms look at glBegin first.
TEST_F(Lighting, TheOrderOfTheChecks) {
  const GLint ints[4] = {1, 1, 1, 1};
  const GLfloat floats[4] = {1, 1, 1, 1};
  // The two errors together reveal the order of the checks. GL_INVALID_ENUM in both columns means
  // the parameter is refused before glBegin is looked at; GL_INVALID_OPERATION in the second means
  // glBegin is looked at first.
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum outside;  // the error outside glBegin/glEnd
    GLenum inside;   // and between them
  };
  // The light's number is checked after glBegin even in the scalar form: light 8 with a good
  // parameter gives GL_INVALID_OPERATION inside, while a bad parameter for light 0 gives
  // GL_INVALID_ENUM in both places. The lambdas that pass an array capture it by reference, so
  // ints and floats must outlive the table.
  const Case cases[] = {
      {"glLighti of a colour", [] { glLighti(GL_LIGHT0, GL_AMBIENT, 1); }, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glLightf of the position", [] { glLightf(GL_LIGHT0, GL_POSITION, 1); }, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glLightf past the attenuations", [] { glLightf(GL_LIGHT0, 0x120A, 1); }, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glLightiv past the attenuations", [&] { glLightiv(GL_LIGHT0, 0x120A, ints); }, GL_INVALID_ENUM,
       GL_INVALID_ENUM},
      {"glLightiv before the colours", [&] { glLightiv(GL_LIGHT0, 0x11FF, ints); }, GL_INVALID_ENUM,
       GL_INVALID_ENUM},
      {"glLighti of light 8", [] { glLighti(GL_LIGHT0 + 8, GL_SPOT_EXPONENT, 1); }, GL_INVALID_ENUM,
       GL_INVALID_OPERATION},
      {"glLightfv of a bad pname", [&] { glLightfv(GL_LIGHT0, 0x120A, floats); }, GL_INVALID_ENUM,
       GL_INVALID_OPERATION},
      {"glLightfv of light 8", [&] { glLightfv(GL_LIGHT0 + 8, GL_AMBIENT, floats); }, GL_INVALID_ENUM,
       GL_INVALID_OPERATION},
      {"glLightfv below light 0", [&] { glLightfv(GL_LIGHT0 - 1, GL_AMBIENT, floats); }, GL_INVALID_ENUM,
       GL_INVALID_OPERATION},
      {"glLighti of a good pname", [] { glLighti(GL_LIGHT0, GL_SPOT_EXPONENT, 1); }, GL_NO_ERROR,
       GL_INVALID_OPERATION},
      {"glLightModeli of the ambient colour", [] { glLightModeli(GL_LIGHT_MODEL_AMBIENT, 1); }, GL_INVALID_ENUM,
       GL_INVALID_ENUM},
      {"glLightModelf of the ambient colour", [] { glLightModelf(GL_LIGHT_MODEL_AMBIENT, 1); }, GL_INVALID_ENUM,
       GL_INVALID_ENUM},
      {"glLightModeliv of a bad pname", [&] { glLightModeliv(0x0B50, ints); }, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glLightModelfv of a bad pname", [&] { glLightModelfv(0x0B54, floats); }, GL_INVALID_ENUM,
       GL_INVALID_OPERATION},
      {"glLightModelf of a flag", [] { glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0); }, GL_NO_ERROR,
       GL_INVALID_OPERATION},
      {"glShadeModel of a bad mode", [] { glShadeModel(0x1D02); }, GL_INVALID_ENUM, GL_INVALID_OPERATION},
      {"glColorMaterial of a bad face", [] { glColorMaterial(GL_LEFT, GL_DIFFUSE); }, GL_INVALID_ENUM,
       GL_INVALID_OPERATION},
      {"glColorMaterial of the shininess", [] { glColorMaterial(GL_FRONT, GL_SHININESS); }, GL_INVALID_ENUM,
       GL_INVALID_OPERATION},
      {"glColorMaterial of the position", [] { glColorMaterial(GL_FRONT, GL_POSITION); }, GL_INVALID_ENUM,
       GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OglLightingState before = ogl->lighting;
    expectErrors(c.call, c.outside, c.inside);
    // Cases that succeed outside glBegin may store their value, so only those refused in both
    // places must leave the lighting state as it was, byte for byte.
    if (c.outside != GL_NO_ERROR) {
      EXPECT_EQ(std::memcmp(&before, &ogl->lighting, sizeof before), 0);
    }
  }
}

TEST_F(Lighting, TheLightModelAndTheShadeModel) {
  // The steps run in order and each starts from the state the one before left, so moving one
  // changes the marks expected of the others. An empty set means the call changed nothing.
  struct Step {
    const char* what;
    std::function<void()> call;
    Codes marks;
  };
  const GLfloat ambient[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  // The viewer flag goes 1, 1, 0, 1 over the first four steps. The step to 0.5 marks nothing
  // because the flag was already on, although the number passed differs.
  const Step steps[] = {
      {"local viewer on", [] { glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1); }, {PCM_CHANGE_LOCAL_VIEWER}},
      {"any value but 0 is on", [] { glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 0.5f); }, {}},
      {"-0 is off", [] { glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, -0.0f); }, {PCM_CHANGE_LOCAL_VIEWER}},
      {"NaN is on", [] { glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, kNaN); }, {PCM_CHANGE_LOCAL_VIEWER}},
      {"two-sided", [] { glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1); }, {PCM_CHANGE_TWO_SIDE}},
      {"the ambient colour", [&] { glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient); },
       {PCM_CHANGE_LIGHT_MODEL_AMBIENT}},
      {"the same colour", [&] { glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient); }, {}},
      {"flat shading", [] { glShadeModel(GL_FLAT); }, {PCM_CHANGE_SHADE_MODEL}},
      {"flat again", [] { glShadeModel(GL_FLAT); }, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Without this the marks of the step before would be counted for this one.
    forgetMarks();
    step.call();
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(marked(), step.marks);
  }
  const OglLightModel& model = ogl->lighting.model;
  // The NaN step was the last to touch the viewer flag, so it ends switched on.
  EXPECT_EQ(model.lightModelLocalViewer, 1);
  EXPECT_EQ(model.lightModelTwoSide, 1);
  EXPECT_EQ(values(model.lightModelAmbient), values(ambient));
  EXPECT_EQ(model.shadeModel, GLenum{GL_FLAT});
}

// glColorMaterial validates at once: the pipeline's colour-material state
// follows the call before any glBegin.
TEST_F(Lighting, ColorMaterialValidatesAtOnceOnAChange) {
  // A face and mode with the primitive-state bits they lead to, and whether the call reaches the
  // device module.
  struct Step {
    GLenum face;
    GLenum mode;
    DWORD bits;  // PCM_PRIMSTATE_CM_*
    bool validates;
  };
  // The second row repeats the first and so must not validate. The later rows change only the
  // face, only the mode, then both; GL_FRONT_AND_BACK sets the bits of both faces.
  const Step steps[] = {
      {GL_FRONT, GL_DIFFUSE, PCM_PRIMSTATE_CM_FRONT | PCM_PRIMSTATE_CM_DIFFUSE, true},
      {GL_FRONT, GL_DIFFUSE, PCM_PRIMSTATE_CM_FRONT | PCM_PRIMSTATE_CM_DIFFUSE, false},
      {GL_BACK, GL_DIFFUSE, PCM_PRIMSTATE_CM_BACK | PCM_PRIMSTATE_CM_DIFFUSE, true},
      {GL_BACK, GL_EMISSION, PCM_PRIMSTATE_CM_BACK | PCM_PRIMSTATE_CM_EMISSION, true},
      {GL_FRONT_AND_BACK, GL_SPECULAR,
       PCM_PRIMSTATE_CM_FRONT | PCM_PRIMSTATE_CM_BACK | PCM_PRIMSTATE_CM_SPECULAR, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << step.face << " " << step.mode);
    // Drops what earlier steps sent to the module, so that any text found below comes from this
    // one call.
    module().clear();
    glColorMaterial(step.face, step.mode);
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(ogl->lighting.base.colorMaterialFace, step.face);
    EXPECT_EQ(ogl->lighting.base.colorMaterialParam, step.mode);
    // The mask leaves the other bits of the primitive state out of the comparison. Bits of an
    // earlier face or mode that were not cleared would still show.
    EXPECT_EQ(context->pcm->primitiveState & PCM_PRIMSTATE_COLOR_MATERIAL, step.bits);
    EXPECT_EQ(module().texts().empty(), !step.validates);
    // The call that changed the state also validated it, so nothing is left pending for a later
    // glBegin.
    EXPECT_FALSE(dirty());
  }
}

}  // namespace
