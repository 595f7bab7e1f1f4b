// Reader/writer locks. Three process-wide locks: 0 the context life cycle and
// the software drawable buffers (exclusive only), 1 the shared display-list
// name tables, 2 nothing. Entries nest per context: only the outermost entry
// of a context touches the lock. Writers go first: a shared entrant waits
// while an exclusive entrant waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "win32/kernel32.h"

struct IcdContext;

struct OglLock {
  CRITICAL_SECTION section;  // held for a whole exclusive entry
  std::atomic<LONG> sharedHolders;
  std::atomic<LONG> waitingExclusive;
};

inline constexpr int QL_LOCK_CONTEXTS = 0;
inline constexpr int QL_LOCK_LISTS = 1;
inline constexpr int QL_LOCK_SPARE = 2;
inline constexpr int QL_LOCK_COUNT = 3;

extern "C" __attribute__((visibility("default"))) OglLock _qlogl_locks[QL_LOCK_COUNT];

// Initialises every lock whose waiting count is 0 (process attach).
void _qlOgl_initLocks();
// Deletes the locks (the library is unloaded while the process goes on).
void _qlOgl_deleteLocks();

// Entry and leave with the nesting counts `depth` (an IcdContext's lockDepth:
// shared and exclusive depth of lock 0, then of lock 1, then of lock 2).
void _qlOgl_enterExclusive(int lock, std::uint32_t* depth);
void _qlOgl_leaveExclusive(int lock, std::uint32_t* depth);
void _qlOgl_enterShared(int lock, std::uint32_t* depth);
void _qlOgl_leaveShared(int lock, std::uint32_t* depth);

// Holds a lock exclusively for a scope, nesting in the context's counts. A
// null context has no counts to nest in: the lock is then entered outright.
class OglExclusiveLock {
 public:
  OglExclusiveLock(int lock, IcdContext* context);
  ~OglExclusiveLock();
  OglExclusiveLock(const OglExclusiveLock&) = delete;
  OglExclusiveLock& operator=(const OglExclusiveLock&) = delete;

 private:
  int lock_;
  std::uint32_t* depth_;
  std::uint32_t ownDepth_[2 * QL_LOCK_COUNT] = {};
};

// Holds a share of a lock for a scope, nesting in the context's counts in the
// same way.
class OglSharedLock {
 public:
  OglSharedLock(int lock, IcdContext* context);
  ~OglSharedLock();
  OglSharedLock(const OglSharedLock&) = delete;
  OglSharedLock& operator=(const OglSharedLock&) = delete;

 private:
  int lock_;
  std::uint32_t* depth_;
  std::uint32_t ownDepth_[2 * QL_LOCK_COUNT] = {};
};
