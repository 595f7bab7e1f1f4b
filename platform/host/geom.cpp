// The host's geometry calls.
#include <cmath>

#include "host/geom.h"
#include "host/gfx.h"

// Implements the vector and matrix arithmetic of the host and the starting state of its lights and
// materials. Matrices have four rows of three, for row vectors: rows 0 to 2 hold the linear part
// and row 3 the translation, so in a * b the transform a applies first. Products and inverses are
// summed in double and rounded to float when stored, and they carry along the flags that mark
// identity parts.
float Point3::Length() const { return std::sqrt(x * x + y * y + z * z); }

Point3 Point3::Normalize() const {
  const float length = Length();
  // The zero vector has no direction and is returned unchanged, which avoids dividing by 0.
  if (length == 0.0f) return *this;
  return {x / length, y / length, z / length};
}

void Matrix3::IdentityMatrix() {
  for (auto& row : m) row[0] = row[1] = row[2] = 0.0f;
  m[0][0] = m[1][1] = m[2][2] = 1.0f;
  flags = kTranslationIdentity | kRotationIdentity | kScaleIdentity;
}

Matrix3 Matrix3::operator*(const Matrix3& other) const {
  Matrix3 product;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 3; ++column) {
      // Row 3 acts as if it had a fourth element of 1, which adds the other translation: moving by
      // (1, 2, 3) and then by (4, 5, 6) gives (5, 7, 9).
      double sum = row == 3 ? other.m[3][column] : 0.0;
      for (int k = 0; k < 3; ++k) sum += double{m[row][k]} * other.m[k][column];
      product.m[row][column] = static_cast<float>(sum);
    }
  }
  // A part is known to be identity only when it is in both factors.
  product.flags = flags & other.flags;
  return product;
}

Matrix3 Inverse(const Matrix3& a) {
  const auto& m = a.m;
  const double det = double{m[0][0]} * (double{m[1][1]} * m[2][2] - double{m[1][2]} * m[2][1]) -
                     double{m[0][1]} * (double{m[1][0]} * m[2][2] - double{m[1][2]} * m[2][0]) +
                     double{m[0][2]} * (double{m[1][0]} * m[2][1] - double{m[1][1]} * m[2][0]);
  Matrix3 inverse;
  // A matrix that can't be inverted yields the identity, so callers get no error. The test is for
  // exactly 0; a tiny determinant is still divided by.
  if (det == 0.0) {
    inverse.IdentityMatrix();
    return inverse;
  }
  double r[3][3];
  r[0][0] = (double{m[1][1]} * m[2][2] - double{m[1][2]} * m[2][1]) / det;
  r[0][1] = (double{m[0][2]} * m[2][1] - double{m[0][1]} * m[2][2]) / det;
  r[0][2] = (double{m[0][1]} * m[1][2] - double{m[0][2]} * m[1][1]) / det;
  r[1][0] = (double{m[1][2]} * m[2][0] - double{m[1][0]} * m[2][2]) / det;
  r[1][1] = (double{m[0][0]} * m[2][2] - double{m[0][2]} * m[2][0]) / det;
  r[1][2] = (double{m[0][2]} * m[1][0] - double{m[0][0]} * m[1][2]) / det;
  r[2][0] = (double{m[1][0]} * m[2][1] - double{m[1][1]} * m[2][0]) / det;
  r[2][1] = (double{m[0][1]} * m[2][0] - double{m[0][0]} * m[2][1]) / det;
  r[2][2] = (double{m[0][0]} * m[1][1] - double{m[0][1]} * m[1][0]) / det;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) inverse.m[row][column] = static_cast<float>(r[row][column]);
  }
  // The translation: -t x R^-1.
  for (int column = 0; column < 3; ++column) {
    double sum = 0.0;
    // Uses the unrounded doubles in r. For a scale of 2 with translation (4, 0, 0), r[0][0] is 0.5
    // and the new x translation is -2.
    for (int k = 0; k < 3; ++k) sum -= double{m[3][k]} * r[k][column];
    inverse.m[3][column] = static_cast<float>(sum);
  }
  inverse.flags = a.flags;
  return inverse;
}

Light::Light()
    : type(0), colour{}, attenuationOn(0), attenuationStart(0), attenuationEnd(0), unwritten(0), words8to12{},
      affectsDiffuse(0), affectsSpecular(0), on(0), words16to41{}, transform{} {}

Material::Material()
    : ambient{}, diffuse{}, specular{}, shininess(0), specularStrength(0), stipple(0), selfIllumination(0),
      doubleSided(0), shadingLimit(0), word15(0), word16(0), texture(nullptr), word18(0), word19(0),
      textureTransform{}, tiling{} {
  // The initializer list leaves this matrix zeroed, which would send every point to the origin, so
  // it is made the identity.
  textureTransform.IdentityMatrix();
}

Material::~Material() = default;
