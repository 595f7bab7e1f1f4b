// glTexParameter, glTexEnv and glTexGen through the exported entry points:
// what each form stores (in the live copy and the bound object), what it
// refuses and in which order, what it marks, and the eye plane carried
// through the inverse modelview.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/ogl_tex_objects.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_state_change.h"
#include "state_fixture.h"

namespace {

using Codes = std::set<DWORD>;
using icdtest::Values;
using icdtest::values;

// NaN has a different outcome per parameter: refused as a filter with GL_INVALID_ENUM, stored as
// 1.0 in a border colour component, and stored as 0 for the texture lighting mode.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Binds texture 4 to the 2D target before a test body runs, so that a parameter call has two
// places to write: the live copy in the context and the bound object. Tests compare both through
// live() and object().
class TextureState : public icdtest::StateTest {
 protected:
  void SetUp() override {
    icdtest::StateTest::SetUp();
    glBindTexture(GL_TEXTURE_2D, 4);
    // Marks and module calls are dropped after the bind, not before it. Otherwise whatever the
    // bind itself left behind would count towards the first row of a table or the module call
    // list.
    forgetMarks();
    module().clear();
  }
  // Index 1 is the slot of the 2D target; index 0 belongs to the 1D target and serves as the
  // untouched neighbour in the first test.
  const OglTextureParams& live() const { return ogl->texture.textureParams[1]; }
  const OglTextureParams& object() const { return ogl->boundTextures[1]->params; }
};

// The rows are one running sequence on the same texture, not independent cases: each starts from
// what the rows before it stored. GL_NEAREST set a second time marks nothing because the first row
// already stored it, and a refused row expects the earlier value. Moving or removing a row can
// therefore change what later ones should see.
TEST_F(TextureState, TextureParametersAreStoredTwiceAndMarkedOnChange) {
  // An integer colour component c becomes (2c + 1) / 4294967295 and is then clamped to 0..1.
  // INT_MAX gives 1, 0 gives 1 / 4294967295 rather than 0, -1 gives a tiny negative that clamps to
  // 0, and INT_MIN gives -1, which also clamps to 0.
  const GLint intColor[4] = {INT_MAX, 0, -1, INT_MIN};
  // Float components are clamped without scaling: 2 becomes 1, -1 becomes 0, 0.5 stays, and NaN
  // ends up as 1.
  const GLfloat floatColor[4] = {2.0f, -1.0f, 0.5f, kNaN};
  const GLint wrap = GL_CLAMP;
  struct Row {
    const char* what;
    std::function<void()> call;
    GLenum error;
    // The exact set of change codes the call may leave; an empty set demands that nothing was
    // marked, which is how a repeated value or a refused call is told from a real change.
    Codes marks;
    // Takes the parameters as an argument so that one reader serves both the live copy and the
    // bound object.
    std::function<Values(const OglTextureParams&)> read;
    Values stored;
  };
  auto mag = [](const OglTextureParams& p) { return values(p.magFilter); };
  auto min = [](const OglTextureParams& p) { return values(p.minFilter); };
  auto wraps = [](const OglTextureParams& p) { return values(p.wrapS, p.wrapT, p.wrapR); };
  auto border = [](const OglTextureParams& p) { return values(p.borderColor); };
  // The clamped 2.0 row expects no mark because 1.0 is already the initial priority in OpenGL; the
  // row after it, -3.0 clamped to 0.0, is the first real change.
  auto priority = [](const OglTextureParams& p) { return values(p.priority); };
  // Both switches are read together so that setting one also shows the other left alone. Any
  // nonzero float turns a switch on, without rounding to an integer first: 0.5 and the denormal
  // 1e-45 count as true, -0.0 as false.
  auto flags = [](const OglTextureParams& p) { return values(p.generateMipmap, p.compare); };
  auto compareOp = [](const OglTextureParams& p) { return values(p.compareOperator); };
  const Row rows[] = {
      {"glTexParameteri of the magnification", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); },
       GL_NO_ERROR, {PCM_CHANGE_TEX_PARAMETER}, mag, {GL_NEAREST}},
      {"the same through glTexParameterf", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); },
       GL_NO_ERROR, {}, mag, {GL_NEAREST}},
      {"a mipmap filter for magnification",
       [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR); }, GL_INVALID_ENUM, {}, mag,
       {GL_NEAREST}},
      {"9729.9 is GL_LINEAR", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9729.9f); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_PARAMETER}, min, {GL_LINEAR}},
      {"NaN is no filter", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, kNaN); }, GL_INVALID_ENUM, {},
       min, {GL_LINEAR}},
      {"a mipmap filter for minification",
       [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_PARAMETER}, min, {GL_LINEAR_MIPMAP_LINEAR}},
      {"the wraps",
       [&] {
         // Three changes in one row still expect a single code, since the marks are compared as a
         // set.
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
         glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R_EXT, &wrap);
       },
       GL_NO_ERROR, {PCM_CHANGE_TEX_PARAMETER}, wraps, {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_CLAMP}},
      {"a mirrored wrap", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x8370); }, GL_INVALID_ENUM, {},
       wraps, {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_CLAMP}},
      {"an integer border colour", [&] { glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, intColor); },
       GL_NO_ERROR, {PCM_CHANGE_TEX_PARAMETER}, border, {1.0, static_cast<float>(1.0 / 4294967295.0), 0.0, 0.0}},
      {"a float border colour, clamped",
       [&] { glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, floatColor); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_PARAMETER}, border, {1.0, 0.0, 0.5, 1.0}},
      {"the border colour by glTexParameteri", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 0); },
       GL_INVALID_ENUM, {}, border, {1.0, 0.0, 0.5, 1.0}},
      {"a priority, clamped", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 2.0f); }, GL_NO_ERROR, {},
       priority, {1.0}},
      {"a lower priority", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, -3.0f); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_PARAMETER}, priority, {0.0}},
      {"-0 generates no mipmaps", [] { glTexParameterf(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, -0.0f); }, GL_NO_ERROR, {},
       flags, {0, 0}},
      {"0.5 generates them, unmarked", [] { glTexParameterf(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0.5f); }, GL_NO_ERROR,
       {}, flags, {1, 0}},
      {"the smallest float compares", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_SGIX, 1e-45f); },
       GL_NO_ERROR, {PCM_CHANGE_TEX_PARAMETER}, flags, {1, 1}},
      {"the other compare operator",
       [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_OPERATOR_SGIX, GL_TEXTURE_GEQUAL_R_SGIX); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_PARAMETER}, compareOp, {GL_TEXTURE_GEQUAL_R_SGIX}},
      {"no compare operator", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_OPERATOR_SGIX, 0x819E); },
       GL_INVALID_ENUM, {}, compareOp, {GL_TEXTURE_GEQUAL_R_SGIX}},
      {"no texture target", [] { glTexParameteri(GL_PROXY_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR); },
       GL_INVALID_ENUM, {}, mag, {GL_NEAREST}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Clearing the marks per row ties them to that row's call. The module's calls are not cleared
    // here, so they add up over the whole table and are checked once after the loop.
    forgetMarks();
    row.call();
    EXPECT_EQ(error(), row.error);
    EXPECT_EQ(marked(), row.marks);
    // The stored value is also compared after a refused call, which proves that the error left
    // both copies as they were.
    EXPECT_EQ(row.read(live()), row.stored);
    EXPECT_EQ(row.read(object()), row.stored);
  }
  // Only the changed priority reached the module.
  EXPECT_EQ(module().texts(),
            std::vector<std::string>{"prioritizeTexture(" + qltest::formatArgument(ogl->boundTextures[1]) + ", 0)"});
  // The 1D target kept its parameters.
  EXPECT_EQ(ogl->texture.textureParams[0].magFilter, GLenum{GL_LINEAR});
}

// Works like the table for texture parameters, with rows building on one another, but this state
// is read from a single place in the context, so the readers take no argument.
TEST_F(TextureState, TheEnvironmentAndGeneration) {
  const GLfloat color[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  // The same integer colour scaling as for the border: INT_MAX gives 1, INT_MIN gives -1 and
  // clamps to 0, and 0 gives 1 / 4294967295.
  const GLint intColor[4] = {INT_MAX, INT_MAX, INT_MIN, 0};
  const GLfloat plane[4] = {1, 2, 3, 4};
  const GLdouble doublePlane[4] = {-1, 0.5, 0, 8};
  // Plane coefficients are converted as plain numbers, without the colour scaling or clamping: 1
  // stays 1 and -2 stays -2. No modelview is set in this test, so the eye plane comes back as
  // given.
  const GLint intPlane[4] = {0, 0, 1, -2};
  struct Row {
    const char* what;
    std::function<void()> call;
    GLenum error;
    Codes marks;
    std::function<Values()> read;
    Values stored;
  };
  OglTextureState& t = ogl->texture;
  // Six values: the mode, four colour components and the lighting mode. Comparing them together
  // shows that a call for one leaves the other two alone.
  auto env = [&] { return values(t.texEnvMode, t.texEnvColor, t.texEnvLightingMode); };
  // Returns a reader for coordinate c, 0 to 3 for S, T, R and Q: the mode, then the object plane,
  // then the eye plane. c is captured by value because it is gone once gen returns, while t refers
  // to the context's state and sees later changes.
  auto gen = [&](int c) { return [&t, c] { return values(t.texGen[c].mode, t.texGen[c].objectPlane, t.texGen[c].eyePlane); }; };
  const Row rows[] = {
      {"decal", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); }, GL_NO_ERROR, {PCM_CHANGE_TEX_ENV},
       env, {GL_DECAL, 0, 0, 0, 0, 0x8168}},
      {"8448.9 is GL_MODULATE", [] { glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8448.9f); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_ENV}, env, {GL_MODULATE, 0, 0, 0, 0, 0x8168}},
      {"no mode", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD); }, GL_INVALID_ENUM, {}, env,
       {GL_MODULATE, 0, 0, 0, 0, 0x8168}},
      {"a colour, clamped", [&] { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_ENV}, env, {GL_MODULATE, 1, 0, 0.5, 1, 0x8168}},
      {"the same colour", [&] { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color); }, GL_NO_ERROR, {}, env,
       {GL_MODULATE, 1, 0, 0.5, 1, 0x8168}},
      {"an integer colour", [&] { glTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, intColor); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_ENV}, env, {GL_MODULATE, 1, 1, 0, static_cast<float>(1.0 / 4294967295.0), 0x8168}},
      {"texture lighting", [] { glTexEnvi(GL_TEXTURE_ENV, OGL_TEXTURE_LIGHTING_MODE, 0x8169); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_ENV}, env, {GL_MODULATE, 1, 1, 0, static_cast<float>(1.0 / 4294967295.0), 0x8169}},
      {"any lighting value, NaN as 0", [] { glTexEnvf(GL_TEXTURE_ENV, OGL_TEXTURE_LIGHTING_MODE, kNaN); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_ENV}, env, {GL_MODULATE, 1, 1, 0, static_cast<float>(1.0 / 4294967295.0), 0}},
      {"no environment target", [] { glTexEnvi(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_DECAL); }, GL_INVALID_ENUM, {},
       env, {GL_MODULATE, 1, 1, 0, static_cast<float>(1.0 / 4294967295.0), 0}},
      {"a sphere map for S", [] { glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_GEN}, gen(0), {GL_SPHERE_MAP, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"a sphere map for R", [] { glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, GL_INVALID_ENUM, {}, gen(2),
       {GL_EYE_LINEAR, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"eye-linear T again, through a double", [] { glTexGend(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR); },
       GL_NO_ERROR, {}, gen(1), {GL_EYE_LINEAR, 0, 1, 0, 0, 0, 1, 0, 0}},
      {"object-linear Q", [] { glTexGenf(GL_Q, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_GEN}, gen(3), {GL_OBJECT_LINEAR, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"an object plane", [&] { glTexGenfv(GL_S, GL_OBJECT_PLANE, plane); }, GL_NO_ERROR, {PCM_CHANGE_TEX_GEN},
       gen(0), {GL_SPHERE_MAP, 1, 2, 3, 4, 1, 0, 0, 0}},
      {"a double object plane, unscaled", [&] { glTexGendv(GL_T, GL_OBJECT_PLANE, doublePlane); }, GL_NO_ERROR,
       {PCM_CHANGE_TEX_GEN}, gen(1), {GL_EYE_LINEAR, -1, 0.5, 0, 8, 0, 1, 0, 0}},
      {"an integer eye plane", [&] { glTexGeniv(GL_R, GL_EYE_PLANE, intPlane); }, GL_NO_ERROR, {PCM_CHANGE_TEX_GEN},
       gen(2), {GL_EYE_LINEAR, 0, 0, 0, 0, 0, 0, 1, -2}},
      {"the same eye plane", [&] { glTexGeniv(GL_R, GL_EYE_PLANE, intPlane); }, GL_NO_ERROR, {}, gen(2),
       {GL_EYE_LINEAR, 0, 0, 0, 0, 0, 0, 1, -2}},
      {"no coordinate", [&] { glTexGenfv(GL_Q + 1, GL_OBJECT_PLANE, plane); }, GL_INVALID_ENUM, {}, gen(3),
       {GL_OBJECT_LINEAR, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    forgetMarks();
    row.call();
    EXPECT_EQ(error(), row.error);
    EXPECT_EQ(marked(), row.marks);
    EXPECT_EQ(row.read(), row.stored);
  }
  // Nothing in the table, accepted or refused, may call the module; the list has been collecting
  // since SetUp.
  EXPECT_TRUE(module().texts().empty());
}

// An eye plane is kept in eye space: the given plane times the inverse of
// the modelview at the call.
TEST_F(TextureState, AnEyePlaneGoesThroughTheInverseModelview) {
  glMatrixMode(GL_MODELVIEW);
  // This has to come before the eye plane call, because the matrix in force at that call is the
  // one whose inverse is applied. The inverse of this translation moves z by +5.
  glTranslatef(0.0f, 0.0f, -5.0f);
  const GLfloat plane[4] = {1, 2, 3, 4};
  glTexGenfv(GL_S, GL_EYE_PLANE, plane);
  // The plane is multiplied as a row vector, so only the last coefficient changes: 3 * 5 + 4 = 19.
  // Using the modelview itself instead of its inverse would give 3 * -5 + 4 = -11.
  EXPECT_EQ(values(ogl->texture.texGen[0].eyePlane), (Values{1, 2, 3, 19}));
  // The object plane is stored as given.
  glTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
  // The same translation is still in force, so a last coefficient of 4 rather than 19 shows that
  // the object plane bypasses the matrix.
  EXPECT_EQ(values(ogl->texture.texGen[0].objectPlane), (Values{1, 2, 3, 4}));
}

// The scalar and integer forms refuse a parameter they do not take before
// they look at glBegin; the cores look at glBegin first.
TEST_F(TextureState, TheOrderOfTheChecks) {
  const GLint ints[4] = {};
  const GLfloat floats[4] = {};
  const GLdouble doubles[4] = {};
  struct Case {
    const char* what;
    std::function<void()> call;
    // The errors expected outside and inside glBegin. GL_INVALID_ENUM in both means the parameter
    // is checked first; GL_INVALID_ENUM outside but GL_INVALID_OPERATION inside means glBegin is
    // checked first.
    GLenum outside;
    GLenum inside;
  };
  // The order belongs to the entry point, not just to the argument type: glTexParameteriv refuses
  // an unknown pname first, while glTexEnviv, also an integer form, looks at glBegin first.
  // Likewise glTexGendv checks the pname first and glTexGenfv does not. The valid wrap shows that
  // a parameter which passes the early check is still refused inside glBegin.
  const Case cases[] = {
      {"glTexParameteri of the border colour", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 0); },
       GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glTexParameterf of no pname", [] { glTexParameterf(GL_TEXTURE_2D, 0x1234, 0); }, GL_INVALID_ENUM,
       GL_INVALID_ENUM},
      {"glTexParameteriv of no pname", [&] { glTexParameteriv(GL_TEXTURE_2D, 0x1234, ints); }, GL_INVALID_ENUM,
       GL_INVALID_ENUM},
      {"glTexParameterfv of no pname", [&] { glTexParameterfv(GL_TEXTURE_2D, 0x1234, floats); }, GL_INVALID_ENUM,
       GL_INVALID_OPERATION},
      {"glTexParameteri of a good one", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP); },
       GL_NO_ERROR, GL_INVALID_OPERATION},
      {"glTexEnvi of the colour", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 0); }, GL_INVALID_ENUM,
       GL_INVALID_ENUM},
      {"glTexEnviv of no pname", [&] { glTexEnviv(GL_TEXTURE_ENV, 0x1234, ints); }, GL_INVALID_ENUM,
       GL_INVALID_OPERATION},
      {"glTexGeni of a plane", [] { glTexGeni(GL_S, GL_EYE_PLANE, 0); }, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glTexGendv of no pname", [&] { glTexGendv(GL_S, 0x1234, doubles); }, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glTexGenfv of no pname", [&] { glTexGenfv(GL_S, 0x1234, floats); }, GL_INVALID_ENUM, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One and the same call is held to both codes, so a difference between them can only come from
    // glBegin.
    expectErrors(c.call, c.outside, c.inside);
  }
}

}  // namespace
