// The modelling host's geometry records: points and the 4 x 3 transform.
#pragma once

#include <cstdint>

#include "qlp/export.h"

struct IPoint3 {
  int x = 0;
  int y = 0;
  int z = 0;
};

struct QLP_API Point3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  Point3() = default;
  Point3(float px, float py, float pz) : x(px), y(py), z(pz) {}

  float Length() const;
  // The point scaled to length 1; the zero point stays as it is.
  Point3 Normalize() const;
};

// A transform of row vectors: rows 0 to 2 the axes, row 3 the translation,
// and a flags word telling which parts are known to be the identity.
struct QLP_API Matrix3 {
  static constexpr std::uint32_t kTranslationIdentity = 0x1;
  static constexpr std::uint32_t kRotationIdentity = 0x2;
  static constexpr std::uint32_t kScaleIdentity = 0x4;

  float m[4][3] = {};
  std::uint32_t flags = 0;

  void IdentityMatrix();
  // This transform followed by `other`.
  Matrix3 operator*(const Matrix3& other) const;
};

static_assert(sizeof(IPoint3) == 12);
static_assert(sizeof(Point3) == 12);
static_assert(sizeof(Matrix3) == 52);

// The inverse of an affine transform; a singular one gives the identity.
QLP_API Matrix3 Inverse(const Matrix3& matrix);
