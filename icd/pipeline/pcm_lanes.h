// Vector forms of the vertex stages' arithmetic. Lanes: a stage takes a
// batch kPcmLanes vertices at a time with every component of the group in
// an array of its own, so that the loops over a group's lanes compile to
// vector instructions. Column pairs: a point's matrix product with two rows
// in each vector. Either way each element gets the operations of the
// one-vertex form, in the same order and precision, so the results are the
// same to the bit; a group's unused lanes compute on zeros and are never
// stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gl/gl.h"
#include "win32/types.h"

// Group vectors pass by value only between always-inlined helpers, inside
// one form's function, so no call between forms carries them: the warning
// that the baseline form would pass them differently does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

inline constexpr DWORD kPcmLanes = 8;

// The instruction sets the lanes stages are built for. Each stage is one
// body compiled for each; the forms differ in vector width alone, so that
// every form gives the same bits. The widest the processor has is taken
// unless a test chose another.
enum class PcmLanesIsa : int { Baseline = 0, Avx2 = 1, Avx512 = 2 };
PcmLanesIsa _qlPcm_lanesIsa();
// The lanes stages take `isa`, or the widest the processor has when that is
// narrower; answers the form now in effect.
PcmLanesIsa _qlPcm_useLanesIsa(PcmLanesIsa isa);
// The widest form the processor has.
PcmLanesIsa _qlPcm_widestLanesIsa();

#define QL_PCM_INLINE __attribute__((always_inline))
#define QL_PCM_AVX2 __attribute__((target("avx2")))
#define QL_PCM_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw")))

template <typename Body>
void pcmLanesBaseline(Body& body) {
  body();
}
template <typename Body>
QL_PCM_AVX2 void pcmLanesAvx2(Body& body) {
  body();
}
template <typename Body>
QL_PCM_AVX512 void pcmLanesAvx512(Body& body) {
  body();
}

// Runs body, an always-inlined lambda whose callees are always inlined too,
// compiled for the form in effect.
template <typename Body>
void pcmLanes(Body&& body) {
  switch (_qlPcm_lanesIsa()) {
    case PcmLanesIsa::Avx512:
      pcmLanesAvx512(body);
      return;
    case PcmLanesIsa::Avx2:
      pcmLanesAvx2(body);
      return;
    default:
      pcmLanesBaseline(body);
      return;
  }
}

// A group's float values: one array per component.
template <int Components>
struct PcmFloatLanes {
  GLfloat c[Components][kPcmLanes];
};

// A group's lanes as one vector, built in registers from a value per lane:
// stored lane by lane into a group's array and read back at once as a vector,
// the load would wait for the separate stores to reach the cache.
template <typename T>
struct PcmGroupOf;
template <>
struct PcmGroupOf<float> {
  using type = float __attribute__((vector_size(sizeof(float) * kPcmLanes)));
};
template <>
struct PcmGroupOf<double> {
  using type = double __attribute__((vector_size(sizeof(double) * kPcmLanes)));
};

template <typename T, typename Lane, std::size_t... J>
[[gnu::always_inline]] inline void pcmFillGroup(T (&to)[kPcmLanes], Lane&& lane, std::index_sequence<J...>) {
  const typename PcmGroupOf<T>::type group{lane(static_cast<DWORD>(J))...};
  std::memcpy(to, &group, sizeof group);
}

// to[j] = lane(j) for every lane of the group, in one store.
template <typename T, typename Lane>
[[gnu::always_inline]] inline void pcmFillGroup(T (&to)[kPcmLanes], Lane&& lane) {
  pcmFillGroup(to, lane, std::make_index_sequence<kPcmLanes>());
}

// The first N coordinates of a group's points, each `Stride` floats on from
// the last, widened to double; the unused lanes repeat the last point.
template <int N, int Stride>
[[gnu::always_inline]] inline void pcmLoadLanes(const GLfloat (*points)[Stride], DWORD count,
                                                double (&coordinate)[4][kPcmLanes]) {
  for (int k = 0; k < N; ++k) {
    pcmFillGroup(coordinate[k], [&](DWORD j) QL_PCM_INLINE {
      return static_cast<double>(points[j < count ? j : count - 1][k]);
    });
  }
}

// Row r of M · p across a group, column[k][r] being element r of the
// matrix's column k: column[0][r] x + column[1][r] y (+ column[2][r] z)
// (+ column[3][r] w, or + column[3][r]) in that order in double, rounded
// once to float, as the pair form below makes each element.
template <int N>
[[gnu::always_inline]] inline void pcmRowLanes(const double (&column)[4][4], int r,
                                               const double (&coordinate)[4][kPcmLanes], GLfloat (&out)[kPcmLanes]) {
  for (DWORD j = 0; j < kPcmLanes; ++j) {
    double sum = column[0][r] * coordinate[0][j] + column[1][r] * coordinate[1][j];
    if constexpr (N >= 3) sum = sum + column[2][r] * coordinate[2][j];
    if constexpr (N == 4) {
      sum = sum + column[3][r] * coordinate[3][j];
    } else {
      sum = sum + column[3][r];
    }
    out[j] = static_cast<GLfloat>(sum);
  }
}

// A point's transform across the rows: a matrix's columns as pairs of
// doubles (rows 0 and 1, rows 2 and 3), so that the four rows of M · p are
// two pairs of products and sums. Each element is the lane form's (and the
// one-vertex form's) m[r] x + m[4 + r] y (+ m[8 + r] z) (+ m[12 + r] w, or
// + m[12 + r]) in that order, rounded once to float.
using PcmDoublePair = double __attribute__((vector_size(16)));

struct PcmMatrixColumns {
  PcmDoublePair low[4];
  PcmDoublePair high[4];
};

inline PcmMatrixColumns pcmMatrixColumns(const GLfloat* m) {
  PcmMatrixColumns c;
  for (int k = 0; k < 4; ++k) {
    c.low[k] = PcmDoublePair{m[4 * k], m[4 * k + 1]};
    c.high[k] = PcmDoublePair{m[4 * k + 2], m[4 * k + 3]};
  }
  return c;
}

using PcmFloatQuad = float __attribute__((vector_size(16)));

// A group's float lanes in one vector, and its comparison masks (all bits
// set where a comparison holds); vector operations work lane by lane with
// the single-precision operation the lane form uses.
using PcmFloatGroup = PcmGroupOf<float>::type;
using PcmMaskGroup = std::int32_t __attribute__((vector_size(sizeof(std::int32_t) * kPcmLanes)));

[[gnu::always_inline]] inline PcmFloatGroup pcmSplat(float value) {
  PcmFloatGroup group;
  for (DWORD j = 0; j < kPcmLanes; ++j) group[j] = value;
  return group;
}

// Eight quads (4 floats each) as four groups, group k holding element k
// of every quad: the transposition, by two rounds of two-source shuffles.
[[gnu::always_inline]] inline void pcmQuadsToGroups(const PcmFloatQuad (&q)[kPcmLanes], PcmFloatGroup (&g)[4]) {
  const PcmFloatGroup q01 = __builtin_shufflevector(q[0], q[1], 0, 1, 2, 3, 4, 5, 6, 7);
  const PcmFloatGroup q23 = __builtin_shufflevector(q[2], q[3], 0, 1, 2, 3, 4, 5, 6, 7);
  const PcmFloatGroup q45 = __builtin_shufflevector(q[4], q[5], 0, 1, 2, 3, 4, 5, 6, 7);
  const PcmFloatGroup q67 = __builtin_shufflevector(q[6], q[7], 0, 1, 2, 3, 4, 5, 6, 7);
  // x and y, z and w of quads 0 to 3, then of quads 4 to 7.
  const PcmFloatGroup xyLow = __builtin_shufflevector(q01, q23, 0, 4, 8, 12, 1, 5, 9, 13);
  const PcmFloatGroup zwLow = __builtin_shufflevector(q01, q23, 2, 6, 10, 14, 3, 7, 11, 15);
  const PcmFloatGroup xyHigh = __builtin_shufflevector(q45, q67, 0, 4, 8, 12, 1, 5, 9, 13);
  const PcmFloatGroup zwHigh = __builtin_shufflevector(q45, q67, 2, 6, 10, 14, 3, 7, 11, 15);
  g[0] = __builtin_shufflevector(xyLow, xyHigh, 0, 1, 2, 3, 8, 9, 10, 11);
  g[1] = __builtin_shufflevector(xyLow, xyHigh, 4, 5, 6, 7, 12, 13, 14, 15);
  g[2] = __builtin_shufflevector(zwLow, zwHigh, 0, 1, 2, 3, 8, 9, 10, 11);
  g[3] = __builtin_shufflevector(zwLow, zwHigh, 4, 5, 6, 7, 12, 13, 14, 15);
}

[[gnu::always_inline]] inline PcmFloatQuad pcmLoadQuad(const GLfloat* from) {
  PcmFloatQuad quad;
  std::memcpy(&quad, from, sizeof quad);
  return quad;
}

template <typename At, std::size_t... J>
[[gnu::always_inline]] inline void pcmLoadGroups(At&& at, PcmFloatGroup (&g)[4], std::index_sequence<J...>) {
  const PcmFloatQuad q[kPcmLanes] = {pcmLoadQuad(at(static_cast<DWORD>(J)))...};
  pcmQuadsToGroups(q, g);
}

// The quads at at(j), lane j, as four groups.
template <typename At>
[[gnu::always_inline]] inline void pcmLoadGroups(At&& at, PcmFloatGroup (&g)[4]) {
  pcmLoadGroups(at, g, std::make_index_sequence<kPcmLanes>());
}

// The inverse: quad j holds lane j of each of the four groups.
[[gnu::always_inline]] inline void pcmGroupsToQuads(const PcmFloatGroup (&g)[4], PcmFloatQuad (&q)[kPcmLanes]) {
  // Lanes 0 to 3 and 4 to 7 of x with y, and of z with w, interleaved.
  const PcmFloatGroup xyLow = __builtin_shufflevector(g[0], g[1], 0, 8, 1, 9, 2, 10, 3, 11);
  const PcmFloatGroup xyHigh = __builtin_shufflevector(g[0], g[1], 4, 12, 5, 13, 6, 14, 7, 15);
  const PcmFloatGroup zwLow = __builtin_shufflevector(g[2], g[3], 0, 8, 1, 9, 2, 10, 3, 11);
  const PcmFloatGroup zwHigh = __builtin_shufflevector(g[2], g[3], 4, 12, 5, 13, 6, 14, 7, 15);
  const PcmFloatGroup q01 = __builtin_shufflevector(xyLow, zwLow, 0, 1, 8, 9, 2, 3, 10, 11);
  const PcmFloatGroup q23 = __builtin_shufflevector(xyLow, zwLow, 4, 5, 12, 13, 6, 7, 14, 15);
  const PcmFloatGroup q45 = __builtin_shufflevector(xyHigh, zwHigh, 0, 1, 8, 9, 2, 3, 10, 11);
  const PcmFloatGroup q67 = __builtin_shufflevector(xyHigh, zwHigh, 4, 5, 12, 13, 6, 7, 14, 15);
  q[0] = __builtin_shufflevector(q01, q01, 0, 1, 2, 3);
  q[1] = __builtin_shufflevector(q01, q01, 4, 5, 6, 7);
  q[2] = __builtin_shufflevector(q23, q23, 0, 1, 2, 3);
  q[3] = __builtin_shufflevector(q23, q23, 4, 5, 6, 7);
  q[4] = __builtin_shufflevector(q45, q45, 0, 1, 2, 3);
  q[5] = __builtin_shufflevector(q45, q45, 4, 5, 6, 7);
  q[6] = __builtin_shufflevector(q67, q67, 0, 1, 2, 3);
  q[7] = __builtin_shufflevector(q67, q67, 4, 5, 6, 7);
}


// M · p with N coordinates of p; element 3 is 1 unless Row3.
template <int N, bool Row3>
[[gnu::always_inline]] inline PcmFloatQuad pcmTransformPoint(const PcmMatrixColumns& c, const GLfloat* p) {
  static_assert(N >= 2 && N <= 4);
  const double x = p[0], y = p[1];
  PcmDoublePair low = c.low[0] * PcmDoublePair{x, x} + c.low[1] * PcmDoublePair{y, y};
  PcmDoublePair high = c.high[0] * PcmDoublePair{x, x} + c.high[1] * PcmDoublePair{y, y};
  if constexpr (N >= 3) {
    const double z = p[2];
    low = low + c.low[2] * PcmDoublePair{z, z};
    high = high + c.high[2] * PcmDoublePair{z, z};
  }
  if constexpr (N == 4) {
    const double w = p[3];
    low = low + c.low[3] * PcmDoublePair{w, w};
    high = high + c.high[3] * PcmDoublePair{w, w};
  } else {
    low = low + c.low[3];
    high = high + c.high[3];
  }
  return PcmFloatQuad{static_cast<GLfloat>(low[0]), static_cast<GLfloat>(low[1]), static_cast<GLfloat>(high[0]),
                      Row3 ? static_cast<GLfloat>(high[1]) : 1.0f};
}

// The four floats of a quad into `to`, in one store.
[[gnu::always_inline]] inline void pcmStoreQuad(GLfloat* to, PcmFloatQuad quad) { std::memcpy(to, &quad, sizeof quad); }

// The normal form across the rows: row r of the normal matrix is its
// elements 4r to 4r + 2, so column k is nm[k], nm[4 + k], nm[8 + k]; each
// element is nm[4r] x + nm[4r + 1] y + nm[4r + 2] z in that order, rounded
// once to float.
struct PcmNormalColumns {
  PcmDoublePair low[3];
  PcmDoublePair high[3];
};

inline PcmNormalColumns pcmNormalColumns(const GLfloat* nm) {
  PcmNormalColumns c;
  for (int k = 0; k < 3; ++k) {
    c.low[k] = PcmDoublePair{nm[k], nm[4 + k]};
    c.high[k] = PcmDoublePair{nm[8 + k], 0.0};
  }
  return c;
}

[[gnu::always_inline]] inline void pcmTransformNormal(const PcmNormalColumns& c, const GLfloat* n, GLfloat* out) {
  const double x = n[0], y = n[1], z = n[2];
  const PcmDoublePair low =
      c.low[0] * PcmDoublePair{x, x} + c.low[1] * PcmDoublePair{y, y} + c.low[2] * PcmDoublePair{z, z};
  const PcmDoublePair high =
      c.high[0] * PcmDoublePair{x, x} + c.high[1] * PcmDoublePair{y, y} + c.high[2] * PcmDoublePair{z, z};
  out[0] = static_cast<GLfloat>(low[0]);
  out[1] = static_cast<GLfloat>(low[1]);
  out[2] = static_cast<GLfloat>(high[0]);
}
