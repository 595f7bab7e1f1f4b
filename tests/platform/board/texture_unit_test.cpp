// The board's texture unit: texels loaded through the texel port as the
// kernel writes them, sampled as GL 1.1 samples a texture (texel formats,
// filters, wraps, border texels, levels of detail, 1D and 3D, the depth
// compare) and applied by the texture environment. Expected colours come
// from GL's formulas on the texels the case names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "texture_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;

using Format = TexelFormat;
using Unit = TextureWords;

using Rgba = std::array<double, 4>;

int channel(double c) { return static_cast<int>(std::clamp(c, 0.0, 1.0) * 255.0 + 0.5); }

class TextureUnitTest : public TextureFixture {
 protected:
  // A one-pixel point at window pixel (i, j) with texture coordinates
  // (s, t, r) in colour `cf`: its pixel, and its pixel again with the
  // fragment's colour blended by its alpha onto black.
  std::pair<std::uint32_t, std::uint32_t> point(int i, int j, std::array<float, 3> str, Rgba cf = {1, 1, 1, 1}) {
    EngineStream s;
    s.colour(static_cast<float>(cf[0]), static_cast<float>(cf[1]), static_cast<float>(cf[2]),
             static_cast<float>(cf[3]))
        .floats(0xCA3040, {str[0], str[1], str[2], 1.0f})
        .begin(0)
        .vertex(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f)
        .end();
    setPixel(i, j, 0);
    draw(s);
    const std::uint32_t plain = pixel(i, j);
    EngineStream b;
    b.word(0xE00404, 0x10000040).word(0xD21110, 0x200 | 4u << 4 | 0);
    draw(b);
    setPixel(i, j, 0);
    draw(s);
    const std::uint32_t blended = pixel(i, j);
    EngineStream off;
    off.word(0xE00404, 0x10000000);
    draw(off);
    return {plain, blended};
  }

  static std::uint32_t rgb(const Rgba& c) {
    return static_cast<std::uint32_t>(channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]));
  }
  static std::uint32_t rgbTimesAlpha(const Rgba& c) { return rgb({c[0] * c[3], c[1] * c[3], c[2] * c[3], 1}); }
  static void expectNear(std::uint32_t got, std::uint32_t want, const std::string& what) {
    for (int shift : {16, 8, 0}) {
      EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(want >> shift & 0xFF), 1)
          << what << ": got " << std::hex << got << ", want " << want;
    }
  }
};

// ---- Texel formats ----

struct FormatCase {
  Format format;
  std::array<std::uint32_t, 2> texels;  // port values
  std::array<Rgba, 2> expanded;         // as GL's texture functions read the base format
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.format.name; }

class TexelFormatTest : public TextureUnitTest, public ::testing::WithParamInterface<FormatCase> {};

// Each texel read at its centre with GL_NEAREST and GL_REPLACE (colour and
// alpha); then the point between the two with GL_LINEAR.
TEST_P(TexelFormatTest, TexelsExpandAsTheirBaseFormat) {
  const FormatCase& c = GetParam();
  Unit u;
  u.log2 = {1, 0, 0};
  u.colourCode = c.format.layout == 1 ? 1 : 2;  // GL_REPLACE as the device module codes it
  u.alphaCode = 2;
  loadRow(c.format, 1, 0, 0, {c.texels[0], c.texels[1]});
  program(c.format, u);
  for (int k = 0; k < 2; ++k) {
    const auto [plain, blended] = point(10 + k, 10, {static_cast<float>(0.25 + 0.5 * k), 0.5f, 0.0f});
    const bool colourless = c.format.layout == 1;  // an alpha texture keeps the fragment's colour
    const Rgba& e = c.expanded[k];
    const Rgba colour = colourless ? Rgba{1, 1, 1, e[3]} : e;
    EXPECT_EQ(plain, rgb(colour)) << "texel " << k;
    EXPECT_EQ(blended, rgbTimesAlpha(colour)) << "texel " << k;
  }
  u.magLinear = true;
  u.minFilter = 1;
  program(c.format, u);
  const auto [plain, blended] = point(12, 10, {0.5f, 0.5f, 0.0f});
  Rgba mean{};
  for (unsigned k = 0; k < 4; ++k) mean[k] = (c.expanded[0][k] + c.expanded[1][k]) / 2;
  if (c.format.layout == 1) mean = {1, 1, 1, mean[3]};
  expectNear(plain, rgb(mean), "linear");
  expectNear(blended, rgbTimesAlpha(mean), "linear blended");
}

constexpr double k8(unsigned v) { return v / 255.0; }
constexpr double k16(unsigned v) { return v / 65535.0; }

INSTANTIATE_TEST_SUITE_P(
    Formats, TexelFormatTest,
    ::testing::Values(
        // Client bytes R, G, B, A as one little-endian word.
        FormatCase{kRgba8, {0x40302010, 0xF0C0A080}, {{{k8(0x10), k8(0x20), k8(0x30), k8(0x40)}, {k8(0x80), k8(0xA0), k8(0xC0), k8(0xF0)}}}},
        FormatCase{kRgb8, {0x00302010, 0x11C0A080}, {{{k8(0x10), k8(0x20), k8(0x30), 1}, {k8(0x80), k8(0xA0), k8(0xC0), 1}}}},
        // Luminance, then alpha.
        FormatCase{kLuminanceAlpha16, {0x40002000, 0xC000F000}, {{{k16(0x2000), k16(0x2000), k16(0x2000), k16(0x4000)}, {k16(0xF000), k16(0xF000), k16(0xF000), k16(0xC000)}}}},
        FormatCase{kLuminanceAlpha8, {0x4020, 0xC0F0}, {{{k8(0x20), k8(0x20), k8(0x20), k8(0x40)}, {k8(0xF0), k8(0xF0), k8(0xF0), k8(0xC0)}}}},
        FormatCase{kLuminance16, {0x3000, 0xE000}, {{{k16(0x3000), k16(0x3000), k16(0x3000), 1}, {k16(0xE000), k16(0xE000), k16(0xE000), 1}}}},
        FormatCase{kLuminance8, {0x30, 0xE0}, {{{k8(0x30), k8(0x30), k8(0x30), 1}, {k8(0xE0), k8(0xE0), k8(0xE0), 1}}}},
        FormatCase{kAlpha16, {0x3000, 0xE000}, {{{0, 0, 0, k16(0x3000)}, {0, 0, 0, k16(0xE000)}}}},
        FormatCase{kAlpha8, {0x30, 0xE0}, {{{0, 0, 0, k8(0x30)}, {0, 0, 0, k8(0xE0)}}}},
        FormatCase{kIntensity16, {0x3000, 0xE000}, {{{k16(0x3000), k16(0x3000), k16(0x3000), k16(0x3000)}, {k16(0xE000), k16(0xE000), k16(0xE000), k16(0xE000)}}}},
        FormatCase{kIntensity8, {0x30, 0xE0}, {{{k8(0x30), k8(0x30), k8(0x30), k8(0x30)}, {k8(0xE0), k8(0xE0), k8(0xE0), k8(0xE0)}}}}),
    [](const auto& info) { return std::string(info.param.format.name); });

// ---- Filters and wraps ----

// A 4 x 4 RGBA texture whose texel (i, j) is (16 (i + 1), 16 (j + 1),
// 0x80, 0xFF) in bytes, border colour (0, 0, 0xFF, 0xFF) or, with its own
// border texels, (0xF0, 0xF0, 0xF0) on the left, 0xE0 below, corners 0x20.
Rgba texelAt(int i, int j) {
  return {16.0 * (i + 1) / 255.0, 16.0 * (j + 1) / 255.0, 0x80 / 255.0, 1.0};
}
const Rgba kBorderColour = {0, 0, 1, 1};

struct WrapCase {
  const char* name;
  unsigned wrap;
  bool linear;
  bool border;
  float s;
  float t;
  // GL's choice: texels (column, row; -1 or 4 a border texel) and weights.
  std::vector<std::tuple<int, int, double>> weights;
};

void PrintTo(const WrapCase& c, std::ostream* out) { *out << c.name; }

class WrapTest : public TextureUnitTest, public ::testing::WithParamInterface<WrapCase> {};

constexpr float kRow1 = 1.5f / 4;  // the centre of row 1: linear takes that row alone

TEST_P(WrapTest, FiltersTakeGlsTexels) {
  const WrapCase& c = GetParam();
  for (unsigned j = 0; j < 4; ++j) {
    std::vector<std::uint32_t> row;
    for (unsigned i = 0; i < 4; ++i) row.push_back(0xFF800000u | (16 * (j + 1)) << 8 | 16 * (i + 1));
    loadRow(kRgba8, 2, 0, j, row);
  }
  // The texture's own border texels: a grey of its own on each side and at
  // each corner. The kernel writes the corners in the order (-1, -1),
  // (4, -1), (-1, 4), (4, 4).
  const auto grey = [](std::uint32_t v) { return Rgba{v / 255.0, v / 255.0, v / 255.0, 1}; };
  constexpr std::uint32_t kBelow = 0xE0, kAbove = 0xD0, kLeft = 0xF0, kRight = 0xC0;
  constexpr std::uint32_t kCorners[4] = {0x20, 0x30, 0x40, 0x50};
  if (c.border) {
    for (const auto& [code, v] : {std::pair{4u, kBelow}, {5u, kAbove}, {6u, kLeft}, {7u, kRight}}) {
      loadRow(kRgba8, 2, code, 0, std::vector<std::uint32_t>(4, 0xFF000000 | v * 0x010101), true);
    }
    std::vector<std::uint32_t> corners;
    for (std::uint32_t v : kCorners) corners.push_back(0xFF000000 | v * 0x010101);
    loadRow(kRgba8, 2, 0, 0, corners, true);
  }
  const auto borderTexel = [&](int i, int j) {
    if (!c.border) return kBorderColour;
    const bool outI = i < 0 || i > 3;
    const bool outJ = j < 0 || j > 3;
    if (outI && outJ) return grey(kCorners[(i > 3 ? 1 : 0) | (j > 3 ? 2 : 0)]);
    if (outI) return grey(i < 0 ? kLeft : kRight);
    return grey(j < 0 ? kBelow : kAbove);
  };
  Unit u;
  u.log2 = {2, 2, 0};
  u.wraps = {c.wrap, c.wrap, 2};
  u.border = c.border;
  u.borderWord = 0xFF0000FF;
  u.minFilter = c.linear ? 1 : 0;
  u.magLinear = c.linear;
  program(kRgba8, u);
  Rgba want{};
  for (const auto& [i, j, w] : c.weights) {
    const Rgba texel = i < 0 || j < 0 || i > 3 || j > 3 ? borderTexel(i, j) : texelAt(i, j);
    for (unsigned k = 0; k < 4; ++k) want[k] += w * texel[k];
  }
  expectNear(point(20, 20, {c.s, c.t, 0.0f}).first, rgb(want), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Wraps, WrapTest,
    ::testing::Values(
        WrapCase{"repeatNearestPastTheEnd", 2, false, false, 1.3f, kRow1, {{1, 1, 1.0}}},
        WrapCase{"repeatNearestBelowZero", 2, false, false, -0.1f, kRow1, {{3, 1, 1.0}}},
        WrapCase{"repeatLinearAtZeroTakesTheLastColumn", 2, true, false, 0.0f, kRow1, {{3, 1, 0.5}, {0, 1, 0.5}}},
        WrapCase{"repeatLinearQuarter", 2, true, false, 0.1875f, kRow1, {{0, 1, 0.75}, {1, 1, 0.25}}},
        WrapCase{"clampNearestAtOne", 5, false, false, 1.0f, kRow1, {{3, 1, 1.0}}},
        WrapCase{"clampNearestFarOutside", 5, false, false, -3.0f, kRow1, {{0, 1, 1.0}}},
        WrapCase{"clampLinearAtZeroTakesTheBorderColour", 5, true, false, 0.0f, kRow1, {{-1, 1, 0.5}, {0, 1, 0.5}}},
        WrapCase{"clampLinearPastOne", 5, true, false, 1.5f, kRow1, {{3, 1, 0.5}, {4, 1, 0.5}}},
        WrapCase{"clampLinearTakesTheBorderTexels", 5, true, true, 0.0f, kRow1, {{-1, 1, 0.5}, {0, 1, 0.5}}},
        WrapCase{"clampLinearCornerOfTheBorderTexels", 5, true, true, 0.0f, 0.0f,
                 {{-1, -1, 0.25}, {0, -1, 0.25}, {-1, 0, 0.25}, {0, 0, 0.25}}},
        WrapCase{"clampLinearCornerRightBelow", 5, true, true, 1.0f, 0.0f,
                 {{3, -1, 0.25}, {4, -1, 0.25}, {3, 0, 0.25}, {4, 0, 0.25}}},
        WrapCase{"clampLinearCornerLeftAbove", 5, true, true, 0.0f, 1.0f,
                 {{-1, 3, 0.25}, {0, 3, 0.25}, {-1, 4, 0.25}, {0, 4, 0.25}}},
        WrapCase{"clampLinearCornerRightAbove", 5, true, true, 1.0f, 1.0f,
                 {{3, 3, 0.25}, {4, 3, 0.25}, {3, 4, 0.25}, {4, 4, 0.25}}},
        WrapCase{"clampLinearRightAndAboveOfTheBorderTexels", 5, true, true, 1.0f, 1.5f / 4,
                 {{3, 1, 0.5}, {4, 1, 0.5}}},
        WrapCase{"clampLinearAboveOfTheBorderTexels", 5, true, true, 1.5f / 4, 1.0f, {{1, 3, 0.5}, {1, 4, 0.5}}},
        WrapCase{"edgeLinearAtZero", 6, true, false, 0.0f, kRow1, {{0, 1, 1.0}}},
        WrapCase{"edgeLinearPastOne", 6, true, false, 2.0f, kRow1, {{3, 1, 1.0}}},
        WrapCase{"edgeLinearInside", 6, true, false, 0.25f, kRow1, {{0, 1, 0.5}, {1, 1, 0.5}}},
        WrapCase{"borderNearestBelowZero", 4, false, false, -0.05f, kRow1, {{-1, 1, 1.0}}},
        WrapCase{"borderNearestFarOutside", 4, false, false, 7.0f, kRow1, {{4, 1, 1.0}}},
        WrapCase{"borderLinearFarOutside", 4, true, false, -2.0f, kRow1, {{-1, 1, 1.0}}},
        WrapCase{"borderLinearAtZero", 4, true, false, 0.0f, kRow1, {{-1, 1, 0.5}, {0, 1, 0.5}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextureUnitTest, OneDimensionalTextures) {
  // 1D: four luminance texels.
  loadRow(kLuminance8, 2, 0, 0, {0x10, 0x40, 0x80, 0xF0});
  Unit u;
  u.dimension = 1;
  u.log2 = {2, 0, 0};
  program(kLuminance8, u);
  EXPECT_EQ(point(5, 5, {0.6f, 0.0f, 0.0f}).first, 0x808080u);
  u.magLinear = true;
  u.minFilter = 1;
  program(kLuminance8, u);
  expectNear(point(6, 5, {0.25f, 0.0f, 0.0f}).first, 0x282828, "1D linear");
}

// A 3D texture of two slices of 2 x 2 intensities (slice k, row j, column
// i: 0x10 + 0x40 k + 0x20 j + 0x08 i) with border texels of its own: each
// face of the cube an intensity of its own, the edges 0x02, the corners
// 0x01; GL_CLAMP on every coordinate. A point at (s, t, r) takes GL's
// nearest or trilinear texel.
struct CubeCase {
  const char* name;
  bool linear;
  std::array<float, 3> str;
};

void PrintTo(const CubeCase& c, std::ostream* out) { *out << c.name; }

class CubeTest : public TextureUnitTest, public ::testing::WithParamInterface<CubeCase> {
 protected:
  // The faces as the kernel writes them: face code, intensity, the axes
  // the port's x and y run along (2: one row).
  struct Face {
    unsigned code;
    std::uint32_t value;
    unsigned across;
    unsigned down;
  };
  static constexpr Face kFaces[6] = {{27, 0xA0, 0, 1}, {25, 0xB0, 0, 1}, {26, 0xC0, 0, 2},
                                     {29, 0xD0, 0, 2}, {28, 0xE0, 2, 1}, {30, 0xF0, 2, 1}};
  static constexpr unsigned kEdges[12] = {4, 5, 6, 7, 9, 11, 12, 13, 14, 15, 21, 23};

  // GL's texel (i, j, k), -1 and 2 reaching the border.
  static std::uint32_t texel(const std::array<int, 3>& at) {
    unsigned outside = 0;
    for (int c : at) outside += c < 0 || c > 1 ? 1 : 0;
    if (outside == 3) return 0x01;
    if (outside == 2) return 0x02;
    if (at[2] < 0) return 0xA0;
    if (at[2] > 1) return 0xB0;
    if (at[1] < 0) return 0xC0;
    if (at[1] > 1) return 0xD0;
    if (at[0] < 0) return 0xE0;
    if (at[0] > 1) return 0xF0;
    return static_cast<std::uint32_t>(0x10 + 0x40 * at[2] + 0x20 * at[1] + 0x08 * at[0]);
  }
};

TEST_P(CubeTest, NearestAndTrilinearTexelsWithTheBorder) {
  const CubeCase& c = GetParam();
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 2; ++j) {
      loadRow(kIntensity8, 1, static_cast<unsigned>(k), static_cast<unsigned>(j), {texel({0, j, k}), texel({1, j, k})});
    }
  }
  for (const Face& f : kFaces) {
    for (unsigned y = 0; y < 2; ++y) loadRow(kIntensity8, 1, f.code, y, {f.value, f.value}, true);
  }
  for (unsigned code : kEdges) loadRow(kIntensity8, 1, code, 0, {0x02, 0x02}, true);
  loadRow(kIntensity8, 1, 0, 0, std::vector<std::uint32_t>(8, 0x01), true);
  Unit u;
  u.dimension = 3;
  u.log2 = {1, 1, 1};
  u.wraps = {5, 5, 5};
  u.border = true;
  u.magLinear = c.linear;
  u.minFilter = c.linear ? 1 : 0;
  program(kIntensity8, u);
  // GL_CLAMP: each texel coordinate within [0, 2]; nearest takes the texel
  // it lies in (the last for 2), linear the two around it less one half.
  std::array<std::array<int, 2>, 3> index{};
  std::array<double, 3> weight{};
  for (unsigned a = 0; a < 3; ++a) {
    const double u = std::clamp(2.0 * c.str[a], 0.0, 2.0);
    if (!c.linear) {
      index[a] = {std::min(static_cast<int>(std::floor(u)), 1), 0};
      continue;
    }
    const double x = u - 0.5;
    index[a] = {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(x)) + 1};
    weight[a] = x - std::floor(x);
  }
  double want = 0;
  for (unsigned p = 0; p < 8; ++p) {
    double w = 1;
    std::array<int, 3> at{};
    for (unsigned a = 0; a < 3; ++a) {
      const unsigned second = p >> a & 1;
      at[a] = index[a][second];
      w *= second != 0 ? weight[a] : 1 - weight[a];
    }
    want += w * texel(at);
  }
  const auto grey = static_cast<std::uint32_t>(want + 0.5);
  expectNear(point(8, 5, c.str).first, grey * 0x010101u, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cubes, CubeTest,
    ::testing::Values(CubeCase{"nearest", false, {0.75f, 0.25f, 0.75f}},
                      CubeCase{"linearAtTheCentreTakesTheMeanOfAllEight", true, {0.5f, 0.5f, 0.5f}},
                      // Weights 3/4, 1/2 and 1/4 of the second texel along s, t, r.
                      CubeCase{"linearWeightsOfEachAxis", true, {0.625f, 0.5f, 0.375f}},
                      CubeCase{"linearAcrossTheLeftFace", true, {0.0f, 0.5f, 0.5f}},
                      CubeCase{"linearAcrossTheRightFace", true, {1.0f, 0.5f, 0.5f}},
                      CubeCase{"linearAcrossTheFaceBelow", true, {0.5f, 0.0f, 0.5f}},
                      CubeCase{"linearAcrossTheFaceAbove", true, {0.5f, 1.0f, 0.5f}},
                      CubeCase{"linearAcrossTheFrontFace", true, {0.5f, 0.5f, 0.0f}},
                      CubeCase{"linearAcrossTheBackFace", true, {0.5f, 0.5f, 1.0f}},
                      CubeCase{"linearAtACornerTakesEdgesAndTheCorner", true, {0.0f, 0.0f, 0.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Level of detail ----

// The homogeneous coordinates s q, t q and q of a square over window
// pixels [10, 30) x [10, 30), each a + b x + c y at window position (x, y),
// so that the square's vertices carry them exactly.
using CoordinatePlane = std::array<double, 3>;

struct LodCase {
  const char* name;
  unsigned minFilter;
  bool magLinear;
  CoordinatePlane s;
  CoordinatePlane t;
  CoordinatePlane q = {1, 0, 0};
  unsigned dimension = 2;
};

void PrintTo(const LodCase& c, std::ostream* out) { *out << c.name; }

// s and t changing `rate` texels of level 0 a pixel, along x and y; or
// along the diagonals, where ρ is rate √2.
LodCase along(const char* name, unsigned minFilter, bool magLinear, double rate, bool diagonal = false) {
  const double a = rate / 8;
  if (diagonal) return {name, minFilter, magLinear, {0, a, a}, {0, a, -a}};
  return {name, minFilter, magLinear, {0, a, 0}, {0, 0, a}};
}

class LodTest : public TextureUnitTest, public ::testing::WithParamInterface<LodCase> {
 protected:
  static double at(const CoordinatePlane& p, double x, double y) { return p[0] + p[1] * x + p[2] * y; }

  // GL 1.1's λ at window position (x, y): ρ the larger of the lengths of
  // the texel coordinates' derivatives along x and along y, the texel
  // coordinates being W s / q and H t / q (W s / q alone in 1D).
  static double glLambda(const LodCase& c, double x, double y) {
    const double q = at(c.q, x, y);
    const auto derivative = [&](const CoordinatePlane& p, unsigned along) {
      return 8 * (p[along] * q - at(p, x, y) * c.q[along]) / (q * q);
    };
    double rho = 0;
    for (unsigned along : {1u, 2u}) {
      const double du = derivative(c.s, along);
      const double dv = c.dimension == 2 ? derivative(c.t, along) : 0.0;
      rho = std::max(rho, std::hypot(du, dv));
    }
    return std::log2(rho);
  }

  // GL 1.1's levels and their weights at λ, of a texture of levels 0 to
  // `last` each one colour: level 0 while λ ≤ c (c = 1/2 for a linear
  // magnification and GL_NEAREST_MIPMAP_*, else 0) or without mipmaps;
  // level ⌈λ + 1/2⌉ - 1 (0 up to λ = 1/2) for *_MIPMAP_NEAREST; levels ⌊λ⌋
  // and ⌊λ⌋ + 1 by the fraction for *_MIPMAP_LINEAR; the last level past it.
  static std::vector<std::pair<unsigned, double>> glLevels(const LodCase& c, double lambda, unsigned last) {
    const double switchOver = c.magLinear && (c.minFilter == 2 || c.minFilter == 4) ? 0.5 : 0.0;
    if (lambda <= switchOver || c.minFilter < 2) return {{0, 1.0}};
    if (c.minFilter < 4) {
      const double d = lambda <= 0.5 ? 0.0 : std::ceil(lambda + 0.5) - 1.0;
      return {{static_cast<unsigned>(std::min(d, static_cast<double>(last))), 1.0}};
    }
    if (lambda >= last) return {{last, 1.0}};
    const double d = std::floor(lambda);
    const auto level = static_cast<unsigned>(d);
    return {{level, 1 - (lambda - d)}, {level + 1, lambda - d}};
  }
};

// An 8 x 8 texture (or 8 texels in 1D) with four levels, each one colour:
// the square's centre pixel takes GL's levels for λ there.
TEST_P(LodTest, LevelsFollowGlsLevelOfDetail) {
  const LodCase& c = GetParam();
  const std::uint32_t colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};  // client words R, G, B, A
  for (unsigned level = 0; level < 4; ++level) {
    const unsigned n = 8u >> level;
    for (unsigned j = 0; j < (c.dimension == 2 ? n : 1); ++j) {
      loadRow(kRgba8, 3 - level, 0, j, std::vector<std::uint32_t>(n, colours[level]));
    }
  }
  Unit u;
  u.dimension = c.dimension;
  u.log2 = {3, c.dimension == 2 ? 3u : 0u, 0};
  u.levels = 4;
  u.minFilter = c.minFilter;
  u.magLinear = c.magLinear;
  program(kRgba8, u);
  EngineStream s;
  s.colour(1, 1, 1).begin(7);
  for (auto [x, y] : {std::pair{10.0, 10.0}, {30.0, 10.0}, {30.0, 30.0}, {10.0, 30.0}}) {
    s.floats(0xCA3040, {static_cast<float>(at(c.s, x, y)), static_cast<float>(at(c.t, x, y)), 0.0f,
                        static_cast<float>(at(c.q, x, y))})
        .vertex(static_cast<float>(x), static_cast<float>(y));
  }
  draw(s.end());
  const Rgba byLevel[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
  const double lambda = glLambda(c, 20.5, 20.5);
  Rgba want{};
  for (const auto& [level, weight] : glLevels(c, lambda, 3)) {
    for (unsigned k = 0; k < 4; ++k) want[k] += weight * byLevel[level][k];
  }
  expectNear(pixel(20, 20), rgb(want), std::string(c.name) + " at λ " + std::to_string(lambda));
}

// q falls by 0.02 a pixel along x (or y) through 1 at the square's centre.
constexpr CoordinatePlane kQAlongX = {1 - 0.02 * 20.5, 0.02, 0};
constexpr CoordinatePlane kQAlongY = {1 - 0.02 * 20.5, 0, 0.02};

INSTANTIATE_TEST_SUITE_P(
    Levels, LodTest,
    ::testing::Values(
        along("oneTexelAPixelMagnifies", 2, false, 1.0), along("twoTexelsAPixelTakeLevelOne", 2, false, 2.0),
        along("nearestLevelRoundsBelowAHalf", 2, false, 2.5), along("nearestLevelRoundsAboveAHalf", 2, false, 3.0),
        along("magnificationKeepsLevelZero", 5, true, 0.5), along("betweenTwoLevels", 4, false, 1.2),
        along("betweenTheLastTwoLevels", 5, true, std::exp2(2.5)), along("pastTheLastLevel", 5, true, 16.0),
        // ρ = 1.2 √2 (λ 0.76), where the largest component alone would give
        // λ 0.26 and level 0.
        along("lengthsNotLargestComponents", 2, false, 1.2, true),
        along("minificationWithoutMipmapsKeepsLevelZero", 1, false, 4.0),
        // s q and t q twice s and t, q 2: the rate is the coordinates' over q.
        LodCase{"qOfTwoDividesTheRate", 4, false, {0, 2 * 2.4 / 8, 0}, {0, 0, 2 * 2.4 / 8}, {2, 0, 0}},
        // With q changing, s / q changes by (ds - s dq) / q.
        LodCase{"qChangingAlongX", 5, true, {0, 0.5, 0}, {0.3, 0, 0}, kQAlongX},
        LodCase{"qChangingAlongY", 5, true, {0.3, 0, 0}, {0, 0, 0.5}, kQAlongY},
        // A 1D texture's λ comes from s alone, however fast t changes.
        LodCase{"oneDimensionalTakesSAlone", 4, false, {0, 0.3, 0}, {0, 0, 3}, {1, 0, 0}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The switch-over point between magnification and minification ----

// Every minification filter with either magnification filter, at λ just
// below and just above 0 and 1/2. Level 0 is a checker of red and green
// columns and rows (so that the nearest and the linear filter differ),
// levels 1 to 3 one colour each; the expected colour is GL 1.1's on those
// texels: magnification while λ ≤ c, with c = 1/2 for a linear
// magnification and GL_NEAREST_MIPMAP_NEAREST or GL_NEAREST_MIPMAP_LINEAR,
// else 0.
struct SwitchCase {
  unsigned minFilter;
  bool magLinear;
  double lambda;
};

constexpr const char* kMinNames[6] = {"nearest", "linear", "nearestMipmapNearest", "linearMipmapNearest",
                                      "nearestMipmapLinear", "linearMipmapLinear"};

std::string switchName(const SwitchCase& c) {
  const int hundredths = static_cast<int>(std::lround(c.lambda * 100));
  const int a = std::abs(hundredths);
  return std::string(kMinNames[c.minFilter]) + (c.magLinear ? "_magLinear" : "_magNearest") + "_lambda" +
         (hundredths < 0 ? "Minus" : "") + std::to_string(a / 100) + "_" + std::to_string(a % 100 / 10) +
         std::to_string(a % 10);
}

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << switchName(c); }

class SwitchOverTest : public TextureUnitTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  // Level 0's texel (i, j): red where i is even, green where j is even.
  static Rgba levelZero(std::int64_t i, std::int64_t j) {
    return {(i & 1) == 0 ? 1.0 : 0.0, (j & 1) == 0 ? 1.0 : 0.0, 0.0, 1.0};
  }
  static constexpr Rgba kLevels[4] = {{}, {0, 0, 1, 1}, {1, 1, 1, 1}, {0.5, 0.5, 0.5, 1}};

  // GL 1.1's nearest or linear texel of level `d` at texel coordinates
  // (u, v) of level 0, GL_REPEAT.
  static Rgba levelSample(unsigned d, double u, double v, bool linear) {
    if (d != 0) return kLevels[d];
    if (!linear) return levelZero(static_cast<std::int64_t>(std::floor(u)) & 7, static_cast<std::int64_t>(std::floor(v)) & 7);
    const double a = u - 0.5 - std::floor(u - 0.5);
    const double b = v - 0.5 - std::floor(v - 0.5);
    const auto i0 = static_cast<std::int64_t>(std::floor(u - 0.5));
    const auto j0 = static_cast<std::int64_t>(std::floor(v - 0.5));
    Rgba out{};
    for (unsigned k = 0; k < 4; ++k) {
      out[k] = (1 - a) * (1 - b) * levelZero(i0 & 7, j0 & 7)[k] + a * (1 - b) * levelZero((i0 + 1) & 7, j0 & 7)[k] +
               (1 - a) * b * levelZero(i0 & 7, (j0 + 1) & 7)[k] + a * b * levelZero((i0 + 1) & 7, (j0 + 1) & 7)[k];
    }
    return out;
  }

  // GL 1.1's texture value at (u, v) and level of detail λ (4 levels).
  static Rgba glTexture(const SwitchCase& c, double u, double v) {
    const double lambda = c.lambda;
    const bool nearestMipmap = c.minFilter == 2 || c.minFilter == 4;
    const double switchOver = c.magLinear && nearestMipmap ? 0.5 : 0.0;
    if (lambda <= switchOver) return levelSample(0, u, v, c.magLinear);
    const bool linear = c.minFilter == 1 || c.minFilter == 3 || c.minFilter == 5;
    switch (c.minFilter) {
      case 2:
      case 3: {
        const double d = lambda <= 0.5 ? 0.0 : std::ceil(lambda + 0.5) - 1.0;
        return levelSample(static_cast<unsigned>(std::min(d, 3.0)), u, v, linear);
      }
      case 4:
      case 5: {
        const auto d1 = static_cast<unsigned>(std::floor(lambda));
        const double f = lambda - std::floor(lambda);
        const Rgba a = levelSample(d1, u, v, linear);
        const Rgba b = levelSample(d1 + 1, u, v, linear);
        return {(1 - f) * a[0] + f * b[0], (1 - f) * a[1] + f * b[1], (1 - f) * a[2] + f * b[2], 1};
      }
      default:
        return levelSample(0, u, v, linear);
    }
  }
};

TEST_P(SwitchOverTest, MagnificationUpToGlsSwitchOverPoint) {
  const SwitchCase& c = GetParam();
  for (unsigned level = 0; level < 4; ++level) {
    const unsigned n = 8u >> level;
    for (unsigned j = 0; j < n; ++j) {
      std::vector<std::uint32_t> texels;
      for (unsigned i = 0; i < n; ++i) {
        const Rgba t = level == 0 ? levelZero(i, j) : kLevels[level];
        texels.push_back(0xFF000000u | static_cast<std::uint32_t>(channel(t[2])) << 16 |
                         static_cast<std::uint32_t>(channel(t[1])) << 8 | static_cast<std::uint32_t>(channel(t[0])));
      }
      loadRow(kRgba8, 3 - level, 0, j, texels);
    }
  }
  Unit u;
  u.log2 = {3, 3, 0};
  u.levels = 4;
  u.minFilter = c.minFilter;
  u.magLinear = c.magLinear;
  program(kRgba8, u);
  // s = x / 8 · ρ, t = y / 8 · ρ: ρ texels a pixel along x and along y.
  const double rho = std::exp2(c.lambda);
  EngineStream s;
  s.colour(1, 1, 1).begin(7);
  for (auto [x, y] : {std::pair{10.0, 10.0}, {30.0, 10.0}, {30.0, 30.0}, {10.0, 30.0}}) {
    s.floats(0xCA3040, {static_cast<float>(x * rho / 8), static_cast<float>(y * rho / 8), 0.0f, 1.0f})
        .vertex(static_cast<float>(x), static_cast<float>(y));
  }
  draw(s.end());
  const double at = 20.5 * rho;  // the texel coordinate of pixel (20, 20)'s centre
  expectNear(pixel(20, 20), rgb(glTexture(c, at, at)), switchName(c));
}

std::vector<SwitchCase> switchCases() {
  std::vector<SwitchCase> out;
  for (unsigned minFilter = 0; minFilter < 6; ++minFilter) {
    for (bool magLinear : {false, true}) {
      for (double lambda : {-0.05, 0.05, 0.45, 0.55}) out.push_back({minFilter, magLinear, lambda});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Filters, SwitchOverTest, ::testing::ValuesIn(switchCases()),
                         [](const auto& info) { return switchName(info.param); });

// ---- The environment ----

struct EnvironmentCase {
  const char* name;
  Format format;
  std::uint32_t texel;  // port value
  Rgba ct;              // its expansion
  unsigned colourCode;
  unsigned alphaCode;
  // GL's texture function of Cf, Ct (with At), Cc.
  Rgba (*function)(const Rgba& cf, const Rgba& ct, const Rgba& cc);
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class EnvironmentTest : public TextureUnitTest, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(EnvironmentTest, ModesFollowGlsTextureFunctions) {
  const EnvironmentCase& c = GetParam();
  loadRow(c.format, 0, 0, 0, {c.texel});
  Unit u;
  u.colourCode = c.colourCode;
  u.alphaCode = c.alphaCode;
  u.envColour = 0x40206080;  // a 0x40, r 0x20, g 0x60, b 0x80
  program(c.format, u);
  const Rgba cf = {0.8, 0.4, 0.2, 0.6};
  const Rgba cc = {0x20 / 255.0, 0x60 / 255.0, 0x80 / 255.0, 0x40 / 255.0};
  const Rgba want = c.function(cf, c.ct, cc);
  const auto [plain, blended] = point(30, 30, {0.5f, 0.5f, 0.0f}, cf);
  expectNear(plain, rgb(want), c.name);
  expectNear(blended, rgbTimesAlpha(want), c.name);
}

Rgba modulateRgba(const Rgba& f, const Rgba& t, const Rgba&) { return {f[0] * t[0], f[1] * t[1], f[2] * t[2], f[3] * t[3]}; }
Rgba modulateRgb(const Rgba& f, const Rgba& t, const Rgba&) { return {f[0] * t[0], f[1] * t[1], f[2] * t[2], f[3]}; }
Rgba modulateAlpha(const Rgba& f, const Rgba& t, const Rgba&) { return {f[0], f[1], f[2], f[3] * t[3]}; }
Rgba decalRgba(const Rgba& f, const Rgba& t, const Rgba&) {
  Rgba out{};
  for (unsigned k = 0; k < 3; ++k) out[k] = f[k] * (1 - t[3]) + t[k] * t[3];
  out[3] = f[3];
  return out;
}
Rgba decalRgb(const Rgba& f, const Rgba& t, const Rgba&) { return {t[0], t[1], t[2], f[3]}; }
Rgba blendRgba(const Rgba& f, const Rgba& t, const Rgba& c) {
  Rgba out{};
  for (unsigned k = 0; k < 3; ++k) out[k] = f[k] * (1 - t[k]) + c[k] * t[k];
  out[3] = f[3] * t[3];
  return out;
}
Rgba blendIntensity(const Rgba& f, const Rgba& t, const Rgba& c) {
  Rgba out{};
  for (unsigned k = 0; k < 4; ++k) out[k] = f[k] * (1 - t[k]) + c[k] * t[k];
  return out;
}
Rgba replaceRgba(const Rgba&, const Rgba& t, const Rgba&) { return t; }
Rgba replaceLuminance(const Rgba& f, const Rgba& t, const Rgba&) { return {t[0], t[1], t[2], f[3]}; }
Rgba replaceAlpha(const Rgba& f, const Rgba& t, const Rgba&) { return {f[0], f[1], f[2], t[3]}; }

const Rgba kTexel = {0x10 / 255.0, 0x80 / 255.0, 0xE0 / 255.0, 0x40 / 255.0};
const Rgba kLuminance = {0x90 / 255.0, 0x90 / 255.0, 0x90 / 255.0, 1};
const Rgba kIntensity = {0x90 / 255.0, 0x90 / 255.0, 0x90 / 255.0, 0x90 / 255.0};
const Rgba kAlphaOnly = {0, 0, 0, 0x90 / 255.0};

// The codes are those the device module sends for each mode and format.
INSTANTIATE_TEST_SUITE_P(
    Modes, EnvironmentTest,
    ::testing::Values(EnvironmentCase{"modulateRgba", kRgba8, 0x40E08010, kTexel, 0, 0, modulateRgba},
                      EnvironmentCase{"modulateRgb", kRgb8, 0x40E08010, {kTexel[0], kTexel[1], kTexel[2], 1}, 0, 1, modulateRgb},
                      EnvironmentCase{"modulateLuminance", kLuminance8, 0x90, kLuminance, 0, 1, modulateRgb},
                      EnvironmentCase{"modulateAlpha", kAlpha8, 0x90, kAlphaOnly, 1, 0, modulateAlpha},
                      EnvironmentCase{"decalRgba", kRgba8, 0x40E08010, kTexel, 4, 1, decalRgba},
                      EnvironmentCase{"decalRgb", kRgb8, 0x40E08010, {kTexel[0], kTexel[1], kTexel[2], 1}, 2, 1, decalRgb},
                      EnvironmentCase{"blendRgba", kRgba8, 0x40E08010, kTexel, 3, 0, blendRgba},
                      EnvironmentCase{"blendIntensity", kIntensity8, 0x90, kIntensity, 3, 3, blendIntensity},
                      EnvironmentCase{"replaceRgba", kRgba8, 0x40E08010, kTexel, 2, 2, replaceRgba},
                      EnvironmentCase{"replaceLuminance", kLuminance8, 0x90, kLuminance, 2, 1, replaceLuminance},
                      EnvironmentCase{"replaceAlpha", kAlpha8, 0x90, kAlphaOnly, 1, 2, replaceAlpha}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Depth textures ----

struct CompareCase {
  const char* name;
  Format format;
  std::array<std::uint32_t, 2> depths;  // port values of 0.25 and 0.75
};

void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.name; }

class DepthCompareTest : public TextureUnitTest, public ::testing::WithParamInterface<CompareCase> {};

// Texels of depth 0.25 and 0.75 against r = 0.5: a texel passes at most r
// (the first function) or at least r; nearest gives 0 or 1 as alpha,
// linear the weighted passes.
TEST_P(DepthCompareTest, DepthComparedBothWays) {
  const CompareCase& c = GetParam();
  loadRow(c.format, 1, 0, 0, {c.depths[0], c.depths[1]});
  Unit u;
  u.log2 = {1, 0, 0};
  u.compare = true;
  u.colourCode = 1;
  u.alphaCode = 0;
  for (bool atLeast : {false, true}) {
    u.atLeast = atLeast;
    u.magLinear = false;
    program(c.format, u);
    const std::uint32_t first = point(40, 40, {0.25f, 0.5f, 0.5f}).second;
    const std::uint32_t second = point(41, 40, {0.75f, 0.5f, 0.5f}).second;
    EXPECT_EQ(first, atLeast ? 0u : 0xFFFFFFu);
    EXPECT_EQ(second, atLeast ? 0xFFFFFFu : 0u);
    u.magLinear = true;
    u.minFilter = 5;  // filtered at one level, linearly
    program(c.format, u);
    expectNear(point(42, 40, {0.375f, 0.5f, 0.5f}).second, atLeast ? 0x404040u : 0xBFBFBFu, "linear");
    u.minFilter = 0;
  }
  // Outside, GL_CLAMP_TO_BORDER: the border depth is the border colour's
  // alpha, 0x80 (0.502): above r = 0.25, below r = 0.75.
  u.atLeast = false;
  u.magLinear = false;
  u.wraps = {4, 4, 2};
  u.borderWord = 0x80000000;
  program(c.format, u);
  EXPECT_EQ(point(43, 40, {-0.5f, 0.5f, 0.25f}).second, 0u);
  EXPECT_EQ(point(44, 40, {-0.5f, 0.5f, 0.75f}).second, 0xFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Depths, DepthCompareTest,
                         ::testing::Values(CompareCase{"depth16", kDepth16, {0x4000, 0xC000}},
                                           CompareCase{"depth32", kDepth32, {0x3FFFFF00, 0xBFFFFF00}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Coordinates ----

// A 1D texture of eight luminance steps, texel i 0x10 + 0x20 i.
class CoordinateTest : public TextureUnitTest {
 protected:
  void SetUp() override {
    TextureUnitTest::SetUp();
    std::vector<std::uint32_t> steps;
    for (unsigned i = 0; i < 8; ++i) steps.push_back(0x10 + 0x20 * i);
    loadRow(kLuminance8, 3, 0, 0, steps);
    Unit u;
    u.dimension = 1;
    u.log2 = {3, 0, 0};
    program(kLuminance8, u);
  }
};

// A point at window pixel (i, j), its object position (i + 1/2, j + 1/2,
// 0, 1): its coordinates the current ones, those generated replaced by
// their plane's dot product with the object position, then through the
// texture matrix (while 0xCB0008 has 0x2 and 0x8000); it takes the texel
// at s / q.
struct CoordinateCase {
  const char* name;
  std::array<float, 4> current;
  std::uint32_t generated;                     // 0xCB0008: 0x80000 s, 0x40000 t, 0x20000 r, 0x10000 q
  std::array<std::array<float, 4>, 4> planes;  // by coordinate
  std::uint32_t matrixBits;                    // 0xCB0008: 0x2 in use, 0x8000 not the identity
  std::array<float, 16> matrix;                // column order
  int i;
  int j;
};

void PrintTo(const CoordinateCase& c, std::ostream* out) { *out << c.name; }

class CoordinateTableTest : public CoordinateTest, public ::testing::WithParamInterface<CoordinateCase> {};

TEST_P(CoordinateTableTest, GeneratedCoordinatesAndTheTextureMatrix) {
  const CoordinateCase& c = GetParam();
  const std::array<double, 4> object = {c.i + 0.5, c.j + 0.5, 0, 1};
  std::array<double, 4> t = {c.current[0], c.current[1], c.current[2], c.current[3]};
  constexpr std::uint32_t kGeneratedBit[4] = {0x80000, 0x40000, 0x20000, 0x10000};
  for (unsigned k = 0; k < 4; ++k) {
    if ((c.generated & kGeneratedBit[k]) == 0) continue;
    t[k] = 0;
    for (unsigned m = 0; m < 4; ++m) t[k] += c.planes[k][m] * object[m];
  }
  if (c.matrixBits == (0x2 | 0x8000)) {
    std::array<double, 4> out{};
    for (unsigned row = 0; row < 4; ++row) {
      for (unsigned col = 0; col < 4; ++col) out[row] += c.matrix[4 * col + row] * t[col];
    }
    t = out;
  }
  const double s = t[0] / t[3];
  const double texel = 8 * (s - std::floor(s));
  ASSERT_GT(texel - std::floor(texel), 0.1) << "s lies too near a texel's edge";
  ASSERT_LT(texel - std::floor(texel), 0.9) << "s lies too near a texel's edge";
  EngineStream e;
  for (unsigned k = 0; k < 4; ++k) {
    for (unsigned m = 0; m < 4; ++m) e.floats(0xC807C0 + 0x10 * m + 4 * k, {c.planes[k][m]});
  }
  e.group(0xC80300, {bits(c.matrix[0]), bits(c.matrix[1]), bits(c.matrix[2]), bits(c.matrix[3]), bits(c.matrix[4]),
                     bits(c.matrix[5]), bits(c.matrix[6]), bits(c.matrix[7]), bits(c.matrix[8]), bits(c.matrix[9]),
                     bits(c.matrix[10]), bits(c.matrix[11]), bits(c.matrix[12]), bits(c.matrix[13]),
                     bits(c.matrix[14]), bits(c.matrix[15])});
  e.word(0xCB0008, 1u << 20 | c.generated | c.matrixBits);
  e.floats(0xCA3040, {c.current[0], c.current[1], c.current[2], c.current[3]})
      .begin(0)
      .vertex(static_cast<float>(object[0]), static_cast<float>(object[1]))
      .end();
  draw(e);
  const auto want = static_cast<std::uint32_t>(0x10 + 0x20 * static_cast<int>(std::floor(texel)));
  EXPECT_EQ(pixel(c.i, c.j), want * 0x010101u) << "s = " << s;
}

constexpr std::array<std::array<float, 4>, 4> kNoPlanes{};
constexpr std::array<float, 16> kIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// s doubled and moved by 1/16.
constexpr std::array<float, 16> kScaleAndMove = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.0f / 16, 0, 0, 1};
constexpr std::array<std::array<float, 4>, 4> kSFromX = {{{1.0f / 64, 0, 0, 0}}};

INSTANTIATE_TEST_SUITE_P(
    Coordinates, CoordinateTableTest,
    ::testing::Values(
        CoordinateCase{"sFromTheObjectX", {0.9f, 0, 0, 1}, 0x80000, kSFromX, 0, kIdentityMatrix, 20, 3},
        CoordinateCase{"generatedThenThroughTheMatrix", {0.9f, 0, 0, 1}, 0x80000, kSFromX, 0x8002, kScaleAndMove, 20,
                       4},
        CoordinateCase{"theInUseBitAloneLeavesThemAsGenerated", {0.9f, 0, 0, 1}, 0x80000, kSFromX, 0x2, kScaleAndMove,
                       20, 5},
        CoordinateCase{"sFromEveryComponentOfItsPlane", {0.9f, 0, 0, 1}, 0x80000,
                       {{{1.0f / 256, 1.0f / 128, 0.5f, 0.1f}}}, 0, kIdentityMatrix, 40, 20},
        // t generated, then s' = s + t / 2.
        CoordinateCase{"tPlaneThroughTheMatrix", {0.9f, 0.9f, 0, 1}, 0x80000 | 0x40000,
                       {{{1.0f / 128, 0, 0, 0}, {0, 1.0f / 64, 0, 0.25f}}}, 0x8002,
                       {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 10, 30},
        CoordinateCase{"qGenerated", {0.9f, 0, 0, 1}, 0x80000 | 0x10000,
                       {{{1.0f / 64, 0, 0, 0}, {}, {}, {1.0f / 64, 0, 0, 1}}}, 0, kIdentityMatrix, 30, 10},
        // s' = s / 2 + t / 4 + 1/16.
        CoordinateCase{"theMatrixMixesTheCoordinates", {0.1f, 0.9f, 0, 1}, 0, kNoPlanes, 0x8002,
                       {0.5f, 0, 0, 0, 0.25f, 1, 0, 0, 0, 0, 1, 0, 1.0f / 16, 0, 0, 1}, 12, 40},
        // q' = s / 2 + q.
        CoordinateCase{"theMatrixMakesQ", {0.6f, 0, 0, 1}, 0, kNoPlanes, 0x8002,
                       {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 44, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// s sphere-mapped (GL 1.1's sphere map of the eye position and eye normal),
// or t alone, read through a texture matrix that takes t to s: the eye
// matrix moves the window 40 units in front of the eye, centred; the normal
// goes through the normal matrix, then is rescaled and normalised as the
// lighting mode says.
struct SphereCase {
  const char* name;
  std::array<float, 3> normal;
  std::array<float, 9> normalMatrix;  // by columns
  std::uint32_t lightingMode;         // 0x40 not normalised, 0x20 rescaled
  float rescale;
  int i;
  int j;
  bool t = false;
};

void PrintTo(const SphereCase& c, std::ostream* out) { *out << c.name; }

class SphereMapTest : public CoordinateTest, public ::testing::WithParamInterface<SphereCase> {
 protected:
  // GL's s and t at the eye position p for the eye normal n.
  static std::array<double, 2> glSphere(std::array<double, 3> p, std::array<double, 3> n) {
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (double& c : p) c /= length;
    const double nu = n[0] * p[0] + n[1] * p[1] + n[2] * p[2];
    std::array<double, 3> r{};
    for (unsigned k = 0; k < 3; ++k) r[k] = p[k] - 2 * n[k] * nu;
    const double m = 2 * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
    return {r[0] / m + 0.5, r[1] / m + 0.5};
  }
};

TEST_P(SphereMapTest, SphereMappedCoordinatesComeFromTheEyePositionAndNormal) {
  const SphereCase& c = GetParam();
  const std::array<float, 9> nm = c.normalMatrix;
  std::array<double, 3> n{};
  for (unsigned k = 0; k < 3; ++k) {
    n[k] = nm[k] * c.normal[0] + nm[3 + k] * c.normal[1] + nm[6 + k] * c.normal[2];
    if ((c.lightingMode & 0x20) != 0) n[k] *= c.rescale;
  }
  if ((c.lightingMode & 0x40) == 0) {
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& v : n) v /= length;
  }
  const double x = c.i + 0.5;
  const double y = c.j + 0.5;
  const double s = glSphere({x - 32, y - 32, -40}, n)[c.t ? 1 : 0];
  const double texel = s * 8;
  ASSERT_GT(texel - std::floor(texel), 0.1) << "s lies too near a texel's edge";
  ASSERT_LT(texel - std::floor(texel), 0.9) << "s lies too near a texel's edge";
  EngineStream e;
  e.floats(0xC802C0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -32, -32, -40, 1})
      .group(0xC80380, {bits(nm[0]), bits(nm[1]), bits(nm[2]), bits(nm[3]), bits(nm[4]), bits(nm[5]), bits(nm[6]),
                        bits(nm[7]), bits(nm[8])})
      .floats(0xC8077C, {c.rescale})
      .word(0xCB0010, c.lightingMode)
      .floats(0xCA2080, {c.normal[0], c.normal[1], c.normal[2]})
      .floats(0xC80300, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
      .word(0xCB0018, c.t ? 1u << 27 : 1u << 28)
      .word(0xCB0008, 1u << 20 | (c.t ? 0x40000 | 0x2 | 0x8000 : 0x80000))
      .floats(0xCA3040, {0.9f, 0.0f, 0.0f, 1.0f})
      .begin(0)
      .vertex(static_cast<float>(x), static_cast<float>(y))
      .end();
  draw(e);
  const auto want = static_cast<std::uint32_t>(0x10 + 0x20 * static_cast<int>(std::floor(texel)));
  EXPECT_EQ(pixel(c.i, c.j), want * 0x010101u) << "s = " << s;
}

constexpr std::array<float, 9> kIdentity3{1, 0, 0, 0, 1, 0, 0, 0, 1};
// 30 degrees about y, by columns.
constexpr std::array<float, 9> kTurned{0.8660254f, 0, -0.5f, 0, 1, 0, 0.5f, 0, 0.8660254f};

INSTANTIATE_TEST_SUITE_P(
    Normals, SphereMapTest,
    ::testing::Values(SphereCase{"facingTheEye", {0.0f, 0.0f, 1.0f}, kIdentity3, 0, 1, 12, 40},
                      SphereCase{"tiltedRight", {0.35f, 0.1f, 0.93f}, kIdentity3, 0, 1, 40, 20},
                      SphereCase{"tiltedLeft", {-0.6f, 0.2f, 0.77f}, kIdentity3, 0, 1, 30, 30},
                      SphereCase{"throughTheNormalMatrix", {0.1f, 0.0f, 1.0f}, kTurned, 0, 1, 20, 44},
                      // Texel 5 normalised, 3 as it comes, 1 at half its length.
                      SphereCase{"normalised", {0.2f, 0.0f, 0.4f}, kIdentity3, 0, 1, 20, 20},
                      SphereCase{"notNormalised", {0.2f, 0.0f, 0.4f}, kIdentity3, 0x40, 1, 20, 20},
                      SphereCase{"rescaledNotNormalised", {0.1f, 0.0f, 0.2f}, kIdentity3, 0x60, 2, 20, 20},
                      SphereCase{"tTiltedUp", {0.1f, 0.35f, 0.93f}, kIdentity3, 0, 1, 20, 40, true},
                      SphereCase{"tTiltedDown", {0.3f, -0.5f, 0.8f}, kIdentity3, 0, 1, 44, 14, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A post-transform vertex brings its coordinates, sphere-mapped or not:
// the sphere-map bits change nothing of them.
TEST_F(CoordinateTest, APostTransformVertexKeepsItsSphereMappedCoordinates) {
  EngineStream e;
  e.floats(0xC802C0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -32, -32, -40, 1})
      .floats(0xCA2080, {0.35f, 0.1f, 0.93f})
      .word(0xCB0018, 1u << 28 | 1u << 27)
      .word(0xCB0008, 1u << 10 | 1u << 20 | 0x80000 | 0x40000)
      .floats(0xCA3040, {0.9f, 0.0f, 0.0f, 1.0f})
      .begin(0)
      .vertex(20.0f, -12.0f, 100.0f)
      .end();
  draw(e);
  EXPECT_EQ(pixel(20, 12), 0xF0F0F0u);  // s = 0.9: texel 7
}

// The steps across a quad whose right side is twice as far (w = 2): at
// window fraction f across, s = f / (2 - f).
TEST_F(CoordinateTest, CoordinatesArePerspectiveCorrectAndDividedByQ) {
  EngineStream s;
  s.colour(1, 1, 1).begin(7);
  s.floats(0xCA3040, {0, 0, 0, 1}).vertex(0, 0, 0.5f, 1);
  s.floats(0xCA3040, {1, 0, 0, 1}).vertex(128, 0, 1.0f, 2);
  s.floats(0xCA3040, {1, 0, 0, 1}).vertex(128, 128, 1.0f, 2);
  s.floats(0xCA3040, {0, 0, 0, 1}).vertex(0, 64, 0.5f, 1);
  draw(s.end());
  for (int i : {8, 32, 56}) {
    const double f = (i + 0.5) / 64;
    const auto texel = static_cast<unsigned>(f / (2 - f) * 8);
    EXPECT_EQ(pixel(i, 10) & 0xFF, 0x10 + 0x20 * texel) << i;
  }
  // A point's s is divided by its q.
  EXPECT_EQ(point(40, 60, {1.2f, 0.0f, 0.0f}).first, 0x303030u);  // repeats: s = 0.2
  EngineStream q;
  q.floats(0xCA3040, {1.2f, 0.0f, 0.0f, 2.0f}).begin(0).vertex(41.5f, 60.5f).end();
  draw(q);
  EXPECT_EQ(pixel(41, 60), 0x909090u);  // s = 0.6: texel 4
}

TEST_F(TextureUnitTest, TextureMemoryIsReadAgainWhenItChanges) {
  loadRow(kRgba8, 0, 0, 0, {0xFF0000FF});
  Unit u;
  program(kRgba8, u);
  EXPECT_EQ(point(50, 50, {0.5f, 0.5f, 0.0f}).first, 0xFF0000u);
  loadRow(kRgba8, 0, 0, 0, {0xFF00FF00});
  EXPECT_EQ(point(50, 50, {0.5f, 0.5f, 0.0f}).first, 0x00FF00u);
  // The slot released: its texels read 0.
  write(0x4E1408, kTextureDescriptor << 8);
  write(0x4E1404, kTextureSubSlot << 24);
  write(0x4E101C, 26);
  EXPECT_EQ(point(50, 50, {0.5f, 0.5f, 0.0f}).first, 0u);
}

// An 8 x 2 texture's levels keep each side's own size: level 2 is 2 x 1.
// A square minified 4 times along s (λ 2: level 2 under
// GL_LINEAR_MIPMAP_NEAREST) at t = 0.9 with GL_CLAMP along t: v = 0.9
// texels of level 2, 0.4 above its row's centre, so 0.6 of the row and 0.4
// of the border colour above it.
TEST_F(TextureUnitTest, NonSquareLevelsKeepTheirOwnSizes) {
  const std::uint32_t colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};  // client words R, G, B, A
  for (unsigned level = 0; level < 4; ++level) {
    const unsigned w = 8u >> level;
    const unsigned h = std::max(2u >> level, 1u);
    for (unsigned j = 0; j < h; ++j) loadRow(kRgba8, 3 - level, 0, j, std::vector<std::uint32_t>(w, colours[level]));
  }
  Unit u;
  u.log2 = {3, 1, 0};
  u.levels = 4;
  u.minFilter = 3;
  u.magLinear = true;
  u.wraps = {2, 5, 2};
  u.borderWord = 0xFF000000;  // black
  program(kRgba8, u);
  EngineStream s;
  s.colour(1, 1, 1).begin(7);
  for (auto [x, y] : {std::pair{10.0f, 10.0f}, {30.0f, 10.0f}, {30.0f, 30.0f}, {10.0f, 30.0f}}) {
    s.floats(0xCA3040, {x / 2, 0.9f, 0.0f, 1.0f}).vertex(x, y);
  }
  draw(s.end());
  expectNear(pixel(20, 20), rgb({0, 0, 0.6, 1}), "level 2");
}

// A copy from the frame buffer into the texture's level is what the unit
// samples next.
TEST_F(TextureUnitTest, ACopyIntoTextureMemoryIsSampled) {
  loadRow(kRgba8, 0, 0, 0, {0xFF0000FF});
  Unit u;
  program(kRgba8, u);
  EXPECT_EQ(point(50, 50, {0.5f, 0.5f, 0.0f}).first, 0xFF0000u);
  setPixel(3, 3, 0xFF00FF00);
  EngineStream copy;
  copy.word(0xCE1400, kTextureSubSlot << 24)
      .word(0xA0080C, 0x74000)
      .word(0xB3C010, 3u << 16 | 3)
      .word(0xB3C008, 1u << 16 | 1)
      .word(0xB3CC00, 0);
  draw(copy);
  EXPECT_EQ(point(51, 50, {0.5f, 0.5f, 0.0f}).first, 0x00FF00u);
}

TEST_F(TextureUnitTest, TexturingNeedsBothTheFragmentBitAndACoordinateSet) {
  loadRow(kRgba8, 0, 0, 0, {0xFF0000FF});
  Unit u;
  program(kRgba8, u);
  EngineStream s;
  s.word(0xCB0008, 0);
  draw(s);
  EXPECT_EQ(point(51, 50, {0.5f, 0.5f, 0.0f}, {0, 1, 0, 1}).first, 0x00FF00u);
  EngineStream t;
  t.word(0xCB0008, 2u << 20).word(0xE00404, 0);
  draw(t);
  EXPECT_EQ(point(52, 50, {0.5f, 0.5f, 0.0f}, {0, 1, 0, 1}).first, 0x00FF00u);
}

}  // namespace
}  // namespace qltest
