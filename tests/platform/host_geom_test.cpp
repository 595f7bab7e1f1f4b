// The modelling host's geometry: products, inverses and normalised points.
#include <gtest/gtest.h>

#include <cmath>

#include "host/geom.h"

namespace {

Matrix3 make(std::initializer_list<float> rows) {
  Matrix3 m;
  auto it = rows.begin();
  for (auto& row : m.m) {
    for (float& v : row) v = *it++;
  }
  return m;
}

void expectNear(const Matrix3& a, const Matrix3& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << "," << c;
  }
}

TEST(HostGeom, AnAffineTransformTimesItsInverseIsTheIdentity) {
  Matrix3 identity;
  identity.IdentityMatrix();
  const Matrix3 cases[] = {
      make({1, 0, 0, 0, 1, 0, 0, 0, 1, 5, -3, 2}),          // a translation
      make({0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0}),          // a quarter turn about z
      make({2, 0, 0, 0, 0.5f, 0, 0, 0, -4, 1, 2, 3}),       // a mirroring scale, moved
      make({1, 2, 0, 0, 1, 3, 4, 0, 1, 7, 8, 9}),           // a shear
  };
  for (const Matrix3& m : cases) {
    expectNear(m * Inverse(m), identity);
    expectNear(Inverse(m) * m, identity);
  }
  // Points go through the rows' order: (1, 0, 0) x rotation x translation.
  const Matrix3 both = cases[1] * cases[0];
  EXPECT_NEAR(both.m[0][1], 1.0f, 1e-6f);
  EXPECT_NEAR(both.m[3][0], 5.0f, 1e-6f);
  // A singular transform has no inverse: the identity comes back.
  expectNear(Inverse(make({1, 2, 3, 2, 4, 6, 0, 0, 1, 1, 1, 1})), identity);
}

TEST(HostGeom, PointsNormaliseToLengthOneAndTheZeroPointStays) {
  EXPECT_FLOAT_EQ(Point3(3, 4, 0).Length(), 5.0f);
  const Point3 n = Point3(0, 3, 4).Normalize();
  EXPECT_FLOAT_EQ(n.y, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  const Point3 zero = Point3().Normalize();
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_FALSE(std::isnan(zero.y));
}

}  // namespace
