// The board's lighting: each vertex's colour against GL 1.1's lighting
// equation, worked out here from the light's and the material's GL values,
// for the words the device module sends for them; the specular colour kept
// apart and added after the texture, and the colours a flat or clipped
// back face takes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "texture_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;
using Vec3 = std::array<double, 3>;
using Colour = std::array<double, 4>;
using Matrix4 = std::array<double, 16>;  // column order
using Matrix3 = std::array<double, 9>;   // by columns

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 unitOf(const Vec3& a) {
  const double l = std::sqrt(dot(a, a));
  return l > 0 ? Vec3{a[0] / l, a[1] / l, a[2] / l} : a;
}

constexpr Matrix4 kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr Matrix3 kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A turn by `degrees` about the axis `axis` (0 x, 2 z), then a move by `t`.
Matrix4 turned(unsigned axis, double degrees, const Vec3& t = {0, 0, 0}) {
  const double c = std::cos(degrees * M_PI / 180);
  const double s = std::sin(degrees * M_PI / 180);
  Matrix4 m = kIdentity4;
  const unsigned a = (axis + 1) % 3;
  const unsigned b = (axis + 2) % 3;
  m[4 * a + a] = c;
  m[4 * a + b] = s;
  m[4 * b + a] = -s;
  m[4 * b + b] = c;
  for (unsigned k = 0; k < 3; ++k) m[12 + k] = t[k];
  return m;
}
Matrix3 upperLeft(const Matrix4& m) { return {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}; }
Matrix4 product(const Matrix4& a, const Matrix4& b) {
  Matrix4 out{};
  for (unsigned col = 0; col < 4; ++col) {
    for (unsigned row = 0; row < 4; ++row) {
      for (unsigned k = 0; k < 4; ++k) out[4 * col + row] += a[4 * k + row] * b[4 * col + k];
    }
  }
  return out;
}

// A light as GL holds it (in the lighting space).
struct Light {
  std::array<double, 4> position{0, 0, 1, 0};
  Vec3 ambient{0, 0, 0};
  Vec3 diffuse{1, 1, 1};
  Vec3 specular{1, 1, 1};
  Vec3 spotDirection{0, 0, -1};
  double spotExponent = 0;
  double spotCutOff = 180;  // degrees
  Vec3 attenuation{1, 0, 0};
};

struct MaterialValues {
  Vec3 ambient{0.2, 0.2, 0.2};
  Colour diffuse{0.8, 0.8, 0.8, 1.0};
  Vec3 specular{0, 0, 0};
  Vec3 emission{0, 0, 0};
  double shininess = 0;
};

// The vertices of the cases' triangle, window coordinates (each at its
// pixel's lower left corner).
const std::array<Vec3, 3> kVertices = {Vec3{10, 10, 0.25}, Vec3{50, 14, 0.5}, Vec3{30, 50, 0.75}};

struct LightingCase {
  const char* name;
  std::vector<Light> lights;
  MaterialValues front;
  MaterialValues back;
  Vec3 normal{0, 0, 1};
  Vec3 sceneAmbient{0.2, 0.2, 0.2};
  bool localViewer = false;
  Vec3 localViewerAt{0, 0, 0};  // the local viewer's position
  Vec3 viewer{0, 0, 1};  // the unit direction towards a viewer at infinity
  bool twoSided = false;
  bool clockwise = false;      // the triangle faces back
  double rescale = 0;          // non-zero: normals rescaled by it, not normalised
  bool objectSpace = false;    // lighting in object coordinates: the matrices below are not the lighting's
  Matrix4 eyeMatrix = kIdentity4;
  Matrix3 normalMatrix = kIdentity3;
  double w = 1;  // each vertex is sent as w (x, y, z, 1)
  std::uint32_t colourMaterial = 0;  // 0xCB0018 bits 26-21
  Colour colour{1, 1, 1, 1};
  bool separateSpecular = false;  // the specular colour kept apart and added after the texture
  std::optional<Vec3> texel;      // a texture of one RGB texel, modulating
  bool flat = false;
  // Drawn filled (else as points), over these vertices: pixels inside
  // the window take the vertices' colours interpolated.
  bool filled = false;
  std::array<Vec3, 3> vertices = kVertices;
};

void PrintTo(const LightingCase& c, std::ostream* out) { *out << c.name; }

bool isLocal(const Light& l) { return l.position[3] != 0; }
// GL's spot lights: every light whose cut-off is not 180, at infinity too.
bool isSpot(const Light& l) { return l.spotCutOff != 180; }
bool isAttenuated(const Light& l) { return l.attenuation != Vec3{1, 0, 0}; }

// What GL's lighting gives a vertex: its colour (clamped; without the
// specular part where that is kept apart) and its specular colour.
struct Lit {
  Colour colour{};
  Vec3 specular{};
};

// GL's lighting of a vertex at `p` (or, `atInfinity`, in the direction
// `p`: w = 0) with the normal `n` (both in the lighting space, the normal
// already rescaled or normalised) for the face whose material `m` is. From
// a vertex at infinity a point lies opposite the vertex's direction, at no
// distance GL gives: only a constant attenuation is taken for it; a light
// at infinity lies along the difference of the two directions.
Lit glLit(const LightingCase& c, const Vec3& p, const Vec3& n, const MaterialValues& m, bool atInfinity = false) {
  Colour out{};
  Vec3 specular{};
  for (unsigned k = 0; k < 3; ++k) out[k] = m.emission[k] + c.sceneAmbient[k] * m.ambient[k];
  const Vec3 away{-p[0], -p[1], -p[2]};
  for (const Light& l : c.lights) {
    Vec3 vp{};
    double attenuation = 1;
    double spot = 1;
    if (isLocal(l) && atInfinity) {
      vp = unitOf(away);
      attenuation = 1 / l.attenuation[0];
    } else if (isLocal(l)) {
      const Vec3 d{l.position[0] / l.position[3] - p[0], l.position[1] / l.position[3] - p[1],
                   l.position[2] / l.position[3] - p[2]};
      const double distance = std::sqrt(dot(d, d));
      vp = unitOf(d);
      attenuation = 1 / (l.attenuation[0] + l.attenuation[1] * distance + l.attenuation[2] * distance * distance);
    } else if (atInfinity) {
      vp = unitOf({l.position[0] - p[0], l.position[1] - p[1], l.position[2] - p[2]});
    } else {
      vp = unitOf({l.position[0], l.position[1], l.position[2]});
    }
    // At infinity the vector from the light to the vertex is the light's
    // direction reversed.
    if (isSpot(l)) {
      const Vec3 s = unitOf(l.spotDirection);
      const double cosine = -dot(vp, s);
      spot = cosine >= std::cos(l.spotCutOff * M_PI / 180) ? std::pow(cosine, l.spotExponent) : 0;
    }
    const Vec3& at = c.localViewerAt;
    const Vec3 eye = !c.localViewer ? c.viewer
                     : atInfinity   ? unitOf(away)
                                    : unitOf({at[0] - p[0], at[1] - p[1], at[2] - p[2]});
    const Vec3 h = unitOf({vp[0] + eye[0], vp[1] + eye[1], vp[2] + eye[2]});
    const double nl = dot(n, vp);
    const double highlight = nl > 0 ? std::pow(std::max(dot(n, h), 0.0), m.shininess) : 0;
    for (unsigned k = 0; k < 3; ++k) {
      out[k] += attenuation * spot * (l.ambient[k] * m.ambient[k] + std::max(nl, 0.0) * l.diffuse[k] * m.diffuse[k]);
      specular[k] += attenuation * spot * highlight * l.specular[k] * m.specular[k];
    }
  }
  Lit lit;
  for (unsigned k = 0; k < 3; ++k) {
    if (c.separateSpecular) {
      lit.colour[k] = std::clamp(out[k], 0.0, 1.0);
      lit.specular[k] = std::clamp(specular[k], 0.0, 1.0);
    } else {
      lit.colour[k] = std::clamp(out[k] + specular[k], 0.0, 1.0);
    }
  }
  lit.colour[3] = std::clamp(m.diffuse[3], 0.0, 1.0);
  return lit;
}

// GL's fragment of a lit colour: the texture environment, then the
// specular colour added.
Colour glFragment(const LightingCase& c, const Lit& lit) {
  Colour out = lit.colour;
  for (unsigned k = 0; k < 3; ++k) {
    if (c.texel) out[k] *= (*c.texel)[k];
    out[k] = std::min(out[k] + lit.specular[k], 1.0);
  }
  return out;
}

// The vertex at window position `v` in the lighting space: its object
// position (x, y, z, 1) through the eye matrix, divided by the eye w.
Vec3 lightingPosition(const LightingCase& c, const Vec3& v) {
  if (c.objectSpace) return v;
  const Matrix4& m = c.eyeMatrix;
  std::array<double, 4> e{};
  for (unsigned j = 0; j < 4; ++j) e[j] = m[j] * v[0] + m[4 + j] * v[1] + m[8 + j] * v[2] + m[12 + j];
  return {e[0] / e[3], e[1] / e[3], e[2] / e[3]};
}

// The case's normal in the lighting space, rescaled or normalised.
Vec3 lightingNormal(const LightingCase& c) {
  Vec3 n = c.normal;
  if (!c.objectSpace) {
    const Matrix3& m = c.normalMatrix;
    for (unsigned j = 0; j < 3; ++j) n[j] = m[j] * c.normal[0] + m[3 + j] * c.normal[1] + m[6 + j] * c.normal[2];
  }
  if (c.rescale != 0) {
    for (double& k : n) k *= c.rescale;
    return n;
  }
  return unitOf(n);
}

// The light block word k of light i.
void lightWord(EngineStream& s, unsigned i, unsigned k, double value) {
  s.floats(0xC90000 + 0x20 * k + 4 * i, {static_cast<float>(value)});
}

void material(EngineStream& s, std::uint32_t base, const MaterialValues& m) {
  const auto f = [](double v) { return static_cast<float>(v); };
  s.floats(base, {f(m.ambient[0]), f(m.ambient[1]), f(m.ambient[2])});
  s.floats(base + 0x0C, {f(m.diffuse[0]), f(m.diffuse[1]), f(m.diffuse[2])});
  s.floats(base + 0x3C, {f(m.diffuse[3])});
  s.floats(base + 0x18, {f(m.specular[0]), f(m.specular[1]), f(m.specular[2])});
  s.floats(base + 0x24, {f(m.emission[0]), f(m.emission[1]), f(m.emission[2])});
  const auto n = static_cast<std::uint32_t>(m.shininess);
  if (n == m.shininess) {
    s.floats(base + 0x30, {f(std::pow(2.0, -9.0 / std::max(m.shininess, 1.0)))}).word(base + 0x38, n);
  } else {
    s.floats(base + 0x30, {f(std::pow(2.0, -9.0 / m.shininess)), f(m.shininess)});
  }
}

// 0xE00404 for the case: the texture and the specular colour's stages.
std::uint32_t fragmentModeOf(const LightingCase& c) {
  return (c.texel ? 0x10000000u : 0) | (c.separateSpecular ? 0x2000000u : 0);
}

// The words that light as `c` says: lights, lighting and vertex modes,
// matrices, materials, the colour and the normal; lighting on, both faces'
// polygons drawn as their vertices' points (or filled); the texture's
// words, where it has one (its texel is the fixture's to load).
void lightingWords(EngineStream& s, const LightingCase& c) {
  std::uint32_t lightingMode = 0;
  std::uint32_t vertexMode = c.colourMaterial | (c.flat ? 0x100000u : 0);
  for (unsigned i = 0; i < c.lights.size(); ++i) {
    const Light& l = c.lights[i];
    vertexMode |= 1u << i;
    for (unsigned k = 0; k < 3; ++k) {
      lightWord(s, i, 0 + k, l.ambient[k]);
      lightWord(s, i, 3 + k, l.diffuse[k]);
      lightWord(s, i, 6 + k, l.specular[k]);
    }
    if (l.ambient != Vec3{0, 0, 0}) lightingMode |= 1;
    if (isLocal(l)) {
      lightingMode |= 1u << (8 + i);
      for (unsigned k = 0; k < 3; ++k) lightWord(s, i, 9 + k, l.position[k] / l.position[3]);
    } else {
      for (unsigned k = 0; k < 3; ++k) lightWord(s, i, 9 + k, l.position[k]);
    }
    if (isSpot(l)) {
      lightingMode |= 1u << (16 + i);
      const Vec3 d = unitOf(l.spotDirection);
      for (unsigned k = 0; k < 3; ++k) lightWord(s, i, 12 + k, -d[k]);
      lightWord(s, i, 15, l.spotExponent);
      lightWord(s, i, 16, std::cos(l.spotCutOff * M_PI / 180));
    }
    if (isAttenuated(l)) {
      vertexMode |= 1u << (8 + i);
      for (unsigned k = 0; k < 3; ++k) lightWord(s, i, 17 + k, l.attenuation[k]);
    }
  }
  if (c.twoSided) lightingMode |= 0x8 | 0x2000000;
  if (c.localViewer) lightingMode |= 0x80;
  if (c.rescale != 0) lightingMode |= 0x20 | 0x40;
  if (!c.objectSpace) lightingMode |= 0x4000000;
  std::array<float, 16> eye{};
  for (unsigned k = 0; k < 16; ++k) eye[k] = static_cast<float>(c.eyeMatrix[k]);
  const auto* eyeWords = reinterpret_cast<const std::uint32_t*>(eye.data());
  s.group(0xC802C0, std::span<const std::uint32_t>(eyeWords, 16));
  const Matrix3& nm = c.normalMatrix;
  const auto f = [](double v) { return static_cast<float>(v); };
  s.floats(0xC80380, {f(nm[0]), f(nm[1]), f(nm[2]), f(nm[3]), f(nm[4]), f(nm[5]), f(nm[6]), f(nm[7]), f(nm[8])});
  s.floats(0xC8077C, {static_cast<float>(c.rescale)});
  s.floats(0xC80E0C, {static_cast<float>(c.sceneAmbient[0]), static_cast<float>(c.sceneAmbient[1]),
                      static_cast<float>(c.sceneAmbient[2])});
  if (c.localViewer) {
    s.floats(0xC80E00, {static_cast<float>(c.localViewerAt[0]), static_cast<float>(c.localViewerAt[1]),
                        static_cast<float>(c.localViewerAt[2])});
  } else {
    s.floats(0xC80E00, {static_cast<float>(c.viewer[0]), static_cast<float>(c.viewer[1]),
                        static_cast<float>(c.viewer[2])});
  }
  material(s, 0xC80C00, c.front);
  material(s, 0xC80D00, c.back);
  std::uint32_t geometryMode = 0x20 | (c.filled ? 0 : 0xAu << 28) | (c.separateSpecular ? 0x1000u : 0);
  if (c.texel) {
    TextureWords unit;
    unit.colourCode = 0;  // GL_MODULATE of an RGB texture
    textureWords(s, kRgb8, unit);
    geometryMode |= 2u << 20;
  }
  s.word(0xCB0010, lightingMode).word(0xCB0018, vertexMode);
  s.word(0xCB0008, geometryMode).word(0xE00404, fragmentModeOf(c));
  s.colour(static_cast<float>(c.colour[0]), static_cast<float>(c.colour[1]), static_cast<float>(c.colour[2]),
           static_cast<float>(c.colour[3]));
  s.floats(0xCA2080, {static_cast<float>(c.normal[0]), static_cast<float>(c.normal[1]), static_cast<float>(c.normal[2])});
}

class LightingTest : public TextureFixture, public ::testing::WithParamInterface<LightingCase> {
 protected:
  // The case's triangle (its vertices' order, its pixels at `window`)
  // drawn over `background`: the pixels of `window`.
  std::vector<std::uint32_t> drawn(const LightingCase& c, const std::array<Vec3, 3>& order, std::uint32_t background,
                                   const EngineStream& before, const std::vector<std::pair<int, int>>& window) {
    for (const auto& [i, j] : window) setPixel(i, j, background);
    EngineStream s = before;
    s.begin(4);
    for (const Vec3& v : order) {
      s.vertex(static_cast<float>(v[0] * c.w), static_cast<float>(v[1] * c.w), static_cast<float>(v[2] * c.w),
               static_cast<float>(c.w));
    }
    draw(s.end());
    std::vector<std::uint32_t> out;
    for (const auto& [i, j] : window) out.push_back(pixel(i, j));
    return out;
  }
};

// Each vertex's pixel (or, filled, the pixels inside) drawn twice: plainly
// for the colour, and blended over white by (GL_ZERO, GL_SRC_ALPHA) for the
// alpha.
TEST_P(LightingTest, EachVertexTakesGlsLitColour) {
  const LightingCase& c = GetParam();
  // The vertices as sent (points at their pixels' centres).
  std::array<Vec3, 3> order = c.vertices;
  if (!c.filled) {
    for (Vec3& v : order) v = {v[0] + 0.5, v[1] + 0.5, v[2]};
  }
  if (c.clockwise) std::swap(order[1], order[2]);

  // What GL lights with: the colour-material properties take the colour.
  LightingCase gl = c;
  for (MaterialValues* m : {&gl.front, &gl.back}) {
    const bool tracked = (c.colourMaterial & (m == &gl.front ? 0x4000000u : 0x2000000u)) != 0;
    if (!tracked) continue;
    if ((c.colourMaterial & 0x1000000) != 0) m->ambient = {c.colour[0], c.colour[1], c.colour[2]};
    if ((c.colourMaterial & 0x800000) != 0) m->diffuse = c.colour;
    if ((c.colourMaterial & 0x400000) != 0) m->specular = {c.colour[0], c.colour[1], c.colour[2]};
    if ((c.colourMaterial & 0x200000) != 0) m->emission = {c.colour[0], c.colour[1], c.colour[2]};
  }
  Vec3 n = lightingNormal(c);
  const bool back = c.twoSided && c.clockwise;
  if (back) n = {-n[0], -n[1], -n[2]};
  std::array<Lit, 3> lit{};
  for (unsigned k = 0; k < 3; ++k) lit[k] = glLit(gl, lightingPosition(c, order[k]), n, back ? gl.back : gl.front);
  if (c.flat) lit = {lit[2], lit[2], lit[2]};  // a triangle's last vertex provokes

  // The pixels checked and GL's colour there: each vertex's, or those
  // inside the triangle and the window, its vertices' colours interpolated.
  std::vector<std::pair<int, int>> window;
  std::vector<Colour> want;
  if (!c.filled) {
    for (unsigned k = 0; k < 3; ++k) {
      window.push_back({static_cast<int>(order[k][0]), static_cast<int>(order[k][1])});
      want.push_back(glFragment(c, lit[k]));
    }
  }
  const auto area = [](const Vec3& a, const Vec3& b, double u, double v) {
    return (b[0] - a[0]) * (v - a[1]) - (b[1] - a[1]) * (u - a[0]);
  };
  const double whole = area(order[0], order[1], order[2][0], order[2][1]);
  for (int j = 2; c.filled && j < kSize; j += 6) {
    for (int i = 2; i < kSize; i += 6) {
      std::array<double, 3> weight{};
      for (unsigned k = 0; k < 3; ++k) {
        weight[k] = area(order[(k + 1) % 3], order[(k + 2) % 3], i + 0.5, j + 0.5) / whole;
      }
      if (*std::min_element(weight.begin(), weight.end()) < 0.05) continue;
      Lit mixed;
      for (unsigned k = 0; k < 3; ++k) {
        for (unsigned ch = 0; ch < 4; ++ch) mixed.colour[ch] += weight[k] * lit[k].colour[ch];
        for (unsigned ch = 0; ch < 3; ++ch) mixed.specular[ch] += weight[k] * lit[k].specular[ch];
      }
      window.push_back({i, j});
      want.push_back(glFragment(c, mixed));
    }
  }
  ASSERT_FALSE(window.empty());

  EngineStream words;
  lightingWords(words, c);
  if (c.texel) {
    const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
    loadRow(kRgb8, 0, 0, 0, {byte((*c.texel)[2]) << 16 | byte((*c.texel)[1]) << 8 | byte((*c.texel)[0])});
  }
  const std::vector<std::uint32_t> colours = drawn(c, order, 0, words, window);
  EngineStream blended;
  blended.word(0xE00404, fragmentModeOf(c) | 0x40).word(0xD21110, 0x200 | 0u << 4 | 4);
  const std::vector<std::uint32_t> alphas = drawn(c, order, 0xFFFFFF, blended, window);
  for (std::size_t k = 0; k < window.size(); ++k) {
    const auto& [i, j] = window[k];
    for (unsigned ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR((colours[k] >> (16 - 8 * ch) & 0xFF) / 255.0, want[k][ch], 1.0 / 255)
          << c.name << " pixel " << i << ", " << j << " channel " << ch;
      EXPECT_NEAR((alphas[k] >> (16 - 8 * ch) & 0xFF) / 255.0, want[k][3], 1.0 / 255)
          << c.name << " pixel " << i << ", " << j << " alpha";
    }
  }
}

Light positional(const Vec3& at) {
  Light l;
  l.position = {at[0], at[1], at[2], 1};
  return l;
}

Light spot(double cutOff) {
  Light l = positional({30, 30, 40});
  l.spotDirection = {0, 0, -1};
  l.spotCutOff = cutOff;
  l.spotExponent = 2;
  return l;
}

MaterialValues shiny(double shininess) {
  MaterialValues m;
  m.specular = {0.9, 0.9, 0.9};
  m.shininess = shininess;
  return m;
}

LightingCase withLights(const char* name, std::vector<Light> lights) {
  LightingCase c;
  c.name = name;
  c.lights = std::move(lights);
  return c;
}

std::vector<LightingCase> cases() {
  std::vector<LightingCase> out;
  out.push_back(withLights("infiniteLight", {Light{}}));
  {
    Light l;
    l.position = {0.6, 0, 0.8, 0};
    LightingCase c = withLights("infiniteLightAtAnAngleWithSpecular", {l});
    c.front = shiny(20);
    out.push_back(c);
  }
  out.push_back(withLights("positionalLight", {positional({30, 30, 40})}));
  {
    Light l = positional({0, 0, 20});
    l.attenuation = {0.5, 0.02, 0.0005};
    l.ambient = {0.1, 0.2, 0.3};
    out.push_back(withLights("attenuationAndLightAmbient", {l}));
  }
  out.push_back(withLights("spotInsideTheCone", {spot(60)}));
  out.push_back(withLights("spotOutsideTheCone", {spot(20)}));
  {
    // Spot lights at infinity: the light (0.6, 0, 0.8) with its spot
    // direction reversed (the cone holds the light's direction, the factor
    // its cosine squared), turned 30 degrees from it inside a cone of 45 or
    // outside one of 20, or away from the vertices; a cut-off of 180 is no
    // spot light, whatever the direction.
    const auto atInfinity = [](Vec3 direction, double cutOff) {
      Light l;
      l.position = {0.6, 0, 0.8, 0};
      l.spotDirection = direction;
      l.spotCutOff = cutOff;
      l.spotExponent = 2;
      return l;
    };
    const double c30 = std::cos(M_PI / 6);
    const double s30 = std::sin(M_PI / 6);
    // -(0.6, 0, 0.8) turned 30 degrees about y.
    const Vec3 turned{-0.6 * c30 - 0.8 * s30, 0, -0.8 * c30 + 0.6 * s30};
    out.push_back(withLights("spotAtInfinityAlongItsDirection", {atInfinity({-0.6, 0, -0.8}, 10)}));
    out.push_back(withLights("spotAtInfinityInsideTheCone", {atInfinity(turned, 45)}));
    out.push_back(withLights("spotAtInfinityOutsideTheCone", {atInfinity(turned, 20)}));
    out.push_back(withLights("spotAtInfinityPointingAway", {atInfinity({0.6, 0, 0.8}, 90)}));
    out.push_back(withLights("cutOff180AtInfinityPointingAway", {atInfinity({0.6, 0, 0.8}, 180)}));
  }
  {
    Light a;
    a.diffuse = {0.5, 0, 0};
    Light b = positional({60, 60, 30});
    b.diffuse = {0, 0.3, 0.6};
    out.push_back(withLights("twoLights", {a, b}));
  }
  {
    LightingCase c = withLights("localViewer", {positional({20, 20, 60})});
    c.front = shiny(10);
    c.localViewer = true;
    out.push_back(c);
  }
  {
    LightingCase c = withLights("twoSidedBackFace", {Light{}});
    c.normal = {0, 0, -1};
    c.twoSided = true;
    c.clockwise = true;
    c.back.diffuse = {0.1, 0.9, 0.5, 0.5};
    c.back.emission = {0.05, 0, 0};
    out.push_back(c);
  }
  {
    LightingCase c = withLights("twoSidedFrontFace", {Light{}});
    c.twoSided = true;
    c.back.diffuse = {0.1, 0.9, 0.5, 0.5};
    out.push_back(c);
  }
  {
    LightingCase c = withLights("oneSidedBackFaceKeepsTheFrontMaterial", {Light{}});
    c.normal = {0.3, 0, -1};
    c.clockwise = true;
    out.push_back(c);
  }
  const std::pair<const char*, std::uint32_t> tracked[] = {{"colourMaterialAmbient", 0x1000000},
                                                           {"colourMaterialDiffuse", 0x800000},
                                                           {"colourMaterialSpecular", 0x400000},
                                                           {"colourMaterialEmission", 0x200000},
                                                           {"colourMaterialAmbientAndDiffuse", 0x1800000}};
  for (const auto& [name, bit] : tracked) {
    Light l;
    l.position = {0, 0.6, 0.8, 0};
    l.ambient = {0.3, 0.3, 0.3};
    LightingCase c = withLights(name, {l});
    c.front = shiny(5);
    c.colourMaterial = 0x4000000 | bit;
    c.colour = {0.2, 0.4, 0.6, 0.5};
    out.push_back(c);
  }
  {
    // GL keeps a colour as given: tracked, it lights unclamped; only the
    // lit colour is clamped. A diffuse colour above one and an emission
    // below zero, on the front face, and both on the back of a two-sided
    // back face.
    Light l;
    l.diffuse = {0.4, 0.4, 0.4};
    LightingCase c = withLights("colourMaterialDiffuseAboveOne", {l});
    c.colourMaterial = 0x4000000 | 0x800000;
    c.colour = {2, 0.375, -0.5, 1.5};
    out.push_back(c);
    c.name = "colourMaterialEmissionBelowZero";
    c.colourMaterial = 0x4000000 | 0x200000;
    c.colour = {-0.5, 0.25, 1.5, 1};
    out.push_back(c);
    c.name = "colourMaterialBackFaceOutOfRange";
    c.colourMaterial = 0x6000000 | 0x1800000;
    c.colour = {1.5, -0.25, 0.5, -1};
    c.normal = {0, 0, -1};
    c.twoSided = true;
    c.clockwise = true;
    out.push_back(c);
  }
  {
    LightingCase c = withLights("rescaledNormal", {Light{}});
    c.normal = {0, 0, 2};
    c.rescale = 0.5;
    out.push_back(c);
  }
  {
    LightingCase c = withLights("unnormalisedNormalIsNormalised", {Light{}});
    c.normal = {0, 3, 4};
    out.push_back(c);
  }
  {
    Light l;
    l.position = {0, 0.6, 0.8, 0};
    LightingCase c = withLights("shininessZero", {l});
    c.front = shiny(0);
    out.push_back(c);
    c.name = "shininess128";
    c.front = shiny(128);
    c.normal = {0, 0.3, 1};
    out.push_back(c);
    c.name = "fractionalShininess";
    c.front = shiny(2.5);
    out.push_back(c);
  }
  {
    // The normal on the half vector: the highlight at its peak, 1.
    LightingCase c = withLights("highlightAtItsPeak", {Light{}});
    c.front = shiny(20);
    c.front.diffuse = {0.3, 0.3, 0.3, 1};
    c.front.specular = {0.4, 0.4, 0.4};
    out.push_back(c);
  }
  {
    LightingCase c = withLights("objectSpace", {positional({30, 30, 40})});
    c.objectSpace = true;
    c.normal = {0.2, 0.1, 1};
    c.eyeMatrix = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
    c.normalMatrix = {3, 0, 0, 0, 3, 0, 0, 0, 3};
    out.push_back(c);
  }
  // Eye space: the normal through the normal matrix, the vertex through
  // the eye matrix and divided by its eye w.
  {
    // Turns about x and z: no row of the matrix is its column.
    Light l;
    l.position = {0, 0.6, 0.8, 0};
    LightingCase c = withLights("turnedNormal", {l});
    c.front = shiny(20);
    c.normal = {0.1, 0.2, 1};
    c.eyeMatrix = product(turned(2, 25), turned(0, 35));
    c.normalMatrix = upperLeft(c.eyeMatrix);
    out.push_back(c);
  }
  {
    LightingCase c = withLights("verticesTurnedAndMovedIntoEyeSpace", {positional({20, 40, 10})});
    c.front = shiny(10);
    c.localViewer = true;
    c.normal = {0.2, 0.1, 1};
    c.eyeMatrix = turned(2, 30, {5, -8, -30});
    c.normalMatrix = upperLeft(c.eyeMatrix);
    out.push_back(c);
  }
  {
    LightingCase c = withLights("eyePositionDividedByItsW", {positional({30, 30, 40})});
    c.front = shiny(10);
    c.localViewer = true;
    c.w = 2;
    out.push_back(c);
  }
  {
    // The highlight at its peak: the texture modulates the colour without
    // it, then it is added.
    Light l;
    l.position = {0.6, 0, 0.8, 0};
    LightingCase c = withLights("separateSpecularAddedAfterTheTexture", {l});
    c.front = shiny(20);
    c.front.specular = {0.3, 0.3, 0.3};
    c.normal = {0.316227766, 0, 0.948683298};
    c.separateSpecular = true;
    c.texel = Vec3{0.5, 0.25, 0.75};
    out.push_back(c);
  }
  {
    // A primary colour below 0 (its emission -1) with a highlight: the
    // colour clamped to 0 first, the specular colour added after.
    Light l;
    l.position = {0.6, 0, 0.8, 0};
    LightingCase c = withLights("separateSpecularAddedToTheClampedColour", {l});
    c.front = shiny(20);
    c.front.specular = {0.3, 0.3, 0.3};
    c.front.emission = {-1, -1, -1};
    c.normal = {0.316227766, 0, 0.948683298};
    c.separateSpecular = true;
    out.push_back(c);
  }
  // Back faces drawn filled, their vertices lit apart by a light near them.
  {
    LightingCase c = withLights("flatBackFaceTakesTheProvokingBackColour", {positional({30, 30, 15})});
    c.normal = {0, 0, -1};
    c.twoSided = true;
    c.clockwise = true;
    c.back.diffuse = {0.1, 0.9, 0.5, 0.5};
    c.flat = true;
    c.filled = true;
    out.push_back(c);
    // Reaching out of the window: the vertices the clipper makes take
    // their back colours interpolated.
    c.name = "clippedBackFaceInterpolatesItsBackColours";
    c.flat = false;
    c.vertices = {Vec3{4, 4, 0.5}, Vec3{300, 20, 0.5}, Vec3{20, 60, 0.5}};
    out.push_back(c);
  }
  return out;
}

// Vertices at infinity (w = 0), lit as directions: a positional light lies
// opposite each vertex's direction, and so does a local viewer; a light at
// infinity along the difference of its direction as given and the
// vertex's. The
// directions (a, b, -1) are drawn at window (32 + 64 a, 32 + 64 b) by a
// matrix of their own; the eye matrix is the identity, or lighting runs in
// object coordinates, which are the same.
class InfinityLightingTest : public DrawingTest, public ::testing::WithParamInterface<LightingCase> {};

TEST_P(InfinityLightingTest, AVertexAtInfinityIsLitAsADirection) {
  const LightingCase& c = GetParam();
  EngineStream s;
  lightingWords(s, c);
  constexpr float kDepth = 0.5f * kDepthMax;
  s.matrix({64, 0, 0, 0, 0, -64, 0, 0, -31.5f, 31.5f, -kDepth, -1, 0, 0, 0, 0});
  const std::array<std::array<int, 2>, 3> pixels = {{{10, 12}, {52, 20}, {30, 55}}};
  const auto direction = [](const std::array<int, 2>& at) {
    return Vec3{(at[0] + 0.5 - 32) / 64, (at[1] + 0.5 - 32) / 64, -1};
  };
  s.begin(4);
  for (const auto& at : pixels) {
    const Vec3 d = direction(at);
    s.vertex(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]), 0.0f);
  }
  draw(s.end());
  for (const auto& at : pixels) {
    const Colour want = glLit(c, direction(at), lightingNormal(c), c.front, true).colour;
    const std::uint32_t got = pixel(at[0], at[1]);
    for (unsigned k = 0; k < 3; ++k) {
      EXPECT_NEAR((got >> (16 - 8 * k) & 0xFF) / 255.0, want[k], 1.0 / 255)
          << c.name << " pixel " << at[0] << ", " << at[1] << " channel " << k;
    }
  }
}

std::vector<LightingCase> infinityCases() {
  std::vector<LightingCase> out;
  const Light l = positional({0.2, 0.1, 3});
  out.push_back(withLights("positionalLight", {l}));
  {
    Light attenuated = l;
    attenuated.attenuation = {2, 0, 0};
    attenuated.ambient = {0.2, 0.1, 0.3};
    out.push_back(withLights("constantAttenuationAndLightAmbient", {attenuated}));
  }
  // A light at infinity alone over a shiny face, with the local viewer at
  // (0, 0, 2) or the viewer at infinity, in eye and in object space.
  const auto alone = [&](const char* name, const char* inObjectSpace, std::array<double, 4> position,
                         bool localViewer) {
    Light directional;
    directional.position = position;
    LightingCase c = withLights(name, {directional});
    c.front = shiny(10);
    c.front.diffuse = {0.3, 0.3, 0.3, 1};
    c.front.specular = {0.4, 0.4, 0.4};
    c.localViewer = localViewer;
    c.localViewerAt = {0, 0, 2};
    out.push_back(c);
    c.name = inObjectSpace;
    c.objectSpace = true;
    out.push_back(c);
  };
  alone("localViewer", "localViewerObjectSpace", {0.3, -0.2, 0.9, 0}, true);
  {
    // A light at infinity beside the positional one.
    Light directional;
    directional.position = {0.6, 0, 0.8, 0};
    directional.diffuse = {0.2, 0.5, 0.1};
    out.push_back(withLights("positionalAndDirectional", {l, directional}));
  }
  // Given at length 3, with its highlight for the viewer at infinity.
  alone("directionalAlone", "directionalAloneObjectSpace", {0.9, -0.6, 2.7, 0}, false);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, InfinityLightingTest, ::testing::ValuesIn(infinityCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A word of the lighting written between two triangles: the first is lit
// as before it, the second as after it, each vertex as GL lights it then.
struct LightChange {
  const char* name;
  LightingCase before;
  LightingCase after;
  // The words that take `before` to `after`, and only those.
  void (*change)(EngineStream& s);
  // Words written with `before` that change nothing of it (may be null).
  void (*setUp)(EngineStream& s) = nullptr;
};

void PrintTo(const LightChange& c, std::ostream* out) { *out << c.name; }

class LightChangeTest : public DrawingTest, public ::testing::WithParamInterface<LightChange> {
 protected:
  // Expects the pixel of each vertex lit as GL lights it for a front face
  // whose normal is `c.normal`.
  void expectFrontLit(const LightingCase& c, const std::array<Vec3, 3>& vertices) {
    const Vec3 n = c.rescale != 0 ? Vec3{c.normal[0] * c.rescale, c.normal[1] * c.rescale, c.normal[2] * c.rescale}
                                  : unitOf(c.normal);
    for (const Vec3& v : vertices) {
      const Colour want = glLit(c, Vec3{v[0] + 0.5, v[1] + 0.5, v[2]}, n, c.front).colour;
      const std::uint32_t got = pixel(static_cast<int>(v[0]), static_cast<int>(v[1]));
      for (unsigned k = 0; k < 3; ++k) {
        EXPECT_NEAR((got >> (16 - 8 * k) & 0xFF) / 255.0, want[k], 1.0 / 255)
            << c.name << " vertex " << v[0] << " channel " << k;
      }
    }
  }
};

TEST_P(LightChangeTest, TheTriangleAfterAChangeIsLitByIt) {
  const LightChange& c = GetParam();
  std::array<Vec3, 3> second = kVertices;
  for (Vec3& v : second) v[1] += 8;
  EngineStream s;
  lightingWords(s, c.before);
  if (c.setUp != nullptr) c.setUp(s);
  s.begin(4);
  for (const Vec3& v : kVertices) s.vertex(static_cast<float>(v[0] + 0.5), static_cast<float>(v[1] + 0.5), static_cast<float>(v[2]));
  s.end();
  c.change(s);
  s.begin(4);
  for (const Vec3& v : second) s.vertex(static_cast<float>(v[0] + 0.5), static_cast<float>(v[1] + 0.5), static_cast<float>(v[2]));
  draw(s.end());
  expectFrontLit(c.before, kVertices);
  expectFrontLit(c.after, second);
}

// As above, with a triangle of another normal lit (outside the window)
// before the change and again after it, ahead of the second triangle: the
// first triangle's normal, lit before the change, is lit anew after it.
TEST_P(LightChangeTest, NoNormalLitBeforeAChangeKeepsItsColours) {
  const LightChange& c = GetParam();
  std::array<Vec3, 3> second = kVertices;
  for (Vec3& v : second) v[1] += 8;
  const auto normal = [](EngineStream& s, const Vec3& n) {
    s.floats(0xCA2080, {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])});
  };
  const auto triangle = [](EngineStream& s, const std::array<Vec3, 3>& vertices, double dy) {
    s.begin(4);
    for (const Vec3& v : vertices) {
      s.vertex(static_cast<float>(v[0] + 0.5), static_cast<float>(v[1] + 0.5 + dy), static_cast<float>(v[2]));
    }
    s.end();
  };
  EngineStream s;
  lightingWords(s, c.before);
  if (c.setUp != nullptr) c.setUp(s);
  triangle(s, kVertices, 0);
  normal(s, {0.6, 0, 0.8});
  triangle(s, kVertices, 100);
  c.change(s);
  triangle(s, kVertices, 100);
  normal(s, c.before.normal);
  triangle(s, second, 0);
  draw(s);
  expectFrontLit(c.before, kVertices);
  expectFrontLit(c.after, second);
}

std::vector<LightChange> changes() {
  std::vector<LightChange> out;
  Light a;
  a.position = {0, 0.6, 0.8, 0};
  LightingCase before = withLights("before", {a});
  before.front = shiny(10);
  before.front.diffuse = {0.5, 0.5, 0.5, 1};
  before.front.specular = {0.3, 0.3, 0.3};
  before.normal = {0, 0.6, 0.8};
  {
    LightingCase after = before;
    after.lights[0].position = {0.8, 0, 0.6, 0};
    out.push_back({"lightDirection", before, after, [](EngineStream& s) {
                     lightWord(s, 0, 9, 0.8);
                     lightWord(s, 0, 10, 0);
                     lightWord(s, 0, 11, 0.6);
                   }});
  }
  {
    LightingCase after = before;
    after.localViewer = true;
    // The viewer at the eye, a position now (the lighting mode before the
    // viewer, so that a light term kept from the mode's write is stale).
    out.push_back({"localViewer", before, after, [](EngineStream& s) {
                     s.word(0xCB0010, 0x4000000 | 0x80);
                     s.floats(0xC80E00, {0, 0, 0});
                   }});
  }
  {
    LightingCase after = before;
    Light b;
    b.position = {-0.6, 0, 0.8, 0};
    b.diffuse = {0, 0.4, 0};
    b.specular = {0, 0, 0};
    after.lights.push_back(b);
    out.push_back({"secondLightEnabled", before, after, [](EngineStream& s) {
                     s.word(0xCB0018, 0x3);
                   },
                   [](EngineStream& s) {
                     // Light 1's words, while only light 0 is enabled.
                     for (unsigned k = 0; k < 3; ++k) {
                       lightWord(s, 1, 3 + k, k == 1 ? 0.4 : 0);
                       lightWord(s, 1, 6 + k, 0);
                     }
                     lightWord(s, 1, 9, -0.6);
                     lightWord(s, 1, 10, 0);
                     lightWord(s, 1, 11, 0.8);
                   }});
  }
  {
    LightingCase after = before;
    after.lights[0] = positional({30, 60, 20});
    out.push_back({"lightMadePositional", before, after, [](EngineStream& s) {
                     lightWord(s, 0, 9, 30);
                     lightWord(s, 0, 10, 60);
                     lightWord(s, 0, 11, 20);
                     s.word(0xCB0010, 0x4000000 | 0x100);
                   }});
  }
  {
    LightingCase after = before;
    after.viewer = {0, 0.6, 0.8};
    out.push_back({"viewerDirection", before, after, [](EngineStream& s) { s.floats(0xC80E00, {0, 0.6f, 0.8f}); }});
  }
  // The products of light and material words are kept between vertices:
  // each word they come from is written between the triangles.
  {
    LightingCase after = before;
    after.front.diffuse = {0.9, 0.2, 0.4, 1};
    out.push_back({"materialDiffuse", before, after, [](EngineStream& s) { s.floats(0xC80C0C, {0.9f, 0.2f, 0.4f}); }});
  }
  {
    LightingCase after = before;
    after.front.shininess = 40;
    out.push_back({"materialShininess", before, after, [](EngineStream& s) { s.word(0xC80C38, 40); }});
  }
  {
    LightingCase after = before;
    after.sceneAmbient = {0.6, 0.1, 0.3};
    out.push_back({"sceneAmbient", before, after, [](EngineStream& s) { s.floats(0xC80E0C, {0.6f, 0.1f, 0.3f}); }});
  }
  {
    LightingCase after = before;
    after.lights[0].diffuse = {0.2, 0.9, 0.5};
    out.push_back({"lightDiffuse", before, after, [](EngineStream& s) {
                     lightWord(s, 0, 3, 0.2);
                     lightWord(s, 0, 4, 0.9);
                     lightWord(s, 0, 5, 0.5);
                   }});
  }
  {
    LightingCase after = before;
    after.lights[0].ambient = {0.3, 0.2, 0.1};
    out.push_back({"lightAmbientCounted", before, after, [](EngineStream& s) { s.word(0xCB0010, 0x4000000 | 0x1); },
                   [](EngineStream& s) {
                     // The light's ambient colour, not counted yet.
                     lightWord(s, 0, 0, 0.3);
                     lightWord(s, 0, 1, 0.2);
                     lightWord(s, 0, 2, 0.1);
                   }});
  }
  {
    // Colour material: the front ambient and diffuse colours follow the
    // current colour.
    LightingCase tracked = before;
    tracked.colourMaterial = 0x4000000 | 0x1000000 | 0x800000;
    tracked.colour = {0.5, 0.5, 0.5, 1};
    tracked.front.ambient = {0.5, 0.5, 0.5};
    LightingCase after = tracked;
    after.colour = {0.9, 0.3, 0.1, 1};
    after.front.ambient = {0.9, 0.3, 0.1};
    after.front.diffuse = after.colour;
    out.push_back({"trackedColour", tracked, after, [](EngineStream& s) { s.colour(0.9f, 0.3f, 0.1f, 1.0f); }});
  }
  // The same normal, taken to the lighting space by other words.
  {
    LightingCase after = before;
    after.normal = {0.6, 0, 0.8};
    out.push_back({"normalMatrix", before, after, [](EngineStream& s) {
                     // A quarter turn about z: (x, y, z) to (y, -x, z).
                     s.floats(0xC80380, {0, -1, 0, 1, 0, 0, 0, 0, 1});
                   }});
  }
  {
    LightingCase rescaled = before;
    rescaled.normal = {0, 1.2, 1.6};
    rescaled.rescale = 0.5;
    LightingCase after = rescaled;
    after.rescale = 0.25;
    out.push_back({"rescaleFactor", rescaled, after, [](EngineStream& s) { s.floats(0xC8077C, {0.25f}); }});
  }
  return out;
}

// Triangles whose vertices take their normals from a set larger than the
// board keeps lit colours for, each normal sent again and again between
// others: every vertex takes its own normal's colours. The faces drawn as
// points, so that each vertex shows.
class RevisitedNormalsTest : public DrawingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RevisitedNormalsTest, EachVertexIsLitWithItsOwnNormal) {
  const bool backFaces = GetParam();
  Light l;
  l.position = {0.6, 0, 0.8, 0};
  l.diffuse = {1, 0.7, 0.4};
  LightingCase c = withLights("revisited", {l});
  c.front = shiny(12);
  c.front.diffuse = {0.8, 0.5, 0.3, 1};
  c.front.specular = {0.3, 0.3, 0.3};
  c.back = shiny(5);
  c.back.diffuse = {0.2, 0.9, 0.6, 1};
  c.back.specular = {0.2, 0.4, 0.1};
  c.twoSided = backFaces;
  constexpr unsigned kNormals = 40;
  constexpr unsigned kTriangles = 48;
  // The normals towards the lit side, their angles spread so that no two
  // light alike.
  std::vector<Vec3> normals;
  for (unsigned k = 0; k < kNormals; ++k) {
    const double angle = 1.0 + 1.2 * k / (kNormals - 1);
    normals.push_back({std::sin(angle), 0.1 * (k % 3), std::cos(angle)});
  }
  const double sign = backFaces ? -1 : 1;
  EngineStream s;
  lightingWords(s, c);
  std::vector<std::pair<std::array<int, 2>, unsigned>> shown;  // pixel, normal
  s.begin(4);
  for (unsigned t = 0; t < kTriangles; ++t) {
    const int x = static_cast<int>(4 * (t % 16));
    const int y = static_cast<int>(4 * (t / 16));
    std::array<std::array<int, 2>, 3> corners = {{{x, y}, {x + 2, y}, {x, y + 2}}};
    if (backFaces) std::swap(corners[1], corners[2]);
    for (unsigned j = 0; j < 3; ++j) {
      const unsigned k = (3 * t + j) * 7 % kNormals;
      const Vec3& n = normals[k];
      s.floats(0xCA2080, {static_cast<float>(sign * n[0]), static_cast<float>(sign * n[1]),
                          static_cast<float>(sign * n[2])});
      s.vertex(static_cast<float>(corners[j][0] + 0.5), static_cast<float>(corners[j][1] + 0.5), 0.5f);
      shown.push_back({corners[j], k});
    }
  }
  draw(s.end());
  for (const auto& [at, k] : shown) {
    const Colour want =
        glLit(c, Vec3{at[0] + 0.5, at[1] + 0.5, 0.5}, unitOf(normals[k]), backFaces ? c.back : c.front).colour;
    const std::uint32_t got = pixel(at[0], at[1]);
    for (unsigned channel = 0; channel < 3; ++channel) {
      EXPECT_NEAR((got >> (16 - 8 * channel) & 0xFF) / 255.0, want[channel], 1.0 / 255)
          << "normal " << k << " at " << at[0] << ", " << at[1] << " channel " << channel;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faces, RevisitedNormalsTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "back" : "front"); });

INSTANTIATE_TEST_SUITE_P(Changes, LightChangeTest, ::testing::ValuesIn(changes()),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, LightingTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qltest
