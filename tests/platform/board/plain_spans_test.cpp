// A primitive whose fragments only take the texture environment, fog and
// the depth test and are stored is drawn a span at a time: each case draws
// the same triangles over the same seeded colour and depth planes once so
// and once with a polygon stipple that lets every pixel through (which
// sends each fragment through the stages one by one), and expects the same
// planes, counters and occlusion result. A case may draw the triangles a
// second time over the depths the first drawing left, with words of its
// own, so that each depth function meets equal depths too. Translucent
// triangles blended into the colours are drawn a span at a time as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "board/lanes.h"
#include "drawing_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;

constexpr std::uint32_t kFragmentMode = 0xE00404;
constexpr std::uint32_t kDepthStencilMask = 0xD21120;
constexpr std::uint32_t kVertexMode = 0xCB0018;
constexpr std::uint32_t kDepthOn = 0x200;
constexpr std::uint32_t kDepthWrite = 0x100000;
constexpr std::uint32_t kFlat = 1u << 20;
constexpr std::uint32_t kFogOn = 0x400000;

// Fog from the eye depth (the eye matrix keeps z), towards a colour of
// three different channels; `equation` in 0xCB0010's bits 30-28 and the
// coefficients c1 and c5 of 0xC80E18-28 choose how the factor falls with
// the depth.
std::vector<std::pair<std::uint32_t, std::uint32_t>> fogWords(std::uint32_t equation, float c1, float c5,
                                                              std::uint32_t fragmentMode = kFogOn) {
  return {{0xC802E8, bits(1.0f)},      {0xC802FC, bits(1.0f)},   {0xD21134, 0x3080F0},
          {0xCB0010, equation << 28},  {0xC80E18, bits(c1)},     {0xC80E28, bits(c5)},
          {kFragmentMode, fragmentMode}};
}

// The fog words and more.
std::vector<std::pair<std::uint32_t, std::uint32_t>> fogAnd(std::vector<std::pair<std::uint32_t, std::uint32_t>> fog,
                                                            std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> more) {
  fog.insert(fog.end(), more.begin(), more.end());
  return fog;
}

struct PlainSpanCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;
  float w = 1.0f;   // the second triangle's vertices' w (perspective)
  bool clipped = false;  // a clip window inside the window
  std::vector<std::pair<std::uint32_t, std::uint32_t>> again{};  // words of a second drawing, if any
  float lastW = 0.0f;  // non-zero: the second triangle's last vertex's w (then q varies across it)
  bool textured = false;  // the vertices carry texture coordinates; an 8 x 8 texture of 4 levels is loaded
  bool rowEnd = false;    // the window's last column is the frame buffer's last
  bool translucent = false;  // the vertices' alphas differ and are below 1
};

// The texture unit's words for the texture textured cases load (RGBA, 8 x
// 8, four levels) with GL's minifying filter `minFilter` (0-5 in GL's
// order), the magnifying filter linear or not, the wrap `wrap` (2 repeat, 5
// clamp, 6 to the edge, 4 to the border) and the environment's colour and
// alpha codes; then `more`.
constexpr std::uint32_t kTextureOn = 0x10000000;
std::vector<std::pair<std::uint32_t, std::uint32_t>> textureWords(
    unsigned minFilter, bool magLinear, unsigned wrap, unsigned colourCode,
    std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> more = {}) {
  constexpr std::uint32_t kSizes = 3u << 8 | 3u << 4;
  const std::uint32_t mode = 1u << 23 | 1u << 22 | minFilter << 19 | (magLinear ? 1u << 18 : 0) | 0x8000 | 5u << 12 |
                             0x800 | wrap << 8 | wrap << 5 | 2u << 2;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words = {
      {0xCE1200, 7u << 8 | 2},        {0xCE1204, mode},           {0xCE1208, 4u << 24},
      {0xCE120C, 0xFF2080C0},         {0xCE1214, kSizes << 12 | kSizes},
      {0xC803B4, bits(8.0f)},         {0xC803B8, bits(8.0f)},     {0xC803BC, bits(65535.99f)},
      {0xE00408, 1u << 24 | colourCode << 20 | 0x10000},          {0xD21144, 0x40C08020},
      {0xCB0008, 2u << 20},           {kFragmentMode, kTextureOn}};
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

void PrintTo(const PlainSpanCase& c, std::ostream* os) { *os << c.name; }

class PlainSpanTest : public DrawingTest, public ::testing::WithParamInterface<PlainSpanCase> {
 protected:
  struct Planes {
    std::vector<std::uint32_t> colour;
    std::vector<std::uint32_t> other;  // buffer 1
    std::vector<std::uint32_t> depth;
    std::uint64_t pixelsWritten = 0;
    std::uint32_t result = 0;
    bool operator==(const Planes&) const = default;
  };

  // Level L of the texture (8 >> L texels a side, each texel its own
  // colour) through the texel port, as the kernel writes RGBA texels.
  void loadTexture() {
    for (unsigned level = 0; level < 4; ++level) {
      const unsigned n = 8u >> level;
      for (unsigned y = 0; y < n; ++y) {
        write(0x4E1408, 7u << 8);
        write(0x4E1404, 2u << 24 | (3 - level) << 16);
        write(0x600C08, 32u << 16 | 0x9400);
        write(0x64303C, 0x39393939);
        write(0x600C10, y << 16);
        for (unsigned x = 0; x < n; ++x) write(0x660000, 0xFF000000u | (x * 37 + level * 91) << 16 | (y * 29 + 5) << 8 | (x * y * 13 + 40));
      }
    }
  }

  // The window's side: the cases' triangles, clip window and planes scaled
  // from kSize to it.
  int size_ = kSize;

  Planes draw(const PlainSpanCase& c, bool stippled) {
    const int size = size_;
    const float scale = static_cast<float>(size) / kSize;
    if (c.rowEnd) left_ = static_cast<int>(qlp::board::kRowPixels) - size;
    if (c.rowEnd || size != kSize) layOut(size);
    if (c.textured) loadTexture();
    for (int j = 0; j < size; ++j) {
      for (int i = 0; i < size; ++i) {
        setPixel(i, j, static_cast<std::uint32_t>(i * 7 + j * 13) * 0x010203u & 0xFFFFFF);
        setPixel(i, j, static_cast<std::uint32_t>(i * 5 + j * 11) * 0x030201u & 0xFFFFFF, 1);
        setDepthStencil(i, j, (static_cast<std::uint32_t>(i * j * 977 + i * 40503) & 0xFFFFFF) << 8 | 0x5);
      }
    }
    if (c.clipped) clipWindow(5 * size / kSize, 9 * size / kSize, 50 * size / kSize, 47 * size / kSize);
    board->clearDrawingCounters();
    write(reg::kResultSelect, 0);
    write(reg::kResult, 0);
    EngineStream s;
    std::vector<std::uint32_t> rows(32, stippled ? 0xFFFFFFFFu : 0u);
    s.group(0xD01100, std::vector<std::uint32_t>(rows.begin(), rows.begin() + 16));
    s.group(0xD01140, std::vector<std::uint32_t>(rows.begin() + 16, rows.end()));
    s.word(0xE0040C, stippled ? 0x20 : 0);
    for (const auto& [r, v] : c.registers) s.word(r, v);
    const float w = c.w;
    const float lastW = c.lastW != 0.0f ? c.lastW : c.w;
    // Texture coordinates reaching past [0, 1], q differing per vertex.
    const bool textured = c.textured;
    const auto coordinates = [textured](EngineStream& out, float x, float y, float q) -> EngineStream& {
      if (!textured) return out;
      return out.floats(0xCA3040, {(x / 20.0f - 0.4f) * q, (y / 24.0f - 0.2f) * q, 0.0f, q});
    };
    const bool translucent = c.translucent;
    const auto colour = [translucent](EngineStream& out, float r, float g, float b, float a) -> EngineStream& {
      return translucent ? out.colour(r, g, b, a) : out.colour(r, g, b);
    };
    const float sw = scale * w;
    const float sLastW = scale * lastW;
    const auto triangles = [scale, w, lastW, sw, sLastW, &coordinates, &colour](EngineStream& out) {
      colour(out.begin(4), 1.0f, 0.25f, 0.0f, 0.3f);
      colour(coordinates(out, 1.5f, 2.25f, 1.0f).vertex(1.5f * scale, 2.25f * scale, 0.2f), 0.0f, 0.75f, 0.5f, 0.9f);
      colour(coordinates(out, 60.75f, 8.5f, 1.5f).vertex(60.75f * scale, 8.5f * scale, 0.7f), 0.5f, 0.0f, 1.0f, 0.05f);
      colour(coordinates(out, 20.25f, 62.5f, 0.75f).vertex(20.25f * scale, 62.5f * scale, 0.4f), 0.9f, 0.9f, 0.1f, 0.6f);
      colour(coordinates(out, 3.5f, 60.5f, 1.0f).vertex(3.5f * sw, 60.5f * sw, 0.9f * w, w), 0.1f, 0.3f, 0.9f, 0.45f);
      colour(coordinates(out, 62.5f, 30.5f, 2.0f).vertex(62.5f * sw, 30.5f * sw, 0.1f * w, w), 0.6f, 0.2f, 0.3f, 1.0f);
      coordinates(out, 30.5f, 0.5f, 1.0f).vertex(30.5f * sLastW, 0.5f * sLastW, 0.5f * lastW, lastW).end();
    };
    triangles(s);
    if (!c.again.empty()) {
      for (const auto& [r, v] : c.again) s.word(r, v);
      triangles(s);
    }
    DrawingTest::draw(s);
    Planes out;
    for (int j = 0; j < size; ++j) {
      for (int i = 0; i < size; ++i) {
        out.colour.push_back(pixel(i, j));
        out.other.push_back(pixel(i, j, 1));
        out.depth.push_back(depthStencil(i, j));
      }
    }
    out.pixelsWritten = board->drawingCounters().pixelsWritten;
    write(reg::kResultSelect, 0);
    out.result = read(reg::kResult);
    return out;
  }
};

TEST_P(PlainSpanTest, SpansDrawAsFragmentsOneByOneDo) {
  const PlainSpanCase& c = GetParam();
  const Planes one = draw(c, true);
  const Planes span = draw(c, false);
  EXPECT_TRUE(span.colour == one.colour) << "colours differ";
  EXPECT_TRUE(span.other == one.other) << "buffer 1's colours differ";
  EXPECT_TRUE(span.depth == one.depth) << "depths differ";
  EXPECT_EQ(span.pixelsWritten, one.pixelsWritten);
  EXPECT_EQ(span.result, one.result);
}

// The same triangles, four times as large (the drawing lanes take only
// large ones), drawn on 2, 3 and 4 drawing lanes, each drawing rows of its
// own, and on a count past the most lanes a board has, leave what they
// leave on one lane.
TEST_P(PlainSpanTest, EveryCountOfLanesDrawsAsOneLane) {
  const PlainSpanCase& c = GetParam();
  size_ = 4 * kSize;
  const auto onLanes = [&](unsigned lanes) {
    qlp::board::BoardKnobs knobs = board->knobs();
    knobs.drawingLanes = lanes;
    board->setKnobs(knobs);
    return draw(c, false);
  };
  const Planes one = onLanes(1);
  for (unsigned lanes : {2u, 3u, 4u, qlp::board::DrawingLanes::kMostLanes + 1}) {
    const Planes several = onLanes(lanes);
    EXPECT_TRUE(several.colour == one.colour) << lanes << " lanes: colours differ";
    EXPECT_TRUE(several.other == one.other) << lanes << " lanes: buffer 1's colours differ";
    EXPECT_TRUE(several.depth == one.depth) << lanes << " lanes: depths differ";
    EXPECT_EQ(several.pixelsWritten, one.pixelsWritten) << lanes << " lanes";
    EXPECT_EQ(several.result, one.result) << lanes << " lanes";
  }
}

// Every depth function over depths the same triangles wrote first: the
// second drawing is flat, so each pixel shows which drawing it kept; or it
// is smooth again under a write mask (then the counters and the depths
// show it), with one 1 / q for the whole triangle or a q that varies.
std::vector<PlainSpanCase> redrawCases() {
  static const char* const kNames[8] = {"Never", "Less", "Equal", "LessEqual",
                                        "Greater", "NotEqual", "GreaterEqual", "Always"};
  std::vector<PlainSpanCase> cases;
  for (std::uint32_t func = 0; func < 8; ++func) {
    PlainSpanCase c{kNames[func],
                    {{kVertexMode, 0}, {kFragmentMode, kDepthOn}, {kDepthStencilMask, 7u << 28 | kDepthWrite}}};
    c.again = {{kDepthStencilMask, func << 28 | (func % 2 != 0 ? kDepthWrite : 0)}, {kVertexMode, kFlat}};
    cases.push_back(c);
    c.registers.push_back({reg::kWriteMask, 0xFFFFFF});
    c.again = {{kDepthStencilMask, func << 28 | (func % 2 == 0 ? kDepthWrite : 0)}, {reg::kWriteMask, 0xF03F0C}};
    c.name = kNames[func];
    cases.push_back(c);
    c.lastW = 3.0f;
    c.w = 0.5f;
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Redrawn, PlainSpanTest, ::testing::ValuesIn(redrawCases()),
                         [](const ::testing::TestParamInfo<PlainSpanCase>& info) {
                           const PlainSpanCase& c = info.param;
                           const std::string how = c.again[1].first == kVertexMode ? ""
                                                   : c.lastW != 0.0f                ? "MaskedQVaries"
                                                                                    : "Masked";
                           return "depth" + std::string(c.name) + "Redrawn" + how;
                         });

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainSpanTest,
    ::testing::Values(PlainSpanCase{"smooth", {}}, PlainSpanCase{"flat", {{kVertexMode, kFlat}}},
                      PlainSpanCase{"perspective", {}, 2.5f},
                      PlainSpanCase{"depthLessWrites", {{kFragmentMode, kDepthOn}, {kDepthStencilMask, 1u << 28 | kDepthWrite}}},
                      PlainSpanCase{"depthGreaterEqualKeeps", {{kFragmentMode, kDepthOn}, {kDepthStencilMask, 6u << 28}}},
                      PlainSpanCase{"depthNever", {{kFragmentMode, kDepthOn}, {kDepthStencilMask, 0u << 28 | kDepthWrite}}},
                      PlainSpanCase{"flatPerspectiveDepth",
                                    {{kVertexMode, kFlat}, {kFragmentMode, kDepthOn}, {kDepthStencilMask, 1u << 28 | kDepthWrite}},
                                    0.5f},
                      PlainSpanCase{"writeMask", {{reg::kWriteMask, 0xF0C03F}}},
                      PlainSpanCase{"bothBuffers", {{reg::kDrawConfig, 0x7C000}, {reg::kWriteMask, 0xFF00FF}}},
                      PlainSpanCase{"clipWindow", {{kFragmentMode, kDepthOn}, {kDepthStencilMask, 6u << 28 | kDepthWrite}},
                                    1.0f, true},
                      // Linear fog whose factor leaves [0, 1] across the
                      // triangles (clamped at the vertices and the pixels).
                      PlainSpanCase{"fogLinear", fogWords(1, -0.3f, 1.6f)},
                      PlainSpanCase{"fogExp", fogWords(2, 0.0f, 3.0f)},
                      PlainSpanCase{"fogExp2Perspective", fogWords(4, 0.0f, 2.0f), 2.5f},
                      PlainSpanCase{"fogFlat", fogAnd(fogWords(1, 0.1f, 1.0f), {{kVertexMode, kFlat}})},
                      PlainSpanCase{"fogFlatPerspective", fogAnd(fogWords(2, 0.0f, 1.5f), {{kVertexMode, kFlat}}), 0.5f},
                      PlainSpanCase{"qVaries", {}, 0.5f, false, {}, 3.0f},
                      PlainSpanCase{"fogQVaries", fogWords(1, 0.0f, 1.3f), 0.5f, false, {}, 3.0f},
                      PlainSpanCase{"fogFlatQVaries", fogAnd(fogWords(2, 0.0f, 1.5f), {{kVertexMode, kFlat}}), 2.0f, false, {},
                                    0.75f},
                      PlainSpanCase{"fogDepthGreaterEqual",
                                    fogAnd(fogWords(1, 0.2f, 1.0f, kFogOn | kDepthOn),
                                           {{kDepthStencilMask, 6u << 28 | kDepthWrite}})},
                      PlainSpanCase{"fogBothBuffersMasked",
                                    fogAnd(fogWords(1, 0.0f, 1.2f), {{reg::kDrawConfig, 0x7C000}, {reg::kWriteMask, 0xF0F00F}})},
                      PlainSpanCase{"fogClipWindow", fogWords(2, 0.0f, 2.0f), 1.0f, true},
                      // Textured: filters, wraps and environments; with
                      // fog, flat, q varying, the depth test, the mask.
                      PlainSpanCase{"textureNearestRepeatModulate", textureWords(0, false, 2, 0), 1.0f, false, {}, 0.0f, true},
                      PlainSpanCase{"textureLinearClampDecal", textureWords(1, true, 5, 4), 1.0f, false, {}, 0.0f, true},
                      PlainSpanCase{"textureMipmapsEdgeBlend", textureWords(5, true, 6, 3), 1.5f, false, {}, 0.0f, true},
                      PlainSpanCase{"textureNearestMipmapBorderReplace", textureWords(2, false, 4, 2), 0.5f, false, {}, 2.0f, true},
                      PlainSpanCase{"textureFogged",
                                    textureWords(3, true, 2, 0, {{kFragmentMode, kTextureOn | kFogOn}, {0xC802E8, bits(1.0f)},
                                                                 {0xC802FC, bits(1.0f)}, {0xD21134, 0x3080F0},
                                                                 {0xCB0010, 1u << 28}, {0xC80E18, bits(-0.2f)},
                                                                 {0xC80E28, bits(1.5f)}}),
                                    2.0f, false, {}, 0.5f, true},
                      PlainSpanCase{"textureFlatDepthMasked",
                                    textureWords(4, false, 5, 0, {{kVertexMode, kFlat}, {kFragmentMode, kTextureOn | kDepthOn},
                                                                 {kDepthStencilMask, 6u << 28 | kDepthWrite},
                                                                 {reg::kWriteMask, 0xF0C03F}}),
                                    1.0f, true, {}, 3.0f, true},
                      // The window against the frame buffer's right edge:
                      // a span's last pixels are the row's last.
                      PlainSpanCase{"rowEndDepthLess",
                                    {{kFragmentMode, kDepthOn}, {kDepthStencilMask, 1u << 28 | kDepthWrite}},
                                    1.0f, false, {}, 0.0f, false, true},
                      PlainSpanCase{"rowEndMasked", {{reg::kWriteMask, 0xF0C03F}}, 1.0f, false, {}, 0.0f, false, true},
                      PlainSpanCase{"rowEndQVaries", {}, 0.5f, false, {}, 3.0f, false, true}),
    [](const ::testing::TestParamInfo<PlainSpanCase>& info) { return std::string(info.param.name); });

// Translucent triangles blended by GL's factor codes `source` and
// `destination` over the seeded colours; then `more`.
constexpr std::uint32_t kBlendOn = 0x40;
std::vector<std::pair<std::uint32_t, std::uint32_t>> blendWords(
    std::uint32_t source, std::uint32_t destination, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> more = {}) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words = {{kFragmentMode, kBlendOn},
                                                                {0xD21110, 0x200 | source << 4 | destination}};
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

PlainSpanCase blended(const char* name, std::vector<std::pair<std::uint32_t, std::uint32_t>> registers, float w = 1.0f,
                      bool clipped = false, float lastW = 0.0f, bool rowEnd = false) {
  return PlainSpanCase{name, std::move(registers), w, clipped, {}, lastW, false, rowEnd, true};
}

INSTANTIATE_TEST_SUITE_P(
    Blended, PlainSpanTest,
    ::testing::Values(blended("sourceAlpha", blendWords(4, 5)), blended("destinationAndSourceColour", blendWords(8, 2)),
                      blended("addedAndSaturated", blendWords(1, 1)),
                      blended("oneMinusColours", blendWords(9, 3)), blended("alphaSaturateAndDestinationAlpha", blendWords(10, 6)),
                      blended("depthLess", blendWords(4, 5, {{kFragmentMode, kBlendOn | kDepthOn},
                                                             {kDepthStencilMask, 1u << 28 | kDepthWrite}})),
                      blended("bothBuffersMasked", blendWords(4, 5, {{reg::kDrawConfig, 0x7C000}, {reg::kWriteMask, 0xF0C03F}})),
                      blended("flat", blendWords(4, 5, {{kVertexMode, kFlat}})),
                      blended("perspective", blendWords(4, 5), 2.5f),
                      blended("qVaries", blendWords(4, 5), 0.5f, false, 3.0f),
                      blended("clipWindow", blendWords(8, 9), 1.0f, true),
                      blended("rowEnd", blendWords(4, 5), 1.0f, false, 0.0f, true)),
    [](const ::testing::TestParamInfo<PlainSpanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qltest
