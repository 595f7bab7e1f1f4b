// Tracked memory pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/glob_pools.h"
#include "icd_harness.h"

namespace {

using icdtest::CountingHeap;

// A context with nothing but its GlobContext, current on the test thread.
class Pools : public ::testing::Test {
 protected:
  // The counting heap goes in before _qlGlob_initPools, so the pool record itself is a counted
  // block that the teardown has to account for.
  void SetUp() override {
    IcdProc procs[2] = {reinterpret_cast<IcdProc>(&icdtest::setCurrentValue),
                        reinterpret_cast<IcdProc>(&icdtest::getCurrentValue)};
    DrvSetCallbackProcs(2, procs);
    _qlGlob_heap = GlobHeap{&CountingHeap::malloc, &CountingHeap::calloc, &CountingHeap::realloc,
                            &CountingHeap::free};
    CountingHeap::reset();
    context.glob = &glob;
    icdtest::setCurrentValue(&context);
    // Taken before the pools exist and without pool 3's chunks. reset() leaves the live count
    // alone, so chunks kept from an earlier test would otherwise shift the balance.
    liveBefore = CountingHeap::live() - processChunks();
    ASSERT_EQ(_qlGlob_initPools(), 0);
  }
  void TearDown() override {
    // Runs while the context is still current, since the call names none. It must also accept a
    // test that has already freed everything and left glob.pools null.
    _qlGlob_poolFreeAll(QL_POOL_ALL);
    icdtest::setCurrentValue(nullptr);
    EXPECT_EQ(CountingHeap::live() - processChunks(), liveBefore);  // the process keeps pool 3's chunks
  }

  static int processChunks() {
    int count = 0;
    for (GlobPoolChunk* chunk = _qlGlob_processPoolChunks(); chunk != nullptr; chunk = chunk->previous) ++count;
    return count;
  }

  // Reads glob.pools, so it can't be called once QL_POOL_ALL has been freed.
  int chunks() const {
    int count = 0;
    for (GlobPoolChunk* chunk = glob.pools->chunks; chunk != nullptr; chunk = chunk->previous) ++count;
    return count;
  }
  // Compares addresses only and never reads through the block.
  static bool holds(GlobPoolNode* head, void* block) {
    for (GlobPoolNode* node = head; node != nullptr; node = node->next) {
      if (node->block == block) return true;
    }
    return false;
  }

  IcdContext context{};
  GlobContext glob{};
  long liveBefore = 0;
};

// Nodes come in chunks: allocations 1 to 127 share the first and the 128th adds a second. The
// pool's list runs across both chunks.
TEST_F(Pools, OneChunkHolds127Nodes) {
  std::vector<void*> blocks;
  for (int i = 0; i < 127; ++i) blocks.push_back(_qlGlob_poolMalloc(8, 0));
  EXPECT_EQ(chunks(), 1);
  blocks.push_back(_qlGlob_poolMalloc(8, 0));
  EXPECT_EQ(chunks(), 2);
  for (void* block : blocks) EXPECT_TRUE(holds(glob.pools->pool0, block));
}

TEST_F(Pools, AFreedNodeIsReused) {
  void* first = _qlGlob_poolMalloc(8, 2);
  // The only allocation so far, so the head of pool 2 is its node.
  GlobPoolNode* node = glob.pools->pool2;
  _qlGlob_poolFree(first, 2);
  EXPECT_EQ(glob.pools->freeNodes, node);
  // The node leaves the free list for the head of pool 2 again, now with the new 16-byte block, so
  // no second chunk is needed.
  void* second = _qlGlob_poolCalloc(2, 8, 2);
  EXPECT_EQ(glob.pools->pool2, node);
  EXPECT_EQ(node->block, second);
  EXPECT_EQ(glob.pools->freeNodes, nullptr);
  EXPECT_EQ(chunks(), 1);
}

TEST_F(Pools, FreeingTheContextGoesPool1Pool0Pool2ThenChunksAndRecord) {
  void* zero = _qlGlob_poolMalloc(8, 0);
  void* one = _qlGlob_poolMalloc(8, 1);
  void* two = _qlGlob_poolMalloc(8, 2);
  EXPECT_EQ(glob.pool1Used, 1);
  // Kept aside because glob.pools is null after the call. The chunk holds the nodes that lead to
  // the blocks, so it has to go after them.
  GlobPoolChunk* chunk = glob.pools->chunks;
  GlobPoolRecord* record = glob.pools;
  CountingHeap::reset();
  _qlGlob_poolFreeAll(QL_POOL_ALL);
  EXPECT_EQ(CountingHeap::frees(), (std::vector<void*>{one, zero, two, chunk, record}));
  EXPECT_EQ(glob.pool1Used, 0);
  EXPECT_EQ(glob.pools, nullptr);
}

TEST_F(Pools, FreeingPool1ClearsItsFlag) {
  void* block = _qlGlob_poolMalloc(8, 1);
  ASSERT_EQ(glob.pool1Used, 1);
  CountingHeap::reset();
  _qlGlob_poolFreeAll(1);
  // Only the block reaches the heap; its node's chunk and the record stay for further allocations.
  EXPECT_EQ(CountingHeap::frees(), std::vector<void*>{block});
  EXPECT_EQ(glob.pool1Used, 0);
  EXPECT_EQ(glob.pools->pool1, nullptr);
}

TEST_F(Pools, AFreeWithTheWrongPoolLeavesTheBlock) {
  void* block = _qlGlob_poolMalloc(8, 0);
  CountingHeap::reset();
  _qlGlob_poolFree(block, 2);
  EXPECT_TRUE(CountingHeap::frees().empty());
  EXPECT_TRUE(holds(glob.pools->pool0, block));
  _qlGlob_poolFree(block, 0);
  EXPECT_EQ(CountingHeap::frees(), std::vector<void*>{block});
}

TEST_F(Pools, ABlockWithoutANodeIsFreedAndTheAllocationFails) {
  for (int i = 0; i < 127; ++i) _qlGlob_poolMalloc(8, 0);  // the first chunk is used up
  // From here each new node needs a new chunk. failChunks refuses only requests of a chunk's size,
  // so the 8-byte blocks themselves can still be had; one that was not given back would raise the
  // live count by 1.
  long live = CountingHeap::live();
  CountingHeap::state().failChunks = true;
  EXPECT_EQ(_qlGlob_poolMalloc(8, 0), nullptr);
  EXPECT_EQ(_qlGlob_poolCalloc(1, 8, 1), nullptr);
  EXPECT_EQ(CountingHeap::live(), live);
  EXPECT_EQ(glob.pool1Used, 0);
  CountingHeap::state().failChunks = false;
}

TEST_F(Pools, AFailedReallocKeepsTheOldBlockTracked) {
  void* block = _qlGlob_poolMalloc(8, 2);
  // The heap refuses before touching the block, so the old block is still valid and must stay in
  // the list, or nothing would free it later.
  CountingHeap::state().failReallocs = true;
  EXPECT_EQ(_qlGlob_poolRealloc(block, 64, 2), nullptr);
  CountingHeap::state().failReallocs = false;
  EXPECT_TRUE(holds(glob.pools->pool2, block));

  void* moved = _qlGlob_poolRealloc(block, 4096, 2);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(holds(glob.pools->pool2, moved));
  // A size of 0 keeps a block too, so that no freed block stays tracked.
  moved = _qlGlob_poolRealloc(moved, 0, 2);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(holds(glob.pools->pool2, moved));
  CountingHeap::reset();
  _qlGlob_poolFreeAll(2);
  // A single entry shows that one node followed the block through both moves and that no stale
  // address was left behind.
  EXPECT_EQ(CountingHeap::frees(), std::vector<void*>{moved});
}

// The threads set no current context, so pool 3 has to work without one.
TEST_F(Pools, Pool3IsSharedByThreads) {
  auto work = [] {
    std::vector<void*> blocks;
    for (int round = 0; round < 200; ++round) {
      for (int i = 0; i < 20; ++i) blocks.push_back(_qlGlob_poolMalloc(16, QL_POOL_PROCESS));
      for (void* block : blocks) _qlGlob_poolFree(block, QL_POOL_PROCESS);
      blocks.clear();
    }
  };
  long live = CountingHeap::live();
  int chunksBefore = processChunks();
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  // Read only after both joins, when no thread can still be changing the list.
  EXPECT_EQ(_qlGlob_processPoolHead(), nullptr);
  // Every block went; only the process's node chunks stay.
  EXPECT_EQ(CountingHeap::live(), live + (processChunks() - chunksBefore));
  // Each thread holds at most 20 blocks, so 40 nodes at once fit in one chunk of 127, provided
  // freed nodes are reused over the 200 rounds.
  EXPECT_LE(processChunks(), 1);
}

// Unloaded while the process goes on, the library gives back the process
// pool: its blocks and its node chunks.
TEST_F(Pools, TheProcessPoolCanBeGivenBackWhole) {
  void* first = _qlGlob_poolMalloc(8, QL_POOL_PROCESS);
  void* second = _qlGlob_poolCalloc(2, 8, QL_POOL_PROCESS);
  long live = CountingHeap::live();
  int chunks = processChunks();
  ASSERT_GE(chunks, 1);
  CountingHeap::reset();
  _qlGlob_poolFreeProcess();
  auto frees = CountingHeap::frees();
  EXPECT_EQ(std::count(frees.begin(), frees.end(), first), 1);
  EXPECT_EQ(std::count(frees.begin(), frees.end(), second), 1);
  EXPECT_EQ(_qlGlob_processPoolChunks(), nullptr);
  EXPECT_EQ(_qlGlob_processPoolHead(), nullptr);
  // The two blocks and every chunk are gone: with one chunk, the count falls by 3.
  EXPECT_EQ(CountingHeap::live(), live - 2 - chunks);
}

}  // namespace
