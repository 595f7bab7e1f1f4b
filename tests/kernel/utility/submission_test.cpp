// Submission: packet padding and the inline fence, the kick's register
// words, ring fence and indirect entries, long packets, packets that would
// pass their block's end, block transfers, the fence wait on a held, a reset
// and a running engine, the wrap of the fence numbers, and the busy check.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "escape/ogl_cmd.h"
#include "qlp/board/stream.h"
#include "utility_fixture.h"

namespace {

using qltest::Kick;
using qltest::UtilityTest;
namespace board = qlp::board;
namespace reg = qlp::board::reg;

constexpr std::uint32_t header(std::uint32_t count, std::uint32_t r) { return count << 27 | r; }
constexpr std::uint32_t filler(std::uint32_t words) { return words << 27 | 0x02EE2338; }
constexpr std::uint32_t kSentinel = 0xC0FFEE00;

class SubmissionTest : public UtilityTest {
 protected:
  void SetUp() override {
    UtilityTest::SetUp();
    initOrFail();
  }

  PoolBlock* blockC() { return info_.dmaBlocks[kDmaBlockC]; }
  std::uint32_t fenceOffset() { return context().fenceBlock->windowOffset; }
  std::uint32_t kickAddress(std::uint64_t physical) { return static_cast<std::uint32_t>(physical) | 1; }
  std::uint32_t ringAddress() { return kickAddress(context().ringBlock->physicalAddress); }
  static std::uint32_t control(std::uint32_t length, std::uint32_t offset) { return length << 16 | offset | 3; }
};

TEST(PacketTest, PacketsArePaddedToSixtyFourBytesAndMultiplesOfThirtyTwo) {
  struct Case {
    std::uint32_t length;
    bool fenced;
    std::uint32_t bytes;
    std::uint32_t fillerAt;  // 0: none
    std::uint32_t fillerWord;
  };
  const Case cases[] = {
      {40, false, 64, 40, filler(5)}, {100, false, 128, 100, filler(6)}, {60, false, 64, 60, filler(0)},
      {64, false, 64, 0, 0},          {96, false, 96, 0, 0},            {4, false, 64, 4, filler(14)},
      {40, true, 64, 56, filler(1)},  {48, true, 64, 0, 0},             {100, true, 128, 116, filler(2)},
      {42, false, 64, 40, filler(5)},  // a partial word is not a command
  };
  const std::uint32_t fence[4] = {header(1, 0x2D407C), 0x40001, header(1, 0x2D4080), 77};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << (c.fenced ? " fenced" : ""));
    std::vector<std::uint32_t> block(64, kSentinel);
    auto* bytes = reinterpret_cast<std::uint8_t*>(block.data());
    EXPECT_EQ(qlut::packetBytes(c.length, c.fenced), c.bytes);
    EXPECT_EQ(qlut::finishPacket(bytes, c.length, c.fenced ? fence : nullptr), c.bytes);
    const std::uint32_t commands = c.length & ~3u;
    if (c.fenced) {
      EXPECT_EQ(std::vector<std::uint32_t>(block.begin() + commands / 4, block.begin() + commands / 4 + 4),
                std::vector<std::uint32_t>(fence, fence + 4));
    }
    if (c.fillerAt != 0) {
      EXPECT_EQ(block[c.fillerAt / 4], c.fillerWord);
      for (std::uint32_t w = c.fillerAt / 4 + 1; w < c.bytes / 4; ++w) EXPECT_EQ(block[w], 0u) << w;
    }
    // Nothing before the commands' end or after the packet is touched.
    for (std::uint32_t w = 0; w < commands / 4; ++w) EXPECT_EQ(block[w], kSentinel);
    for (std::uint32_t w = c.bytes / 4; w < block.size(); ++w) EXPECT_EQ(block[w], kSentinel);
    EXPECT_TRUE(board::check(std::span<const std::uint32_t>(block).subspan(commands / 4, (c.bytes - commands) / 4))
                    .empty());
  }
}

TEST_F(SubmissionTest, AFencedBlockRunsOnTheEngineWithItsInlineFence) {
  PoolBlock* block = blockC();
  put(block, 0, {header(1, 0xB00000), 0x1234, header(2, 0xB00010), 5, 6});
  ASSERT_EQ(submit(block, 20), 0);
  EXPECT_EQ(hw().peek(0xB00000), 0x1234u);
  EXPECT_EQ(hw().peek(0xB00014), 6u);
  EXPECT_EQ(block->fence, 1u);
  EXPECT_EQ(fence(), 1u);
  EXPECT_EQ(block->inFlight, 1);
  EXPECT_EQ(words(block, 20, 5),
            (std::vector<std::uint32_t>{header(1, 0x2D407C), fenceOffset() | 0x40001, header(1, 0x2D4080), 1,
                                        filler(6)}));
  // One kick: five address writes (the long form), then the control word.
  EXPECT_EQ(kicks(), (std::vector<Kick>{{kickAddress(block->physicalAddress), control(64, 0)}}));
  EXPECT_EQ(writesBetween(reg::kDmaAddress, reg::kDmaAddress + 4).size(), 5u);
  wait(block);
  EXPECT_EQ(block->inFlight, 0);
  EXPECT_EQ(context().oldest, nullptr);
  expectCleanStreams();
}

TEST_F(SubmissionTest, TheShortKickWritesTheAddressTwice) {
  EXPECT_EQ(shutdown(), 0);
  board::BoardKnobs knobs = hw().knobs();
  knobs.shortKick = true;
  hw().setKnobs(knobs);
  initOrFail();
  PoolBlock* block = blockC();
  put(block, 64, {header(1, 0xB00000), 7});
  ASSERT_EQ(submit(block, 8, 64), 0);
  EXPECT_EQ(kicks(), (std::vector<Kick>{{kickAddress(block->physicalAddress), control(64, 64)}}));
  EXPECT_EQ(writesBetween(reg::kDmaAddress, reg::kDmaAddress + 4).size(), 2u);
  EXPECT_EQ(hw().peek(0xB00000), 7u);
}

TEST_F(SubmissionTest, AnUnfencedBlockIsFollowedByTheNextRingFenceEntry) {
  PoolBlock* block = alloc(kPoolBlockGeneral, 4096);
  ASSERT_NE(block, nullptr);
  put(block, 0, {header(1, 0xB00000), 0});
  for (std::uint32_t i = 1; i <= 17; ++i) {
    SCOPED_TRACE(i);
    hw().clearLog();
    block->systemAddress[4] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(submit(block, 8), 0);
    // The sixteen entries are used in turn.
    const std::uint32_t entry = (i - 1) % 16 * 64;
    EXPECT_EQ(kicks(), (std::vector<Kick>{{kickAddress(block->physicalAddress), control(64, 0)},
                                          {ringAddress(), control(64, entry)}}));
    EXPECT_EQ(words(context().ringBlock, entry, 5),
              (std::vector<std::uint32_t>{header(1, 0x2D407C), fenceOffset() | 0x40001, header(1, 0x2D4080), i,
                                          filler(11)}));
    EXPECT_EQ(block->fence, i);
    EXPECT_EQ(fence(), i);
    EXPECT_EQ(hw().peek(0xB00000), i);
  }
  // Submitted again and again, the block holds one place in flight.
  EXPECT_EQ(context().oldest, block);
  EXPECT_EQ(context().newest, block);
  expectCleanStreams();
}

TEST_F(SubmissionTest, ALongPacketGoesInTwoKicksAndTheEngineCarriesTheGroupAcross) {
  PoolBlock* block = alloc(kPoolBlockFixed, 17 * 4096);
  ASSERT_NE(block, nullptr);
  // A zero word, then one-register groups: a group starts at 65,500 and its
  // data word is the first of the second kick.
  std::vector<std::uint32_t> commands{0};
  for (std::uint32_t i = 0; commands.size() * 4 < 65524; ++i) {
    commands.push_back(header(1, 0xB00000 + 4 * (i % 8)));
    commands.push_back(i);
  }
  ASSERT_EQ(commands.size() * 4, 65524u);
  put(block, 0, commands);
  ASSERT_EQ(submit(block, 65524), 0);
  // 65,524 + 16 bytes of fence, padded to 65,568: 65,504 bytes, then 64.
  EXPECT_EQ(kicks(), (std::vector<Kick>{{kickAddress(block->physicalAddress), control(65504, 0)},
                                        {kickAddress(block->physicalAddress), control(64, 65504)}}));
  EXPECT_EQ(fence(), block->fence);
  // Each register holds the last group's value for it.
  std::uint32_t last[8] = {};
  for (std::uint32_t i = 0; i < (65524 / 4 - 1) / 2; ++i) last[i % 8] = i;
  for (std::uint32_t r = 0; r < 8; ++r) EXPECT_EQ(hw().peek(0xB00000 + 4 * r), last[r]) << r;
  expectCleanStreams();

  // At an offset, a packet that fits the length field goes in one kick.
  hw().clearLog();
  wait(block);
  std::memset(block->systemAddress, 0, 17 * 4096);
  put(block, 4096, {header(1, 0xB00040), 9});
  ASSERT_EQ(submit(block, 65000, 4096), 0);
  EXPECT_EQ(kicks(), (std::vector<Kick>{{kickAddress(block->physicalAddress), control(65024, 4096)}}));
  EXPECT_EQ(hw().peek(0xB00040), 9u);
  expectCleanStreams();
}

TEST_F(SubmissionTest, AnOffsetPastTheControlWordsSixteenBitsMovesTheAddressWord) {
  // The control word's offset field has 16 bits: a packet at 64 KB or more
  // into a fixed block starts from a later address word instead.
  PoolBlock* block = alloc(kPoolBlockFixed, 1);
  ASSERT_NE(block, nullptr);
  put(block, 0x10040, {header(1, 0xB00000), 0x77});
  ASSERT_EQ(submit(block, 8, 0x10040), 0);
  EXPECT_EQ(kicks(), (std::vector<Kick>{{kickAddress(block->physicalAddress + 0x10000), control(64, 0x40)}}));
  EXPECT_EQ(hw().peek(0xB00000), 0x77u);
  EXPECT_EQ(fence(), block->fence);
  expectCleanStreams();
}

TEST_F(SubmissionTest, APacketThatWouldPassItsBlocksEndIsRefused) {
  PoolBlock* c = blockC();
  PoolBlock* general = alloc(kPoolBlockGeneral, 4096);
  ASSERT_NE(general, nullptr);
  struct Case {
    PoolBlock* block;
    std::uint32_t length;
    std::uint32_t offset;
    LONG result;
  };
  const Case cases[] = {
      {c, 65536, 0, 1},        // the fence would go past the block
      {c, 65524, 0, 1},        // the fence fits, the padding does not
      {c, 65520, 0, 0},        // exactly to the end, in two kicks
      {c, 32, 65472, 0},       // 32 + 16, padded to 64 bytes: exactly to the end
      {c, 32, 65480, 1},       // eight bytes further
      {c, 16, 0xFFFFFFF0u, 1},  // an offset past the block
      {general, 4088, 0, 0},   // unfenced, to the end
      {general, 4064, 64, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.length << " at " << k.offset);
    wait(k.block);
    hw().clearLog();
    // The block's bytes after its end: the next pool page.
    std::uint8_t* end = k.block->systemAddress + k.block->pages * 4096;
    const std::uint32_t before = fence();
    std::uint32_t next[4];
    std::memcpy(next, end, sizeof next);
    EXPECT_EQ(submit(k.block, k.length, k.offset), k.result);
    EXPECT_EQ(std::memcmp(next, end, sizeof next), 0);
    if (k.result != 0) {
      EXPECT_TRUE(kicks().empty());
      EXPECT_EQ(k.block->inFlight, 0);
      EXPECT_EQ(fence(), before);
    } else {
      EXPECT_FALSE(kicks().empty());
      EXPECT_EQ(fence(), k.block->fence);
    }
  }
}

TEST_F(SubmissionTest, APairHasTheEngineWriteWhatItReadsBackIntoTheDestination) {
  PoolBlock* destination = info_.dmaBlocks[kDmaBlockA];
  PoolBlock* program = alloc(kPoolBlockGeneral, 4096);
  ASSERT_NE(program, nullptr);
  for (std::uint32_t i = 0; i < 3; ++i) hw().poke(0xB00000 + 4 * i, 0xAB00 + i);
  put(program, 0,
      {header(1, 0xA43030), 6, header(3, 0xB00000), 0x66666666, 0x66666666, 0x66666666, header(1, 0xA43030), 4});
  put(destination, 64, {kSentinel, kSentinel, kSentinel, kSentinel});
  const PoolPairRequest pair{destination, 12, 64, program, 32, 0};
  ASSERT_EQ(pool().submitBlockPair(pool().context, &pair), 0);
  EXPECT_EQ(words(destination, 64, 4), (std::vector<std::uint32_t>{0xAB00, 0xAB01, 0xAB02, kSentinel}));
  EXPECT_EQ(words(context().ringBlock, 1024, 3),
            (std::vector<std::uint32_t>{header(1, 0x2D407C), (destination->windowOffset + 64) | 12 << 16 | 1,
                                        filler(13)}));
  EXPECT_EQ(kicks(), (std::vector<Kick>{{ringAddress(), control(64, 1024)},
                                        {kickAddress(program->physicalAddress), control(64, 0)},
                                        {ringAddress(), control(64, 0)}}));
  // One fence for both.
  EXPECT_EQ(destination->fence, program->fence);
  EXPECT_EQ(destination->inFlight, 1);
  EXPECT_EQ(program->inFlight, 1);
  EXPECT_EQ(fence(), program->fence);
  EXPECT_FALSE(hw().readBackMode());
  expectCleanStreams();

  // The next pair takes the next indirect entry; a destination outside the
  // write-back window is refused with nothing kicked.
  hw().clearLog();
  ASSERT_EQ(pool().submitBlockPair(pool().context, &pair), 0);
  EXPECT_EQ(kicks().front(), (Kick{ringAddress(), control(64, 1088)}));
  hw().clearLog();
  const PoolPairRequest wrong{program, 12, 0, program, 32, 0};
  EXPECT_EQ(pool().submitBlockPair(pool().context, &wrong), 1);
  EXPECT_TRUE(kicks().empty());
}

// The destination range of a pair lies inside its block (and so inside the
// write-back window); one that reaches past it is refused before anything is
// kicked or stamped, whatever its words would wrap to.
TEST_F(SubmissionTest, APairWhoseDestinationRangeLeavesItsBlockIsRefused) {
  PoolBlock* destination = info_.dmaBlocks[kDmaBlockA];
  PoolBlock* program = alloc(kPoolBlockGeneral, 4096);
  ASSERT_NE(program, nullptr);
  put(program, 0, {header(1, 0xB00000), 0});
  const std::uint32_t size = destination->pages * 4096;
  struct Case {
    std::uint32_t length;
    std::uint32_t offset;
    LONG answer;
  };
  const Case cases[] = {
      {size, 0, 0},                  // the whole block
      {size - 64, 64, 0},            // up to its last byte
      {size + 3, 0, 0},              // a partial word is not written
      {size + 4, 0, 1},              // one word past the block
      {8, size - 4, 1},              // starts inside, ends outside
      {4, size, 1},                  // starts at the end
      {4, 0xFFFFFFFC, 1},            // an offset that wraps
      {0xFFFFFFFC, 8, 1},            // a length that wraps
      {4, 0x10000 - destination->windowOffset, 1},  // past the window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " at " << c.offset);
    hw().clearLog();
    const std::uint32_t indirect = context().indirectRingIndex;
    const std::uint32_t fenceBefore = program->fence;
    const PoolPairRequest pair{destination, c.length, c.offset, program, 8, 0};
    ASSERT_EQ(pool().submitBlockPair(pool().context, &pair), c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(kicks().size(), 3u);
      continue;
    }
    EXPECT_TRUE(kicks().empty());
    EXPECT_EQ(context().indirectRingIndex, indirect);
    EXPECT_EQ(program->fence, fenceBefore);
  }
  expectCleanStreams();
}

TEST_F(SubmissionTest, ABlockTransferStartsWithItsRegisterWords) {
  PoolBlock* block = blockC();
  const auto physical = static_cast<std::uint32_t>(block->physicalAddress);
  struct Case {
    std::uint32_t flags;
    std::uint32_t start;  // low bits of 0x249A80
    bool fenced;
  };
  for (const Case& c : {Case{0, 3, true}, Case{kPoolTransferNoFence, 1, false}}) {
    SCOPED_TRACE(c.flags);
    wait(block);
    hw().clearLog();
    const std::uint32_t before = block->fence;
    const std::uint32_t entry = context().fenceRingIndex * 64u;
    const PoolTransferRequest transfer{block, {3, 7, 0x106, 1, 0x306}, c.flags, 0x46};
    ASSERT_EQ(pool().startBlockTransfer(pool().context, &transfer), 0);
    const auto written = writesBetween(0x249000, 0x24A000);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0].offset, 0x249A40u);
    EXPECT_EQ(written[0].value, (physical + 0x40) | 1);
    EXPECT_EQ(written[1].offset, 0x2499C0u);
    EXPECT_EQ(written[1].value, 7u << 16 | 3);
    EXPECT_EQ(written[2].offset, 0x249AC0u);
    EXPECT_EQ(written[2].value, 1u << 16 | 0x100 | 1);
    EXPECT_EQ(written[3].offset, 0x249A80u);
    EXPECT_EQ(written[3].value, 0x200u | c.start);
    if (c.fenced) {
      EXPECT_EQ(block->fence, before + 1);
      EXPECT_EQ(block->inFlight, 1);
      EXPECT_EQ(kicks(), (std::vector<Kick>{{ringAddress(), control(64, entry)}}));
      EXPECT_EQ(fence(), block->fence);
    } else {
      EXPECT_EQ(block->fence, before);
      EXPECT_EQ(block->inFlight, 0);
      EXPECT_TRUE(kicks().empty());
    }
    // The next kick first waits for the transfer to end.
    EXPECT_EQ(context().transferRunning, c.fenced ? 0 : 1);
  }
}

TEST_F(SubmissionTest, WaitingOnAHeldEngineEndsWhenItRunsTheWork) {
  PoolBlock* block = blockC();
  put(block, 0, {header(1, 0xB00000), 1});
  hw().setHold(true);
  ASSERT_EQ(submit(block, 8), 0);
  EXPECT_LT(fence(), block->fence);
  EXPECT_TRUE(hw().busy());
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    wait(block);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  hw().setHold(false);
  waiter.join();
  EXPECT_EQ(fence(), block->fence);
  EXPECT_EQ(block->inFlight, 0);
  EXPECT_EQ(qlp::totalTimeouts(), 0u);
}

// The sixteen ring entries are reused without a wait of their own: what
// keeps an entry from being rewritten before the engine read it is the
// kick's wait for free input slots. With an engine that runs each kick a
// little later, from a thread of its own, the kicker is held back (at most
// five short or two long kicks queue), and every ring fence runs with the
// number it was written with: each once, in order.
TEST_F(SubmissionTest, ALaggingEngineRunsEveryRingEntryBeforeItIsWrittenAgain) {
  for (const bool shortKick : {false, true}) {
    SCOPED_TRACE(shortKick ? "short kick" : "long kick");
    EXPECT_EQ(shutdown(), 0);
    board::BoardKnobs knobs = hw().knobs();
    knobs.shortKick = shortKick;
    hw().setKnobs(knobs);
    initOrFail();
    PoolBlock* block = alloc(kPoolBlockGeneral, 4096);
    ASSERT_NE(block, nullptr);
    put(block, 0, {header(1, 0xB00000), 0});
    const std::uint32_t firstFence = context().nextFence;

    hw().setHold(true);
    std::atomic<bool> stop{false};
    std::size_t mostQueued = 0;
    std::thread engine([&] {
      while (!stop || hw().pendingKicks() != 0) {
        const std::size_t queued = hw().pendingKicks();
        mostQueued = std::max(mostQueued, queued);
        if (queued == 0) {
          std::this_thread::yield();
          continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        hw().release(1);
      }
    });
    constexpr std::uint32_t kSubmits = 40;  // 80 kicks, each ring entry used two or three times
    for (std::uint32_t i = 0; i < kSubmits; ++i) ASSERT_EQ(submit(block, 8), 0);
    stop = true;
    engine.join();
    hw().setHold(false);

    std::vector<std::uint32_t> fences;
    for (const board::RegWrite& write : hw().executedWrites()) {
      if (write.reg == reg::kWriteBackData) fences.push_back(write.value);
    }
    std::vector<std::uint32_t> expected(kSubmits);
    for (std::uint32_t i = 0; i < kSubmits; ++i) expected[i] = firstFence + i;
    EXPECT_EQ(fences, expected);
    EXPECT_LE(mostQueued, shortKick ? 5u : 2u);
    EXPECT_EQ(qlp::timeoutCount("utility.slots"), 0u);
    expectCleanStreams();
    release(block);
  }
}

TEST_F(SubmissionTest, WaitsOnABusyEngineEndAtTheirLimits) {
  PoolBlock* block = blockC();
  put(block, 0, {header(1, 0xB00000), 1});
  qlp::setLimitCap(20);
  hw().setHold(true);
  ASSERT_EQ(submit(block, 8), 0);
  // Busy all along: never overtaken, the wait ends at its limits.
  wait(block);
  EXPECT_EQ(block->inFlight, 0);
  EXPECT_LT(fence(), block->fence);
  EXPECT_EQ(qlp::timeoutCount("utility.fence"), 1u);
  EXPECT_EQ(qlp::timeoutCount("utility.fenceForced"), 1u);
  pool().waitIdle(pool().context);
  EXPECT_EQ(qlp::timeoutCount("utility.idle"), 1u);
  hw().setHold(false);
  EXPECT_EQ(fence(), block->fence);
}

TEST_F(SubmissionTest, AFenceTheEngineLostIsWrittenOnceTheEngineIsIdle) {
  PoolBlock* block = blockC();
  put(block, 0, {header(1, 0xB00000), 1});
  hw().setHold(true);
  ASSERT_EQ(submit(block, 8), 0);
  // An engine reset drops the held work: the fence never comes.
  hw().write32(reg::kEngineControl, reg::kEngineReset);
  EXPECT_FALSE(hw().busy());
  qlp::setLimit("utility.fence", 50);
  wait(block);
  EXPECT_EQ(fence(), block->fence);
  EXPECT_EQ(block->inFlight, 0);
  EXPECT_EQ(qlp::timeoutCount("utility.fence"), 1u);
  EXPECT_EQ(qlp::timeoutCount("utility.fenceForced"), 0u);
  EXPECT_EQ(hw().peek(0xB00000), 0u);
  hw().setHold(false);
}

TEST_F(SubmissionTest, AtTheWrapTheFenceStartsAgainAfterTheEngineWentIdle) {
  PoolBlock* block = blockC();
  put(block, 0, {header(1, 0xB00000), 1});
  context().nextFence = 0xFFFFFFFE;
  for (std::uint32_t stamp : {0xFFFFFFFEu, 0xFFFFFFFFu}) {
    ASSERT_EQ(submit(block, 8), 0);
    EXPECT_EQ(block->fence, stamp);
    EXPECT_EQ(fence(), stamp);
  }
  EXPECT_EQ(context().nextFence, 0u);
  // The next submission is held: it must not count as done, as it would
  // against a fence memory still holding 0xFFFFFFFF.
  PoolBlock* other = info_.dmaBlocks[kDmaBlockD];
  put(other, 0, {header(1, 0xB00004), 2});
  hw().setHold(true);
  ASSERT_EQ(submit(other, 8), 0);
  EXPECT_EQ(block->inFlight, 0);  // retired by the idle wait
  EXPECT_EQ(other->fence, 1u);
  EXPECT_EQ(fence(), 0u);
  EXPECT_EQ(context().nextFence, 2u);
  hw().setHold(false);
  EXPECT_EQ(fence(), 1u);
  wait(other);
  EXPECT_EQ(qlp::totalTimeouts(), 0u);
}

TEST_F(SubmissionTest, WaitIdleRetiresEveryBlockInFlightOldestFirst) {
  PoolBlock* general = alloc(kPoolBlockGeneral, 4096);
  ASSERT_NE(general, nullptr);
  std::vector<PoolBlock*> order{blockC(), general, info_.dmaBlocks[kDmaBlockD]};
  for (PoolBlock* block : order) {
    put(block, 0, {header(1, 0xB00000), 1});
    ASSERT_EQ(submit(block, 8), 0);
  }
  EXPECT_EQ(context().oldest, order[0]);
  EXPECT_EQ(order[0]->newer, order[1]);
  EXPECT_EQ(order[1]->newer, order[2]);
  EXPECT_EQ(context().newest, order[2]);
  EXPECT_EQ(order[2]->older, order[1]);
  EXPECT_EQ(pool().waitIdle(pool().context), 0);
  EXPECT_EQ(context().oldest, nullptr);
  EXPECT_EQ(context().newest, nullptr);
  for (PoolBlock* block : order) EXPECT_EQ(block->inFlight, 0);
}

TEST_F(SubmissionTest, TheBusyCheckFollowsTheEngineFlags) {
  for (const auto& [flags, answer] : std::vector<std::pair<std::uint32_t, LONG>>{
           {0, 0}, {1, QLESC_BUSY}, {2, QLESC_BUSY}, {3, QLESC_BUSY}, {0xFC, 0}}) {
    hw().poke(reg::kEngineControl, flags);
    EXPECT_EQ(pool().checkBusy(pool().context), answer) << flags;
  }
}

TEST_F(SubmissionTest, ReinitialisingWritesTheDmaSetUpAgain) {
  EXPECT_EQ(pool().reinitDmaEngine(pool().context), 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> written;
  bool readKickMode = false;
  for (const board::LogEntry& entry : hw().log()) {
    if (entry.access == board::Access::Write) written.emplace_back(entry.offset, entry.value);
    readKickMode = readKickMode || (entry.access == board::Access::Read && entry.offset == reg::kDmaKickMode);
  }
  ASSERT_EQ(written.size(), 10u);
  EXPECT_EQ(written.front(), std::make_pair(0x2D4070u, 0u));
  EXPECT_EQ(written.back(), std::make_pair(0x249A00u, 0u));
  EXPECT_FALSE(readKickMode);
}

}  // namespace
