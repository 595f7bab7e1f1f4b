// glMaterial on the software vertex path: the values go to the materials of
// the cache entry being filled, inside or outside glBegin/glEnd, and reach
// the current materials at the next flush. Face, then name, then value are
// checked; on an error nothing is stored.
#include <type_traits>

#include "core/ogl_error.h"
#include "core/ogl_value_rules.h"
#include "pipeline/pcm_cache_write.h"
#include "pipeline/pcm_convert.h"

namespace {

// The faces of a glMaterial face argument; 0 for none.
int facesOf(GLenum face) {
  switch (face) {
    case GL_FRONT:
      return PCM_FACE_FRONT;
    case GL_BACK:
      return PCM_FACE_BACK;
    case GL_FRONT_AND_BACK:
      return PCM_FACE_FRONT | PCM_FACE_BACK;
    default:
      return 0;
  }
}

const PcmMaterialComponent* componentOf(GLenum pname) {
  for (const PcmMaterialComponent& component : kPcmMaterialComponents) {
    if (component.pname == pname) return &component;
  }
  return nullptr;
}

constexpr const PcmMaterialComponent& kAmbient = kPcmMaterialComponents[0];
constexpr const PcmMaterialComponent& kDiffuse = kPcmMaterialComponents[1];

// The cache and the faces, or null with GL_INVALID_ENUM for a face that is
// none.
PcmVertexCache* cacheFor(GLenum face, int& faces) {
  PcmVertexCache* cache = _qlPcm_currentCache();
  if (cache == nullptr) return nullptr;
  faces = facesOf(face);
  if (faces == 0) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return nullptr;
  }
  return cache;
}

// The vector forms: the name, then the shininess; GL_AMBIENT_AND_DIFFUSE
// sets both colours.
template <typename T>
void material(GLenum face, GLenum pname, const T* params) {
  int faces = 0;
  PcmVertexCache* cache = cacheFor(face, faces);
  if (cache == nullptr) return;
  const PcmMaterialComponent* component = pname == GL_AMBIENT_AND_DIFFUSE ? &kAmbient : componentOf(pname);
  if (component == nullptr) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  GLfloat values[4];
  if (pname == GL_SHININESS) {
    bool valid;
    if constexpr (std::is_same_v<T, GLint>) {
      valid = params[0] >= 0 && params[0] <= 128;
    } else {
      valid = _qlOgl_withinExponentRange(params[0]);
    }
    if (!valid) {
      _qlOgl_setError(GL_INVALID_VALUE);
      return;
    }
    values[0] = static_cast<GLfloat>(params[0]);
  } else if (pname == GL_COLOR_INDEXES) {
    for (int i = 0; i < 3; ++i) values[i] = static_cast<GLfloat>(params[i]);
  } else {
    for (int i = 0; i < 4; ++i) values[i] = PcmConvert<T>::color(params[i]);
  }
  _qlPcm_putMaterial(*cache, faces, *component, values);
  if (pname == GL_AMBIENT_AND_DIFFUSE) _qlPcm_putMaterial(*cache, faces, kDiffuse, values);
}

}  // namespace

void _qlPcm_materialf(GLenum face, GLenum pname, GLfloat param) {
  int faces = 0;
  PcmVertexCache* cache = cacheFor(face, faces);
  if (cache == nullptr) return;
  if (pname != GL_SHININESS) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  if (!_qlOgl_withinExponentRange(param)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  _qlPcm_putMaterial(*cache, faces, *componentOf(GL_SHININESS), &param);
}

void _qlPcm_materialfv(GLenum face, GLenum pname, const GLfloat* params) { material(face, pname, params); }

void _qlPcm_materiali(GLenum face, GLenum pname, GLint param) {
  _qlPcm_materialf(face, pname, static_cast<GLfloat>(param));
}

void _qlPcm_materialiv(GLenum face, GLenum pname, const GLint* params) { material(face, pname, params); }
