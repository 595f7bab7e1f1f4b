// The set-up of validation: the lighting space (eye space, or object space
// where the setting asks for it and it is exact), the eye and normal
// matrices, normal rescaling, the viewer and the lights in the lighting
// space, and the user clip planes in clip and device space. What cannot be
// done while its feature is off waits in PcmDirtyWords::deferredSetup.
#include <bit>
#include <cmath>
#include <cstdint>

#include "pipeline/pcm_context.h"
#include "pipeline/pcm_derive.h"
#include "pipeline/transform_math.h"

namespace {

// A float that counts as 1: its bits lie in this range.
constexpr std::uint32_t kNearOneLow = 0x3F7FFFFEu;
constexpr std::uint32_t kNearOneHigh = 0x3F800001u;
// A float that counts as 0 for the attenuation: at most 2^-23 either side.
constexpr std::uint32_t kNearZero = 0x34000000u;

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }
bool nearOne(float value) { return bitsOf(value) >= kNearOneLow && bitsOf(value) <= kNearOneHigh; }
bool nearZero(float value) { return (bitsOf(value) & PCM_SIGNLESS_BITS) <= kNearZero; }

// The transpose of the upper 3 x 3 times v: a direction carried from eye
// into object space by a uniform-scale modelview.
void transposeTimes(const OglMatrix& matrix, const GLfloat* v, GLfloat* out) {
  const GLfloat* m = matrix.m;
  double r[3];
  for (int i = 0; i < 3; ++i) {
    r[i] = static_cast<double>(m[4 * i]) * v[0] + static_cast<double>(m[4 * i + 1]) * v[1] +
           static_cast<double>(m[4 * i + 2]) * v[2];
  }
  for (int i = 0; i < 3; ++i) out[i] = _qlPcm_single(r[i]);
}

// The plane as a row vector times the matrix, scaled to unit
// four-dimensional length (a zero plane stays zero).
void planeTimes(const GLfloat* plane, const OglMatrix& matrix, GLfloat* out) {
  const GLfloat* m = matrix.m;
  double r[4];
  double length = 0.0;
  for (int column = 0; column < 4; ++column) {
    const GLfloat* c = &m[4 * column];
    r[column] = static_cast<double>(plane[0]) * c[0] + static_cast<double>(plane[1]) * c[1] +
                static_cast<double>(plane[2]) * c[2] + static_cast<double>(plane[3]) * c[3];
    length += r[column] * r[column];
  }
  const double scale = length > 0.0 ? 1.0 / std::sqrt(length) : 0.0;
  for (int column = 0; column < 4; ++column) out[column] = _qlPcm_single(r[column] * scale);
}

// The inverse of a matrix kept in no stack entry, made afresh: the cache
// bit of the matrix speaks of an entry's own inverse only.
void freshInverse(const OglMatrix& matrix, OglMatrix* inverse) {
  OglMatrix copy = matrix;
  copy.flags &= ~OGL_MAT_INVERSE_VALID;
  _qlOgl_matInvert(&copy, inverse);
}

// What the lighting pass works with.
struct Lighting {
  bool lit;
  bool eyeSpace;
  bool objectSpace;
  bool localViewer;
  float scale;  // the modelview entry's scale factor
};

void deriveViewer(OglContext* ogl, const Lighting& lighting) {
  GLfloat* viewer = ogl->lightingViewer;
  OglModelviewEntry* modelview = ogl->modelviewTop;
  if (lighting.objectSpace && !lighting.localViewer) {
    const GLfloat* m = modelview->matrix.m;
    const GLfloat row[3] = {m[2], m[6], m[10]};
    _qlOgl_normalize3(row, viewer);
    viewer[3] = 0.0f;
  } else if (lighting.objectSpace) {
    _qlOgl_matInvert(&modelview->matrix, &modelview->inverse);
    const GLfloat* inverse = modelview->inverse.m;
    viewer[0] = inverse[12];
    viewer[1] = inverse[13];
    viewer[2] = inverse[14];
    viewer[3] = 1.0f;
  } else {
    viewer[0] = 0.0f;
    viewer[1] = 0.0f;
    viewer[2] = lighting.localViewer ? 0.0f : 1.0f;
    viewer[3] = lighting.localViewer ? 1.0f : 0.0f;
  }
}

void deriveLight(OglContext* ogl, int i, const Lighting& lighting) {
  const DWORD bit = DWORD{1} << i;
  const OglLight& light = ogl->lighting.lights[i];
  OglLightDerived& derived = ogl->lightDerived[i];
  OglModelviewEntry* modelview = ogl->modelviewTop;
  const bool positional = (ogl->localLightMask & bit) != 0;

  GLfloat position[4];
  if (!lighting.objectSpace) {
    for (int k = 0; k < 4; ++k) position[k] = light.position[k];
  } else if (!positional) {
    transposeTimes(modelview->matrix, light.position, position);
    position[3] = light.position[3];
  } else {
    _qlOgl_matInvert(&modelview->matrix, &modelview->inverse);
    _qlOgl_matPoint(&modelview->inverse, light.position, position);
  }
  // A positional light is the point x/w, y/w, z/w in either space.
  if (positional) {
    const float w = position[3];
    if (bitsOf(w) != PCM_ONE_BITS && _qlPcm_nonZero(w)) {
      for (int k = 0; k < 3; ++k) position[k] = _qlPcm_single(static_cast<double>(position[k]) / w);
      position[3] = 1.0f;
    }
  }

  // A spot light's direction, at infinity too.
  if ((ogl->spotLightMask & bit) != 0) {
    GLfloat direction[3];
    if (lighting.objectSpace) {
      transposeTimes(modelview->matrix, light.spotDirection, direction);
    } else {
      for (int k = 0; k < 3; ++k) direction[k] = light.spotDirection[k];
    }
    _qlOgl_normalize3(direction, derived.spotDirection);
  }

  if (!positional) {
    // The direction as given; in object space the transpose has carried it
    // times the scale squared.
    const double s = lighting.objectSpace ? static_cast<double>(lighting.scale) : 1.0;
    const double undo = s * s > 0.0 ? 1.0 / (s * s) : 1.0;
    GLfloat* direction = ogl->lightDirections[i];
    for (int k = 0; k < 3; ++k) direction[k] = _qlPcm_single(position[k] * undo);
    direction[3] = 0.0f;
    _qlOgl_normalize3(position, derived.position);
    derived.position[3] = position[3];
    // The half vector goes to the device with every light at infinity. A
    // local viewer's varies over the vertices and no stage reads this one,
    // but it is formed all the same (towards the viewer's position), so
    // that what is sent follows the light and the viewer as they are and
    // not a light the context held before.
    const GLfloat* viewer = ogl->lightingViewer;
    const GLfloat sum[3] = {_qlPcm_single(static_cast<double>(derived.position[0]) + viewer[0]),
                            _qlPcm_single(static_cast<double>(derived.position[1]) + viewer[1]),
                            _qlPcm_single(static_cast<double>(derived.position[2]) + viewer[2])};
    _qlOgl_normalize3(sum, derived.halfVector);
    ogl->attenuatedLightMask &= ~bit;
    return;
  }

  for (int k = 0; k < 4; ++k) derived.position[k] = position[k];
  derived.constantAttenuation = light.constantAttenuation;
  derived.linearAttenuation = light.linearAttenuation;
  derived.quadraticAttenuation = light.quadraticAttenuation;
  if (lighting.objectSpace) {
    const double s = lighting.scale;
    derived.linearAttenuation = _qlPcm_single(light.linearAttenuation * s);
    derived.quadraticAttenuation = _qlPcm_single(light.quadraticAttenuation * s * s);
  }
  const bool attenuated = !(nearOne(derived.constantAttenuation) && nearZero(derived.linearAttenuation) &&
                            nearZero(derived.quadraticAttenuation));
  ogl->attenuatedLightMask = _qlPcm_with(ogl->attenuatedLightMask, bit, attenuated);
}

}  // namespace

void _qlPcm_deriveSetup(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  OglContext* ogl = context->ogl;
  PcmDirtyWords& dirty = pcm->dirty;
  DWORD t = (dirty.dirtySetup & ~PCM_DS_ANY) | dirty.deferredSetup;
  if (t == 0) {
    dirty.dirtySetup = 0;
    return;
  }
  DWORD features = pcm->features;
  DWORD lightingState = pcm->lightingState;
  DWORD transform = pcm->transformFlags;
  const DWORD texGen = pcm->texGenModes;
  const DWORD enables = ogl->enable.enableWord1;
  OglModelviewEntry* modelview = ogl->modelviewTop;

  const bool lit = (features & PCM_FEATURE_LIGHTING) != 0;
  const bool sphere = (features & PCM_FEATURE_TEXGEN) != 0 &&
                      (texGen & (PCM_TEXGEN_NEEDS_EYE | PCM_TEXGEN_NEEDS_NORMALS)) != 0;
  const bool sphereNormals = sphere && (texGen & PCM_TEXGEN_NEEDS_NORMALS) != 0;
  const bool fog = (features & PCM_FEATURE_FOG) != 0;
  bool spaceChanged = false;

  if (lit || sphere || fog) {
    // The lighting space; without lighting the decision waits. A list and
    // an array draw light in the space of the same calls made at once: the
    // two spaces round differently in the last bits.
    if ((t & PCM_DS_SPACE) != 0 && lit) {
      bool eye = (pcm->mode & PCM_MODE_EYE_LIGHTING) != 0 || (pcm->mode & PCM_MODE_OBJECT_LIGHTING) == 0 ||
                 (transform & PCM_TRANSFORM_MODELVIEW_PROJECTIVE) != 0 || fog || sphereNormals;
      if (!eye) {
        if ((t & PCM_DS_UNIFORM_SCALE) != 0) {
          transform = _qlPcm_with(transform, PCM_TRANSFORM_NOT_UNIFORM, _qlOgl_matUniformScale(modelview) == 0);
          t &= ~PCM_DS_UNIFORM_SCALE;
        }
        eye = (transform & PCM_TRANSFORM_NOT_UNIFORM) != 0;
      }
      spaceChanged = !eye || eye != ((lightingState & PCM_LIGHTING_EYE_SPACE) != 0);
      ogl->derivedFlags = _qlPcm_with(ogl->derivedFlags, OGL_DERIVED_EYE_LIGHTING, eye);
      lightingState = _qlPcm_with(lightingState, PCM_LIGHTING_EYE_SPACE, eye);
      if (spaceChanged) pcm->validatedGeometry |= PCM_VG_SPACE;
      t &= ~PCM_DS_SPACE;
    }
    // The scale as the uniform-scale test of this pass left it: a matrix
    // command's own figure (the first element after glScale, 1 after
    // glRotate) can be negative or stale, and object-space lighting would
    // then flip the normals and attenuate with negative factors.
    const float scale = modelview->scaleFactor;
    const bool unitScale = nearOne(scale);
    const Lighting lighting{lit, lit && (lightingState & PCM_LIGHTING_EYE_SPACE) != 0,
                            lit && (lightingState & PCM_LIGHTING_EYE_SPACE) == 0,
                            ogl->lighting.model.lightModelLocalViewer != 0, scale};

    if ((t & PCM_DS_EYE_MATRIX) != 0 && (fog || (sphere && (texGen & PCM_TEXGEN_NEEDS_EYE) != 0) || lighting.eyeSpace)) {
      ogl->eyeMatrix = modelview;
      pcm->validatedGeometry |= PCM_VG_EYE_MATRIX;
      t &= ~PCM_DS_EYE_MATRIX;
    }
    if (lit || sphere) {
      const DWORD enabled = ogl->enabledLightMask;
      const bool directional = (enabled & ~ogl->localLightMask) != 0;
      const bool positional = (enabled & ogl->localLightMask) != 0;
      const bool spots = (enabled & ogl->spotLightMask) != 0;
      if (lighting.objectSpace && (t & PCM_DS_OBJECT_NORMAL_MATRIX) != 0 &&
          (directional || !lighting.localViewer || spots)) {
        _qlOgl_matNormalMatrix(&modelview->matrix, &modelview->normalMatrix);
        t &= ~PCM_DS_OBJECT_NORMAL_MATRIX;
      }
      if (lighting.objectSpace && (t & PCM_DS_MODELVIEW_INVERSE) != 0 && (positional || lighting.localViewer)) {
        _qlOgl_matInvert(&modelview->matrix, &modelview->inverse);
        t &= ~PCM_DS_MODELVIEW_INVERSE;
      }
      if ((t & PCM_DS_RESCALE) != 0 || ((t & PCM_DS_RESCALE_IF_SPACE) != 0 && spaceChanged)) {
        const bool normalize = (enables & OGL_ENABLE1_NORMALIZE) != 0;
        const bool rescaleEnabled = (enables & OGL_ENABLE1_RESCALE_NORMAL) != 0;
        // Object space uses the normals as given, so the scale is undone;
        // eye space rescales what the normal matrix scaled.
        bool rescale;
        if (lighting.objectSpace) {
          rescale = !(normalize || rescaleEnabled || unitScale);
          if (rescale) ogl->rescaleFactor = _qlPcm_single(1.0 / scale);
        } else {
          // The length of the first column, by the uniform-scale test: the
          // figure a matrix command leaves is no scale after glTranslate (1)
          // or after a rotation and glScale (its first element), and it is
          // negative after a mirroring glScale, whose mirror the normal
          // matrix already carries.
          rescale = (lighting.eyeSpace || sphereNormals) && rescaleEnabled && !normalize;
          if (rescale) {
            _qlOgl_matUniformScale(modelview);
            rescale = !nearOne(modelview->scaleFactor);
            if (rescale) ogl->rescaleFactor = modelview->scaleFactor;
          }
        }
        ogl->derivedFlags = _qlPcm_with(ogl->derivedFlags, OGL_DERIVED_RESCALE, rescale);
        features = _qlPcm_with(features, PCM_FEATURE_RESCALE, rescale);
        pcm->validatedLighting |= PCM_VL_NORMALS;
        t &= ~(PCM_DS_RESCALE | PCM_DS_RESCALE_IF_SPACE);
      }
      if ((t & PCM_DS_EYE_NORMAL_MATRIX) != 0 && (lighting.eyeSpace || sphereNormals)) {
        _qlOgl_matNormalMatrix(&modelview->matrix, &modelview->normalMatrix);
        ogl->normalMatrix = &modelview->normalMatrix;
        pcm->validatedGeometry |= PCM_VG_NORMAL_MATRIX;
        t &= ~PCM_DS_EYE_NORMAL_MATRIX;
      }
    }
    if (lit) {
      if ((t & PCM_DS_VIEWER) != 0 || ((t & PCM_DS_VIEWER_IF_SPACE) != 0 && spaceChanged)) {
        deriveViewer(ogl, lighting);
        pcm->validatedLighting |= PCM_VL_VIEWER;
        t &= ~(PCM_DS_VIEWER | PCM_DS_VIEWER_IF_SPACE);
      }
      if ((t & PCM_DS_LIGHTS) != 0 || ((t & PCM_DS_LIGHTS_IF_SPACE) != 0 && spaceChanged)) {
        const DWORD lights = ogl->enabledLightMask & dirty.lightGeometryDirty;
        if (lights != 0) {
          pcm->validatedLighting |= PCM_VL_GEOMETRY;
          ogl->changedLightGeometry = lights;
          dirty.lightGeometryDirty &= ~lights;
          for (int i = 0; i < OGL_MAX_LIGHTS; ++i) {
            if ((lights >> i & 1) != 0) deriveLight(ogl, i, lighting);
          }
        }
        t &= ~(PCM_DS_LIGHTS | PCM_DS_LIGHTS_IF_SPACE);
      }
    }
  }

  // The user clip planes, while one is enabled.
  if ((features & PCM_FEATURE_USER_CLIP) != 0) {
    const bool accelerator = (context->dsmPublic->deviceFlags & DSM_DEVICE_GEOMETRY) != 0;
    if ((t & PCM_DS_PROJECTION_INVERSE) != 0) freshInverse(*ogl->projectionTop, &ogl->projectionInverse);
    if ((t & PCM_DS_DEVICE_INVERSE) != 0 && accelerator) {
      freshInverse(ogl->projectionDeviceMatrix, &pcm->projectionDeviceInverse);
    }
    if ((t & PCM_DS_CLIP_PLANES) != 0) {
      ogl->clipPlanesReady = 0;
      const DWORD planes = ogl->enabledClipPlanes & dirty.clipPlaneDirty;
      for (int j = 0; j < OGL_MAX_CLIP_PLANES; ++j) {
        const DWORD bit = DWORD{1} << j;
        if ((planes & bit) == 0) continue;
        planeTimes(ogl->transform.clipPlanes[j], ogl->projectionInverse, ogl->clipSpacePlanes[j]);
        if (accelerator) planeTimes(ogl->transform.clipPlanes[j], pcm->projectionDeviceInverse, ogl->deviceClipPlanes[j]);
        ogl->clipPlanesReady |= bit;
        pcm->validatedGeometry |= PCM_VG_CLIP_PLANES;
        dirty.clipPlaneDirty &= ~bit;
      }
    }
    t &= ~(PCM_DS_CLIP_PLANES | PCM_DS_PROJECTION_INVERSE | PCM_DS_DEVICE_INVERSE);
  }

  dirty.deferredSetup = t;
  dirty.dirtySetup = 0;
  pcm->transformFlags = transform;
  pcm->features = features;
  pcm->lightingState = lightingState;
}
