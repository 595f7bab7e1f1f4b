// Products, inverses, normal matrices, the uniform-scale test, the viewport
// matrices and the modelview routines.
#include "pipeline/transform_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/ogl_matrices.h"
#include "pipeline/pcm_lanes.h"

namespace {

// The shortcuts of the uniform-scale test: classifications whose columns all
// have length 1. A diagonal matrix is no shortcut.
constexpr DWORD kUnitColumns = OGL_MAT_IDENTITY | OGL_MAT_AXIS_ROTATION | OGL_MAT_TRANSLATION;
// The relative tolerance of the uniform-scale test.
constexpr double kUniformTolerance = 0.001;
// The approximate reciprocal square root: the bit pattern its first guess
// starts from, and the squared length it leaves alone (1.0).
constexpr std::uint32_t kReciprocalSqrtMagic = 0x5F375A00u;
constexpr std::uint32_t kOneBits = 0x3F800000u;

float single(double value) { return static_cast<float>(value); }

// A diagonal element that the diagonal shortcuts divide by: any bit pattern
// but all zeros, so -0 counts (and its reciprocal is -infinity).
bool divisible(float value) { return std::bit_cast<std::uint32_t>(value) != 0; }

bool diagonalDivisible(const GLfloat* m) { return divisible(m[0]) && divisible(m[5]) && divisible(m[10]); }

// The inverses by cofactors. Element k of a matrix is read as row k / 4,
// column k % 4 of its transpose; the inverse of the transpose, written back
// the same way, is the inverse. The adjugate is scaled by the reciprocal of
// the determinant, or stored as it is when the determinant is exactly 0.
void storeInverse(const double* adjugate, int size, double det, GLfloat* out) {
  double scale = det != 0.0 ? 1.0 / det : 1.0;
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      out[4 * row + column] = single(adjugate[size * row + column] * scale);
    }
  }
}

// The 4 x 4 by Laplace expansion along the first two rows: the 2 x 2
// determinants of those rows (s) and of the last two (c) give every cofactor.
void invert4(const GLfloat* m, GLfloat* out) {
  double a[16];
  std::copy(m, m + 16, a);
  const double s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2], s2 = a[0] * a[7] - a[4] * a[3];
  const double s3 = a[1] * a[6] - a[5] * a[2], s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
  const double c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11];
  const double c3 = a[9] * a[14] - a[13] * a[10], c2 = a[8] * a[15] - a[12] * a[11];
  const double c1 = a[8] * a[14] - a[12] * a[10], c0 = a[8] * a[13] - a[12] * a[9];
  const double adjugate[16] = {
      a[5] * c5 - a[6] * c4 + a[7] * c3,    -a[1] * c5 + a[2] * c4 - a[3] * c3,
      a[13] * s5 - a[14] * s4 + a[15] * s3, -a[9] * s5 + a[10] * s4 - a[11] * s3,
      -a[4] * c5 + a[6] * c2 - a[7] * c1,   a[0] * c5 - a[2] * c2 + a[3] * c1,
      -a[12] * s5 + a[14] * s2 - a[15] * s1, a[8] * s5 - a[10] * s2 + a[11] * s1,
      a[4] * c4 - a[5] * c2 + a[7] * c0,    -a[0] * c4 + a[1] * c2 - a[3] * c0,
      a[12] * s4 - a[13] * s2 + a[15] * s0, -a[8] * s4 + a[9] * s2 - a[11] * s0,
      -a[4] * c3 + a[5] * c1 - a[6] * c0,   a[0] * c3 - a[1] * c1 + a[2] * c0,
      -a[12] * s3 + a[13] * s1 - a[14] * s0, a[8] * s3 - a[9] * s1 + a[10] * s0,
  };
  const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  storeInverse(adjugate, 4, det, out);
}

// The upper 3 x 3.
void invert3(const GLfloat* m, GLfloat* out) {
  const double a00 = m[0], a01 = m[1], a02 = m[2];
  const double a10 = m[4], a11 = m[5], a12 = m[6];
  const double a20 = m[8], a21 = m[9], a22 = m[10];
  const double adjugate[9] = {
      a11 * a22 - a12 * a21, a02 * a21 - a01 * a22, a01 * a12 - a02 * a11,
      a12 * a20 - a10 * a22, a00 * a22 - a02 * a20, a02 * a10 - a00 * a12,
      a10 * a21 - a11 * a20, a01 * a20 - a00 * a21, a00 * a11 - a01 * a10,
  };
  const double det = a00 * adjugate[0] + a01 * adjugate[3] + a02 * adjugate[6];
  storeInverse(adjugate, 3, det, out);
}

}  // namespace

void _qlOgl_matMul(const OglMatrix* a, const OglMatrix* b, OglMatrix* out) {
  const OglMatrix* copied = nullptr;
  if ((a->flags & OGL_MAT_IDENTITY) != 0) {
    copied = b;
  } else if ((b->flags & OGL_MAT_IDENTITY) != 0) {
    copied = a;
  }
  if (copied != nullptr) {
    if (copied != out) std::copy(copied->m, copied->m + 16, out->m);
    out->flags = copied->flags & OGL_MAT_CLASSIFICATION;
    return;
  }
  GLfloat product[16];
  for (int i = 0; i < 4; ++i) {
    const GLfloat* row = &a->m[4 * i];
    for (int j = 0; j < 4; ++j) {
      double sum = static_cast<double>(row[0]) * b->m[j] + static_cast<double>(row[1]) * b->m[4 + j] +
                   static_cast<double>(row[2]) * b->m[8 + j] + static_cast<double>(row[3]) * b->m[12 + j];
      product[4 * i + j] = single(sum);
    }
  }
  std::copy(product, product + 16, out->m);
  out->flags = 0;
}

void _qlOgl_matInvert(OglMatrix* m, OglMatrix* inv) {
  if ((m->flags & OGL_MAT_INVERSE_VALID) != 0) return;
  const GLfloat* e = m->m;
  GLfloat* out = inv->m;
  DWORD kind = m->flags & OGL_MAT_CLASSIFICATION;
  if ((kind & OGL_MAT_IDENTITY) != 0) {
    _qlOgl_matIdentity(inv);
    inv->flags = OGL_MAT_IDENTITY;
  } else if ((kind & OGL_MAT_AXIS_ROTATION) != 0) {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) out[4 * i + j] = e[4 * j + i];
    }
  } else if ((kind & OGL_MAT_DIAGONAL) != 0 && diagonalDivisible(e)) {
    std::fill(out, out + 16, 0.0f);
    for (int k : {0, 5, 10}) out[k] = single(1.0 / e[k]);
    out[15] = 1.0f;
  } else if ((kind & OGL_MAT_TRANSLATION) != 0) {
    _qlOgl_matIdentity(inv);
    for (int k : {12, 13, 14}) out[k] = -e[k];
  } else {
    invert4(e, out);
  }
  // Only the identity's inverse is classified.
  if ((kind & OGL_MAT_IDENTITY) == 0) inv->flags = 0;
  m->flags |= OGL_MAT_INVERSE_VALID;
}

void _qlOgl_matNormalMatrix(OglMatrix* m, OglMatrix* out) {
  if ((m->flags & OGL_MAT_NORMAL_VALID) != 0) return;
  out->flags = 0;
  const GLfloat* e = m->m;
  GLfloat* n = out->m;
  auto upperIdentity = [n] {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) n[4 * i + j] = i == j ? 1.0f : 0.0f;
    }
  };
  DWORD kind = m->flags & OGL_MAT_CLASSIFICATION;
  if ((kind & OGL_MAT_IDENTITY) != 0) {
    upperIdentity();
    out->flags = OGL_MAT_IDENTITY;
  } else if ((kind & OGL_MAT_AXIS_ROTATION) != 0) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) n[4 * i + j] = e[4 * j + i];
    }
  } else if ((kind & OGL_MAT_DIAGONAL) != 0 && diagonalDivisible(e)) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) n[4 * i + j] = i == j ? single(1.0 / e[5 * i]) : 0.0f;
    }
  } else if ((kind & OGL_MAT_TRANSLATION) != 0) {
    upperIdentity();
  } else {
    invert3(e, n);
  }
  m->flags |= OGL_MAT_NORMAL_VALID;
}

int _qlOgl_matUniformScale(OglModelviewEntry* entry) {
  OglMatrix& matrix = entry->matrix;
  if ((matrix.flags & OGL_MAT_SCALE_KNOWN) != 0) return (matrix.flags & OGL_MAT_UNIFORM_SCALE) != 0 ? 1 : 0;
  matrix.flags |= OGL_MAT_SCALE_KNOWN;
  if ((matrix.flags & kUnitColumns) != 0) {
    entry->scaleFactor = 1.0f;
    matrix.flags |= OGL_MAT_UNIFORM_SCALE;
    return 1;
  }
  auto lengthSquared = [&matrix](int column) {
    const GLfloat* c = &matrix.m[4 * column];
    return static_cast<double>(c[0]) * c[0] + static_cast<double>(c[1]) * c[1] + static_cast<double>(c[2]) * c[2];
  };
  double first = lengthSquared(0);
  entry->scaleFactor = single(std::sqrt(first));
  double tolerance = kUniformTolerance * first;
  for (int column : {1, 2}) {
    double difference = first - lengthSquared(column);
    if (difference > tolerance || difference < -tolerance) {
      matrix.flags &= ~OGL_MAT_UNIFORM_SCALE;
      return 0;
    }
  }
  matrix.flags |= OGL_MAT_UNIFORM_SCALE;
  return 1;
}

void _qlOgl_updateViewportMatrices(IcdContext* context) {
  OglContext* ogl = context->ogl;
  const DsmPublicContext* device = context->dsmPublic;
  double x = ogl->viewport.x;
  double y = ogl->viewport.y;
  double w = ogl->viewport.width;
  double h = ogl->viewport.height;
  double n = ogl->viewport.depthRange[0];
  double f = ogl->viewport.depthRange[1];
  double depthScale = device->depthScale;
  double scaleY = device->windowScaleY;

  OglMatrix& gl = ogl->viewportMatrix;
  std::fill(gl.m, gl.m + 16, 0.0f);
  gl.m[0] = single(w * 0.5);
  gl.m[5] = single(h * 0.5);
  gl.m[10] = single((f - n) * 0.5);
  gl.m[12] = single(x + w * 0.5);
  gl.m[13] = single(y + h * 0.5);
  gl.m[14] = single(f * 0.5 + n * 0.5);
  gl.m[15] = 1.0f;
  gl.flags = 0;

  OglMatrix& dev = ogl->deviceViewportMatrix;
  std::fill(dev.m, dev.m + 16, 0.0f);
  dev.m[0] = single(w * 0.5);
  dev.m[5] = single(h * 0.5 * scaleY);
  dev.m[10] = single(depthScale * (f - n) * 0.5);
  dev.m[12] = single(x + w * 0.5 + device->windowOffsetX);
  dev.m[13] = single((y + h * 0.5) * scaleY + device->windowOffsetY);
  dev.m[14] = single(depthScale * (f + n) * 0.5);
  dev.m[15] = 1.0f;
  dev.flags = 0;
}

void _qlOgl_modelviewVector3(const OglContext* ogl, const GLfloat* v, GLfloat* out) {
  const GLfloat* m = ogl->modelviewTop->matrix.m;
  double x = v[0], y = v[1], z = v[2];
  double r0 = m[0] * x + m[4] * y + m[8] * z;
  double r1 = m[1] * x + m[5] * y + m[9] * z;
  double r2 = m[2] * x + m[6] * y + m[10] * z;
  out[0] = single(r0), out[1] = single(r1), out[2] = single(r2);
}

void _qlOgl_matPoint(const OglMatrix* matrix, const GLfloat* v, GLfloat* out) {
  const GLfloat* m = matrix->m;
  double x = v[0], y = v[1], z = v[2], w = v[3];
  double r0 = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
  double r1 = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
  double r2 = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
  double r3 = m[3] * x + m[7] * y + m[11] * z + m[15] * w;
  out[0] = single(r0), out[1] = single(r1), out[2] = single(r2), out[3] = single(r3);
}

void _qlOgl_modelviewPoint(const OglContext* ogl, const GLfloat* v, GLfloat* out) {
  _qlOgl_matPoint(&ogl->modelviewTop->matrix, v, out);
}

void _qlOgl_matPlane(const OglMatrix* matrix, const GLfloat* p, GLfloat* out) {
  const GLfloat* m = matrix->m;
  double a = p[0], b = p[1], c = p[2], d = p[3];
  double r[4];
  for (int j = 0; j < 4; ++j) r[j] = a * m[4 * j] + b * m[4 * j + 1] + c * m[4 * j + 2] + d * m[4 * j + 3];
  for (int j = 0; j < 4; ++j) out[j] = single(r[j]);
}

void _qlOgl_modelviewPlane(OglContext* ogl, const GLfloat* p, GLfloat* out) {
  OglModelviewEntry* top = ogl->modelviewTop;
  _qlOgl_matInvert(&top->matrix, &top->inverse);
  _qlOgl_matPlane(&top->inverse, p, out);
}

void _qlOgl_normalize3(const GLfloat* in, GLfloat* out) {
  double x = in[0], y = in[1], z = in[2];
  float q = single(x * x + y * y + z * z);
  if (!(q > 0.0f)) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  std::uint32_t bits = std::bit_cast<std::uint32_t>(q);
  if (bits == kOneBits) {
    if (out != in) std::copy(in, in + 3, out);
    return;
  }
  // Two Newton steps from the first guess, merged into one expression.
  double e = std::bit_cast<float>(kReciprocalSqrtMagic - (bits >> 1));
  double l = e * e * q;
  double factor = e * (3.0 - l) * (12.0 - l * (3.0 - l) * (3.0 - l)) * 0.0625;
  out[0] = single(x * factor);
  out[1] = single(y * factor);
  out[2] = single(z * factor);
}

namespace {

// N lanes of each type; operations act on each lane alone.
template <int N>
struct NormalizeLanes;
template <>
struct NormalizeLanes<4> {
  using Floats = float __attribute__((vector_size(16)));
  using Doubles = double __attribute__((vector_size(32)));
  using Words = std::uint32_t __attribute__((vector_size(16)));
};
template <>
struct NormalizeLanes<8> {
  using Floats = float __attribute__((vector_size(32)));
  using Doubles = double __attribute__((vector_size(64)));
  using Words = std::uint32_t __attribute__((vector_size(32)));
};

// _qlOgl_normalize3 of the N vectors at x, y, z: each lane takes its
// steps in its order (the squared length in double, rounded to single; the
// first guess from its bits; the merged Newton steps in double; each
// product rounded to single). A squared length of exactly 1 keeps the
// vector, one not above 0 (or a NaN) gives zeros.
template <int N>
QL_PCM_INLINE inline void normalize3Lanes(GLfloat* x, GLfloat* y, GLfloat* z) {
  using Floats = typename NormalizeLanes<N>::Floats;
  using Doubles = typename NormalizeLanes<N>::Doubles;
  using Words = typename NormalizeLanes<N>::Words;
  Floats in[3];
  std::memcpy(&in[0], x, sizeof in[0]);
  std::memcpy(&in[1], y, sizeof in[1]);
  std::memcpy(&in[2], z, sizeof in[2]);
  Doubles wide[3];
  for (int c = 0; c < 3; ++c) wide[c] = __builtin_convertvector(in[c], Doubles);
  const Floats q = __builtin_convertvector(wide[0] * wide[0] + wide[1] * wide[1] + wide[2] * wide[2], Floats);
  const auto bits = __builtin_bit_cast(Words, q);
  const Words guess = kReciprocalSqrtMagic - (bits >> 1);
  const Doubles e = __builtin_convertvector(__builtin_bit_cast(Floats, guess), Doubles);
  const Doubles l = e * e * __builtin_convertvector(q, Doubles);
  const Doubles factor = e * (3.0 - l) * (12.0 - l * (3.0 - l) * (3.0 - l)) * 0.0625;
  const auto positive = __builtin_bit_cast(Words, q > 0.0f);
  const auto one = __builtin_bit_cast(Words, bits == kOneBits);
  GLfloat* out[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    const Floats scaled = __builtin_convertvector(wide[c] * factor, Floats);
    const Words kept = (__builtin_bit_cast(Words, in[c]) & one) |
                       (__builtin_bit_cast(Words, scaled) & positive & ~one);
    std::memcpy(out[c], &kept, sizeof kept);
  }
}

// The rows four at a time from i on (eight at a time first in the widest
// form), in each instruction-set form; answers where they stopped.
std::size_t normalize3RowsBaseline(std::size_t i, std::size_t count, GLfloat* x, GLfloat* y, GLfloat* z) {
  for (; i + 4 <= count; i += 4) normalize3Lanes<4>(x + i, y + i, z + i);
  return i;
}
QL_PCM_AVX2 std::size_t normalize3RowsAvx2(std::size_t i, std::size_t count, GLfloat* x, GLfloat* y, GLfloat* z) {
  for (; i + 4 <= count; i += 4) normalize3Lanes<4>(x + i, y + i, z + i);
  return i;
}
QL_PCM_AVX512 std::size_t normalize3RowsAvx512(std::size_t i, std::size_t count, GLfloat* x, GLfloat* y,
                                               GLfloat* z) {
  for (; i + 8 <= count; i += 8) normalize3Lanes<8>(x + i, y + i, z + i);
  for (; i + 4 <= count; i += 4) normalize3Lanes<4>(x + i, y + i, z + i);
  return i;
}

}  // namespace

void _qlOgl_normalize3Rows(std::size_t count, GLfloat* x, GLfloat* y, GLfloat* z) {
  std::size_t i = 0;
  switch (_qlPcm_lanesIsa()) {
    case PcmLanesIsa::Avx512:
      i = normalize3RowsAvx512(0, count, x, y, z);
      break;
    case PcmLanesIsa::Avx2:
      i = normalize3RowsAvx2(0, count, x, y, z);
      break;
    default:
      i = normalize3RowsBaseline(0, count, x, y, z);
      break;
  }
  for (; i < count; ++i) {
    const GLfloat in[3] = {x[i], y[i], z[i]};
    GLfloat out[3];
    _qlOgl_normalize3(in, out);
    x[i] = out[0];
    y[i] = out[1];
    z[i] = out[2];
  }
}
