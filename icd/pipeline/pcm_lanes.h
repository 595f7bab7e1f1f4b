// Lanes: the vertex stages take a batch kPcmLanes vertices at a time, with
// every coordinate of the group in an array of its own, so that the loops
// over a group's lanes compile to vector instructions. Each lane does the
// operations the one-vertex form does, in the same order and precision, so
// the results are the same to the bit; a group's unused lanes compute on
// zeros and are never stored.
#pragma once

#include <cstring>

#include "gl/gl.h"
#include "win32/types.h"

inline constexpr DWORD kPcmLanes = 8;

// A group's float values: one array per component.
template <int Components>
struct PcmFloatLanes {
  GLfloat c[Components][kPcmLanes];
};

// Components of `count` consecutive source vectors of Stride floats into
// lanes (the lanes past `count` zero).
template <int Components, int Stride>
[[gnu::always_inline]] inline void pcmLoadLanes(const GLfloat (*from)[Stride], DWORD count,
                                                PcmFloatLanes<Components>& lanes) {
  static_assert(Components <= Stride);
  if (count == kPcmLanes) {
    for (int k = 0; k < Components; ++k)
      for (DWORD j = 0; j < kPcmLanes; ++j) lanes.c[k][j] = from[j][k];
    return;
  }
  std::memset(&lanes, 0, sizeof lanes);
  for (DWORD j = 0; j < count; ++j)
    for (int k = 0; k < Components; ++k) lanes.c[k][j] = from[j][k];
}

// Rows 0 to Rows - 1 of M · p for every lane, with N coordinates taken from
// `p` (z 0 and w 1 beyond them): m[r] x + m[4 + r] y (+ m[8 + r] z)
// (+ m[12 + r] w, or + m[12 + r]), each product and sum in double precision,
// each row rounded once to float.
template <int N, int Rows, int Components>
[[gnu::always_inline]] inline void pcmTransformLanes(const GLfloat* m, const PcmFloatLanes<Components>& p,
                                                     PcmFloatLanes<4>& out) {
  static_assert(N >= 2 && N <= Components && Rows <= 4);
  for (int r = 0; r < Rows; ++r) {
    const double m0 = m[r], m1 = m[4 + r], m2 = m[8 + r], m3 = m[12 + r];
    for (DWORD j = 0; j < kPcmLanes; ++j) {
      double sum = m0 * p.c[0][j] + m1 * p.c[1][j];
      if constexpr (N >= 3) sum += m2 * p.c[2][j];
      if constexpr (N == 4) {
        sum += m3 * p.c[3][j];
      } else {
        sum += m3;
      }
      out.c[r][j] = static_cast<GLfloat>(sum);
    }
  }
}

// The normal form for every lane: row r of the normal matrix is its elements
// 4r to 4r + 2, and out row r = nm[4r] x + nm[4r + 1] y + nm[4r + 2] z in
// double precision, rounded once to float.
[[gnu::always_inline]] inline void pcmNormalLanes(const GLfloat* nm, const PcmFloatLanes<3>& n,
                                                  PcmFloatLanes<3>& out) {
  for (int r = 0; r < 3; ++r) {
    const double m0 = nm[4 * r], m1 = nm[4 * r + 1], m2 = nm[4 * r + 2];
    for (DWORD j = 0; j < kPcmLanes; ++j) {
      out.c[r][j] = static_cast<GLfloat>(m0 * n.c[0][j] + m1 * n.c[1][j] + m2 * n.c[2][j]);
    }
  }
}
