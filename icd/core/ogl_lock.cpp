// Reader/writer locks.
#include "core/ogl_lock.h"

#include <thread>

#include "icd/icd_context.h"

// Each lock is a critical section with two counters. An exclusive entrant keeps the section until
// it leaves, while a shared one takes it just long enough to count itself in or out. The scope
// classes pair each enter with its leave on one set of nesting depths.
OglLock _qlogl_locks[QL_LOCK_COUNT] = {};

namespace {
// Lock 1 keeps its shared depth at index 2 and its exclusive depth at index 3.
std::uint32_t& sharedDepth(std::uint32_t* depth, int lock) { return depth[2 * lock]; }
std::uint32_t& exclusiveDepth(std::uint32_t* depth, int lock) { return depth[2 * lock + 1]; }
}  // namespace

void _qlOgl_initLocks() {
  for (OglLock& lock : _qlogl_locks) {
    if (lock.waitingExclusive.load() != 0) continue;
    InitializeCriticalSection(&lock.section);
    lock.sharedHolders.store(0);
    lock.waitingExclusive.store(0);
  }
}

void _qlOgl_deleteLocks() {
  for (OglLock& lock : _qlogl_locks) {
    if (lock.section.lockObject != nullptr) DeleteCriticalSection(&lock.section);
  }
}

void _qlOgl_enterExclusive(int index, std::uint32_t* depth) {
  if (exclusiveDepth(depth, index)++ != 0) return;
  OglLock& lock = _qlogl_locks[index];
  EnterCriticalSection(&lock.section);
  while (lock.sharedHolders.load() != 0) {
    // The section must be given up here, since a shared holder needs it to count itself out. The
    // raised count keeps new shared entrants back meanwhile.
    lock.waitingExclusive.fetch_add(1);
    LeaveCriticalSection(&lock.section);
    while (lock.sharedHolders.load() != 0) std::this_thread::yield();
    EnterCriticalSection(&lock.section);
    lock.waitingExclusive.fetch_sub(1);
  }
}

void _qlOgl_leaveExclusive(int index, std::uint32_t* depth) {
  if (--exclusiveDepth(depth, index) != 0) return;
  LeaveCriticalSection(&_qlogl_locks[index].section);
}

void _qlOgl_enterShared(int index, std::uint32_t* depth) {
  if (sharedDepth(depth, index)++ != 0) return;
  OglLock& lock = _qlogl_locks[index];
  while (lock.waitingExclusive.load() != 0) std::this_thread::yield();
  EnterCriticalSection(&lock.section);
  lock.sharedHolders.fetch_add(1);
  LeaveCriticalSection(&lock.section);
}

void _qlOgl_leaveShared(int index, std::uint32_t* depth) {
  if (--sharedDepth(depth, index) != 0) return;
  OglLock& lock = _qlogl_locks[index];
  EnterCriticalSection(&lock.section);
  lock.sharedHolders.fetch_sub(1);
  LeaveCriticalSection(&lock.section);
}

// depth_ takes the address of ownDepth_ before that array is zeroed, but the body counts in it
// afterwards.
OglExclusiveLock::OglExclusiveLock(int lock, IcdContext* context)
    : lock_(lock), depth_(context != nullptr ? context->lockDepth : ownDepth_) {
  _qlOgl_enterExclusive(lock_, depth_);
}

OglExclusiveLock::~OglExclusiveLock() { _qlOgl_leaveExclusive(lock_, depth_); }

OglSharedLock::OglSharedLock(int lock, IcdContext* context)
    : lock_(lock), depth_(context != nullptr ? context->lockDepth : ownDepth_) {
  _qlOgl_enterShared(lock_, depth_);
}

OglSharedLock::~OglSharedLock() { _qlOgl_leaveShared(lock_, depth_); }
