// Named poll limits and the timeout counts.
#include "qlp/limits.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace qlp {
namespace {
// Holds poll limits that can be overridden by name or lowered together by one cap, and counts
// timeouts by name. One mutex guards both maps and the cap. The setters also update an atomic flag
// inside the lock, which lets limitValue skip the mutex while nothing is overridden. Counting a
// timeout does not change a limit.
struct LimitState {
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> values;
  std::map<std::string, std::uint64_t, std::less<>> timeouts;
  std::uint64_t cap = 0;
  // No value set and no cap: every limit is its default, read without the
  // lock (every poll asks).
  std::atomic<bool> defaults{true};
};

LimitState& state() {
  static LimitState& s = *new LimitState;
  return s;
}
}  // namespace

std::uint64_t limitValue(const PollLimit& limit) {
  LimitState& s = state();
  if (s.defaults.load(std::memory_order_acquire)) return limit.defaultCount;
  std::lock_guard lock(s.mutex);
  std::uint64_t count = limit.defaultCount;
  if (auto it = s.values.find(std::string_view(limit.name)); it != s.values.end()) count = it->second;
  // The cap only lowers: with a cap of 200, a limit of 1000 becomes 200 and one of 50 stays 50.
  if (s.cap != 0) count = std::min(count, s.cap);
  return count;
}

void setLimit(const std::string& name, std::uint64_t count) {
  LimitState& s = state();
  std::lock_guard lock(s.mutex);
  s.values[name] = count;
  s.defaults.store(false, std::memory_order_release);
}

void setLimitCap(std::uint64_t cap) {
  LimitState& s = state();
  std::lock_guard lock(s.mutex);
  s.cap = cap;
  // Removing the cap brings back the lock-free path only if no limit was set by name.
  s.defaults.store(s.values.empty() && cap == 0, std::memory_order_release);
}

void resetLimits() {
  LimitState& s = state();
  std::lock_guard lock(s.mutex);
  s.values.clear();
  s.timeouts.clear();
  s.cap = 0;
  s.defaults.store(true, std::memory_order_release);
}

void countTimeout(const std::string& name) {
  LimitState& s = state();
  std::lock_guard lock(s.mutex);
  ++s.timeouts[name];
}

std::uint64_t timeoutCount(const std::string& name) {
  LimitState& s = state();
  std::lock_guard lock(s.mutex);
  // Unlike indexing, find adds no entry for a name that has not timed out.
  auto it = s.timeouts.find(name);
  return it == s.timeouts.end() ? 0 : it->second;
}

std::uint64_t totalTimeouts() {
  LimitState& s = state();
  std::lock_guard lock(s.mutex);
  std::uint64_t total = 0;
  for (const auto& [name, count] : s.timeouts) total += count;
  return total;
}

std::map<std::string, std::uint64_t> timeoutCounts() {
  LimitState& s = state();
  std::lock_guard lock(s.mutex);
  // Built as a new map, since the stored one has a different comparator type.
  return {s.timeouts.begin(), s.timeouts.end()};
}

}  // namespace qlp
