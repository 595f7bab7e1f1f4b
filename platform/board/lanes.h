// The board's drawing lanes: its units that draw beside each other. Lane 0
// is the engine's own thread, the others workers of the board's own, made
// at the first run that needs them and joined when the board goes.
//
// A run's work is a number of bands of rows. Each lane that takes part
// draws first the bands it owns (a screen row is always owned by the same
// lane, so that its cache keeps it), then any band still left; every band
// is drawn by exactly one lane, and no two bands share a row, so what is
// drawn does not depend on which lane drew it. The engine's thread takes
// part in every run and draws whatever the workers have not taken: a worker
// that is slow to come (asleep, or its processor busy) only leaves it more
// to do, and one that comes after the run has ended does nothing.
//
// A worker that waits for work spins a little (the next large triangle
// usually comes soon) and then sleeps on an atomic until the next run wakes
// it; the engine's thread waits for workers still drawing the same way. In
// a process made by fork() the engine's thread draws every band itself.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "qlp/export.h"

namespace qlp::board {

class QLP_API DrawingLanes {
 public:
  // The most lanes a board draws on, and the most bands of a run.
  static constexpr unsigned kMostLanes = 16;
  static constexpr std::uint32_t kMostBands = 4096;
  // The default: the processors this process may run on, at most 4.
  static unsigned defaultCount();

  // The screen's rows fall in bands of kBandRows rows, which the lanes own
  // in turn.
  static constexpr std::int64_t kBandRows = 4;
  static std::int64_t bandOf(std::int64_t y) { return y >= 0 ? y / kBandRows : -((kBandRows - 1 - y) / kBandRows); }

  // `rows` rows of a work, the first on screen row y0, each next one dir
  // (+1 or -1) rows further: the bands they fall in, in order, the rows
  // [first, last] (0 the work's first) of each, and its owner.
  struct Rows {
    std::int64_t y0;
    std::int64_t dir;
    std::int64_t rows;

    std::uint32_t bands() const {
      const std::int64_t d = bandOf(y0 + dir * (rows - 1)) - bandOf(y0);
      return static_cast<std::uint32_t>((d < 0 ? -d : d) + 1);
    }
    std::pair<std::int64_t, std::int64_t> rowsOf(std::uint32_t k) const {
      const std::int64_t top = (bandOf(y0) + dir * k) * kBandRows;  // the band's first screen row
      const std::int64_t a = dir > 0 ? top - y0 : y0 - (top + kBandRows - 1);
      const std::int64_t b = dir > 0 ? top + kBandRows - 1 - y0 : y0 - top;
      return {a < 0 ? 0 : a, b > rows - 1 ? rows - 1 : b};
    }
    unsigned owner(std::uint32_t k, unsigned lanes) const {
      const std::int64_t n = lanes;
      return static_cast<unsigned>(((bandOf(y0) + dir * k) % n + n) % n);
    }
  };

  // The triangles' pixels (given as twice their area in square sub-pixels)
  // drawn on the lanes and on the engine's thread: each fill halves both,
  // so that they weigh what was drawn of late most.
  void drew(std::int64_t doubleArea, bool onLanes) {
    (onLanes ? lanePixels_ : ownPixels_) += static_cast<std::uint64_t>(doubleArea);
  }
  bool drewMost() const { return lanePixels_ >= ownPixels_; }
  void passFill() {
    lanePixels_ /= 2;
    ownPixels_ /= 2;
  }

  DrawingLanes();
  ~DrawingLanes();
  DrawingLanes(const DrawingLanes&) = delete;
  DrawingLanes& operator=(const DrawingLanes&) = delete;

  // Runs a work of `rows` on `count` lanes (at most kMostLanes, its bands
  // at most kMostBands): share(lane) is called on lane 0 (the calling
  // thread) and on each worker that comes while the run lasts, and draws
  // the bands eachBand hands it. Returns when every band is drawn and no
  // lane is in share. Where a share throws, run throws what the first
  // share that threw threw (lane 0's first), once no lane is in share.
  template <class Share>
  void run(unsigned count, const Rows& rows, Share&& share) {
    using Shared = std::remove_reference_t<Share>;
    runOn(count, rows, [](void* context, unsigned lane) { (*static_cast<Shared*>(context))(lane); },
          const_cast<void*>(static_cast<const void*>(&share)));
  }

  // Inside share(lane): the next band the lane takes, first its own, then
  // any left (from the last band back), its rows in [first, last]; false
  // when none is left. `at` starts at 0 and is the lane's own.
  bool nextBand(unsigned lane, std::uint32_t& at, std::int64_t& first, std::int64_t& last) {
    const std::uint32_t n = rows_.bands();
    if (count_ == 1) {
      // Lane 0 alone takes the bands in order and claims none (a run of
      // more than kMostBands bands is drawn so).
      if (at >= n) return false;
      std::tie(first, last) = rows_.rowsOf(at++);
      return true;
    }
    for (; at < 2 * n; ++at) {
      const std::uint32_t k = at < n ? at : 2 * n - 1 - at;
      if ((at >= n || rows_.owner(k, count_) == lane) && claim(k)) {
        ++at;
        std::tie(first, last) = rows_.rowsOf(k);
        return true;
      }
    }
    return false;
  }
  // draw(first, last) for each band nextBand hands the lane.
  template <class Draw>
  void eachBand(unsigned lane, Draw&& draw) {
    std::uint32_t at = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    while (nextBand(lane, at, first, last)) draw(first, last);
  }

 private:
  using Call = void (*)(void*, unsigned);
  void runOn(unsigned count, const Rows& rows, Call call, void* context);
  // Band k taken by the caller for the running run: true once, for one
  // lane.
  bool claim(std::uint32_t k) {
    assert(k < kMostBands);
    std::uint64_t seen = claims_[k].load(std::memory_order_relaxed);
    return seen != run_ && claims_[k].compare_exchange_strong(seen, run_, std::memory_order_relaxed);
  }
  // The workers of lanes 1 to count - 1, those of another count stopped
  // first; false where they cannot be had (no threads, a child of fork()).
  bool workersFor(unsigned count);
  // In a child of fork(): the workers, its parent's threads, forgotten, and
  // true.
  bool forgetParents();
  void stop();
  // A worker's loop: `seen` the generation and `joined` the run published
  // when it was made.
  void work(unsigned lane, std::uint32_t seen, std::uint64_t joined);

  std::uint64_t lanePixels_ = 0;
  std::uint64_t ownPixels_ = 0;
  std::vector<std::thread> workers_;
  std::uint64_t forks_ = 0;  // the process's forks when the workers were made
  // The running run: its number (from 1), lanes, rows and call, set before
  // it is published; each band's claim (the number of the run that took it
  // last).
  std::uint64_t run_ = 0;
  unsigned count_ = 1;
  Rows rows_{0, 1, 0};
  Call call_ = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> stopping_{false};
  // What the first worker's share that threw in the running run threw.
  std::mutex thrownLock_;
  std::exception_ptr thrown_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> claims_;
  // Published runs (workers wake on its change), the run published last
  // and the last one ended; the workers inside a run, those asleep, and
  // whether the engine's thread sleeps until none is inside.
  alignas(64) std::atomic<std::uint32_t> generation_{0};
  std::atomic<std::uint64_t> published_{0};
  std::atomic<std::uint64_t> ended_{0};
  alignas(64) std::atomic<std::uint32_t> inside_{0};
  std::atomic<std::uint32_t> sleepers_{0};
  std::atomic<bool> waiting_{false};
};

}  // namespace qlp::board
