// State changes through the GL functions an application calls, into the
// module's notification slots: the register writes they put in the command
// buffer (decoded, with the engine's rules and the page-tail rule checked),
// the shadow words they leave and the state flags they raise. Each row runs
// in a fresh context, from the default state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "icd/ogl_context.h"
#include "loaded_module.h"

namespace {

using loadedtest::RegWrite;

DWORD bits(float value) { return std::bit_cast<DWORD>(value); }
std::string text(const std::vector<RegWrite>& writes) { return qlp::board::formatWrites(writes); }

// The default state's shadow words in an RGB 8-8-8 double-buffered visual.
constexpr DWORD kRaster = 0x300006;          // rasterControlValue
constexpr DWORD kGeometry = 0x80A;           // geometryModeValue, the texture matrix in use since the make-current
constexpr DWORD kStipple = 0xFFFF;           // lineStippleValue: pattern 0xFFFF, repeat 1
constexpr DWORD kFragment = 0x4;             // fragmentEnableValue: dithering
constexpr DWORD kWriteMode = 0x78000;        // layout 7, the back left buffer
constexpr DWORD kDepthStencil = 0x101000FF;  // GL_LESS, depth writes, stencil mask 0xFF
constexpr DWORD kStencil = 0x1117FF00;       // GL_ALWAYS, mask 0xFF, reference 0, GL_KEEP thrice

// Fog coefficients of the exponential equations.
const float kExp2Base = std::bit_cast<float>(0x417FADA6u);
const float kExpBase = std::bit_cast<float>(0x437F5B66u);
const float kExpPerDensity = std::bit_cast<float>(0x3FB8AA3Bu);
const float kExp2Top = std::bit_cast<float>(0x4154DDBCu);
const float kExp2PerDensity = std::bit_cast<float>(0x3F99BE61u);

std::vector<RegWrite> fogCoefficients(float c1, float c2, float c3, float c4, float c5) {
  return {{0xC80E18, bits(c1), 0},
          {0xC80E1C, bits(c2), 0},
          {0xC80E20, bits(c3), 0},
          {0xC80E24, bits(c4), 0},
          {0xC80E28, bits(c5), 0}};
}

enum class Match {
  Exact,     // the writes, and nothing else
  Contains,  // the writes as one run among others (the state reaches the
             // module through validation at the next glBegin)
  Lacks,     // none of the writes' registers is written
};

struct Row {
  const char* name;
  std::function<void()> calls;
  std::vector<RegWrite> writes;
  Match match = Match::Exact;
  std::function<void(const DsmPrivateContext*, DWORD stateFlags)> check = {};
};

class StateNotifications : public loadedtest::LoadedModuleTest {
 protected:
  DWORD stateFlags() { return services->load()->stateFlags; }

  void run(const std::vector<Row>& rows, PIXELFORMATDESCRIPTOR format = loadedtest::rgbaFormat()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      start({}, format);
      row.calls();
      std::vector<RegWrite> writes = drawn();
      switch (row.match) {
        case Match::Exact:
          EXPECT_EQ(text(writes), text(row.writes));
          break;
        case Match::Contains:
          EXPECT_NE(text(writes).find(text(row.writes)), std::string::npos) << text(writes);
          break;
        case Match::Lacks:
          for (const RegWrite& w : writes) {
            for (const RegWrite& absent : row.writes) EXPECT_NE(w.reg, absent.reg) << text(writes);
          }
          break;
      }
      if (row.check) row.check(record(), stateFlags());
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      stop();
    }
  }

  // Validation at the next primitive sends what the client driver derives.
  void primitive() {
    gl.glBegin(GL_POINTS);
    gl.glEnd();
  }
};

TEST_F(StateNotifications, RgbVisual) {
  const std::vector<Row> rows = {
      // Points and lines.
      {"glLineWidth(0.6): 1.0, no wide lines",
       [] { glLineWidth(0.6f); },
       {{0xE0040C, kRaster, 0}, {0xCC0418, bits(1.0f), 0}}},
      {"glLineWidth(2.5): rounded to 3.0, wide lines",
       [] { glLineWidth(2.5f); },
       {{0xE0040C, kRaster | 0x200, 0}, {0xCC0418, bits(3.0f), 0}}},
      {"glLineWidth(5000): at most 1600",
       [] { glLineWidth(5000.0f); },
       {{0xE0040C, kRaster | 0x200, 0}, {0xCC0418, bits(1600.0f), 0}}},
      {"smooth lines: glLineWidth(5) kept, 1.0 sent",
       [] {
         glEnable(GL_LINE_SMOOTH);
         glLineWidth(5.0f);
       },
       {{0xE0040C, kRaster | 0x1100, 0},
        {0xCB0008, kGeometry | 0x10, 0},
        {0xD01200, kStipple | 0x1000000, 0},
        {0xCC0418, bits(1.0f), 0},
        {0xE0040C, kRaster | 0x1100, 0},
        {0xCC0418, bits(1.0f), 0}},
       Match::Exact,
       [](const DsmPrivateContext* r, DWORD) { EXPECT_EQ(r->lineWidthValue, 5.0f); }},
      {"smoothing off again: 5.0 sent, wide lines",
       [] {
         glEnable(GL_LINE_SMOOTH);
         glLineWidth(5.0f);
         glDisable(GL_LINE_SMOOTH);
       },
       {{0xE0040C, kRaster | 0x200, 0}, {0xCB0008, kGeometry, 0}, {0xD01200, kStipple, 0}, {0xCC0418, bits(5.0f), 0}},
       Match::Contains},
      {"fastest smooth lines",
       [] {
         glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
         glEnable(GL_LINE_SMOOTH);
       },
       {{0xE0040C, kRaster | 0x100, 0},
        {0xCB0008, kGeometry, 0},
        {0xD01200, kStipple | 0x1000000, 0},
        {0xCC0418, bits(1.0f), 0}},
       Match::Contains},
      {"glPointSize(7) with smooth points: 2.0 sent, 7.0 kept",
       [] {
         glEnable(GL_POINT_SMOOTH);
         glPointSize(7.0f);
       },
       {{0xE0040C, kRaster | 0x10000, 0},
        {0xCC0410, bits(1.0f), 0},
        {0xCC0414, bits(1.0f), 0},
        {0xE0040C, kRaster | 0x30000, 0},
        {0xCC0410, bits(2.0f), 0},
        {0xCC0414, bits(2.0f), 0}},
       Match::Exact,
       [](const DsmPrivateContext* r, DWORD) { EXPECT_EQ(r->pointSizeValue, 7.0f); }},
      {"glLineStipple(3, 0xF0F0) and the restart",
       [] { glLineStipple(3, 0xF0F0); },
       {{0xD01200, 0x02F0F0, 0}, {0xE00120, 2, 0}}},
      {"the line stipple on and off, each with the restart",
       [] {
         glEnable(GL_LINE_STIPPLE);
         glDisable(GL_LINE_STIPPLE);
       },
       {{0xE0040C, kRaster | 0x400, 0}, {0xE00120, 2, 0}, {0xE0040C, kRaster, 0}, {0xE00120, 2, 0}},
       Match::Exact,
       [](const DsmPrivateContext*, DWORD flags) { EXPECT_EQ(flags & 0x200000, 0u); }},
      {"the line stipple on: the flush restarts it by primitive",
       [] { glEnable(GL_LINE_STIPPLE); },
       {{0xE0040C, kRaster | 0x400, 0}, {0xE00120, 2, 0}},
       Match::Exact,
       [](const DsmPrivateContext*, DWORD flags) { EXPECT_EQ(flags & 0x200000, 0x200000u); }},
      // Polygons.
      {"glPolygonMode(GL_FRONT_AND_BACK, GL_LINE)",
       [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
       {{0xCB0008, kGeometry | 0x50000000, 0}},
       Match::Exact,
       [](const DsmPrivateContext* r, DWORD flags) {
         EXPECT_EQ(r->outlinePrimitiveMask, 0x200u);
         EXPECT_EQ(r->polygonModeFlags & 1, 1u);
         EXPECT_EQ(flags & 0x400000, 0x400000u);
       }},
      {"GL_LINE, then GL_FILL: the edge word before the geometry mode",
       [] {
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
       },
       {{0xCB0008, kGeometry | 0x50000000, 0}, {0xEE231C, 4, 0}, {0xCB0008, kGeometry, 0}},
       Match::Exact,
       [](const DsmPrivateContext* r, DWORD flags) {
         EXPECT_EQ(r->outlinePrimitiveMask, 0u);
         EXPECT_EQ(flags & 0x400000, 0u);
       }},
      {"glPolygonMode(GL_BACK, GL_POINT)",
       [] { glPolygonMode(GL_BACK, GL_POINT); },
       {{0xCB0008, kGeometry | 0x20000000, 0}}},
      {"glPolygonOffset(2, 3)",
       [] { glPolygonOffset(2.0f, 3.0f); },
       {{0xC80F4C, bits(2.0f), 0}, {0xC80F8C, bits(3.0f), 0}}},
      {"GL_POLYGON_OFFSET_LINE",
       [] { glEnable(GL_POLYGON_OFFSET_LINE); },
       {{0xE0040C, kRaster | 0x8000000, 0}, {0xDC21C8, 0xA0000, 0}, {0xDC21CC, 0, 0}}},
      // Fragments.
      {"glAlphaFunc(GL_GREATER, 0.5)", [] { glAlphaFunc(GL_GREATER, 0.5f); }, {{0xD21128, 0x00047F80, 0}}},
      {"blending on, glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)",
       [] {
         glEnable(GL_BLEND);
         glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
       },
       {{0xD21110, 0x210, 0}, {0xE00404, kFragment | 0x40, 0}, {0xD21110, 0x245, 0}, {0xE00404, kFragment | 0x40, 0}},
       Match::Exact,
       [](const DsmPrivateContext* r, DWORD flags) {
         EXPECT_EQ(r->blendFeatureBits & 1, 1u);
         EXPECT_EQ(flags & 0x800000, 0x800000u);
       }},
      {"blending off leaves the factors",
       [] {
         glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
         glEnable(GL_BLEND);
         glDisable(GL_BLEND);
       },
       {{0xD21110, 0x245, 0}, {0xE00404, kFragment, 0}},
       Match::Contains,
       [](const DsmPrivateContext* r, DWORD) {
         EXPECT_EQ(r->blendValue, 0x245u);
         EXPECT_EQ(r->blendFeatureBits & 1, 0u);
       }},
      {"a colour logic op",
       [] {
         glLogicOp(GL_XOR);
         glEnable(GL_COLOR_LOGIC_OP);
       },
       {{0xD21110, 0x006, 0}, {0xE00404, kFragment | 0x40, 0}},
       Match::Contains},
      {"glAlphaFunc and the alpha test",
       [] { glEnable(GL_ALPHA_TEST); },
       {{0xE00404, kFragment | 0x10000, 0}},
       Match::Exact,
       [](const DsmPrivateContext* r, DWORD) { EXPECT_EQ(r->blendFeatureBits & 2, 2u); }},
      {"glDepthFunc(GL_LEQUAL): functions are codes 0 to 7",
       [] { glDepthFunc(GL_LEQUAL); },
       {{0xD21120, (kDepthStencil & ~0x70000000u) | 0x30000000, 0}}},
      {"the depth test", [] { glEnable(GL_DEPTH_TEST); }, {{0xE00404, kFragment | 0x200, 0}}},
      {"glDepthMask(GL_FALSE)", [] { glDepthMask(GL_FALSE); }, {{0xD21120, kDepthStencil & ~0x100000u, 0}}},
      {"glStencilMask(0x34)", [] { glStencilMask(0x34); }, {{0xD21120, (kDepthStencil & ~0xFFu) | 0x34, 0}}},
      {"glStencilFunc(GL_EQUAL, 5, 0x3F)",
       [] { glStencilFunc(GL_EQUAL, 5, 0x3F); },
       {{0xD21124, 0x11120000 | 0x3F00 | 0x05, 0}}},
      {"glStencilOp(GL_KEEP, GL_INCR, GL_INVERT)",
       [] { glStencilOp(GL_KEEP, GL_INCR, GL_INVERT); },
       {{0xD21124, (kStencil & 0x000FFFFF) | 0x13500000, 0}}},
      {"the stencil test", [] { glEnable(GL_STENCIL_TEST); }, {{0xE00404, kFragment | 0x400, 0}}},
      {"dithering off", [] { glDisable(GL_DITHER); }, {{0xE0040C, kRaster, 0}, {0xE00404, 0, 0}}},
      {"fog colour (1, 0.5, 0)",
       [this] {
         const GLfloat color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
         glFogfv(GL_FOG_COLOR, color);
         primitive();
       },
       {{0xD21134, 0x00FF8000, 0}},
       Match::Contains},
      {"GL_EXP fog, density 2",
       [this] {
         glFogf(GL_FOG_DENSITY, 2.0f);
         glEnable(GL_FOG);
         primitive();
       },
       fogCoefficients(0.0f, kExpBase, 0.0f, 177.0f / 2.0f, 2.0f * kExpPerDensity), Match::Contains,
       [](const DsmPrivateContext* r, DWORD) {
         EXPECT_EQ(r->fogModeValue & 0x30, 0x20u);
         EXPECT_EQ(r->lightingModeValue & 0x70000000, 0x20000000u);
         EXPECT_EQ(r->fragmentEnableValue & 0x400000, 0x400000u);
       }},
      {"GL_EXP fog, density 0: c4 and c5 are 0",
       [this] {
         glFogf(GL_FOG_DENSITY, 0.0f);
         glEnable(GL_FOG);
         primitive();
       },
       fogCoefficients(0.0f, kExpBase, 0.0f, 0.0f, 0.0f), Match::Contains},
      {"GL_EXP2 fog, density 0.5",
       [this] {
         glFogi(GL_FOG_MODE, GL_EXP2);
         glFogf(GL_FOG_DENSITY, 0.5f);
         glEnable(GL_FOG);
         primitive();
       },
       fogCoefficients(0.0f, kExp2Base, 0.0f, kExp2Top / 0.5f, 0.5f * kExp2PerDensity), Match::Contains,
       [](const DsmPrivateContext* r, DWORD) {
         EXPECT_EQ(r->fogModeValue & 0x30, 0x30u);
         EXPECT_EQ(r->lightingModeValue & 0x70000000, 0x40000000u);
       }},
      {"GL_LINEAR fog, end beyond start",
       [this] {
         glFogi(GL_FOG_MODE, GL_LINEAR);
         glFogf(GL_FOG_START, 2.0f);
         glFogf(GL_FOG_END, 6.0f);
         glEnable(GL_FOG);
         primitive();
       },
       fogCoefficients(1.0f, 0.0f, 2.0f, 6.0f, -0.25f), Match::Contains},
      {"GL_LINEAR fog, end at start",
       [this] {
         glFogi(GL_FOG_MODE, GL_LINEAR);
         glFogf(GL_FOG_START, 3.0f);
         glFogf(GL_FOG_END, 3.0f);
         glEnable(GL_FOG);
         primitive();
       },
       fogCoefficients(0.0f, 0.0f, 3.0f, 3.0f, 0.0f), Match::Contains},
      {"GL_LINEAR fog, end before start",
       [this] {
         glFogi(GL_FOG_MODE, GL_LINEAR);
         glFogf(GL_FOG_START, 6.0f);
         glFogf(GL_FOG_END, 2.0f);
         glEnable(GL_FOG);
         primitive();
       },
       fogCoefficients(0.0f, 1.0f, 2.0f, 6.0f, 0.25f), Match::Contains},
      // Buffers.
      {"glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE)",
       [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); },
       {{0xE0084C, 0xFF00FF, 0}},
       Match::Exact,
       [](const DsmPrivateContext* r, DWORD flags) {
         EXPECT_EQ(r->colorMaskValue, 0xFF00FFu);
         EXPECT_EQ(r->dirtyGroups & 0x20, 0x20u);
         EXPECT_EQ(flags & 0x1F00, 0x1F00u);
       }},
      {"glDrawBuffer(GL_NONE): nothing written",
       [] { glDrawBuffer(GL_NONE); },
       {{0xA00808, kWriteMode, 0}, {0xA0084C, 0, 0}},
       Match::Exact,
       [](const DsmPrivateContext* r, DWORD) { EXPECT_EQ(r->drawEnableMask, 0u); }},
      {"glDrawBuffer(GL_FRONT)", [] { glDrawBuffer(GL_FRONT); }, {{0xA00808, 0x74000, 0}, {0xA0084C, 0xFFFFFF, 0}}},
      // GL 1.1 names the left buffers, front and back, for GL_FRONT_AND_BACK
      // in a double-buffered visual without stereo.
      {"glDrawBuffer(GL_FRONT_AND_BACK): the left buffers",
       [] { glDrawBuffer(GL_FRONT_AND_BACK); },
       {{0xA00808, 0x7C000, 0}, {0xA0084C, 0xFFFFFF, 0}}},
  };
  run(rows);
}

TEST_F(StateNotifications, StereoVisual) {
  PIXELFORMATDESCRIPTOR format = loadedtest::rgbaFormat();
  format.dwFlags |= PFD_STEREO;
  const std::vector<Row> rows = {
      {"glDrawBuffer(GL_FRONT_AND_BACK): all four buffers",
       [] { glDrawBuffer(GL_FRONT_AND_BACK); },
       {{0xA00808, 0x7F000, 0}, {0xA0084C, 0xFFFFFF, 0}}},
      {"glDrawBuffer(GL_RIGHT)", [] { glDrawBuffer(GL_RIGHT); }, {{0xA00808, 0x73000, 0}, {0xA0084C, 0xFFFFFF, 0}}},
  };
  run(rows, format);
}

// Without depth and stencil bits the depth and stencil writers send nothing
// but mark their codes.
TEST_F(StateNotifications, VisualWithoutDepthOrStencil) {
  PIXELFORMATDESCRIPTOR format = loadedtest::rgbaFormat();
  format.cDepthBits = 0;
  format.cStencilBits = 0;
  auto marked = [](INT code) {
    return [code](const DsmPrivateContext* r, DWORD) { EXPECT_NE(r->dirtyFragment & (1u << code), 0u); };
  };
  const std::vector<Row> rows = {
      {"glDepthFunc", [] { glDepthFunc(GL_LEQUAL); }, {}, Match::Exact, marked(DSM_FRAGMENT_DEPTH_FUNC)},
      {"glDepthMask", [] { glDepthMask(GL_FALSE); }, {}, Match::Exact, marked(DSM_FRAGMENT_DEPTH_MASK)},
      {"glStencilOp",
       [] { glStencilOp(GL_KEEP, GL_INCR, GL_INVERT); },
       {},
       Match::Exact,
       marked(DSM_FRAGMENT_STENCIL_OP)},
      {"glStencilFunc", [] { glStencilFunc(GL_EQUAL, 1, 1); }, {}, Match::Exact, marked(DSM_FRAGMENT_STENCIL_FUNC)},
  };
  run(rows, format);
}

// A colour-index visual: the logic op stands in for blending, the index
// mask for the colour mask, and fog is left to the software.
TEST_F(StateNotifications, ColourIndexVisual) {
  constexpr DWORD kIndexRaster = 0x10300006;  // dithering
  const std::vector<Row> rows = {
      {"glLogicOp with the index logic op off: GL_COPY",
       [] { glLogicOp(GL_XOR); },
       {{0xD21110, 3, 0}, {0xE00404, kFragment, 0}}},
      {"the index logic op on",
       [] {
         glLogicOp(GL_XOR);
         glEnable(GL_INDEX_LOGIC_OP);
       },
       {{0xD21110, 3, 0}, {0xE00404, kFragment, 0}, {0xD21110, 6, 0}, {0xE00404, kFragment | 0x40, 0}}},
      {"blending changes nothing but the logic op",
       [] { glEnable(GL_BLEND); },
       {{0xD21110, 3, 0}, {0xE00404, kFragment, 0}}},
      {"dithering off",
       [] { glDisable(GL_DITHER); },
       {{0xE0040C, (kIndexRaster & ~0x10000000u) | 0x40000000, 0}, {0xE00404, 0, 0}}},
      {"glIndexMask(0x3F)",
       [] { glIndexMask(0x3F); },
       {{0xE0084C, 0x3F, 0}},
       Match::Exact,
       [](const DsmPrivateContext* r, DWORD) { EXPECT_EQ(r->colorMaskValue, 0x3Fu); }},
      {"glColorMask writes nothing", [] { glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE); }, {}},
      {"fog sends nothing",
       [this] {
         glFogi(GL_FOG_MODE, GL_LINEAR);
         glEnable(GL_FOG);
         primitive();
       },
       {{0xC80E18, 0, 0}, {0xE00408, 0, 0}, {0xD21134, 0, 0}},
       Match::Lacks,
       [](const DsmPrivateContext* r, DWORD) { EXPECT_EQ(r->fragmentEnableValue & 0x400000, 0u); }},
  };
  run(rows, loadedtest::colorIndexFormat());
}

}  // namespace

namespace {

// Whether `part` occurs in `writes` as one run; where it starts, or npos.
std::size_t find(const std::vector<RegWrite>& writes, const std::vector<RegWrite>& part) {
  for (std::size_t at = 0; at + part.size() <= writes.size(); ++at) {
    if (std::equal(part.begin(), part.end(), writes.begin() + static_cast<std::ptrdiff_t>(at))) return at;
  }
  return std::string::npos;
}

class FirstStream : public loadedtest::LoadedModuleTest {};

// Everything the module writes from the first make-current of an RGB 8-8-8
// double-buffered context in the default state up to its first begin pair,
// decoded. After the make-current's own writes, the first glBegin brings
// the client driver's validation notices (the fog codes 14, 13, 12 and 15,
// then stateValidated with every group it derived) and the module's Begin
// slow path: the reload of the current values, the blend flush and the
// primitives' operation mode, whose colour write mask lets every colour
// through.
TEST_F(FirstStream, TheFirstBeginSendsTheValidatedStateAndTheOperationMode) {
  ASSERT_NO_FATAL_FAILURE(open());
  gl.glBegin(GL_TRIANGLES);
  gl.glEnd();
  std::vector<RegWrite> stream = drawn();
  const RegWrite beginPair{0xCB0020, GL_TRIANGLES, 0};
  auto begin = std::find(stream.begin(), stream.end(), beginPair);
  ASSERT_NE(begin, stream.end());
  stream.erase(begin, stream.end());

  auto* oglMirror =
      reinterpret_cast<std::atomic<OglContext*>*>(reinterpret_cast<void*>(GetProcAddress(icd, "_qlOgl_context")));
  ASSERT_NE(oglMirror, nullptr);
  const OglContext* ogl = oglMirror->load();
  ASSERT_NE(ogl, nullptr);
  const DsmPrivateContext* r = record();

  std::vector<RegWrite> validated = {
      {0xCB0010, 0x10, 0}, {0xE00404, kFragment, 0},  // 14: fog off
      {0xD21134, 0, 0},                               // 12: the fog colour
      {0xCB0010, 0x10, 0}, {0xE00404, kFragment, 0},  // 15: fog off
  };
  for (DWORD i = 0; i < 16; ++i) validated.push_back({0xC80340 + 4 * i, bits(ogl->objectDeviceMatrix.m[i]), 0});
  const std::vector<RegWrite> rest = {// The viewport of the 640 x 480 window and the depth range of 24 bits.
                                      {0xC803C8, bits(-0.5f), 0},
                                      {0xC803CC, bits(639.5f), 0},
                                      {0xC803D0, bits(-479.5f), 0},
                                      {0xC803D4, bits(0.5f), 0},
                                      {0xC803C0, bits(0.0f), 0},
                                      {0xC803C4, bits(16777215.0f), 0},
                                      // The trailer, then the colour material's zero writes.
                                      {0xCB0008, kGeometry, 0},
                                      {0xCB0010, 0x50, 0},
                                      {0xDC21C8, 0x80000, 0},
                                      {0xDC21CC, 0, 0},
                                      {0xEE2380, 0, 0},
                                      {0xEE2384, 0, 0},
                                      {0xEE2388, 0, 0},
                                      {0xEE238C, 0, 0},
                                      // The reload starts with the current colour.
                                      {0xCA3100, bits(1.0f), 0},
                                      {0xCA3104, bits(1.0f), 0},
                                      {0xCA3108, bits(1.0f), 0},
                                      {0xCA310C, bits(1.0f), 0}};
  validated.insert(validated.end(), rest.begin(), rest.end());
  EXPECT_NE(find(stream, validated), std::string::npos) << text(stream);

  // The stream ends with the blend flush, the texture-lighting flush (the
  // make-current's texture environment asks for it) and the primitives'
  // operation mode.
  const std::vector<RegWrite> modes = {{0xCB0008, kGeometry, 0},  {0xCB0038, r->constColorControl, 0},
                                       {0xCB0008, kGeometry, 0},  {0xE00404, kFragment, 0},
                                       {0xA00808, kWriteMode, 0}, {0xA0080C, kWriteMode, 0},
                                       {0xA00404, kFragment, 0},  {0xA0084C, 0x00FFFFFF, 0},
                                       {0xA0083C, 0, 0},          {0xA00858, 0xD1, 0}};
  ASSERT_GE(stream.size(), modes.size());
  EXPECT_EQ(text(std::vector<RegWrite>(stream.end() - static_cast<std::ptrdiff_t>(modes.size()), stream.end())),
            text(modes));
}

// The first make-current and the first Begin after it, on a board with its
// texture unit and on one without (capability register 0x922008, bit 19).
// With the unit, the make-current programs it and its texture-environment
// step leaves the texture-lighting flush pending, which the Begin serves:
// the geometry word (the texture matrix in use, 0x80A) and the fragment
// word. Without it, no texture register is written, the geometry word
// stays 0x808 and the Begin's words are those four fewer.
TEST_F(FirstStream, WithoutATextureUnitTheFirstBeginSendsNoTextureState) {
  constexpr DWORD kPending = 0x10000000;  // the texture-lighting flush
  // The registers only the texture unit's programming writes: its own, the
  // environment colour and the texture matrix.
  auto isTextureRegister = [](DWORD reg) {
    return (reg >= 0xCE1200 && reg <= 0xCE1214) || reg == 0xD21144 || (reg >= 0xC80300 && reg < 0xC80340) ||
           (reg >= 0xC803A8 && reg <= 0xC803BC);
  };
  // The words of the batches up to the begin pair, fillers left out.
  auto wordsBeforeBegin = [](const std::vector<std::vector<DWORD>>& batches) {
    std::size_t words = 0;
    for (const std::vector<DWORD>& batch : batches) {
      for (std::size_t i = 0; i < batch.size(); i += 1 + qlp::board::headerCount(batch[i])) {
        if (batch[i] == 0) continue;
        if (batch[i] == 0x08CB0020) return words;
        words += 1 + qlp::board::headerCount(batch[i]);
      }
    }
    ADD_FAILURE() << "no begin pair";
    return words;
  };
  std::size_t beginWords[2] = {};
  for (const bool unit : {true, false}) {
    SCOPED_TRACE(unit ? "with the texture unit" : "without the texture unit");
    endpoint->setRegister(0x922008, unit ? 1u << 19 : 0);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ((record()->hardwareCaps & 0x80) != 0, unit);
    const std::vector<RegWrite> madeCurrent = drawn();
    endpoint->clearRecords();
    ASSERT_NE(services->load(), nullptr);
    EXPECT_EQ(services->load()->stateFlags & kPending, unit ? kPending : 0u);
    gl.glBegin(GL_TRIANGLES);
    gl.glEnd();
    glFlush();
    beginWords[unit ? 0 : 1] = wordsBeforeBegin(endpoint->batches());
    std::vector<RegWrite> begin = drawn();
    const auto pair = std::find(begin.begin(), begin.end(), RegWrite{0xCB0020, GL_TRIANGLES, 0});
    ASSERT_NE(pair, begin.end());
    begin.erase(pair, begin.end());
    EXPECT_EQ(services->load()->stateFlags & kPending, 0u);

    std::vector<RegWrite> texture;
    for (const std::vector<RegWrite>* writes : {&madeCurrent, static_cast<const std::vector<RegWrite>*>(&begin)}) {
      for (const RegWrite& w : *writes) {
        if (isTextureRegister(w.reg)) texture.push_back(w);
      }
    }
    EXPECT_EQ(!texture.empty(), unit) << text(texture);
    std::vector<DWORD> geometry;
    for (const RegWrite& w : begin) {
      if (w.reg == 0xCB0008) geometry.push_back(w.value);
    }
    ASSERT_FALSE(geometry.empty());
    for (DWORD word : geometry) EXPECT_EQ(word, unit ? 0x80Au : 0x808u);
    // The flush before the operation mode: served with the unit only.
    const std::vector<RegWrite> flush = {{0xCB0008, 0x80A, 0}, {0xE00404, kFragment, 0},
                                         {0xA00808, kWriteMode, 0}};
    EXPECT_EQ(find(begin, flush) != std::string::npos, unit) << text(begin);
    stop();
  }
  EXPECT_EQ(beginWords[0], beginWords[1] + 4);
}

}  // namespace

namespace {

class LightGroups : public loadedtest::LoadedModuleTest {};

// On a context with the geometry accelerator, a light set with glLightfv
// and enabled reaches its registers (the light block's strided groups,
// decoded) before the next primitive: its colours, its position, and the
// light enables in the vertex mode.
TEST_F(LightGroups, ALightReachesItsRegistersBeforeThePrimitive) {
  start();
  ASSERT_NE(record()->hardwareCaps & 1, 0u);
  const GLfloat diffuse[4] = {0.5f, 0.25f, 0.125f, 1.0f};
  const GLfloat specular[4] = {0.75f, 0.375f, 0.0625f, 1.0f};
  const GLfloat position[4] = {1.0f, 2.0f, 3.0f, 1.0f};
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT1, GL_SPECULAR, specular);
  glLightfv(GL_LIGHT1, GL_POSITION, position);
  glEnable(GL_LIGHT1);
  glEnable(GL_LIGHTING);
  gl.glBegin(GL_TRIANGLES);
  gl.glEnd();
  std::vector<RegWrite> writes = drawn();
  const auto begin = std::find(writes.begin(), writes.end(), RegWrite{0xCB0020, GL_TRIANGLES, 0});
  ASSERT_NE(begin, writes.end());
  const std::vector<RegWrite> before(writes.begin(), begin);

  // Light 1's colours without an ambient light anywhere: six words from
  // 0xC90064, 32 bytes apart.
  const std::vector<RegWrite> colors = {{0xC90064, bits(0.5f), 0},   {0xC90084, bits(0.25f), 0},
                                        {0xC900A4, bits(0.125f), 0}, {0xC900C4, bits(0.75f), 0},
                                        {0xC900E4, bits(0.375f), 0}, {0xC90104, bits(0.0625f), 0}};
  EXPECT_NE(find(before, colors), std::string::npos) << text(before);
  // Its position in eye space (the modelview is the identity).
  const std::vector<RegWrite> place = {{0xC90124, bits(1.0f), 0}, {0xC90144, bits(2.0f), 0}, {0xC90164, bits(3.0f), 0}};
  EXPECT_NE(find(before, place), std::string::npos) << text(before);
  // Lighting on in the geometry mode, light 1 in the vertex mode.
  EXPECT_NE(record()->geometryModeValue & 0x20, 0u);
  EXPECT_EQ(record()->vertexModeValue & 0xFF, 0x2u);
  EXPECT_EQ(record()->lightingModeValue & 0xFF00, 0x200u);  // a local light
  bool vertexMode = false;
  for (const RegWrite& w : before) vertexMode |= w.reg == 0xDC21C8 && (w.value & 0xFF) == 0x2;
  EXPECT_TRUE(vertexMode);
}

}  // namespace
