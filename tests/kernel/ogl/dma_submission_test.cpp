// Submitting the device module's command buffers: the mapped blocks without
// a copy, refused lengths and starts, copy mode through blocks C and D, and
// drawing masked while the window is clipped away.
#include <atomic>
#include <chrono>
#include <thread>

#include "context_fixture.h"
#include "qlp/limits.h"

namespace qltest {
namespace {

class DmaSubmissionTest : public KxAttachedTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(KxAttachedTest::SetUp());
    buffers_ = buffers(client_);
    ASSERT_FALSE(HasFailure());
  }

  DWORD* buffer(int which) { return reinterpret_cast<DWORD*>(which == 0 ? buffers_.first : buffers_.second); }

  QlEscapeOutcome submit(ULONG_PTR start, DWORD bytes) {
    QlSubmitDmaBufferPacket packet{};
    packet.bufferStart = start;
    packet.bufferBytes = bytes;
    return send<QLCMD_SUBMIT_DMA_BUFFER>(client_, packet);
  }

  QlDmaBuffersOutput buffers_{};
};

TEST_F(DmaSubmissionTest, TheMappedBufferGoesToTheEngineWithoutACopy) {
  for (int which : {0, 1}) {
    DWORD* words = buffer(which);
    words[0] = dsmCommandHeader(2, 0xE00840);
    words[1] = 0x11 + which;
    words[2] = 0x22;
    words[3] = 0;
    hw().clearLog();
    ASSERT_TRUE(submit(reinterpret_cast<ULONG_PTR>(words), 16).ok);
    const Writes w = executed();
    EXPECT_NE(std::find(w.begin(), w.end(), std::pair<std::uint32_t, std::uint32_t>{0xE00840, 0x11u + which}), w.end());
    EXPECT_NE(std::find(w.begin(), w.end(), std::pair<std::uint32_t, std::uint32_t>{0xE00844, 0x22}), w.end());
  }
  EXPECT_EQ(contextOf(client_)->drawnSince, 1u);
  EXPECT_TRUE(hw().streamFaults().empty());
}

TEST_F(DmaSubmissionTest, LengthsAndStartsTheBlocksCannotTakeAreRefused) {
  const auto start = reinterpret_cast<ULONG_PTR>(buffer(0));
  struct Case {
    const char* name;
    ULONG_PTR start;
    DWORD bytes;
  };
  const DWORD blockBytes = 17 * 4096;
  const Case cases[] = {
      {"not whole words", start, 6},
      {"no room for the fence", start, blockBytes - 32},
      {"beyond the block", start, blockBytes + 4096},
      {"neither block", start + 4096, 16},
      {"the other process's memory", 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw().clearLog();
    const QlEscapeOutcome outcome = submit(c.start, c.bytes);
    EXPECT_TRUE(outcome.fault);
    EXPECT_EQ(hw().pendingKicks(), 0u);
    // Nothing but the validation's draw-buffer command ran.
    EXPECT_EQ(executed(), (Writes{{0xE0081C, 0}}));
  }
  EXPECT_TRUE(submit(start, blockBytes - 64).ok);
}

TEST_F(DmaSubmissionTest, WhileClippedAwayDrawingIsMaskedAndComesBackAfterwards) {
  hw().poke(0xCB0008, 0x00300001);
  hw().poke(0xA00404, 0x10000004);
  setClipList(*windowRecord(window_), {});
  DWORD* words = buffer(0);
  words[0] = dsmCommandHeader(1, 0xE00404);
  words[1] = 0x10000008;
  words[2] = dsmCommandHeader(1, 0xCB0008);
  words[3] = 0x00300002;
  hw().clearLog();
  ASSERT_TRUE(submit(reinterpret_cast<ULONG_PTR>(words), 16).ok);
  ASSERT_EQ(client_.record->windowClippedAway, 1);
  const Writes w = executed();
  EXPECT_NE(std::find(w.begin(), w.end(), std::pair<std::uint32_t, std::uint32_t>{0xE00404, 0x00000008}), w.end());
  EXPECT_NE(std::find(w.begin(), w.end(), std::pair<std::uint32_t, std::uint32_t>{0xCB0008, 0x00000002}), w.end());
  EXPECT_EQ(hw().peek(0xCB0008), 0x2u);
  EXPECT_EQ(hw().peek(0xA00404), 0x8u);
  EXPECT_EQ(contextOf(client_)->drawingMasked, 1u);

  // Drawable again: the buffer's own values, drawing bits and all.
  setClipList(*windowRecord(window_), {RECTL{100, 100, 500, 400}});
  ASSERT_TRUE(submit(reinterpret_cast<ULONG_PTR>(buffer(1)), 0).ok);
  EXPECT_EQ(client_.record->windowClippedAway, 0);
  EXPECT_EQ(hw().peek(0xA00404), 0x10000008u);
  EXPECT_EQ(hw().peek(0xCB0008), 0x00300002u);
  EXPECT_EQ(contextOf(client_)->drawingMasked, 0u);
}

TEST_F(DmaSubmissionTest, CopyModeCopiesTheWholeBufferThroughBlocksCAndD) {
  // A context in copy mode: its buffers are the client's own memory.
  contextOf(client_)->copyMode = 1;
  constexpr std::size_t kWords = 16384;
  std::vector<DWORD> commands(kWords);
  for (std::size_t i = 0; i < kWords; i += 2) {
    commands[i] = dsmCommandHeader(1, 0xE00840);
    commands[i + 1] = static_cast<DWORD>(i);
  }
  hw().clearLog();
  ASSERT_TRUE(submit(reinterpret_cast<ULONG_PTR>(commands.data()), kWords * 4).ok);
  std::size_t seen = 0;
  for (const auto& [reg, value] : executed()) {
    if (reg != 0xE00840) continue;
    EXPECT_EQ(value, 2 * seen);
    ++seen;
  }
  EXPECT_EQ(seen, kWords / 2);
  EXPECT_TRUE(hw().streamFaults().empty());
  // More than both blocks hold is refused, and so is memory it cannot read.
  std::vector<DWORD> tooLong(2 * kWords);
  EXPECT_TRUE(submit(reinterpret_cast<ULONG_PTR>(tooLong.data()), 2 * kWords * 4).fault);
  EXPECT_TRUE(submit(reinterpret_cast<ULONG_PTR>(info().registerBase), 16).fault);
  contextOf(client_)->copyMode = 0;
}

// A submission returns only once the engine is done with the other buffer,
// the one the module fills next. With the engine holding its work, buffer 1
// is sent, then buffer 2 from another thread; the held work is let go one
// kick at a time: when the second escape returns, buffer 1 has run. Both
// sub-commands that submit a buffer wait so.
TEST_F(DmaSubmissionTest, ASubmissionReturnsOnlyOnceTheOtherBufferIsDone) {
  struct Case {
    const char* name;
    DWORD subCommand;
  };
  const Case cases[] = {{"submitting a buffer", QLCMD_SUBMIT_DMA_BUFFER},
                        {"executing list chunks", QLCMD_EXECUTE_LIST_CHUNKS}};
  auto ran = [](DWORD tag) {
    const Writes w = executed();
    return std::find(w.begin(), w.end(), std::pair<std::uint32_t, std::uint32_t>{0xE00840, tag}) != w.end();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sendBuffer = [&](int which, DWORD tag) {
      DWORD* words = buffer(which);
      words[0] = dsmCommandHeader(1, 0xE00840);
      words[1] = tag;
      const auto start = reinterpret_cast<ULONG_PTR>(words);
      if (c.subCommand == QLCMD_SUBMIT_DMA_BUFFER) return submit(start, 8).ok;
      QlListChunksPacket packet{};
      packet.bufferStart = start;
      packet.bufferBytes = 8;
      return send<QLCMD_EXECUTE_LIST_CHUNKS>(client_, packet).ok;
    };
    hw().clearLog();
    hw().setHold(true);
    ASSERT_TRUE(sendBuffer(0, 1));  // buffer 2 is not in flight: no wait
    ASSERT_GT(hw().pendingKicks(), 0u);

    std::atomic<bool> returned{false};
    bool ok = false;
    bool firstHadRun = false;
    std::thread second([&] {
      ok = sendBuffer(1, 2);
      firstHadRun = ran(1);
      returned = true;
    });
    for (int i = 0; i < 500 && !returned.load(); ++i) {
      hw().release(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hw().setHold(false);
    second.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(firstHadRun) << "the second escape returned before buffer 1 had run";
    EXPECT_TRUE(ran(2));
  }
  EXPECT_EQ(qlp::totalTimeouts(), 0u);
  EXPECT_TRUE(hw().streamFaults().empty());
}

// Copy mode cuts a buffer longer than block C between two groups: a long
// group that would cross C's limit goes whole into block D. A buffer that
// must be cut and whose headers do not parse up to the cut is refused.
TEST_F(DmaSubmissionTest, CopyModeCutsTheBufferBetweenWholeGroups) {
  contextOf(client_)->copyMode = 1;
  const std::size_t limit = qlkx::commandCapacity(*info().dmaBlocks[kDmaBlockC]) / 4;
  constexpr DWORD kLongRegister = 0xDC3000;
  constexpr std::size_t kLongData = QL_DSM_MAX_GROUP_WORDS;
  struct Case {
    const char* name;
    std::size_t longAt;  // where the long group starts, in words
  };
  // The buffer's own writes among what the engine executed.
  auto buffersWrites = [&] {
    Writes own;
    for (const auto& write : executed()) {
      if (write.first == 0xE00840 || (write.first >= kLongRegister && write.first < kLongRegister + 4 * kLongData)) {
        own.push_back(write);
      }
    }
    return own;
  };
  const Case cases[] = {
      {"crossing the limit", limit - 10},
      {"ending one word past the limit", limit - kLongData},
      {"ending at the limit", limit - kLongData - 1},
      {"starting at the limit", limit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DWORD> commands;
    DWORD pairs = 0;
    while (commands.size() + 1 < c.longAt) commands.insert(commands.end(), {dsmCommandHeader(1, 0xE00840), pairs++});
    if (commands.size() < c.longAt) commands.push_back(0);  // a filler word
    const DWORD pairsBefore = pairs;
    commands.push_back(dsmCommandHeader(kLongData, kLongRegister));
    for (DWORD i = 0; i < kLongData; ++i) commands.push_back(0x1000 + i);
    while (commands.size() < limit + 64) commands.insert(commands.end(), {dsmCommandHeader(1, 0xE00840), pairs++});
    hw().clearLog();
    hw().clearFaults();
    ASSERT_TRUE(submit(reinterpret_cast<ULONG_PTR>(commands.data()), static_cast<DWORD>(commands.size() * 4)).ok);
    EXPECT_TRUE(hw().streamFaults().empty()) << hw().streamFaults().front().what;
    Writes expected;
    for (DWORD i = 0; i < pairs; ++i) {
      if (i == pairsBefore) {
        for (DWORD k = 0; k < kLongData; ++k) expected.emplace_back(kLongRegister + 4 * k, 0x1000 + k);
      }
      expected.emplace_back(0xE00840, i);
    }
    EXPECT_EQ(buffersWrites(), expected);
  }

  // Headers that do not parse before the cut: reserved bits set, or a header
  // announcing no data.
  for (DWORD bad : {DWORD{0x01E00840}, dsmCommandHeader(0, 0xE00840)}) {
    std::vector<DWORD> commands(limit + 64);
    for (std::size_t i = 0; i < commands.size(); i += 2) {
      commands[i] = dsmCommandHeader(1, 0xE00840);
      commands[i + 1] = 1;
    }
    commands[100] = bad;
    hw().clearLog();
    EXPECT_TRUE(submit(reinterpret_cast<ULONG_PTR>(commands.data()), static_cast<DWORD>(commands.size() * 4)).fault)
        << std::hex << bad;
    EXPECT_TRUE(buffersWrites().empty());
  }
  contextOf(client_)->copyMode = 0;
}

TEST_F(DmaSubmissionTest, AContextThatIsGoneDrawsNothing) {
  ASSERT_TRUE(send<QLCMD_DELETE_CONTEXT>(client_).ok);
  buffers_ = {};
  hw().clearLog();
  std::vector<DWORD> commands{dsmCommandHeader(1, 0xE00840), 1};
  EXPECT_TRUE(submit(reinterpret_cast<ULONG_PTR>(commands.data()), 8).ok);
  EXPECT_TRUE(executed().empty());
}

}  // namespace
}  // namespace qltest
