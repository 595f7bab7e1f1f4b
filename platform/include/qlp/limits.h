// Poll limits and timeout counts.
//
// Every wait loop on the board or on user input is bounded by a named limit
// with a default. Tests set limits small (one by name, or all at once with a
// cap) so that a stuck engine fails fast. A loop that reaches its limit counts
// one timeout under its name; tests read the counts.
//
//   inline constexpr qlp::PollLimit kResetPoll{"miniport.reset", 1000};
//   if (!qlp::pollUntil(kResetPoll, [&] { return (READ_REGISTER_ULONG(r) & 0x100) == 0; }))
//     return -1;
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "qlp/export.h"

namespace qlp {

// A named limit and its default number of polls.
struct PollLimit {
  const char* name;
  std::uint64_t defaultCount;
};

// The number of polls a loop under this limit may make now: the value set for
// its name, else its default; never more than the cap.
QLP_API std::uint64_t limitValue(const PollLimit& limit);

// Sets the limit of one name (until resetLimits).
QLP_API void setLimit(const std::string& name, std::uint64_t count);

// Caps every limit (0 removes the cap).
QLP_API void setLimitCap(std::uint64_t cap);

// Back to the defaults: no values set, no cap, all timeout counts zero.
QLP_API void resetLimits();

// Counts one timeout of a loop under this name.
QLP_API void countTimeout(const std::string& name);

// The timeouts counted under one name, and under all names.
QLP_API std::uint64_t timeoutCount(const std::string& name);
QLP_API std::uint64_t totalTimeouts();
// Every name with timeouts counted, and its count.
QLP_API std::map<std::string, std::uint64_t> timeoutCounts();

// Between two polls: returns at once, unless a board's engine holds kicks
// that a thread of its own runs later (Board::setPaced). Then nothing on the
// board changes until that thread runs one, and the call waits for it (a
// while at most). The number of polls a loop may make is the same.
QLP_API void pollPause();

// Calls `done` until it answers true, at most limitValue(limit) times. True
// when it did; at the limit the timeout is counted and the answer is false.
template <class Done>
bool pollUntil(const PollLimit& limit, Done&& done) {
  const std::uint64_t count = limitValue(limit);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (done()) return true;
    if (i + 1 < count) pollPause();
  }
  countTimeout(limit.name);
  return false;
}

}  // namespace qlp
