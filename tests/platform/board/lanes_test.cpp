// The board's drawing lanes: a run draws every row of its work exactly
// once, on lane 0 (the caller's thread) and on workers of their own
// threads, and returns only once all are drawn; the same holds run after
// run, after the workers have fallen asleep, when the count changes between
// runs, for works up and down the screen and across row 0, and in a child
// of fork(), whose parent's workers are not its own (there the caller
// draws every row, and the lanes go at its exit without them). A row's
// band splits the rows so that each band's rows share one owner. A run of
// more bands than the lanes share draws on the caller's thread; a share
// that throws leaves the run only once no lane draws.
#include "board/lanes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qltest {
namespace {

using qlp::board::DrawingLanes;

// One run of `count` lanes over `rows`: whether each row was drawn once,
// each on the thread of the lane that drew it (lane 0 on this one), all
// before run returned.
bool drawsEveryRowOnce(DrawingLanes& lanes, unsigned count, const DrawingLanes::Rows& rows) {
  std::vector<std::atomic<unsigned>> drawn(static_cast<std::size_t>(rows.rows));
  std::atomic<bool> rightThread{true};
  std::array<std::thread::id, DrawingLanes::kMostLanes> threads{};
  const std::thread::id caller = std::this_thread::get_id();
  lanes.run(count, rows, [&](unsigned lane) {
    threads[lane] = std::this_thread::get_id();
    if ((lane == 0) != (threads[lane] == caller)) rightThread = false;
    lanes.eachBand(lane, [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t r = first; r <= last; ++r) drawn[static_cast<std::size_t>(r)].fetch_add(1);
    });
  });
  for (const auto& n : drawn) {
    if (n.load() != 1) return false;
  }
  return rightThread.load();
}

TEST(LanesTest, ARunDrawsEveryRowOnceAndWaitsForAll) {
  DrawingLanes lanes;
  // Runs back to back (the workers still spinning), after a pause that
  // puts them to sleep, and with counts that change from run to run.
  const struct {
    unsigned count;
    unsigned runs;
    int pauseMs;
  } cases[] = {{1, 3, 0}, {2, 300, 0}, {4, 300, 0}, {4, 3, 30}, {3, 200, 0}, {2, 3, 30}, {4, 1, 0}, {1, 2, 0}, {3, 2, 30}};
  const DrawingLanes::Rows works[] = {{0, 1, 480}, {479, -1, 480}, {7, 1, 1}, {6, 1, 3}, {5, -1, 6}, {-9, 1, 30},
                                      {13, -1, 40}, {1000, 1, 9}};
  for (const auto& c : cases) {
    for (unsigned r = 0; r < c.runs; ++r) {
      if (c.pauseMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
      for (const DrawingLanes::Rows& w : works) {
        ASSERT_TRUE(drawsEveryRowOnce(lanes, c.count, w))
            << c.count << " lanes, run " << r << ", rows from " << w.y0 << " by " << w.dir << ", " << w.rows << " rows";
      }
    }
  }
}

// Each band's rows lie in one band of the screen, consecutive bands in
// consecutive screen bands, and a band's owner is its screen band's.
TEST(LanesTest, ABandsRowsLieInOneScreenBandOfOneOwner) {
  const DrawingLanes::Rows works[] = {{0, 1, 480}, {479, -1, 480}, {6, 1, 3}, {5, -1, 6}, {-9, 1, 30}, {13, -1, 40}};
  for (const DrawingLanes::Rows& w : works) {
    const std::string where = "rows from " + std::to_string(w.y0) + " by " + std::to_string(w.dir);
    std::int64_t next = 0;
    for (std::uint32_t k = 0; k < w.bands(); ++k) {
      const auto [first, last] = w.rowsOf(k);
      EXPECT_EQ(first, next) << where << ", band " << k;
      EXPECT_LE(first, last) << where << ", band " << k;
      next = last + 1;
      const std::int64_t band = DrawingLanes::bandOf(w.y0 + w.dir * first);
      EXPECT_EQ(DrawingLanes::bandOf(w.y0 + w.dir * last), band) << where << ", band " << k;
      for (unsigned lanes : {1u, 2u, 3u, 4u}) {
        EXPECT_EQ(w.owner(k, lanes), static_cast<unsigned>(((band % lanes) + lanes) % lanes)) << where;
      }
    }
    EXPECT_EQ(next, w.rows) << where;
  }
}

TEST(LanesTest, AChildOfForkDrawsEveryRowWithoutItsParentsWorkers) {
  DrawingLanes lanes;
  const DrawingLanes::Rows rows{0, 1, 64};
  ASSERT_TRUE(drawsEveryRowOnce(lanes, 3, rows));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // a run that waits for its parent's workers never ends
    ::_exit(drawsEveryRowOnce(lanes, 3, rows) && drawsEveryRowOnce(lanes, 2, rows) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(drawsEveryRowOnce(lanes, 3, rows));
}

// A child that returns from main or calls exit() destroys its lanes in the
// exit sequence (a board lives as long as the process), also lanes whose
// workers are its parent's, with or without drawing on them first.
TEST(LanesTest, AChildOfForkExitsWithItsParentsLanes) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's allocator is not fork-safe while other threads
  // run: a child that frees memory at exit can wait for ever on a lock a
  // parent's worker held at the fork. The normal and ThreadSanitizer builds
  // run this case.
  GTEST_SKIP() << "not under the address sanitizer";
#endif
  const DrawingLanes::Rows rows{0, 1, 64};
  const struct {
    unsigned count;
    bool childDraws;
  } cases[] = {{2, false}, {3, false}, {4, false}, {4, true}};
  for (const auto& c : cases) {
    auto lanes = std::make_unique<DrawingLanes>();
    ASSERT_TRUE(drawsEveryRowOnce(*lanes, c.count, rows)) << c.count << " lanes";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(20);  // a join of a thread the child does not have may never end
      static std::unique_ptr<DrawingLanes> kept;
      kept = std::move(lanes);
      std::exit(c.childDraws && !drawsEveryRowOnce(*kept, c.count, rows) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.count << " lanes, child draws " << c.childDraws << ": status " << status;
    EXPECT_TRUE(drawsEveryRowOnce(*lanes, c.count, rows)) << c.count << " lanes";
  }
}

// More bands than kMostBands: the run draws every row on the caller's
// thread, whatever count it names.
TEST(LanesTest, ARunOfMoreBandsThanTheLanesShareDrawsOnTheCaller) {
  DrawingLanes lanes;
  const std::int64_t rows = std::int64_t{DrawingLanes::kMostBands} * DrawingLanes::kBandRows + 9;
  for (unsigned count : {1u, 4u}) {
    for (const DrawingLanes::Rows& w : {DrawingLanes::Rows{0, 1, rows}, DrawingLanes::Rows{rows, -1, rows}}) {
      ASSERT_TRUE(drawsEveryRowOnce(lanes, count, w)) << count << " lanes, by " << w.dir;
      ASSERT_TRUE(drawsEveryRowOnce(lanes, count, DrawingLanes::Rows{0, 1, 480})) << count << " lanes after";
    }
  }
}

// A share that throws, on the caller's thread or on a worker, while another
// lane draws: the run throws what it threw once no lane is inside its
// share, and the lanes draw as before after it.
TEST(LanesTest, AShareThatThrowsLeavesTheRunOnceNoLaneDraws) {
  DrawingLanes lanes;
  const DrawingLanes::Rows rows{0, 1, 64};
  for (const bool onWorker : {false, true}) {
    for (unsigned r = 0; r < 5; ++r) {
      std::atomic<unsigned> inside{0};
      std::atomic<bool> workerCame{false};
      std::atomic<bool> thrower{false};
      const auto share = [&](unsigned lane) {
        inside.fetch_add(1);
        if (lane != 0) {
          workerCame = true;
          if (onWorker && !thrower.exchange(true)) {
            inside.fetch_sub(1);
            throw std::runtime_error("worker");
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          inside.fetch_sub(1);
          return;
        }
        // The caller waits for a worker to come in (the count spans some
        // seconds of a loaded machine).
        for (unsigned i = 0; i < 20000 && !workerCame; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
        inside.fetch_sub(1);
        if (!onWorker) throw std::runtime_error("caller");
      };
      std::string what;
      try {
        lanes.run(4, rows, share);
      } catch (const std::runtime_error& e) {
        what = e.what();
      }
      ASSERT_TRUE(workerCame.load()) << "no worker came";
      EXPECT_EQ(inside.load(), 0u) << (onWorker ? "a worker" : "the caller") << " threw, run " << r;
      EXPECT_EQ(what, onWorker ? "worker" : "caller") << "run " << r;
      // The workers out before the next run starts.
      while (inside.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_TRUE(drawsEveryRowOnce(lanes, 4, rows)) << "run " << r;
    }
  }
}

}  // namespace
}  // namespace qltest
