// The escape helper: the header it builds, busy answers repeated within the
// bound, and answers judged by the sub-command's rule.
#include <gtest/gtest.h>

#include <tuple>

#include "escape/escape_send.h"
#include "qlp/window_system.h"
#include "support/fake_escape_endpoint.h"
#include "win32/user32.h"

namespace {

// One row of the table: the rule, the kernel's answer, the count asked for and the expected
// verdict. The count matters to the Count rule alone; the other rows pass 0.
struct RuleCase {
  QlEscapeRule rule;
  int answer;
  DWORD asked;
  bool succeeded;
};

TEST(EscapeRule, JudgesAnswers) {
  // One accepts just 1. Count accepts 1 up to the count asked. Answer takes even 0 and -1 and
  // refuses just fault and busy. With 0xFFFFFFFF asked, an upper bound compared as unsigned would
  // admit anything, so busy must be refused separately.
  const RuleCase cases[] = {
      {QlEscapeRule::One, 1, 0, true},
      {QlEscapeRule::One, 0, 0, false},
      {QlEscapeRule::One, QLESC_FAULT, 0, false},
      {QlEscapeRule::One, QLESC_BUSY, 0, false},
      {QlEscapeRule::One, -1, 0, false},
      {QlEscapeRule::Count, 3, 3, true},
      {QlEscapeRule::Count, 2, 5, true},  // 2 is a count here, not a fault
      {QlEscapeRule::Count, 4, 3, false},
      {QlEscapeRule::Count, 0, 3, false},
      {QlEscapeRule::Count, -1, 3, false},
      {QlEscapeRule::Count, QLESC_BUSY, 0xFFFFFFFFu, false},
      {QlEscapeRule::Answer, 1, 0, true},
      {QlEscapeRule::Answer, -1, 0, true},
      {QlEscapeRule::Answer, 0, 0, true},
      {QlEscapeRule::Answer, QLESC_FAULT, 0, false},
      {QlEscapeRule::Answer, QLESC_BUSY, 0, false},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(qlEscapeSucceeded(c.rule, c.answer, c.asked), c.succeeded)
        << "rule " << static_cast<int>(c.rule) << " answer " << c.answer << " asked " << c.asked;
  }
}

// The arguments are the first entry, the count and the palette size. 255 + 1 = 256 just fits, and
// an empty range at the very end is allowed.
TEST(EscapeRule, PaletteRangeCannotWrap) {
  EXPECT_TRUE(qlPaletteRangeFits(0, 256, 256));
  EXPECT_TRUE(qlPaletteRangeFits(255, 1, 256));
  EXPECT_TRUE(qlPaletteRangeFits(256, 0, 256));
  EXPECT_FALSE(qlPaletteRangeFits(255, 2, 256));
  EXPECT_FALSE(qlPaletteRangeFits(0, 17, 16));
  EXPECT_FALSE(qlPaletteRangeFits(0xFFFFFFF0u, 0x20, 256));  // first + count wraps to 0x10
  // The same wrap with the arguments exchanged: 0x20 + 0xFFFFFFF0 is also 0x10 in 32 bits.
  EXPECT_FALSE(qlPaletteRangeFits(0x20, 0xFFFFFFF0u, 256));
}

// Sends through a real DC of the simulated window system to a fake endpoint that records each
// attempt. The window system is reset before and after, so no window or DC carries over between
// tests.
class EscapeSend : public ::testing::Test {
 protected:
  void SetUp() override {
    qlp::resetWindowSystem();
    window = qlp::createWindow(0, 0, 100, 100);
    dc = GetDC(window);
  }
  void TearDown() override { qlp::resetWindowSystem(); }

  // Sends a swap with no output buffer. Its rule wants the answer 1, which the endpoint gives when
  // nothing else is queued.
  QlEscapeOutcome swap(const QlEscapeOptions& options = {}) {
    QlSwapLayerBuffersPacket packet{};
    packet.planes = 2;
    return qlSendOglCmd<QLCMD_SWAP_LAYER_BUFFERS>(dc, packet, nullptr, 0, options);
  }

  qltest::FakeEscapeEndpoint endpoint;
  HWND window = nullptr;
  HDC dc = nullptr;
};

TEST_F(EscapeSend, BuildsTheHeaderFromTheTable) {
  QlSwapLayerBuffersPacket packet{};
  // Fills all five header fields with junk, so the checks below prove that the helper overwrites
  // each of them rather than passing on the caller's values.
  packet.header = OglCmdHeader{99, 99, 99, 99, 99};
  packet.planes = 2;
  QlEscapeOptions options;
  options.kernelContext = 7;
  EXPECT_TRUE(qlSendOglCmd<QLCMD_SWAP_LAYER_BUFFERS>(dc, packet, nullptr, 0, options).ok);

  auto records = endpoint.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, OPENGL_CMD);
  EXPECT_EQ(records[0].dc, dc);
  ASSERT_EQ(records[0].input.size(), sizeof(QlSwapLayerBuffersPacket));
  auto sent = records[0].packet<QlSwapLayerBuffersPacket>();
  EXPECT_EQ(sent.header.subCommand, QLCMD_SWAP_LAYER_BUFFERS);
  EXPECT_EQ(sent.header.flags, QLCMD_FLAG_NEED_WINDOW);
  EXPECT_EQ(sent.header.reserved, 0u);
  EXPECT_EQ(sent.header.kernelContext, 7u);
  EXPECT_EQ(sent.planes, 2u);
}

TEST_F(EscapeSend, RepeatsBusyWithinTheBound) {
  // Three busy answers, then the endpoint's usual 1: four sends in all.
  endpoint.queueAnswers(QLCMD_SWAP_LAYER_BUFFERS, {QLESC_BUSY, QLESC_BUSY, QLESC_BUSY});
  QlEscapeOutcome outcome = swap();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.answer, 1);
  EXPECT_EQ(endpoint.records().size(), 4u);
}

TEST_F(EscapeSend, BusyPastTheBoundFails) {
  endpoint.alwaysAnswer(QLCMD_SWAP_LAYER_BUFFERS, QLESC_BUSY);
  QlEscapeOptions options;
  // The bound counts sends, not repeats, so 5 attempts leave 5 records.
  options.attempts = 5;
  QlEscapeOutcome outcome = swap(options);
  EXPECT_FALSE(outcome.ok);
  // Running out of attempts is a failure but not a fault; callers can tell the two apart.
  EXPECT_FALSE(outcome.fault);
  EXPECT_EQ(outcome.answer, QLESC_BUSY);
  EXPECT_EQ(endpoint.records().size(), 5u);

  endpoint.clearRecords();
  // The endpoint still answers busy, so the default options run up to their own bound.
  EXPECT_FALSE(swap().ok);
  EXPECT_EQ(endpoint.records().size(), static_cast<std::size_t>(QL_ESCAPE_ATTEMPTS));
}

TEST_F(EscapeSend, AFaultIsAFailureAndNotRepeated) {
  endpoint.queueAnswers(QLCMD_SWAP_LAYER_BUFFERS, {QLESC_FAULT});
  QlEscapeOutcome outcome = swap();
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.fault);
  EXPECT_EQ(endpoint.records().size(), 1u);

  // Unless the sender asks for failures to be repeated too.
  endpoint.clearRecords();
  // The fault and the 0 are both repeated, and the third send gets the usual 1.
  endpoint.queueAnswers(QLCMD_SWAP_LAYER_BUFFERS, {QLESC_FAULT, 0});
  QlEscapeOptions options;
  options.repeatFailures = true;
  EXPECT_TRUE(swap(options).ok);
  EXPECT_EQ(endpoint.records().size(), 3u);
}

TEST_F(EscapeSend, ACountAnswerIsJudgedAgainstTheCountAsked) {
  COLORREF colours[4] = {};
  QlLayerPalettePacket packet{};
  packet.layerPlane = 1;
  packet.count = 4;
  packet.colours = reinterpret_cast<ULONG_PTR>(colours);
  // QLESC_FAULT has the value 2, so under the Count rule it means two entries and sets no fault.
  // The 5 goes to the second send and exceeds the 4 asked for.
  endpoint.queueAnswers(QLCMD_GET_LAYER_PALETTE, {QLESC_FAULT, 5});
  QlEscapeOutcome outcome = qlSendOglCmd<QLCMD_GET_LAYER_PALETTE>(dc, packet);
  EXPECT_TRUE(outcome.ok);  // two entries served
  EXPECT_FALSE(outcome.fault);
  EXPECT_FALSE(qlSendOglCmd<QLCMD_GET_LAYER_PALETTE>(dc, packet).ok);  // five of four
}

}  // namespace
