// The board's DMA engine: kicks, fences, read-back, hold mode, hostile kicks.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "board_fixture.h"
#include "qlp/limits.h"

namespace qltest {
namespace {

using namespace qlp::board;

using EngineTest = BoardTest;

TEST_F(EngineTest, KickedStreamExecutesAndWritesItsFence) {
  std::uint32_t end = put(0, {0x18CA2200, 1, 2, 3, 0x08CB0020, 5});
  end = put(end, fenceEntry(0x40, 7));
  windowHost[0x40 / 4] = 0x87654321;
  kick(0, end);

  EXPECT_EQ(windowHost[0x40 / 4], 7u);
  EXPECT_EQ(board->peek(0xCA2204), 2u);
  EXPECT_EQ(board->peek(0xCB0020), 5u);
  EXPECT_EQ(read(reg::kDmaStatus), reg::kDmaIdle);
  EXPECT_EQ(board->executedText(),
            "CA2200 00000001\nCA2204 00000002\nCA2208 00000003\nCB0020 00000005\n"
            "2D407C 00040041\n2D4080 00000007\n");
  EXPECT_TRUE(board->streamFaults().empty());
  EXPECT_TRUE(board->engineFaults().empty());
}

TEST_F(EngineTest, TransferStartsAtTheControlWordsOffset) {
  put(0x100, {0x08A00000, 0x11});
  put(0x108, fenceEntry(0, 3));
  kick(0x100, 8 + 64);
  EXPECT_EQ(board->peek(0xA00000), 0x11u);
  EXPECT_EQ(windowHost[0], 3u);
}

TEST_F(EngineTest, FenceStopsAtTheDestinationsByteCount) {
  // A destination of 8 bytes takes two words; the third is dropped.
  std::uint32_t end = put(0, {0x082D407C, 0x80011, 0x082D4080, 0xA, 0x082D4080, 0xB, 0x082D4080, 0xC});
  windowHost[0x10 / 4 + 2] = 0xEEEE;
  kick(0, end);
  EXPECT_EQ(windowHost[0x10 / 4], 0xAu);
  EXPECT_EQ(windowHost[0x10 / 4 + 1], 0xBu);
  EXPECT_EQ(windowHost[0x10 / 4 + 2], 0xEEEEu);
}

TEST_F(EngineTest, ReadBackModeWritesRegisterValuesThroughTheirTwins) {
  write(0xA00808, 0x5140880);
  write(0xA0080C, 0x8000);
  write(0xB00000, 0xB0);
  write(0xB00004, 0xB4);
  write(0xD22004, 1);
  write(0xD2201C, 0x123);  // the word of selection 1
  write(0xD22004, 0);
  write(0xD2201C, 0x456);

  // The destination comes in a kick of its own, as an indirect entry.
  std::vector<std::uint32_t> indirect = {0x082D407C, 0x200 | (64u << 16) | 1, (13u << 27) | 0x02EE2338};
  indirect.insert(indirect.end(), 13, 0x66666666);
  std::uint32_t program = put(0, indirect);
  kick(0, program);

  std::uint32_t end = put(program, {0x08922004, 0, 0x08A43030, 6,
                                    0x08920808, 0x66666666, 0x0892080C, 0x66666666,
                                    0x10B00000, 0x66666666, 0x66666666,
                                    0x08E43030, 4, 0x08D22004, 1, 0x08E43030, 6, 0x08D2201C, 0x66666666,
                                    0x08A43030, 4, 0x08A00000, 0x77, 0});
  kick(program, end - program);

  const std::uint32_t* image = windowHost + 0x200 / 4;
  EXPECT_EQ(image[0], 0x5140880u);
  EXPECT_EQ(image[1], 0x8000u);
  EXPECT_EQ(image[2], 0xB0u);
  EXPECT_EQ(image[3], 0xB4u);
  EXPECT_EQ(image[4], 0x123u);
  // The data words were not written; normal mode writes again.
  EXPECT_EQ(board->peek(0xA00808), 0x5140880u);
  EXPECT_EQ(board->peek(0xB00000), 0xB0u);
  EXPECT_EQ(board->peek(0xA00000), 0x77u);
  EXPECT_FALSE(board->readBackMode());
}

TEST_F(EngineTest, HoldModeKeepsTheFenceBackUntilReleased) {
  board->setHold(true);
  std::uint32_t first = put(0, fenceEntry(0, 1));
  std::uint32_t second = put(first, fenceEntry(0, 2));
  windowHost[0] = 0;
  kick(0, first);
  kick(first, second - first);

  EXPECT_EQ(windowHost[0], 0u);
  EXPECT_EQ(board->pendingKicks(), 2u);
  EXPECT_EQ(read(reg::kDmaStatus), 16u - 2 * 6);  // busy; each kick holds six input slots
  EXPECT_EQ(read(reg::kEngineStatus) & reg::kEngineBusy, reg::kEngineBusy);
  EXPECT_EQ(read(0x641400) & reg::kEngineBusy, reg::kEngineBusy);

  EXPECT_EQ(board->release(1), 1u);
  EXPECT_EQ(windowHost[0], 1u);
  EXPECT_TRUE(board->busy());
  board->setHold(false);
  EXPECT_EQ(windowHost[0], 2u);
  EXPECT_EQ(read(reg::kDmaStatus), reg::kDmaIdle);
  EXPECT_EQ(read(reg::kEngineStatus), 0u);
}

// Bits 0-7 of 0x641100 count the input slots free: each kick the engine has
// not taken holds its address writes and its control word (three slots with
// the short kick, six otherwise), so the kicker waits while five short kicks
// or two long ones are queued.
TEST_F(EngineTest, KicksTheEngineHasNotTakenHoldInputSlots) {
  struct Row {
    bool shortKick;
    unsigned pending;
    std::uint32_t status;           // with the kicks queued
    std::uint32_t afterOneTaken;    // once the engine took the first
  };
  const Row rows[] = {{false, 0, reg::kDmaIdle, reg::kDmaIdle},
                      {false, 1, 10, reg::kDmaIdle},
                      {false, 2, 4, 10},
                      {false, 3, 0, 4},
                      {true, 1, 13, reg::kDmaIdle},
                      {true, 5, 1, 4},
                      {true, 6, 0, 1}};
  for (const Row& row : rows) {
    BoardKnobs knobs = board->knobs();
    knobs.shortKick = row.shortKick;
    board->setKnobs(knobs);
    board->setHold(true);
    const std::uint32_t end = put(0, fenceEntry(0, 1));
    for (unsigned i = 0; i < row.pending; ++i) kick(0, end);
    const std::string kicks = std::to_string(row.pending) + (row.shortKick ? " short" : " long") + " kicks";
    EXPECT_EQ(read(reg::kDmaStatus), row.status) << kicks;
    board->release(1);
    EXPECT_EQ(read(reg::kDmaStatus), row.afterOneTaken) << kicks << ", one taken";
    board->setHold(false);
    EXPECT_EQ(read(reg::kDmaStatus), reg::kDmaIdle) << kicks << ", all taken";
  }
  // A stuck engine with nothing queued is busy with every slot free.
  BoardKnobs knobs = board->knobs();
  knobs.engineStuck = true;
  board->setKnobs(knobs);
  EXPECT_EQ(read(reg::kDmaStatus), 16u);
}

TEST_F(EngineTest, StuckEngineNeverRunsAndWaitsTimeOut) {
  BoardKnobs knobs = board->knobs();
  knobs.engineStuck = true;
  board->setKnobs(knobs);
  std::uint32_t end = put(0, fenceEntry(0, 9));
  kick(0, end);
  EXPECT_EQ(board->release(), 0u);
  EXPECT_EQ(windowHost[0], 0u);

  qlp::setLimitCap(50);
  const qlp::PollLimit idleWait{"test.idle", 0x7FFFFFFE};
  EXPECT_FALSE(qlp::pollUntil(idleWait, [&] { return read(reg::kDmaStatus) == reg::kDmaIdle; }));
  EXPECT_EQ(qlp::timeoutCount("test.idle"), 1u);

  knobs.engineStuck = false;
  board->setKnobs(knobs);
  EXPECT_EQ(board->pendingKicks(), 0u);
  EXPECT_EQ(windowHost[0], 9u);
}

// While a thread of the caller's own runs the held kicks (a paced engine),
// a poll loop waits between its polls for the engine's next kick: a few
// polls outlast a slow engine. Where nothing would run the work (the
// engine stuck, nothing held, nobody pacing) the polls go on at once and a
// loop ends at its bound as fast as before.
TEST_F(EngineTest, PollsWaitForAPacedEngineAndNothingElse) {
  using Clock = std::chrono::steady_clock;
  struct Row {
    const char* what;
    bool paced;
    bool stuck;
    bool kicked;
    bool released;  // a thread runs the held kick a while later
  };
  const Row rows[] = {{"paced, a kick held", true, false, true, true},
                      {"paced, the engine stuck", true, true, true, false},
                      {"paced, nothing held", true, false, false, false},
                      {"held, nobody pacing", false, false, true, false}};
  constexpr auto kLate = std::chrono::milliseconds(60);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    windowHost[0] = 0;
    BoardKnobs knobs = board->knobs();
    knobs.engineStuck = row.stuck;
    board->setKnobs(knobs);
    board->setHold(true);
    board->setPaced(row.paced);
    const std::uint32_t end = put(0, fenceEntry(0, 7));
    if (row.kicked) kick(0, end);
    const Clock::time_point began = Clock::now();
    std::thread engine;
    if (row.released) {
      engine = std::thread([&] {
        std::this_thread::sleep_until(began + kLate);
        board->release(1);
      });
    }
    const qlp::PollLimit fenceWait{"test.pacedFence", row.released ? 3u : 200u};
    const bool reached = qlp::pollUntil(fenceWait, [&] { return windowHost[0] == 7; });
    const Clock::duration took = Clock::now() - began;
    if (engine.joinable()) engine.join();
    EXPECT_EQ(reached, row.released);
    // 200 polls that each waited would take seconds.
    if (!row.released) {
      EXPECT_LT(took, std::chrono::seconds(2));
    }
    board->setPaced(false);
    knobs.engineStuck = false;
    board->setKnobs(knobs);
    board->setHold(false);
  }
}

// The pacing thread waits for a held kick and learns when it was made; its
// wait ends when pacing does.
TEST_F(EngineTest, APacedEngineIsToldOfEachHeldKick) {
  using Clock = std::chrono::steady_clock;
  board->setHold(true);
  board->setPaced(true);
  EXPECT_EQ(board->waitForHeldKick(std::chrono::milliseconds(1)), std::nullopt);
  const Clock::time_point before = Clock::now();
  const std::uint32_t end = put(0, fenceEntry(0, 1));
  kick(0, end);
  const std::optional<Clock::time_point> made = board->waitForHeldKick(std::chrono::seconds(10));
  ASSERT_TRUE(made.has_value());
  EXPECT_GE(*made, before);
  EXPECT_LE(*made, Clock::now());
  EXPECT_EQ(board->release(1), 1u);

  std::thread ending([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    board->setPaced(false);
  });
  const Clock::time_point waited = Clock::now();
  EXPECT_EQ(board->waitForHeldKick(std::chrono::seconds(30)), std::nullopt);
  EXPECT_LT(Clock::now() - waited, std::chrono::seconds(10));
  ending.join();
  board->setHold(false);
}

// With a lag, a held kick is due that long after it was made: not before,
// never while the engine is stuck, and not once pacing ends.
TEST_F(EngineTest, ALaggingEnginesKickIsDueALagAfterItWasMade) {
  using Clock = std::chrono::steady_clock;
  // A lag well above a busy machine's preemptions, and the check that the
  // kick is not due yet made only with room to spare before it is.
  constexpr auto kLag = std::chrono::milliseconds(200);
  constexpr auto kRoom = std::chrono::milliseconds(150);
  board->setHold(true);
  board->setPaced(true, kLag);
  EXPECT_FALSE(board->releaseDue());
  EXPECT_EQ(board->nextDue(), std::nullopt);
  const Clock::time_point before = Clock::now();
  kick(0, put(0, fenceEntry(0, 4)));
  const std::optional<Clock::time_point> due = board->nextDue();
  ASSERT_TRUE(due.has_value());
  EXPECT_GE(*due, before + kLag);
  EXPECT_LE(*due, Clock::now() + kLag);
  if (Clock::now() + kRoom < *due) {
    EXPECT_FALSE(board->releaseDue());
  }
  BoardKnobs knobs = board->knobs();
  knobs.engineStuck = true;
  board->setKnobs(knobs);
  std::this_thread::sleep_until(*due);
  EXPECT_FALSE(board->releaseDue());
  EXPECT_EQ(board->nextDue(), std::nullopt);
  knobs.engineStuck = false;
  board->setKnobs(knobs);
  EXPECT_TRUE(board->releaseDue());
  EXPECT_EQ(windowHost[0], 4u);
  EXPECT_FALSE(board->releaseDue());

  kick(0, put(0, fenceEntry(0, 5)));
  board->setPaced(false);
  EXPECT_EQ(board->nextDue(), std::nullopt);
  std::this_thread::sleep_for(kLag);
  EXPECT_FALSE(board->releaseDue());
  board->setHold(false);
  EXPECT_EQ(windowHost[0], 5u);
}

// A poll loop that finds a lagging engine's held kick due, or about to be,
// runs it itself: no pacing thread is needed, and the kick still runs no
// sooner than its lag. A kick due much later is left to the pacing thread,
// and a stuck engine's polls go on at once as before.
TEST_F(EngineTest, PollsRunALaggingEnginesDueKick) {
  using Clock = std::chrono::steady_clock;
  struct Row {
    const char* what;
    std::chrono::microseconds lag;
    bool stuck;
    bool reached;  // within three polls, no pacing thread
  };
  const Row rows[] = {{"due at once", std::chrono::microseconds(1), false, true},
                      {"due a little later", std::chrono::microseconds(100), false, true},
                      {"due much later", std::chrono::milliseconds(900), false, false},
                      {"the engine stuck", std::chrono::microseconds(100), true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    windowHost[0] = 0;
    BoardKnobs knobs = board->knobs();
    knobs.engineStuck = row.stuck;
    board->setKnobs(knobs);
    board->setHold(true);
    board->setPaced(true, row.lag);
    const Clock::time_point before = Clock::now();
    kick(0, put(0, fenceEntry(0, 9)));
    const qlp::PollLimit fenceWait{"test.laggedFence", 3u};
    const bool reached = qlp::pollUntil(fenceWait, [&] { return windowHost[0] == 9; });
    const Clock::time_point after = Clock::now();
    EXPECT_EQ(reached, row.reached);
    if (reached) {
      EXPECT_GE(after - before, row.lag);
    }
    EXPECT_LT(after - before, std::chrono::seconds(2));
    board->setPaced(false);
    knobs.engineStuck = false;
    board->setKnobs(knobs);
    board->setHold(false);
    EXPECT_EQ(windowHost[0], 9u);
  }
}

// An engine no longer stuck runs what waited at once, in the order it was
// made, before anything kicked later (held work stays held).
TEST_F(EngineTest, AnEngineNoLongerStuckRunsWhatWaitedFirst) {
  BoardKnobs knobs = board->knobs();
  knobs.engineStuck = true;
  board->setKnobs(knobs);
  std::uint32_t end = 0;
  for (std::uint32_t n = 1; n <= 3; ++n) {
    const std::uint32_t start = end;
    end = put(start, fenceEntry(0, n));
    kick(start, end - start);
  }
  board->setHold(true);
  knobs.engineStuck = false;
  board->setKnobs(knobs);
  EXPECT_EQ(board->pendingKicks(), 3u);
  board->setHold(false);
  const std::uint32_t start = end;
  end = put(start, fenceEntry(0, 4));
  kick(start, end - start);
  EXPECT_EQ(windowHost[0], 4u);
  knobs.engineStuck = true;
  board->setKnobs(knobs);
  end = put(0, fenceEntry(0, 5));
  kick(0, end);
  knobs.engineStuck = false;
  board->setKnobs(knobs);
  std::vector<std::uint32_t> fences;
  for (const RegWrite& write : board->executedWrites()) {
    if (write.reg == reg::kWriteBackData) fences.push_back(write.value);
  }
  EXPECT_EQ(fences, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(board->pendingKicks(), 0u);
  EXPECT_EQ(windowHost[0], 5u);
}

TEST_F(EngineTest, GroupContinuesIntoTheNextKick) {
  std::uint32_t first = put(0, {0x08A00000, 1, 0x18CA2200, 10});
  std::uint32_t second = put(first, {20, 30});
  kick(0, first);
  EXPECT_EQ(board->peek(0xCA2200), 10u);
  ASSERT_EQ(board->streamFaults().size(), 1u);  // unfinished while idle
  kick(first, second - first);
  EXPECT_EQ(board->peek(0xCA2204), 20u);
  EXPECT_EQ(board->peek(0xCA2208), 30u);
  EXPECT_TRUE(board->streamFaults().empty());
}

TEST_F(EngineTest, FillerFormIsSkippedAndBrokenHeadersAreReported) {
  std::uint32_t end = put(0, {0x12EE2338, 0x08A00000, 0x08A00004, 0x09A0000C, 0x44, 0});
  kick(0, end);
  EXPECT_EQ(board->peek(0xA00000), 0u);
  EXPECT_EQ(board->peek(0xA0000C), 0u);
  auto faults = board->streamFaults();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].word, 3u);
}

TEST_F(EngineTest, HostileKicksAreRefusedWithoutAHostFault) {
  struct Case {
    const char* name;
    PhysAddr page;
    std::uint32_t offset;
    std::uint32_t length;
  };
  const Case cases[] = {
      {"address beyond memory", 0x30000000, 0, 64},
      {"length past the end of RAM", kRamBase + kRamSize - 0x1000, 0xFF8, 64},
      {"register range", registerBarOf(0), 0, 64},
      {"page after the last 4 GB page", 0xFFFFF000, 0xFFF8, 0xFFF8},
  };
  for (const Case& c : cases) {
    board->clearFaults();
    board->clearLog();
    kickAt(c.page, c.offset, c.length);
    EXPECT_EQ(board->engineFaults().size(), 1u) << c.name;
    EXPECT_TRUE(board->executedWords().empty()) << c.name;
  }
  // The engine still works.
  std::uint32_t end = put(0, fenceEntry(0, 4));
  kick(0, end);
  EXPECT_EQ(windowHost[0], 4u);
}

TEST_F(EngineTest, WriteBackOutsideTheWindowIsDropped) {
  // 16 bytes from offset 0xFFF8: two words fit, the rest lies past the window.
  std::uint32_t end = put(0, {0x082D407C, 0xFFF8 | (16u << 16) | 1, 0x082D4080, 1, 0x082D4080, 2,
                              0x082D4080, 3, 0x082D4080, 4});
  std::uint32_t afterWindow;
  machine->readPhysical(window + 0x10000, &afterWindow, 4);
  kick(0, end);
  EXPECT_EQ(windowHost[0xFFF8 / 4], 1u);
  EXPECT_EQ(windowHost[0xFFFC / 4], 2u);
  std::uint32_t now;
  machine->readPhysical(window + 0x10000, &now, 4);
  EXPECT_EQ(now, afterWindow);
  EXPECT_EQ(board->engineFaults().size(), 1u);

  // A window that names no memory.
  board->clearFaults();
  write(reg::kWriteBackStart, 0xF0000001);
  write(reg::kWriteBackEnd, 0xF0010001);
  end = put(0, fenceEntry(0, 5));
  kick(0, end);
  EXPECT_EQ(board->engineFaults().size(), 1u);
}

TEST_F(EngineTest, ResetDropsQueuedWorkAndReadBackMode) {
  board->setHold(true);
  std::uint32_t end = put(0, {0x08A43030, 6, 0x18CA2200, 1});
  kick(0, end);
  board->release();
  EXPECT_TRUE(board->readBackMode());
  end = put(0, fenceEntry(0, 8));
  kick(0, end);
  write(reg::kEngineControl, reg::kEngineReset);
  EXPECT_EQ(board->pendingKicks(), 0u);
  EXPECT_FALSE(board->readBackMode());
  board->setHold(false);
  // The parser starts afresh: the next kick is not taken as data.
  write(reg::kWriteBackDestination, 0);
  end = put(0, fenceEntry(0, 6));
  kick(0, end);
  EXPECT_EQ(windowHost[0], 6u);
  EXPECT_EQ(board->peek(0xCA2204), 0u);
}

TEST_F(EngineTest, AResetInAKickDropsTheRestWhichTheCheckerStillReads) {
  // Words 0-1 a position word, 2-3 the reset, 4 a header with reserved
  // bits (its data word 5 skipped), 6-7 another position word.
  std::uint32_t end = put(0, {makeHeader(1, 0xCA2200), 5, makeHeader(1, reg::kEngineControl), reg::kEngineReset,
                              makeHeader(1, 0xCA2204) | 1u << 24, 7, makeHeader(1, 0xCA2204), 9});
  kick(0, end);
  EXPECT_EQ(board->peek(0xCA2200), 5u);
  EXPECT_EQ(board->peek(0xCA2204), 0u);
  std::vector<StreamFault> faults = board->streamFaults();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].word, 4u);
  // The next kick is parsed afresh, its words counted from 0.
  end = put(0, {makeHeader(1, 0xCA2204) | 1u << 24, 7, makeHeader(1, 0xCA2204), 9});
  kick(0, end);
  EXPECT_EQ(board->peek(0xCA2204), 9u);
  faults = board->streamFaults();
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[1].word, 0u);
}

TEST_F(EngineTest, LogRecordsAccessesAndEngineWritesInOrder) {
  board->clearLog();
  write(0xA00818, 0x10);
  read(0x920808);
  std::uint32_t end = put(0, {0x08A00858, 80, 0});
  end = put(end, {0});
  kick(0, end);
  const std::vector<LogEntry> log = board->log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], (LogEntry{Access::Write, 4, 0xA00818, 0x10}));
  EXPECT_EQ(log[1], (LogEntry{Access::Read, 4, 0x920808, 0}));
  EXPECT_EQ(log.back(), (LogEntry{Access::EngineWrite, 4, 0xA00858, 80}));
  EXPECT_EQ(board->executedWords(), (std::vector<std::uint32_t>{0x08A00858, 80, 0, 0}));
  board->clearLog();
  EXPECT_TRUE(board->log().empty());
  EXPECT_TRUE(board->executedWrites().empty());

  // With reads left out, writes and engine writes are logged all the same.
  board->setLogReads(false);
  write(0xA00818, 0x20);
  read(0x920808);
  kick(0, end);
  EXPECT_EQ(board->log().size(), 1u + 6 + 1);  // the write, the kick's six writes, the engine's write
  EXPECT_EQ(board->log().front(), (LogEntry{Access::Write, 4, 0xA00818, 0x20}));
  EXPECT_EQ(board->log().back(), (LogEntry{Access::EngineWrite, 4, 0xA00858, 80}));
  board->setLogReads(true);
  read(0x920808);
  EXPECT_EQ(board->log().back(), (LogEntry{Access::Read, 4, 0x920808, 0}));
}

}  // namespace
}  // namespace qltest
