// Texture parameters, environment and coordinate generation.
#include "core/ogl_tex_params.h"

#include "core/ogl_command.h"
#include "core/ogl_queries.h"
#include "core/ogl_tex_objects.h"

namespace {

constexpr OglTexGenRecord kTexGenDefaults[4] = {
    {GL_EYE_LINEAR, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},  // S
    {GL_EYE_LINEAR, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},  // T
    {GL_EYE_LINEAR, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},  // R
    {GL_EYE_LINEAR, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},  // Q
};

// An enumerant or integer in the caller's type.
template <typename T>
void putInteger(GLint value, T* out) {
  *out = static_cast<T>(value);
}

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
  const OglTexGenRecord& record = context->ogl->texture.texGen[coord - GL_S];
  switch (pname) {
    case GL_TEXTURE_GEN_MODE:
      putInteger(static_cast<GLint>(record.mode), params);
      break;
    case GL_OBJECT_PLANE:
      _qlOgl_putFloats(record.objectPlane, 4, false, params);
      break;
    case GL_EYE_PLANE:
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

void _qlOgl_initTextureStateDefaults(OglContext* ogl) {
  OglTextureState& texture = ogl->texture;
  for (int coord = 0; coord < 4; ++coord) texture.texGen[coord] = kTexGenDefaults[coord];
  for (OglTextureParams& params : texture.textureParams) params = QL_TEXTURE_PARAM_DEFAULTS;
  texture.texEnvMode = GL_MODULATE;
  for (GLfloat& c : texture.texEnvColor) c = 0.0f;
  texture.texEnvLightingMode = OGL_TEXTURE_LIGHTING_DEFAULT;
}
