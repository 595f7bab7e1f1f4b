// Begin and End on the hardware: the begin pair of every mode, the refused
// calls, the hand-over to the client driver's Begin (and its guard), the
// slow path's flush and operation mode, the quad-strip variant, End's words,
// the array paths' Begin, and the page rule.
#include "core/begin_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/operation_modes.h"
#include "core/packet_templates.h"
#include "core/primitive_flush.h"
#include "dsm_harness.h"

namespace {

using dsmtest::CommandBuffers;
using qlp::board::RegWrite;

constexpr DWORD kBegin = 0x08CB0020;
constexpr DWORD kEnd = 0x08CA0800;
constexpr DWORD kEndData = 0xDEADBEEF;
constexpr DWORD kVertexModeHeader = 0x10DC21C8;
constexpr DWORD kVertexModeValue = 0x80000;
constexpr DWORD kOtherFlags = 0x20000;  // a module bit Begin and End leave alone

// What the client driver's services saw.
struct Services {
  std::vector<GLenum> errors;
  std::vector<GLenum> clientBegins;
  int depth = 0;
  bool validates = true;  // the client driver's Begin clears the state-changed bit
  DiPublicContext* di = nullptr;
};
Services* g_services = nullptr;

void recordError(GLenum code) { g_services->errors.push_back(code); }

// The client driver's Begin: validates (or not) and calls the module's Begin
// back, as on the hardware path.
void clientBegin(GLenum mode) {
  Services& s = *g_services;
  s.clientBegins.push_back(mode);
  if (++s.depth > 3) {
    ADD_FAILURE() << "the Begins recurse";
    --s.depth;
    return;
  }
  if (s.validates) s.di->stateFlags &= ~DI_STATE_DIRTY;
  _qlTalvorDSM_begin(mode);
  --s.depth;
}

class BeginEndTest : public dsmtest::DsmTest {
 public:
  void SetUp() override {
    DsmTest::SetUp();
    g_services = &services;
    services.di = &context.di;
    buffers = std::make_unique<CommandBuffers>(4 * 4096);
    buffers->attach(record());
    DsmPrivateContext* r = record();
    for (DWORD mode = 0; mode <= 9; ++mode) {
      r->packetTemplates[qlTemplateBeginPair(mode)] = kBegin;
      r->packetTemplates[qlTemplateBeginPair(mode) + 1] = mode;
    }
    r->packetTemplates[QL_TEMPLATE_END_PAIR] = kEnd;
    r->packetTemplates[QL_TEMPLATE_END_PAIR + 1] = kEndData;
    r->vertexModeHeader = kVertexModeHeader;
    r->vertexModeValue = kVertexModeValue;
    r->writeControlValue = 0xD1;
    r->operationMode = QL_OPMODE_BITMAP;
    context.di.setError = recordError;
    context.di.stateFlags = kOtherFlags;
  }
  void TearDown() override {
    g_services = nullptr;
    DsmTest::TearDown();
  }

  // The words written since the buffer's start.
  std::vector<DWORD> words() const { return {record()->cmdStart, record()->cmdPtr}; }

  void restart() {
    record()->cmdPtr = record()->cmdStart;
    services.errors.clear();
    services.clientBegins.clear();
  }

  Services services;
  std::unique_ptr<CommandBuffers> buffers;
};

TEST_F(BeginEndTest, CleanBeginWritesTheBeginPairOfItsMode) {
  for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode) {
    SCOPED_TRACE(mode);
    restart();
    context.di.stateFlags = kOtherFlags;
    _qlTalvorDSM_begin(mode);
    EXPECT_EQ(words(), (std::vector<DWORD>{kBegin, mode}));
    EXPECT_EQ(context.di.stateFlags, kOtherFlags | DI_STATE_IN_BEGIN);
    EXPECT_TRUE(services.errors.empty());
  }
}

// A refused Begin writes nothing and changes no flag; inside Begin/End the
// state is tested before the mode.
TEST_F(BeginEndTest, RefusedBeginsRecordTheirErrorAndWriteNothing) {
  struct Row {
    const char* name;
    GLenum mode;
    DWORD flags;
    GLenum error;
  };
  const std::vector<Row> rows = {
      {"mode 10", 10, 0, GL_INVALID_ENUM},
      {"mode ~0", 0xFFFFFFFF, 0, GL_INVALID_ENUM},
      {"mode 10 on the slow path", 10, QL_STATE_RELOAD_PRIMITIVES, GL_INVALID_ENUM},
      {"inside Begin/End", GL_TRIANGLES, DI_STATE_IN_BEGIN, GL_INVALID_OPERATION},
      {"inside Begin/End, mode 10", 10, DI_STATE_IN_BEGIN, GL_INVALID_OPERATION},
      {"inside Begin/End with groups pending", GL_LINES, DI_STATE_IN_BEGIN | QL_STATE_GEOMETRY_RESTORE,
       GL_INVALID_OPERATION},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart();
    context.di.stateFlags = kOtherFlags | row.flags;
    _qlTalvorDSM_begin(row.mode);
    EXPECT_EQ(words(), std::vector<DWORD>{});
    EXPECT_EQ(services.errors, std::vector<GLenum>{row.error});
    EXPECT_EQ(context.di.stateFlags, kOtherFlags | row.flags);
  }
}

TEST_F(BeginEndTest, EndWritesTheEndPairAndTheVertexModeTwice) {
  context.di.stateFlags = kOtherFlags | DI_STATE_IN_BEGIN;
  _qlTalvorDSM_end();
  EXPECT_EQ(words(), (std::vector<DWORD>{kEnd, kEndData, kVertexModeHeader, kVertexModeValue, kVertexModeValue, 0}));
  EXPECT_EQ(context.di.stateFlags, kOtherFlags);
  EXPECT_TRUE(services.errors.empty());

  restart();
  _qlTalvorDSM_end();
  EXPECT_EQ(words(), std::vector<DWORD>{});
  EXPECT_EQ(services.errors, std::vector<GLenum>{GL_INVALID_OPERATION});
}

// While the state awaits validation, the client driver's Begin takes the
// call (inside Begin/End too: it reports the error itself) and calls back.
TEST_F(BeginEndTest, DirtyStateGoesThroughTheClientDriversBegin) {
  context.di.begin = clientBegin;
  context.di.stateFlags = kOtherFlags | DI_STATE_DIRTY;
  _qlTalvorDSM_begin(GL_TRIANGLE_STRIP);
  EXPECT_EQ(services.clientBegins, std::vector<GLenum>{GL_TRIANGLE_STRIP});
  EXPECT_EQ(words(), (std::vector<DWORD>{kBegin, GL_TRIANGLE_STRIP}));
  EXPECT_EQ(context.di.stateFlags, kOtherFlags | DI_STATE_IN_BEGIN);

  restart();
  context.di.stateFlags = kOtherFlags | DI_STATE_DIRTY | DI_STATE_IN_BEGIN;
  _qlTalvorDSM_begin(GL_LINES);
  EXPECT_EQ(services.clientBegins, std::vector<GLenum>{GL_LINES});
  EXPECT_EQ(services.errors, std::vector<GLenum>{GL_INVALID_OPERATION});
  EXPECT_EQ(words(), std::vector<DWORD>{});
}

// A client driver whose validation leaves the state-changed bit set is not
// handed the call again when it calls back: the Begin goes on.
TEST_F(BeginEndTest, CallBackWithTheStateStillChangedDoesNotRecurse) {
  services.validates = false;
  context.di.begin = clientBegin;
  context.di.stateFlags = kOtherFlags | DI_STATE_DIRTY;
  _qlTalvorDSM_begin(GL_QUADS);
  EXPECT_EQ(services.clientBegins, std::vector<GLenum>{GL_QUADS});
  EXPECT_EQ(words(), (std::vector<DWORD>{kBegin, GL_QUADS}));
  EXPECT_EQ(context.di.stateFlags, kOtherFlags | DI_STATE_DIRTY | DI_STATE_IN_BEGIN);

  // Outside the client driver's Begin the hand-over happens again.
  restart();
  context.di.stateFlags = kOtherFlags | DI_STATE_DIRTY;
  _qlTalvorDSM_begin(GL_POINTS);
  EXPECT_EQ(services.clientBegins, std::vector<GLenum>{GL_POINTS});
}

// After a bitmap the next Begin re-establishes the primitive mode; pending
// groups go first.
TEST_F(BeginEndTest, SlowPathFlushesPendingGroupsAndSwitchesToPrimitives) {
  DsmPrivateContext* r = record();
  r->writeModeValue = 0x78000;
  r->readModeValue = 0x78000;
  r->fragmentEnableValue = 0x5;
  r->colorMaskValue = 0xFFFFFF;
  r->drawEnableMask = 0xFFFFFFFF;
  r->geometryModeValue = 0x808;
  r->lightingModeValue = 0x10;
  _qlTalvorDSM_setOperationMode(QL_OPMODE_BITMAP);
  writes();
  context.di.stateFlags |= QL_STATE_GEOMETRY_RESTORE;
  ASSERT_EQ(context.di.stateFlags & QL_STATE_RELOAD_MODES, 0x1D00u);

  _qlTalvorDSM_begin(GL_TRIANGLE_FAN);
  const std::vector<RegWrite> expected = {
      {0xCB0008, 0x808, 0},    {0xCB0010, 0x10, 0},     {0xE00404, 0x5, 0},     {0xDC21C8, kVertexModeValue, 0},
      {0xDC21CC, 0, 0},        {0xEE2380, 0, 0},        {0xEE2384, 0, 0},       {0xEE2388, 0, 0},
      {0xEE238C, 0, 0},        {0xA00808, 0x78000, 0},  {0xA0080C, 0x78000, 0}, {0xA00404, 0x5, 0},
      {0xA0084C, 0xFFFFFF, 0}, {0xA0083C, 0, 0},        {0xA00858, 0xD1, 0},    {0xCB0020, GL_TRIANGLE_FAN, 0},
  };
  EXPECT_EQ(writes(), expected);
  EXPECT_EQ(record()->operationMode, QL_OPMODE_PRIMITIVES);
  EXPECT_EQ(context.di.stateFlags, kOtherFlags | 0x1E00 | DI_STATE_IN_BEGIN);
}

// With quads drawn as triangle strips: the templates carry codes 6 and 5;
// a Begin that writes its pair starts the quad count; a refused one leaves
// the open primitive's count and primitive alone, and the mode is checked
// first.
TEST_F(BeginEndTest, QuadStripVariant) {
  DsmPrivateContext* r = record();
  r->packetTemplates[qlTemplateBeginPair(GL_QUADS) + 1] = 6;
  r->packetTemplates[qlTemplateBeginPair(GL_QUAD_STRIP) + 1] = 5;
  r->quadVertexCount = 7;
  r->currentPrimitive = GL_TRIANGLES;

  _qlTalvorDSM_beginQuadStripAsTriStrip(GL_QUAD_STRIP);
  EXPECT_EQ(words(), (std::vector<DWORD>{kBegin, 5}));
  EXPECT_EQ(r->quadVertexCount, 0);
  EXPECT_EQ(r->currentPrimitive, static_cast<DWORD>(GL_QUAD_STRIP));

  restart();
  r->quadVertexCount = 3;
  _qlTalvorDSM_beginQuadStripAsTriStrip(GL_QUADS);
  EXPECT_EQ(services.errors, std::vector<GLenum>{GL_INVALID_OPERATION});
  EXPECT_EQ(r->quadVertexCount, 3);
  EXPECT_EQ(r->currentPrimitive, static_cast<DWORD>(GL_QUAD_STRIP));

  restart();
  _qlTalvorDSM_beginQuadStripAsTriStrip(10);
  EXPECT_EQ(services.errors, std::vector<GLenum>{GL_INVALID_ENUM});
  EXPECT_EQ(words(), std::vector<DWORD>{});

  restart();
  context.di.stateFlags = kOtherFlags;
  _qlTalvorDSM_beginQuadStripAsTriStrip(GL_QUADS);
  EXPECT_EQ(words(), (std::vector<DWORD>{kBegin, 6}));
}

TEST_F(BeginEndTest, ArrayBeginClosesAndReopensThePrimitive) {
  DsmPrivateContext* r = record();
  r->quadVertexCount = 2;
  _qlTalvorDSM_beginArrays(&context.icd, r, GL_LINE_STRIP);
  EXPECT_EQ(words(), (std::vector<DWORD>{kEnd, kEndData, kVertexModeHeader, kVertexModeValue, kVertexModeValue, 0,
                                         kBegin, GL_LINE_STRIP}));
  EXPECT_EQ(r->currentPrimitive, static_cast<DWORD>(GL_LINE_STRIP));
  EXPECT_EQ(r->quadVertexCount, 0);

  // Pending groups between the end words and the begin pair.
  restart();
  r->polygonEdgeValue = 0;
  context.di.stateFlags = kOtherFlags | QL_STATE_POLYGON_LINE;
  _qlTalvorDSM_beginArrays(&context.icd, r, GL_TRIANGLES);
  EXPECT_EQ(words(), (std::vector<DWORD>{kEnd, kEndData, kVertexModeHeader, kVertexModeValue, kVertexModeValue, 0,
                                         0x08EE231C, 4, kBegin, GL_TRIANGLES}));
}

// Every call tests its page: one that would start in a page's last 128
// bytes starts the next page.
TEST_F(BeginEndTest, BeginAndEndFollowThePageRule) {
  DWORD* tail = buffers->buffer(0) + 0xF80 / 4;
  for (DWORD* p = buffers->buffer(0); p < tail; ++p) *p = 0;
  record()->cmdPtr = tail;
  _qlTalvorDSM_begin(GL_TRIANGLES);
  DWORD* next = buffers->buffer(0) + 0x1000 / 4;
  EXPECT_EQ(record()->cmdPtr, next + 2);
  EXPECT_EQ(next[0], kBegin);
  for (DWORD* p = tail; p < next; ++p) ASSERT_EQ(*p, 0u);

  record()->cmdPtr = next + 0xF80 / 4;
  for (DWORD* p = next + 2; p < record()->cmdPtr; ++p) *p = 0;
  _qlTalvorDSM_end();
  EXPECT_EQ(record()->cmdPtr, next + 0x1000 / 4 + 6);
  writes();
}

}  // namespace
