// Texture parameters, environment and coordinate generation.
#include "core/ogl_tex_params.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "core/ogl_clamp.h"
#include "core/ogl_command.h"
#include "core/ogl_command.h"
#include "core/ogl_queries.h"
#include "core/ogl_tex_objects.h"
#include "core/ogl_value_rules.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_state_change.h"
#include "pipeline/transform_math.h"
#include "saturating_int.h"

namespace {

// Takes in what glTexParameter, glTexEnv and glTexGen pass, stores it in the context and answers
// the matching queries. The scalar, integer and double forms turn their arguments into floats and
// end in one float vector function for each family. That function checks the values, puts them in
// stored form in a local array, calls _qlOgl_saveOwedGroup and passes the array to an apply
// function, which checks no values, stores differences and marks the pipeline state dirty. Texture
// parameters are kept twice, in the context's live copy and in the bound object, and are written
// under the share group's lock.
constexpr OglTexGenRecord kTexGenDefaults[4] = {
    {GL_EYE_LINEAR, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},  // S
    {GL_EYE_LINEAR, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},  // T
    {GL_EYE_LINEAR, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},  // R
    {GL_EYE_LINEAR, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},  // Q
};

// How a texture parameter's value is taken.
enum class ParamKind {
  Enumerant,  // params[0] truncated, one of the accepted values
  Flag,       // 1 when the bit pattern without the sign is non-zero
  Clamped,    // one float clamped to [0, 1]
  Color,      // four floats, each clamped
};

// Six slots fit the longest list, that of the minification filters. Shorter lists leave zeros at
// the end, which oneOf must not take for a match.
struct ParamRow {
  GLenum pname;
  ParamKind kind;
  std::array<GLenum, 6> accepted;  // enumerants; the rest 0
};

// A pname without a row is refused by glTexParameter; GL_TEXTURE_RESIDENT has none and can only be
// queried. A new parameter needs a row here, a case in _qlOgl_applyTexParameterfv, which drops an
// unknown name without an error, and a case in getTexParameter if it is to be read back.
constexpr ParamRow kParamRows[] = {
    {GL_TEXTURE_MAG_FILTER, ParamKind::Enumerant, {GL_NEAREST, GL_LINEAR}},
    {GL_TEXTURE_MIN_FILTER,
     ParamKind::Enumerant,
     {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR,
      GL_LINEAR_MIPMAP_LINEAR}},
    {GL_TEXTURE_WRAP_S, ParamKind::Enumerant, {GL_CLAMP, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER}},
    {GL_TEXTURE_WRAP_T, ParamKind::Enumerant, {GL_CLAMP, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER}},
    {GL_TEXTURE_WRAP_R_EXT, ParamKind::Enumerant, {GL_CLAMP, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER}},
    {GL_TEXTURE_BORDER_COLOR, ParamKind::Color, {}},
    {GL_TEXTURE_PRIORITY, ParamKind::Clamped, {}},
    {GL_GENERATE_MIPMAP, ParamKind::Flag, {}},
    {GL_TEXTURE_COMPARE_SGIX, ParamKind::Flag, {}},
    {GL_TEXTURE_COMPARE_OPERATOR_SGIX, ParamKind::Enumerant, {GL_TEXTURE_LEQUAL_R_SGIX, GL_TEXTURE_GEQUAL_R_SGIX}},
};

const ParamRow* paramRow(GLenum pname) {
  for (const ParamRow& row : kParamRows) {
    if (row.pname == pname) return &row;
  }
  return nullptr;
}

// True for the parameters that a single value can set. An unknown name gives false too, so the
// scalar form refuses both cases with one test.
bool scalarParam(GLenum pname) {
  const ParamRow* row = paramRow(pname);
  return row != nullptr && row->kind != ParamKind::Color;
}

// Enumerants travel as floats through this code: 9729.0f gives 9729, which is GL_LINEAR. Numbers
// this small are exact in a float, so nothing is lost on the way. A negative value wraps to a
// large GLenum that no list holds: -1.0f gives 0xFFFFFFFF.
GLenum enumOf(GLfloat value) { return static_cast<GLenum>(qlSaturatingInt32(value)); }

// Looks at the bits and not at the number: 0.0f and -0.0f give 0, while 0.5f gives 1, where
// truncation to an integer would have made it 0.
GLubyte flagOf(GLfloat value) { return (std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFFu) != 0 ? 1 : 0; }

// 0 is refused before the search because the unused slots hold 0. Without that test a
// magnification filter of 0 would match one of the four empty slots of its row.
template <std::size_t N>
bool oneOf(GLenum value, const std::array<GLenum, N>& accepted) {
  return value != 0 && std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

// The bound object, held for the length of a store.
class HeldTexture {
 public:
  // The reference keeps the object alive until the destructor gives it back, whatever is called in
  // between. A copy would give back a reference it never took, hence the deleted copy operations.
  explicit HeldTexture(OglTextureObject* object) : object_(object) { _qlOgl_textureRef(object_); }
  ~HeldTexture() { _qlOgl_textureRelease(object_); }
  HeldTexture(const HeldTexture&) = delete;
  HeldTexture& operator=(const HeldTexture&) = delete;

 private:
  OglTextureObject* object_;
};

// Stores a parameter into the live copy and the bound object unless it is
// unchanged; whether it changed.
template <typename T>
bool storeParam(T OglTextureParams::*field, OglTextureParams& live, OglTextureObject* object, T value) {
  // The new value is compared with the live copy, and the object is written only after a
  // difference. False tells the caller that there is nothing to mark or to pass on.
  if (!_qlOgl_storeChanged(live.*field, value)) return false;
  object->params.*field = value;
  return true;
}

// The colour is handled as a unit: once a difference is reported, all four components are copied
// to the object.
bool storeBorderColor(OglTextureParams& live, OglTextureObject* object, const GLfloat* color) {
  if (!_qlOgl_storeChanged(live.borderColor, color)) return false;
  std::copy(color, color + 4, object->params.borderColor);
  return true;
}

// GL_ADD is not among the accepted modes, so asking for it ends in GL_INVALID_ENUM.
bool texEnvMode(GLenum mode) { return mode == GL_BLEND || mode == GL_REPLACE || mode == GL_MODULATE || mode == GL_DECAL; }

bool texGenMode(GLenum mode) { return mode == GL_EYE_LINEAR || mode == GL_OBJECT_LINEAR || mode == GL_SPHERE_MAP; }

bool planeName(GLenum pname) { return pname == GL_OBJECT_PLANE || pname == GL_EYE_PLANE; }
// An enumerant or integer in the caller's type.
template <typename T>
void putInteger(GLint value, T* out) {
  *out = static_cast<T>(value);
}

// The pointer is tested after the target and before pname: with a null pointer a wrong target
// still records an error, but a wrong pname records none.
template <typename T>
void getTexEnv(GLenum target, GLenum pname, T* params) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (target != GL_TEXTURE_ENV) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  if (params == nullptr) return;
  const OglTextureState& texture = context->ogl->texture;
  switch (pname) {
    case GL_TEXTURE_ENV_MODE:
      putInteger(static_cast<GLint>(texture.texEnvMode), params);
      break;
    case GL_TEXTURE_ENV_COLOR:
      // The true asks for colour mapping in the integer form, where 1.0 becomes 2147483647. Planes
      // and the priority pass false and are truncated, so there 1.0 becomes 1.
      _qlOgl_putFloats(texture.texEnvColor, 4, true, params);
      break;
    case OGL_TEXTURE_LIGHTING_MODE:
      putInteger(texture.texEnvLightingMode, params);
      break;
    default:
      _qlOgl_setError(GL_INVALID_ENUM);
      break;
  }
}

template <typename T>
void getTexGen(GLenum coord, GLenum pname, T* params) {
  IcdContext* context = _qlOgl_queryContext(params);
  if (context == nullptr) return;
  if (coord < GL_S || coord > GL_Q) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  // GL_S to GL_Q are consecutive, 0x2000 to 0x2003, so the difference is 0 to 3; the range test
  // above keeps it inside the array.
  const OglTexGenRecord& record = context->ogl->texture.texGen[coord - GL_S];
  switch (pname) {
    case GL_TEXTURE_GEN_MODE:
      putInteger(static_cast<GLint>(record.mode), params);
      break;
    case GL_OBJECT_PLANE:
      _qlOgl_putFloats(record.objectPlane, 4, false, params);
      break;
    case GL_EYE_PLANE:
      // This is the plane as stored, already in eye space. Under a modelview matrix other than the
      // identity it differs from the one the application passed.
      _qlOgl_putFloats(record.eyePlane, 4, false, params);
      break;
    default:
      _qlOgl_setError(GL_INVALID_ENUM);
      break;
  }
}

template <typename T>
void getTexParameter(GLenum target, GLenum pname, T* params) {
  // The pointer is tested before the target: no error for a null one.
  IcdContext* context = _qlOgl_queryContext(params);
  if (context == nullptr) return;
  const int index = _qlOgl_textureTargetIndex(target);
  // Proxy targets have an index table of their own, so they give -1 here and are refused.
  if (index < 0) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  const OglTextureParams& block = context->ogl->texture.textureParams[index];
  switch (pname) {
    case GL_TEXTURE_BORDER_COLOR:
      _qlOgl_putFloats(block.borderColor, 4, true, params);
      break;
    case GL_TEXTURE_MAG_FILTER:
      putInteger(static_cast<GLint>(block.magFilter), params);
      break;
    case GL_TEXTURE_MIN_FILTER:
      putInteger(static_cast<GLint>(block.minFilter), params);
      break;
    case GL_TEXTURE_WRAP_S:
      putInteger(static_cast<GLint>(block.wrapS), params);
      break;
    case GL_TEXTURE_WRAP_T:
      putInteger(static_cast<GLint>(block.wrapT), params);
      break;
    case GL_TEXTURE_WRAP_R_EXT:
      putInteger(static_cast<GLint>(block.wrapR), params);
      break;
    case GL_TEXTURE_PRIORITY:
      _qlOgl_putFloats(&block.priority, 1, false, params);
      break;
    case GL_TEXTURE_RESIDENT:
      // Residency is not part of the parameter block: the device module is asked about the bound
      // object at each query, and its answer is reduced to 0 or 1.
      putInteger(context->dsmPublic->isTextureResident(context->ogl->boundTextures[index]) != 0 ? 1 : 0, params);
      break;
    case GL_GENERATE_MIPMAP:
      putInteger(block.generateMipmap, params);
      break;
    case GL_TEXTURE_COMPARE_SGIX:
      putInteger(block.compare, params);
      break;
    case GL_TEXTURE_COMPARE_OPERATOR_SGIX:
      putInteger(static_cast<GLint>(block.compareOperator), params);
      break;
    default:
      _qlOgl_setError(GL_INVALID_ENUM);
      break;
  }
}

}  // namespace

void _qlOgl_getTexEnvfv(GLenum target, GLenum pname, GLfloat* params) { getTexEnv(target, pname, params); }
void _qlOgl_getTexEnviv(GLenum target, GLenum pname, GLint* params) { getTexEnv(target, pname, params); }
void _qlOgl_getTexGendv(GLenum coord, GLenum pname, GLdouble* params) { getTexGen(coord, pname, params); }
void _qlOgl_getTexGenfv(GLenum coord, GLenum pname, GLfloat* params) { getTexGen(coord, pname, params); }
void _qlOgl_getTexGeniv(GLenum coord, GLenum pname, GLint* params) { getTexGen(coord, pname, params); }
void _qlOgl_getTexParameterfv(GLenum target, GLenum pname, GLfloat* params) {
  getTexParameter(target, pname, params);
}
void _qlOgl_getTexParameteriv(GLenum target, GLenum pname, GLint* params) { getTexParameter(target, pname, params); }

// Assigns the fields directly: nothing is compared or marked dirty, and only the live parameter
// copies are set, not the objects bound to the targets.
void _qlOgl_initTextureStateDefaults(OglContext* ogl) {
  OglTextureState& texture = ogl->texture;
  for (int coord = 0; coord < 4; ++coord) texture.texGen[coord] = kTexGenDefaults[coord];
  for (OglTextureParams& params : texture.textureParams) params = QL_TEXTURE_PARAM_DEFAULTS;
  texture.texEnvMode = GL_MODULATE;
  for (GLfloat& c : texture.texEnvColor) c = 0.0f;
  texture.texEnvLightingMode = OGL_TEXTURE_LIGHTING_DEFAULT;
}

// glTexParameter.

void _qlOgl_texParameterf(GLenum target, GLenum pname, GLfloat param) {
  // The border colour has to be stopped here: the vector form would read four floats from the
  // address of this single one.
  if (!scalarParam(pname)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_texParameterfv(target, pname, &param);
}

void _qlOgl_texParameteri(GLenum target, GLenum pname, GLint param) {
  _qlOgl_texParameterf(target, pname, static_cast<GLfloat>(param));
}

void _qlOgl_texParameteriv(GLenum target, GLenum pname, const GLint* params) {
  // The border colour is the one parameter whose integers are scaled as colours. For the others
  // the first element is converted by value, so a priority of 1 becomes 1.0f.
  if (pname == GL_TEXTURE_BORDER_COLOR) {
    GLfloat color[4];
    for (int i = 0; i < 4; ++i) color[i] = _qlOgl_colorFromInt(params[i]);
    _qlOgl_texParameterfv(target, pname, color);
    return;
  }
  _qlOgl_texParameteri(target, pname, params[0]);
}

void _qlOgl_texParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  const ParamRow* row = paramRow(pname);
  // Target and name are settled before params is read, because only the row tells whether one or
  // four floats may be read.
  if (_qlOgl_textureTargetIndex(target) < 0 || row == nullptr) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  GLfloat values[4] = {};
  switch (row->kind) {
    case ParamKind::Enumerant: {
      const GLenum value = enumOf(params[0]);
      if (!oneOf(value, row->accepted)) {
        _qlOgl_setError(GL_INVALID_ENUM);
        return;
      }
      // The truncated value is passed on, not the caller's: 9729.7f goes to the store as 9729.0f.
      values[0] = static_cast<GLfloat>(value);
      break;
    }
    case ParamKind::Flag:
      values[0] = flagOf(params[0]);
      break;
    case ParamKind::Clamped:
      values[0] = _qlOgl_clampUnit(params[0]);
      break;
    case ParamKind::Color:
      for (int i = 0; i < 4; ++i) values[i] = _qlOgl_clampUnit(params[i]);
      break;
  }
  // Placed after the last check, so that a refused call never gets here, and before the store, so
  // that the group still has its old values at this point.
  _qlOgl_saveOwedGroup(context->ogl, GL_TEXTURE_BIT);
  _qlOgl_applyTexParameterfv(context, target, pname, values);
}

void _qlOgl_applyTexParameterfv(IcdContext* context, GLenum target, GLenum pname, const GLfloat* params) {
  const int targetIndex = _qlOgl_textureTargetIndex(target);
  // An unknown target is ignored without an error; recording errors is left to the callers that
  // check.
  if (targetIndex < 0) return;
  OglContext* ogl = context->ogl;
  // The bound object may be bound in another context of the group, whose
  // binds and draws read its parameters.
  OglTextureGroupLock lock(ogl);
  OglTextureParams& live = ogl->texture.textureParams[targetIndex];
  OglTextureObject* object = ogl->boundTextures[targetIndex];
  // Declared after the lock and so destroyed before it: the reference is given back while the
  // group is still locked.
  HeldTexture held(object);
  bool changed = false;
  switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
      changed = storeParam(&OglTextureParams::magFilter, live, object, enumOf(params[0]));
      break;
    case GL_TEXTURE_MIN_FILTER:
      changed = storeParam(&OglTextureParams::minFilter, live, object, enumOf(params[0]));
      break;
    case GL_TEXTURE_WRAP_S:
      changed = storeParam(&OglTextureParams::wrapS, live, object, enumOf(params[0]));
      break;
    case GL_TEXTURE_WRAP_T:
      changed = storeParam(&OglTextureParams::wrapT, live, object, enumOf(params[0]));
      break;
    case GL_TEXTURE_WRAP_R_EXT:
      changed = storeParam(&OglTextureParams::wrapR, live, object, enumOf(params[0]));
      break;
    case GL_TEXTURE_COMPARE_OPERATOR_SGIX:
      changed = storeParam(&OglTextureParams::compareOperator, live, object, enumOf(params[0]));
      break;
    case GL_TEXTURE_BORDER_COLOR:
      changed = storeBorderColor(live, object, params);
      break;
    case GL_TEXTURE_PRIORITY:
      changed = storeParam(&OglTextureParams::priority, live, object, params[0]);
      // The device module hears of a priority only when it differs, after both copies have it and
      // with the lock still held.
      if (changed) context->dsmPublic->prioritizeTexture(object, params[0]);
      break;
    case GL_TEXTURE_COMPARE_SGIX:
      changed = storeParam(&OglTextureParams::compare, live, object, flagOf(params[0]));
      break;
    case GL_GENERATE_MIPMAP:
      // Read when an image is stored; nothing to validate.
      storeParam(&OglTextureParams::generateMipmap, live, object, flagOf(params[0]));
      break;
    default:
      break;
  }
  if (changed) _qlPcm_markDirty(context, PCM_CHANGE_TEX_PARAMETER);
}

// glTexEnv.

void _qlOgl_texEnvf(GLenum target, GLenum pname, GLfloat param) {
  // The environment colour is refused in the scalar form, since the vector form would read four
  // floats where there is one.
  if (pname != GL_TEXTURE_ENV_MODE && pname != OGL_TEXTURE_LIGHTING_MODE) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_texEnvfv(target, pname, &param);
}

void _qlOgl_texEnvi(GLenum target, GLenum pname, GLint param) {
  _qlOgl_texEnvf(target, pname, static_cast<GLfloat>(param));
}

void _qlOgl_texEnviv(GLenum target, GLenum pname, const GLint* params) {
  if (pname == GL_TEXTURE_ENV_COLOR) {
    GLfloat color[4];
    for (int i = 0; i < 4; ++i) color[i] = _qlOgl_colorFromInt(params[i]);
    _qlOgl_texEnvfv(target, pname, color);
    return;
  }
  if (pname == GL_TEXTURE_ENV_MODE || pname == OGL_TEXTURE_LIGHTING_MODE) {
    const GLfloat value = static_cast<GLfloat>(params[0]);
    _qlOgl_texEnvfv(target, pname, &value);
    return;
  }
  // Null is enough because the names that read params were handled above: the vector form refuses
  // the target or the name before it touches the pointer.
  _qlOgl_texEnvfv(target, pname, nullptr);  // refused there
}

void _qlOgl_texEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (target != GL_TEXTURE_ENV) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  GLfloat values[4] = {};
  switch (pname) {
    case GL_TEXTURE_ENV_MODE: {
      const GLenum mode = enumOf(params[0]);
      if (!texEnvMode(mode)) {
        _qlOgl_setError(GL_INVALID_ENUM);
        return;
      }
      values[0] = static_cast<GLfloat>(mode);
      break;
    }
    case GL_TEXTURE_ENV_COLOR:
      for (int i = 0; i < 4; ++i) values[i] = _qlOgl_clampUnit(params[i]);
      break;
    case OGL_TEXTURE_LIGHTING_MODE:
      // Any integer is accepted, and larger values stop at the ends of the 32-bit range. 3e9f
      // saturates to 2147483647, becomes 2147483648.0f as a float, and saturates to 2147483647
      // again in _qlOgl_applyTexEnvfv.
      values[0] = static_cast<GLfloat>(qlSaturatingInt32(params[0]));
      break;
    default:
      _qlOgl_setError(GL_INVALID_ENUM);
      return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_TEXTURE_BIT);
  _qlOgl_applyTexEnvfv(context, target, pname, values);
}

// No group lock is taken: the environment is stored in the context's own state and not in a
// texture object that other contexts may share.
void _qlOgl_applyTexEnvfv(IcdContext* context, GLenum, GLenum pname, const GLfloat* params) {
  OglTextureState& texture = context->ogl->texture;
  bool changed = false;
  switch (pname) {
    case GL_TEXTURE_ENV_MODE:
      changed = _qlOgl_storeChanged(texture.texEnvMode, enumOf(params[0]));
      break;
    case GL_TEXTURE_ENV_COLOR:
      changed = _qlOgl_storeChanged(texture.texEnvColor, params);
      break;
    case OGL_TEXTURE_LIGHTING_MODE:
      changed = _qlOgl_storeChanged(texture.texEnvLightingMode, qlSaturatingInt32(params[0]));
      break;
    default:
      break;
  }
  if (changed) _qlPcm_markDirty(context, PCM_CHANGE_TEX_ENV);
}

// glTexGen.

void _qlOgl_texGenf(GLenum coord, GLenum pname, GLfloat param) {
  // A plane needs four values, so the scalar form takes the mode alone.
  if (pname != GL_TEXTURE_GEN_MODE) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_texGenfv(coord, pname, &param);
}

void _qlOgl_texGeni(GLenum coord, GLenum pname, GLint param) {
  _qlOgl_texGenf(coord, pname, static_cast<GLfloat>(param));
}

void _qlOgl_texGend(GLenum coord, GLenum pname, GLdouble param) {
  _qlOgl_texGenf(coord, pname, static_cast<GLfloat>(param));
}

namespace {

// The vector forms of other types: the values as floats, without scaling.
template <typename T>
void texGenVector(GLenum coord, GLenum pname, const T* params) {
  if (pname == GL_TEXTURE_GEN_MODE) {
    const GLfloat mode = static_cast<GLfloat>(params[0]);
    _qlOgl_texGenfv(coord, pname, &mode);
    return;
  }
  // The name is tested before the loop because only a plane name promises four elements behind the
  // pointer.
  if (!planeName(pname)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  GLfloat plane[4];
  for (int i = 0; i < 4; ++i) plane[i] = static_cast<GLfloat>(params[i]);
  _qlOgl_texGenfv(coord, pname, plane);
}

}  // namespace

void _qlOgl_texGeniv(GLenum coord, GLenum pname, const GLint* params) { texGenVector(coord, pname, params); }

void _qlOgl_texGendv(GLenum coord, GLenum pname, const GLdouble* params) { texGenVector(coord, pname, params); }

void _qlOgl_texGenfv(GLenum coord, GLenum pname, const GLfloat* params) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (coord < GL_S || coord > GL_Q) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  GLfloat values[4] = {};
  switch (pname) {
    case GL_TEXTURE_GEN_MODE: {
      const GLenum mode = enumOf(params[0]);
      // Sphere maps give S and T only.
      if (!texGenMode(mode) || (mode == GL_SPHERE_MAP && coord > GL_T)) {
        _qlOgl_setError(GL_INVALID_ENUM);
        return;
      }
      values[0] = static_cast<GLfloat>(mode);
      break;
    }
    case GL_OBJECT_PLANE:
      std::copy(params, params + 4, values);
      break;
    case GL_EYE_PLANE:
      // The plane is transformed with the modelview state of this moment, and later matrix changes
      // leave the stored plane alone. Doing it here and not in _qlOgl_applyTexGen lets glPopAttrib
      // put back a saved eye plane without transforming it a second time.
      _qlOgl_modelviewPlane(context->ogl, params, values);
      break;
    default:
      _qlOgl_setError(GL_INVALID_ENUM);
      return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_TEXTURE_BIT);
  _qlOgl_applyTexGen(context, coord, pname, values);
}

// The coordinate must be GL_S to GL_Q: it is not checked here, and any other value would index
// outside the four records.
void _qlOgl_applyTexGen(IcdContext* context, GLenum coord, GLenum pname, const GLfloat* params) {
  OglTexGenRecord& record = context->ogl->texture.texGen[coord - GL_S];
  bool changed = false;
  switch (pname) {
    case GL_TEXTURE_GEN_MODE:
      changed = _qlOgl_storeChanged(record.mode, enumOf(params[0]));
      break;
    case GL_OBJECT_PLANE:
      changed = _qlOgl_storeChanged(record.objectPlane, params);
      break;
    case GL_EYE_PLANE:
      changed = _qlOgl_storeChanged(record.eyePlane, params);
      break;
    default:
      break;
  }
  // Setting a mode or plane to the value it already has ends here without marking anything.
  if (changed) _qlPcm_markDirty(context, PCM_CHANGE_TEX_GEN);
}
