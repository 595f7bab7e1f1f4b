// Evaluators.
#include "core/ogl_evaluators.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "core/glob_pools.h"
#include "core/ocm_context.h"
#include "core/ogl_clamp.h"
#include "core/ogl_command.h"
#include "core/ogl_error.h"
#include "core/ogl_queries.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_lanes.h"
#include "pipeline/transform_math.h"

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

// A map value in the caller's type, integers rounded to the nearest.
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

int _qlOgl_mapComponents(GLenum target) {
  if (target >= GL_MAP1_COLOR_4 && target < GL_MAP1_COLOR_4 + OGL_EVAL_MAPS) {
    return kMapKinds[target - GL_MAP1_COLOR_4].components;
  }
  if (target >= GL_MAP2_COLOR_4 && target < GL_MAP2_COLOR_4 + OGL_EVAL_MAPS) {
    return kMapKinds[target - GL_MAP2_COLOR_4].components;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Maps and grids.

namespace {

constexpr GLint kMaxOrder = OGL_MAX_EVAL_ORDER;

bool emptyDomain(GLfloat a, GLfloat b) { return std::isnan(a) || std::isnan(b) || a == b; }
bool badOrder(GLint order) { return order < 1 || order > kMaxOrder; }

// A zeroed control-point array of `count` floats; null after recording
// GL_OUT_OF_MEMORY.
GLfloat* newPoints(std::size_t count) {
  auto* points = static_cast<GLfloat*>(_qlGlob_poolCalloc(count, sizeof(GLfloat), kPointPool));
  if (points == nullptr) _qlOgl_setError(GL_OUT_OF_MEMORY);
  return points;
}

// The new array takes the map's place.
void replacePoints(GLfloat*& points, GLfloat* fresh) {
  _qlGlob_poolFree(points, kPointPool);
  points = fresh;
}

template <typename T>
void map1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (target < GL_MAP1_COLOR_4 || target >= GL_MAP1_COLOR_4 + OGL_EVAL_MAPS) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  const auto a = static_cast<GLfloat>(u1);
  const auto b = static_cast<GLfloat>(u2);
  OglMap1& map = context->ogl->map1[target - GL_MAP1_COLOR_4];
  const GLint components = map.components;
  if (emptyDomain(a, b) || badOrder(order) || stride < components) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  const std::size_t count = static_cast<std::size_t>(order) * components;
  GLfloat* fresh = newPoints(count);
  if (fresh == nullptr) return;
  map.order = order;
  map.u1 = a;
  map.u2 = b;
  replacePoints(map.points, fresh);
  for (GLint i = 0; i < order; ++i) {
    const T* point = points + static_cast<std::ptrdiff_t>(i) * stride;
    for (GLint c = 0; c < components; ++c) fresh[i * components + c] = static_cast<GLfloat>(point[c]);
  }
}

template <typename T>
void map2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride, GLint vorder,
          const T* points) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (target < GL_MAP2_COLOR_4 || target >= GL_MAP2_COLOR_4 + OGL_EVAL_MAPS) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  const auto ua = static_cast<GLfloat>(u1);
  const auto ub = static_cast<GLfloat>(u2);
  const auto va = static_cast<GLfloat>(v1);
  const auto vb = static_cast<GLfloat>(v2);
  OglMap2& map = context->ogl->map2[target - GL_MAP2_COLOR_4];
  const GLint components = map.components;
  if (emptyDomain(ua, ub) || emptyDomain(va, vb) || badOrder(uorder) || badOrder(vorder) || ustride < components ||
      vstride < components) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  const std::size_t count = static_cast<std::size_t>(uorder) * vorder * components;
  GLfloat* fresh = newPoints(count);
  if (fresh == nullptr) return;
  map.uOrder = uorder;
  map.vOrder = vorder;
  map.u1 = ua;
  map.u2 = ub;
  map.v1 = va;
  map.v2 = vb;
  replacePoints(map.points, fresh);
  for (GLint i = 0; i < uorder; ++i) {
    for (GLint j = 0; j < vorder; ++j) {
      const T* point =
          points + static_cast<std::ptrdiff_t>(i) * ustride + static_cast<std::ptrdiff_t>(j) * vstride;
      GLfloat* out = fresh + (static_cast<std::size_t>(i) * vorder + j) * components;
      for (GLint c = 0; c < components; ++c) out[c] = static_cast<GLfloat>(point[c]);
    }
  }
}

template <typename T>
void mapGrid1(GLint n, T u1, T u2) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (n < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_EVAL_BIT);
  _qlOgl_applyMapGrid1f(context, n, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2));
}

template <typename T>
void mapGrid2(GLint un, T u1, T u2, GLint vn, T v1, T v2) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (un < 0 || vn < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_EVAL_BIT);
  _qlOgl_applyMapGrid2f(context, un, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2), vn,
                        static_cast<GLfloat>(v1), static_cast<GLfloat>(v2));
}

}  // namespace

void _qlOgl_map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points) {
  map1(target, u1, u2, stride, order, points);
}
void _qlOgl_map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points) {
  map1(target, u1, u2, stride, order, points);
}
void _qlOgl_map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                  GLint vstride, GLint vorder, const GLfloat* points) {
  map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
void _qlOgl_map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2,
                  GLint vstride, GLint vorder, const GLdouble* points) {
  map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
void _qlOgl_mapGrid1f(GLint un, GLfloat u1, GLfloat u2) { mapGrid1(un, u1, u2); }
void _qlOgl_mapGrid1d(GLint un, GLdouble u1, GLdouble u2) { mapGrid1(un, u1, u2); }
void _qlOgl_mapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2) {
  mapGrid2(un, u1, u2, vn, v1, v2);
}
void _qlOgl_mapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
  mapGrid2(un, u1, u2, vn, v1, v2);
}

void _qlOgl_applyMapGrid1f(IcdContext* context, GLint n, GLfloat u1, GLfloat u2) {
  context->ogl->eval.mapGrid1 = OglMapGrid1{u1, u2, n};
}
void _qlOgl_applyMapGrid2f(IcdContext* context, GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2) {
  context->ogl->eval.mapGrid2 = OglMapGrid2{u1, u2, un, v1, v2, vn};
}

// ---------------------------------------------------------------------------
// Evaluation.

namespace {

// The map kinds by their place in the target order.
enum MapKindIndex : int {
  kColor4,
  kIndex,
  kNormal,
  kTexCoord1,
  kTexCoord2,
  kTexCoord3,
  kTexCoord4,
  kVertex3,
  kVertex4,
};

// The current values an evaluation command sends again when it is done: the
// colour (in colour-index mode the index in its first element), the texture
// coordinates and the normal.
struct OglEvalSaved {
  GLfloat color[4];
  GLfloat texCoord[4];
  GLfloat normal[3];
  BYTE colorIndex;
};

// OglEvalVertex::flags.
constexpr DWORD kHasColor = 0x1;  // colour or index
constexpr DWORD kHasNormal = 0x2;
constexpr DWORD kHasTexCoord = 0x4;
constexpr DWORD kHasVertex3 = 0x8;
constexpr DWORD kHasVertex4 = 0x10;
constexpr DWORD kCrossProduct = 0x20;  // the normal not yet normalised

// One evaluated vertex as a mesh keeps it for the next row.
struct OglEvalVertex {
  DWORD flags;
  GLfloat color[4];  // the index in the first element
  GLfloat normal[3];
  GLfloat texCoord[4];
  GLfloat vertex[4];
  int texComponents;  // the components of the texture-coordinate map
};

// The mesh row caches.
constexpr std::int64_t kFillCache = 1024;
constexpr std::int64_t kLineCache = 1025;

// What the evaluation of one command reads, taken once.
struct Evaluator {
  const OglContext* ogl;
  const GlobContext* glob;
  OcmContext* ocm;
  DWORD enables;
  bool lighting;
  bool colorIndex;

  bool map1On(int kind) const { return (enables & (OGL_ENABLE0_MAP1_FIRST << kind)) != 0; }
  bool map2On(int kind) const { return (enables & (OGL_ENABLE0_MAP2_FIRST << kind)) != 0; }
  bool autoNormal() const { return (enables & OGL_ENABLE0_AUTO_NORMAL) != 0; }
};

Evaluator evaluatorOf(IcdContext* context) {
  const OglContext* ogl = context->ogl;
  return Evaluator{ogl, context->glob, context->ocm, ogl->enable.enableWord0, (ogl->enable.enableWord1 & OGL_ENABLE1_LIGHTING) != 0,
                   ogl->visual.isRgba == 0};
}

// One direction's part of the basis cache.
struct BasisCache {
  float& param;
  DWORD& order;
  DWORD& kind;
  float* basis;
  float* deriv;
};
constexpr DWORD kValuesAndDerivatives = 1;
constexpr DWORD kValuesOnly = 2;

BasisCache cacheU(OcmContext* ocm) {
  return {ocm->evalParamU, ocm->evalOrderU, ocm->evalKindU, ocm->evalBasisU, ocm->evalDerivU};
}
BasisCache cacheV(OcmContext* ocm) {
  return {ocm->evalParamV, ocm->evalOrderV, ocm->evalKindV, ocm->evalBasisV, ocm->evalDerivV};
}

// Raises the Bernstein basis b of `degree` at t by one degree, in place;
// every value is rounded to single precision when it is formed.
inline void raiseBasis(float* b, int degree, double t, double oneMinusT) {
  float previous = b[0];
  b[0] = static_cast<float>(oneMinusT * previous);
  for (int k = 1; k <= degree; ++k) {
    const float value = b[k];
    b[k] = static_cast<float>(oneMinusT * value + t * previous);
    previous = value;
  }
  b[degree + 1] = static_cast<float>(t * previous);
}

// The basis b of degree order - 1 at t, and with d its derivatives.
void computeBasis(float t, GLint order, float* b, float* d) {
  // 1 - t is rounded to single precision first.
  const double oneMinusT = 1.0f - t;
  b[0] = 1.0f;
  int degree = 0;
  if (d != nullptr) {
    for (; degree < order - 2; ++degree) raiseBasis(b, degree, t, oneMinusT);
    if (order == 1) {
      d[0] = 0.0f;
    } else {
      d[0] = -b[0];
      for (int k = 1; k < order - 1; ++k) d[k] = b[k - 1] - b[k];
      d[order - 1] = b[order - 2];
    }
  }
  for (; degree < order - 1; ++degree) raiseBasis(b, degree, t, oneMinusT);
}

// The basis of degree order - 1 at t (with the derivatives when asked),
// computed unless the cache holds it.
void basisAt(const BasisCache& cache, float t, GLint order, bool derivatives) {
  const auto n = static_cast<DWORD>(order);
  if (cache.order == n && cache.param == t && (!derivatives || cache.kind == kValuesAndDerivatives)) return;
  computeBasis(t, order, cache.basis, derivatives ? cache.deriv : nullptr);
  cache.param = t;
  cache.order = n;
  cache.kind = derivatives ? kValuesAndDerivatives : kValuesOnly;
}

// A one-dimensional map at u into out (its components); nothing for an
// empty domain.
void evalMap1(const Evaluator& e, const OglMap1& map, float u, float* out) {
  if (map.u1 == map.u2) return;
  const float t = (u - map.u1) / (map.u2 - map.u1);
  const BasisCache cache = cacheU(e.ocm);
  basisAt(cache, t, map.order, false);
  const GLint components = map.components;
  for (GLint c = 0; c < components; ++c) {
    float sum = 0.0f;
    for (GLint j = 0; j < map.order; ++j) sum += cache.basis[j] * map.points[j * components + c];
    out[c] = sum;
  }
}

// The sums of a two-dimensional map over its bases: for each component the
// inner sum over j in double precision, rounded to single precision, then
// accumulated over i in single precision; with the derivatives also the
// sums with the derivative values of either direction. The inner sums
// depend on v alone, the outer ones on u: a mesh keeps the inner sums of
// each grid column.

// The floats an i's inner sums take: three components are kept as four
// (the fourth 0), so that the outer sums take them a vector at a time.
template <int Components>
constexpr int kInnerStride = Components == 3 ? 4 : Components;

// The inner sums of every i (uOrder x the stride, and with the v
// derivatives the same again).
template <bool Derivatives, int Components>
void innerSums(const OglMap2& map, const float* bv, const float* dv, float* inner, float* innerV) {
  constexpr int components = Components;
  constexpr int stride = kInnerStride<Components>;
  const GLfloat* point = map.points;
  for (GLint i = 0; i < map.uOrder; ++i) {
    double sum[Components] = {};
    double sumV[Components] = {};
    for (GLint j = 0; j < map.vOrder; ++j, point += components) {
      const double b = bv[j];
#pragma GCC unroll 4
      for (int c = 0; c < components; ++c) sum[c] += b * point[c];
      if constexpr (Derivatives) {
        const double d = dv[j];
#pragma GCC unroll 4
        for (int c = 0; c < components; ++c) sumV[c] += d * point[c];
      }
    }
#pragma GCC unroll 4
    for (int c = 0; c < stride; ++c) {
      inner[i * stride + c] = c < components ? static_cast<float>(sum[c]) : 0.0f;
      if constexpr (Derivatives) innerV[i * stride + c] = c < components ? static_cast<float>(sumV[c]) : 0.0f;
    }
  }
}

// The outer sums over i of the inner sums. The derivatives are stored as
// four floats (du and dv hold four; the missing ones stay 0). Three and four
// components go a vector at a time: each lane takes the same steps as its
// component alone.
template <bool Derivatives, int Components>
[[gnu::always_inline]] inline void outerSums(GLint uOrder, const float* bu, const float* du, const float* inner,
                                             const float* innerV, float* p, float* pu, float* pv) {
  if constexpr (Components >= 3) {
    __m128 sum = _mm_setzero_ps();
    __m128 sumU = _mm_setzero_ps();
    __m128 sumV = _mm_setzero_ps();
    for (GLint i = 0; i < uOrder; ++i) {
      const __m128 b = _mm_set1_ps(bu[i]);
      const __m128 value = _mm_loadu_ps(inner + 4 * i);
      sum = _mm_add_ps(sum, _mm_mul_ps(b, value));
      if constexpr (Derivatives) {
        sumU = _mm_add_ps(sumU, _mm_mul_ps(_mm_set1_ps(du[i]), value));
        sumV = _mm_add_ps(sumV, _mm_mul_ps(b, _mm_loadu_ps(innerV + 4 * i)));
      }
    }
    // Stored from the register: through memory, the reads of the three
    // would wait for the store of the four.
    if constexpr (Components == 4) {
      _mm_storeu_ps(p, sum);
    } else {
      _mm_storel_pi(reinterpret_cast<__m64*>(p), sum);
      _mm_store_ss(p + 2, _mm_movehl_ps(sum, sum));
    }
    if constexpr (Derivatives) {
      _mm_storeu_ps(pu, sumU);
      _mm_storeu_ps(pv, sumV);
    }
  } else {
    float sum[Components] = {};
    float sumU[4] = {};
    float sumV[4] = {};
    for (GLint i = 0; i < uOrder; ++i) {
      const float b = bu[i];
      const float* value = inner + i * Components;
#pragma GCC unroll 4
      for (int c = 0; c < Components; ++c) {
        sum[c] += b * value[c];
        if constexpr (Derivatives) {
          sumU[c] += du[i] * value[c];
          sumV[c] += b * innerV[i * Components + c];
        }
      }
    }
    std::copy_n(sum, Components, p);
    if constexpr (Derivatives) {
      // One store each, which the reads of the cross product take whole.
      _mm_storeu_ps(pu, _mm_setr_ps(sumU[0], sumU[1], sumU[2], sumU[3]));
      _mm_storeu_ps(pv, _mm_setr_ps(sumV[0], sumV[1], sumV[2], sumV[3]));
    }
  }
}

// The outer sums of a map of any components.
template <bool Derivatives>
[[gnu::always_inline]] inline void outerSumsOf(const OglMap2& map, const float* bu, const float* du,
                                               const float* inner, const float* innerV, float* p, float* pu,
                                               float* pv) {
  switch (map.components) {
    case 3:
      outerSums<Derivatives, 3>(map.uOrder, bu, du, inner, innerV, p, pu, pv);
      break;
    case 4:
      outerSums<Derivatives, 4>(map.uOrder, bu, du, inner, innerV, p, pu, pv);
      break;
    case 2:
      outerSums<Derivatives, 2>(map.uOrder, bu, du, inner, innerV, p, pu, pv);
      break;
    default:
      outerSums<Derivatives, 1>(map.uOrder, bu, du, inner, innerV, p, pu, pv);
      break;
  }
}

// The columns of a row taken kPcmLanes at a time.
using EvalLanes = PcmGroupOf<float>::type;
constexpr std::size_t kRowBlock = 128;
// A block's sums, a component to an array, one column a lane.
using BlockLanes = float[4][kRowBlock + kPcmLanes];

// outerSums over the columns lo .. lo + m - 1 (m at most kRowBlock) at
// once: `lanes` holds each (i, component)'s inner sums of every column in
// a row of `stride` floats (and with the derivatives the v derivatives'
// rows after the values'). Column lo + j goes to lane j of the block: each
// lane takes the steps outerSums takes for its column alone.
template <bool Derivatives, int Components>
QL_PCM_INLINE inline void laneSums(GLint uOrder, const float* bu, const float* dBu, const float* lanes,
                                   std::size_t stride, std::size_t lo, std::size_t m, BlockLanes& value,
                                   BlockLanes& du, BlockLanes& dv) {
  const std::size_t perI = Components * stride;
  const float* lanesV = lanes + static_cast<std::size_t>(uOrder) * perI;
  for (std::size_t at = 0; at < m; at += kPcmLanes) {
    EvalLanes sum[Components] = {};
    EvalLanes sumU[Components] = {};
    EvalLanes sumV[Components] = {};
    for (GLint i = 0; i < uOrder; ++i) {
      const float b = bu[i];
      const std::size_t from = static_cast<std::size_t>(i) * perI + lo + at;
#pragma GCC unroll 4
      for (int k = 0; k < Components; ++k) {
        EvalLanes v;
        std::memcpy(&v, lanes + from + k * stride, sizeof v);
        sum[k] = sum[k] + b * v;
        if constexpr (Derivatives) {
          sumU[k] = sumU[k] + dBu[i] * v;
          EvalLanes w;
          std::memcpy(&w, lanesV + from + k * stride, sizeof w);
          sumV[k] = sumV[k] + b * w;
        }
      }
    }
#pragma GCC unroll 4
    for (int k = 0; k < Components; ++k) {
      std::memcpy(value[k] + at, &sum[k], sizeof sum[k]);
      if constexpr (Derivatives) {
        std::memcpy(du[k] + at, &sumU[k], sizeof sumU[k]);
        std::memcpy(dv[k] + at, &sumV[k], sizeof sumV[k]);
      }
    }
  }
}

template <bool Derivatives, int Components>
void sumMap2(const OglMap2& map, const BasisCache& cu, const BasisCache& cv, float* p, float* du, float* dv) {
  float inner[kMaxOrder * kInnerStride<Components>];
  float innerV[kMaxOrder * kInnerStride<Components>];
  innerSums<Derivatives, Components>(map, cv.basis, cv.deriv, inner, innerV);
  outerSums<Derivatives, Components>(map.uOrder, cu.basis, cu.deriv, inner, innerV, p, du, dv);
}

using SumMap2 = void (*)(const OglMap2&, const BasisCache&, const BasisCache&, float*, float*, float*);

// A two-dimensional map at (u, v) into p, and with du and dv its partial
// derivatives (by the normalised parameters); nothing for an empty domain.
void evalMap2(const Evaluator& e, const OglMap2& map, float u, float v, float* p, float* du = nullptr,
              float* dv = nullptr) {
  if (map.u1 == map.u2 || map.v1 == map.v2) return;
  const bool derivatives = du != nullptr;
  const float t = (u - map.u1) / (map.u2 - map.u1);
  const float s = (v - map.v1) / (map.v2 - map.v1);
  const BasisCache cu = cacheU(e.ocm);
  const BasisCache cv = cacheV(e.ocm);
  basisAt(cu, t, map.uOrder, derivatives);
  basisAt(cv, s, map.vOrder, derivatives);
  constexpr SumMap2 kSums[2][4] = {
      {sumMap2<false, 1>, sumMap2<false, 2>, sumMap2<false, 3>, sumMap2<false, 4>},
      {sumMap2<true, 1>, sumMap2<true, 2>, sumMap2<true, 3>, sumMap2<true, 4>},
  };
  kSums[derivatives ? 1 : 0][map.components - 1](map, cu, cv, p, du, dv);
}

// An evaluated colour as it is sent: without lighting each component is
// clamped to [0, 1] on its bit pattern (-0 giving 0).
void clampColor(const Evaluator& e, float* color) {
  if (e.lighting) return;
  for (int i = 0; i < 4; ++i) color[i] = _qlOgl_clampUnit(color[i]) + 0.0f;
}

// The highest enabled texture-coordinate kind of a dimension, or -1.
template <typename Enabled>
int texCoordKind(Enabled enabled) {
  for (int kind = kTexCoord4; kind >= kTexCoord1; --kind) {
    if (enabled(kind)) return kind;
  }
  return -1;
}

// Where an evaluation's calls go: the exported entries, or, between the
// glBegin and glEnd of a mesh's strip, the procedures the exports would
// reach (the table does not change inside a primitive).
struct Sends {
  void (*normal)(const GLfloat*);
  void (*color)(const GLfloat*);
  void (*index)(GLfloat);
  void (*texCoord[4])(const GLfloat*);  // by components
  void (*vertex3)(const GLfloat*);
  void (*vertex4)(const GLfloat*);
};

constexpr Sends kExports = {glNormal3fv,   glColor4fv,    glIndexf,    {glTexCoord1fv, glTexCoord2fv, glTexCoord3fv, glTexCoord4fv},
                            glVertex3fv, glVertex4fv};

consteval int slotNamed(std::string_view name) {
  for (const OcmProcEntry& entry : kOcmProcEntries) {
    if (name == entry.name) return entry.slot;
  }
  return -1;
}

template <typename Proc>
Proc tableProc(const GlobContext* glob, int slot) {
  return reinterpret_cast<Proc>(glob->procTable.slots[slot]);
}

// The current table's procedures of the calls an evaluation makes.
Sends tableSends(const GlobContext* glob) {
  using Vector = void (*)(const GLfloat*);
  return {tableProc<Vector>(glob, slotNamed("glNormal3fv")),
          tableProc<Vector>(glob, slotNamed("glColor4fv")),
          tableProc<void (*)(GLfloat)>(glob, slotNamed("glIndexf")),
          {tableProc<Vector>(glob, slotNamed("glTexCoord1fv")), tableProc<Vector>(glob, slotNamed("glTexCoord2fv")),
           tableProc<Vector>(glob, slotNamed("glTexCoord3fv")), tableProc<Vector>(glob, slotNamed("glTexCoord4fv"))},
          tableProc<Vector>(glob, slotNamed("glVertex3fv")),
          tableProc<Vector>(glob, slotNamed("glVertex4fv"))};
}

[[gnu::always_inline]] inline void sendTexCoord(const Sends& to, int components, const GLfloat* texCoord) {
  to.texCoord[components >= 1 && components <= 3 ? components - 1 : 3](texCoord);
}

// The colour or index step of an emission.
template <typename Enabled, typename Eval>
void emitColor(const Evaluator& e, Enabled enabled, Eval eval, OglEvalVertex& out) {
  if (e.colorIndex) {
    if (!enabled(kIndex)) return;
    eval(kIndex, out.color);
    glIndexf(out.color[0]);
  } else {
    if (!enabled(kColor4)) return;
    eval(kColor4, out.color);
    clampColor(e, out.color);
    glColor4fv(out.color);
  }
  out.flags |= kHasColor;
}

// The texture-coordinate step: missing components are s, t, r = 0, q = 1.
template <typename Enabled, typename Eval>
void emitTexCoord(Enabled enabled, Eval eval, OglEvalVertex& out) {
  const int kind = texCoordKind(enabled);
  if (kind < 0) return;
  out.texCoord[0] = 0.0f;
  out.texCoord[1] = 0.0f;
  out.texCoord[2] = 0.0f;
  out.texCoord[3] = 1.0f;
  eval(kind, out.texCoord);
  sendTexCoord(kExports, kMapKinds[kind].components, out.texCoord);
  out.flags |= kHasTexCoord;
}

[[gnu::always_inline]] inline void sendVertex(const Sends& to, const OglEvalVertex& v) {
  if ((v.flags & kHasVertex4) != 0) {
    to.vertex4(v.vertex);
  } else if ((v.flags & kHasVertex3) != 0) {
    to.vertex3(v.vertex);
  }
}

// The one-dimensional emission at u.
void emit1(const Evaluator& e, float u, OglEvalVertex& out) {
  auto enabled = [&e](int kind) { return e.map1On(kind); };
  auto eval = [&e, u](int kind, float* into) { evalMap1(e, e.ogl->map1[kind], u, into); };
  emitColor(e, enabled, eval, out);
  emitTexCoord(enabled, eval, out);
  if (enabled(kNormal)) {
    eval(kNormal, out.normal);
    glNormal3fv(out.normal);
    out.flags |= kHasNormal;
  }
  if (enabled(kVertex4)) {
    eval(kVertex4, out.vertex);
    out.flags |= kHasVertex4;
  } else if (enabled(kVertex3)) {
    eval(kVertex3, out.vertex);
    out.flags |= kHasVertex3;
  }
  sendVertex(kExports, out);
}

// The cross product of a point's partial derivatives (x, y, z in the low
// lanes), the direction of its generated normal. Of a four-component point,
// the derivatives of the projected point, up to a common factor.
[[gnu::always_inline]] inline __m128 generatedCross(const float* p, float* du, float* dv, bool vertex4) {
  if (vertex4) {
    for (int k = 0; k < 3; ++k) {
      du[k] = p[3] * du[k] - du[3] * p[k];
      dv[k] = p[3] * dv[k] - dv[3] * p[k];
    }
  }
  // du x dv: du[1] dv[2] - dv[1] du[2], dv[0] du[2] - du[0] dv[2],
  // du[0] dv[1] - dv[0] du[1], a lane each (the products commute).
  const __m128 u = _mm_loadu_ps(du);
  const __m128 v = _mm_loadu_ps(dv);
  const __m128 u120 = _mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 u201 = _mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 v120 = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 v201 = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2));
  return _mm_sub_ps(_mm_mul_ps(u120, v201), _mm_mul_ps(v120, u201));
}

// The two-dimensional evaluation through eval2(kind, into, du, dv), which
// evaluates a map (with its partial derivatives where du is given): what
// send2 then sends. With Deferred, a generated normal is left as the cross
// product (flagged) for finishNormal.
template <bool Deferred = false, typename Eval2>
void compute2(const Evaluator& e, Eval2 eval2, OglEvalVertex& out) {
  auto enabled = [&e](int kind) { return e.map2On(kind); };
  auto eval = [&eval2](int kind, float* into) { eval2(kind, into, nullptr, nullptr); };
  const int vertexKind = enabled(kVertex4) ? kVertex4 : enabled(kVertex3) ? kVertex3 : -1;
  if (e.autoNormal()) {
    if (vertexKind >= 0) {
      float du[4] = {};
      float dv[4] = {};
      eval2(vertexKind, out.vertex, du, dv);
      const __m128 product = generatedCross(out.vertex, du, dv, vertexKind == kVertex4);
      if constexpr (Deferred) {
        // Straight from the register: a store and reload of the product
        // would wait for the store.
        out.normal[0] = _mm_cvtss_f32(product);
        out.normal[1] = _mm_cvtss_f32(_mm_shuffle_ps(product, product, _MM_SHUFFLE(1, 1, 1, 1)));
        out.normal[2] = _mm_cvtss_f32(_mm_movehl_ps(product, product));
        out.flags |= kCrossProduct;
      } else {
        GLfloat cross[4];
        _mm_storeu_ps(cross, product);
        _qlOgl_normalize3(cross, out.normal);
      }
      out.flags |= kHasNormal;
    }
  } else {
    if (enabled(kNormal)) {
      eval(kNormal, out.normal);
      out.flags |= kHasNormal;
    }
    if (vertexKind >= 0) eval(vertexKind, out.vertex);
  }
  if (vertexKind >= 0) out.flags |= vertexKind == kVertex4 ? kHasVertex4 : kHasVertex3;
  if (e.colorIndex ? enabled(kIndex) : enabled(kColor4)) {
    if (e.colorIndex) {
      eval(kIndex, out.color);
    } else {
      eval(kColor4, out.color);
      clampColor(e, out.color);
    }
    out.flags |= kHasColor;
  }
  if (const int kind = texCoordKind(enabled); kind >= 0) {
    out.texCoord[0] = 0.0f;
    out.texCoord[1] = 0.0f;
    out.texCoord[2] = 0.0f;
    out.texCoord[3] = 1.0f;
    eval(kind, out.texCoord);
    out.texComponents = kMapKinds[kind].components;
    out.flags |= kHasTexCoord;
  }
}

// The generated normals of a row of deferred evaluations (at most
// kFillCache), normalised together.
void finishNormals(OglEvalVertex* row, std::size_t count) {
  GLfloat x[kFillCache];
  GLfloat y[kFillCache];
  GLfloat z[kFillCache];
  std::size_t crossed = 0;
  for (const OglEvalVertex& v : std::span(row, count)) {
    if ((v.flags & kCrossProduct) == 0) continue;
    x[crossed] = v.normal[0];
    y[crossed] = v.normal[1];
    z[crossed] = v.normal[2];
    ++crossed;
  }
  if (crossed == 0) return;
  _qlOgl_normalize3Rows(crossed, x, y, z);
  std::size_t at = 0;
  for (OglEvalVertex& v : std::span(row, count)) {
    if ((v.flags & kCrossProduct) == 0) continue;
    v.normal[0] = x[at];
    v.normal[1] = y[at];
    v.normal[2] = z[at];
    ++at;
    v.flags &= ~kCrossProduct;
  }
}

// A two-dimensional evaluation sent: the normal, the colour or index, the
// texture coordinates by their map's components, the vertex.
[[gnu::always_inline]] inline void send2(const Evaluator& e, const Sends& to, const OglEvalVertex& v) {
  if ((v.flags & kHasNormal) != 0) to.normal(v.normal);
  if ((v.flags & kHasColor) != 0) {
    if (e.colorIndex) {
      to.index(v.color[0]);
    } else {
      to.color(v.color);
    }
  }
  if ((v.flags & kHasTexCoord) != 0) sendTexCoord(to, v.texComponents, v.texCoord);
  sendVertex(to, v);
}

// The two-dimensional emission at (u, v).
void emit2(const Evaluator& e, float u, float v, OglEvalVertex& out) {
  compute2(
      e,
      [&e, u, v](int kind, float* into, float* du, float* dv) { evalMap2(e, e.ogl->map2[kind], u, v, into, du, dv); },
      out);
  send2(e, kExports, out);
}

// A cached vertex sent again.
[[gnu::always_inline]] inline void resend(const Evaluator& e, const Sends& to, const OglEvalVertex& v) {
  if ((v.flags & kHasColor) != 0) {
    if (e.colorIndex) {
      to.index(v.color[0]);
    } else {
      to.color(v.color);
    }
  }
  if ((v.flags & kHasTexCoord) != 0) to.texCoord[3](v.texCoord);
  if ((v.flags & kHasNormal) != 0) to.normal(v.normal);
  sendVertex(to, v);
}

// The current values, brought up to date first.
OglEvalSaved saveCurrent(IcdContext* context) {
  _qlPcm_flushVertices(context);
  const OglCurrentState& current = context->ogl->current;
  OglEvalSaved saved{};
  saved.colorIndex = context->ogl->visual.isRgba == 0 ? 1 : 0;
  if (saved.colorIndex != 0) {
    saved.color[0] = static_cast<GLfloat>(current.currentIndex);
  } else {
    std::copy_n(current.currentColor, 4, saved.color);
  }
  std::copy_n(current.currentTexCoord, 4, saved.texCoord);
  std::copy_n(current.currentNormal, 3, saved.normal);
  return saved;
}

void restoreCurrent(const OglEvalSaved& saved) {
  if (saved.colorIndex != 0) {
    glIndexf(saved.color[0]);
  } else {
    glColor4fv(saved.color);
  }
  glNormal3fv(saved.normal);
  glTexCoord4fv(saved.texCoord);
}

// The parameter of grid index i on the grid (a1, a2, n): from a1 by steps
// of (a2 - a1) / n, and a2 exactly from i = n on.
float gridParam(float a1, float a2, GLint n, std::int64_t i) {
  if (i >= n) return a2;
  const auto step = static_cast<float>((static_cast<double>(a2) - a1) / n);
  return static_cast<float>(static_cast<double>(i) * step + a1);
}

float gridU1(const OglContext* ogl, std::int64_t i) {
  const OglMapGrid1& g = ogl->eval.mapGrid1;
  return gridParam(g.u1, g.u2, g.n, i);
}
float gridU2(const OglContext* ogl, std::int64_t i) {
  const OglMapGrid2& g = ogl->eval.mapGrid2;
  return gridParam(g.u1, g.u2, g.un, i);
}
float gridV2(const OglContext* ogl, std::int64_t j) {
  const OglMapGrid2& g = ogl->eval.mapGrid2;
  return gridParam(g.v1, g.v2, g.vn, j);
}

// The maps of a mesh evaluated on its grid: for each map in use, the basis
// of every grid row's u and the inner sums of every grid column's v, each
// computed once (the values are those a point's own evaluation gives).
// Grids of more rows or columns than a row cache holds are evaluated point
// by point.
class MeshMaps {
 public:
  static constexpr std::int64_t kMaxLines = kLineCache;

  MeshMaps(const Evaluator& e, std::int64_t i1, std::int64_t i2, std::int64_t j1, std::int64_t j2)
      : e_(e), i1_(i1), j1_(j1), rows_(i2 - i1 + 1), columns_(j2 - j1 + 1) {
    cached_ = rows_ > 0 && columns_ > 0 && rows_ <= kMaxLines && columns_ <= kMaxLines;
  }

  // The evaluations of row i at columns j, j - 1, ... (as many as `row`
  // holds, at most kFillCache), unsent: the values of compute(i, j - n) for
  // each n. A row within the grid takes one map at a time over the whole
  // row, the generated normals normalised together.
  void computeRow(std::int64_t i, std::int64_t j, OglEvalVertex* row, std::size_t n) {
    const auto count = static_cast<std::int64_t>(n);
    std::fill_n(row, n, OglEvalVertex{});
    if (!cached_ || i < i1_ || i - i1_ >= rows_ || j - j1_ >= columns_ || j - count + 1 < j1_) {
      for (std::size_t column = 0; column < n; ++column) {
        compute<true>(i, j - static_cast<std::int64_t>(column), row[column]);
      }
      finishNormals(row, n);
      return;
    }
    const auto r = static_cast<std::size_t>(i - i1_);
    const auto first = static_cast<std::size_t>(j - j1_);
    auto enabled = [this](int kind) { return e_.map2On(kind); };
    const int vertexKind = enabled(kVertex4) ? kVertex4 : enabled(kVertex3) ? kVertex3 : -1;
    DWORD flags = 0;
    if (e_.autoNormal()) {
      if (vertexKind >= 0 && laned(vertexKind, true)) {
        if (vertexKind == kVertex4) {
          crossRow<4>(vertexKind, r, first, row, n);
        } else {
          crossRow<3>(vertexKind, r, first, row, n);
        }
        flags |= kHasNormal;
      } else if (vertexKind >= 0) {
        // An empty map, or one whose grid sums have no memory: a block of
        // columns at a time, the points with their derivatives, the cross
        // products, then the normals.
        constexpr std::size_t kBlock = 128;
        for (std::size_t start = 0; start < n; start += kBlock) {
          const std::size_t m = std::min(kBlock, n - start);
          OglEvalVertex* block = row + start;
          float du[4 * kBlock];
          float dv[4 * kBlock];
          evalRow<true>(vertexKind, r, first - start, m, [block](std::size_t c) { return block[c].vertex; }, du, dv);
          GLfloat x[kBlock];
          GLfloat y[kBlock];
          GLfloat z[kBlock];
          for (std::size_t c = 0; c < m; ++c) {
            const __m128 cross = generatedCross(block[c].vertex, du + 4 * c, dv + 4 * c, vertexKind == kVertex4);
            x[c] = _mm_cvtss_f32(cross);
            y[c] = _mm_cvtss_f32(_mm_shuffle_ps(cross, cross, _MM_SHUFFLE(1, 1, 1, 1)));
            z[c] = _mm_cvtss_f32(_mm_movehl_ps(cross, cross));
          }
          _qlOgl_normalize3Rows(m, x, y, z);
          for (std::size_t c = 0; c < m; ++c) {
            block[c].normal[0] = x[c];
            block[c].normal[1] = y[c];
            block[c].normal[2] = z[c];
          }
        }
        flags |= kHasNormal;
      }
    } else {
      if (enabled(kNormal)) {
        evalRow<false>(kNormal, r, first, n, [row](std::size_t c) { return row[c].normal; });
        flags |= kHasNormal;
      }
      if (vertexKind >= 0) evalRow<false>(vertexKind, r, first, n, [row](std::size_t c) { return row[c].vertex; });
    }
    if (vertexKind >= 0) flags |= vertexKind == kVertex4 ? kHasVertex4 : kHasVertex3;
    if (e_.colorIndex ? enabled(kIndex) : enabled(kColor4)) {
      evalRow<false>(e_.colorIndex ? kIndex : kColor4, r, first, n, [row](std::size_t c) { return row[c].color; });
      if (!e_.colorIndex) {
        for (std::size_t c = 0; c < n; ++c) clampColor(e_, row[c].color);
      }
      flags |= kHasColor;
    }
    if (const int kind = texCoordKind(enabled); kind >= 0) {
      for (std::size_t c = 0; c < n; ++c) {
        row[c].texCoord[3] = 1.0f;
        row[c].texComponents = kMapKinds[kind].components;
      }
      evalRow<false>(kind, r, first, n, [row](std::size_t c) { return row[c].texCoord; });
      flags |= kHasTexCoord;
    }
    for (OglEvalVertex& v : std::span(row, n)) v.flags = flags;
  }

  // The evaluation at grid point (i, j), unsent.
  template <bool Deferred = false>
  void compute(std::int64_t i, std::int64_t j, OglEvalVertex& out) {
    if (!cached_ || i < i1_ || i - i1_ >= rows_ || j < j1_ || j - j1_ >= columns_) {
      const float u = gridU2(e_.ogl, i);
      const float v = gridV2(e_.ogl, j);
      compute2<Deferred>(
          e_,
          [this, u, v](int kind, float* into, float* du, float* dv) {
            evalMap2(e_, e_.ogl->map2[kind], u, v, into, du, dv);
          },
          out);
      return;
    }
    const std::size_t row = static_cast<std::size_t>(i - i1_);
    const std::size_t column = static_cast<std::size_t>(j - j1_);
    compute2<Deferred>(
        e_,
        [this, row, column](int kind, float* into, float* du, float* dv)
            __attribute__((always_inline)) { eval(kind, row, column, into, du, dv); },
        out);
  }

  // The emission at grid point (i, j).
  void emit(std::int64_t i, std::int64_t j, OglEvalVertex& out, const Sends& to = kExports) {
    compute(i, j, out);
    send2(e_, to, out);
  }

 private:
  // One map's grid values.
  struct Grid {
    bool built = false;
    bool derivatives = false;
    bool empty = false;
    bool unheld = false;          // no memory: evaluated point by point
    std::vector<float> rowBasis;  // rows x uOrder, then the derivatives
    std::vector<float> inner;     // columns x uOrder x components
    std::vector<float> innerV;
    // The same sums by (i, component), a row of laneStride floats each
    // holding every column (zeros past the last), the v derivatives' rows
    // after the values'.
    std::vector<float> lanes;
    std::size_t laneStride = 0;
  };

  void build(int kind, bool derivatives) {
    Grid& g = grids_[kind];
    const OglMap2& map = e_.ogl->map2[kind];
    g.built = true;
    g.derivatives = derivatives;
    g.empty = map.u1 == map.u2 || map.v1 == map.v2;
    if (g.empty) return;
    const auto uOrder = static_cast<std::size_t>(map.uOrder);
    const auto perColumn = uOrder * static_cast<std::size_t>(map.components == 3 ? 4 : map.components);
    const auto rows = static_cast<std::size_t>(rows_);
    const auto columns = static_cast<std::size_t>(columns_);
    const auto components = static_cast<std::size_t>(map.components);
    // A group of lanes may start at the last column.
    g.laneStride = columns + kPcmLanes;
    try {
      g.rowBasis.assign(rows * uOrder * 2, 0.0f);
      g.inner.assign(columns * perColumn, 0.0f);
      g.innerV.assign(derivatives ? columns * perColumn : perColumn, 0.0f);
      g.lanes.assign((derivatives ? 2 : 1) * uOrder * components * g.laneStride, 0.0f);
    } catch (const std::bad_alloc&) {
      g.unheld = true;
      return;
    }
    for (std::size_t r = 0; r < rows; ++r) {
      const float u = gridU2(e_.ogl, i1_ + static_cast<std::int64_t>(r));
      const float t = (u - map.u1) / (map.u2 - map.u1);
      float b[kMaxOrder + 1];
      float d[kMaxOrder + 1];
      computeBasis(t, map.uOrder, b, derivatives ? d : nullptr);
      std::copy_n(b, uOrder, g.rowBasis.data() + r * uOrder);
      if (derivatives) std::copy_n(d, uOrder, g.rowBasis.data() + (rows + r) * uOrder);
    }
    using Inner = void (*)(const OglMap2&, const float*, const float*, float*, float*);
    constexpr Inner kInner[2][4] = {
        {innerSums<false, 1>, innerSums<false, 2>, innerSums<false, 3>, innerSums<false, 4>},
        {innerSums<true, 1>, innerSums<true, 2>, innerSums<true, 3>, innerSums<true, 4>},
    };
    for (std::size_t c = 0; c < columns; ++c) {
      const float v = gridV2(e_.ogl, j1_ + static_cast<std::int64_t>(c));
      const float s = (v - map.v1) / (map.v2 - map.v1);
      float b[kMaxOrder + 1];
      float d[kMaxOrder + 1];
      computeBasis(s, map.vOrder, b, derivatives ? d : nullptr);
      kInner[derivatives ? 1 : 0][map.components - 1](map, b, d, g.inner.data() + c * perColumn,
                                                       g.innerV.data() + (derivatives ? c * perColumn : 0));
    }
    const std::size_t stride = perColumn / uOrder;
    const std::size_t valueRows = uOrder * components;
    for (std::size_t c = 0; c < columns; ++c) {
      for (std::size_t i = 0; i < uOrder; ++i) {
        for (std::size_t k = 0; k < components; ++k) {
          const std::size_t from = c * perColumn + i * stride + k;
          const std::size_t to = (i * components + k) * g.laneStride + c;
          g.lanes[to] = g.inner[from];
          if (derivatives) g.lanes[valueRows * g.laneStride + to] = g.innerV[from];
        }
      }
    }
  }

  // Whether map `kind`'s sums over a row may be taken from its lanes.
  bool laned(int kind, bool derivatives) {
    Grid& g = grids_[kind];
    if (!g.built || (derivatives && !g.derivatives)) build(kind, derivatives);
    return !g.unheld && !g.empty;
  }

  // The block of n columns of row r (n at most kRowBlock) ending at column
  // `last`: the values of map `kind` into value (lane j for column
  // last - n + 1 + j), with the derivatives into du and dv.
  template <bool Derivatives, int Components>
  QL_PCM_INLINE void blockSums(int kind, std::size_t r, std::size_t last, std::size_t n, BlockLanes& value,
                               BlockLanes& du, BlockLanes& dv) {
    const Grid& g = grids_[kind];
    const OglMap2& map = e_.ogl->map2[kind];
    const auto uOrder = static_cast<std::size_t>(map.uOrder);
    const float* bu = g.rowBasis.data() + r * uOrder;
    const float* dBu = g.rowBasis.data() + (static_cast<std::size_t>(rows_) + r) * uOrder;
    laneSums<Derivatives, Components>(map.uOrder, bu, dBu, g.lanes.data(), g.laneStride, last + 1 - n, n, value, du,
                                      dv);
  }

  // eval() of map `kind` over row r at columns first, first - 1, ... (n
  // of them): the values into at(c), with the derivatives four floats a
  // column into du and dv (zeros where eval() leaves them).
  template <bool Derivatives, typename At>
  void evalRow(int kind, std::size_t r, std::size_t first, std::size_t n, At at, float* du = nullptr,
               float* dv = nullptr) {
    Grid& g = grids_[kind];
    if (!g.built || (Derivatives && !g.derivatives)) build(kind, Derivatives);
    const OglMap2& map = e_.ogl->map2[kind];
    if (g.unheld) {
      for (std::size_t c = 0; c < n; ++c) {
        eval(kind, r, first - c, at(c), Derivatives ? du + 4 * c : nullptr, Derivatives ? dv + 4 * c : nullptr);
      }
      return;
    }
    if (g.empty) {
      if constexpr (Derivatives) {
        std::fill_n(du, 4 * n, 0.0f);
        std::fill_n(dv, 4 * n, 0.0f);
      }
      return;
    }
    switch (map.components) {
      case 3:
        laneRow<Derivatives, 3>(kind, r, first, n, at, du, dv);
        break;
      case 4:
        laneRow<Derivatives, 4>(kind, r, first, n, at, du, dv);
        break;
      case 2:
        laneRow<Derivatives, 2>(kind, r, first, n, at, du, dv);
        break;
      default:
        laneRow<Derivatives, 1>(kind, r, first, n, at, du, dv);
        break;
    }
  }

  // The points of row r at columns first, first - 1, ... (n of them) into
  // row[c].vertex, and the normals generated from their derivatives into
  // row[c].normal: in lanes the steps generatedCross takes for one point.
  template <int Components>
  void crossRow(int kind, std::size_t r, std::size_t first, OglEvalVertex* row, std::size_t n) {
    for (std::size_t start = 0; start < n; start += kRowBlock) {
      const std::size_t m = std::min(kRowBlock, n - start);
      BlockLanes value;
      BlockLanes du;
      BlockLanes dv;
      BlockLanes cross;
      pcmLanes([&]() QL_PCM_INLINE {
        blockSums<true, Components>(kind, r, first - start, m, value, du, dv);
        for (std::size_t at = 0; at < m; at += kPcmLanes) {
          EvalLanes u[3];
          EvalLanes v[3];
          for (int k = 0; k < 3; ++k) {
            std::memcpy(&u[k], du[k] + at, sizeof u[k]);
            std::memcpy(&v[k], dv[k] + at, sizeof v[k]);
          }
          if constexpr (Components == 4) {
            EvalLanes p[4];
            for (int k = 0; k < 4; ++k) std::memcpy(&p[k], value[k] + at, sizeof p[k]);
            EvalLanes uw;
            EvalLanes vw;
            std::memcpy(&uw, du[3] + at, sizeof uw);
            std::memcpy(&vw, dv[3] + at, sizeof vw);
            for (int k = 0; k < 3; ++k) {
              u[k] = p[3] * u[k] - uw * p[k];
              v[k] = p[3] * v[k] - vw * p[k];
            }
          }
          const EvalLanes x = u[1] * v[2] - v[1] * u[2];
          const EvalLanes y = u[2] * v[0] - v[2] * u[0];
          const EvalLanes z = u[0] * v[1] - v[0] * u[1];
          std::memcpy(cross[0] + at, &x, sizeof x);
          std::memcpy(cross[1] + at, &y, sizeof y);
          std::memcpy(cross[2] + at, &z, sizeof z);
        }
      });
      _qlOgl_normalize3Rows(m, cross[0], cross[1], cross[2]);
      for (std::size_t c = start; c < start + m; ++c) {
        const std::size_t j = start + m - 1 - c;
        storeLanes<Components>(row[c].vertex, value, j);
        storeLanes<3>(row[c].normal, cross, j);
      }
    }
  }

  // Lane j of each component's array into to[0 .. Components): the first
  // two in one store, which the entries' reads of a pair forward whole.
  template <int Components>
  [[gnu::always_inline]] static void storeLanes(float* to, const BlockLanes& value, std::size_t j) {
    if constexpr (Components >= 2) {
      const __m128 pair = _mm_unpacklo_ps(_mm_set_ss(value[0][j]), _mm_set_ss(value[1][j]));
      _mm_storel_pi(reinterpret_cast<__m64*>(to), pair);
      for (int k = 2; k < Components; ++k) to[k] = value[k][j];
    } else {
      to[0] = value[0][j];
    }
  }

  // evalRow by blocks of lanes.
  template <bool Derivatives, int Components, typename At>
  void laneRow(int kind, std::size_t r, std::size_t first, std::size_t n, At at, float* du, float* dv) {
    for (std::size_t start = 0; start < n; start += kRowBlock) {
      const std::size_t m = std::min(kRowBlock, n - start);
      BlockLanes value;
      BlockLanes dU;
      BlockLanes dV;
      pcmLanes([&]() QL_PCM_INLINE { blockSums<Derivatives, Components>(kind, r, first - start, m, value, dU, dV); });
      // In the order the columns are sent, the first column's stores well
      // ahead of its reads.
      for (std::size_t c = start; c < start + m; ++c) {
        const std::size_t j = start + m - 1 - c;
        float* to = at(c);
        storeLanes<Components>(to, value, j);
        if constexpr (Derivatives) {
          for (int k = 0; k < 4; ++k) {
            du[4 * c + k] = k < Components ? dU[k][j] : 0.0f;
            dv[4 * c + k] = k < Components ? dV[k][j] : 0.0f;
          }
        }
      }
    }
  }

  [[gnu::always_inline]] void eval(int kind, std::size_t row, std::size_t column, float* p, float* du, float* dv) {
    const bool derivatives = du != nullptr;
    Grid& g = grids_[kind];
    if (!g.built || (derivatives && !g.derivatives)) build(kind, derivatives);
    const OglMap2& map = e_.ogl->map2[kind];
    if (g.unheld) {
      const float u = gridU2(e_.ogl, i1_ + static_cast<std::int64_t>(row));
      const float v = gridV2(e_.ogl, j1_ + static_cast<std::int64_t>(column));
      evalMap2(e_, map, u, v, p, du, dv);
      return;
    }
    if (g.empty) return;
    const auto uOrder = static_cast<std::size_t>(map.uOrder);
    const auto perColumn = uOrder * static_cast<std::size_t>(map.components == 3 ? 4 : map.components);
    const float* bu = g.rowBasis.data() + row * uOrder;
    const float* inner = g.inner.data() + column * perColumn;
    if (derivatives) {
      const float* dBu = g.rowBasis.data() + (static_cast<std::size_t>(rows_) + row) * uOrder;
      outerSumsOf<true>(map, bu, dBu, inner, g.innerV.data() + column * perColumn, p, du, dv);
    } else {
      outerSumsOf<false>(map, bu, nullptr, inner, nullptr, p, nullptr, nullptr);
    }
  }

  const Evaluator& e_;
  std::int64_t i1_;
  std::int64_t j1_;
  std::int64_t rows_;
  std::int64_t columns_;
  bool cached_ = false;
  std::array<Grid, kVertex4 + 1> grids_{};
};

void evalCoord1(float u) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  const OglEvalSaved saved = saveCurrent(context);
  OglEvalVertex out{};
  emit1(evaluatorOf(context), u, out);
  restoreCurrent(saved);
}

void evalCoord2(float u, float v) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  const OglEvalSaved saved = saveCurrent(context);
  OglEvalVertex out{};
  emit2(evaluatorOf(context), u, v, out);
  restoreCurrent(saved);
}

// glEvalMesh2 by mode: the quad strips (j descending) with the row cache.
// The far row of each strip is evaluated whole before the strip is sent
// (as far as the row cache reaches).
void meshFill(const Evaluator& e, std::int64_t i1, std::int64_t i2, std::int64_t j1, std::int64_t j2) {
  OglEvalVertex row[kFillCache];
  MeshMaps mesh(e, i1, i2, j1, j2);
  std::vector<OglEvalVertex> ahead;
  if (i1 < i2 && j2 >= j1) {
    try {
      ahead.resize(static_cast<std::size_t>(std::min<std::int64_t>(j2 - j1 + 1, kFillCache)));
    } catch (const std::bad_alloc&) {
      ahead.clear();  // each far vertex evaluated as it is sent
    }
  }
  // The cached columns of the strip's near row (sent again) and of its far
  // row (evaluated ahead, when there is room for it): the two rows trade
  // places after each strip.
  OglEvalVertex* nearRow = row;
  OglEvalVertex* farRow = ahead.data();
  for (std::int64_t i = i1; i < i2; ++i) {
    if (!ahead.empty()) mesh.computeRow(i + 1, j2, farRow, ahead.size());
    glBegin(GL_QUAD_STRIP);
    const Sends to = tableSends(e.glob);
    for (std::int64_t j = j2; j >= j1; --j) {
      const std::int64_t column = j2 - j;
      const bool cached = column < kFillCache;
      if (cached && i > i1) {
        resend(e, to, nearRow[column]);
      } else {
        OglEvalVertex vertex{};
        mesh.emit(i, j, vertex, to);
      }
      if (cached) {
        if (!ahead.empty()) {
          send2(e, to, farRow[column]);
        } else {
          nearRow[column] = OglEvalVertex{};
          mesh.emit(i + 1, j, nearRow[column], to);
        }
      } else {
        OglEvalVertex next{};
        mesh.emit(i + 1, j, next, to);
      }
    }
    glEnd();
    if (!ahead.empty()) std::swap(nearRow, farRow);
  }
}

// The line strips of the mesh, the grid index increasing: along v for each
// i, then along u for each j.
void meshLine(const Evaluator& e, std::int64_t i1, std::int64_t i2, std::int64_t j1, std::int64_t j2) {
  if (i2 < i1 || j2 < j1) return;
  MeshMaps mesh(e, i1, i2, j1, j2);
  const auto strip = [&mesh](std::int64_t i, std::int64_t j, std::int64_t di, std::int64_t dj, std::int64_t count) {
    glBegin(GL_LINE_STRIP);
    for (std::int64_t k = 0; k < count; ++k) {
      OglEvalVertex vertex{};
      mesh.emit(i + k * di, j + k * dj, vertex);
    }
    glEnd();
  };
  for (std::int64_t i = i1; i <= i2; ++i) strip(i, j1, 0, 1, j2 - j1 + 1);
  for (std::int64_t j = j1; j <= j2; ++j) strip(i1, j, 1, 0, i2 - i1 + 1);
}

void meshPoints(const Evaluator& e, std::int64_t i1, std::int64_t i2, std::int64_t j1, std::int64_t j2) {
  MeshMaps mesh(e, i1, i2, j1, j2);
  glBegin(GL_POINTS);
  for (std::int64_t i = i1; i <= i2; ++i) {
    for (std::int64_t j = j1; j <= j2; ++j) {
      OglEvalVertex vertex{};
      mesh.emit(i, j, vertex);
    }
  }
  glEnd();
}

}  // namespace

void _qlOgl_evalCoord1Core(GLfloat u) { evalCoord1(u); }
void _qlOgl_evalCoord2Core(GLfloat u, GLfloat v) { evalCoord2(u, v); }

void _qlOgl_evalCoord1f(GLfloat u) { evalCoord1(u); }
void _qlOgl_evalCoord1fv(const GLfloat* u) { evalCoord1(u[0]); }
void _qlOgl_evalCoord1d(GLdouble u) { evalCoord1(static_cast<float>(u)); }
void _qlOgl_evalCoord1dv(const GLdouble* u) { evalCoord1(static_cast<float>(u[0])); }
void _qlOgl_evalCoord2f(GLfloat u, GLfloat v) { evalCoord2(u, v); }
void _qlOgl_evalCoord2fv(const GLfloat* u) { evalCoord2(u[0], u[1]); }
void _qlOgl_evalCoord2d(GLdouble u, GLdouble v) { evalCoord2(static_cast<float>(u), static_cast<float>(v)); }
void _qlOgl_evalCoord2dv(const GLdouble* u) { evalCoord2(static_cast<float>(u[0]), static_cast<float>(u[1])); }

void _qlOgl_evalPoint1(GLint i) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  evalCoord1(gridU1(context->ogl, i));
}

void _qlOgl_evalPoint2(GLint i, GLint j) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  evalCoord2(gridU2(context->ogl, i), gridV2(context->ogl, j));
}

void _qlOgl_evalMesh1(GLenum mode, GLint i1, GLint i2) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  GLenum primitive;
  if (mode == GL_POINT) {
    primitive = GL_POINTS;
  } else if (mode == GL_LINE) {
    primitive = GL_LINE_STRIP;
  } else {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  if (context->ogl->eval.mapGrid1.n == 0) return;
  const OglEvalSaved saved = saveCurrent(context);
  const Evaluator e = evaluatorOf(context);
  glBegin(primitive);
  for (std::int64_t i = i1; i <= i2; ++i) {
    OglEvalVertex vertex{};
    emit1(e, gridU1(e.ogl, i), vertex);
  }
  glEnd();
  restoreCurrent(saved);
}

void _qlOgl_evalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  void (*draw)(const Evaluator&, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
  switch (mode) {
    case GL_POINT:
      draw = meshPoints;
      break;
    case GL_LINE:
      draw = meshLine;
      break;
    case GL_FILL:
      draw = meshFill;
      break;
    default:
      _qlOgl_setError(GL_INVALID_ENUM);
      return;
  }
  const OglMapGrid2& grid = context->ogl->eval.mapGrid2;
  if (grid.un == 0 || grid.vn == 0) return;
  const OglEvalSaved saved = saveCurrent(context);
  draw(evaluatorOf(context), i1, i2, j1, j2);
  restoreCurrent(saved);
}
