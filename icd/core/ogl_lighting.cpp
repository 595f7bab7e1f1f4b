// Lighting.
#include "core/ogl_lighting.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

#include "core/ogl_command.h"
#include "core/ogl_queries.h"
#include "core/ogl_value_rules.h"
#include "pipeline/pcm_context.h"
#include "pipeline/transform_math.h"

namespace {

// Keeps the lights, the light model, the shade model and the colour-material choice, and answers
// queries for lights and materials. Light parameters are described by a table giving their place,
// length and kind, which the setters, the getter and the restore of a whole light share. Scalar
// and integer forms convert and call the float-vector form; that one checks, saves the attribute
// group owed and passes the values to an apply function, which stores a change and marks the
// vertex pipeline. Light positions and spot directions are kept as transformed by the modelview
// matrix at the time of the call.
constexpr PcmMaterial kMaterialDefaults = {
    {0.2f, 0.2f, 0.2f, 1.0f},  // ambient
    {0.8f, 0.8f, 0.8f, 1.0f},  // diffuse
    {0.0f, 0.0f, 0.0f, 1.0f},  // specular
    {0.0f, 0.0f, 0.0f, 1.0f},  // emission
    0.0f,                      // shininess
    {0.0f, 1.0f, 1.0f},        // colour indexes
};

// Every light but GL_LIGHT0, which is white.
constexpr OglLight kLightDefaults = {
    {0.0f, 0.0f, 0.0f, 1.0f},  // ambient
    {0.0f, 0.0f, 0.0f, 1.0f},  // diffuse
    {0.0f, 0.0f, 0.0f, 1.0f},  // specular
    {0.0f, 0.0f, 1.0f, 0.0f},  // position: at infinity along +z
    1.0f,
    0.0f,
    0.0f,                 // attenuation
    {0.0f, 0.0f, -1.0f},  // spot direction
    0.0f,                 // spot exponent
    180.0f,               // spot cutoff
};
// Used for the diffuse and specular colours only; the ambient colour of GL_LIGHT0 stays black like
// that of the others.
constexpr GLfloat kLight0Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The light parameters GL_AMBIENT to GL_QUADRATIC_ATTENUATION, in
// enumerant order: where each is kept, how many values it has, whether a
// change is one of the light's geometry (else of its colour), and whether an
// integer form converts it as a colour.
struct LightParam {
  // Returns a view into the light it is given, so writing through the span changes that light, and
  // the span is valid only as long as the light is.
  std::span<GLfloat> (*field)(OglLight& light);
  // Must equal the length of the span: the entry points convert and copy by this count, while the
  // store compares and copies by the span's size.
  int count;
  bool geometry;
  bool color;
};
constexpr LightParam kLightParams[] = {
    {[](OglLight& l) { return std::span<GLfloat>(l.ambient); }, 4, false, true},
    {[](OglLight& l) { return std::span<GLfloat>(l.diffuse); }, 4, false, true},
    {[](OglLight& l) { return std::span<GLfloat>(l.specular); }, 4, false, true},
    {[](OglLight& l) { return std::span<GLfloat>(l.position); }, 4, true, false},
    {[](OglLight& l) { return std::span<GLfloat>(l.spotDirection); }, 3, true, false},
    {[](OglLight& l) { return std::span<GLfloat>(&l.spotExponent, 1); }, 1, false, false},
    {[](OglLight& l) { return std::span<GLfloat>(&l.spotCutoff, 1); }, 1, false, false},
    {[](OglLight& l) { return std::span<GLfloat>(&l.constantAttenuation, 1); }, 1, true, false},
    {[](OglLight& l) { return std::span<GLfloat>(&l.linearAttenuation, 1); }, 1, true, false},
    {[](OglLight& l) { return std::span<GLfloat>(&l.quadraticAttenuation, 1); }, 1, true, false},
};
// Lookup is by offset from GL_AMBIENT, so a missing row would shift the later parameters or read
// past the table. This catches a wrong number of rows, but not a wrong order.
static_assert(std::size(kLightParams) == GL_QUADRATIC_ATTENUATION - GL_AMBIENT + 1);

// The null result doubles as the test for an unknown name. GL_POSITION, 0x1203, is three past
// GL_AMBIENT and gives the fourth row.
const LightParam* lightParam(GLenum pname) {
  if (pname < GL_AMBIENT || pname > GL_QUADRATIC_ATTENUATION) return nullptr;
  return &kLightParams[pname - GL_AMBIENT];
}

// Whether glLighti and glLightf take the parameter: the single values.
bool scalarLightParam(GLenum pname) { return pname >= GL_SPOT_EXPONENT && pname <= GL_QUADRATIC_ATTENUATION; }

// The ranges of the single values, decided on the bit pattern: the spot
// exponent 0 to 128, the cutoff 0 to 90 or exactly 180, the attenuations not
// negative (-0 passes every test).
bool acceptedLightValue(GLenum pname, GLfloat value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto signedBits = std::bit_cast<std::int32_t>(value);
  switch (pname) {
    case GL_SPOT_EXPONENT:
      // For positive floats the bit patterns order like integers. The unsigned test rejects
      // everything negative but -0, and the signed one sets the upper limit: 64.0 (0x42800000)
      // passes, 129.0 (0x43010000) and a NaN fail the second test, and -1.0 (0xBF800000) fails the
      // first.
      return bits <= 0x80000000u && signedBits <= 0x43000000;  // 128.0
    case GL_SPOT_CUTOFF:
      // 180 lies above the limit of 90 and has to be matched by itself, so 120 is refused although
      // it lies between two legal values.
      return bits == 0x43340000u || (bits <= 0x80000000u && signedBits <= 0x42B40000);  // 180.0, 90.0
    default:
      return !_qlOgl_negativeBits(value);
  }
}

// Stores the values unless each equals its stored one (compared with ==);
// whether they changed.
bool storeChanged(std::span<GLfloat> stored, const GLfloat* values) {
  // A NaN never equals itself, so it counts as a change each time; a -0 over a stored 0 does not.
  if (std::equal(stored.begin(), stored.end(), values)) return false;
  std::copy(values, values + stored.size(), stored.begin());
  return true;
}

bool lightModelFlag(GLenum pname) { return pname == GL_LIGHT_MODEL_LOCAL_VIEWER || pname == GL_LIGHT_MODEL_TWO_SIDE; }

bool materialFace(GLenum face) { return face == GL_FRONT || face == GL_BACK || face == GL_FRONT_AND_BACK; }

// The range covers ambient, diffuse and specular. Shininess and the colour indexes are left out,
// as the current colour can't be tracked into them.
bool materialParam(GLenum mode) {
  return (mode >= GL_AMBIENT && mode <= GL_SPECULAR) || mode == GL_EMISSION || mode == GL_AMBIENT_AND_DIFFUSE;
}

// The value is reduced to 0 or 1 before the comparison, so going from 1 to 2.5 marks nothing.
void storeFlag(IcdContext* context, BYTE& stored, GLfloat value, DWORD code) {
  const BYTE flag = value != 0.0f ? 1 : 0;  // a NaN is not 0
  if (stored == flag) return;
  stored = flag;
  _qlPcm_markDirty(context, code);
}

// Shared by the float and integer queries. The colour flag goes along to the conversion, as
// integer queries scale colours differently from other values. Position and spot direction come
// back as stored, after the modelview transform.
template <typename T>
void getLight(GLenum light, GLenum pname, T* params) {
  IcdContext* context = _qlOgl_queryContext(params);
  if (context == nullptr) return;
  const LightParam* param = lightParam(pname);
  if (light < GL_LIGHT0 || light >= GL_LIGHT0 + OGL_MAX_LIGHTS || param == nullptr) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  OglLight& record = context->ogl->lighting.lights[light - GL_LIGHT0];
  _qlOgl_putFloats(param->field(record).data(), param->count, param->color, params);
}

// The material values glGetMaterial answers: where each is kept, how many
// values it has and whether it is a colour.
struct MaterialParam {
  GLenum pname;
  std::span<const GLfloat> (*field)(const PcmMaterial& material);
  bool color;
};
// Searched by name because the enumerants aren't consecutive. GL_AMBIENT_AND_DIFFUSE has no row:
// it can be set, but it names two values and can't be queried.
constexpr MaterialParam kMaterialParams[] = {
    {GL_AMBIENT, [](const PcmMaterial& m) { return std::span<const GLfloat>(m.ambient); }, true},
    {GL_DIFFUSE, [](const PcmMaterial& m) { return std::span<const GLfloat>(m.diffuse); }, true},
    {GL_SPECULAR, [](const PcmMaterial& m) { return std::span<const GLfloat>(m.specular); }, true},
    {GL_EMISSION, [](const PcmMaterial& m) { return std::span<const GLfloat>(m.emission); }, true},
    {GL_SHININESS, [](const PcmMaterial& m) { return std::span<const GLfloat>(&m.shininess, 1); }, false},
    {GL_COLOR_INDEXES, [](const PcmMaterial& m) { return std::span<const GLfloat>(m.colorIndexes); }, false},
};

template <typename T>
void getMaterial(GLenum face, GLenum pname, T* params) {
  IcdContext* context = _qlOgl_queryContext(params);
  if (context == nullptr) return;
  // GL_FRONT_AND_BACK is refused here, since the two faces may differ and only one answer can be
  // returned.
  if (face != GL_FRONT && face != GL_BACK) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  // The flush comes before the read, so the answer is taken from the material as it stands once
  // the pending vertices are dealt with.
  _qlPcm_flushVertices(context);
  for (const MaterialParam& param : kMaterialParams) {
    if (param.pname != pname) continue;
    const OglLightingBase& base = context->ogl->lighting.base;
    const std::span<const GLfloat> values = param.field(face == GL_FRONT ? base.frontMaterial : base.backMaterial);
    _qlOgl_putFloats(values.data(), static_cast<int>(values.size()), param.color, params);
    return;
  }
  _qlOgl_setError(GL_INVALID_ENUM);
}

}  // namespace

// Stores directly and marks nothing. Both faces start with the same material, and all lights get
// the common defaults before the first one is turned white.
void _qlOgl_initLightingDefaults(OglContext* ogl) {
  OglLightingState& lighting = ogl->lighting;
  lighting.base = OglLightingBase{GL_AMBIENT_AND_DIFFUSE, GL_FRONT_AND_BACK, kMaterialDefaults, kMaterialDefaults};
  lighting.model = OglLightModel{GL_SMOOTH, {0.2f, 0.2f, 0.2f, 1.0f}, 0, 0};
  for (OglLight& light : lighting.lights) light = kLightDefaults;
  for (int c = 0; c < 4; ++c) {
    lighting.lights[0].diffuse[c] = kLight0Color[c];
    lighting.lights[0].specular[c] = kLight0Color[c];
  }
}

void _qlOgl_colorMaterial(GLenum face, GLenum mode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (!materialFace(face) || !materialParam(mode)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_applyColorMaterial(context, face, mode);
}

void _qlOgl_applyColorMaterial(IcdContext* context, GLenum face, GLenum mode) {
  OglLightingBase& base = context->ogl->lighting.base;
  // Face and parameter form one setting: a change of either stores both and invalidates once.
  if (base.colorMaterialFace == face && base.colorMaterialParam == mode) return;
  base.colorMaterialFace = face;
  base.colorMaterialParam = mode;
  _qlPcm_invalidate(context, PCM_CHANGE_COLOR_MATERIAL);
}

void _qlOgl_lightf(GLenum light, GLenum pname, GLfloat param) {
  // Names with several values must be stopped here, because the vector form would read past the
  // single parameter.
  if (!scalarLightParam(pname)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_lightfv(light, pname, &param);
}

void _qlOgl_lighti(GLenum light, GLenum pname, GLint param) {
  if (!scalarLightParam(pname)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  const auto value = static_cast<GLfloat>(param);
  _qlOgl_lightfv(light, pname, &value);
}

void _qlOgl_lightiv(GLenum light, GLenum pname, const GLint* params) {
  // The row is needed before the conversion, for the count and for whether the integers are
  // colours. The light number is left to the vector form to check.
  const LightParam* param = lightParam(pname);
  if (param == nullptr) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  GLfloat values[4];
  for (int i = 0; i < param->count; ++i) {
    values[i] = param->color ? _qlOgl_colorFromInt(params[i]) : static_cast<GLfloat>(params[i]);
  }
  _qlOgl_lightfv(light, pname, values);
}

void _qlOgl_lightfv(GLenum light, GLenum pname, const GLfloat* params) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (light < GL_LIGHT0 || light >= GL_LIGHT0 + OGL_MAX_LIGHTS) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  const int index = static_cast<int>(light - GL_LIGHT0);
  OglContext* ogl = context->ogl;
  // The light number must already be checked, as it selects the bit to shift to: each light has
  // its own attribute group, and GL_LIGHT3 uses the first one shifted by 3. The parameter name is
  // checked afterwards, so a bad name still saves the group.
  _qlOgl_saveOwedGroup(ogl, OGL_ATTRIB_LIGHT0 << index);
  const LightParam* param = lightParam(pname);
  if (param == nullptr) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  GLfloat values[4];
  if (pname == GL_POSITION) {
    // Transformed once, here; matrix changes made later don't move the light.
    _qlOgl_modelviewPoint(ogl, params, values);
  } else if (pname == GL_SPOT_DIRECTION) {
    _qlOgl_modelviewVector3(ogl, params, values);  // not normalised
  } else {
    std::copy(params, params + param->count, values);
    // Only single values have a range. Colours are stored as given, without clamping.
    if (param->count == 1 && !acceptedLightValue(pname, values[0])) {
      _qlOgl_setError(GL_INVALID_VALUE);
      return;
    }
  }
  _qlOgl_applyLightfv(context, index, pname, values);
}

void _qlOgl_applyLightfv(IcdContext* context, int light, GLenum pname, const GLfloat* values) {
  const LightParam* param = lightParam(pname);
  if (param == nullptr) return;
  if (!storeChanged(param->field(context->ogl->lighting.lights[light]), values)) return;
  const DWORD code = param->geometry ? PCM_CHANGE_LIGHT_GEOMETRY : PCM_CHANGE_LIGHT_COLOR;
  // Each light has its own code, counted up from the base: a new diffuse colour for GL_LIGHT2
  // marks PCM_CHANGE_LIGHT_COLOR + 2.
  _qlPcm_markDirty(context, code + static_cast<DWORD>(light));
}

void _qlOgl_getLightfv(GLenum light, GLenum pname, GLfloat* params) { getLight(light, pname, params); }
void _qlOgl_getLightiv(GLenum light, GLenum pname, GLint* params) { getLight(light, pname, params); }
void _qlOgl_getMaterialfv(GLenum face, GLenum pname, GLfloat* params) { getMaterial(face, pname, params); }
void _qlOgl_getMaterialiv(GLenum face, GLenum pname, GLint* params) { getMaterial(face, pname, params); }

void _qlOgl_applyLight(IcdContext* context, int light, const OglLight& saved) {
  // The table's accessors take a light they may modify, so the constant record is copied first.
  OglLight record = saved;
  for (GLenum pname = GL_AMBIENT; pname <= GL_QUADRATIC_ATTENUATION; ++pname) {
    // Bypasses the entry point on purpose: the saved position and direction are already
    // transformed, and a second transform would move the light. Parameters equal to the current
    // ones mark nothing.
    _qlOgl_applyLightfv(context, light, pname, lightParam(pname)->field(record).data());
  }
}

void _qlOgl_lightModelf(GLenum pname, GLfloat param) {
  // Only the two flags have a single value; the ambient colour needs four and must come through a
  // vector form.
  if (!lightModelFlag(pname)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_lightModelfv(pname, &param);
}

void _qlOgl_lightModeli(GLenum pname, GLint param) {
  if (!lightModelFlag(pname)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  const auto value = static_cast<GLfloat>(param);
  _qlOgl_lightModelfv(pname, &value);
}

void _qlOgl_lightModeliv(GLenum pname, const GLint* params) {
  GLfloat values[4];
  if (pname == GL_LIGHT_MODEL_AMBIENT) {
    for (int i = 0; i < 4; ++i) values[i] = _qlOgl_colorFromInt(params[i]);
  } else if (lightModelFlag(pname)) {
    values[0] = static_cast<GLfloat>(params[0]);
  } else {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_lightModelfv(pname, values);
}

void _qlOgl_lightModelfv(GLenum pname, const GLfloat* params) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_saveOwedGroup(context->ogl, OGL_ATTRIB_LIGHT_MODEL);
  if (!lightModelFlag(pname) && pname != GL_LIGHT_MODEL_AMBIENT) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_applyLightModelfv(context, pname, params);
}

void _qlOgl_applyLightModelfv(IcdContext* context, GLenum pname, const GLfloat* values) {
  OglLightModel& model = context->ogl->lighting.model;
  switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
      storeFlag(context, model.lightModelLocalViewer, values[0], PCM_CHANGE_LOCAL_VIEWER);
      break;
    case GL_LIGHT_MODEL_TWO_SIDE:
      storeFlag(context, model.lightModelTwoSide, values[0], PCM_CHANGE_TWO_SIDE);
      break;
    case GL_LIGHT_MODEL_AMBIENT:
      if (_qlOgl_storeChanged(model.lightModelAmbient, values)) {
        _qlPcm_markDirty(context, PCM_CHANGE_LIGHT_MODEL_AMBIENT);
      }
      break;
    default:
      break;
  }
}

void _qlOgl_shadeModel(GLenum mode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (mode != GL_FLAT && mode != GL_SMOOTH) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  // The shade model belongs to the same attribute group as the light model, so either setter saves
  // both.
  _qlOgl_saveOwedGroup(context->ogl, OGL_ATTRIB_LIGHT_MODEL);
  _qlOgl_applyShadeModel(context, mode);
}

void _qlOgl_applyShadeModel(IcdContext* context, GLenum mode) {
  GLenum& stored = context->ogl->lighting.model.shadeModel;
  if (stored == mode) return;
  stored = mode;
  _qlPcm_markDirty(context, PCM_CHANGE_SHADE_MODEL);
}
