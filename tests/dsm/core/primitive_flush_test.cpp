// The per-primitive flush: each pending group's words and shadow changes by
// primitive type, which groups stay pending, the order of the groups, the
// mask, and texture lighting's hand-over to software geometry on the
// transitions of the software-geometry reasons.
#include "core/primitive_flush.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "dsm_harness.h"

namespace {

using qlp::board::RegWrite;

constexpr DWORD kOtherFlags = 0x1;  // in Begin: the flush leaves it alone
constexpr DWORD kRasterControl = 0x300006;
// The offset rows split this value: 0x60000 is 0x20000 | 0x40000. A point drawn with the point
// offset pending keeps 0x20000 alone, a line loop with the line offset pending keeps 0x40000
// alone, and a primitive the pending offset does not concern gets both.
constexpr DWORD kVertexModeValue = 0x60000;  // both polygon-offset bits
// Includes bit 0x20, on which both the blend and the texture lighting groups depend. The cases
// that use 0x808 are this value with that bit taken out.
constexpr DWORD kGeometryMode = 0x828;
constexpr DWORD kLightingMode = 0x10;
constexpr DWORD kFragmentEnable = 0x5;
// Bit 0x20 is clear here, so a blend flush that sets it shows as 0x12345627.
constexpr DWORD kConstColor = 0x12345607;

// The context's callback is a plain function pointer that receives only an INT, so it reaches the
// fixture's vector through this global. The vector dies with the fixture, hence the pointer is set
// in SetUp and cleared in TearDown.
std::vector<INT>* g_softwareGeometry = nullptr;
void recordSoftwareGeometry(INT on) { g_softwareGeometry->push_back(on); }

class PrimitiveFlushTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    resetShadows();
    g_softwareGeometry = &softwareGeometry;
    context.di.setSoftwareGeometry = recordSoftwareGeometry;
  }
  void TearDown() override {
    g_softwareGeometry = nullptr;
    DsmTest::TearDown();
  }

  // Puts back the shadow values that the expected words are computed from. It leaves the pending
  // flags, the software-geometry reasons and the texture state alone, so a test that depends on
  // those sets them itself.
  void resetShadows() {
    DsmPrivateContext* r = record();
    r->rasterControlValue = kRasterControl;
    // The low 24 bits are 0xDC21C8, the register at which the restore and offset rows expect the
    // vertex mode value.
    r->vertexModeHeader = 0x10DC21C8;
    r->vertexModeValue = kVertexModeValue;
    r->geometryModeValue = kGeometryMode;
    r->lightingModeValue = kLightingMode;
    r->fragmentEnableValue = kFragmentEnable;
    r->constColorControl = kConstColor;
    r->colorFormatCode = 19;
    r->polygonEdgeValue = 4;
    r->blendFeatureBits = 0;
    // One bit for each primitive mode, at the position of its GL number: GL_POLYGON is 9, so 1 <<
    // 9 = 0x200 outlines polygons and leaves GL_TRIANGLES, number 4, with its edge value.
    r->outlinePrimitiveMask = 0;
  }

  std::vector<INT> softwareGeometry;
};

// One flush from the baseline shadows. setUp, which may be empty, adjusts them first; expected
// lists the register writes in order; stillPending leaves out kOtherFlags, which the loop adds.
struct FlushRow {
  const char* name;
  DWORD pending;
  GLenum mode;
  std::function<void(DsmPrivateContext*)> setUp;
  std::vector<RegWrite> expected;
  DWORD stillPending;
};

// Groups whose words depend on the primitive type (stipple, polygon edge, offsets) stay pending,
// because the next primitive may need other values. Blend and geometry restore do not, so one
// flush clears them.
TEST_F(PrimitiveFlushTest, EachGroupForItsPrimitive) {
  // The restore sends four shadows as they stand and zeroes the other five registers.
  const std::vector<RegWrite> geometryRestore = {
      {0xCB0008, kGeometryMode, 0}, {0xCB0010, kLightingMode, 0}, {0xE00404, kFragmentEnable, 0},
      {0xDC21C8, kVertexModeValue, 0}, {0xDC21CC, 0, 0},          {0xEE2380, 0, 0},
      {0xEE2384, 0, 0},                {0xEE2388, 0, 0},          {0xEE238C, 0, 0}};
  // Every offset row ends in the same three writes; only the vertex mode value differs.
  auto offsets = [](DWORD v) {
    return std::vector<RegWrite>{{0xDC21C8, v, 0}, {0xDC21CC, 0, 0}, {0xE0040C, kRasterControl, 0}};
  };
  // clang-format off
  const std::vector<FlushRow> rows = {
      {"line stipple, GL_LINES", QL_STATE_LINE_STIPPLE, GL_LINES, {},
       {{0xE0040C, kRasterControl | 0x2000, 0}, {0xE00120, 2, 0}}, QL_STATE_LINE_STIPPLE},
      {"line stipple, GL_LINE_STRIP", QL_STATE_LINE_STIPPLE, GL_LINE_STRIP,
       [](DsmPrivateContext* r) { r->rasterControlValue |= 0x2000; },
       {{0xE0040C, kRasterControl, 0}, {0xE00120, 2, 0}}, QL_STATE_LINE_STIPPLE},
      {"blend features", QL_STATE_BLEND_REGISTERS, GL_TRIANGLES, [](DsmPrivateContext* r) { r->blendFeatureBits = 1; },
       {{0xCB0008, kGeometryMode | 0x100, 0}, {0xCB0038, kConstColor | 0x20, 0}}, 0},
      {"no blend features", QL_STATE_BLEND_REGISTERS, GL_TRIANGLES,
       [](DsmPrivateContext* r) { r->geometryModeValue |= 0x100; r->constColorControl |= 0x20; },
       {{0xCB0008, kGeometryMode, 0}, {0xCB0038, kConstColor, 0}}, 0},
      {"blend features, geometry without 0x20", QL_STATE_BLEND_REGISTERS, GL_TRIANGLES,
       [](DsmPrivateContext* r) {
         r->blendFeatureBits = 3;
         // Without bit 0x20 the blend group still adds 0x100, giving 0x908, but it must clear 0x20
         // in the constant colour word even though blend features are on. The bit is set
         // beforehand so that the clearing shows.
         r->geometryModeValue = 0x808;
         r->constColorControl |= 0x20;
       },
       {{0xCB0008, 0x908, 0}, {0xCB0038, kConstColor, 0}}, 0},
      {"outlined polygon", QL_STATE_POLYGON_LINE, GL_POLYGON,
       [](DsmPrivateContext* r) { r->outlinePrimitiveMask = 0x200; },
       {{0xEE231C, 0, 0}}, QL_STATE_POLYGON_LINE},
      {"outlined polygons, triangles drawn", QL_STATE_POLYGON_LINE, GL_TRIANGLES,
       [](DsmPrivateContext* r) { r->outlinePrimitiveMask = 0x200; r->polygonEdgeValue = 0; },
       {{0xEE231C, 4, 0}}, QL_STATE_POLYGON_LINE},
      {"geometry restore", QL_STATE_GEOMETRY_RESTORE, GL_POINTS, {}, geometryRestore, 0},
      {"point offset, GL_LINES", QL_STATE_POINT_OFFSET, GL_LINES, {}, offsets(kVertexModeValue), QL_STATE_POINT_OFFSET},
      {"point offset, GL_POINTS", QL_STATE_POINT_OFFSET, GL_POINTS, {}, offsets(0x20000), QL_STATE_POINT_OFFSET},
      {"line offset, GL_LINE_LOOP", QL_STATE_LINE_OFFSET, GL_LINE_LOOP, {}, offsets(0x40000), QL_STATE_LINE_OFFSET},
      {"line offset, GL_POINTS", QL_STATE_LINE_OFFSET, GL_POINTS, {}, offsets(kVertexModeValue), QL_STATE_LINE_OFFSET},
      {"both offsets, GL_TRIANGLES", QL_STATE_POINT_OFFSET | QL_STATE_LINE_OFFSET, GL_TRIANGLES, {},
       offsets(kVertexModeValue), QL_STATE_POINT_OFFSET | QL_STATE_LINE_OFFSET},
  };
  // clang-format on
  for (const FlushRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Has to come before the row's own setUp, since the previous row and its flush may have
    // changed the shadows.
    resetShadows();
    if (row.setUp) row.setUp(record());
    context.di.stateFlags = kOtherFlags | row.pending;
    _qlTalvorDSM_flushPrimitiveState(QL_STATE_PRIMITIVE_GROUPS, row.mode);
    EXPECT_EQ(writes(), row.expected);
    EXPECT_EQ(context.di.stateFlags, kOtherFlags | row.stillPending);
    // Rows write one, two, three or nine registers, and the command pointer must end on an 8-byte
    // boundary after each.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record()->cmdPtr) & 7, 0u);
  }
}

TEST_F(PrimitiveFlushTest, GroupsGoInOrderAndOnlyThoseOfTheMask) {
  context.di.stateFlags = QL_STATE_PRIMITIVE_GROUPS;
  _qlTalvorDSM_flushPrimitiveState(QL_STATE_PRIMITIVE_GROUPS, GL_LINES);
  std::vector<DWORD> registers;
  for (const RegWrite& w : writes()) registers.push_back(w.reg);
  // The order matters because groups share registers and the last write wins: 0xCB0008 is written
  // by blend, restore and texture lighting, 0xDC21C8 by restore and the offsets, and 0xE0040C by
  // stipple and the offsets.
  const std::vector<DWORD> expected = {
      0xE0040C, 0xE00120,                                                           // line stipple
      0xCB0008, 0xCB0038,                                                           // blend
      0xEE231C,                                                                     // polygon edge
      0xCB0008, 0xCB0010, 0xE00404, 0xDC21C8, 0xDC21CC, 0xEE2380, 0xEE2384, 0xEE2388, 0xEE238C,  // restore
      0xCB0008, 0xE00404,                                                           // texture lighting
      0xDC21C8, 0xDC21CC, 0xE0040C,                                                 // offsets
  };
  EXPECT_EQ(registers, expected);

  context.di.stateFlags = QL_STATE_PRIMITIVE_GROUPS;
  // This mask lets through stipple, polygon edge and texture lighting. Only the last is dropped
  // from the pending flags: the first two stay because they depend on the primitive, and blend and
  // restore stay because they were never flushed.
  _qlTalvorDSM_flushPrimitiveState(0x10600000, GL_TRIANGLES);
  registers.clear();
  for (const RegWrite& w : writes()) registers.push_back(w.reg);
  EXPECT_EQ(registers, (std::vector<DWORD>{0xE0040C, 0xE00120, 0xEE231C, 0xCB0008, 0xE00404}));
  EXPECT_EQ(context.di.stateFlags, QL_STATE_PRIMITIVE_GROUPS & ~QL_STATE_TEXTURE_LIGHTING);
}

// Texture lighting asks for software geometry when the reasons go from none
// to some (with separate specular), and gives it up when they go back to
// none.
TEST_F(PrimitiveFlushTest, TextureLightingTogglesSoftwareGeometryOnTransitions) {
  struct Step {
    const char* name;
    GLint envMode;
    BYTE textureActive;
    DWORD features;
    DWORD reasonsBefore;
    DWORD reasonsAfter;
    std::vector<INT> calls;
    bool on;
  };
  // The callback follows the whole reasons word, not bit 0x2 alone: 0 to 0x2 calls with 1 and 0x2
  // to 0 calls with 0, while 0x8 to 0xA and back call nothing, as the word is non-zero throughout.
  const std::vector<Step> steps = {
      {"on", 0x8169, 1, 0x2, 0, 0x2, {1}, true},
      {"still on", 0x8169, 1, 0x2, 0x2, 0x2, {}, true},
      {"off", 0x8168, 1, 0x2, 0x2, 0, {0}, false},
      {"still off", 0x8168, 1, 0x2, 0, 0, {}, false},
      {"on by the other mode", 0x2103, 1, 0x2, 0, 0x2, {1}, true},
      {"texture inactive", 0x8169, 0, 0x2, 0x2, 0, {0}, false},
      {"on with another reason", 0x8169, 1, 0x2, 0x8, 0xA, {}, true},
      {"off with another reason", 0x8168, 1, 0x2, 0xA, 0x8, {}, false},
      // The reason needs the separate-specular path: raised without it, it
      // would leave the word non-zero and a later reason would never ask.
      {"on without separate specular", 0x8169, 1, 0, 0, 0, {}, true},
      {"a pending reason 0x2 without separate specular goes", 0x8169, 1, 0, 0x2, 0, {0}, true},
  };
  // The shadows are not reset between steps, so an off step must also lose the bits an earlier on
  // step added.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    softwareGeometry.clear();
    context.ogl.texture.texEnvLightingMode = step.envMode;
    record()->textureActive = step.textureActive;
    record()->featureFlags = step.features;
    record()->softwareGeometryReasons = step.reasonsBefore;
    context.di.stateFlags = QL_STATE_TEXTURE_LIGHTING;
    _qlTalvorDSM_flushPrimitiveState(QL_STATE_PRIMITIVE_GROUPS, GL_TRIANGLES);
    // The register bits follow texture lighting itself, not the software-geometry reason: the
    // steps without separate specular expect them set while the reason ends at 0.
    DWORD geometry = step.on ? kGeometryMode | 0x1000 : kGeometryMode;
    DWORD fragment = step.on ? kFragmentEnable | 0x2000000 : kFragmentEnable;
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xCB0008, geometry, 0}, {0xE00404, fragment, 0}}));
    EXPECT_EQ(softwareGeometry, step.calls);
    EXPECT_EQ(record()->softwareGeometryReasons, step.reasonsAfter);
    EXPECT_EQ(context.di.stateFlags, 0u);
  }

  // Without texturing in the geometry mode texture lighting is off.
  record()->geometryModeValue = 0x808;
  // Starting with the reason raised makes the switch-off visible as a single call with 0.
  record()->softwareGeometryReasons = 0x2;
  context.ogl.texture.texEnvLightingMode = 0x8169;
  context.di.stateFlags = QL_STATE_TEXTURE_LIGHTING;
  softwareGeometry.clear();
  _qlTalvorDSM_flushPrimitiveState(QL_STATE_PRIMITIVE_GROUPS, GL_TRIANGLES);
  EXPECT_EQ(softwareGeometry, std::vector<INT>{0});
  writes();
}

}  // namespace
