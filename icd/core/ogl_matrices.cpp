// The matrix stacks and the matrix commands.
#include "core/ogl_matrices.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/ogl_command.h"
#include "pipeline/pcm_context.h"
#include "pipeline/transform_math.h"

namespace {

constexpr DWORD kIdentityFlags = OGL_MAT_IDENTITY | OGL_MAT_SCALE_KNOWN | OGL_MAT_UNIFORM_SCALE;
constexpr DWORD kAxisRotationFlags = OGL_MAT_AXIS_ROTATION | OGL_MAT_SCALE_KNOWN | OGL_MAT_UNIFORM_SCALE;
constexpr DWORD kScaleFlags = OGL_MAT_DIAGONAL | OGL_MAT_SCALE_KNOWN;
constexpr DWORD kUniformScaleFlags = kScaleFlags | OGL_MAT_UNIFORM_SCALE;
constexpr DWORD kTranslationFlags = OGL_MAT_TRANSLATION | OGL_MAT_SCALE_KNOWN | OGL_MAT_UNIFORM_SCALE;

// Degrees to radians, in single precision.
constexpr float kRadiansPerDegree = 0.017453292f;
static_assert(std::bit_cast<std::uint32_t>(kRadiansPerDegree) == 0x3C8EFA35u);

float single(double value) { return static_cast<float>(value); }

// Zero as glRotate decides it: on the bit pattern without the sign, so -0
// is zero and a NaN is not.
bool zeroAxis(float value) { return (std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFFu) == 0; }

OglMatrix identityWith(DWORD flags) {
  OglMatrix matrix;
  _qlOgl_matIdentity(&matrix);
  matrix.flags = flags;
  return matrix;
}

// Sixteen values of glLoadMatrix or glMultMatrix, rounded to single
// precision, with no classification.
template <typename T>
OglMatrix unclassified(const T* values) {
  OglMatrix matrix;
  for (int k = 0; k < 16; ++k) matrix.m[k] = static_cast<GLfloat>(values[k]);
  matrix.flags = 0;
  return matrix;
}

// What a command does with the top modelview entry's scale factor.
enum class ScaleFactor { kKept, kOne, kFirstElement };

// The end of every command that writes the top matrix.
void topChanged(IcdContext* context, const OglMatrixTarget& target, ScaleFactor scale) {
  if (target.modelview != nullptr) {
    if (scale == ScaleFactor::kOne) target.modelview->scaleFactor = 1.0f;
    if (scale == ScaleFactor::kFirstElement) target.modelview->scaleFactor = target.matrix->m[0];
  }
  target.matrix->flags |= OGL_MAT_CHANGED;
  _qlPcm_markDirty(context, target.change);
}

// The top matrix post-multiplied by a new one, as glMultMatrix defines it.
void multiplyTop(IcdContext* context, const OglMatrix& factor, ScaleFactor scale) {
  OglMatrixTarget target = _qlOgl_currentMatrix(context->ogl);
  _qlOgl_matMul(&factor, target.matrix, target.matrix);
  topChanged(context, target, scale);
}

// One stack as push and pop see it.
template <typename Level>
struct StackView {
  GLint& depth;
  Level*& top;
  GLint capacity;
  DWORD change;
};

OglMatrix& matrixOf(OglModelviewEntry& level) { return level.matrix; }
OglMatrix& matrixOf(OglMatrix& level) { return level; }

// Runs f on the stack the matrix mode selects.
template <typename F>
void onCurrentStack(OglContext* ogl, F f) {
  switch (ogl->transform.matrixMode) {
    case GL_PROJECTION:
      f(StackView<OglMatrix>{ogl->projectionDepth, ogl->projectionTop, OGL_PROJECTION_DEPTH, PCM_CHANGE_PROJECTION});
      break;
    case GL_TEXTURE:
      f(StackView<OglMatrix>{ogl->textureDepth, ogl->textureTop, OGL_TEXTURE_MATRIX_DEPTH,
                             PCM_CHANGE_TEXTURE_MATRIX});
      break;
    default:
      f(StackView<OglModelviewEntry>{ogl->modelviewDepth, ogl->modelviewTop, OGL_MODELVIEW_DEPTH,
                                     PCM_CHANGE_MODELVIEW});
      break;
  }
}

// right - left, top - bottom and far - near of glFrustum and glOrtho, each
// rounded to single precision, and their reciprocals.
struct Extents {
  double dx;
  double dy;
  double dz;
  bool anyZero() const { return dx == 0.0 || dy == 0.0 || dz == 0.0; }
  double rx() const { return 1.0 / dx; }
  double ry() const { return 1.0 / dy; }
  double rz() const { return 1.0 / dz; }
};
Extents extentsOf(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar) {
  return Extents{single(right - left), single(top - bottom), single(zFar - zNear)};
}

template <typename T>
void loadMatrix(const T* values) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglMatrixTarget target = _qlOgl_currentMatrix(context->ogl);
  *target.matrix = unclassified(values);
  topChanged(context, target, ScaleFactor::kKept);
}

template <typename T>
void multMatrix(const T* values) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  multiplyTop(context, unclassified(values), ScaleFactor::kKept);
}

template <typename T>
void rotate(T angleIn, T xIn, T yIn, T zIn) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  GLfloat angle = static_cast<GLfloat>(angleIn);
  GLfloat axis[3] = {static_cast<GLfloat>(xIn), static_cast<GLfloat>(yIn), static_cast<GLfloat>(zIn)};
  double radians = static_cast<double>(angle) * kRadiansPerDegree;
  GLfloat s = single(std::sin(radians));
  GLfloat c = single(std::cos(radians));

  OglMatrix rotation = identityWith(0);
  GLfloat* m = rotation.m;
  bool onX = !zeroAxis(axis[0]);
  bool onY = !zeroAxis(axis[1]);
  bool onZ = !zeroAxis(axis[2]);
  if (onX && !onY && !onZ) {
    if (axis[0] < 0.0f) s = -s;
    m[5] = c, m[6] = s, m[9] = -s, m[10] = c;
    rotation.flags = kAxisRotationFlags;
  } else if (onY && !onX && !onZ) {
    if (axis[1] < 0.0f) s = -s;
    m[0] = c, m[2] = -s, m[8] = s, m[10] = c;
    rotation.flags = kAxisRotationFlags;
  } else if (onZ && !onX && !onY) {
    if (axis[2] < 0.0f) s = -s;
    m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
    rotation.flags = kAxisRotationFlags;
  } else if (onX || onY || onZ) {
    _qlOgl_normalize3(axis, axis);
    double x = axis[0], y = axis[1], z = axis[2], cd = c, sd = s;
    double k = 1.0 - cd;
    m[0] = single(x * x + cd * (1.0 - x * x));
    m[5] = single(y * y + cd * (1.0 - y * y));
    m[10] = single(z * z + cd * (1.0 - z * z));
    m[1] = single(x * y * k + z * sd);
    m[4] = single(x * y * k - z * sd);
    m[2] = single(x * z * k - y * sd);
    m[8] = single(x * z * k + y * sd);
    m[6] = single(y * z * k + x * sd);
    m[9] = single(y * z * k - x * sd);
  }
  multiplyTop(context, rotation, ScaleFactor::kOne);
}

template <typename T>
void scale(T xIn, T yIn, T zIn) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  GLfloat x = static_cast<GLfloat>(xIn), y = static_cast<GLfloat>(yIn), z = static_cast<GLfloat>(zIn);
  OglMatrix factor = identityWith(x == y && z == x ? kUniformScaleFlags : kScaleFlags);
  factor.m[0] = x, factor.m[5] = y, factor.m[10] = z;
  multiplyTop(context, factor, ScaleFactor::kFirstElement);
}

template <typename T>
void translate(T xIn, T yIn, T zIn) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglMatrix factor = identityWith(kTranslationFlags);
  factor.m[12] = static_cast<GLfloat>(xIn), factor.m[13] = static_cast<GLfloat>(yIn),
  factor.m[14] = static_cast<GLfloat>(zIn);
  multiplyTop(context, factor, ScaleFactor::kOne);
}

}  // namespace

void _qlOgl_matIdentity(OglMatrix* matrix) {
  for (int k = 0; k < 16; ++k) matrix->m[k] = k % 5 == 0 ? 1.0f : 0.0f;
  matrix->flags = kIdentityFlags;
}

void _qlOgl_initMatrices(OglContext* ogl) {
  OglModelviewEntry& modelview = ogl->modelviewStack[0];
  _qlOgl_matIdentity(&modelview.matrix);
  modelview.scaleFactor = 1.0f;
  _qlOgl_matIdentity(&ogl->projectionStack[0]);
  _qlOgl_matIdentity(&ogl->textureStack[0]);
  ogl->modelviewDepth = 1;
  ogl->modelviewTop = &modelview;
  ogl->projectionDepth = 1;
  ogl->projectionTop = &ogl->projectionStack[0];
  ogl->textureDepth = 1;
  ogl->textureTop = &ogl->textureStack[0];
}

OglMatrixTarget _qlOgl_currentMatrix(OglContext* ogl) {
  switch (ogl->transform.matrixMode) {
    case GL_PROJECTION:
      return OglMatrixTarget{ogl->projectionTop, nullptr, PCM_CHANGE_PROJECTION};
    case GL_TEXTURE:
      return OglMatrixTarget{ogl->textureTop, nullptr, PCM_CHANGE_TEXTURE_MATRIX};
    default:
      return OglMatrixTarget{&ogl->modelviewTop->matrix, ogl->modelviewTop, PCM_CHANGE_MODELVIEW};
  }
}

void _qlOgl_loadIdentity() {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglMatrixTarget target = _qlOgl_currentMatrix(context->ogl);
  _qlOgl_matIdentity(target.matrix);
  topChanged(context, target, ScaleFactor::kOne);
}

void _qlOgl_loadMatrixf(const GLfloat* m) { loadMatrix(m); }
void _qlOgl_loadMatrixd(const GLdouble* m) { loadMatrix(m); }
void _qlOgl_multMatrixf(const GLfloat* m) { multMatrix(m); }
void _qlOgl_multMatrixd(const GLdouble* m) { multMatrix(m); }

void _qlOgl_frustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  Extents extents = extentsOf(left, right, bottom, top, zNear, zFar);
  // A NaN passes the sign tests: an unordered comparison is not "<=".
  if (zNear <= 0.0 || zFar <= 0.0 || extents.anyZero()) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  OglMatrix frustum{};
  frustum.m[0] = single(2.0 * zNear * extents.rx());
  frustum.m[5] = single(2.0 * zNear * extents.ry());
  frustum.m[8] = single((right + left) * extents.rx());
  frustum.m[9] = single((top + bottom) * extents.ry());
  frustum.m[10] = single(-(zFar + zNear) * extents.rz());
  frustum.m[11] = -1.0f;
  frustum.m[14] = single(-2.0 * zFar * zNear * extents.rz());
  multiplyTop(context, frustum, ScaleFactor::kKept);
}

void _qlOgl_ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  Extents extents = extentsOf(left, right, bottom, top, zNear, zFar);
  if (extents.anyZero()) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  OglMatrix ortho{};
  ortho.m[0] = single(2.0 * extents.rx());
  ortho.m[5] = single(2.0 * extents.ry());
  ortho.m[10] = single(-2.0 * extents.rz());
  ortho.m[12] = single(-(right + left) * extents.rx());
  ortho.m[13] = single(-(top + bottom) * extents.ry());
  ortho.m[14] = single(-(zFar + zNear) * extents.rz());
  ortho.m[15] = 1.0f;
  multiplyTop(context, ortho, ScaleFactor::kKept);
}

void _qlOgl_rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) { rotate(angle, x, y, z); }
void _qlOgl_rotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) { rotate(angle, x, y, z); }
void _qlOgl_scalef(GLfloat x, GLfloat y, GLfloat z) { scale(x, y, z); }
void _qlOgl_scaled(GLdouble x, GLdouble y, GLdouble z) { scale(x, y, z); }
void _qlOgl_translatef(GLfloat x, GLfloat y, GLfloat z) { translate(x, y, z); }
void _qlOgl_translated(GLdouble x, GLdouble y, GLdouble z) { translate(x, y, z); }

void _qlOgl_pushMatrix() {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  onCurrentStack(context->ogl, [](auto stack) {
    if (stack.depth >= stack.capacity) {
      _qlOgl_setError(GL_STACK_OVERFLOW);
      return;
    }
    // The copy keeps the caches of the level below; it is unchanged so far.
    stack.top[1] = stack.top[0];
    matrixOf(stack.top[1]).flags &= ~OGL_MAT_CHANGED;
    ++stack.top;
    ++stack.depth;
  });
}

void _qlOgl_popMatrix() {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  onCurrentStack(context->ogl, [context](auto stack) {
    if (stack.depth < 2) {
      _qlOgl_setError(GL_STACK_UNDERFLOW);
      return;
    }
    bool changed = (matrixOf(*stack.top).flags & OGL_MAT_CHANGED) != 0;
    --stack.top;
    --stack.depth;
    if (changed) _qlPcm_markDirty(context, stack.change);
  });
}
