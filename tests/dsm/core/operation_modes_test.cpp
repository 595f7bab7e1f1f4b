// The operation-mode switch: the registers of every type from the shadows,
// the colour-index read format by layout code, the soft-image overlay's
// bitmap corner, the state flags, and the write-control word.
#include "core/operation_modes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dsm_harness.h"

namespace {

using qlp::board::RegWrite;

constexpr DWORD kW = 0x12345678;
constexpr DWORD kR = 0x9ABCDEF0;
constexpr DWORD kF = 0x0F0F0F0F;
constexpr DWORD kColorMask = 0x00FFFFFF;
constexpr DWORD kDrawEnable = 0x0000FFFF;
constexpr DWORD kM = 0xFFFF;
constexpr DWORD kAll = 0xFFFFFFFF;
constexpr DWORD kClearColor = 0xC0C0C0C0;
constexpr DWORD kClearIndex = 0x1D;
constexpr DWORD kClearDepth = 0xDDDD;
constexpr DWORD kClearStencil = 0x5;
constexpr DWORD kOtherFlags = 0x20000;  // a state bit the switch leaves alone

class OperationModesTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    DsmPrivateContext* r = record();
    r->writeModeValue = kW;
    r->readModeValue = kR;
    r->fragmentEnableValue = kF;
    r->colorMaskValue = kColorMask;
    r->drawEnableMask = kDrawEnable;
    r->clearColorValue = kClearColor;
    r->clearIndexValue = kClearIndex;
    r->clearDepthValue = kClearDepth;
    r->clearStencilValue = kClearStencil;
    r->writeControlValue = 0xD1;
    r->rasterControlValue = 0x100F1;
    r->geometryModeValue = 0x5000002F;
    r->visualType = 1;
    r->windowHeight = 900;
    r->operationMode = -1;
    context.di.stateFlags = kOtherFlags;
  }

  static std::vector<RegWrite> expected(bool pixelMask, DWORD f, DWORD g, DWORD a, DWORD b, DWORD c, DWORD control) {
    std::vector<RegWrite> result;
    if (pixelMask) result.push_back({0xA0082C, kAll, 0});
    std::vector<RegWrite> five = {{0xA00808, f, 0}, {0xA0080C, g, 0}, {0xA00404, a, 0}, {0xA0084C, b, 0},
                                  {0xA0083C, c, 0}, {0xA00858, control, 0}};
    result.insert(result.end(), five.begin(), five.end());
    return result;
  }

};

struct ModeRow {
  const char* name;
  INT type;
  DWORD visualType;
  DWORD remf;
  bool pixelMask;  // 0xA0082C first
  DWORD f, g, a, b, c;
  DWORD control;
  DWORD flagsAfter;  // the stateFlags bits 8 to 12 afterwards
};

TEST_F(OperationModesTest, EveryTypeWritesItsFiveRegistersAndTheControlWord) {
  // clang-format off
  const std::vector<ModeRow> rows = {
      {"1 primitives", 1, 1, 0, false, kW, kR, kF, kM, 0, 0xD1, 0x1E00},
      {"2 bitmap", 2, 1, 0, true, 0x153456B8, kR, kF, kM, 0, 0xD1, 0x1D00},
      {"3 copy", 3, 1, 0, false, kW, kR, kF, kM, 0, 0xD1, 0x1B00},
      {"3 copy with REMF bit 13", 3, 1, 0x2000, false, kW, kR, kF | 0x10000000, kM, 0, 0xD1, 0x1B00},
      {"3 copy with REMF bit 15", 3, 1, 0x8000, false, kW, kR, kF | 0x10000000, kM, 0, 0xD1, 0x1B00},
      {"4 draw", 4, 1, 0, false, kW, kR, 0x0D0F0F0F, kM, 0, 0xD1, 0x1700},
      {"5 draw, second form", 5, 1, 0, true, 0x12150638, kR, 0, kAll, 0, 0xD1, 0x0F00},
      {"12 read colour", 12, 1, 0, false, 0x12305678, 0x9AB4DEF0, kF, kM, 0, 0xD1, 0x1F00},
      {"13 read depth", 13, 1, 0, false, 0x10300238, 0x140000, 0, kAll, 0, 0xD1, 0x1F00},
      {"14 read stencil", 14, 1, 0, false, 0x12300238, 0x2150000, 0, kAll, 0, 0xD1, 0x1F00},
      {"16", 16, 1, 0, false, kW, kR, 4, kM, 0, 0xD1, 0x1B00},
      {"17 clear, RGB", 17, 1, 0, false, 0x05345880, kR, 4, kM, kClearColor, 0xD0, 0x1F00},
      {"17 clear, colour index", 17, 3, 0, false, 0x05345880, kR, 4, kM, kClearIndex, 0xD0, 0x1F00},
      {"17 clear, no visual", 17, 0, 0, false, 0x05345880, kR, 4, kM, 0, 0xD0, 0x1F00},
      {"18", 18, 1, 0, false, 0x5140880, kR, 0, kAll, kClearDepth, 0xD0, 0x1F00},
      {"19", 19, 1, 0, false, 0x5150880, kR, 0, kAll, kClearStencil, 0xD0, 0x1F00},
      // The raster control and geometry mode set up below: 0xF1 + 0x2F
      // carries out of the byte, which leaves 0x20.
      {"20 (low byte of the primitive words' sum)", 20, 1, 0, false, 0x5110880, kR, 0, 0xFF, 0x20, 0xD0, 0x1F00},
      {"21", 21, 1, 0, false, 0x12205678, kR, 0, kAll, 0, 0xD0, 0x1F00},
  };
  // clang-format on
  for (const ModeRow& row : rows) {
    SCOPED_TRACE(row.name);
    record()->visualType = row.visualType;
    record()->remf = row.remf;
    context.di.stateFlags = kOtherFlags;
    _qlTalvorDSM_setOperationMode(row.type);
    EXPECT_EQ(writes(), expected(row.pixelMask, row.f, row.g, row.a, row.b, row.c, row.control));
    EXPECT_EQ(record()->operationMode, row.type);
    EXPECT_EQ(context.di.stateFlags, kOtherFlags | row.flagsAfter);
  }
}

// Reading colour indexes: bits 24 to 26 of the write mode by the layout
// code (bits 16 to 21); the read mode takes the layout code and those bits.
TEST_F(OperationModesTest, ColourIndexReadSetsTheReadFormatByLayoutCode) {
  struct Row {
    DWORD code;
    DWORD f;
    DWORD g;
  };
  const std::vector<Row> rows = {
      {0, 0x02308000, 0x9A80DEF0}, {1, 0x01308000, 0x9981DEF0}, {2, 0x01308000, 0x9982DEF0},
      {3, 0x05308000, 0x9D83DEF0}, {4, 0x02308000, 0x9A84DEF0}, {5, 0x01308000, 0x9985DEF0},
      {6, 0x05308000, 0x9D86DEF0}, {7, 0x00308000, 0x9887DEF0}, {8, 0x05308000, 0x9D88DEF0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    record()->writeModeValue = (row.code << 16) | 0x05008000;
    _qlTalvorDSM_setOperationMode(15);
    EXPECT_EQ(writes(), expected(false, row.f, row.g, kF, kM, 0, 0xD1));
  }
}

// A soft-image overlay's bitmap at the window's top-left corner (GL raster
// x at most 400, y at least 700 and within 32 rows of the top) writes all
// four buffers with the colour mask alone and leaves the mode unset.
TEST_F(OperationModesTest, OverlayBitmapCornerWritesAllBuffers) {
  struct Row {
    const char* name;
    DWORD features;
    DWORD visualType;
    float x;
    float y;
    bool corner;
  };
  const std::vector<Row> rows = {
      {"corner", 0x10, 1, 100.0f, 880.0f, true},
      {"x at 400", 0x10, 1, 400.0f, 880.0f, true},
      {"negative x", 0x10, 1, -5.0f, 880.0f, true},
      {"x past 400", 0x10, 1, 400.5f, 880.0f, false},
      {"y at the last 32 rows' edge", 0x10, 1, 0.0f, 868.0f, true},
      {"y below the last 32 rows", 0x10, 1, 0.0f, 867.5f, false},
      {"y below 700", 0x10, 1, 0.0f, 699.0f, false},
      {"no soft-image overlay", 0, 1, 100.0f, 880.0f, false},
      {"colour index", 0x10, 3, 100.0f, 880.0f, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->featureFlags = row.features;
    record()->visualType = row.visualType;
    context.ogl.current.rasterPos[0] = row.x;
    context.ogl.current.rasterPos[1] = row.y;
    context.di.stateFlags = kOtherFlags;
    _qlTalvorDSM_setOperationMode(2);
    DWORD f = 0x153456B8 | (row.corner ? 0xF000 : 0);
    DWORD b = row.corner ? kColorMask : kM;
    EXPECT_EQ(writes(), expected(true, f, kR, kF, b, 0, 0xD1));
    EXPECT_EQ(record()->operationMode, row.corner ? -1 : 2);
    EXPECT_EQ(context.di.stateFlags, kOtherFlags | (row.corner ? 0x1F00u : 0x1D00u));
  }
}

TEST_F(OperationModesTest, UnsetAndUnknownTypesWriteNothing) {
  for (INT type : {-1, 0, 6, 11, 22}) {
    SCOPED_TRACE(type);
    _qlTalvorDSM_setOperationMode(type);
    EXPECT_EQ(record()->cmdPtr, buffers->buffer(0));
    EXPECT_EQ(record()->operationMode, -1);
    EXPECT_EQ(context.di.stateFlags, kOtherFlags);
  }
}

TEST_F(OperationModesTest, WriteControlKeepsBitZeroOnlyWithFlagBitsZeroAndOne) {
  struct Row {
    DWORD flags;
    DWORD value;
  };
  for (const Row& row : std::vector<Row>{{15, 0xD1}, {3, 0xD1}, {13, 0xD0}, {5, 0xD0}, {2, 0xD0}, {0, 0xD0}}) {
    SCOPED_TRACE(row.flags);
    _qlTalvorDSM_writeControlWord(row.flags);
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xA00858, row.value, 0}}));
  }
}

// Every pair is a call of its own: a switch that starts in a page's tail
// goes on at the next page.
TEST_F(OperationModesTest, SwitchFollowsThePageRule) {
  DWORD* tail = buffers->buffer(0) + (0xF70 / 4);
  for (DWORD* p = buffers->buffer(0); p < tail; ++p) *p = 0;
  record()->cmdPtr = tail;
  _qlTalvorDSM_setOperationMode(1);
  EXPECT_EQ(writes(), expected(false, kW, kR, kF, kM, 0, 0xD1));
}

}  // namespace
