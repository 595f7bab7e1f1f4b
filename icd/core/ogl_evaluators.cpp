// Evaluators.
#include "core/ogl_evaluators.h"

#include <algorithm>

#include "core/glob_pools.h"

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

}  // namespace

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
