// The board's drawing lanes: its units that draw beside each other. Lane 0
// is the engine's own thread, the others workers of the board's own, made
// at the first run that needs them and joined when the board goes. A run
// hands every lane the same work, which each does for its own share (rows
// of its own), and returns once all have done it, so what is drawn does not
// depend on how the lanes were scheduled.
//
// A worker that waits for work spins a little (the next triangle usually
// comes soon) and then sleeps on an atomic until the next run wakes it; the
// engine's thread waits for the workers the same way. A process made by
// fork() has no workers: there every lane's share runs on the calling
// thread, one after another.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "qlp/export.h"

namespace qlp::board {

class QLP_API DrawingLanes {
 public:
  // The most lanes a board draws on.
  static constexpr unsigned kMostLanes = 16;
  // The default: the processors this process may run on, at most 4.
  static unsigned defaultCount();

  // The screen's rows fall in bands of kBandRows rows, which the lanes take
  // in turn: a row is always drawn by the same lane, whose cache keeps it.
  static constexpr std::int64_t kBandRows = 4;
  static std::int64_t bandOf(std::int64_t y) { return y >= 0 ? y / kBandRows : -((kBandRows - 1 - y) / kBandRows); }
  static unsigned laneOf(std::int64_t y, unsigned count) {
    const std::int64_t n = count;
    return static_cast<unsigned>(((bandOf(y) % n) + n) % n);
  }

  // The triangles' pixels (given as twice their area in square sub-pixels)
  // drawn on the lanes and on the engine's thread: each fill halves both,
  // so that they weigh what was drawn of late most.
  void drew(std::int64_t doubleArea, bool onLanes) { (onLanes ? lanePixels_ : ownPixels_) += static_cast<std::uint64_t>(doubleArea); }
  bool drewMost() const { return lanePixels_ >= ownPixels_; }
  void passFill() {
    lanePixels_ /= 2;
    ownPixels_ /= 2;
  }

  DrawingLanes();
  ~DrawingLanes();
  DrawingLanes(const DrawingLanes&) = delete;
  DrawingLanes& operator=(const DrawingLanes&) = delete;

  // Calls share(lane) for every lane 0 to count - 1 (at most kMostLanes),
  // lane 0 on the calling thread, and returns when every call has
  // returned. One lane runs share(0) alone, no worker made.
  template <class Share>
  void run(unsigned count, Share&& share) {
    if (count <= 1) {
      share(0u);
      return;
    }
    using Shared = std::remove_reference_t<Share>;
    runOn(count, [](void* context, unsigned lane) { (*static_cast<Shared*>(context))(lane); },
          const_cast<void*>(static_cast<const void*>(&share)));
  }

 private:
  using Call = void (*)(void*, unsigned);
  void runOn(unsigned count, Call call, void* context);
  // The workers of lanes 1 to count - 1, those of another count stopped
  // first; false where they cannot be had (a child of fork(), no threads).
  bool workersFor(unsigned count);
  void stop();
  void work(unsigned lane, std::uint32_t seen);

  std::uint64_t lanePixels_ = 0;
  std::uint64_t ownPixels_ = 0;
  std::vector<std::thread> workers_;
  std::uint64_t forks_ = 0;  // the process's forks when the workers were made
  // The run: its number (workers wait for the next), what to call, the
  // workers that have done it, and who sleeps.
  alignas(64) std::atomic<std::uint32_t> generation_{0};
  Call call_ = nullptr;
  void* context_ = nullptr;
  bool stopping_ = false;
  std::uint32_t workerCount_ = 0;
  alignas(64) std::atomic<std::uint32_t> done_{0};
  std::atomic<std::uint32_t> sleepers_{0};
  std::atomic<bool> waiting_{false};  // the running thread sleeps until done_ is full
};

}  // namespace qlp::board
