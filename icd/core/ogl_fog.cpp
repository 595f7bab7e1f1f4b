// Fog.
#include "core/ogl_fog.h"

#include "core/ocm_context.h"
#include "core/ogl_clamp.h"
#include "core/ogl_command.h"
#include "core/ogl_value_rules.h"
#include "pipeline/pcm_context.h"
#include "saturating_int.h"

namespace {

// Takes fog parameters in scalar, integer and vector form and funnels them into the float-vector
// entry point, which checks or clamps them. The apply function then compares each value with the
// context's fog state, stores a new one and marks the vertex pipeline dirty. Every value travels
// as a float, the mode included, so both steps can share one array.
bool fogMode(GLint mode) { return mode == GL_EXP || mode == GL_EXP2 || mode == GL_LINEAR; }

// Density, start and end share one change code. The comparison is by ==, so a -0 over a stored 0
// changes nothing, while a NaN is stored and marked again on each call.
void storeRange(IcdContext* context, GLfloat& stored, GLfloat value) {
  if (stored == value) return;
  stored = value;
  _qlPcm_markDirty(context, PCM_CHANGE_FOG_RANGE);
}

}  // namespace

void _qlOgl_initFogDefaults(OglContext* ogl) {
  ogl->fog = OglFogState{GL_EXP, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, 0.0f, 1.0f};
}

void _qlOgl_fogf(GLenum pname, GLfloat param) {
  // The range stops short of GL_FOG_COLOR: the vector form reads four values for a colour, and
  // here there is only one behind the pointer.
  if (pname < GL_FOG_INDEX || pname > GL_FOG_MODE) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_fogfv(pname, &param);
}

void _qlOgl_fogi(GLenum pname, GLint param) {
  if (pname < GL_FOG_INDEX || pname > GL_FOG_MODE) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  const GLfloat value = static_cast<GLfloat>(param);
  _qlOgl_fogfv(pname, &value);
}

void _qlOgl_fogiv(GLenum pname, const GLint* params) {
  // Only the colour is rescaled from the integer range; any other name goes on with its first
  // value, and an unknown one is rejected by the scalar form.
  if (pname == GL_FOG_COLOR) {
    GLfloat color[4];
    for (int i = 0; i < 4; ++i) color[i] = _qlOgl_colorFromInt(params[i]);
    _qlOgl_fogfv(pname, color);
    return;
  }
  _qlOgl_fogi(pname, params[0]);
}

void _qlOgl_fogfv(GLenum pname, const GLfloat* params) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_saveOwedGroup(context->ogl, GL_FOG_BIT);
  GLfloat values[4];
  switch (pname) {
    case GL_FOG_INDEX:
      // Kept as given: an index is truncated and masked only where it is
      // written.
      values[0] = params[0];
      break;
    case GL_FOG_DENSITY:
      // Only the density must not be negative: linear fog may start or end
      // behind the eye.
      if (_qlOgl_negativeBits(params[0])) {
        _qlOgl_setError(GL_INVALID_VALUE);
        return;
      }
      values[0] = params[0];
      break;
    case GL_FOG_START:
    case GL_FOG_END:
      values[0] = params[0];
      break;
    case GL_FOG_MODE: {
      // The mode is checked as an integer and stored back as a float. The three enumerants are
      // small enough to be exact in a float, such as GL_LINEAR at 9729, so the apply function
      // recovers the same mode.
      const std::int32_t mode = qlSaturatingInt32(params[0]);
      if (!fogMode(mode)) {
        _qlOgl_setError(GL_INVALID_ENUM);
        return;
      }
      values[0] = static_cast<GLfloat>(mode);
      break;
    }
    case GL_FOG_COLOR:
      for (int i = 0; i < 4; ++i) values[i] = _qlOgl_clampUnit(params[i]);
      break;
    default:
      _qlOgl_setError(GL_INVALID_ENUM);
      return;
  }
  _qlOgl_applyFogfv(context, pname, values);
}

void _qlOgl_applyFogfv(IcdContext* context, GLenum pname, const GLfloat* values) {
  OglFogState& fog = context->ogl->fog;
  switch (pname) {
    case GL_FOG_INDEX:
      if (fog.fogIndex == values[0]) return;
      fog.fogIndex = values[0];
      _qlPcm_markDirty(context, PCM_CHANGE_FOG_INDEX);
      break;
    case GL_FOG_DENSITY:
      storeRange(context, fog.fogDensity, values[0]);
      break;
    case GL_FOG_START:
      storeRange(context, fog.fogStart, values[0]);
      break;
    case GL_FOG_END:
      storeRange(context, fog.fogEnd, values[0]);
      break;
    case GL_FOG_MODE: {
      const auto mode = static_cast<GLenum>(qlSaturatingInt32(values[0]));
      if (fog.fogMode == mode) return;
      fog.fogMode = mode;
      _qlPcm_markDirty(context, PCM_CHANGE_FOG_MODE);
      break;
    }
    case GL_FOG_COLOR:
      if (_qlOgl_storeChanged(fog.fogColor, values)) _qlPcm_markDirty(context, PCM_CHANGE_FOG_COLOR);
      break;
    default:
      break;
  }
}
