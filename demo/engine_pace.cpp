// The engine's own thread: it lets held kicks run in bursts or one by one.
#include "engine_pace.h"

#include <sys/prctl.h>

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
  // A lagging kick is due a step after it was made: a poll that finds it
  // due runs it at once, without waiting for this thread to wake.
  board_.setPaced(true, pace_ == Pace::Lag ? step_ : std::chrono::microseconds{0});
  engine_ = std::thread([this] { run(); });
}

EnginePace::~EnginePace() {
  stop_ = true;
  if (pace_ == Pace::AtOnce) return;
  board_.setPaced(false);  // wakes the engine's thread
  engine_.join();
  board_.setHold(false);
}

void EnginePace::run() {
  // The steps are to the microsecond: the thread's sleeps end when asked,
  // not up to the system's default slack later.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // How long the thread waits for a kick before it looks whether to stop.
  constexpr std::chrono::milliseconds kIdleWait{100};
  while (!stop_) {
    if (pace_ == Pace::Bursts) {
      mostWaiting_ = std::max(mostWaiting_.load(), board_.pendingKicks());
      std::this_thread::sleep_for(step_);
      board_.release();
      continue;
    }
    // Each kick runs one step after it was made, the oldest first.
    const std::optional<std::chrono::steady_clock::time_point> made = board_.waitForHeldKick(kIdleWait);
    if (!made) continue;
    mostWaiting_ = std::max(mostWaiting_.load(), board_.pendingKicks());
    std::this_thread::sleep_until(*made + step_);
    if (step_.count() <= 0) {
      board_.release(1);  // a lag of no time: the board calls nothing due
    } else {
      board_.releaseDue();  // unless a poll ran it meanwhile
    }
  }
}

}  // namespace qldemo
