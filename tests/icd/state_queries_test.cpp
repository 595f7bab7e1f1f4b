// The queries that live beside their state, through the exported entry
// points: lights and materials, clip planes, the polygon stipple, evaluator
// maps, pixel maps and the texture queries; each form's conversion and what
// reaches the device module.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/glob_pools.h"
#include "core/ogl_tex_objects.h"
#include "icd/gl_exports.h"
#include "state_fixture.h"

namespace {

using icdtest::values;
using icdtest::Values;
using Texts = std::vector<std::string>;

using StateQueries = icdtest::StateTest;

// A position is taken through the modelview matrix when it is set, not when it is queried. The
// origin set under the translation is therefore stored as (1, 2, 3, 1), and loading the identity
// afterwards must not change the answer.
TEST_F(StateQueries, LightsAnswerTheirStoredEyeSpaceValues) {
  glTranslatef(1.0f, 2.0f, 3.0f);
  const GLfloat origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glLightfv(GL_LIGHT2, GL_POSITION, origin);
  glLoadIdentity();
  glLightf(GL_LIGHT2, GL_SPOT_EXPONENT, 2.7f);
  const GLfloat diffuse[4] = {1.0f, 0.5f, -1.0f, 0.0f};
  glLightfv(GL_LIGHT2, GL_DIFFUSE, diffuse);
  // Both expectations are lists of doubles, which hold any 32-bit integer exactly, so the float
  // and integer forms can be compared the same way. The length of each list is also the number of
  // values the query has to write.
  struct Row {
    GLenum pname;
    Values asFloat;
    Values asInteger;
  };
  // The diffuse colour shows the two kinds of conversion apart: 0.5 becomes 1073741823, about half
  // the integer range, and -1 becomes the smallest integer, while the exponent 2.7 simply rounds
  // to 3. The cutoff, direction and attenuation rows were never set here and read the context's
  // initial values.
  const Row rows[] = {
      {GL_POSITION, {1, 2, 3, 1}, {1, 2, 3, 1}},
      {GL_SPOT_EXPONENT, {2.7f}, {3}},  // rounded
      {GL_SPOT_CUTOFF, {180}, {180}},
      {GL_SPOT_DIRECTION, {0, 0, -1}, {0, 0, -1}},
      {GL_DIFFUSE, {1, 0.5, -1, 0}, {2147483647, 1073741823, -2147483648.0, 0}},  // colours mapped
      {GL_QUADRATIC_ATTENUATION, {0}, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("pname 0x" + std::to_string(row.pname));
    // Five elements leave one spare even after a four-value answer. The spare 9 in the float array
    // must survive, which shows that a one-value query such as the spot exponent does not write a
    // whole vector.
    GLfloat f[5] = {9, 9, 9, 9, 9};
    GLint i[5] = {9, 9, 9, 9, 9};
    glGetLightfv(GL_LIGHT2, row.pname, f);
    glGetLightiv(GL_LIGHT2, row.pname, i);
    EXPECT_EQ(Values(f, f + row.asFloat.size()), row.asFloat);
    EXPECT_EQ(Values(i, i + row.asInteger.size()), row.asInteger);
    EXPECT_EQ(f[row.asFloat.size()], 9.0f);
  }
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// Material changes can still be on their way when a query arrives, so with the device vertex path
// selected the query first makes the module finish its work. The two raster position calls in the
// record are the trace of that step, and the answer is read after it.
TEST_F(StateQueries, MaterialsAreDeliveredFirstAndAnsweredPerFace) {
  // The values are written straight into the stored back material, past glMaterial, so the test
  // covers the read side alone. The front material keeps its defaults, which lets the later
  // GL_FRONT query show that the faces are not mixed up.
  PcmMaterial& back = ogl->lighting.base.backMaterial;
  back.shininess = 10.9f;
  back.colorIndexes[1] = -2.5f;
  back.emission[0] = 0.5f;
  context->pcm->vertexPath = PCM_PATH_DEVICE;
  module().clear();
  GLfloat f[4] = {};
  GLint i[4] = {};
  glGetMaterialfv(GL_BACK, GL_SHININESS, f);
  EXPECT_EQ(module().texts(), (Texts{"rasterPos", "finishRasterPos"}));
  EXPECT_EQ(f[0], 10.9f);
  glGetMaterialiv(GL_BACK, GL_SHININESS, i);
  EXPECT_EQ(i[0], 11);
  glGetMaterialiv(GL_BACK, GL_COLOR_INDEXES, i);
  // Just the middle index was changed; 0 and 1 around it are the defaults. Halves round upwards,
  // so -2.5 gives -2 here, just as 2.5 gives 3 in the integer forms test below.
  EXPECT_EQ(values(i[0], i[1], i[2]), (Values{0, -2, 1}));
  glGetMaterialiv(GL_BACK, GL_EMISSION, i);
  // Emission is a colour, so it is mapped and not rounded: 0.5 gives 1073741823, and the default
  // alpha of 1 gives the largest integer.
  EXPECT_EQ(values(i), (Values{1073741823, 0, 0, 2147483647}));
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, f);
  EXPECT_EQ(values(f), (Values{0.8f, 0.8f, 0.8f, 1}));
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  // The record is emptied so that the check for no calls covers the refused query alone. A query
  // has to name one face, so GL_FRONT_AND_BACK is an error here although glMaterial accepts it.
  module().clear();
  glGetMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, f);
  EXPECT_EQ(error(), GLenum{GL_INVALID_ENUM});
  EXPECT_TRUE(module().texts().empty()) << "refused before anything is delivered";
}

// A plane is transformed by the inverse of the modelview matrix when it is set. With a translation
// of 1 along z, object z is eye z minus 1, so the plane z = 0 becomes z - 1 = 0, stored as (0, 0,
// 1, -1).
TEST_F(StateQueries, ClipPlanesAndTheStipple) {
  glTranslatef(0.0f, 0.0f, 1.0f);
  const GLdouble plane[4] = {0.0, 0.0, 1.0, 0.0};
  glClipPlane(GL_CLIP_PLANE3, plane);
  GLdouble equation[4] = {};
  glGetClipPlane(GL_CLIP_PLANE3, equation);
  EXPECT_EQ(values(equation), (Values{0, 0, 1, -1})) << "in eye space";

  module().clear();
  GLubyte mask[OGL_STIPPLE_BYTES];
  glGetPolygonStipple(mask);
  // The query hands packing to the module, so what matters is the pair of addresses it passes: the
  // context's stipple bits as the source, then the caller's mask as the destination. The mask's
  // contents are not compared.
  const std::vector<qltest::DsmCall> calls = module().calls("packPolygonStipple");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(qltest::argumentPointer<const GLubyte>(calls[0].args[0]), ogl->polygonStipple.bits);
  EXPECT_EQ(qltest::argumentPointer<GLubyte>(calls[0].args[1]), mask);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

TEST_F(StateQueries, MapsAnswerPointsOrderAndDomain) {
  // The two-dimensional maps are indexed by their distance from GL_MAP2_COLOR_4, the first of
  // their targets. Writing u2 and v1 alone leaves u1 at 0 and v2 at 1, so a swapped pair in the
  // domain answer would show.
  OglMap2& map = ogl->map2[GL_MAP2_TEXTURE_COORD_2 - GL_MAP2_COLOR_4];
  map.u2 = 2.7f;
  map.v1 = -1.5f;
  GLdouble d[8] = {};
  GLfloat f[8] = {};
  GLint i[8] = {};
  glGetMapdv(GL_MAP2_TEXTURE_COORD_2, GL_DOMAIN, d);
  // The domain comes back as u1, u2, v1, v2. The expected 2.7f is a float on purpose: the map
  // stores floats, so the double form returns the widened float, which is not equal to the double
  // 2.7.
  EXPECT_EQ(values(d[0], d[1], d[2], d[3]), (Values{0, 2.7f, -1.5, 1}));
  glGetMapiv(GL_MAP2_TEXTURE_COORD_2, GL_DOMAIN, i);
  EXPECT_EQ(values(i[0], i[1], i[2], i[3]), (Values{0, 3, -1, 1})) << "rounded";
  // Filling with 9 replaces what the domain query left, so the third element proves that the order
  // of a two-dimensional map is two values, u then v.
  std::fill(std::begin(i), std::end(i), 9);
  glGetMapiv(GL_MAP2_TEXTURE_COORD_2, GL_ORDER, i);
  EXPECT_EQ(values(i[0], i[1], i[2]), (Values{1, 1, 9})) << "two values";
  glGetMapfv(GL_MAP1_NORMAL, GL_COEFF, f);
  EXPECT_EQ(values(f[0], f[1], f[2], f[3]), (Values{0, 0, 1, 0})) << "one control point of three values";
  glGetMapfv(GL_MAP1_COLOR_4, GL_ORDER, f);
  // The 0 is left over from the coefficients query into the same array. The order of a
  // one-dimensional map is a single value, so f[1] must stay as it was.
  EXPECT_EQ(values(f[0], f[1]), (Values{1, 0}));
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

TEST_F(StateQueries, PixelMapsInEachForm) {
  struct Row {
    const char* what;
    GLenum map;
    double stored;
    GLfloat asFloat;
    GLuint asUint;
    GLushort asUshort;
  };
  // Index maps are copied as integers: -1 keeps all its bits, and 0x12345 loses its upper part in
  // the 16-bit form, giving 0x2345. Colour maps scale by the largest unsigned value and round: 0.5
  // of 65535 is 32767.5, so 32768. Values outside 0 to 1 saturate in the integer forms, yet the
  // float form returns them unclamped.
  const Row rows[] = {
      {"an index map copies its bits", GL_PIXEL_MAP_I_TO_I, -1, -1.0f, 0xFFFFFFFFu, 0xFFFF},
      {"the stencil map", GL_PIXEL_MAP_S_TO_S, 0x12345, 74565.0f, 0x12345u, 0x2345},
      {"a colour map scales", GL_PIXEL_MAP_R_TO_R, 0.5, 0.5f, 2147483648u, 32768},
      {"one", GL_PIXEL_MAP_A_TO_A, 1.0, 1.0f, 0xFFFFFFFFu, 0xFFFF},
      {"beyond one, saturated", GL_PIXEL_MAP_I_TO_G, 2.0, 2.0f, 0xFFFFFFFFu, 0xFFFF},
      {"below zero, saturated", GL_PIXEL_MAP_B_TO_B, -0.25, -0.25f, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PixelMapEntry& entry = ogl->pixel.maps.maps[row.map - GL_PIXEL_MAP_I_TO_I];
    ASSERT_EQ(entry.size, 1);
    // The index and stencil maps come first in the enum order and store INTs; the maps after them
    // store floats. The value must be written with the matching type, because entry.values is
    // untyped and the queries read it by the map's kind.
    if (row.map <= GL_PIXEL_MAP_S_TO_S) {
      *static_cast<INT*>(entry.values) = static_cast<INT>(row.stored);
    } else {
      *static_cast<GLfloat*>(entry.values) = static_cast<GLfloat>(row.stored);
    }
    // Each map holds one entry, so the 9 behind it must survive in all three forms.
    GLfloat f[2] = {0, 9};
    GLuint ui[2] = {0, 9};
    GLushort us[2] = {0, 9};
    glGetPixelMapfv(row.map, f);
    glGetPixelMapuiv(row.map, ui);
    glGetPixelMapusv(row.map, us);
    EXPECT_EQ(values(f), (Values{row.asFloat, 9}));
    // The casts are needed because a run-time unsigned integer inside braces would be a narrowing
    // conversion to double, which the language rejects. The float form needs none, as widening a
    // float is not narrowing.
    EXPECT_EQ(values(ui), (Values{static_cast<double>(row.asUint), 9}));
    EXPECT_EQ(values(us), (Values{static_cast<double>(row.asUshort), 9}));
  }
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

TEST_F(StateQueries, TextureEnvironmentGenerationAndParameters) {
  // State is written by hand at the index each target uses: texture generation 1 answers for GL_T,
  // and parameter set 2 for GL_TEXTURE_3D_EXT. Fields left alone, such as the environment mode and
  // the 2D minifying filter, check the defaults.
  OglTextureState& texture = ogl->texture;
  texture.texEnvColor[1] = 0.5f;
  texture.texGen[1].eyePlane[0] = -2.5f;
  texture.textureParams[2].priority = 0.75f;
  texture.textureParams[2].borderColor[3] = 1.0f;
  texture.textureParams[2].generateMipmap = 1;
  module().setResult("isTextureResident", 1);
  GLint i[4] = {};
  GLfloat f[4] = {};
  GLdouble d[4] = {};
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, i);
  EXPECT_EQ(i[0], GL_MODULATE);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, i);
  EXPECT_EQ(values(i), (Values{0, 1073741823, 0, 0}));
  glGetTexEnvfv(GL_TEXTURE_ENV, OGL_TEXTURE_LIGHTING_MODE, f);
  EXPECT_EQ(f[0], static_cast<GLfloat>(OGL_TEXTURE_LIGHTING_DEFAULT));
  glGetTexGeniv(GL_T, GL_EYE_PLANE, i);
  // The default eye plane for T is (0, 1, 0, 0), and its first element was replaced by -2.5, which
  // rounds up to -2.
  EXPECT_EQ(values(i), (Values{-2, 1, 0, 0})) << "rounded";
  glGetTexGendv(GL_S, GL_TEXTURE_GEN_MODE, d);
  EXPECT_EQ(d[0], GL_EYE_LINEAR);
  glGetTexParameteriv(GL_TEXTURE_3D_EXT, GL_TEXTURE_PRIORITY, i);
  // A priority runs from 0 to 1 like a colour component but is rounded in the integer form: 0.75
  // gives 1, not a large mapped integer. The float form below returns it unchanged.
  EXPECT_EQ(i[0], 1);
  glGetTexParameterfv(GL_TEXTURE_3D_EXT, GL_TEXTURE_PRIORITY, f);
  EXPECT_EQ(f[0], 0.75f);
  glGetTexParameteriv(GL_TEXTURE_3D_EXT, GL_TEXTURE_BORDER_COLOR, i);
  EXPECT_EQ(values(i), (Values{0, 0, 0, 2147483647}));
  glGetTexParameteriv(GL_TEXTURE_3D_EXT, GL_GENERATE_MIPMAP, i);
  EXPECT_EQ(i[0], 1);
  glGetTexParameteriv(GL_TEXTURE_3D_EXT, GL_TEXTURE_COMPARE_OPERATOR_SGIX, i);
  EXPECT_EQ(i[0], GL_TEXTURE_LEQUAL_R_SGIX);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  EXPECT_EQ(f[0], static_cast<GLfloat>(GL_NEAREST_MIPMAP_LINEAR));
  // Residency is not answered from stored parameters: the module is asked about the object bound
  // to the queried target, here index 0 for 1D. Clearing first means the one recorded call belongs
  // to this query.
  module().clear();
  glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_RESIDENT, i);
  EXPECT_EQ(i[0], 1);
  const std::vector<qltest::DsmCall> calls = module().calls("isTextureResident");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(qltest::argumentPointer<OglTextureObject>(calls[0].args[0]), ogl->boundTextures[0]);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// The integer forms: colours, normals, the depth range and the depth clear
// value map linearly onto the integers (1.0 the largest, -1.0 the smallest);
// every other float is rounded to the nearest integer.
TEST_F(StateQueries, IntegerFormsRoundFloatsAndMapColoursLinearly) {
  const GLfloat position[4] = {-2.7f, 2.5f, 0.4f, 1};
  glLightfv(GL_LIGHT1, GL_POSITION, position);
  glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 2.7f);
  glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 44.6f);
  glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.5f);
  const GLfloat specular[4] = {0.5f, -0.5f, 1, 0};
  glLightfv(GL_LIGHT1, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT, GL_SHININESS, 10.9f);
  const GLfloat indexes[3] = {1.6f, -2.6f, 3.4f};
  glMaterialfv(GL_FRONT, GL_COLOR_INDEXES, indexes);
  const GLfloat ambient[4] = {0.25f, 0.75f, 1, 0.5f};
  glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
  // The map has order 1, so its single control point is the ambient array. Though the target is a
  // colour map, control points are rounded and not mapped: 0.25, 0.75, 1, 0.5 read back as 0, 1,
  // 1, 1.
  glMap1f(GL_MAP1_COLOR_4, -1.6f, 2.7f, 4, 1, ambient);
  const GLfloat plane[4] = {-2.6f, 0.5f, 1.4f, -0.4f};
  glTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.75f);
  glTexParameterf(GL_TEXTURE_1D, GL_TEXTURE_PRIORITY, 0.25f);
  // The same array was given as the light's specular colour. The light keeps -0.5 and answers
  // -1073741824, while the border colour is clamped to the range 0 to 1 when set and answers 0 for
  // that component.
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, specular);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, ambient);
  glNormal3f(0.5f, -1, 0.25f);
  glDepthRange(0.25, 1);
  glClearDepth(0.5);
  glFogfv(GL_FOG_COLOR, ambient);
  glFogf(GL_FOG_END, 2.5f);
  // The setup has to be accepted in full, since a refused command would leave a default in place
  // and the table below would then fail for a misleading reason.
  ASSERT_EQ(error(), GLenum{GL_NO_ERROR});

  using Query = std::function<void(GLint*)>;
  struct Row {
    const char* what;
    Query query;
    Values expected;
  };
  // These are the mapped values of 0.25, 0.5, 1 and -1. The mapping is not symmetric about zero:
  // 0.5 gives half, but -0.5 gives -half - 1, because the negative side of the integers reaches
  // one further.
  const double quarter = 536870911, half = 1073741823, most = 2147483647, least = -2147483648.0;
  const Row rows[] = {
      {"light position", [](GLint* i) { glGetLightiv(GL_LIGHT1, GL_POSITION, i); }, {-3, 3, 0, 1}},
      {"spot exponent", [](GLint* i) { glGetLightiv(GL_LIGHT1, GL_SPOT_EXPONENT, i); }, {3}},
      {"spot cutoff", [](GLint* i) { glGetLightiv(GL_LIGHT1, GL_SPOT_CUTOFF, i); }, {45}},
      {"attenuation", [](GLint* i) { glGetLightiv(GL_LIGHT1, GL_LINEAR_ATTENUATION, i); }, {1}},
      {"light colour", [](GLint* i) { glGetLightiv(GL_LIGHT1, GL_SPECULAR, i); }, {half, -half - 1, most, 0}},
      {"shininess", [](GLint* i) { glGetMaterialiv(GL_FRONT, GL_SHININESS, i); }, {11}},
      {"colour indexes", [](GLint* i) { glGetMaterialiv(GL_FRONT, GL_COLOR_INDEXES, i); }, {2, -3, 3}},
      {"material colour", [](GLint* i) { glGetMaterialiv(GL_FRONT, GL_AMBIENT, i); },
       {quarter, 1610612735, most, half}},
      {"map domain", [](GLint* i) { glGetMapiv(GL_MAP1_COLOR_4, GL_DOMAIN, i); }, {-2, 3}},
      {"map control points, rounded", [](GLint* i) { glGetMapiv(GL_MAP1_COLOR_4, GL_COEFF, i); }, {0, 1, 1, 1}},
      {"generation plane", [](GLint* i) { glGetTexGeniv(GL_S, GL_OBJECT_PLANE, i); }, {-3, 1, 1, 0}},
      {"priority 0.75", [](GLint* i) { glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, i); }, {1}},
      {"priority 0.25", [](GLint* i) { glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_PRIORITY, i); }, {0}},
      {"border colour", [](GLint* i) { glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, i); },
       {half, 0, most, 0}},
      {"environment colour", [](GLint* i) { glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, i); },
       {quarter, 1610612735, most, half}},
      {"current normal", [](GLint* i) { glGetIntegerv(GL_CURRENT_NORMAL, i); }, {half, least, quarter}},
      {"depth range", [](GLint* i) { glGetIntegerv(GL_DEPTH_RANGE, i); }, {quarter, most}},
      {"depth clear value", [](GLint* i) { glGetIntegerv(GL_DEPTH_CLEAR_VALUE, i); }, {half}},
      {"fog colour", [](GLint* i) { glGetIntegerv(GL_FOG_COLOR, i); }, {quarter, 1610612735, most, half}},
      {"fog end", [](GLint* i) { glGetIntegerv(GL_FOG_END, i); }, {3}},
  };
  for (const Row& row : rows) {
    // The longest answer has four values, so five elements always leave a 99 right behind the
    // expected count.
    GLint i[5] = {99, 99, 99, 99, 99};
    row.query(i);
    const std::size_t n = row.expected.size();
    EXPECT_EQ(Values(i, i + n), row.expected) << row.what;
    EXPECT_EQ(i[n], 99) << row.what << ": exactly the count written";
  }
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

TEST_F(StateQueries, LevelParametersOfTheBoundAndTheProxyObjects) {
  // The level is filled in directly, so no image has to be loaded. Its stored sizes leave out the
  // border, and the answers add it on both sides: 8 + 2 gives 10, 4 + 2 gives 6, and 1 + 2 gives
  // 3.
  OglTextureLevel& level = ogl->boundTextures[1]->levels[3];
  level.width = 8;
  level.height = 4;
  level.depth = 1;
  level.border = 1;
  level.internalFormat = GL_RGB5_A1;
  ogl->proxyTextures[0]->levels[0].width = 64;
  // The module's stored sizes are bytes; the answers are bits.
  module().onCall("chooseTexFormat", [](const qltest::DsmCall& call) {
    // The fifth argument points to the array the module fills with component sizes. Four different
    // sizes make a mixed-up component visible: red 1 must answer 8, green 2 gives 16, blue 3 gives
    // 24 and alpha 4 gives 32.
    INT* sizes = qltest::argumentPointer<INT>(call.args[4]);
    sizes[0] = 1;
    sizes[1] = 2;
    sizes[2] = 3;
    sizes[3] = 4;
  });
  struct Row {
    GLenum pname;
    GLint expected;
  };
  const Row rows[] = {{GL_TEXTURE_WIDTH, 10},        {GL_TEXTURE_HEIGHT, 6},       {GL_TEXTURE_DEPTH_EXT, 3},
                      {GL_TEXTURE_BORDER, 1},        {GL_TEXTURE_INTERNAL_FORMAT, GL_RGB5_A1},
                      {GL_TEXTURE_RED_SIZE, 8},      {GL_TEXTURE_GREEN_SIZE, 16},  {GL_TEXTURE_BLUE_SIZE, 24},
                      {GL_TEXTURE_ALPHA_SIZE, 32},   {GL_TEXTURE_LUMINANCE_SIZE, 0}, {GL_TEXTURE_INTENSITY_SIZE, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE("pname 0x" + std::to_string(row.pname));
    GLint i = 0;
    GLfloat f = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, row.pname, &i);
    glGetTexLevelParameterfv(GL_TEXTURE_2D, 3, row.pname, &f);
    EXPECT_EQ(i, row.expected);
    EXPECT_EQ(f, static_cast<GLfloat>(row.expected));
  }
  const std::vector<qltest::DsmCall> calls = module().calls("chooseTexFormat");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].args[0], std::to_string(GL_RGB5_A1));
  EXPECT_EQ(calls[0].args[1], std::to_string(0xFFFFFFFFu)) << "no type";
  // A component the base format lacks has no size; luminance and
  // intensity take the module's first size.
  struct Base {
    GLint internalFormat;
    GLint red, green, blue, alpha, luminance, intensity;
  };
  // The plain numbers 3 and 2 are the old component counts and behave as RGB and luminance with
  // alpha; 0 has no components at all. Alpha keeps the module's fourth size, so GL_LUMINANCE_ALPHA
  // answers 8 for luminance and 32 for alpha.
  const Base bases[] = {
      {GL_LUMINANCE8, 0, 0, 0, 0, 8, 0},        {GL_LUMINANCE_ALPHA, 0, 0, 0, 32, 8, 0},
      {GL_INTENSITY4, 0, 0, 0, 0, 0, 8},        {GL_ALPHA8, 0, 0, 0, 32, 0, 0},
      {GL_RGB5, 8, 16, 24, 0, 0, 0},            {3, 8, 16, 24, 0, 0, 0},
      {2, 0, 0, 0, 32, 8, 0},                   {0, 0, 0, 0, 0, 0, 0},
  };
  for (const Base& base : bases) {
    SCOPED_TRACE("internal format 0x" + std::to_string(base.internalFormat));
    level.internalFormat = base.internalFormat;
    const GLint expected[] = {base.red, base.green, base.blue, base.alpha, base.luminance, base.intensity};
    const GLenum names[] = {GL_TEXTURE_RED_SIZE,   GL_TEXTURE_GREEN_SIZE,     GL_TEXTURE_BLUE_SIZE,
                            GL_TEXTURE_ALPHA_SIZE, GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_INTENSITY_SIZE};
    for (int k = 0; k < 6; ++k) {
      // Starting from -1 makes an expected 0 count as an answer, not as a variable the query left
      // alone.
      GLint i = -1;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, names[k], &i);
      EXPECT_EQ(i, expected[k]) << "name 0x" << std::hex << names[k];
    }
  }
  GLint width = 0;
  // The proxy target reads the proxy object, whose width was set to 64, and not the 1D texture
  // bound at the same index.
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// While a texture is loaded on the device, the system copy may be out of date, so the read-back
// has to come before the image is fetched. The test checks the calls and their order, not the
// pixels.
TEST_F(StateQueries, TheImageOfALoadedObjectIsReadBackFirst) {
  OglTextureObject* object = ogl->boundTextures[1];
  GLubyte pixels[16];
  module().clear();
  glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  ASSERT_EQ(module().calls().size(), 1u);
  EXPECT_EQ(module().calls()[0].slot, "getTexImage2D");
  EXPECT_EQ(module().calls()[0].args[1], "2");
  // Setting the flag by hand is enough to make the next query take the read-back path; the same
  // target without it made a single call.
  object->flags |= OGL_TEX_DEVICE_LOADED;
  module().clear();
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR_EXT, GL_FLOAT, pixels);
  const std::vector<qltest::DsmCall> calls = module().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].slot, "readBackTexture");
  EXPECT_EQ(qltest::argumentPointer<OglTextureObject>(calls[0].args[0]), object);
  EXPECT_EQ(calls[1].slot, "getTexImage2D");
  object->flags &= ~OGL_TEX_DEVICE_LOADED;
  module().clear();
  glGetTexImage(GL_TEXTURE_3D_EXT, 0, GL_ALPHA, GL_SHORT, pixels);
  EXPECT_EQ(module().texts().size(), 1u);
  EXPECT_EQ(module().calls()[0].slot, "getTexImage3D");
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

TEST_F(StateQueries, IsTextureAsksTheNameSpace) {
  // Zero is never the name of a texture object, and 12 is unknown until an object with that name
  // is inserted.
  EXPECT_EQ(glIsTexture(0), GL_FALSE);
  EXPECT_EQ(glIsTexture(12), GL_FALSE);
  // The object is built and inserted through the pool functions, without a bind, so the answer
  // must come from the name space and not from what is bound. Name 13 stays unknown, which shows
  // that the lookup matches the exact name.
  OglTextureObject* object = _qlOgl_textureNew(1, 12, &QL_TEXTURE_PARAM_DEFAULTS);
  ASSERT_NE(object, nullptr);
  ASSERT_TRUE(_qlOgl_textureInsert(object));
  EXPECT_EQ(glIsTexture(12), GL_TRUE);
  EXPECT_EQ(glIsTexture(13), GL_FALSE);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

}  // namespace
