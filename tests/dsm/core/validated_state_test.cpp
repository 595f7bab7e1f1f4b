// The validated-state writers: what each mask sends, the shortcuts, the
// clamps of the viewport and depth range, the compaction of the clip
// planes, the per-light groups (raw words: their headers are the light
// block's strided form) and the colour material.
#include "core/validated_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "core/primitive_flush.h"
#include "dsm_harness.h"

namespace {

using qlp::board::RegWrite;

// Drives the validated-state entry point with its two change masks and checks the command stream
// it leaves behind. Each test plants GL state in the context, calls the entry point and compares
// either decoded register writes or, for light groups, raw command words. The geometry, lighting
// and vertex modes live as copies in the private record, and their bits carry over from call to
// call. Steps and table rows in a test therefore run on the state left by the ones before, and
// their order matters.
DWORD bits(float value) { return std::bit_cast<DWORD>(value); }

// Non-zero starting bits. Expectations OR new bits onto them, so a writer that replaced a whole
// mode word instead of changing its own bits would fail.
constexpr DWORD kGeometry = 0x808;
constexpr DWORD kLighting = 0x10;
constexpr DWORD kVertexMode = 0x80000;

// Seeds the record and the matrices before each test and supplies the builders for expected
// writes. Groups compare in stream order, so a right value sent at the wrong point still fails.
class ValidatedStateTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    DsmPrivateContext* r = record();
    r->geometryModeValue = kGeometry;
    r->lightingModeValue = kLighting;
    // The header carries the word count above bit 27: 2 << 27 is 0x10000000, added to register
    // 0xDC21C8. The two words are the mode and the zero that trailer() expects at 0xDC21CC.
    r->vertexModeRegister = 0xDC21C8;
    r->vertexModeHeader = 0x10DC21C8;
    r->vertexModeValue = kVertexMode;
    r->depthMax = 0xFFFFFF;
    DWORD* t = r->packetTemplates;
    // Matrix headers for 16 words each: 16 << 27 is 0x80000000, over registers 0xC80340 and
    // 0xC802C0.
    t[34] = 0;
    t[35] = 0x80C80340;
    t[36] = 0;
    t[37] = 0x80C802C0;
    OglContext& ogl = context.ogl;
    // The ranges 1 to 16, 100 to 115 and 200 to 215 do not overlap, so a wrong matrix or a wrong
    // element order shows in the values.
    for (int i = 0; i < 16; ++i) {
      ogl.objectDeviceMatrix.m[i] = static_cast<float>(i + 1);
      ogl.modelviewStack[0].matrix.m[i] = static_cast<float>(100 + i);
      ogl.modelviewStack[0].normalMatrix.m[i] = static_cast<float>(200 + i);
    }
    // Both pointers alias stack entry 0, which is why the expectations can read their values from
    // modelviewStack[0].
    ogl.eyeMatrix = &ogl.modelviewStack[0];
    ogl.normalMatrix = &ogl.modelviewStack[0].normalMatrix;
  }

  // The raw words written since the last call (the light block's headers
  // compare as written).
  std::vector<DWORD> words() {
    // The copy has to come before attach(), which sets the record up on the buffers again for the
    // next call.
    std::vector<DWORD> result(buffers->buffer(0), record()->cmdPtr);
    buffers->attach(record());
    return result;
  }

  // Sixteen consecutive registers, 4 bytes apart, in the memory order of the array.
  static std::vector<RegWrite> matrixGroup(DWORD reg, const float* m) {
    std::vector<RegWrite> group;
    for (DWORD i = 0; i < 16; ++i) group.push_back({reg + 4 * i, bits(m[i]), 0});
    return group;
  }
  // Reads the modes from the record, so call it after the entry point has run. It proves that the
  // stream matches the record, not that the bits are right; tests check those separately.
  std::vector<RegWrite> trailer() const {
    const DsmPrivateContext* r = record();
    return {{0xCB0008, r->geometryModeValue, 0},
            {0xCB0010, r->lightingModeValue, 0},
            {0xDC21C8, r->vertexModeValue, 0},
            {0xDC21CC, 0, 0}};
  }
  static std::vector<RegWrite> join(std::initializer_list<std::vector<RegWrite>> parts) {
    std::vector<RegWrite> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
};

// The shortcuts send their own groups and no trailer.
TEST_F(ValidatedStateTest, ShortcutsSendOnlyTheirGroups) {
  OglContext& ogl = context.ogl;
  // With this flag the expected geometry mode is 0x808 | 1 = 0x809.
  ogl.derivedFlags = OGL_DERIVED_PROJECTIVE;
  _qlTalvorDSM_stateValidated(0x403, 0);
  EXPECT_EQ(writes(), join({matrixGroup(0xC80340, ogl.objectDeviceMatrix.m),
                            matrixGroup(0xC802C0, ogl.modelviewStack[0].matrix.m),
                            {{0xCB0008, kGeometry | 1, 0}}}));

  const float* n = ogl.modelviewStack[0].normalMatrix.m;
  _qlTalvorDSM_stateValidated(0x407, 0);
  std::vector<RegWrite> normal;
  // The upper 3x3 part goes out transposed against memory order, skipping each fourth element:
  // 0xC80380 gets m[0] = 200, 0xC80384 gets m[4] = 204 and 0xC80388 gets m[8] = 208.
  const int byColumns[9] = {0, 4, 8, 1, 5, 9, 2, 6, 10};
  for (DWORD i = 0; i < 9; ++i) normal.push_back({0xC80380 + 4 * i, bits(n[byColumns[i]]), 0});
  EXPECT_EQ(writes(), join({matrixGroup(0xC80340, ogl.objectDeviceMatrix.m),
                            matrixGroup(0xC802C0, ogl.modelviewStack[0].matrix.m),
                            normal,
                            {{0xCB0008, kGeometry | 1, 0}, {0xCB0010, kLighting, 0}}}));

  ogl.enable.enableWord1 = OGL_ENABLE1_LIGHTING;
  // Cleared first, so that the comparison below shows exactly which flag the lighting shortcut
  // raises.
  context.di.stateFlags = 0;
  _qlTalvorDSM_stateValidated(0, 1);
  EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xCB0008, kGeometry | 0x21, 0}}));
  EXPECT_EQ(context.di.stateFlags, QL_STATE_BLEND_REGISTERS);

  // Lights 0 and 2 plus bit 8. Only the low byte may reach the vertex mode, giving 0x80005: bits 8
  // to 15 there hold the attenuated lights, so a leaked bit 8 would mark light 0 as attenuated.
  ogl.enabledLightMask = 0x105;
  _qlTalvorDSM_stateValidated(0, 2);
  EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xEE2338, 0, 0}, {0xDC21C8, kVertexMode | 0x05, 0}, {0xDC21CC, 0, 0}}));

  // Matrices and the lighting enable together: both shortcuts, one after
  // the other.
  _qlTalvorDSM_stateValidated(0x403, 1);
  // The geometry mode appears twice, once from each shortcut. The first copy already holds 0x20
  // because the record kept it from the earlier lighting call.
  EXPECT_EQ(writes(), join({matrixGroup(0xC80340, ogl.objectDeviceMatrix.m),
                            matrixGroup(0xC802C0, ogl.modelviewStack[0].matrix.m),
                            {{0xCB0008, kGeometry | 0x21, 0}, {0xCB0008, kGeometry | 0x21, 0}}}));

  // Both masks are kept for the deferred validation.
  EXPECT_EQ(record()->dirtyValidated[0], 0x407u);
  // The masks accumulate over the calls: 0x403 | 0x407 gives 0x407, and 1 | 2 | 1 gives 3.
  EXPECT_EQ(record()->dirtyValidated[1], 3u);
  EXPECT_EQ(record()->dirtyGroups & 1, 1u);
}

// Face culling and the front face change bits only; the trailer carries them.
TEST_F(ValidatedStateTest, TheFrontFaceGoesOutWithTheTrailer) {
  context.ogl.polygon.frontFace = GL_CW;
  _qlTalvorDSM_stateValidated(0x40, 0);
  EXPECT_EQ(record()->geometryModeValue, kGeometry | 0x8000000);
  EXPECT_EQ(writes(), trailer());

  struct Cull {
    DWORD enable;
    GLenum mode;
    DWORD bits;
  };
  // The first row shows that the mode counts for nothing while culling is disabled. Later rows
  // also test clearing: GL_BACK after GL_FRONT must drop 0x2000000 as well as set 0x4000000.
  const Cull culls[] = {{0, GL_FRONT, 0},
                        {OGL_ENABLE1_CULL_FACE, GL_FRONT, 0x2000000},
                        {OGL_ENABLE1_CULL_FACE, GL_BACK, 0x4000000},
                        {OGL_ENABLE1_CULL_FACE, GL_FRONT_AND_BACK, 0x6000000}};
  for (const Cull& c : culls) {
    context.ogl.enable.enableWord1 = c.enable;
    context.ogl.polygon.cullFaceMode = c.mode;
    _qlTalvorDSM_stateValidated(0x10, 0);
    EXPECT_EQ(record()->geometryModeValue & 0x6000000, c.bits);
    // Drains the stream, so writes do not pile up from row to row.
    writes();
  }
}

TEST_F(ValidatedStateTest, ViewportAndDepthRangeAreClamped) {
  struct Case {
    const char* name;
    OglViewport viewport;
    DWORD depthMax;
    std::vector<float> viewportWords;
    std::vector<float> depthWords;
  };
  // Expected edges are x - 0.5, x + width - 0.5, -(y + height) + 0.5 and -y + 0.5. In the first
  // row the left edge -20.5 is clamped to -10, but the right edge still comes from the unclamped
  // x: -20 + 100 - 0.5 = 79.5. Depth values are scaled by depthMax and sent smaller first, so a
  // reversed range gives 0 and 16777215.
  const Case cases[] = {
      {"left edge beyond -10",
       {-20, 10, 100, 50, {0.0f, 1.0f}},
       0xFFFFFF,
       {-10.0f, 79.5f, -59.5f, -9.5f},
       {0.0f, 16777215.0f}},
      {"right edge beyond 3000",
       {2900, 0, 400, 100, {0.0f, 1.0f}},
       0xFFFFFF,
       {2899.5f, 3000.0f, -99.5f, 0.5f},
       {0.0f, 16777215.0f}},
      {"depth range reversed",
       {0, 0, 640, 480, {1.0f, 0.0f}},
       0xFFFFFF,
       {-0.5f, 639.5f, -479.5f, 0.5f},
       {0.0f, 16777215.0f}},
      {"depth range without a depth buffer",
       {0, 0, 640, 480, {0.25f, 0.75f}},
       1,
       {-0.5f, 639.5f, -479.5f, 0.5f},
       {0.25f, 0.75f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context.ogl.viewport = c.viewport;
    record()->depthMax = c.depthMax;
    _qlTalvorDSM_stateValidated(0x208, 0);
    std::vector<RegWrite> expected;
    // The viewport group precedes the depth range, although its registers lie higher.
    for (DWORD i = 0; i < 4; ++i) expected.push_back({0xC803C8 + 4 * i, bits(c.viewportWords[i]), 0});
    for (DWORD i = 0; i < 2; ++i) expected.push_back({0xC803C0 + 4 * i, bits(c.depthWords[i]), 0});
    EXPECT_EQ(writes(), join({expected, trailer()}));
  }
}

// The enabled planes fill the slots from slot 0; the count goes to bits
// 31-29 of the vertex mode.
TEST_F(ValidatedStateTest, ClipPlanesFillTheSlotsWithoutGaps) {
  OglContext& ogl = context.ogl;
  for (int i = 0; i < OGL_MAX_CLIP_PLANES; ++i) {
    // The value names its source: plane 1 holds 10 to 13 and plane 4 holds 40 to 43.
    for (int k = 0; k < 4; ++k) ogl.deviceClipPlanes[i][k] = static_cast<float>(10 * i + k);
  }
  ogl.enabledClipPlanes = 0x12;  // planes 1 and 4
  _qlTalvorDSM_stateValidated(0x180, 0);
  std::vector<RegWrite> expected;
  for (DWORD k = 0; k < 4; ++k) expected.push_back({0xC80B90 + 4 * k, bits(ogl.deviceClipPlanes[1][k]), 0});
  // Plane 4 lands in slot 1, 16 bytes after slot 0, not in a slot numbered after the plane.
  for (DWORD k = 0; k < 4; ++k) expected.push_back({0xC80BA0 + 4 * k, bits(ogl.deviceClipPlanes[4][k]), 0});
  EXPECT_EQ(record()->vertexModeValue >> 29, 2u);
  EXPECT_EQ(writes(), join({expected, trailer()}));

  // The count of 2 from the previous call must be cleared, and no plane words may be sent.
  ogl.enabledClipPlanes = 0;
  _qlTalvorDSM_stateValidated(0x80, 0);
  EXPECT_EQ(record()->vertexModeValue >> 29, 0u);
  EXPECT_EQ(writes(), trailer());
}

// Per-light groups, as written: light 2 with its colour group (nine words
// with an ambient light anywhere, else six), its spot exponent (three
// one-word groups when whole, else one two-word group), and its geometry.
TEST_F(ValidatedStateTest, LightGroupsAsWritten) {
  OglContext& ogl = context.ogl;
  OglLight& light = ogl.lighting.lights[2];
  const float ambient[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  const float diffuse[4] = {0.4f, 0.5f, 0.6f, 1.0f};
  const float specular[4] = {0.7f, 0.8f, 0.9f, 1.0f};
  std::copy(ambient, ambient + 4, light.ambient);
  std::copy(diffuse, diffuse + 4, light.diffuse);
  std::copy(specular, specular + 4, light.specular);
  // Filled by position, so the field order matters. Of these, 4 to 6 go out negated as the spot
  // direction, 7 to 9 as the directional vector, 10 to 12 as the attenuation, and 0.5 follows the
  // spot exponent. The leading 1, 2, 3 must not appear in the geometry words.
  OglLightDerived& d = ogl.lightDerived[2];
  const float derived[14] = {1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0.5f};
  d = OglLightDerived{{derived[0], derived[1], derived[2], derived[3]},
                      {derived[4], derived[5], derived[6]},
                      {derived[7], derived[8], derived[9]},
                      derived[10],
                      derived[11],
                      derived[12],
                      derived[13]};
  ogl.spotLightMask = 0x4;
  ogl.changedLightColors = 0x4;

  struct Case {
    const char* name;
    DWORD ambientMask;
    float exponent;
    std::vector<DWORD> words;
  };
  // In these headers the count sits above bit 27 and bits 12 to 15 hold the count less one:
  // 0x48C98008 has 9 and 8. The six-word form starts at 0x068, three 32-byte steps past 0x008, and
  // so skips the ambient words.
  const std::vector<DWORD> nine = {0x48C98008, bits(0.1f), bits(0.2f), bits(0.3f), bits(0.4f),
                                   bits(0.5f), bits(0.6f), bits(0.7f), bits(0.8f), bits(0.9f)};
  const std::vector<DWORD> six = {0x30C95068, bits(0.4f), bits(0.5f), bits(0.6f), bits(0.7f), bits(0.8f), bits(0.9f)};
  // A whole exponent is sent as the float 2.0 and again as the integer 2. The fractional form
  // covers the same two float registers, 0x1E8 and 0x208, with one strided group and sends no
  // integer.
  const std::vector<DWORD> whole = {0x08C901E8, bits(2.0f), 0x08C90288, 2, 0x08C90208, bits(0.5f)};
  const std::vector<DWORD> fraction = {0x10C911E8, bits(2.5f), bits(0.5f)};
  auto concat = [](std::vector<DWORD> a, const std::vector<DWORD>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"an ambient light, whole exponent", 0x1, 2.0f, concat(nine, whole)},
      {"no ambient light, fractional exponent", 0, 2.5f, concat(six, fraction)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ogl.ambientLightMask = c.ambientMask;
    light.spotExponent = c.exponent;
    _qlTalvorDSM_stateValidated(0x1000, 0x40);  // 0x1000 names no writer: the trailer only
    std::vector<DWORD> written = words();
    // Cuts off the trailer behind the light groups. If too few words were written, resize pads
    // with zeros and the comparison fails.
    written.resize(c.words.size());
    EXPECT_EQ(written, c.words);
    // The second row also checks that the bit set by the first is cleared again.
    EXPECT_EQ(record()->lightingModeValue & 1, c.ambientMask != 0 ? 1u : 0u);
  }

  // The geometry of a moved spot light at infinity with attenuation: the
  // direction as given, the spot direction negated, the directional
  // vector, the attenuation.
  ogl.changedLightGeometry = 0x4;
  ogl.localLightMask = 0;
  ogl.attenuatedLightMask = 0x4;
  // Twice the derived 1, 2, 3, so the words reveal which of the two vectors was sent.
  const GLfloat given[4] = {2, 4, 6, 0};
  std::copy(given, given + 4, ogl.lightDirections[2]);
  _qlTalvorDSM_stateValidated(0x1000, 0x20);
  std::vector<DWORD> written = words();
  // Four groups of one header and three words; the trailer behind them is dropped.
  written.resize(16);
  EXPECT_EQ(written, (std::vector<DWORD>{0x18C92128, bits(2), bits(4), bits(6), 0x18C92188, bits(-4.0f), bits(-5.0f),
                                         bits(-6.0f), 0x18C92EA8, bits(7), bits(8), bits(9), 0x18C92228, bits(10),
                                         bits(11), bits(12)}));
  // Light 2 is mask 0x4: shifted by 8 it gives 0x400 here, and shifted by 16 it gives 0x40000 in
  // the lighting mode.
  EXPECT_EQ(record()->vertexModeValue & 0xFF00, 0x400u);        // attenuated lights
  EXPECT_EQ(record()->lightingModeValue & 0xFFFF00, 0x40000u);  // spot lights, no local ones

  // Decoded, the colour group lands 32 bytes apart from light 2's register.
  ogl.ambientLightMask = 1;
  light.spotExponent = 2.0f;
  ogl.spotLightMask = 0;
  _qlTalvorDSM_stateValidated(0x1000, 0x40);
  std::vector<RegWrite> decoded = writes();
  // The trailer follows the colour group, hence at least nine; stopping here keeps the loop from
  // indexing past the end.
  ASSERT_GE(decoded.size(), 9u);
  for (DWORD i = 0; i < 9; ++i) EXPECT_EQ(decoded[i].reg, 0xC90008 + 32 * i) << i;
}

TEST_F(ValidatedStateTest, LightModelShadeModelAndNormals) {
  OglContext& ogl = context.ogl;
  const float ambient[4] = {0.2f, 0.3f, 0.4f, 1.0f};
  std::copy(ambient, ambient + 4, ogl.lighting.model.lightModelAmbient);
  ogl.lighting.model.lightModelTwoSide = 1;
  ogl.lighting.model.lightModelLocalViewer = 1;
  ogl.lighting.model.shadeModel = GL_FLAT;
  const float viewer[4] = {1.0f, 2.0f, 3.0f, 1.0f};
  std::copy(viewer, viewer + 4, ogl.lightingViewer);
  ogl.derivedFlags = OGL_DERIVED_RESCALE;
  ogl.rescaleFactor = 0.5f;
  // 0x9C combines bits 0x80, 0x10, 0x8 and 0x4, so several writers run in one call and share a
  // single trailer. The ambient colour and the viewer each send three words, without their fourth
  // component.
  _qlTalvorDSM_stateValidated(0, 0x9C);
  const DsmPrivateContext* r = record();
  EXPECT_EQ(r->lightingModeValue, kLighting | 0x8 | 0x2000000 | 0x80 | 0x20 | 0x40);
  EXPECT_EQ(r->vertexModeValue, kVertexMode | 0x100000);
  EXPECT_EQ(writes(), join({{{0xC80E0C, bits(0.2f), 0},
                             {0xC80E10, bits(0.3f), 0},
                             {0xC80E14, bits(0.4f), 0},
                             {0xC80E00, bits(1.0f), 0},
                             {0xC80E04, bits(2.0f), 0},
                             {0xC80E08, bits(3.0f), 0},
                             {0xC8077C, bits(0.5f), 0}},
                            trailer()}));

  // Normalising, not rescaling: nothing but the bits.
  ogl.derivedFlags = OGL_DERIVED_NORMALIZE;
  _qlTalvorDSM_stateValidated(0, 0x80);
  // Both bits were set by the rescaling call above, so this checks that they are cleared. The
  // factor is still 0.5 but must not be sent.
  EXPECT_EQ(record()->lightingModeValue & 0x60, 0u);
  EXPECT_EQ(writes(), trailer());
}

TEST_F(ValidatedStateTest, ColourMaterial) {
  OglContext& ogl = context.ogl;
  struct Case {
    const char* name;
    DWORD enable;
    GLenum face;
    GLenum property;
    DWORD front, back, vertexBits;
  };
  // Row order matters. The front and back masks use 1 for ambient, 2 for diffuse, 4 for specular
  // and 8 for emission. The GL_SHININESS row expects the result of the GL_AMBIENT row before it,
  // even though its face differs. The off row loses the face bits, 0x7000000 less 0x6000000, and
  // still shows 0x1000000 although its property is GL_DIFFUSE.
  const Case cases[] = {
      {"front specular", OGL_ENABLE1_COLOR_MATERIAL, GL_FRONT, GL_SPECULAR, 4, 0, 0x4400000},
      {"back emission", OGL_ENABLE1_COLOR_MATERIAL, GL_BACK, GL_EMISSION, 0, 8, 0x2200000},
      {"both, ambient and diffuse", OGL_ENABLE1_COLOR_MATERIAL, GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, 3, 3,
       0x7800000},
      {"both, ambient", OGL_ENABLE1_COLOR_MATERIAL, GL_FRONT_AND_BACK, GL_AMBIENT, 1, 1, 0x7000000},
      {"a property the hardware does not follow keeps the set-up", OGL_ENABLE1_COLOR_MATERIAL, GL_FRONT, GL_SHININESS,
       1, 1, 0x7000000},
      {"off", 0, GL_FRONT, GL_DIFFUSE, 0, 0, 0x1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ogl.enable.enableWord1 = c.enable;
    ogl.lighting.base.colorMaterialFace = c.face;
    ogl.lighting.base.colorMaterialParam = c.property;
    _qlTalvorDSM_stateValidated(0, 0x100);
    EXPECT_EQ(record()->colorMaterialFront, c.front);
    EXPECT_EQ(record()->colorMaterialBack, c.back);
    EXPECT_EQ(record()->vertexModeValue & 0x7E00000, c.vertexBits);
    // These four zero writes come after the trailer, unlike the groups in the other tests, and are
    // expected in the off row too.
    EXPECT_EQ(writes(), join({trailer(), {{0xEE2380, 0, 0}, {0xEE2384, 0, 0}, {0xEE2388, 0, 0}, {0xEE238C, 0, 0}}}));
  }
}

}  // namespace
