// The engine's own thread: it lets held kicks run in bursts or one by one.
#include "engine_pace.h"

#include <algorithm>

namespace qldemo {

std::optional<Pace> paceNamed(std::string_view name) {
  for (Pace pace : {Pace::AtOnce, Pace::Bursts, Pace::Lag}) {
    if (name == paceName(pace)) return pace;
  }
  return std::nullopt;
}

const char* paceName(Pace pace) {
  switch (pace) {
    case Pace::AtOnce:
      return "at-once";
    case Pace::Bursts:
      return "bursts";
    case Pace::Lag:
      return "lag";
  }
  return "?";
}

EnginePace::EnginePace(qlp::board::Board& board, Pace pace, std::chrono::microseconds step)
    : board_(board), pace_(pace), step_(step) {
  if (pace_ == Pace::AtOnce) return;
  board_.setHold(true);
  engine_ = std::thread([this] { run(); });
}

EnginePace::~EnginePace() {
  stop_ = true;
  if (engine_.joinable()) engine_.join();
  if (pace_ != Pace::AtOnce) board_.setHold(false);
}

void EnginePace::run() {
  while (!stop_) {
    const std::size_t waiting = board_.pendingKicks();
    mostWaiting_ = std::max(mostWaiting_.load(), waiting);
    if (pace_ == Pace::Bursts) {
      std::this_thread::sleep_for(step_);
      board_.release();
    } else if (waiting == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(10));
    } else {
      // The oldest kick waited at least one step before the engine takes it.
      std::this_thread::sleep_for(step_);
      board_.release(1);
    }
  }
}

}  // namespace qldemo
