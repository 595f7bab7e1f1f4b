// Rasterizer selection: the choice over the candidate list by state, the
// per-primitive summary, and the lazy slots as the client driver drives
// them (rasterSetup, then the slot): the winner installed and called, the
// re-arm touching exactly the slots a change concerns, the error line for a
// run nothing draws.
#include "core/rasterizer_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/operation_modes.h"
#include "core/raster_setup.h"
#include "core/state_writers.h"
#include "dsm_harness.h"

namespace {

constexpr DWORD kRgba = RMMF_COLOR_RGBA;
constexpr DWORD kEdges = VDF_EDGE_FLAG_PER_VERTEX;
constexpr DWORD kPoint = BFD_POLYGON_MODE_POINT;
constexpr DWORD kLine = BFD_POLYGON_MODE_LINE;
constexpr DWORD kNoHw = BFD_NO_HW_TEXTURE;
constexpr DWORD kSoft = BFD_SOFTWARE_GEOMETRY;
constexpr DWORD kTiled = BFD_TILED_TEXTURE;
constexpr DWORD kAllSlots = 0x3FF;
constexpr DWORD kPolygonSlots = 0x3F0;

// A run as the rasterizers receive it.
struct Call {
  int procedure;
  INT vertexCount;
  PcmVertexPtrBlock* blocks;
  INT primitiveCount;
  PcmPipelineRun* run;
};
std::vector<Call> g_calls;

template <int N>
void recorder(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount, PcmPipelineRun* run) {
  g_calls.push_back({N, vertexCount, blocks, primitiveCount, run});
}
// Stands in a slot so that a re-arm shows.
void sentinel(INT, PcmVertexPtrBlock*, INT, PcmPipelineRun*) {}

class SelectionTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    g_calls.clear();
    DsmPrivateContext* r = record();
    r->visualType = QL_VISUAL_RGB;
    r->rmmf = kRgba;
    r->operationMode = QL_OPMODE_PRIMITIVES;
    r->rasterControlValue = 0x300006;
    _qlTalvorDSM_copyCandidates();
    _qlTalvorDSM_buildPrimitiveSummary();
    for (auto& slot : context.dsmPublic.rasterizeFront) slot = _qlTalvorDSM_lazyRasterizeFront;
    for (auto& slot : context.dsmPublic.rasterizeBack) slot = _qlTalvorDSM_lazyRasterizeBack;
    context.ogl.polygon.polygonMode[0] = GL_FILL;
    context.ogl.polygon.polygonMode[1] = GL_FILL;
  }

  // The raster set-up of a run of `primitive` whose vertices carry `vdf`.
  void setUp(INT primitive, DWORD vdf = 0) { _qlTalvorDSM_rasterSetup(primitive, &vdf); }

  // Every slot holds the sentinel.
  void fillSlots() {
    for (auto& slot : context.dsmPublic.rasterizeFront) slot = sentinel;
    for (auto& slot : context.dsmPublic.rasterizeBack) slot = sentinel;
  }
  // The slots 0 to 9 of a row that hold the lazy selector.
  DWORD lazyFront() const { return lazyMask(context.dsmPublic.rasterizeFront, _qlTalvorDSM_lazyRasterizeFront); }
  DWORD lazyBack() const { return lazyMask(context.dsmPublic.rasterizeBack, _qlTalvorDSM_lazyRasterizeBack); }

  static DWORD lazyMask(const DsmRasterizeProc* row, DsmRasterizeProc lazy) {
    DWORD mask = 0;
    for (int p = 0; p < 10; ++p) {
      if (row[p] == lazy) mask |= DWORD{1} << p;
    }
    return mask;
  }
};

// The choice by state, for either face: each face reads its own bid word,
// whatever the other holds.
TEST_F(SelectionTest, ChoiceByState) {
  struct Row {
    const char* name;
    DWORD rmmf;
    DWORD vdf;
    DWORD bfd;
    INT primitive;
    INT candidate;
  };
  const Row rows[] = {
      {"RGBA, software geometry, filled triangles", kRgba, 0, kSoft, GL_TRIANGLES, 8},
      {"the same with a tiled texture", kRgba, 0, kSoft | kTiled, GL_TRIANGLES, 9},
      {"RGBA, software geometry, triangles in line mode", kRgba, 0, kSoft | kLine, GL_TRIANGLES, 10},
      {"RGBA, software geometry, polygon in point mode", kRgba, 0, kSoft | kPoint, GL_POLYGON, 11},
      {"RGBA, software geometry, polygon outline", kRgba, 0, kSoft | kLine, GL_POLYGON, 12},
      {"RGBA, software geometry, polygon outline with edge flags", kRgba, kEdges, kSoft | kLine, GL_POLYGON, 13},
      {"RGBA, software geometry, lines", kRgba, 0, kSoft, GL_LINES, 7},
      {"RGBA, software geometry, line loop", kRgba, 0, kSoft, GL_LINE_LOOP, 14},
      {"RGBA without software geometry", kRgba, 0, 0, GL_TRIANGLES, -1},
      {"RGBA, software geometry, both polygon modes", kRgba, 0, kSoft | kPoint | kLine, GL_TRIANGLES, -1},
      {"colour index, filled polygon", 0, 0, 0, GL_POLYGON, 1},
      {"colour index, polygon in line mode", 0, 0, kLine, GL_POLYGON, 4},
      {"colour index, polygon in line mode with edge flags", 0, kEdges, kLine, GL_POLYGON, 5},
      {"colour index, triangles in line mode", 0, 0, kLine, GL_TRIANGLES, 2},
      {"colour index, line loop", 0, 0, 0, GL_LINE_LOOP, 6},
      {"colour index, points", 0, 0, 0, GL_POINTS, 0},
      {"texture in software, polygon in line mode", 0, 0, kNoHw | kLine, GL_POLYGON, 16},
      {"the same in RGBA with software geometry", kRgba, 0, kNoHw | kSoft | kLine, GL_POLYGON, 16},
      {"texture in software, line loop", kRgba, 0, kNoHw | kSoft, GL_LINE_LOOP, 15},
      {"texture in software, points", 0, 0, kNoHw, GL_POINTS, 19},
      {"texture in software, triangles in point mode", 0, 0, kNoHw | kPoint, GL_TRIANGLES, 20},
      {"texture in software, filled triangles", kRgba, 0, kNoHw, GL_TRIANGLES, 26},
      {"texture in software, both polygon modes", 0, 0, kNoHw | kPoint | kLine, GL_QUADS, -1},
      {"a primitive without a slot", 0, 0, 0, 10, -1},
      {"a negative primitive", 0, 0, 0, -1, -1},
  };
  DsmPrivateContext* r = record();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    r->rmmf = row.rmmf;
    r->vdf = row.vdf;
    const DWORD other = row.bfd ^ (kPoint | kLine | kNoHw | kSoft | kTiled);
    r->bidFlagsFront = row.bfd;
    r->bidFlagsBack = other;
    EXPECT_EQ(_qlTalvorDSM_chooseRasterizerFront(row.primitive), row.candidate);
    r->bidFlagsFront = other;
    r->bidFlagsBack = row.bfd;
    EXPECT_EQ(_qlTalvorDSM_chooseRasterizerBack(row.primitive), row.candidate);
  }
}

// The summary's masks per primitive are the ones the candidates test.
TEST_F(SelectionTest, PrimitiveSummary) {
  struct Row {
    int primitive;
    DsmPrimitiveSummary summary;
  };
  const Row rows[] = {
      {0, {0, kRgba, 0, 0x18}},  {1, {0, kRgba, 0, 0x18}},  {2, {0, kRgba, 0, 0x18}},      {3, {0, kRgba, 0, 0x18}},
      {4, {0, kRgba, 0, 0x3B}},  {5, {0, kRgba, 0, 0x3B}},  {6, {0, kRgba, 0, 0x3B}},      {7, {0, kRgba, 0, 0x3B}},
      {8, {0, kRgba, 0, 0x3B}},  {9, {0, kRgba, kEdges, 0x3B}}, {10, {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.primitive);
    const DsmPrimitiveSummary& s = record()->primitiveSummary[row.primitive];
    EXPECT_EQ(s.remf, row.summary.remf);
    EXPECT_EQ(s.rmmf, row.summary.rmmf);
    EXPECT_EQ(s.vdf, row.summary.vdf);
    EXPECT_EQ(s.bfd, row.summary.bfd);
  }
}

// The first run installs the winner and hands it the run; later runs call it
// directly. The back row chooses by the back word.
TEST_F(SelectionTest, LazySlotsInstallAndCallTheWinner) {
  DsmPrivateContext* r = record();
  r->candidates[8].procedure = recorder<8>;
  r->candidates[10].procedure = recorder<10>;
  context.ogl.polygon.polygonMode[1] = GL_LINE;
  r->dirtyGroups |= QL_DIRTY_PRIMITIVE;
  r->dirtyPrimitive |= 1u << DSM_PRIMITIVE_POLYGON_MODE;
  auto* blocks = reinterpret_cast<PcmVertexPtrBlock*>(0x1000);
  auto* run = reinterpret_cast<PcmPipelineRun*>(0x2000);

  setUp(GL_TRIANGLES);
  context.dsmPublic.rasterizeFront[GL_TRIANGLES](3, blocks, 1, run);
  EXPECT_EQ(context.dsmPublic.rasterizeFront[GL_TRIANGLES], recorder<8>);
  context.dsmPublic.rasterizeFront[GL_TRIANGLES](6, blocks, 2, run);
  context.dsmPublic.rasterizeBack[GL_TRIANGLES](9, blocks, 3, run);
  EXPECT_EQ(context.dsmPublic.rasterizeBack[GL_TRIANGLES], recorder<10>);
  ASSERT_EQ(g_calls.size(), 3u);
  const Call expected[] = {{8, 3, blocks, 1, run}, {8, 6, blocks, 2, run}, {10, 9, blocks, 3, run}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_calls[i].procedure, expected[i].procedure);
    EXPECT_EQ(g_calls[i].vertexCount, expected[i].vertexCount);
    EXPECT_EQ(g_calls[i].blocks, expected[i].blocks);
    EXPECT_EQ(g_calls[i].primitiveCount, expected[i].primitiveCount);
    EXPECT_EQ(g_calls[i].run, expected[i].run);
  }
  EXPECT_EQ(lazyFront(), kAllSlots & ~(1u << GL_TRIANGLES));
}

// A change re-arms exactly the slots whose primitive some candidate tests a
// changed bit for; the back row's three spare slots are never touched.
TEST_F(SelectionTest, RearmTouchesOnlyTheSlotsAChangeConcerns) {
  struct Row {
    const char* name;
    void (*change)(DsmPrivateContext* r, OglContext* ogl);
    DWORD vdf;
    DWORD front;
    DWORD back;
  };
  const Row rows[] = {
      {"enabling blending",
       [](DsmPrivateContext* r, OglContext* ogl) {
         ogl->enable.enableWord2 |= OGL_ENABLE2_BLEND;
         r->dirtyGroups |= QL_DIRTY_FRAGMENT;
         r->dirtyFragment |= 1u << DSM_FRAGMENT_BLEND;
       },
       0, 0, 0},
      {"RMMF_COLOR_RGBA toggled",
       [](DsmPrivateContext* r, OglContext*) {
         r->rmmf ^= kRgba;
         r->changedRmmfBits |= kRgba;
         r->changedWords |= QL_CHANGED_RMMF;
       },
       0, kAllSlots, kAllSlots},
      {"BFD_POLYGON_MODE_LINE toggled in the back word",
       [](DsmPrivateContext* r, OglContext*) {
         r->bidFlagsBack ^= kLine;
         r->changedBidFlagsBackBits |= kLine;
         r->changedWords |= QL_CHANGED_BFD_BACK;
       },
       0, 0, kPolygonSlots},
      {"the back polygon mode through validation marks both faces",
       [](DsmPrivateContext* r, OglContext* ogl) {
         ogl->polygon.polygonMode[1] = GL_LINE;
         r->dirtyGroups |= QL_DIRTY_PRIMITIVE;
         r->dirtyPrimitive |= 1u << DSM_PRIMITIVE_POLYGON_MODE;
       },
       0, kPolygonSlots, kPolygonSlots},
      {"edge flags per vertex", [](DsmPrivateContext*, OglContext*) {}, kEdges, 1u << GL_POLYGON, 1u << GL_POLYGON},
      {"colours per vertex", [](DsmPrivateContext*, OglContext*) {}, VDF_RGBA_PER_VERTEX, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setUp(GL_POINTS);  // settles what the earlier rows changed
    fillSlots();
    row.change(record(), &context.ogl);
    setUp(GL_TRIANGLES, row.vdf);
    EXPECT_EQ(lazyFront(), row.front);
    EXPECT_EQ(lazyBack(), row.back);
    for (int spare = 10; spare < DSM_RASTERIZE_BACK_SLOTS; ++spare) {
      EXPECT_EQ(context.dsmPublic.rasterizeBack[spare], sentinel);
    }
    record()->rmmf |= kRgba;
    record()->bidFlagsBack &= ~kLine;
    context.ogl.polygon.polygonMode[1] = GL_FILL;
    context.ogl.enable.enableWord2 = 0;
    record()->dirtyGroups |= QL_DIRTY_PRIMITIVE | QL_DIRTY_FRAGMENT;
    record()->dirtyPrimitive |= 1u << DSM_PRIMITIVE_POLYGON_MODE;
    record()->dirtyFragment |= 1u << DSM_FRAGMENT_BLEND;
  }
}

// A run no candidate draws prints the error line, is dropped, and leaves the
// selector in the slot, run after run. A primitive without a slot is
// dropped the same way and writes no slot.
TEST_F(SelectionTest, NoCandidateDropsTheRun) {
  record()->candidates[8].procedure = recorder<8>;
  context.di.stateFlags |= DI_STATE_DEVICE_PATH;  // no software geometry asked
  setUp(GL_TRIANGLES);
  testing::internal::CaptureStdout();
  context.dsmPublic.rasterizeFront[GL_TRIANGLES](3, nullptr, 1, nullptr);
  context.dsmPublic.rasterizeFront[GL_TRIANGLES](3, nullptr, 1, nullptr);
  const std::string line = "Error: No rasterizer chosen. No rasterizer, no graphics\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line);
  EXPECT_EQ(context.dsmPublic.rasterizeFront[GL_TRIANGLES], _qlTalvorDSM_lazyRasterizeFront);
  EXPECT_TRUE(g_calls.empty());

  context.di.stateFlags &= ~DI_STATE_DEVICE_PATH;
  setUp(10);
  fillSlots();
  testing::internal::CaptureStdout();
  _qlTalvorDSM_lazyRasterizeFront(3, nullptr, 1, nullptr);
  _qlTalvorDSM_lazyRasterizeBack(3, nullptr, 1, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line);
  for (DsmRasterizeProc slot : context.dsmPublic.rasterizeBack) EXPECT_EQ(slot, sentinel);
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
