// The engine read-backs of the device module: the occlusion results, their
// reset and the vertex unit's feedback words.
#include "pixel_fixture.h"
#include "qlp/limits.h"

namespace qltest {
namespace {

using EngineReadsTest = KxPixelTest;

// The select register 0xD22004 has to be written before the value register 0xD2201C, because the
// value goes to whichever result is selected at that moment.
void setResult(std::uint32_t index, std::uint32_t value) {
  board::Board& b = board::machine().board(0);
  b.write32(0xD22000, 0);  // the write reaches the selected result alone
  b.write32(0xD22004, index);
  b.write32(0xD2201C, value);
}

TEST_F(EngineReadsTest, TheOcclusionResultIsTheOrOfItsRegistersAfterAFlush) {
  setResult(0, 0);
  setResult(1, 1);
  // Marker values in two registers that the flush changes; the checks after the escape expect them
  // back, so a flush that forgot to restore either one shows.
  hw().poke(0xA00818, 0x1234);
  hw().poke(0xA00808, 0x78000);
  hw().clearLog();
  QlReadOcclusionResultPacket packet{};
  // Two registers are asked for, so the answer is the OR of results 0 and 1: 0 | 1 = 1.
  packet.registerCount = 2;
  QlWord20Output out{};
  ASSERT_EQ(send<QLCMD_READ_OCCLUSION_RESULT>(client_, packet, &out, sizeof out).answer, 1);
  EXPECT_EQ(out.value, 1u);
  // The flush delivers nothing; what it changed is given back.
  const Writes w = cpuWrites();
  const auto flush = std::find(w.begin(), w.end(), std::pair<std::uint32_t, std::uint32_t>{0xB3C000, 0x8000000});
  ASSERT_NE(flush, w.end());
  EXPECT_EQ(Writes(flush, flush + 3),
            (Writes{{0xB3C000, 0x8000000}, {0xB3C008, 0x20002}, {0xB3CC10, 0}}));
  EXPECT_EQ(hw().peek(0xA00818), 0x1234u);
  EXPECT_EQ(hw().peek(0xA00808), 0x78000u);
  EXPECT_EQ(fb().fifoWords(), 0u);
  // The results are reset.
  EXPECT_EQ(valuesOf(w, 0xD22004), (std::vector<std::uint32_t>{0, 1}));
  // setResult left 0 in this register, so the 255 found here was written by the escape.
  EXPECT_EQ(hw().peek(0xD22000), 255u);
  // Result 1 held a 1 before the escape. Selecting it again and reading 0 shows that the reset
  // reached the result itself.
  hw().write32(0xD22004, 1);
  EXPECT_EQ(hw().read32(0xD2201C), 0u);
}

TEST_F(EngineReadsTest, MoreThanEightResultRegistersGiveTheSameAnswerAsEight) {
  for (const DWORD count : {8u, 9u, 0xFFFFFFFFu}) {
    // The escape clears what it reads, so the results are set anew in each round. Index 7 is the
    // last of eight: a limit one too low would lose 0x80 and give 0x08 where 0x80 | 0x08 = 0x88 is
    // expected.
    setResult(7, 0x80);
    setResult(3, 0x8);
    hw().clearLog();
    QlReadOcclusionResultPacket packet{};
    packet.registerCount = count;
    QlWord20Output out{};
    ASSERT_EQ(send<QLCMD_READ_OCCLUSION_RESULT>(client_, packet, &out, sizeof out).answer, 1);
    EXPECT_EQ(out.value, 0x88u) << count;
    // One select per result. The log was cleared after setResult, so its own selects are not
    // counted, and a count of 0xFFFFFFFF still gives eight.
    EXPECT_EQ(valuesOf(cpuWrites(), 0xD22004).size(), 8u) << count;
  }
}

TEST_F(EngineReadsTest, TheResetWaitsForTheFifoWithinItsLimit) {
  setResult(2, 5);
  ASSERT_EQ(send<QLCMD_RESET_OCCLUSION_RESULT>(client_).answer, 1);
  hw().write32(0xD22004, 2);
  EXPECT_EQ(hw().read32(0xD2201C), 0u);
  EXPECT_EQ(qlp::timeoutCount("ogl.occlusionReset"), 0u);

  // A FIFO that never drains: the reset goes ahead at the limit.
  qlp::setLimitCap(50);
  setResult(2, 5);
  // The knobs are copied and put back with one member changed, so the board's other settings stay
  // as they are.
  board::BoardKnobs knobs = hw().knobs();
  knobs.engineStuck = true;
  hw().setKnobs(knobs);
  ASSERT_EQ(send<QLCMD_RESET_OCCLUSION_RESULT>(client_).answer, 1);
  EXPECT_EQ(qlp::timeoutCount("ogl.occlusionReset"), 1u);
  hw().write32(0xD22004, 2);
  EXPECT_EQ(hw().read32(0xD2201C), 0u);
  // Undone in this order: the engine runs again, work it held back is let go, and the limits lose
  // their cap.
  knobs.engineStuck = false;
  hw().setKnobs(knobs);
  hw().release();
  qlp::resetLimits();
}

TEST_F(EngineReadsTest, TheFeedbackWordsAreCopiedInTheirOrder) {
  // The ranges do not follow the register addresses, so the order is spelled out: 3 + 4 + 3 + 5 +
  // 14 + 14 = 43 words.
  std::vector<std::uint32_t> order = {0xEE2318, 0xEE2354, 0xEE2358};
  for (std::uint32_t r = 0xEE220C; r <= 0xEE2218; r += 4) order.push_back(r);
  for (std::uint32_t r = 0xEE2200; r <= 0xEE2208; r += 4) order.push_back(r);
  for (std::uint32_t r = 0xEE221C; r <= 0xEE222C; r += 4) order.push_back(r);
  for (std::uint32_t r = 0xEE2000; r <= 0xEE2034; r += 4) order.push_back(r);
  for (std::uint32_t r = 0xEE2040; r <= 0xEE2074; r += 4) order.push_back(r);
  ASSERT_EQ(order.size(), 43u);
  // Each register holds a value made from its own address, so two swapped words show. 0xEE2318
  // holds 0x5AB42318.
  for (std::uint32_t r : order) hw().poke(r, r ^ 0x5A5A0000);
  // One word more than the 43 that are copied; the last must keep its fill.
  std::vector<std::uint32_t> words(44, 0xEEEEEEEE);
  QlReadVertexFeedbackPacket packet{};
  packet.buffer = reinterpret_cast<ULONG_PTR>(words.data());
  ASSERT_EQ(send<QLCMD_READ_VERTEX_FEEDBACK>(client_, packet).answer, 1);
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(words[i], order[i] ^ 0x5A5A0000) << i;
  EXPECT_EQ(words[43], 0xEEEEEEEEu);
  // A buffer that cannot be written takes the fault answer.
  packet.buffer = 0x10;
  EXPECT_EQ(send<QLCMD_READ_VERTEX_FEEDBACK>(client_, packet).answer, 2);
}

}  // namespace
}  // namespace qltest
