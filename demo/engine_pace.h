// The pace of the board's engine during a run: at once (each kick runs in the
// thread that made it), in bursts (work is held and let go all together at a
// fixed period), or lagging (work is held and each kick runs a step later
// than it was made, from a thread of the engine's own or from a poll that
// finds it due). Held work holds the DMA input's slots, so a lagging engine
// holds the kickers back; their polls wait for the engine meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include "qlp/board/board.h"

namespace qldemo {

enum class Pace { AtOnce, Bursts, Lag };

// "at-once", "bursts", "lag".
std::optional<Pace> paceNamed(std::string_view name);
const char* paceName(Pace pace);

class EnginePace {
 public:
  // `step`: the period of the bursts, or how much later each kick runs.
  EnginePace(qlp::board::Board& board, Pace pace, std::chrono::microseconds step);
  // Lets the engine run everything it holds and go at once again.
  ~EnginePace();
  EnginePace(const EnginePace&) = delete;
  EnginePace& operator=(const EnginePace&) = delete;

  // The most kicks that waited at one time.
  std::size_t mostWaiting() const { return mostWaiting_; }

 private:
  void run();

  qlp::board::Board& board_;
  const Pace pace_;
  const std::chrono::microseconds step_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> mostWaiting_{0};
  std::thread engine_;
};

}  // namespace qldemo
