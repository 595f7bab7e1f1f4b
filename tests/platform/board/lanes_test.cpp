// The board's drawing lanes: every run calls each lane's share once, lane 0
// on the caller's thread and every other on a thread of its own, and
// returns only once all have returned; the same holds after the workers
// have fallen asleep, when the count changes between runs, and in a child
// of fork(), whose parent's workers are not its own.
#include "board/lanes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace qltest {
namespace {

using qlp::board::DrawingLanes;

// One run of `count` lanes: whether each lane was called once, lane 0 on
// this thread and the others on distinct threads, all before run returned.
bool runsEveryLaneOnce(DrawingLanes& lanes, unsigned count) {
  std::array<std::atomic<unsigned>, DrawingLanes::kMostLanes> calls{};
  std::array<std::thread::id, DrawingLanes::kMostLanes> threads{};
  lanes.run(count, [&](unsigned lane) {
    // The last lanes take longest, so that run has to wait for them.
    if (lane + 1 == count) std::this_thread::sleep_for(std::chrono::microseconds(200));
    threads[lane] = std::this_thread::get_id();
    calls[lane].fetch_add(1);
  });
  std::set<std::thread::id> distinct;
  for (unsigned lane = 0; lane < DrawingLanes::kMostLanes; ++lane) {
    if (calls[lane].load() != (lane < count ? 1u : 0u)) return false;
    if (lane < count) distinct.insert(threads[lane]);
  }
  return threads[0] == std::this_thread::get_id() && distinct.size() == count;
}

TEST(LanesTest, EveryRunCallsEachLaneOnceAndWaitsForAll) {
  DrawingLanes lanes;
  // Runs back to back (the workers still spinning), after a pause that
  // puts them to sleep, and with counts that change from run to run.
  const struct {
    unsigned count;
    unsigned runs;
    int pauseMs;
  } cases[] = {{1, 3, 0}, {2, 500, 0}, {4, 500, 0}, {4, 3, 30}, {3, 200, 0}, {2, 3, 30}, {4, 1, 0}, {1, 2, 0}, {3, 2, 30}};
  for (const auto& c : cases) {
    for (unsigned r = 0; r < c.runs; ++r) {
      if (c.pauseMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
      ASSERT_TRUE(runsEveryLaneOnce(lanes, c.count)) << c.count << " lanes, run " << r;
    }
  }
}

TEST(LanesTest, AChildOfForkRunsOnLanesOfItsOwn) {
  DrawingLanes lanes;
  ASSERT_TRUE(runsEveryLaneOnce(lanes, 3));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // a run that waits for its parent's workers never ends
    ::_exit(runsEveryLaneOnce(lanes, 3) && runsEveryLaneOnce(lanes, 2) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(runsEveryLaneOnce(lanes, 3));
}

}  // namespace
}  // namespace qltest
