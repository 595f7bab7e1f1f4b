// Reader/writer locks: nesting per context, writers first.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ogl_lock.h"
#include "icd_harness.h"

namespace {

// The tests work on the process-wide lock table, so each one has to leave as often as it enters,
// or the next user of that lock is affected.
class Locks : public ::testing::Test {
 protected:
  void SetUp() override { icdtest::attachOnce(); }

  // Events in the order they happened.
  void note(const std::string& event) {
    // The waiting threads and the test itself all append here, so the vector needs its own mutex.
    std::lock_guard lock(mutex);
    events.push_back(event);
  }

  std::mutex mutex;
  std::vector<std::string> events;
};

// The depth array keeps a nesting count for each lock: the contexts lock counts in slot 1, the
// lists lock in slot 2. Only the step from 0 to 1 takes the lock itself, and only the step back to
// 0 releases it.
TEST_F(Locks, NestedEntriesTouchTheSectionOnce) {
  std::uint32_t depth[6] = {};
  CRITICAL_SECTION& section = _qlogl_locks[QL_LOCK_CONTEXTS].section;
  _qlOgl_enterExclusive(QL_LOCK_CONTEXTS, depth);
  _qlOgl_enterExclusive(QL_LOCK_CONTEXTS, depth);
  EXPECT_EQ(depth[1], 2u);
  EXPECT_EQ(section.RecursionCount, 1);
  _qlOgl_leaveExclusive(QL_LOCK_CONTEXTS, depth);
  EXPECT_EQ(section.RecursionCount, 1);
  _qlOgl_leaveExclusive(QL_LOCK_CONTEXTS, depth);
  EXPECT_EQ(depth[1], 0u);
  EXPECT_EQ(section.RecursionCount, 0);

  _qlOgl_enterShared(QL_LOCK_LISTS, depth);
  _qlOgl_enterShared(QL_LOCK_LISTS, depth);
  EXPECT_EQ(depth[2], 2u);
  // Two nested entries of one caller count as a single holder.
  EXPECT_EQ(_qlogl_locks[QL_LOCK_LISTS].sharedHolders.load(), 1);
  _qlOgl_leaveShared(QL_LOCK_LISTS, depth);
  _qlOgl_leaveShared(QL_LOCK_LISTS, depth);
  EXPECT_EQ(_qlogl_locks[QL_LOCK_LISTS].sharedHolders.load(), 0);
}

TEST_F(Locks, AWaitingWriterGoesBeforeALaterReader) {
  OglLock& lock = _qlogl_locks[QL_LOCK_LISTS];
  std::uint32_t readerDepth[6] = {};
  _qlOgl_enterShared(QL_LOCK_LISTS, readerDepth);  // the first reader holds a share

  std::thread writer([&] {
    // A depth array of its own makes this thread a separate holder; sharing the reader's would
    // look like nesting.
    std::uint32_t depth[6] = {};
    _qlOgl_enterExclusive(QL_LOCK_LISTS, depth);
    note("writer in");
    note("writer out");
    _qlOgl_leaveExclusive(QL_LOCK_LISTS, depth);
  });
  while (lock.waitingExclusive.load() == 0) std::this_thread::yield();

  std::thread laterReader([&] {
    std::uint32_t depth[6] = {};
    _qlOgl_enterShared(QL_LOCK_LISTS, depth);
    note("reader in");
    _qlOgl_leaveShared(QL_LOCK_LISTS, depth);
  });
  // Noted before the share is released, because the writer may run and note its entry at once
  // afterwards.
  note("first reader out");
  _qlOgl_leaveShared(QL_LOCK_LISTS, readerDepth);
  writer.join();
  laterReader.join();
  EXPECT_EQ(events, (std::vector<std::string>{"first reader out", "writer in", "writer out", "reader in"}));
}

}  // namespace
