// The log of the operations whose engine work is still to be written: the
// last calls, in a ring that lives in the image's data.
#include <algorithm>
#include <type_traits>

#include "ogl_image.h"

namespace qlkx {
namespace {

struct DeferredLog {
  DeferredCall calls[kDeferredLogEntries];
  std::size_t count;  // calls logged since the last clear
};

constinit DeferredLog g_log = {};
static_assert(std::is_trivially_destructible_v<DeferredLog>);

}  // namespace

void logDeferred(const OglBoard& board, Deferred what, std::initializer_list<LONG> args) {
  DeferredCall call{what, board.record != nullptr ? board.record->info.boardIndex : std::uint8_t{0}, {}};
  std::copy_n(args.begin(), std::min(args.size(), std::size(call.args)), call.args);
  g_log.calls[g_log.count % kDeferredLogEntries] = call;
  ++g_log.count;
}

std::vector<DeferredCall> deferredCalls() {
  std::lock_guard lock(imageLock());
  const std::size_t kept = std::min(g_log.count, kDeferredLogEntries);
  std::vector<DeferredCall> calls;
  calls.reserve(kept);
  for (std::size_t i = g_log.count - kept; i < g_log.count; ++i) calls.push_back(g_log.calls[i % kDeferredLogEntries]);
  return calls;
}

void clearDeferredCalls() {
  std::lock_guard lock(imageLock());
  g_log.count = 0;
}

}  // namespace qlkx
