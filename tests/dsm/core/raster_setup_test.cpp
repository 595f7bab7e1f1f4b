// The raster set-up of a run of transformed primitives: the vertex-data
// word and its change record, the re-arm with the changed words, the groups
// flushed for a run, the primitive mode, the geometry registers for both
// set-ups by visual, features and tiled texture, and the primitive stored.
#include "core/raster_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/operation_modes.h"
#include "core/primitive_flush.h"
#include "dsm_harness.h"

namespace {

using qlp::board::RegWrite;

constexpr DWORD kGeometryMode = 0xFFFFFFFF;
constexpr DWORD kLightingMode = 0xA0000013;
constexpr DWORD kVertexModeValue = 0x1F0000;
constexpr DWORD kFragmentEnable = 0x00400005;

class RasterSetupTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    DsmPrivateContext* r = record();
    r->geometryModeValue = kGeometryMode;
    r->lightingModeValue = kLightingMode;
    r->vertexModeHeader = 0x10DC21C8;
    r->vertexModeValue = kVertexModeValue;
    r->fragmentEnableValue = kFragmentEnable;
    r->rasterControlValue = 0x300006;
    r->visualType = 1;
    r->operationMode = QL_OPMODE_PRIMITIVES;
  }

};

// A changed vertex-data word is recorded and flagged; the re-arm takes the
// flagged words (and consumes their change records; every pass flags the
// mode word for the constant colour), then the flags clear. An unchanged
// word leaves its change record alone.
TEST_F(RasterSetupTest, VertexDataWordAndTheRearm) {
  DsmPrivateContext* r = record();
  context.di.stateFlags = DI_STATE_DEVICE_PATH;
  r->vdf = 0x0F;
  r->changedRemfBits = 0x10;
  r->changedRmmfBits = 0x20;
  r->changedBidFlagsBackBits = 0x2;
  r->changedWords = 0x4;
  DWORD vdf = 0x3C;
  _qlTalvorDSM_rasterSetup(GL_TRIANGLES, &vdf);
  EXPECT_EQ(r->vdf, 0x3Cu);
  EXPECT_EQ(r->changedWords, 0u);
  EXPECT_EQ(r->changedRemfBits, 0u);
  EXPECT_EQ(r->changedVdfBits, 0u);
  EXPECT_EQ(r->changedRmmfBits, 0u);
  EXPECT_EQ(r->changedBidFlagsBackBits, 0x2u);
  EXPECT_EQ(r->currentPrimitive, static_cast<DWORD>(GL_TRIANGLES));

  r->changedVdfBits = 0x40;
  _qlTalvorDSM_rasterSetup(GL_LINES, &vdf);
  EXPECT_EQ(r->changedVdfBits, 0x40u);
  EXPECT_EQ(r->changedBidFlagsBackBits, 0x2u);
  EXPECT_EQ(r->changedWords, 0u);
  EXPECT_EQ(r->currentPrimitive, static_cast<DWORD>(GL_LINES));
  EXPECT_EQ(writes(), std::vector<RegWrite>{});
}

// A run writes the pending line-stipple, polygon-edge and texture-lighting
// groups (the others wait for the next Begin) and re-establishes the
// primitive mode.
TEST_F(RasterSetupTest, RunGroupsAndThePrimitiveMode) {
  DsmPrivateContext* r = record();
  r->operationMode = QL_OPMODE_BITMAP;
  r->writeControlValue = 0xD1;
  context.di.stateFlags = QL_STATE_LINE_STIPPLE | QL_STATE_BLEND_REGISTERS | QL_STATE_RELOAD_MODES;
  DWORD vdf = 0;
  _qlTalvorDSM_rasterSetup(GL_LINES, &vdf);
  std::vector<DWORD> registers;
  for (const RegWrite& w : writes()) registers.push_back(w.reg);
  EXPECT_EQ(registers, (std::vector<DWORD>{0xE0040C, 0xE00120, 0xA00808, 0xA0080C, 0xA00404, 0xA0084C, 0xA0083C,
                                           0xA00858}));
  EXPECT_EQ(r->operationMode, QL_OPMODE_PRIMITIVES);
  EXPECT_EQ(context.di.stateFlags, QL_STATE_LINE_STIPPLE | QL_STATE_BLEND_REGISTERS | 0x1E00);
}

// With the geometry accelerator: the full set-up keeps the lighting's top
// bits and the vertex mode's, the reduced one (always in colour index) turns
// the fragment bit 0x400000 off; the next Begin restores the registers.
TEST_F(RasterSetupTest, GeometryRegistersForPostTransformVertices) {
  struct Row {
    const char* name;
    DWORD visualType;
    DWORD features;
    DWORD reasons;
    bool full;
  };
  const std::vector<Row> rows = {
      {"RGB, accelerator off", 1, 0x1, 0, true},
      {"RGB, separate specular", 1, 0x2, 0, true},
      {"RGB, textures without the accelerator", 1, 0x800, 0, true},
      {"RGB, tiled texture", 1, 0, 0x4, true},
      {"RGB, none", 1, 0x10, 0x2, false},
      {"colour index with every feature", 3, 0x803, 0x4, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DsmPrivateContext* r = record();
    r->hardwareCaps = 0x7D;
    r->visualType = row.visualType;
    r->featureFlags = row.features;
    r->softwareGeometryReasons = row.reasons;
    context.di.stateFlags = 0;
    DWORD vdf = 0;
    _qlTalvorDSM_rasterSetup(GL_POINTS, &vdf);
    std::vector<RegWrite> expected;
    if (row.full) {
      expected = {{0xCB0010, 0xA0000002, 0}, {0xDC21C8, 0x170000, 0}, {0xDC21CC, 0, 0}};
    } else {
      expected = {{0xCB0010, 0x80000002, 0}, {0xDC21C8, 0, 0}, {0xDC21CC, 0, 0}, {0xE00404, 0x5, 0}};
    }
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(r->rasterModeWord, row.full ? 0x170351Fu : 0x100051Cu);
    EXPECT_EQ(context.di.stateFlags, QL_STATE_GEOMETRY_RESTORE);
    EXPECT_EQ(r->currentPrimitive, static_cast<DWORD>(GL_POINTS));
  }

  // Without the accelerator nothing is set up.
  record()->hardwareCaps = 0x7C;
  context.di.stateFlags = 0;
  DWORD vdf = 0;
  _qlTalvorDSM_rasterSetup(GL_POINTS, &vdf);
  EXPECT_EQ(writes(), std::vector<RegWrite>{});
  EXPECT_EQ(context.di.stateFlags, 0u);
}

}  // namespace
