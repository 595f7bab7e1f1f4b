// Evaluators.
#include "core/ogl_evaluators.h"

#include <algorithm>
#include <initializer_list>

#include "core/glob_pools.h"
#include "core/ogl_error.h"
#include "core/ogl_queries.h"

namespace {

constexpr INT kPointPool = 2;

// The kinds of map in target order (GL_MAP1_COLOR_4 .. GL_MAP1_VERTEX_4, and
// the same for GL_MAP2_): values per control point and the default point.
struct MapKind {
  GLint components;
  GLfloat defaultPoint[4];
};
constexpr MapKind kMapKinds[OGL_EVAL_MAPS] = {
    {4, {1.0f, 1.0f, 1.0f, 1.0f}},  // COLOR_4
    {1, {1.0f}},                    // INDEX
    {3, {0.0f, 0.0f, 1.0f}},        // NORMAL
    {1, {0.0f}},                    // TEXTURE_COORD_1
    {2, {0.0f, 0.0f}},              // TEXTURE_COORD_2
    {3, {0.0f, 0.0f, 0.0f}},        // TEXTURE_COORD_3
    {4, {0.0f, 0.0f, 0.0f, 1.0f}},  // TEXTURE_COORD_4
    {3, {0.0f, 0.0f, 0.0f}},        // VERTEX_3
    {4, {0.0f, 0.0f, 0.0f, 1.0f}},  // VERTEX_4
};

GLfloat* defaultPoints(const MapKind& kind) {
  auto* points = static_cast<GLfloat*>(_qlGlob_poolMalloc(sizeof(GLfloat) * kind.components, kPointPool));
  if (points != nullptr) std::copy_n(kind.defaultPoint, kind.components, points);
  return points;
}

// A map value in the caller's type, integers truncated.
template <typename T>
void putValues(const GLfloat* values, int count, T* out) {
  _qlOgl_putFloats(values, count, false, out);
}
template <typename T>
void putIntegers(std::initializer_list<GLint> values, T* out) {
  for (GLint value : values) *out++ = static_cast<T>(value);
}

template <typename T>
void getMap(GLenum target, GLenum query, T* v) {
  IcdContext* context = _qlOgl_queryContext(v);
  if (context == nullptr) return;
  const OglContext* ogl = context->ogl;
  const OglMap1* map1 = nullptr;
  const OglMap2* map2 = nullptr;
  if (target >= GL_MAP1_COLOR_4 && target < GL_MAP1_COLOR_4 + OGL_EVAL_MAPS) {
    map1 = &ogl->map1[target - GL_MAP1_COLOR_4];
  } else if (target >= GL_MAP2_COLOR_4 && target < GL_MAP2_COLOR_4 + OGL_EVAL_MAPS) {
    map2 = &ogl->map2[target - GL_MAP2_COLOR_4];
  } else {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  switch (query) {
    case GL_COEFF:
      if (map1 != nullptr) {
        putValues(map1->points, map1->order * map1->components, v);
      } else {
        putValues(map2->points, map2->uOrder * map2->vOrder * map2->components, v);
      }
      break;
    case GL_ORDER:
      if (map1 != nullptr) {
        putIntegers({map1->order}, v);
      } else {
        putIntegers({map2->uOrder, map2->vOrder}, v);
      }
      break;
    case GL_DOMAIN:
      if (map1 != nullptr) {
        const GLfloat domain[2] = {map1->u1, map1->u2};
        putValues(domain, 2, v);
      } else {
        const GLfloat domain[4] = {map2->u1, map2->u2, map2->v1, map2->v2};
        putValues(domain, 4, v);
      }
      break;
    default:
      _qlOgl_setError(GL_INVALID_ENUM);
      break;
  }
}

}  // namespace

void _qlOgl_getMapdv(GLenum target, GLenum query, GLdouble* v) { getMap(target, query, v); }
void _qlOgl_getMapfv(GLenum target, GLenum query, GLfloat* v) { getMap(target, query, v); }
void _qlOgl_getMapiv(GLenum target, GLenum query, GLint* v) { getMap(target, query, v); }

int _qlOgl_initEvaluators(OglContext* ogl) {
  for (int index = 0; index < OGL_EVAL_MAPS; ++index) {
    const MapKind& kind = kMapKinds[index];
    ogl->map1[index] = OglMap1{kind.components, 1, 0.0f, 1.0f, defaultPoints(kind)};
    ogl->map2[index] = OglMap2{kind.components, 1, 1, 0.0f, 1.0f, 0.0f, 1.0f, defaultPoints(kind)};
    if (ogl->map1[index].points == nullptr || ogl->map2[index].points == nullptr) return -1;
  }
  ogl->eval = OglEvalState{{0.0f, 1.0f, 1}, {0.0f, 1.0f, 1, 0.0f, 1.0f, 1}};
  return 0;
}
