// The layer-plane entry points: their packets, and what they return for the
// kernel's answers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "icd_harness.h"
#include "win32/opengl32.h"

namespace {

using LayerPlanes = icdtest::DriverTest;

// The packet as it should have gone out; the window-object word is the
// window system's and is taken from what was sent.
template <typename Packet>
void expectSent(const qltest::EscapeRecord& record, Packet expected) {
  // A fatal assertion, because the packet read and the memcmp below need sizeof(Packet) bytes of
  // input. It leaves only this helper; the calling test goes on to its next record.
  ASSERT_EQ(record.code, OPENGL_CMD);
  ASSERT_EQ(record.input.size(), sizeof(Packet));
  EXPECT_EQ(record.outputSize, 4u);
  // The comparison is of raw bytes, padding included, so callers start from a value-initialised
  // packet and fill in only the words they expect to be non-zero.
  expected.header.windowObject = record.template packet<Packet>().header.windowObject;
  EXPECT_EQ(std::memcmp(record.input.data(), &expected, sizeof expected), 0) << "sub-command "
                                                                            << expected.header.subCommand;
}

TEST_F(LayerPlanes, PacketsAsDocumented) {
  LAYERPLANEDESCRIPTOR descriptor{};
  COLORREF colours[3] = {0x10, 0x20, 0x30};
  // The realize packet below is expected to carry foreground 1, which holds only while our window
  // is on top.
  qlp::raiseWindow(window);
  EXPECT_TRUE(DrvDescribeLayerPlane(dc, 1, 1, sizeof descriptor, &descriptor));
  EXPECT_EQ(DrvSetLayerPaletteEntries(dc, 1, 4, 3, colours), 3);
  EXPECT_EQ(DrvGetLayerPaletteEntries(dc, 1, 4, 3, colours), 3);
  EXPECT_TRUE(DrvRealizeLayerPalette(dc, 1, TRUE));
  EXPECT_TRUE(DrvSwapLayerBuffers(dc, WGL_SWAP_OVERLAY1));

  // The endpoint keeps one record per call, in call order, so records[0] to records[4] match the
  // five calls above.
  auto records = endpoint->records();
  ASSERT_EQ(records.size(), 5u);
  QlDescribeLayerPlanePacket describe{};
  describe.header = {QLCMD_DESCRIBE_LAYER_PLANE, 0, 0, 0, 0};
  describe.pixelFormat = 1;
  describe.layerPlane = 1;
  // The byte count is the sizeof descriptor passed above. The endpoint's answer must carry the
  // same 32 in nSize, checked at the end.
  describe.byteCount = 32;
  describe.descriptor = reinterpret_cast<ULONG_PTR>(&descriptor);
  expectSent(records[0], describe);

  QlLayerPalettePacket palette{};
  palette.header = {QLCMD_SET_LAYER_PALETTE, 1, 0, 0, 0};
  palette.layerPlane = 1;
  palette.first = 4;
  palette.count = 3;
  palette.colours = reinterpret_cast<ULONG_PTR>(colours);
  expectSent(records[1], palette);
  // Set and get packets differ only in the sub-command, so the same structure is compared twice.
  palette.header.subCommand = QLCMD_GET_LAYER_PALETTE;
  expectSent(records[2], palette);

  QlRealizeLayerPalettePacket realize{};
  realize.header = {QLCMD_REALIZE_LAYER_PALETTE, 1, 0, 0, 0};
  realize.layerPlane = 1;
  realize.realize = TRUE;
  realize.foreground = 1;
  expectSent(records[3], realize);

  QlSwapLayerBuffersPacket swap{};
  swap.header = {QLCMD_SWAP_LAYER_BUFFERS, 1, 0, 0, 0};
  swap.planes = WGL_SWAP_OVERLAY1;
  expectSent(records[4], swap);

  EXPECT_EQ(descriptor.nSize, 32);
  EXPECT_EQ(descriptor.iLayerPlane, 1);
  // The three colours went to entries 4, 5 and 6, so entry 5 holds colours[1], which is 0x20.
  EXPECT_EQ(endpoint->palette(window)[5], 0x20u);
}

TEST_F(LayerPlanes, ForegroundWordFollowsTheForegroundWindow) {
  qlp::createWindow(10, 10, 50, 50);  // on top of ours
  EXPECT_TRUE(DrvRealizeLayerPalette(dc, 1, FALSE));
  auto packet = endpoint->records().back().packet<QlRealizeLayerPalettePacket>();
  // Losing the foreground changes only the word in the packet: the call is still sent and still
  // succeeds.
  EXPECT_EQ(packet.foreground, 0u);
  EXPECT_EQ(packet.realize, FALSE);
}

TEST_F(LayerPlanes, OnlyAProperAnswerCounts) {
  LAYERPLANEDESCRIPTOR descriptor{};
  COLORREF colours[8] = {};
  EXPECT_FALSE(DrvDescribeLayerPlane(dc, 1, 2, sizeof descriptor, &descriptor));  // no such plane
  EXPECT_FALSE(DrvDescribeLayerPlane(dc, 1, 1, 40, &descriptor));                 // wrong size
  EXPECT_FALSE(DrvRealizeLayerPalette(dc, 0, TRUE));

  // A busy answer past the bound or a fault is no success.
  struct Scripted {
    DWORD subCommand;
    int answer;
    std::function<BOOL()> call;
  };
  auto describe = [&] { return DrvDescribeLayerPlane(dc, 1, 1, sizeof descriptor, &descriptor); };
  auto realize = [&] { return DrvRealizeLayerPalette(dc, 1, TRUE); };
  auto swap = [&] { return DrvSwapLayerBuffers(dc, 1); };
  const Scripted scripted[] = {
      {QLCMD_DESCRIBE_LAYER_PLANE, QLESC_BUSY, describe}, {QLCMD_DESCRIBE_LAYER_PLANE, QLESC_FAULT, describe},
      {QLCMD_REALIZE_LAYER_PALETTE, QLESC_BUSY, realize}, {QLCMD_REALIZE_LAYER_PALETTE, QLESC_FAULT, realize},
      {QLCMD_SWAP_LAYER_BUFFERS, QLESC_BUSY, swap},       {QLCMD_SWAP_LAYER_BUFFERS, QLESC_FAULT, swap},
  };
  for (const Scripted& s : scripted) {
    endpoint->alwaysAnswer(s.subCommand, s.answer);
    EXPECT_EQ(s.call(), FALSE) << s.subCommand << " answering " << s.answer;
    // An empty optional takes the scripted answer away. The same call must then succeed, which
    // shows that the FALSE before it came from the answer and not from the arguments.
    endpoint->alwaysAnswer(s.subCommand, std::nullopt);
    EXPECT_EQ(s.call(), TRUE) << s.subCommand;
  }

  struct PaletteCase {
    int answer;
    int expected;
  };
  // Eight entries are asked for below. An answer from 0 to 8 is the number of entries handled, so
  // 2 is passed on as a partial result, while 9 is more than was asked and -1 is negative, and
  // both become 0.
  for (PaletteCase c : {PaletteCase{QLESC_BUSY, 0}, PaletteCase{9, 0}, PaletteCase{-1, 0}, PaletteCase{2, 2},
                        PaletteCase{8, 8}}) {
    endpoint->alwaysAnswer(QLCMD_SET_LAYER_PALETTE, c.answer);
    endpoint->alwaysAnswer(QLCMD_GET_LAYER_PALETTE, c.answer);
    EXPECT_EQ(DrvSetLayerPaletteEntries(dc, 1, 0, 8, colours), c.expected) << c.answer;
    EXPECT_EQ(DrvGetLayerPaletteEntries(dc, 1, 0, 8, colours), c.expected) << c.answer;
  }
}

TEST_F(LayerPlanes, BusyIsRepeatedWithinTheBound) {
  // Two busy answers and then the endpoint's own one make three sends: 2 + 1 records.
  endpoint->queueAnswers(QLCMD_SWAP_LAYER_BUFFERS, {QLESC_BUSY, QLESC_BUSY});
  EXPECT_TRUE(DrvSwapLayerBuffers(dc, 1));
  EXPECT_EQ(endpoint->records().size(), 3u);

  endpoint->clearRecords();
  endpoint->alwaysAnswer(QLCMD_SWAP_LAYER_BUFFERS, QLESC_BUSY);
  EXPECT_FALSE(DrvSwapLayerBuffers(dc, 1));
  // The first send counts towards the bound, so a kernel that stays busy sees exactly
  // QL_ESCAPE_ATTEMPTS packets.
  EXPECT_EQ(endpoint->records().size(), static_cast<std::size_t>(QL_ESCAPE_ATTEMPTS));
}

TEST_F(LayerPlanes, PaletteRangesThatCannotFitAreNotSent) {
  COLORREF colours[32] = {};
  // In 32 bits 0xFFFFFFF0 + 0x20 is 0x10, so a check of the sum alone would let this range pass.
  EXPECT_EQ(DrvSetLayerPaletteEntries(dc, 1, static_cast<INT>(0xFFFFFFF0u), 0x20, colours), 0);  // would wrap
  // Entries 250 to 259 do not wrap, but they run past the largest palette.
  EXPECT_EQ(DrvSetLayerPaletteEntries(dc, 1, 250, 10, colours), 0);
  EXPECT_EQ(DrvGetLayerPaletteEntries(dc, 1, 0, -1, colours), 0);
  EXPECT_TRUE(endpoint->records().empty());

  // What fits the largest palette goes to the kernel, which knows its size.
  endpoint->setDoubleBufferedOverlay(true);
  EXPECT_EQ(DrvSetLayerPaletteEntries(dc, 1, 0, 16, colours), 16);
  // Entries 8 to 16 end one past the 16 that were just accepted. The 0 is the kernel's answer
  // here, which is why this call is recorded too.
  EXPECT_EQ(DrvSetLayerPaletteEntries(dc, 1, 8, 9, colours), 0);
  EXPECT_EQ(endpoint->records().size(), 2u);
}

}  // namespace
