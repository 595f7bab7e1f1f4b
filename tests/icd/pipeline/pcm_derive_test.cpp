// The derived state of validation: the fog scale, the projective tests and
// device matrices, the enables, the light masks, the lighting space with the
// lights and viewer carried into it, and the user clip planes; and the work
// that waits while its feature is off.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ogl_matrices.h"
#include "icd/gl_exports.h"
#include "pcm_fixture.h"
#include "pipeline/pcm_derive.h"
#include "pipeline/transform_math.h"

namespace {

using Texts = std::vector<std::string>;
using Vec4 = std::vector<float>;

constexpr float kNegZero = -0.0f;
// How near the approximate normalisation comes to unit length.
constexpr float kUnit = 1e-5f;

Vec4 vec(const GLfloat* values, int count) { return Vec4(values, values + count); }

class DerivedState : public pcmtest::PcmTest {
 protected:
  // Lighting on with light 0 enabled; the light as given.
  void lightZero(const OglLight& light) {
    ogl->lighting.lights[0] = light;
    ogl->enable.enableWord1 |= OGL_ENABLE1_LIGHTING;
    ogl->enable.lightEnableBits |= 0x1;
    change({PCM_CHANGE_LIGHTING_ENABLE, PCM_CHANGE_LIGHT_ENABLE, PCM_CHANGE_LIGHT_GEOMETRY, PCM_CHANGE_LIGHT_COLOR});
  }
  // The lighting-space setting and every group dirty, as after make-current.
  void startOver(DWORD spaceSetting) {
    pcm->mode = (pcm->mode & ~(PCM_MODE_EYE_LIGHTING | PCM_MODE_OBJECT_LIGHTING)) | spaceSetting;
    _qlPcm_markAllDirty(context);
  }
  bool eyeSpace() const { return (pcm->lightingState & PCM_LIGHTING_EYE_SPACE) != 0; }

  static OglLight positional(float w, float cutoff) {
    OglLight light{};
    light.position[2] = 1.0f;
    light.position[3] = w;
    light.spotDirection[2] = -1.0f;
    light.constantAttenuation = 1.0f;
    light.spotCutoff = cutoff;
    return light;
  }
};

TEST_F(DerivedState, TheFogScaleFollowsTheMode) {
  struct Case {
    GLenum mode;
    float density, start, end;
    DWORD bit;
    float scale;
  };
  const Case cases[] = {
      {GL_EXP, 0.3f, 0, 1, PCM_PRIMSTATE_FOG_EXP, 0.3f * 1.442695f},
      {GL_EXP2, 0.3f, 0, 1, PCM_PRIMSTATE_FOG_EXP2, 0.3f * 1.2011224f},
      {GL_LINEAR, 0.3f, 1, 5, PCM_PRIMSTATE_FOG_LINEAR, 0.25f},
      {GL_LINEAR, 0.3f, 5, 1, PCM_PRIMSTATE_FOG_LINEAR, -0.25f},
      {GL_LINEAR, 0.3f, 2, 2, PCM_PRIMSTATE_FOG_LINEAR, 0.0f},  // no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mode << " " << c.start << ".." << c.end);
    ogl->fog.fogMode = c.mode;
    ogl->fog.fogDensity = c.density;
    ogl->fog.fogStart = c.start;
    ogl->fog.fogEnd = c.end;
    ogl->fogScale = 99.0f;
    change({PCM_CHANGE_FOG_RANGE});
    EXPECT_EQ(pcm->primitiveState & PCM_PRIMSTATE_FOG_MODES, c.bit);
    EXPECT_EQ(ogl->fogScale, c.scale);
    EXPECT_EQ(textsOf("fragmentStateChanged"), Texts{"fragmentStateChanged(14)"});
    module().clear();
  }
  // The fog colour and index are only told.
  change({PCM_CHANGE_FOG_INDEX, PCM_CHANGE_FOG_COLOR});
  EXPECT_EQ(textsOf("fragmentStateChanged"), (Texts{"fragmentStateChanged(13)", "fragmentStateChanged(12)"}));
}

// A pointer change of a disabled client array is told to the device module
// only once the array is enabled.
TEST_F(DerivedState, ArrayChangesAreToldForEnabledArrays) {
  pcm->dirty.arrayDirty = 0;
  ogl->enable.clientArrayEnables = 0x1;  // the vertex array
  change({PCM_CHANGE_VERTEX_POINTER, PCM_CHANGE_VERTEX_POINTER + 1});  // and the normal array's
  EXPECT_EQ(textsOf("arrayStateChanged"), Texts{"arrayStateChanged(1)"});
  EXPECT_EQ(pcm->dirty.arrayDirty, 0x2u);
  module().clear();

  change({PCM_CHANGE_SHADE_MODEL});
  EXPECT_EQ(textsOf("arrayStateChanged"), Texts{});

  ogl->enable.clientArrayEnables |= 0x2;
  change({PCM_CHANGE_CLIENT_STATE});
  EXPECT_EQ(textsOf("arrayStateChanged"), Texts{"arrayStateChanged(" + std::to_string(0x40002) + ")"});
  EXPECT_EQ(pcm->dirty.arrayDirty, 0u);
}

TEST_F(DerivedState, TheProjectiveTestsReadTheBottomRowsBitwise) {
  struct Case {
    const char* what;
    int element;  // of the bottom row, in the matrix changed
    float value;
    bool modelview;
    DWORD flags;
  };
  const Case cases[] = {
      {"affine", 15, 1.0f, true, 0},
      {"a projective projection", 11, -1.0f, false, PCM_TRANSFORM_PROJECTIVE},
      {"a projective modelview", 7, 0.5f, true, PCM_TRANSFORM_PROJECTIVE | PCM_TRANSFORM_MODELVIEW_PROJECTIVE},
      {"-0 in the modelview's bottom row", 3, kNegZero, true,
       PCM_TRANSFORM_PROJECTIVE | PCM_TRANSFORM_MODELVIEW_PROJECTIVE},
      {"w of 2 in the projection", 15, 2.0f, false, PCM_TRANSFORM_PROJECTIVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _qlOgl_matIdentity(&ogl->modelviewTop->matrix);
    _qlOgl_matIdentity(ogl->projectionTop);
    (c.modelview ? ogl->modelviewTop->matrix : *ogl->projectionTop).m[c.element] = c.value;
    change({c.modelview ? PCM_CHANGE_MODELVIEW : PCM_CHANGE_PROJECTION});
    EXPECT_EQ(pcm->transformFlags & (PCM_TRANSFORM_PROJECTIVE | PCM_TRANSFORM_MODELVIEW_PROJECTIVE), c.flags);
    EXPECT_EQ((ogl->derivedFlags & OGL_DERIVED_PROJECTIVE) != 0, c.flags != 0);
  }
}

TEST_F(DerivedState, TheDeviceMatricesAreFormedOnlyForAnAccelerator) {
  glViewport(0, 0, 100, 50);
  glTranslatef(1, 2, 3);
  const float sentinel = 42.0f;
  std::fill(std::begin(ogl->objectDeviceMatrix.m), std::end(ogl->objectDeviceMatrix.m), sentinel);
  std::fill(std::begin(ogl->projectionDeviceMatrix.m), std::end(ogl->projectionDeviceMatrix.m), sentinel);
  _qlPcm_validate(context);
  EXPECT_EQ(ogl->objectDeviceMatrix.m[0], sentinel);
  EXPECT_EQ(ogl->projectionDeviceMatrix.m[0], sentinel);

  device().deviceFlags = DSM_DEVICE_GEOMETRY;
  _qlPcm_markAllDirty(context);
  _qlPcm_validate(context);
  OglMatrix projectionDevice, objectDevice;
  _qlOgl_matMul(ogl->projectionTop, &ogl->deviceViewportMatrix, &projectionDevice);
  _qlOgl_matMul(&ogl->modelviewTop->matrix, &projectionDevice, &objectDevice);
  EXPECT_EQ(vec(ogl->projectionDeviceMatrix.m, 16), vec(projectionDevice.m, 16));
  EXPECT_EQ(vec(ogl->objectDeviceMatrix.m, 16), vec(objectDevice.m, 16));
}

TEST_F(DerivedState, CullingAndFacingComeFromTheEnables) {
  struct Case {
    bool cull;
    GLenum cullFace;
    BYTE twoSide;
    GLenum backMode;
    DWORD features;
  };
  const Case cases[] = {
      {false, GL_BACK, 0, GL_FILL, 0},
      {true, GL_FRONT, 0, GL_FILL, PCM_FEATURE_CULL_FRONT | PCM_FEATURE_FACING},
      {true, GL_BACK, 0, GL_FILL, PCM_FEATURE_CULL_BACK | PCM_FEATURE_FACING},
      {true, GL_FRONT_AND_BACK, 0, GL_FILL, PCM_FEATURE_CULL_FRONT | PCM_FEATURE_CULL_BACK | PCM_FEATURE_FACING},
      {false, GL_BACK, 1, GL_FILL, PCM_FEATURE_FACING},
      {false, GL_BACK, 0, GL_LINE, PCM_FEATURE_FACING},
  };
  constexpr DWORD kShown = PCM_FEATURE_CULL_FRONT | PCM_FEATURE_CULL_BACK | PCM_FEATURE_FACING;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cull << " " << std::hex << c.cullFace << " " << int{c.twoSide} << " "
                                    << c.backMode);
    ogl->enable.enableWord1 =
        c.cull ? ogl->enable.enableWord1 | OGL_ENABLE1_CULL_FACE : ogl->enable.enableWord1 & ~OGL_ENABLE1_CULL_FACE;
    ogl->polygon.cullFaceMode = c.cullFace;
    ogl->lighting.model.lightModelTwoSide = c.twoSide;
    ogl->polygon.polygonMode[0] = GL_FILL;
    ogl->polygon.polygonMode[1] = c.backMode;
    change({PCM_CHANGE_CULL_ENABLE, PCM_CHANGE_TWO_SIDE, PCM_CHANGE_POLYGON_MODE});
    EXPECT_EQ(pcm->features & kShown, c.features);
  }
}

TEST_F(DerivedState, LightsAreClassifiedByPositionAndCutoff) {
  struct Case {
    const char* what;
    float w;
    float cutoff;
    bool local;
    bool spot;
  };
  const Case cases[] = {
      {"the default cutoff", 1.0f, 180.0f, true, false},
      {"a cutoff of exactly 90", 1.0f, 90.0f, true, true},
      {"a cutoff of -0", 1.0f, kNegZero, true, true},
      {"a cutoff just above 90", 1.0f, std::nextafter(90.0f, 91.0f), true, false},
      {"w = -0", kNegZero, 45.0f, false, true},
      {"w = 0", 0.0f, 45.0f, false, true},
      {"w = 0, the default cutoff", 0.0f, 180.0f, false, false},
      {"w = 2", 2.0f, 45.0f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lightZero(positional(c.w, c.cutoff));
    EXPECT_EQ(ogl->localLightMask & 1, c.local ? 1u : 0u);
    EXPECT_EQ(ogl->spotLightMask & 1, c.spot ? 1u : 0u);
    EXPECT_EQ((pcm->lightingState & PCM_LIGHTING_POSITIONAL) != 0, c.local);
    if (c.spot) {
      EXPECT_EQ(ogl->lightDerived[0].spotCosCutoff,
                static_cast<float>(std::cos(static_cast<double>(c.cutoff) * 0.017453292519943295)));
    }
  }
}

// glLightf(GL_SPOT_CUTOFF) is a colour change of the light, yet it turns
// the light into a spot light or back: the light is classified again and
// its spot direction derived.
TEST_F(DerivedState, ANewCutoffMakesOrUnmakesASpotLight) {
  OglLight light = positional(1.0f, 180.0f);
  light.spotDirection[2] = -4.0f;
  lightZero(light);
  ASSERT_EQ(ogl->spotLightMask & 1, 0u);

  ogl->lighting.lights[0].spotCutoff = 30.0f;
  change({PCM_CHANGE_LIGHT_COLOR});
  EXPECT_EQ(ogl->spotLightMask & 1, 1u);
  EXPECT_EQ(ogl->lightDerived[0].spotCosCutoff, static_cast<float>(std::cos(30.0 * 0.017453292519943295)));
  EXPECT_NEAR(ogl->lightDerived[0].spotDirection[2], -1.0f, kUnit);
  EXPECT_EQ(ogl->lightDerived[0].spotDirection[0], 0.0f);

  ogl->lighting.lights[0].spotCutoff = 180.0f;
  change({PCM_CHANGE_LIGHT_COLOR});
  EXPECT_EQ(ogl->spotLightMask & 1, 0u);
}

// A light at infinity with a cutoff is a spot light: its spot direction is
// derived as a positional light's, in either lighting space, beside its
// direction and half vector.
TEST_F(DerivedState, ASpotLightAtInfinityHasItsSpotDirection) {
  for (DWORD space : {PCM_MODE_EYE_LIGHTING, PCM_MODE_OBJECT_LIGHTING}) {
    SCOPED_TRACE(space == PCM_MODE_EYE_LIGHTING ? "eye space" : "object space");
    startOver(space);
    OglLight light = positional(0.0f, 30.0f);
    light.spotDirection[0] = 3.0f;
    light.spotDirection[2] = -4.0f;
    lightZero(light);
    ASSERT_EQ(ogl->spotLightMask & 1, 1u);
    const OglLightDerived& derived = ogl->lightDerived[0];
    EXPECT_NEAR(derived.spotDirection[0], 0.6f, kUnit);
    EXPECT_EQ(derived.spotDirection[1], 0.0f);
    EXPECT_NEAR(derived.spotDirection[2], -0.8f, kUnit);
    EXPECT_EQ(vec(derived.position, 3), (Vec4{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(ogl->attenuatedLightMask & 1, 0u);
  }
}

TEST_F(DerivedState, AnAmbientColourCountsUnlessEveryBitIsZero) {
  struct Case {
    float r, g, b, a;
    bool counts;
  };
  const Case cases[] = {
      {0, 0, 0, 1, false},
      {kNegZero, 0, 0, 0, true},
      {0, 0, 0.5f, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b << " " << c.a);
    OglLight light = positional(0.0f, 180.0f);
    const GLfloat ambient[4] = {c.r, c.g, c.b, c.a};
    std::copy(ambient, ambient + 4, light.ambient);
    lightZero(light);
    EXPECT_EQ(ogl->ambientLightMask & 1, c.counts ? 1u : 0u);
    EXPECT_EQ(ogl->changedLightColors, 1u);
  }
}

// An ambient colour taken away while its light is disabled: the light no
// longer counts once the colours are derived again (the device keeps the
// ambient words of the enabled lights by it).
TEST_F(DerivedState, AnAmbientColourTakenAwayFromADisabledLightNoLongerCounts) {
  OglLight light = positional(0.0f, 180.0f);
  light.ambient[0] = 0.5f;
  lightZero(light);
  ASSERT_EQ(ogl->ambientLightMask & 1, 1u);
  ogl->enable.lightEnableBits &= ~DWORD{1};
  change({PCM_CHANGE_LIGHT_ENABLE});
  ogl->lighting.lights[0].ambient[0] = 0.0f;
  change({PCM_CHANGE_LIGHT_COLOR});
  EXPECT_EQ(ogl->ambientLightMask & 1, 0u);
}

TEST_F(DerivedState, LightMasksWaitWhileLightingIsOff) {
  ogl->lighting.lights[0] = positional(1.0f, 45.0f);
  ogl->enable.lightEnableBits |= 0x1;
  change({PCM_CHANGE_LIGHT_ENABLE, PCM_CHANGE_LIGHT_GEOMETRY});
  EXPECT_EQ(ogl->spotLightMask, 0u);
  EXPECT_NE(pcm->dirty.dirtyLightFlags & PCM_DL_GEOMETRY, 0u);

  ogl->enable.enableWord1 |= OGL_ENABLE1_LIGHTING;
  change({PCM_CHANGE_LIGHTING_ENABLE});
  EXPECT_EQ(ogl->spotLightMask, 1u);
  EXPECT_EQ(pcm->dirty.dirtyLightFlags, 0u);
}

// Object space is chosen only for a uniform-scale modelview, and only where
// the setting allows it and nothing needs eye coordinates: a display list
// lights where its calls made at once light, since the two spaces round
// differently. The light at (0, 0, 1, 1), attenuated linearly by 1, is
// carried into object space with its attenuation scaled.
TEST_F(DerivedState, TheLightingSpaceFollowsTheSettingAndTheModelview) {
  struct Case {
    const char* what;
    DWORD setting;
    GLint listNesting;
    std::function<void()> modelview;
    bool fog;
    bool eye;
    float z;       // of the light in the lighting space
    float linear;  // its linear attenuation there
  };
  const auto scale = [](float x, float y, float z) { return [=] { glScalef(x, y, z); }; };
  const Case cases[] = {
      {"uniform scale, OC", PCM_MODE_OBJECT_LIGHTING, 0, scale(2, 2, 2), false, false, 0.5f, 2},
      {"non-uniform scale, OC", PCM_MODE_OBJECT_LIGHTING, 0, scale(1, 2, 1), false, true, 1, 1},
      {"uniform scale, no setting", 0, 0, scale(2, 2, 2), false, true, 1, 1},
      {"uniform scale, no setting, in a list", 0, 1, scale(2, 2, 2), false, true, 1, 1},
      {"uniform scale, OC, in a list", PCM_MODE_OBJECT_LIGHTING, 1, scale(2, 2, 2), false, false, 0.5f, 2},
      {"uniform scale, EC, in a list", PCM_MODE_EYE_LIGHTING, 1, scale(2, 2, 2), false, true, 1, 1},
      {"uniform scale, OC, with fog", PCM_MODE_OBJECT_LIGHTING, 0, scale(2, 2, 2), true, true, 1, 1},
      // The matrix commands leave -1 and 1 as the scale factor here; the
      // uniform-scale test finds 1 and 2.
      {"a mirror, OC", PCM_MODE_OBJECT_LIGHTING, 0, scale(-1, -1, -1), false, false, -1, 1},
      {"a scale then a rotation, OC", PCM_MODE_OBJECT_LIGHTING, 0,
       [] {
         glScalef(2, 2, 2);
         glRotatef(90, 0, 0, 1);
       },
       false, false, 0.5f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glLoadIdentity();
    c.modelview();
    ogl->listNesting = c.listNesting;
    ogl->enable.enableWord1 = c.fog ? ogl->enable.enableWord1 | OGL_ENABLE1_FOG
                                    : ogl->enable.enableWord1 & ~OGL_ENABLE1_FOG;
    OglLight light = positional(1.0f, 180.0f);
    light.linearAttenuation = 1.0f;
    ogl->lighting.lights[0] = light;
    ogl->enable.enableWord1 |= OGL_ENABLE1_LIGHTING;
    ogl->enable.lightEnableBits = 0x1;
    startOver(c.setting);
    _qlPcm_markDirty(context, PCM_CHANGE_LIGHT_ENABLE);
    _qlPcm_validate(context);
    EXPECT_EQ(eyeSpace(), c.eye);
    EXPECT_EQ((ogl->derivedFlags & OGL_DERIVED_EYE_LIGHTING) != 0, c.eye);
    const OglLightDerived& derived = ogl->lightDerived[0];
    EXPECT_NEAR(derived.position[0], 0.0f, 1e-6f);
    EXPECT_NEAR(derived.position[1], 0.0f, 1e-6f);
    EXPECT_NEAR(derived.position[2], c.z, 1e-6f);
    EXPECT_EQ(derived.position[3], 1.0f);
    EXPECT_NEAR(derived.linearAttenuation, c.linear, 1e-6f);
    if (c.eye) {
      EXPECT_EQ(ogl->eyeMatrix, ogl->modelviewTop);
    }
  }
}

TEST_F(DerivedState, NormalsAreRescaledForTheSpaceInUse) {
  struct Case {
    const char* what;
    DWORD setting;
    float scale;
    DWORD enables;
    bool rescale;
    float factor;
  };
  const Case cases[] = {
      {"object space undoes the scale", PCM_MODE_OBJECT_LIGHTING, 4, 0, true, 0.25f},
      {"object space, normalize on", PCM_MODE_OBJECT_LIGHTING, 4, OGL_ENABLE1_NORMALIZE, false, 0},
      {"object space, unit scale", PCM_MODE_OBJECT_LIGHTING, 1, 0, false, 0},
      {"eye space without GL_RESCALE_NORMAL", PCM_MODE_EYE_LIGHTING, 4, 0, false, 0},
      {"eye space with GL_RESCALE_NORMAL", PCM_MODE_EYE_LIGHTING, 4, OGL_ENABLE1_RESCALE_NORMAL, true, 4},
      {"eye space, both on", PCM_MODE_EYE_LIGHTING, 4, OGL_ENABLE1_RESCALE_NORMAL | OGL_ENABLE1_NORMALIZE, false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glLoadIdentity();
    glScalef(c.scale, c.scale, c.scale);
    ogl->enable.enableWord1 =
        (ogl->enable.enableWord1 & ~(OGL_ENABLE1_NORMALIZE | OGL_ENABLE1_RESCALE_NORMAL)) | c.enables;
    ogl->rescaleFactor = 0;
    lightZero(positional(0.0f, 180.0f));
    ogl->listNesting = 0;
    startOver(c.setting);
    _qlPcm_validate(context);
    EXPECT_EQ((pcm->features & PCM_FEATURE_RESCALE) != 0, c.rescale);
    EXPECT_EQ((ogl->derivedFlags & OGL_DERIVED_RESCALE) != 0, c.rescale);
    if (c.rescale) {
      EXPECT_EQ(ogl->rescaleFactor, c.factor);
    }
  }
}

TEST_F(DerivedState, TheViewerIsCarriedIntoTheLightingSpace) {
  struct Case {
    const char* what;
    DWORD setting;
    BYTE local;
    Vec4 viewer;
  };
  // The modelview scales by 2 and moves by (0, 0, -4).
  const Case cases[] = {
      {"eye space, at infinity", PCM_MODE_EYE_LIGHTING, 0, {0, 0, 1, 0}},
      {"eye space, local", PCM_MODE_EYE_LIGHTING, 1, {0, 0, 0, 1}},
      {"object space, at infinity", PCM_MODE_OBJECT_LIGHTING, 0, {0, 0, 1, 0}},
      {"object space, local", PCM_MODE_OBJECT_LIGHTING, 1, {0, 0, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glLoadIdentity();
    glTranslatef(0, 0, -4);
    glScalef(2, 2, 2);
    ogl->lighting.model.lightModelLocalViewer = c.local;
    lightZero(positional(0.0f, 180.0f));
    startOver(c.setting);
    _qlPcm_validate(context);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(ogl->lightingViewer[k], c.viewer[k], kUnit) << k;
  }
}

TEST_F(DerivedState, ADirectionalLightGetsAUnitDirectionAndHalfVector) {
  // The half vector goes to the device under either viewer: it is the
  // light's as it is now, whatever light was derived before (here one
  // along x under the infinite viewer).
  struct Case {
    const char* what;
    BYTE local;
    float halfY, halfZ;
  };
  const Case cases[] = {
      // normalize((0, 0.6, 0.8) + (0, 0, 1)) = (0, 1, 3) / sqrt(10)
      {"viewer at infinity", 0, 1 / std::sqrt(10.0f), 3 / std::sqrt(10.0f)},
      // normalize((0, 0.6, 0.8) + (0, 0, 0))
      {"local viewer", 1, 0.6f, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OglLight before{};
    before.position[0] = 1.0f;
    before.constantAttenuation = 1.0f;
    before.spotCutoff = 180.0f;
    ogl->lighting.model.lightModelLocalViewer = 0;
    lightZero(before);
    OglLight light{};
    light.position[1] = 3.0f;
    light.position[2] = 4.0f;  // w 0: at infinity
    light.constantAttenuation = 1.0f;
    light.linearAttenuation = 5.0f;
    light.spotCutoff = 180.0f;
    ogl->attenuatedLightMask = 1;
    ogl->lighting.model.lightModelLocalViewer = c.local;
    _qlPcm_markDirty(context, PCM_CHANGE_LOCAL_VIEWER);
    lightZero(light);
    const OglLightDerived& derived = ogl->lightDerived[0];
    EXPECT_NEAR(derived.position[1], 0.6f, kUnit);
    EXPECT_NEAR(derived.position[2], 0.8f, kUnit);
    EXPECT_EQ(derived.position[3], 0.0f);
    EXPECT_NEAR(derived.halfVector[0], 0.0f, kUnit);
    EXPECT_NEAR(derived.halfVector[1], c.halfY, kUnit);
    EXPECT_NEAR(derived.halfVector[2], c.halfZ, kUnit);
    EXPECT_EQ(ogl->attenuatedLightMask, 0u);
  }
}

TEST_F(DerivedState, APositionalLightIsAttenuatedUnlessItsFactorsAreOneZeroZero) {
  struct Case {
    float constant, linear, quadratic;
    bool attenuated;
  };
  const Case cases[] = {
      {1, 0, 0, false},
      {std::bit_cast<float>(0x3F7FFFFEu), 0x1p-23f, -0x1p-23f, false},
      {std::bit_cast<float>(0x3F7FFFFDu), 0, 0, true},
      {1, 0x1.000002p-23f, 0, true},
      {1, 0, 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.constant << " " << c.linear << " " << c.quadratic);
    OglLight light = positional(1.0f, 180.0f);
    light.constantAttenuation = c.constant;
    light.linearAttenuation = c.linear;
    light.quadraticAttenuation = c.quadratic;
    lightZero(light);
    EXPECT_EQ(ogl->attenuatedLightMask & 1, c.attenuated ? 1u : 0u);
  }
}

// A modelview change with lighting, fog and sphere maps off leaves its
// set-up work waiting; lighting turned on later finds it.
TEST_F(DerivedState, SetUpWorkWaitsUntilAFeatureNeedsIt) {
  ogl->eyeMatrix = nullptr;
  glTranslatef(1, 2, 3);
  _qlPcm_validate(context);
  EXPECT_EQ(ogl->eyeMatrix, nullptr);
  EXPECT_NE(pcm->dirty.deferredSetup & PCM_DS_EYE_MATRIX, 0u);
  EXPECT_NE(pcm->dirty.deferredSetup & PCM_DS_SPACE, 0u);

  ogl->enable.enableWord1 |= OGL_ENABLE1_LIGHTING;
  change({PCM_CHANGE_LIGHTING_ENABLE});
  EXPECT_EQ(ogl->eyeMatrix, ogl->modelviewTop);
  EXPECT_EQ(ogl->normalMatrix, &ogl->modelviewTop->normalMatrix);
  EXPECT_EQ(pcm->dirty.deferredSetup & (PCM_DS_EYE_MATRIX | PCM_DS_SPACE | PCM_DS_EYE_NORMAL_MATRIX), 0u);
  EXPECT_TRUE(eyeSpace());
}

// With lighting always in eye space a modelview change leaves the light
// vectors as they are; in object space it carries them again.
TEST_F(DerivedState, AModelviewChangeMovesTheLightsOnlyOutOfEyeSpace) {
  struct Case {
    DWORD setting;
    GLint listNesting;
    bool moved;
  };
  const Case cases[] = {{PCM_MODE_EYE_LIGHTING, 1, false}, {PCM_MODE_OBJECT_LIGHTING, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    glLoadIdentity();
    ogl->listNesting = c.listNesting;
    lightZero(positional(1.0f, 180.0f));
    startOver(c.setting);
    _qlPcm_validate(context);
    ogl->lightDerived[0].position[0] = 7.0f;  // a mark the derivation would overwrite
    glScalef(2, 2, 2);
    _qlPcm_validate(context);
    EXPECT_EQ(ogl->lightDerived[0].position[0] != 7.0f, c.moved);
  }
}

TEST_F(DerivedState, UserClipPlanesGoToClipSpaceWhenEnabled) {
  glMatrixMode(GL_PROJECTION);
  glScalef(2, 2, 2);
  glMatrixMode(GL_MODELVIEW);
  pcm->dirty.clipPlaneDirty = 0;  // what make-current left for the disabled planes
  const GLfloat planes[3][4] = {{0, 0, 2, 0}, {3, 0, 4, 0}, {0, 0, 0, 0}};
  for (int j = 0; j < 3; ++j) std::copy(planes[j], planes[j] + 4, ogl->transform.clipPlanes[j]);
  // Planes 0 and 2 enabled, plane 1 not.
  ogl->enable.enableWord1 |= OGL_ENABLE1_CLIP_PLANE0 | OGL_ENABLE1_CLIP_PLANE0 << 2;
  std::fill(&ogl->deviceClipPlanes[0][0], &ogl->deviceClipPlanes[0][0] + 4, 9.0f);
  change({PCM_CHANGE_CLIP_PLANE_ENABLE, PCM_CHANGE_CLIP_PLANE, PCM_CHANGE_CLIP_PLANE + 1, PCM_CHANGE_CLIP_PLANE + 2});
  EXPECT_EQ(ogl->enabledClipPlanes, 0x5u);
  EXPECT_NE(pcm->features & PCM_FEATURE_USER_CLIP, 0u);
  // (0, 0, 2, 0) times the inverse of scale 2 is (0, 0, 1, 0), already unit.
  EXPECT_EQ(vec(ogl->clipSpacePlanes[0], 4), (Vec4{0, 0, 1, 0}));
  EXPECT_EQ(vec(ogl->clipSpacePlanes[2], 4), (Vec4{0, 0, 0, 0}));  // a zero plane stays zero
  EXPECT_EQ(ogl->clipPlanesReady, 0x5u);
  EXPECT_EQ(pcm->dirty.clipPlaneDirty, 0x2u);  // the disabled plane waits
  EXPECT_EQ(ogl->deviceClipPlanes[0][0], 9.0f);  // no accelerator: no device planes

  ogl->enable.enableWord1 |= OGL_ENABLE1_CLIP_PLANE0 << 1;
  change({PCM_CHANGE_CLIP_PLANE_ENABLE});
  EXPECT_EQ(vec(ogl->clipSpacePlanes[1], 4), (Vec4{0.6f, 0, 0.8f, 0}));
  EXPECT_EQ(ogl->clipPlanesReady, 0x2u);
  EXPECT_EQ(pcm->dirty.clipPlaneDirty, 0u);

  // All planes off: their changes and the set-up wait.
  ogl->enable.enableWord1 &= ~(0x3Fu * OGL_ENABLE1_CLIP_PLANE0);
  change({PCM_CHANGE_CLIP_PLANE_ENABLE, PCM_CHANGE_CLIP_PLANE});
  EXPECT_EQ(pcm->features & PCM_FEATURE_USER_CLIP, 0u);
  EXPECT_EQ(pcm->dirty.clipPlaneDirty, 0x1u);
  EXPECT_NE(pcm->dirty.deferredSetup & PCM_DS_CLIP_PLANES, 0u);
}

}  // namespace
