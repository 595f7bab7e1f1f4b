// The transform math: products, inverses and normal matrices with their
// shortcuts (each checked against the general path), the uniform-scale
// test, the viewport matrices, the modelview routines and the approximate
// normalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ogl_matrices.h"
#include "icd/dsm_interface.h"
#include "pipeline/pcm_lanes.h"
#include "pipeline/transform_math.h"

namespace {

using Matrix = std::array<GLfloat, 16>;
using Vector = std::array<GLfloat, 4>;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The sixteen values are taken in the column order OglMatrix stores them in, and the flags word
// replaces whatever was there. Tests can therefore pair any values with any classification,
// including one the values contradict, to tell whether a routine goes by the flags or by the
// elements.
OglMatrix make(const Matrix& values, DWORD flags) {
  OglMatrix matrix;
  std::copy(values.begin(), values.end(), matrix.m);
  matrix.flags = flags;
  return matrix;
}
// From rows, as a matrix is written on paper.
Matrix fromRows(const Matrix& rows) {
  // This transposes from reading order to storage order: the entry at row 0, column 3 is rows[3]
  // and lands in values[12], where translation() puts its x.
  Matrix values;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) values[4 * column + row] = rows[4 * row + column];
  }
  return values;
}
Matrix elements(const OglMatrix& matrix) {
  Matrix values;
  std::copy(matrix.m, matrix.m + 16, values.begin());
  return values;
}
// The parameter w can be set because the undivided 4 x 4 adjugate of a singular diagonal matrix
// has 0 there instead of 1.
Matrix diagonal(float x, float y, float z, float w = 1) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, w}; }
Matrix translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
// A rotation about one axis by the cosine and sine given.
Matrix axisRotation(int axis, float c, float s) {
  // u and v are the two axes that turn, in cyclic order, and 5 * u is a diagonal element. For axis
  // 2, u is 0 and v is 1, so m[0] and m[5] get c, m[1] gets s and m[4] gets -s, which turns x
  // towards y for a positive s.
  Matrix m = kIdentity;
  int u = (axis + 1) % 3, v = (axis + 2) % 3;
  m[5 * u] = c, m[4 * u + v] = s, m[4 * v + u] = -s, m[5 * v] = c;
  return m;
}
// The rotation glRotatef(90, 0, 3, 4) makes.
constexpr Matrix kGeneralRotation = {1.2167964e-08f, 0.79999709f, -0.59999782f, 0, -0.79999709f, 0.35999739f,
                                     0.4799965f,     0,           0.59999782f,  0.4799965f, 0.63999534f, 0,
                                     0,              0,           0,            1};

// Element by element within a few single-precision steps.
void expectNear(const Matrix& actual, const Matrix& expected, const std::vector<int>& only = {}) {
  // The tolerance is 4e-7 absolute for expected values up to 1 in size and relative above that, so
  // an expected 1000 may be off by 4e-4. An empty list compares all sixteen elements.
  for (int k = 0; k < 16; ++k) {
    if (!only.empty() && std::find(only.begin(), only.end(), k) == only.end()) continue;
    EXPECT_NEAR(actual[k], expected[k], 4e-7 * std::max(1.0f, std::fabs(expected[k]))) << "element " << k;
  }
}

// These are the elements of the upper 3 x 3, column by column. Indices 3, 7, 11 and 12 to 15 are
// left out because the normal matrix routine does not write them.
constexpr std::initializer_list<int> kUpper = {0, 1, 2, 4, 5, 6, 8, 9, 10};

TEST(MatrixProduct, CopiesAroundIdentitiesAndMultipliesTheRest) {
  // The matrices do not commute, so the general case fixes the order of the operands. Row 0 of b
  // times column 1 of a is 2 * 2 + 0 * 1 + 1 * 0 = 4, as expected below, while row 0 of a times
  // column 1 of b would be 1 * 0 + 2 * 3 + 0 * 1 = 6.
  const Matrix a = fromRows({1, 2, 0, 3, 0, 1, 4, 0, 2, 0, 1, 1, 0, 0, 0, 1});
  const Matrix b = fromRows({2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 0, 0, 0, 0, 1});
  struct Case {
    const char* what;
    OglMatrix a, b;
    Matrix product;
    DWORD flags;
  };
  // Some flags disagree with their values on purpose. In "a is tested first" both operands are
  // flagged as identities but b holds 3, 4, 5, so only a routine that looks at a first returns b's
  // elements and classification. In the last case a holds identity values without the flag, so b's
  // classification is not carried over and the flags come out 0.
  const Case cases[] = {
      {"two identities", make(kIdentity, 0x34), make(kIdentity, 0x8037), kIdentity, OGL_MAT_IDENTITY},
      {"a identity: b with its classification, no caches", make(kIdentity, 0x20),
       make(translation(1, 2, 3), 0x8117), translation(1, 2, 3), OGL_MAT_TRANSLATION},
      {"b identity: a", make(diagonal(2, 2, 2), 0x54), make(kIdentity, 0x8034), diagonal(2, 2, 2), OGL_MAT_DIAGONAL},
      {"a is tested first", make(kIdentity, 0x20), make(diagonal(3, 4, 5), 0x60), diagonal(3, 4, 5),
       OGL_MAT_IDENTITY | OGL_MAT_DIAGONAL},
      // out = b x a: a applied first.
      {"general", make(a, 0x80), make(b, 0x8017),
       fromRows({4, 4, 1, 7, 1, 5, 12, 5, 2, 1, 5, 1, 0, 0, 0, 1}), 0},
      {"identity values without the flag are multiplied", make(kIdentity, 0), make(b, 0x100), b, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // The output starts with zero elements and many flag bits set, so an element that is not
    // written, or a flag that is merged instead of replaced, shows up.
    OglMatrix out = make({}, 0xFFFF);
    _qlOgl_matMul(&test.a, &test.b, &out);
    EXPECT_EQ(elements(out), test.product);
    EXPECT_EQ(out.flags, test.flags);
    // Into either operand.
    OglMatrix intoA = test.a;
    // With the output on top of an operand, a product written while the operand is still being
    // read would mix old and new elements.
    _qlOgl_matMul(&intoA, &test.b, &intoA);
    EXPECT_EQ(elements(intoA), test.product);
    OglMatrix intoB = test.b;
    _qlOgl_matMul(&test.a, &intoB, &intoB);
    EXPECT_EQ(elements(intoB), test.product);
    EXPECT_EQ(intoB.flags, test.flags);
  }
}

TEST(MatrixProduct, SumsInDoublePrecisionAndRoundsOnce) {
  // Element 0 is 1e8 + 1 - 1e8: 1 in double precision, 0 summed in single.
  Matrix a = kIdentity;
  // Since out is b x a, element 0 is b[0] * a[0] + b[4] * a[1] + b[8] * a[2]. Neighbouring floats
  // near 1e8 are 8 apart, so a single-precision sum would lose the 1 in the middle.
  a[1] = 1, a[2] = 1;
  Matrix b = kIdentity;
  b[0] = 1e8f, b[4] = 1, b[8] = -1e8f;
  OglMatrix ma = make(a, 0), mb = make(b, 0), out{};
  _qlOgl_matMul(&ma, &mb, &out);
  EXPECT_EQ(out.m[0], 1.0f);
}

// Both the inverse and the normal matrix tests use this record. The fields inverse and
// inverseFlags hold the expected output of whichever routine is under test, and flags is the
// classification the input arrives with.
struct InverseCase {
  const char* what;
  Matrix m;
  DWORD flags;
  Matrix inverse;
  DWORD inverseFlags;
};

TEST(MatrixInverse, ShortcutsByClassificationAndTheGeneralCase) {
  // The two zeros on a diagonal part ways. With -0 each element is still inverted alone, giving
  // minus infinity for that one. With +0 the result is the adjugate without division by the zero
  // determinant: for 2, 0, 1, 1 each entry is the product of the other three, so only the second
  // is non-zero, 2 * 1 * 1 = 2. The singular case likewise has determinant 1 * 4 - 2 * 2 = 0 and
  // keeps 4, -2, -2, 1 as its upper block.
  const InverseCase cases[] = {
      {"identity", kIdentity, 0x8034, kIdentity, OGL_MAT_IDENTITY},
      {"axis rotation: the transpose", axisRotation(2, 0.6f, 0.8f), 0x8094,
       {0.6f, -0.8f, 0, 0, 0.8f, 0.6f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0},
      {"diagonal", diagonal(2, 4, 0.5f), 0x8044, diagonal(0.5f, 0.25f, 2), 0},
      {"diagonal with -0", diagonal(2, -0.0f, 1), 0x44, diagonal(0.5f, -kInf, 1), 0},
      {"diagonal with 0: the undivided adjugate", diagonal(2, 0, 1), 0x8044, diagonal(0, 2, 0, 0), 0},
      {"translation", translation(1, 2, 3), 0x8114, translation(-1, -2, -3), 0},
      {"general affine", fromRows({2, 0, 0, 1, 0, 1, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1}), 0,
       fromRows({0.5f, 0, 0, -0.5f, 0, 1, 0, -2, 0, 0, 0.25f, -0.75f, 0, 0, 0, 1}), 0},
      {"general projective", fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -3, 0, 0, -1, 0}), 0x8000,
       fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, static_cast<float>(-1.0 / 3), static_cast<float>(2.0 / 3)}),
       0},
      {"singular: the undivided adjugate", fromRows({1, 2, 0, 0, 2, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 0,
       fromRows({4, -2, 0, 0, -2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
  };
  for (const InverseCase& test : cases) {
    SCOPED_TRACE(test.what);
    OglMatrix m = make(test.m, test.flags);
    OglMatrix inverse = make({}, 0xFFFF);
    _qlOgl_matInvert(&m, &inverse);
    EXPECT_EQ(elements(inverse), test.inverse);
    EXPECT_EQ(inverse.flags, test.inverseFlags);
    // The source matrix gains the valid bit and keeps its other bits and its elements.
    EXPECT_EQ(m.flags, test.flags | OGL_MAT_INVERSE_VALID);
    EXPECT_EQ(elements(m), test.m);

    // Once known, the inverse is not made again.
    inverse.m[0] = 99;
    // The 99 survives because the valid bit on m alone decides that there is nothing to do. Code
    // that changes the elements of m must therefore clear that bit, or the old inverse stays in
    // use.
    _qlOgl_matInvert(&m, &inverse);
    EXPECT_EQ(inverse.m[0], 99);
  }
}

TEST(MatrixInverse, NormalMatrixShortcutsAndTheGeneralCase) {
  // The expected values are the plain inverse of the upper 3 x 3, not its transpose: the shear of
  // 1 in row 0, column 1 becomes -1 in the same place. Code that carries normals through it has to
  // apply the transpose. A translation yields identity elements but flags of 0, unlike a matrix
  // flagged as an identity.
  const InverseCase cases[] = {
      {"identity", kIdentity, 0x34, kIdentity, OGL_MAT_IDENTITY},
      {"axis rotation: the transpose", axisRotation(0, 0.6f, 0.8f), 0x94, axisRotation(0, 0.6f, -0.8f), 0},
      {"diagonal", diagonal(2, 4, -0.5f), 0x44, diagonal(0.5f, 0.25f, -2), 0},
      {"diagonal with -0", diagonal(-0.0f, 4, 1), 0x44, diagonal(-kInf, 0.25f, 1), 0},
      {"diagonal with 0: the undivided adjugate", diagonal(2, 0, 1), 0x44, diagonal(0, 2, 0), 0},
      {"translation: the identity", translation(1, 2, 3), 0x114, kIdentity, 0},
      {"general: translation plays no part", fromRows({1, 1, 0, 7, 0, 1, 0, 8, 0, 0, 2, 9, 0, 0, 0, 1}), 0,
       fromRows({1, -1, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1}), 0},
      {"singular: the undivided adjugate", fromRows({1, 2, 0, 0, 2, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 0,
       fromRows({4, -2, 0, 0, -2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 0},
  };
  for (const InverseCase& test : cases) {
    SCOPED_TRACE(test.what);
    OglMatrix m = make(test.m, test.flags);
    Matrix untouched;
    // Filling the output with 99 shows which elements the routine leaves alone.
    untouched.fill(99);
    OglMatrix normal = make(untouched, 0xFFFF);
    _qlOgl_matNormalMatrix(&m, &normal);
    for (int k = 0; k < 16; ++k) {
      // An index with k % 4 equal to 3 is in the bottom row, and 12 to 15 are the last column.
      // Both must still hold 99, so callers cannot rely on this routine to make a complete 4 x 4
      // matrix.
      bool upper = k % 4 < 3 && k < 12;
      EXPECT_EQ(normal.m[k], upper ? test.inverse[k] : 99.0f) << "element " << k;
    }
    EXPECT_EQ(normal.flags, test.inverseFlags);
    // The normal matrix has a valid bit of its own, separate from the inverse's, and it guards
    // against recomputation in the same way.
    EXPECT_EQ(m.flags, test.flags | OGL_MAT_NORMAL_VALID);

    normal.m[0] = 98;
    _qlOgl_matNormalMatrix(&m, &normal);
    EXPECT_EQ(normal.m[0], 98);
  }
}

TEST(MatrixInverse, EveryShortcutAgreesWithTheGeneralPath) {
  // The flags given here select the shortcuts, so they have to suit the values: a wrong
  // classification would make the two paths differ for reasons that have nothing to do with the
  // arithmetic.
  std::vector<OglMatrix> classified = {make(kIdentity, 0x34), make(translation(-3.5f, 0.25f, 1e3f), 0x114),
                                       make(diagonal(3, -0.125f, 7), 0x44), make(diagonal(2, 2, 2), 0x54)};
  for (double degrees : {10.0, 30.0, 90.0, 135.0, 200.0, -75.0}) {
    double radians = degrees * 0.017453292f;
    for (int axis = 0; axis < 3; ++axis) {
      classified.push_back(make(axisRotation(axis, static_cast<float>(std::cos(radians)),
                                             static_cast<float>(std::sin(radians))),
                                0x94));
    }
  }
  for (const OglMatrix& shortcut : classified) {
    SCOPED_TRACE(testing::Message() << "flags " << shortcut.flags << ", m[0] " << shortcut.m[0] << ", m[1] "
                                    << shortcut.m[1] << ", m[6] " << shortcut.m[6]);
    // The same elements with flags of 0 take the general path, which makes it the reference for
    // the shortcut.
    OglMatrix a = shortcut, general = make(elements(shortcut), 0);
    OglMatrix fast{}, slow{};
    _qlOgl_matInvert(&a, &fast);
    _qlOgl_matInvert(&general, &slow);
    expectNear(elements(fast), elements(slow));

    // Fresh copies drop the valid bits set by the inversions. The outputs are reused and still
    // hold the inverses outside the upper 3 x 3, which is why the comparison below is limited to
    // kUpper.
    a = shortcut, general = make(elements(shortcut), 0);
    _qlOgl_matNormalMatrix(&a, &fast);
    _qlOgl_matNormalMatrix(&general, &slow);
    expectNear(elements(fast), elements(slow), kUpper);
  }
}

TEST(MatrixInverse, TheGeneralPathInvertsDenseMatrices) {
  // The first two matrices have a non-zero bottom row, so the inverse needs the full 4 x 4
  // calculation and not just an affine one.
  const Matrix dense[] = {
      {0.8f, 0.1f, -0.6f, 0.2f, -0.2f, 0.9f, 0.3f, -0.1f, 0.5f, -0.4f, 0.7f, 0.3f, 1.5f, -2, 3.25f, 1},
      {2, -1, 3, 0.5f, 4, 1, -2, 1, -1, 3, 1, 2, 0.25f, 5, -3, 1.5f},
      kGeneralRotation,
  };
  for (const Matrix& values : dense) {
    SCOPED_TRACE(values[0]);
    OglMatrix m = make(values, 0), inverse{}, product{};
    _qlOgl_matInvert(&m, &inverse);
    // The product routine applies m first, so this forms inverse x m. The bound is wider than in
    // expectNear because the rounding of the inversion and of the product add up.
    _qlOgl_matMul(&m, &inverse, &product);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(product.m[k], kIdentity[k], 2e-6) << "element " << k;

    // The normal matrix inverts the upper 3 x 3.
    OglMatrix normal{};
    _qlOgl_matNormalMatrix(&m, &normal);
    for (int i : {0, 1, 2}) {
      for (int j : {0, 1, 2}) {
        double sum = 0;
        // The sum is row j of the normal matrix times column i of m over the upper 3 x 3, so it
        // should be 1 where i equals j and 0 elsewhere.
        for (int k : {0, 1, 2}) sum += static_cast<double>(normal.m[4 * k + j]) * m.m[4 * i + k];
        EXPECT_NEAR(sum, i == j ? 1 : 0, 2e-6) << i << ", " << j;
      }
    }
  }
}

TEST(UniformScale, ColumnLengthsWithinATenthOfAPercentInclusive) {
  // Columns 0 and 2 of length 1000 (squared 1e6, the tolerance 1000);
  // column 1 as given.
  auto columns = [](float x, float y, float z) {
    // The three arguments run down column 1, while columns 0 and 2 stay on their axes.
    return fromRows({1000, x, 0, 0, 0, y, 0, 0, 0, z, 1000, 0, 0, 0, 0, 1});
  };
  struct Case {
    const char* what;
    Matrix m;
    DWORD flags;
    int uniform;
    float factor;
  };
  // The limit applies to squared lengths. 996, 78, 30 gives 992016 + 6084 + 900 = 999000, short of
  // 1000000 by exactly 1000 and accepted, while 29 in place of 30 gives 998941 and is refused.
  // 1000, 30, 10 gives 1001000, the upper limit. The factor is the length of column 0 and is
  // stored even when the answer is no, as 2 for the scale of 2, 3, 2. The 5 in the flagged
  // rotation is ignored because the classification settles the answer.
  const Case cases[] = {
      {"identity", kIdentity, 0x20, 1, 1},
      {"axis rotation, whatever its values", diagonal(5, 1, 1), 0x80, 1, 1},
      {"translation", translation(4, 5, 6), 0x100, 1, 1},
      {"diagonal is no shortcut", diagonal(2, 2, 2), 0x40, 1, 2},
      {"a scale of 2, 3, 2", diagonal(2, 3, 2), 0x40, 0, 2},
      // Its columns are a few millionths short of 1 (the axis was normalised
      // approximately).
      {"a general rotation", kGeneralRotation, 0, 1, 0.99999636f},
      {"column 1 shorter by exactly the tolerance", columns(996, 78, 30), 0, 1, 1000},
      {"column 1 longer by exactly the tolerance", columns(1000, 30, 10), 0, 1, 1000},
      {"column 1 shorter by more", columns(996, 78, 29), 0, 0, 1000},
      {"column 2 too long", fromRows({1, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 0, 0, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    OglModelviewEntry entry{};
    entry.matrix = make(test.m, test.flags);
    // The 7 is not the expected factor of any case, so a factor that was not stored is noticed.
    entry.scaleFactor = 7;
    EXPECT_EQ(_qlOgl_matUniformScale(&entry), test.uniform);
    EXPECT_FLOAT_EQ(entry.scaleFactor, test.factor);
    // The known bit is set for both answers, so a negative result is remembered too.
    EXPECT_EQ(entry.matrix.flags,
              test.flags | OGL_MAT_SCALE_KNOWN | (test.uniform != 0 ? OGL_MAT_UNIFORM_SCALE : 0));

    // Known from then on: the values are not looked at again.
    entry.matrix.m[0] = 50;
    entry.scaleFactor = 7;
    // The answer comes from the flags and the factor is left at 7. Whoever changes the matrix has
    // to clear the known bit, or the old answer stands.
    EXPECT_EQ(_qlOgl_matUniformScale(&entry), test.uniform);
    EXPECT_EQ(entry.scaleFactor, 7);
  }
}

// This fixture gives the routines that work on a whole context just enough of one. The fixture
// owns both parts, and the context only points at them.
class ContextMath : public testing::Test {
 protected:
  void SetUp() override {
    // The matrix state has to be set up before a test calls setModelview, which writes through
    // modelviewTop.
    _qlOgl_initMatrices(ogl.get());
    context.ogl = ogl.get();
    context.dsmPublic = device.get();
  }
  // The flags are replaced along with the elements, so an inverse cached for the previous matrix
  // is not taken for the new one.
  void setModelview(const Matrix& values, DWORD flags) { ogl->modelviewTop->matrix = make(values, flags); }

  std::unique_ptr<OglContext> ogl = std::make_unique<OglContext>();
  std::unique_ptr<DsmPublicContext> device = std::make_unique<DsmPublicContext>();
  IcdContext context{};
};

TEST_F(ContextMath, ViewportMatrices) {
  struct Case {
    const char* what;
    OglViewport viewport;
    float depthScale, offsetX, offsetY, scaleY;
    Matrix gl, device;
  };
  // For 640 x 480, the GL matrix scales by half the size and moves to the centre, 320 and 240, and
  // the depth range 0 to 1 gives scale and offset 0.5. The device matrix then applies the window:
  // x moves to 320 - 0.5 = 319.5, y to 240 * -1 + 0.5 = -239.5, and both depth terms become 0.5 *
  // 16777215 = 8388607.5, which a float holds exactly. A reversed depth range of 1 to 0 gives the
  // scale -0.5.
  const Case cases[] = {
      {"640 x 480 on the board",
       {0, 0, 640, 480, {0, 1}},
       16777215.0f,
       -0.5f,
       0.5f,
       -1.0f,
       {320, 0, 0, 0, 0, 240, 0, 0, 0, 0, 0.5f, 0, 320, 240, 0.5f, 1},
       {320, 0, 0, 0, 0, -240, 0, 0, 0, 0, 8388607.5f, 0, 319.5f, -239.5f, 8388607.5f, 1}},
      {"placed, with a narrow depth range, on a device without scaled depth",
       {10, 20, 100, 50, {0.25f, 0.75f}},
       1.0f,
       -0.5f,
       0.5f,
       -1.0f,
       {50, 0, 0, 0, 0, 25, 0, 0, 0, 0, 0.25f, 0, 60, 45, 0.5f, 1},
       {50, 0, 0, 0, 0, -25, 0, 0, 0, 0, 0.25f, 0, 59.5f, -44.5f, 0.5f, 1}},
      {"nothing clamped: negative sizes pass",
       {0, 0, -10, -4, {1, 0}},
       2.0f,
       0,
       0,
       1.0f,
       {-5, 0, 0, 0, 0, -2, 0, 0, 0, 0, -0.5f, 0, -5, -2, 0.5f, 1},
       {-5, 0, 0, 0, 0, -2, 0, 0, 0, 0, -1, 0, -5, -2, 1, 1}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ogl->viewport = test.viewport;
    device->depthScale = test.depthScale;
    device->windowOffsetX = test.offsetX;
    device->windowOffsetY = test.offsetY;
    device->windowScaleY = test.scaleY;
    // Both matrices start with stale flags, which must come out as 0 so that no earlier
    // classification or cached result is taken to fit the new values.
    ogl->viewportMatrix = make({}, 0xFFFF);
    ogl->deviceViewportMatrix = make({}, 0xFFFF);
    _qlOgl_updateViewportMatrices(&context);
    EXPECT_EQ(elements(ogl->viewportMatrix), test.gl);
    EXPECT_EQ(elements(ogl->deviceViewportMatrix), test.device);
    EXPECT_EQ(ogl->viewportMatrix.flags, 0u);
    EXPECT_EQ(ogl->deviceViewportMatrix.flags, 0u);
  }
}

TEST_F(ContextMath, VectorsPointsAndPlanesThroughTheModelview) {
  // Scale by 2, then translate by (1, 2, 3).
  setModelview({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}, 0);
  GLfloat out[4];
  const GLfloat v[4] = {1, 1, 1, 1};
  // Only the upper 3 x 3 is used, so the translation plays no part. The fourth output is not read
  // here, since out has no initial value.
  _qlOgl_modelviewVector3(ogl.get(), v, out);
  EXPECT_EQ((Vector{out[0], out[1], out[2], 0}), (Vector{2, 2, 2, 0}));
  _qlOgl_modelviewPoint(ogl.get(), v, out);
  EXPECT_EQ((Vector{out[0], out[1], out[2], out[3]}), (Vector{3, 4, 5, 1}));
  const GLfloat direction[4] = {1, 0, -1, 0};
  // With w of 0 the translation drops out, so the result is the direction scaled by 2 and w stays
  // 0.
  _qlOgl_modelviewPoint(ogl.get(), direction, out);
  EXPECT_EQ((Vector{out[0], out[1], out[2], out[3]}), (Vector{2, 0, -2, 0}));

  // The plane x = 1 in object space is x = 3 in eye space: (1, 0, 0, -1)
  // becomes (0.5, 0, 0, -1.5).
  const GLfloat plane[4] = {1, 0, 0, -1};
  // The plane is multiplied as a row by the inverse. The last element is 1 * -0.5 + -1 * 1 = -1.5.
  _qlOgl_modelviewPlane(ogl.get(), plane, out);
  EXPECT_EQ((Vector{out[0], out[1], out[2], out[3]}), (Vector{0.5f, 0, 0, -1.5f}));
  // The plane routine made the inverse on demand and kept it in the stack entry. The vector and
  // point calls before it added no flags.
  EXPECT_EQ(ogl->modelviewTop->matrix.flags, OGL_MAT_INVERSE_VALID);
  EXPECT_EQ(elements(ogl->modelviewTop->inverse),
            (Matrix{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -0.5f, -1, -1.5f, 1}));

  // The routines read the top level of the stack.
  ogl->modelviewTop = &ogl->modelviewStack[1];
  // This writes through modelviewTop, so the pointer has to be moved first or the level below
  // would be overwritten.
  setModelview(translation(0, 0, 5), 0x114);
  const GLfloat floor[4] = {0, 0, 1, 0};
  _qlOgl_modelviewPlane(ogl.get(), floor, out);
  EXPECT_EQ((Vector{out[0], out[1], out[2], out[3]}), (Vector{0, 0, 1, -5}));
}

TEST(Normalize, ApproximateReciprocalSquareRoot) {
  // Results are given as bit patterns because the reciprocal square root is an approximation with
  // fixed results: 2 comes out as a little under 1, and a more accurate routine would fail this
  // test.
  auto bits = [](std::uint32_t pattern) { return std::bit_cast<float>(pattern); };
  struct Case {
    const char* what;
    Vector in;
    Vector out;
  };
  // In these cases q is the squared length, and it is judged after rounding to single precision.
  // For 0.6f and 0.8f it is about 1.00000005, which rounds to 1, so the vector is returned
  // unscaled. The square of 1e-30f underflows to 0, so the vector becomes zero instead of being
  // divided by zero. A NaN in one component clears all three.
  const Case cases[] = {
      {"unit length is kept", {1, 0, 0}, {1, 0, 0}},
      {"a squared length that rounds to 1 is kept", {0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}},
      {"q = 4: the factor is 0.49999785", {2, 0, 0}, {2 * bits(0x3EFFFFB8), 0, 0}},
      {"q = 25", {0, 3, 4}, {0, bits(0x3F199975), bits(0x3F4CCC9C)}},
      {"rounded once from double precision", {1, 1, 1}, {bits(0x3F13CD2F), bits(0x3F13CD2F), bits(0x3F13CD2F)}},
      {"negative components", {-2, 0, 0}, {-2 * bits(0x3EFFFFB8), 0, 0}},
      {"zero", {0, 0, 0}, {0, 0, 0}},
      {"a squared length that rounds to 0", {1e-30f, 0, 0}, {0, 0, 0}},
      {"NaN", {kNaN, 1, 0}, {0, 0, 0}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Vector out{};
    _qlOgl_normalize3(test.in.data(), out.data());
    EXPECT_EQ(out, test.out);
    // In place.
    Vector inPlace = test.in;
    // In place, the squared length has to be complete before the first component is overwritten.
    _qlOgl_normalize3(inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, test.out);
  }
}

// The row form gives every vector the bits the one-at-a-time form gives, in
// each instruction-set form: vectors of any bit pattern, of everyday sizes,
// and the edge cases, each in every lane and among those left over.
TEST(Normalize, RowsGiveTheBitsOfOneAtATime) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  constexpr float kSmallest = std::numeric_limits<float>::denorm_min();
  // Among the edge cases, 1e20f squared overflows to infinity, and 1e-19f squared falls below the
  // smallest normal float although the sum of three such squares does not.
  std::vector<Vector> vectors = {
      {1, 0, 0},     {0.6f, 0.8f, 0}, {2, 0, 0},          {0, 3, 4},           {1, 1, 1},
      {-2, 0, 0},    {0, 0, 0},       {-0.0f, -0.0f, 0},  {1e-30f, 0, 0},      {kNaN, 1, 0},
      {kInfinity, 0, 0}, {1e20f, 1e20f, 0}, {kSmallest, 0, 0}, {1e-19f, 1e-19f, 1e-19f}, {-0.0f, 1, 0},
  };
  // The fixed seed makes the engine produce the same sequence on each run, so a failing vector can
  // be found again by its index.
  std::mt19937 random(75);
  std::uniform_real_distribution<float> everyday(-4.0f, 4.0f);
  for (int i = 0; i < 2000; ++i) {
    if (i % 2 == 0) {
      vectors.push_back({std::bit_cast<float>(static_cast<std::uint32_t>(random())),
                         std::bit_cast<float>(static_cast<std::uint32_t>(random())),
                         std::bit_cast<float>(static_cast<std::uint32_t>(random()))});
    } else {
      vectors.push_back({everyday(random), everyday(random), everyday(random)});
    }
  }
  // Comparing bits tells -0 from 0 and lets equal NaN patterns match, neither of which a float
  // comparison does.
  auto bitsOf = [](float value) { return std::bit_cast<std::uint32_t>(value); };
  const PcmLanesIsa widest = _qlPcm_widestLanesIsa();
  // This counts on the enumerators running from 0 to the widest form without gaps, with each
  // narrower form usable where the widest is.
  for (int form = 0; form <= static_cast<int>(widest); ++form) {
    SCOPED_TRACE("form " + std::to_string(form));
    _qlPcm_useLanesIsa(static_cast<PcmLanesIsa>(form));
    // Leaving out the first few vectors shifts the rest to other lanes and changes how many are
    // left at the end. There are 15 + 2000 = 2015 vectors, so in groups of eight the remainder
    // goes from 7 at skip 0 down to 0 at skip 7.
    for (std::size_t skip = 0; skip < 8; ++skip) {
      const std::size_t count = vectors.size() - skip;
      // The row routine takes each component in an array of its own and overwrites it, so the
      // expected values below are worked out from the untouched vectors.
      std::vector<GLfloat> x(count), y(count), z(count);
      for (std::size_t i = 0; i < count; ++i) {
        x[i] = vectors[skip + i][0];
        y[i] = vectors[skip + i][1];
        z[i] = vectors[skip + i][2];
      }
      _qlOgl_normalize3Rows(count, x.data(), y.data(), z.data());
      for (std::size_t i = 0; i < count; ++i) {
        const Vector& in = vectors[skip + i];
        Vector expected{};
        _qlOgl_normalize3(in.data(), expected.data());
        ASSERT_EQ((std::array{bitsOf(x[i]), bitsOf(y[i]), bitsOf(z[i])}),
                  (std::array{bitsOf(expected[0]), bitsOf(expected[1]), bitsOf(expected[2])}))
            << "vector " << skip + i << ": " << in[0] << " " << in[1] << " " << in[2];
      }
    }
  }
  _qlPcm_useLanesIsa(widest);
}

}  // namespace
