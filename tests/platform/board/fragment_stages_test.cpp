// The board's fragment stages after the colour: the specular colour added
// after texturing and fog, on the device vertex path (the factor from the
// eye depth and the fog coefficients), on the post-transform path (the
// factor in each vertex's packet) and for bitmaps and pixel rectangles (the
// raster position's factor), against GL's formulas written out here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;

constexpr std::uint32_t kFogOn = 0x400000;
constexpr std::uint32_t kAddSpecular = 0x2000000;
constexpr std::uint32_t kDeviceWords = 1u << 10;
constexpr std::array<double, 3> kFogColour = {1.0, 0.5, 0.0};
constexpr std::uint32_t kFogColourWord = 0xFF8000;
constexpr std::array<double, 3> kColour = {0.2, 0.4, 0.6};

std::array<double, 3> channels(std::uint32_t pixel) {
  return {(pixel >> 16 & 0xFF) / 255.0, (pixel >> 8 & 0xFF) / 255.0, (pixel & 0xFF) / 255.0};
}

void expectNear(std::uint32_t pixel, const std::array<double, 3>& want, double tolerance, const std::string& what) {
  const std::array<double, 3> got = channels(pixel);
  for (unsigned k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " channel " << k;
}

// GL's fog blend of colour `c` by factor f.
std::array<double, 3> fogged(double f, const std::array<double, 3>& c = kColour) {
  std::array<double, 3> out{};
  for (unsigned k = 0; k < 3; ++k) out[k] = f * c[k] + (1 - f) * kFogColour[k];
  return out;
}

// A quad over window pixels [8, 40) x [8, 40) in device positions, each
// vertex with its fog word and specular colour.
void deviceQuad(EngineStream& s, float fog, const std::array<float, 3>& specular) {
  s.word(0xCB0008, kDeviceWords).begin(7);
  for (const auto& [x, y] : {std::pair{8.0f, 8.0f}, {40.0f, 8.0f}, {40.0f, 40.0f}, {8.0f, 40.0f}}) {
    s.floats(0xC80420, {specular[0], specular[1], specular[2]}).floats(0xC8042C, {fog});
    s.colour(static_cast<float>(kColour[0]), static_cast<float>(kColour[1]), static_cast<float>(kColour[2]));
    s.vertex(x - 0.5f, 0.5f - y, 100.0f);
  }
  s.end();
}

struct PacketCase {
  const char* name;
  std::uint32_t fragmentMode;
  float fog;
  std::array<float, 3> specular;
  std::array<double, 3> want;
};

void PrintTo(const PacketCase& c, std::ostream* out) { *out << c.name; }

class PacketStagesTest : public DrawingTest, public ::testing::WithParamInterface<PacketCase> {};

TEST_P(PacketStagesTest, PostTransformVerticesBringTheirFogAndSpecular) {
  const PacketCase& c = GetParam();
  EngineStream s;
  s.word(0xD21134, kFogColourWord).word(0xE00404, c.fragmentMode);
  deviceQuad(s, c.fog, c.specular);
  draw(s);
  for (const auto& [i, j] : {std::pair{8, 8}, {20, 30}, {39, 39}}) expectNear(pixel(i, j), c.want, 1.0 / 255, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, PacketStagesTest,
    ::testing::Values(PacketCase{"fogOff", 0, 0.25f, {0.5f, 0.5f, 0.5f}, kColour},
                      PacketCase{"fogQuarter", kFogOn, 0.25f, {}, fogged(0.25)},
                      PacketCase{"fogNone", kFogOn, 1.0f, {}, kColour},
                      PacketCase{"fogFull", kFogOn, 0.0f, {}, kFogColour},
                      PacketCase{"fogWordAboveOne", kFogOn, 3.0f, {}, kColour},
                      PacketCase{"specularAdded", kAddSpecular, 1.0f, {0.1f, 0.2f, 0.3f}, {0.3, 0.6, 0.9}},
                      PacketCase{"specularClamped", kAddSpecular, 1.0f, {0.9f, 0.9f, 0.0f}, {1.0, 1.0, 0.6}},
                      // The specular colour is added before the fog blends.
                      PacketCase{"specularThenFog", kAddSpecular | kFogOn, 0.5f, {0.2f, 0.2f, 0.2f},
                                 {0.5 * 0.4 + 0.5 * 1.0, 0.5 * 0.6 + 0.5 * 0.5, 0.5 * 0.8}}),
    [](const auto& info) { return std::string(info.param.name); });

// A power loss clears the words that choose the stages: the engine starts
// again unfogged and without the specular colour, as the registers read.
TEST_F(DrawingTest, APowerLossTurnsTheFragmentStagesOff) {
  const std::array<float, 3> specular = {0.5f, 0.5f, 0.5f};
  EngineStream s;
  s.word(0xD21134, kFogColourWord).word(0xE00404, kFogOn | kAddSpecular);
  deviceQuad(s, 0.0f, specular);
  draw(s);
  expectNear(pixel(20, 30), kFogColour, 1.0 / 255, "before the power loss");

  board->powerLoss();
  layOut();
  EngineStream again;
  deviceQuad(again, 0.0f, specular);
  draw(again);
  expectNear(pixel(20, 30), kColour, 1.0 / 255, "after the power loss");
}

TEST_F(DrawingTest, FogFactorsInterpolateAcrossAPrimitive) {
  EngineStream s;
  s.word(0xD21134, kFogColourWord).word(0xE00404, kFogOn).word(0xCB0008, kDeviceWords).begin(7);
  const std::pair<float, float> corners[] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
  for (const auto& [x, y] : corners) {
    s.floats(0xC8042C, {x / 64.0f}).colour(0.2f, 0.4f, 0.6f).vertex(x - 0.5f, 0.5f - y, 100.0f);
  }
  draw(s.end());
  for (int i : {0, 17, 40, 63}) expectNear(pixel(i, 30), fogged((i + 0.5) / 64), 1.0 / 255, std::to_string(i));
}

// Fog on the device vertex path: the eye matrix puts every vertex at eye
// depth -d (each sent as w (x, y, 0, 1): its eye position is (x, y, -d, 1)
// times w, and the distance is taken at eye w 1); the coefficients are
// those the device module sends for GL's parameters.
struct EyeFogCase {
  const char* name;
  std::uint32_t equation;  // 0xCB0010 bits 30-28
  std::array<float, 5> coefficients;
  double depth;
  double factor;  // GL's
  float w = 1;
};

void PrintTo(const EyeFogCase& c, std::ostream* out) { *out << c.name; }

std::array<float, 5> linear(float start, float end) {
  if (end > start) return {1.0f, 0.0f, start, end, -1.0f / (end - start)};
  return {0.0f, 1.0f, end, start, -1.0f / (end - start)};
}
std::array<float, 5> exp1(float density) {
  return {0.0f, 255.357025f, 0.0f, density != 0 ? 177.0f / density : 0.0f, density * 1.442695f};
}
std::array<float, 5> exp2(float density) {
  return {0.0f, 15.979895f, 0.0f, density != 0 ? 13.304134f / density : 0.0f, density * 1.2011224f};
}

class EyeFogTest : public DrawingTest, public ::testing::WithParamInterface<EyeFogCase> {};

TEST_P(EyeFogTest, TheVertexPathFogsByTheEyeDepth) {
  const EyeFogCase& c = GetParam();
  std::array<float, 16> eye{};
  eye[0] = 1;
  eye[5] = 1;
  eye[14] = static_cast<float>(-c.depth);
  eye[15] = 1;
  EngineStream s;
  s.word(0xD21134, kFogColourWord).word(0xE00404, kFogOn).word(0xCB0010, c.equation << 28);
  s.group(0xC802C0, std::span<const std::uint32_t>(reinterpret_cast<const std::uint32_t*>(eye.data()), 16));
  s.floats(0xC80E18, {c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4]});
  s.colour(0.2f, 0.4f, 0.6f).begin(7);
  for (const auto& [x, y] : {std::pair{8.0f, 8.0f}, {40.0f, 8.0f}, {40.0f, 40.0f}, {8.0f, 40.0f}}) {
    s.vertex(x * c.w, y * c.w, 0, c.w);
  }
  s.end();
  draw(s);
  expectNear(pixel(20, 20), fogged(c.factor), 2.0 / 255, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Equations, EyeFogTest,
    ::testing::Values(EyeFogCase{"linearHalf", 1, linear(0, 2), 1.0, 0.5},
                      EyeFogCase{"linearBeforeStart", 1, linear(2, 6), 1.0, 1.0},
                      EyeFogCase{"linearPastEnd", 1, linear(2, 6), 7.0, 0.0},
                      EyeFogCase{"linearBackwards", 1, linear(6, 2), 3.0, (2.0 - 3.0) / (2.0 - 6.0)},
                      EyeFogCase{"exp", 2, exp1(0.5f), 1.5, std::exp(-0.5 * 1.5)},
                      EyeFogCase{"expFar", 2, exp1(0.5f), 9.0, std::exp(-0.5 * 9.0)},
                      EyeFogCase{"expDensityZero", 2, exp1(0.0f), 4.0, 1.0},
                      EyeFogCase{"exp2", 4, exp2(0.4f), 2.0, std::exp(-(0.4 * 2.0) * (0.4 * 2.0))},
                      EyeFogCase{"exp2Near", 4, exp2(0.4f), 0.5, std::exp(-(0.4 * 0.5) * (0.4 * 0.5))},
                      EyeFogCase{"linearAtEyeW2", 1, linear(0, 4), 1.0, 0.75, 2},
                      EyeFogCase{"expAtEyeW4", 2, exp1(0.5f), 1.5, std::exp(-0.5 * 1.5), 4}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The raster position's fragments: bitmaps, pixel rectangles, depth points ----

// A bitmap pixel (the bitmap unit, its colour in 0xA0083C), a pixel
// rectangle's pixel (the data port's colour word) or a depth image's point
// (the raster colour 0x900140) at window pixel (5, 5), in the colour
// kColour, with the raster position's texel and fog factor.
enum class RasterKind { Bitmap, Pixels, DepthPoint };

// The texel (1, 1/2, 1/4, 1/2) as the device module sends it, the
// environment colour.
constexpr std::uint32_t kTexelWord = 0x80FF8040;
constexpr std::array<double, 4> kTexel = {1.0, 128 / 255.0, 64 / 255.0, 128 / 255.0};
constexpr std::uint32_t kEnvColourWord = 0x80339966;
constexpr std::array<double, 3> kEnvColour = {0.2, 0.6, 0.4};

// The environment word's colour and alpha codes of GL's functions on an
// RGBA texture.
constexpr std::uint32_t environmentWord(unsigned colour, unsigned alpha) { return alpha << 24 | colour << 20 | 0x10000; }
constexpr std::uint32_t kModulate = environmentWord(0, 0);
constexpr std::uint32_t kReplace = environmentWord(2, 2);
constexpr std::uint32_t kDecal = environmentWord(4, 1);
constexpr std::uint32_t kBlend = environmentWord(3, 0);
constexpr std::uint32_t kTextureApplied = 0x10000000;

// GL's texture functions on kColour with kTexel.
std::array<double, 3> textured(std::uint32_t environment) {
  std::array<double, 3> out{};
  for (unsigned k = 0; k < 3; ++k) {
    const double f = kColour[k];
    const double t = kTexel[k];
    switch (environment) {
      case kModulate:
        out[k] = f * t;
        break;
      case kReplace:
        out[k] = t;
        break;
      case kDecal:
        out[k] = f * (1 - kTexel[3]) + t * kTexel[3];
        break;
      default:
        out[k] = f * (1 - t) + kEnvColour[k] * t;
        break;
    }
  }
  return out;
}

struct RasterCase {
  std::string name;
  RasterKind kind;
  std::uint32_t fragmentMode;
  std::uint32_t fogRegister;  // 0x921160 (f · 255) or 0xA0015C (a float)
  double factor;
  std::uint32_t environment;  // 0xE00408
  std::array<double, 3> want;
};

void PrintTo(const RasterCase& c, std::ostream* out) { *out << c.name; }

class RasterFragmentTest : public DrawingTest, public ::testing::WithParamInterface<RasterCase> {};

TEST_P(RasterFragmentTest, RasterFragmentsTakeTheRasterTexelAndFogFactor) {
  const RasterCase& c = GetParam();
  EngineStream s;
  s.word(0xD21134, kFogColourWord)
      .word(0xE00408, c.environment)
      .word(0xD21144, kEnvColourWord)
      .word(0x921154, kTexelWord)
      .word(0xE00404, c.fragmentMode);
  if (c.fogRegister == 0x921160) {
    s.word(0x921160, static_cast<std::uint32_t>(c.factor * 255 + 0.5));
  } else {
    s.floats(c.fogRegister, {static_cast<float>(c.factor)});
  }
  const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
  switch (c.kind) {
    case RasterKind::Bitmap:
      s.word(reg::kDrawConfig, 0x74000 | reg::kBitmapData)
          .word(reg::kFillValue, 0xFF000000u | byte(kColour[0]) << 16 | byte(kColour[1]) << 8 | byte(kColour[2]))
          .word(reg::kPortPosition, 5u << 16 | 5)
          .word(reg::kPortRight, 0x80000000);
      break;
    case RasterKind::Pixels:
      s.word(reg::kPortPosition, 5u << 16 | 5)
          .word(reg::kPortRight, 0xFF000000u | byte(kColour[2]) << 16 | byte(kColour[1]) << 8 | byte(kColour[0]));
      break;
    case RasterKind::DepthPoint:
      // The draw-pixels program in unit 0, then one point.
      s.floats(0x900140, {static_cast<float>(kColour[0]), static_cast<float>(kColour[1]),
                          static_cast<float>(kColour[2]), 1.0f})
          .group(0xDC3000, {0x40038, 0x40030, 0x40070, 0x40048})
          .group(0xDC2000, {static_cast<std::uint32_t>(kBottom - 5) << 16, static_cast<std::uint32_t>(kLeft + 5) << 16,
                            0x40000000 >> 2, 6});
      break;
  }
  draw(s);
  expectNear(pixel(5, 5), c.want, 1.0 / 255, c.name);
  EXPECT_EQ(pixel(6, 5), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fog, RasterFragmentTest,
    ::testing::Values(RasterCase{"bitmapFogOff", RasterKind::Bitmap, 0, 0x921160, 0.25, kModulate, kColour},
                      RasterCase{"bitmapFogByte", RasterKind::Bitmap, kFogOn, 0x921160, 64 / 255.0, kModulate,
                                 fogged(64 / 255.0)},
                      RasterCase{"bitmapFogFloat", RasterKind::Bitmap, kFogOn, 0xA0015C, 0.25, kModulate, fogged(0.25)},
                      RasterCase{"bitmapFogFull", RasterKind::Bitmap, kFogOn, 0xA0015C, 0.0, kModulate, kFogColour},
                      RasterCase{"pixelsFogOff", RasterKind::Pixels, 0, 0x921160, 0.25, kModulate, kColour},
                      RasterCase{"pixelsFogByte", RasterKind::Pixels, kFogOn, 0x921160, 64 / 255.0, kModulate,
                                 fogged(64 / 255.0)},
                      RasterCase{"pixelsFogFloat", RasterKind::Pixels, kFogOn, 0xA0015C, 0.25, kModulate,
                                 fogged(0.25)},
                      RasterCase{"depthPointFogByte", RasterKind::DepthPoint, kFogOn, 0x921160, 192 / 255.0,
                                 kModulate, fogged(192 / 255.0)},
                      RasterCase{"depthPointFogFloat", RasterKind::DepthPoint, kFogOn, 0xA0015C, 0.7, kModulate,
                                 fogged(0.7)}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<RasterCase> textureCases() {
  struct Function {
    const char* name;
    std::uint32_t word;
  };
  const Function functions[] = {{"Modulate", kModulate}, {"Replace", kReplace}, {"Decal", kDecal}, {"Blend", kBlend}};
  struct Kind {
    const char* name;
    RasterKind kind;
  };
  const Kind kinds[] = {{"bitmap", RasterKind::Bitmap}, {"pixels", RasterKind::Pixels},
                        {"depthPoint", RasterKind::DepthPoint}};
  std::vector<RasterCase> out;
  for (const Kind& kind : kinds) {
    for (const Function& f : functions) {
      out.push_back({std::string(kind.name) + f.name, kind.kind, kTextureApplied, 0xA0015C, 1.0, f.word, textured(f.word)});
    }
    // Texturing, then fog; and the texel not applied without the bit.
    out.push_back({std::string(kind.name) + "ModulateThenFog", kind.kind, kTextureApplied | kFogOn, 0xA0015C, 0.25, kModulate,
                   fogged(0.25, textured(kModulate))});
    out.push_back({std::string(kind.name) + "TextureOff", kind.kind, 0, 0xA0015C, 1.0, kModulate, kColour});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Texture, RasterFragmentTest, ::testing::ValuesIn(textureCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qltest
