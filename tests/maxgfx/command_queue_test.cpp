// The graphics window's command queue with a recording executor on a real
// render thread.
#include "command_queue.h"
#include "opcodes.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace qlgfx {
namespace {

struct Ran {
  std::thread::id thread;
  std::uint32_t op;
  std::vector<std::byte> payload;
};

std::uint32_t wordAt(std::span<const std::byte> bytes, std::size_t at) {
  std::uint32_t w;
  std::memcpy(&w, bytes.data() + at, 4);
  return w;
}

class RecordingExecutor final : public CommandExecutor {
 public:
  bool execute(std::uint32_t op, std::span<const std::byte> payload) override {
    std::lock_guard lock(mutex_);
    ran_.push_back({std::this_thread::get_id(), op, {payload.begin(), payload.end()}});
    return op != static_cast<std::uint32_t>(GfxOp::EndRenderThread);
  }
  std::vector<Ran> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

 private:
  std::mutex mutex_;
  std::vector<Ran> ran_;
};

class CommandQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderThread_ = std::thread([this] { queue_.run(executor_); });
  }
  void TearDown() override {
    if (!queue_.ended()) {
      endRenderThread();
    }
    renderThread_.join();
  }
  void endRenderThread() {
    queue_.append(64, 0, [](std::span<std::byte>) {});
    queue_.waitIdle();
  }
  void appendWord(std::uint32_t op, std::uint32_t word) {
    queue_.append(op, 4, [&](std::span<std::byte> p) { std::memcpy(p.data(), &word, 4); });
  }
  // Fills the write buffer to `position` with one record of op 13.
  void fillTo(std::uint32_t position) {
    queue_.append(13, position - CommandQueue::kHeaderBytes, [](std::span<std::byte>) {});
    ASSERT_EQ(queue_.writePosition(), position);
  }
  std::vector<std::uint32_t> opsRan() {
    std::vector<std::uint32_t> ops;
    for (const Ran& r : executor_.ran()) ops.push_back(r.op);
    return ops;
  }

  CommandQueue queue_;
  RecordingExecutor executor_;
  std::thread renderThread_;
};

// Where a record lands for a given write position: on in the current buffer,
// or first a flush and then offset 0 of the other one.
TEST_F(CommandQueueTest, RecordFitsOrMovesToOtherBuffer) {
  struct Case {
    std::uint32_t position;
    std::uint32_t payload;
    bool flushesFirst;
  };
  const Case cases[] = {
      {196500, 100, true},  // the edge case of the documentation
      {196500, 84, false},  // payload + position = 196,584: still fits
      {196500, 85, true},   // rounded to 88, one word too many
      {8, CommandQueue::kAppendLimit - 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " + " << c.payload);
    fillTo(c.position);
    const int before = queue_.writeIndex();
    queue_.append(5, c.payload, [](std::span<std::byte> p) { p[0] = std::byte{0x5a}; });
    if (c.flushesFirst) {
      EXPECT_NE(queue_.writeIndex(), before);
      const auto fresh = queue_.buffer(queue_.writeIndex());
      EXPECT_EQ(wordAt(fresh, 0), 5u);
      EXPECT_EQ(wordAt(fresh, 4), ((c.payload + 3) & ~3u) + 8);
      EXPECT_EQ(fresh[8], std::byte{0x5a});
      queue_.waitIdle();
      // The handed-over buffer ends with the end mark where the record would
      // have gone.
      const auto old = queue_.buffer(before);
      EXPECT_EQ(wordAt(old, c.position), 0u);
      EXPECT_EQ(wordAt(old, c.position + 4), 0u);
    } else {
      EXPECT_EQ(queue_.writeIndex(), before);
      const auto same = queue_.buffer(before);
      EXPECT_EQ(wordAt(same, c.position), 5u);
      queue_.waitIdle();
    }
    const auto ran = executor_.ran();
    ASSERT_GE(ran.size(), 2u);
    EXPECT_EQ(ran[ran.size() - 2].op, 13u);
    EXPECT_EQ(ran[ran.size() - 2].payload.size(), c.position - 8);
    EXPECT_EQ(ran.back().op, 5u);
    EXPECT_EQ(ran.back().payload.size(), (c.payload + 3) & ~3u);
  }
}

TEST_F(CommandQueueTest, WaitIdleReturnsAfterEveryEarlierRecordRanOnTheRenderThread) {
  for (std::uint32_t i = 0; i < 5000; ++i) {
    appendWord(1 + i % 70 == 64 ? 1 : 1 + i % 70, i);
    if (i % 777 == 0) queue_.flush();
  }
  queue_.waitIdle();
  const auto ran = executor_.ran();
  ASSERT_EQ(ran.size(), 5000u);
  for (std::uint32_t i = 0; i < ran.size(); ++i) {
    ASSERT_EQ(wordAt(ran[i].payload, 0), i);
    ASSERT_EQ(ran[i].thread, renderThread_.get_id());
  }
}

TEST_F(CommandQueueTest, EmptyFlushRunsNothing) {
  queue_.flush();
  queue_.waitIdle();
  EXPECT_TRUE(executor_.ran().empty());
  EXPECT_EQ(wordAt(queue_.buffer(1 - queue_.writeIndex()), 0), 0u);
}

TEST_F(CommandQueueTest, EndInMidBufferStopsTheLoopAndLaterFlushesReturn) {
  appendWord(13, 1);
  queue_.append(64, 0, [](std::span<std::byte>) {});
  appendWord(13, 2);
  // An oversized record behind the end is freed, not run.
  queue_.append(44, 300000, [](std::span<std::byte>) {});
  queue_.waitIdle();
  EXPECT_EQ(opsRan(), (std::vector<std::uint32_t>{13, 64}));
  EXPECT_TRUE(queue_.ended());
  // Records queued after the end are dropped; neither call blocks.
  appendWord(13, 3);
  queue_.append(44, 300000, [](std::span<std::byte>) {});
  queue_.flush();
  queue_.waitIdle();
  EXPECT_EQ(opsRan().size(), 2u);
}

// A payload that no empty buffer holds travels out of line and runs in its
// place among its neighbours, every byte intact.
TEST_F(CommandQueueTest, OversizedRecordRunsOutOfLineInOrder) {
  const std::uint32_t sizes[] = {CommandQueue::kAppendLimit + 1, 1000000};
  for (std::uint32_t size : sizes) {
    SCOPED_TRACE(size);
    appendWord(13, 1);
    queue_.append(44, size, [](std::span<std::byte> p) {
      for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::byte(i * 7);
    });
    appendWord(13, 2);
    EXPECT_LE(queue_.writePosition(), 64u);
    queue_.waitIdle();
    const auto ran = executor_.ran();
    ASSERT_GE(ran.size(), 3u);
    const Ran& big = ran[ran.size() - 2];
    EXPECT_EQ(big.op, 44u);
    ASSERT_EQ(big.payload.size(), (size + 3) & ~3u);
    bool intact = true;
    for (std::size_t i = 0; i < big.payload.size(); ++i) intact &= big.payload[i] == std::byte(i * 7);
    EXPECT_TRUE(intact);
    EXPECT_EQ(wordAt(ran.back().payload, 0), 2u);
  }
}

// The window thread's resize flushes while the host thread appends: no record
// is lost or reordered, and the idle work sees every earlier record run.
TEST_F(CommandQueueTest, APayloadPastWhatASizeWordHoldsIsRefused) {
  // Pages that fault when read: a refused payload is never touched.
  for (const std::size_t bytes : {(std::size_t{1} << 32) + 8, std::size_t{0xFFFFFFFE}}) {
    SCOPED_TRACE(bytes);
    void* pages = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::uint32_t before = queue_.writePosition();
    queue_.appendBytes(9, {static_cast<const std::byte*>(pages), bytes});
    EXPECT_EQ(queue_.writePosition(), before);
    munmap(pages, bytes);
  }
  const std::byte small[3] = {std::byte{1}, std::byte{2}, std::byte{3}};
  queue_.appendBytes(9, small);
  queue_.waitIdle();
  const auto ran = executor_.ran();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].payload, (std::vector<std::byte>{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{0}}));
}

TEST_F(CommandQueueTest, FlushFromAnotherThreadLosesNothing) {
  constexpr std::uint32_t kRecords = 20000;
  std::thread resizer([&] {
    for (int i = 0; i < 200; ++i) {
      queue_.waitIdle([&] { (void)executor_.ran().size(); });
    }
  });
  for (std::uint32_t i = 0; i < kRecords; ++i) appendWord(1, i);
  resizer.join();
  queue_.waitIdle();
  const auto ran = executor_.ran();
  ASSERT_EQ(ran.size(), kRecords);
  for (std::uint32_t i = 0; i < kRecords; ++i) ASSERT_EQ(wordAt(ran[i].payload, 0), i);
}

TEST(GfxOpcodes, RenderLoopTreatment) {
  struct Case {
    std::uint32_t op;
    OpHandling handling;
  };
  const Case cases[] = {
      {1, OpHandling::Executed},    {18, OpHandling::Nothing},    {19, OpHandling::Nothing},
      {20, OpHandling::NotHandled}, {28, OpHandling::NotHandled}, {33, OpHandling::NotHandled},
      {36, OpHandling::NotHandled}, {66, OpHandling::NotHandled}, {6, OpHandling::Walked},
      {12, OpHandling::Walked},     {21, OpHandling::Walked},     {27, OpHandling::Walked},
      {29, OpHandling::Walked},     {30, OpHandling::Walked},     {32, OpHandling::Skipped},
      {31, OpHandling::Executed},   {64, OpHandling::Executed},   {70, OpHandling::Executed},
      {0, OpHandling::NotHandled},  {71, OpHandling::NotHandled}, {CommandQueue::kOutOfLineOp, OpHandling::NotHandled},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gfxOpHandling(c.op), c.handling) << "op " << c.op;
  }
}

}  // namespace
}  // namespace qlgfx
