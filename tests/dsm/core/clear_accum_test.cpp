// glClear and glAccum in the module: the packed clear values, the kernel's
// escapes with their rectangles, and the frame grab with its spool lines.
#include "core/clear_accum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <bit>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "core/frame_grab.h"
#include "core/operation_modes.h"
#include "core/spool.h"
#include "dsm_harness.h"
#include "qlp/paths.h"

namespace {

// The driver's callback is a plain function pointer and can carry no state, so the recorder finds
// the running test's list through this pointer. SetUp points it at the fixture's vector and
// TearDown clears it.
std::vector<INT>* g_softwareGeometry = nullptr;
void recordSoftwareGeometry(INT on) { g_softwareGeometry->push_back(on); }
// Atomic because the threaded test calls back from eight threads. It adds up the arguments: a
// start passes 1 and a stop passes 0, so the sum is the number of starts.
std::atomic<int> g_asked{0};
void countSoftwareGeometry(INT on) { g_asked += on; }

class ClearAccumTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    g_softwareGeometry = &softwareGeometry;
    context.di.setSoftwareGeometry = recordSoftwareGeometry;
    // The accumulation cases without a scissor expect this size back as their rectangle.
    record()->windowWidth = 320;
    record()->windowHeight = 240;
  }
  void TearDown() override {
    g_softwareGeometry = nullptr;
    // The grab counters belong to the process, not to a context, so a test that changed them must
    // put the defaults back or later clears would count down from its values.
    dsmSetFrameGrab(QL_DSM_FRAME_GRAB_SKIP, QL_DSM_FRAME_GRAB_REPEAT);
    DsmTest::TearDown();
  }

  // An RGB or colour-index visual with the layout code and channel scales of
  // the first make-current.
  void visual(DWORD layout, float r, float g, float b, DWORD depthMax) {
    // The layout code sits from bit 16 up, so layout 7 gives 0x70000. The whole word is replaced.
    record()->writeModeValue = layout << 16;
    // Alpha has a scale of 255 whatever the colour layout, which is why the 3-3-2 and 4-4-4 cases
    // below still expect 0xFF in the top byte.
    const float scales[4] = {r, g, b, 255.0f};
    std::copy(scales, scales + 4, record()->channelScale);
    record()->depthMax = depthMax;
  }

  // Reads the whole spool back. A file that cannot be opened gives an empty text, so a missing
  // spool shows up as a mismatch in the caller's comparison.
  static std::string spool() {
    std::optional<std::string> path = qlp::mapPath(QL_DSM_SPOOL_PATH);
    std::ifstream in(path.value_or(""));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The arguments of the callback in call order: 1 for software geometry asked for, 0 for given
  // up.
  std::vector<INT> softwareGeometry;
};

TEST_F(ClearAccumTest, ClearValuesArePacked) {
  OglContext& ogl = context.ogl;
  struct Case {
    const char* name;
    std::function<void()> setUp;
    INT code;
    // A pointer to member lets one loop check a different field of the record in each case.
    DWORD DsmPrivateContext::*field;
    DWORD packed;
  };
  auto color = [&](float r, float g, float b, float a) {
    const float c[4] = {r, g, b, a};
    std::copy(c, c + 4, ogl.colorBuffer.clearColor);
  };
  // Colours pack as alpha, red, green, blue from the top byte down, each channel times its scale
  // with the fraction dropped: 0.5 * 255 = 127.5 gives 0x7F, 0.5 * 224 = 112 gives 0x70. Index 300
  // is 0x12C, cut to 0x2C by 8 bits. Depth is rounded to the nearest step and shifted left by 8:
  // 0.5 * 0xFFFFFF = 8388607.5 gives 0x800000, stored as 0x80000000. Stencil keeps its low four
  // bits, so 0x5A gives 0xA.
  const Case cases[] = {
      {"8-8-8 (1, 0.5, 0, 1)", [&] { visual(7, 255, 255, 255, 0xFFFFFF), color(1, 0.5f, 0, 1); }, DSM_CLEAR_COLOR,
       &DsmPrivateContext::clearColorValue, 0xFFFF7F00},
      {"3-3-2 (1, 0.5, 0, 1)", [&] { visual(4, 224, 224, 192, 0xFFFFFF), color(1, 0.5f, 0, 1); }, DSM_CLEAR_COLOR,
       &DsmPrivateContext::clearColorValue, 0xFFE07000},
      {"4-4-4 (1, 0.5, 0, 1)", [&] { visual(5, 240, 240, 240, 0xFFFFFF), color(1, 0.5f, 0, 1); }, DSM_CLEAR_COLOR,
       &DsmPrivateContext::clearColorValue, 0xFFF07800},
      {"index 300 on 8 bits", [&] { visual(0, 255, 255, 255, 1), ogl.colorBuffer.clearIndex = 300; }, DSM_CLEAR_INDEX,
       &DsmPrivateContext::clearIndexValue, 0x2C},
      {"index 300 on 12 bits", [&] { visual(1, 4095, 4095, 4095, 1), ogl.colorBuffer.clearIndex = 300; },
       DSM_CLEAR_INDEX, &DsmPrivateContext::clearIndexValue, 0x12C},
      {"an index on an RGB visual", [&] { visual(7, 255, 255, 255, 1), ogl.colorBuffer.clearIndex = 300; },
       DSM_CLEAR_INDEX, &DsmPrivateContext::clearIndexValue, 0},
      // The depth buffer's value nearest the clear depth, as a fragment's
      // window z takes.
      {"depth 0.5, 24 bits", [&] { visual(7, 255, 255, 255, 0xFFFFFF), ogl.depth.clearDepth = 0.5f; }, DSM_CLEAR_DEPTH,
       &DsmPrivateContext::clearDepthValue, 0x80000000},
      {"depth 0.25, 24 bits", [&] { visual(7, 255, 255, 255, 0xFFFFFF), ogl.depth.clearDepth = 0.25f; },
       DSM_CLEAR_DEPTH, &DsmPrivateContext::clearDepthValue, 0x40000000},
      {"depth 1.0, 24 bits", [&] { visual(7, 255, 255, 255, 0xFFFFFF), ogl.depth.clearDepth = 1.0f; }, DSM_CLEAR_DEPTH,
       &DsmPrivateContext::clearDepthValue, 0xFFFFFF00},
      {"depth 0.25, no depth bits", [&] { visual(7, 255, 255, 255, 1), ogl.depth.clearDepth = 0.25f; },
       DSM_CLEAR_DEPTH, &DsmPrivateContext::clearDepthValue, 0},
      {"depth 1.0, no depth bits", [&] { visual(7, 255, 255, 255, 1), ogl.depth.clearDepth = 1.0f; }, DSM_CLEAR_DEPTH,
       &DsmPrivateContext::clearDepthValue, 0x100},
      {"stencil 0x5A", [&] { ogl.stencil.clearStencil = 0x5A; }, DSM_CLEAR_STENCIL,
       &DsmPrivateContext::clearStencilValue, 0xA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    // Several cases expect 0, so the field starts from a value that no case expects; a call that
    // stored nothing would fail.
    record()->*c.field = 0xDEADBEEF;
    _qlTalvorDSM_clearValueChanged(c.code);
    EXPECT_EQ(record()->*c.field, c.packed);
  }

  // The all-code packs every value and writes nothing.
  visual(7, 255, 255, 255, 0xFFFFFF);
  // Only blue is set, so the packed colour must be 0xFF in the lowest byte with alpha 0 above it.
  color(0, 0, 1, 0);
  ogl.depth.clearDepth = 1.0f;
  ogl.stencil.clearStencil = 3;
  DWORD* before = record()->cmdPtr;
  _qlTalvorDSM_clearValueChanged(DSM_CLEAR_ALL);
  EXPECT_EQ(record()->cmdPtr, before);
  EXPECT_EQ(record()->clearColorValue, 0xFFu);
  EXPECT_EQ(record()->clearDepthValue, 0xFFFFFF00u);
  // The clear index is still 300 from the table above; an RGB visual packs it as 0.
  EXPECT_EQ(record()->clearIndexValue, 0u);
  EXPECT_EQ(record()->clearStencilValue, 3u);
  EXPECT_TRUE(endpoint->records().empty());
}

// The clear goes to the kernel after what is pending, for the whole window;
// no operation mode stands afterwards.
TEST_F(ClearAccumTest, ClearSendsThePendingWordsFirst) {
  // Starts from a real mode so that QL_OPMODE_NONE at the end can only come from the clear.
  record()->operationMode = QL_OPMODE_PRIMITIVES;
  // Leaves one header and its value in the command buffer, not yet submitted. The value is the
  // second word of the batch checked below.
  dsmWriteGroup1(record(), 0x08CB0008, 0x1234);
  _qlTalvorDSM_clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  std::vector<DWORD> sent = subCommands();
  // The order matters: words submitted after the clear would let the kernel clear before the
  // drawing and state that the application issued earlier.
  ASSERT_EQ(sent, (std::vector<DWORD>{QLCMD_SUBMIT_DMA_BUFFER, QLCMD_CLEAR}));
  ASSERT_EQ(endpoint->batches().size(), 1u);
  EXPECT_EQ(endpoint->batches()[0][1], 0x1234u);
  QlClearPacket packet = endpoint->records(QLCMD_CLEAR)[0].packet<QlClearPacket>();
  EXPECT_EQ(packet.mask, DWORD{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
  // A clear of the whole window carries zeros for its size, unlike the accumulation packets of the
  // next test, which spell out 320 by 240.
  EXPECT_EQ(packet.x, 0);
  EXPECT_EQ(packet.width, 0);
  EXPECT_EQ(packet.height, 0);
  EXPECT_EQ(record()->operationMode, QL_OPMODE_NONE);
  // With every reload bit set, the next Begin takes the slow path and writes the modes again.
  EXPECT_EQ(context.di.stateFlags & QL_STATE_RELOAD_MODES, QL_STATE_RELOAD_MODES);
}

// The accumulation buffer's clear and operations cover the scissor box with
// the scissor test on, else the window.
TEST_F(ClearAccumTest, AccumulationCoversTheScissorBoxOrTheWindow) {
  OglContext& ogl = context.ogl;
  // The negative component shows that the clear colour reaches the packet without being clamped to
  // 0..1.
  const GLfloat accum[4] = {0.25f, -0.5f, 0.75f, 1.0f};
  std::copy(accum, accum + 4, ogl.accum.clearAccum);
  const GLint box[4] = {10, 20, 30, 40};
  std::copy(box, box + 4, ogl.scissor.scissorBox);
  struct Case {
    const char* name;
    bool scissor;
    std::function<void()> call;
    DWORD op;
    float value;
    std::vector<INT> rect;
    bool color;
  };
  // Operation 0 stands for the clear, and it alone carries the accumulation colour; for GL_MULT
  // the colour words must be zero.
  const Case cases[] = {
      {"glClear(GL_ACCUM_BUFFER_BIT), scissor on",
       true,
       [] { _qlTalvorDSM_clear(GL_ACCUM_BUFFER_BIT); },
       0,
       0.0f,
       {10, 20, 30, 40},
       true},
      {"glClear(GL_ACCUM_BUFFER_BIT), scissor off",
       false,
       [] { _qlTalvorDSM_clear(GL_ACCUM_BUFFER_BIT); },
       0,
       0.0f,
       {0, 0, 320, 240},
       true},
      {"glAccum(GL_MULT, 0.5), scissor on",
       true,
       [] { _qlTalvorDSM_accum(GL_MULT, 0.5f); },
       GL_MULT,
       0.5f,
       {10, 20, 30, 40},
       false},
      {"glAccum(GL_MULT, 0.5), scissor off",
       false,
       [] { _qlTalvorDSM_accum(GL_MULT, 0.5f); },
       GL_MULT,
       0.5f,
       {0, 0, 320, 240},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint->clearRecords();
    // Cleared for each case, so the reload bits tested at the end of the loop come from this call
    // and not from the one before.
    context.di.stateFlags = 0;
    ogl.enable.enableWord0 = c.scissor ? OGL_ENABLE0_SCISSOR_TEST : 0;
    c.call();
    auto records = endpoint->records(QLCMD_ACCUM);
    ASSERT_EQ(records.size(), 1u);
    QlAccumPacket packet = records[0].packet<QlAccumPacket>();
    EXPECT_EQ(packet.operation, c.op);
    // Compares the bits, so a value of -0 would not pass for 0.
    EXPECT_EQ(std::bit_cast<DWORD>(packet.value), std::bit_cast<DWORD>(c.value));
    EXPECT_EQ((std::vector<INT>{packet.x, packet.y, packet.width, packet.height}), c.rect);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(packet.color[i], c.color ? accum[i] : 0.0f) << i;
    EXPECT_EQ(context.di.stateFlags & QL_STATE_RELOAD_MODES, QL_STATE_RELOAD_MODES);
  }
}

// FrameGrabSkip 2, FrameGrabRepeat 1: the second colour clear starts the
// grab (software geometry asked for) and spools the clear values, the third
// stops it, and nothing more is grabbed.
TEST_F(ClearAccumTest, FrameGrabOnTheSecondColourClear) {
  OglContext& ogl = context.ogl;
  // Binary fractions, which %g prints exactly and briefly in the spool.
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::copy(color, color + 4, ogl.colorBuffer.clearColor);
  ogl.depth.clearDepth = 0.5f;
  dsmSetFrameGrab(2, 1);
  struct Step {
    GLbitfield mask;
    INT skipAfter;
    std::vector<INT> calls;
    bool grabbing;
  };
  // Traced from skip 2: the first colour clear leaves 1, the second reaches 0 and starts the grab,
  // the third goes to -1 and stops it. Depth clears move nothing, before the grab or during it,
  // and once at -1 the counter stays there.
  const Step steps[] = {
      {GL_DEPTH_BUFFER_BIT, 2, {}, false},  // not a colour clear: not counted
      {GL_COLOR_BUFFER_BIT, 1, {}, false},  {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, 0, {1}, true},
      {GL_DEPTH_BUFFER_BIT, 0, {}, true},   {GL_COLOR_BUFFER_BIT, -1, {0}, false},
      {GL_COLOR_BUFFER_BIT, -1, {}, false},
  };
  std::vector<std::string> spooled;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    softwareGeometry.clear();
    _qlTalvorDSM_clear(steps[i].mask);
    EXPECT_EQ(dsmFrameGrab().skip, steps[i].skipAfter);
    EXPECT_EQ(softwareGeometry, steps[i].calls);
    // Bit 0x8 is the frame grab's own reason for holding the software path.
    EXPECT_EQ((record()->softwareGeometryReasons & 0x8) != 0, steps[i].grabbing);
  }
  EXPECT_EQ(dsmFrameGrab().repeat, 0);
  // The first two lines come from the clear that starts the grab, which has both bits, and the
  // third from the depth clear during it. The colour clear that stops the grab spools nothing.
  EXPECT_EQ(spool(), "ZCC 0.25 0.5 0.75 1\nZCZ 0.5\nZCZ 0.5\n");

  // The spool is its owner's alone.
  struct stat status {};
  ASSERT_EQ(::stat(qlp::mapPath(QL_DSM_SPOOL_PATH)->c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A grab that repeats starts the count again; a grab begun while another
// reason already holds the software path asks for nothing.
TEST_F(ClearAccumTest, FrameGrabRepeatsAndSharesTheSoftwarePath) {
  // Traced: clear 1 takes skip to 0 and starts a grab; clear 2 stops it, and with one repeat left
  // skip is 1 again; clear 3 starts the second grab; clear 4 stops it with no repeats left, so
  // skip is -1 and stays so.
  dsmSetFrameGrab(1, 2);
  record()->softwareGeometryReasons = 0x2;
  std::vector<INT> skips;
  for (int i = 0; i < 5; ++i) {
    _qlTalvorDSM_clear(GL_COLOR_BUFFER_BIT);
    skips.push_back(dsmFrameGrab().skip);
  }
  EXPECT_EQ(skips, (std::vector<INT>{0, 1, 0, -1, -1}));
  EXPECT_TRUE(softwareGeometry.empty());
  // The grab takes away only its own bit, so the other reason still stands.
  EXPECT_EQ(record()->softwareGeometryReasons, 0x2u);
}

// Contexts clearing on several threads at once: the counter reaches 0 on
// exactly one clear, so exactly one grab starts.
TEST_F(ClearAccumTest, OneGrabStartsWhenContextsClearAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kClears = 500;
  // Half of the 4000 clears, so the counter reaches 0 in the middle of the run, with 1999 more
  // still to come from the threads.
  dsmSetFrameGrab(kThreads * kClears / 2, 1);
  // Each thread has its own record and public context; the grab counters are the state they
  // contend for.
  struct Clearer {
    std::unique_ptr<DsmPrivateContext> record = std::make_unique<DsmPrivateContext>();
    DiPublicContext di{};
  };
  std::vector<Clearer> clearers(kThreads);
  std::vector<std::thread> threads;
  // Holds the threads until all eight have arrived, so that their clears overlap.
  std::barrier start(kThreads);
  for (Clearer& c : clearers) {
    c.di.setSoftwareGeometry = countSoftwareGeometry;
    // The reference to the element stays good because the vector has its full size before the loop
    // and the threads are joined before it goes away.
    threads.emplace_back([&c, &start] {
      start.arrive_and_wait();
      // Calls the counting step directly, so these bare records need no command buffer.
      for (int i = 0; i < kClears; ++i) dsmFrameGrabStep(c.record.get(), &c.di);
    });
  }
  for (std::thread& t : threads) t.join();
  int grabbing = 0;
  for (const Clearer& c : clearers) grabbing += (c.record->softwareGeometryReasons & 0x8) != 0;
  const DsmFrameGrabCounters counters = dsmFrameGrab();
  // The clear after the start stopped it when the starting context made it,
  // else the grab still runs there; either way one grab, and the counter ran
  // down exactly.
  EXPECT_EQ(g_asked.load(), 1);
  EXPECT_LE(grabbing, 1);
  EXPECT_EQ(counters.skip, -1);
  // The repeat count falls when a grab stops, not when it starts, so it is still 1 if the starting
  // context made no further clear.
  EXPECT_EQ(counters.repeat, grabbing == 0 ? 0 : 1);
}

// The spool is never written through a symbolic link.
TEST_F(ClearAccumTest, TheSpoolFollowsNoLink) {
  const std::string path = *qlp::mapPath(QL_DSM_SPOOL_PATH);
  const std::string target = path + ".target";
  // The link points at a file that does not exist, so opening through it would create the target.
  // symlink fails on an existing path, so no spool may be there yet.
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  _qlTalvorDSM_spoolLine1("ZCZ %g\n", 1.0f);
  struct stat status {};
  // stat follows the link's target by name; its failure shows that nothing was created there. The
  // check is repeated below for the plain text call.
  EXPECT_NE(::stat(target.c_str(), &status), 0);
  _qlTalvorDSM_spoolText("E\n");
  EXPECT_NE(::stat(target.c_str(), &status), 0);
}

// The three calls share one file, so finding the first line still there shows that later calls
// append and do not truncate.
TEST_F(ClearAccumTest, SpoolLinesAreAppended) {
  _qlTalvorDSM_spoolText("B GL_TRIANGLES\n");
  _qlTalvorDSM_spoolLine3("V %g %g %g\n", 1.0f, -2.5f, 0.125f);
  _qlTalvorDSM_spoolLine4("C %g %g %g %g\n", 1.0f, 0.0f, 0.5f, 1.0f);
  EXPECT_EQ(spool(), "B GL_TRIANGLES\nV 1 -2.5 0.125\nC 1 0 0.5 1\n");
}

}  // namespace
