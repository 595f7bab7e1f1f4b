// The display-list memory pools: segments, blocks, the room search,
// trimming, release with joins, segments given back, list objects, the
// open rings of several contexts.
#include "dlist/dlm_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/ogl_env.h"
#include "dlm_harness.h"

namespace {

using icdtest::CountingHeap;

constexpr std::uint32_t kSegment = 4096;  // a small standard segment for most tests
// The heap is asked for the data bytes plus this: one segment header and the header of the
// segment's first block. A standard segment with 4096 data bytes is therefore a request of 4096 +
// kSegmentOverhead.
constexpr std::size_t kSegmentOverhead = QL_DLM_SEGMENT_HEADER + QL_DLM_BLOCK_HEADER;

// An allocation with the byte it was filled with.
struct Allocation {
  std::uint8_t* at;
  std::size_t size;
  // Checked again before the list is released, so a write by another list or a block handed out
  // twice shows up as a wrong byte.
  std::uint8_t fill;
};

// A finished list: the ring it took over and what was written into it.
struct BuiltList {
  DlmBlock* ring = nullptr;
  std::vector<Allocation> allocations;
};

// Follows ringNext from the head until it comes round again, so the result is in ring order and
// starts at the head. A null head is an empty ring.
std::vector<DlmBlock*> ringMembers(DlmBlock* head) {
  std::vector<DlmBlock*> members;
  if (head == nullptr) return members;
  DlmBlock* block = head;
  do {
    members.push_back(block);
    block = block->ringNext;
  } while (block != head);
  return members;
}

// Walks the neighbour links, which run in address order and lead from the last block back to the
// first. Unlike the pool's rings, a segment has at least one block, so there is no empty case.
std::vector<DlmBlock*> segmentBlocks(DlmSegment* segment) {
  std::vector<DlmBlock*> blocks;
  DlmBlock* block = segment->firstBlock;
  do {
    blocks.push_back(block);
    block = block->nextNeighbour;
  } while (block != segment->firstBlock);
  return blocks;
}

std::vector<DlmSegment*> segmentsOf(const DlmPool* pool) {
  std::vector<DlmSegment*> segments;
  if (pool->segments == nullptr) return segments;
  DlmSegment* segment = pool->segments;
  do {
    segments.push_back(segment);
    segment = segment->next;
  } while (segment != pool->segments);
  return segments;
}

// Gives each test a fresh pool with 4096-byte segments. Tests may leave blocks in use at their
// end: destroying the pool must give every segment back, and TearDown checks that nothing is
// outstanding.
class ListPools : public dlmtest::DlmTest {
 protected:
  void SetUp() override {
    DlmTest::SetUp();
    _qlDlm_setSegmentSize(kSegment);
    pool = _qlDlm_createPool();
    ASSERT_NE(pool, nullptr);
  }
  void TearDown() override {
    _qlDlm_destroyPool(pool);
    // Zero drops the forced size, so the next use reads the environment setting again.
    _qlDlm_setSegmentSize(0);
    EXPECT_EQ(outstanding(), 0);
    DlmTest::TearDown();
  }

  // Allocates and fills; the allocation is kept with the list being built.
  void* allocate(DlmBlock*& open, std::size_t size, std::vector<Allocation>& into) {
    // The ring head is passed by reference because the call may put a new block in the ring and
    // move the head to it.
    auto* at = static_cast<std::uint8_t*>(_qlDlm_poolAlloc(pool, open, size));
    if (at == nullptr) return nullptr;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % QL_DLM_ALIGN, 0u);
    // The counter is cut to a byte, so fills repeat after 256 allocations and the 256th is 0.
    // Allocations made one after another still differ, which is what finds an overlap.
    const auto fill = static_cast<std::uint8_t>(fills.fetch_add(1) + 1);
    std::memset(at, fill, size);
    into.push_back({at, size, fill});
    return at;
  }
  // The end of a list: every block not full is trimmed, then the list
  // takes the open ring over.
  BuiltList endList(DlmBlock*& open, std::vector<Allocation>& allocations) {
    // ringMembers returns a copy, so trimming can relink blocks without upsetting this loop.
    // Blocks marked full keep their unused tail: one with 300 bytes left stays whole, while an
    // unmarked one would have those bytes split off.
    for (DlmBlock* block : ringMembers(open)) {
      if ((block->flags & QL_DLM_BLOCK_FULL) == 0) _qlDlm_poolTrimBlock(pool, block, open);
    }
    BuiltList list;
    list.ring = _qlDlm_poolDetachOpen(open);
    list.allocations = std::move(allocations);
    // A moved-from vector has no specified content. The clear makes it surely empty, so callers
    // can build the next list with the same vector.
    allocations.clear();
    return list;
  }
  static void expectIntact(const std::vector<Allocation>& allocations) {
    for (const Allocation& a : allocations) {
      for (std::size_t i = 0; i < a.size; ++i) {
        if (a.at[i] != a.fill) {
          ADD_FAILURE() << "allocation " << static_cast<int>(a.fill) << " overwritten at byte " << i;
          // One failure for each damaged allocation is enough, so the rest of its bytes are not
          // reported.
          return;
        }
      }
    }
  }
  void release(BuiltList& list) {
    // The contents must be checked before the release, since afterwards the blocks may be joined,
    // reused or given back to the heap with their segment.
    expectIntact(list.allocations);
    _qlDlm_poolReleaseBlocks(pool, list.ring);
    // Clears the ring pointer too. A released list can then stay in a vector whose rings go to
    // checkPool, where null counts as an empty ring.
    list = BuiltList{};
  }

  // Blocks tile their segments, every block is in exactly one ring (the free
  // ring, the list-object ring or one of `rings`), the free ring is sorted
  // largest first, and the flags agree.
  void checkPool(const std::vector<DlmBlock*>& rings) {
    // Collects every block reached through the segments, to be compared at the end with the blocks
    // reached through the rings. The checks are fatal assertions that only leave this method,
    // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    std::set<DlmBlock*> all;
    std::size_t freeInSegments = 0;
    for (DlmSegment* segment : segmentsOf(pool)) {
      ASSERT_EQ(segment->next->previous, segment);
      const std::size_t bytes = CountingHeap::sizeOf(segment);
      ASSERT_NE(bytes, 0u) << "a segment not from the heap";
      // The address where the next block has to start. It begins behind the segment header, moves
      // past each block's data in turn, and must end exactly at the end of the heap allocation, so
      // gaps and overlaps both fail.
      auto* expected = reinterpret_cast<std::uint8_t*>(segment) + QL_DLM_SEGMENT_HEADER;
      ASSERT_EQ(reinterpret_cast<std::uint8_t*>(segment->firstBlock), expected);
      for (DlmBlock* block : segmentBlocks(segment)) {
        ASSERT_EQ(reinterpret_cast<std::uint8_t*>(block), expected) << "blocks do not tile";
        ASSERT_EQ(block->nextNeighbour->previousNeighbour, block);
        ASSERT_EQ((block->flags & QL_DLM_BLOCK_FIRST) != 0, block == segment->firstBlock);
        ASSERT_FALSE((block->flags & QL_DLM_BLOCK_FREE) && (block->flags & QL_DLM_BLOCK_FULL));
        ASSERT_GE(block->cursor, block->data());
        // Equality is allowed: the cursor of a block filled to the last byte stands at its end.
        ASSERT_LE(block->cursor, block->data() + block->size);
        ASSERT_EQ(block->size % QL_DLM_ALIGN, 0u);
        freeInSegments += (block->flags & QL_DLM_BLOCK_FREE) != 0;
        all.insert(block);
        expected = block->data() + block->size;
      }
      ASSERT_EQ(expected, reinterpret_cast<std::uint8_t*>(segment) + bytes) << "blocks do not fill the segment";
    }
    // A multiset, so that a block in two rings counts twice and makes the size differ from that of
    // the set of all blocks. The set comparison then catches a foreign block standing in for a
    // missing one.
    std::multiset<DlmBlock*> inRings;
    std::vector<DlmBlock*> freeRing = ringMembers(pool->freeBlocks);
    for (std::size_t i = 0; i < freeRing.size(); ++i) {
      ASSERT_TRUE(freeRing[i]->flags & QL_DLM_BLOCK_FREE);
      ASSERT_EQ(freeRing[i]->ringNext->ringPrevious, freeRing[i]);
      if (i > 0) {
        ASSERT_GE(freeRing[i - 1]->size, freeRing[i]->size) << "free ring not sorted";
      }
      inRings.insert(freeRing[i]);
    }
    // Together with the flag check above, this shows that no block is flagged free without being
    // in the free ring.
    ASSERT_EQ(freeRing.size(), freeInSegments);
    std::vector<DlmBlock*> others = rings;
    others.push_back(pool->listObjectBlocks);
    for (DlmBlock* ring : others) {
      for (DlmBlock* block : ringMembers(ring)) {
        ASSERT_FALSE(block->flags & QL_DLM_BLOCK_FREE);
        ASSERT_EQ(block->ringNext->ringPrevious, block);
        inRings.insert(block);
      }
    }
    ASSERT_EQ(inRings.size(), all.size());
    ASSERT_EQ(std::set<DlmBlock*>(inRings.begin(), inRings.end()), all) << "a block in no ring or in two";
  }

  // The size of the newest heap request, or 0 if there has been none since the record was last
  // cleared.
  std::size_t lastRequest() const {
    std::vector<std::size_t> requests = CountingHeap::requests();
    return requests.empty() ? 0 : requests.back();
  }

  DlmPool* pool = nullptr;
  // Atomic because the two-thread test calls allocate from both threads.
  std::atomic<int> fills{0};
};

TEST_F(ListPools, AFreeBlockIsTakenWholeOnlyWhenStrictlyLarger) {
  DlmBlock* open = nullptr;
  // Even 8 bytes take the whole first block of a new segment. The unused part becomes available to
  // others only when the block is trimmed.
  ASSERT_NE(_qlDlm_poolAlloc(pool, open, 8), nullptr);
  EXPECT_EQ(lastRequest(), kSegmentOverhead + kSegment);
  EXPECT_EQ(open->flags, QL_DLM_BLOCK_FIRST);
  _qlDlm_poolTrimBlock(pool, open, open);  // [8][free]
  DlmBlock* free = pool->freeBlocks;
  ASSERT_NE(free, nullptr);
  const std::size_t freeSize = free->size;
  EXPECT_EQ(freeSize, kSegment - 8 - QL_DLM_BLOCK_HEADER);

  const std::size_t requestsBefore = CountingHeap::requests().size();
  // A request of exactly the free block's size passes it over and costs a new segment. One byte
  // less, as below, takes that block.
  DlmBlock* exact = _qlDlm_poolTakeBlock(pool, freeSize);
  ASSERT_NE(exact, nullptr);
  EXPECT_NE(exact, free);
  EXPECT_EQ(CountingHeap::requests().size(), requestsBefore + 1);
  EXPECT_EQ(pool->freeBlocks, free);
  DlmBlock* smaller = _qlDlm_poolTakeBlock(pool, freeSize - 1);
  EXPECT_EQ(smaller, free);
  EXPECT_EQ(smaller->flags & QL_DLM_BLOCK_FREE, 0);
  EXPECT_EQ(smaller->size, freeSize);  // whole, not split
  EXPECT_EQ(pool->freeBlocks, nullptr);
  EXPECT_EQ(CountingHeap::requests().size(), requestsBefore + 1);
  // A block fresh from the pool is a ring of one, so it can be handed to checkPool like a finished
  // list.
  ASSERT_NO_FATAL_FAILURE(checkPool({open, exact, smaller}));
}
TEST_F(ListPools, ALargeRequestGetsASegmentOfItsOwnSize) {
  struct Case {
    std::size_t request;
    std::size_t data;
  };
  // The data size is the larger of the standard size and the request rounded up to the alignment:
  // 4097 becomes 4104, while 4096 needs no more than a standard segment.
  const Case cases[] = {
      {kSegment, kSegment}, {kSegment + 8, kSegment + 8}, {kSegment + 1, kSegment + 8}, {5 * kSegment, 5 * kSegment}};
  std::vector<DlmBlock*> rings;
  for (const Case& c : cases) {
    DlmBlock* block = _qlDlm_poolTakeBlock(pool, c.request);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(lastRequest(), kSegmentOverhead + c.data) << c.request;
    EXPECT_EQ(block->size, c.data);
    rings.push_back(block);
  }
  ASSERT_NO_FATAL_FAILURE(checkPool(rings));
}

TEST_F(ListPools, TheSegmentSizeFollowsTheSettingAtFirstUse) {
  struct Case {
    const char* value;
    std::uint32_t bytes;
  };
  // Only the upper-case spellings select the large segments; "true" in lower case counts as not
  // set.
  const Case cases[] = {{"TRUE", QL_DLM_LARGE_SEGMENT_BYTES}, {"T", QL_DLM_LARGE_SEGMENT_BYTES},
                        {"true", QL_DLM_SEGMENT_BYTES},       {"FALSE", QL_DLM_SEGMENT_BYTES},
                        {"", QL_DLM_SEGMENT_BYTES},           {nullptr, QL_DLM_SEGMENT_BYTES}};
  OglEnvEntry& entry = _qlOgl_envTable[QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION];
  // The table is shared by the whole process, so the old value is put back at the end of the test.
  const char* saved = entry.value;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(absent)");
    entry.value = c.value;
    // Forgets the size kept from the previous case. Without this, only the first value in the
    // table would ever be read.
    _qlDlm_setSegmentSize(0);
    DlmPool* fresh = _qlDlm_createPool();
    ASSERT_NE(fresh, nullptr);
    DlmBlock* block = _qlDlm_poolTakeBlock(fresh, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(lastRequest(), kSegmentOverhead + c.bytes);
    _qlDlm_destroyPool(fresh);
  }
  // Kept for the life of the process: a later change has no effect.
  entry.value = nullptr;
  _qlDlm_setSegmentSize(0);
  EXPECT_EQ(_qlDlm_segmentSize(), QL_DLM_SEGMENT_BYTES);
  entry.value = "TRUE";
  // The size was settled by the call before the entry changed, and stays until the next
  // _qlDlm_setSegmentSize.
  EXPECT_EQ(_qlDlm_segmentSize(), QL_DLM_SEGMENT_BYTES);
  entry.value = saved;
}
TEST_F(ListPools, TrimmingSplitsOffTailsOf256BytesOrMore) {
  struct Case {
    const char* what;
    std::size_t used;  // where the cursor stands
    std::size_t keptSize;
    std::size_t tailSize;  // 0: nothing split off
  };
  // In the first case the cursor stands at 3841 and is aligned to 3848, but the block keeps all
  // 4096 bytes. In the second it stands at 3840 and the 256 bytes behind it become a block, whose
  // header comes out of them.
  const Case cases[] = {
      {"255 unused", kSegment - 255, kSegment, 0},
      {"256 unused", kSegment - 256, kSegment - 256, 256 - QL_DLM_BLOCK_HEADER},
      {"a cursor inside a word is aligned first", 100, 104, kSegment - 104 - QL_DLM_BLOCK_HEADER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DlmBlock* open = nullptr;
    ASSERT_NE(_qlDlm_poolAlloc(pool, open, 8), nullptr);
    DlmBlock* block = open;
    // Setting the cursor by hand stands for a writer that has used this many bytes, which allows
    // positions inside a word.
    block->cursor = block->data() + c.used;
    _qlDlm_poolTrimBlock(pool, block, open);
    EXPECT_EQ(block->size, c.keptSize);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block->cursor) % QL_DLM_ALIGN, 0u);
    EXPECT_EQ(open, block);
    if (c.tailSize == 0) {
      // A block that is its own next neighbour is the only one in its segment, so nothing was
      // split off.
      EXPECT_EQ(block->nextNeighbour, block);
    } else {
      DlmBlock* tail = block->nextNeighbour;
      EXPECT_EQ(reinterpret_cast<std::uint8_t*>(tail), block->data() + c.keptSize);
      EXPECT_EQ(tail->size, c.tailSize);
      EXPECT_EQ(tail->flags, QL_DLM_BLOCK_FREE);
      EXPECT_EQ(pool->freeBlocks, tail);
      // What is later carved from the tail is aligned too.
      DlmBlock* next = nullptr;
      // An empty ring has no block to search, so the request goes to the pool, where the tail is
      // the only free block.
      void* from = _qlDlm_poolAlloc(pool, next, 16);
      EXPECT_EQ(from, tail->data());
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(from) % QL_DLM_ALIGN, 0u);
      _qlDlm_poolReleaseBlocks(pool, next);
    }
    ASSERT_NO_FATAL_FAILURE(checkPool({open}));
    // Joins the segment back into one free block of 4096 bytes, so the next case starts from a
    // whole block again.
    _qlDlm_poolReleaseBlocks(pool, open);
  }
}

TEST_F(ListPools, ATrimmedTailJoinsAFreeNextNeighbour) {
  DlmBlock* open = nullptr;
  std::vector<Allocation> a;
  allocate(open, 104, a);
  BuiltList l1 = endList(open, a);
  allocate(open, 2000, a);
  BuiltList l2 = endList(open, a);
  allocate(open, 104, a);
  BuiltList l3 = endList(open, a);  // [l1 104][l2 2000][l3 104][free]
  DlmBlock* big = l2.ring;
  release(l2);
  // The released 2000-byte block is larger than what is left at the end of the segment (4096 less
  // 2208 and three headers), so it heads the free ring.
  allocate(open, 8, a);  // the largest free block, taken whole
  ASSERT_EQ(open, big);
  release(l3);  // free, and not joined to the block being filled
  ASSERT_NO_FATAL_FAILURE(checkPool({l1.ring, open}));
  BuiltList l4 = endList(open, a);
  DlmBlock* tail = big->nextNeighbour;
  EXPECT_EQ(big->size, 8u);
  // The tail takes in everything up to the end of the segment: the rest of the 2000 bytes, the
  // former l3 and the free block behind it. Of the headers inside the data area, only big's and
  // the tail's own remain.
  EXPECT_EQ(tail->size, kSegment - 104 - 8 - 2 * QL_DLM_BLOCK_HEADER);
  // The tail is now the last block, so its next neighbour is the first block of the segment.
  EXPECT_EQ(tail->nextNeighbour, l1.ring);
  EXPECT_EQ(ringMembers(pool->freeBlocks), std::vector<DlmBlock*>{tail});
  ASSERT_NO_FATAL_FAILURE(checkPool({l1.ring, l4.ring}));
  release(l4);
  release(l1);
  EXPECT_EQ(pool->segments->firstBlock->size, kSegment);
  ASSERT_NO_FATAL_FAILURE(checkPool({}));
}

TEST_F(ListPools, ABlockWith512BytesOfRoomOrLessIsMarkedFull) {
  struct Case {
    std::size_t room;
    bool full;
  };
  for (const Case& c : {Case{QL_DLM_FULL_ROOM, true}, Case{QL_DLM_FULL_ROOM + 1, false}}) {
    SCOPED_TRACE(c.room);
    DlmBlock* open = nullptr;
    ASSERT_NE(_qlDlm_poolAlloc(pool, open, 8), nullptr);
    DlmBlock* block = open;
    // Leaves exactly c.room bytes between the cursor and the end of the block.
    block->cursor = block->data() + block->size - c.room;
    EXPECT_TRUE(_qlDlm_poolHasRoom(pool, open, 1024));  // no block has room
    EXPECT_EQ((block->flags & QL_DLM_BLOCK_FULL) != 0, c.full);
    ASSERT_NE(_qlDlm_poolAlloc(pool, open, 1024), nullptr);
    DlmBlock* added = open;
    EXPECT_NE(added, block);
    // A new block goes in at the head of the ring, with the former head right behind it.
    EXPECT_EQ(added->ringNext, block);
    // A search from the full block skips it; one from the other tries it.
    open = block;
    // False means a block with room was found, and open has been moved to it. With 512 bytes left,
    // the 8 would fit, but the full mark makes the search go on to the added block.
    EXPECT_FALSE(_qlDlm_poolHasRoom(pool, open, 8));
    EXPECT_EQ(open, c.full ? added : block);
    std::vector<Allocation> none;
    BuiltList list = endList(open, none);
    release(list);
  }
  ASSERT_NO_FATAL_FAILURE(checkPool({}));
}

TEST_F(ListPools, ReleasingTheLastBlockInUseJoinsTheSegmentBackIntoOne) {
  DlmBlock* open = nullptr;
  std::vector<Allocation> a;
  std::vector<BuiltList> lists;
  for (int i = 0; i < 5; ++i) {
    // Sizes 200, 264, 328, 392 and 456. Each list takes the free tail of the segment and ends by
    // splitting off what it did not use, so all five share one segment.
    allocate(open, 200 + 64 * i, a);
    lists.push_back(endList(open, a));
  }
  ASSERT_EQ(segmentsOf(pool).size(), 1u);
  // The order covers different neighbours: 3 and 0 are freed between blocks in use, 4 next to free
  // space on both sides, and 2 last, which joins everything.
  const std::vector<int> order = {3, 0, 4, 1, 2};
  for (int index : order) {
    release(lists[index]);
    std::vector<DlmBlock*> rings;
    for (const BuiltList& list : lists) rings.push_back(list.ring);
    ASSERT_NO_FATAL_FAILURE(checkPool(rings));
  }
  DlmSegment* segment = pool->segments;
  EXPECT_EQ(segment->firstBlock->nextNeighbour, segment->firstBlock);
  EXPECT_EQ(segment->firstBlock->size, kSegment);
  EXPECT_EQ(segment->firstBlock->flags, QL_DLM_BLOCK_FIRST | QL_DLM_BLOCK_FREE);
  EXPECT_EQ(pool->freeBlocks, segment->firstBlock);
}

TEST_F(ListPools, WhollyFreeSegmentsGoBackExceptTheLastOne) {
  // Three segments, newest first: c (the head), b, a.
  DlmBlock* a = _qlDlm_poolTakeBlock(pool, 8);
  DlmBlock* b = _qlDlm_poolTakeBlock(pool, 8);
  DlmBlock* c = _qlDlm_poolTakeBlock(pool, 8);
  ASSERT_EQ(pool->segments->firstBlock, c);
  const long withThree = CountingHeap::live();

  // The head goes back while another segment is in use; the first one kept
  // after it becomes the head.
  _qlDlm_poolReleaseBlocks(pool, c);
  EXPECT_EQ(CountingHeap::live(), withThree - 1);
  ASSERT_EQ(segmentsOf(pool).size(), 2u);
  EXPECT_EQ(pool->segments->firstBlock, b);
  ASSERT_NO_FATAL_FAILURE(checkPool({a, b}));
  _qlDlm_poolReleaseBlocks(pool, a);
  EXPECT_EQ(segmentsOf(pool).size(), 1u);
  // A pool of one segment gives nothing back.
  _qlDlm_poolReleaseBlocks(pool, b);
  ASSERT_EQ(segmentsOf(pool).size(), 1u);
  EXPECT_EQ(pool->segments->firstBlock, b);
  EXPECT_TRUE(b->flags & QL_DLM_BLOCK_FREE);

  // A list spread over three segments: when all are wholly free the head stays.
  DlmBlock* open = nullptr;
  // Each request fills its block completely, so the three allocations end up in three blocks of
  // one ring.
  for (int i = 0; i < 3; ++i) ASSERT_NE(_qlDlm_poolAlloc(pool, open, kSegment), nullptr);
  ASSERT_EQ(segmentsOf(pool).size(), 4u);  // b is not strictly larger than a request
  DlmSegment* head = pool->segments;
  _qlDlm_poolReleaseBlocks(pool, _qlDlm_poolDetachOpen(open));
  ASSERT_EQ(segmentsOf(pool).size(), 1u);
  EXPECT_EQ(pool->segments, head);
  EXPECT_TRUE(head->firstBlock->flags & QL_DLM_BLOCK_FREE);
  // The count with three segments included a, b and c. One segment is left, hence two fewer.
  EXPECT_EQ(CountingHeap::live(), withThree - 2);
  ASSERT_NO_FATAL_FAILURE(checkPool({}));
}
TEST_F(ListPools, ListObjectBlocksKeepTheirSegment) {
  void* slot = _qlDlm_allocCommand(pool, 100);
  ASSERT_NE(slot, nullptr);
  std::memset(slot, 0x5A, 100);
  DlmSegment* objects = pool->segments;
  DlmBlock* open = nullptr;
  std::vector<Allocation> a;
  // The block holding the list object is in use and not in the free ring, so the list gets a
  // second segment.
  allocate(open, 3000, a);
  BuiltList list = endList(open, a);
  ASSERT_EQ(segmentsOf(pool).size(), 2u);
  release(list);
  ASSERT_EQ(segmentsOf(pool).size(), 1u);
  // The emptied segment goes back although it is not the only one. The other stays because the
  // list object still occupies its block.
  EXPECT_EQ(pool->segments, objects);
  EXPECT_EQ(static_cast<std::uint8_t*>(slot)[99], 0x5A);
  ASSERT_NO_FATAL_FAILURE(checkPool({}));
}

TEST_F(ListPools, FreedBlocksOfEqualSizeGoAheadOfTheOthers) {
  DlmBlock* open = nullptr;
  std::vector<Allocation> a;
  std::vector<BuiltList> lists;
  for (int i = 0; i < 4; ++i) {  // [96][96][96][96][free]
    allocate(open, 96, a);
    lists.push_back(endList(open, a));
  }
  DlmBlock* first = lists[0].ring;
  DlmBlock* third = lists[2].ring;
  // Lists 1 and 3 stay in use between the freed blocks, so nothing is joined and two free blocks
  // of 96 bytes remain apart.
  release(lists[0]);
  release(lists[2]);
  std::vector<DlmBlock*> freeRing = ringMembers(pool->freeBlocks);
  ASSERT_EQ(freeRing.size(), 3u);
  // Index 0 is the large rest of the segment. Of the two equal blocks, the one released last comes
  // first.
  EXPECT_EQ(freeRing[1], third);
  EXPECT_EQ(freeRing[2], first);
  ASSERT_NO_FATAL_FAILURE(checkPool({lists[1].ring, lists[3].ring}));
  release(lists[1]);
  release(lists[3]);
}

TEST_F(ListPools, OversizedRequestsAreRefused) {
  static_assert(QL_DLM_MAX_REQUEST + QL_DLM_BLOCK_HEADER <= UINT32_MAX);
  // Clears the record of requests, so an empty record in the loop proves that the heap was not
  // asked at all.
  CountingHeap::reset();
  struct Case {
    const char* what;
    std::function<void*()> call;
  };
  DlmBlock* open = nullptr;
  // SIZE_MAX is the case where rounding up to the alignment would wrap to a tiny size, so the
  // limit has to be applied to the request as given.
  const Case cases[] = {
      {"a block", [&] { return static_cast<void*>(_qlDlm_poolTakeBlock(pool, QL_DLM_MAX_REQUEST + 1)); }},
      {"an open allocation", [&] { return _qlDlm_poolAlloc(pool, open, QL_DLM_MAX_REQUEST + 1); }},
      {"an open allocation of the largest size", [&] { return _qlDlm_poolAlloc(pool, open, SIZE_MAX); }},
      {"a list object", [&] { return _qlDlm_allocCommand(pool, SIZE_MAX); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), nullptr);
    EXPECT_EQ(dlmtest::takeError(), GL_OUT_OF_MEMORY);
    EXPECT_TRUE(CountingHeap::requests().empty());
  }
  // The largest request is asked of the heap whole.
  CountingHeap::state().failAt = 1;
  EXPECT_EQ(_qlDlm_poolTakeBlock(pool, QL_DLM_MAX_REQUEST), nullptr);
  EXPECT_EQ(lastRequest(), kSegmentOverhead + QL_DLM_MAX_REQUEST);
  EXPECT_EQ(dlmtest::takeError(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(pool->segments, nullptr);
  EXPECT_EQ(open, nullptr);
}

TEST_F(ListPools, NoMemoryLeavesThePoolAsItWas) {
  DlmBlock* open = nullptr;
  std::vector<Allocation> a;
  // Leaves 64 bytes of room, too little for the 128 below, so that allocation has to go to the
  // heap.
  allocate(open, kSegment - 64, a);
  DlmBlock* before = open;
  CountingHeap::reset();
  CountingHeap::state().failAt = 1;
  EXPECT_EQ(_qlDlm_poolAlloc(pool, open, 128), nullptr);
  EXPECT_EQ(dlmtest::takeError(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(open, before);
  EXPECT_EQ(segmentsOf(pool).size(), 1u);
  CountingHeap::state().failAt = 2;
  EXPECT_EQ(_qlDlm_allocCommand(pool, 64), nullptr);
  EXPECT_EQ(dlmtest::takeError(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(pool->listObjectBlocks, nullptr);
  ASSERT_NO_FATAL_FAILURE(checkPool({open}));
  BuiltList list = endList(open, a);
  release(list);
}

// Two contexts of one sharing group build lists at once: each fills its own
// blocks, and the end of one list takes only that context's blocks.
TEST_F(ListPools, EachContextBuildsInItsOwnBlocks) {
  dlmtest::StandInContext other;
  DlmBlock*& mine = context.dlm.openCommandBlocks;
  DlmBlock*& theirs = other.dlm.openCommandBlocks;
  std::vector<Allocation> myAllocations;
  std::vector<Allocation> theirAllocations;
  for (int i = 0; i < 20; ++i) {
    // With alignment each 300 bytes take 304, so 13 fit into a block and the 14th needs another.
    // Twenty rounds give each context two blocks.
    allocate(mine, 300, myAllocations);
    allocate(theirs, 300, theirAllocations);
  }
  const std::vector<DlmBlock*> theirBlocks = ringMembers(theirs);
  DlmBlock* theirCurrent = theirs;
  std::uint8_t* theirCursor = theirs->cursor;
  ASSERT_GT(theirBlocks.size(), 1u);

  BuiltList myList = endList(mine, myAllocations);
  EXPECT_EQ(mine, nullptr);
  EXPECT_EQ(ringMembers(theirs), theirBlocks);
  EXPECT_EQ(theirs, theirCurrent);
  EXPECT_EQ(theirs->cursor, theirCursor);
  for (DlmBlock* block : ringMembers(myList.ring)) {
    EXPECT_EQ(std::count(theirBlocks.begin(), theirBlocks.end(), block), 0);
  }
  ASSERT_NO_FATAL_FAILURE(checkPool({myList.ring, theirs}));

  release(myList);
  // Writing on after the other context's blocks were released shows that the open block was
  // neither joined nor handed out.
  allocate(theirs, 8, theirAllocations);
  expectIntact(theirAllocations);
  ASSERT_NO_FATAL_FAILURE(checkPool({theirs}));
  BuiltList theirList = endList(theirs, theirAllocations);
  release(theirList);
  ASSERT_NO_FATAL_FAILURE(checkPool({}));
  EXPECT_EQ(segmentsOf(pool).size(), 1u);
}

TEST_F(ListPools, ContextsOnTwoThreadsShareThePools) {
  auto work = [this](unsigned seed) {
    dlmtest::StandInContext own;
    // Each thread works with its own current context, and takeError at the end of the work reads
    // the error there.
    own.makeCurrent();
    std::mt19937 random(seed);
    std::vector<BuiltList> lists;
    std::vector<Allocation> building;
    for (int i = 0; i < 400; ++i) {
      const int records = 1 + static_cast<int>(random() % 8);
      for (int record = 0; record < records; ++record) {
        allocate(own.dlm.openCommandBlocks, 8 + random() % 1200, building);
      }
      lists.push_back(endList(own.dlm.openCommandBlocks, building));
      void* slot = _qlDlm_allocCommand(pool, 48);
      if (slot != nullptr) _qlDlm_freeCommand(pool, slot, 48);
      // Up to four finished lists stay alive, so releases and joins on one thread mix with
      // allocations on the other.
      if (lists.size() > 4) {
        release(lists.front());
        lists.erase(lists.begin());
      }
    }
    for (BuiltList& list : lists) release(list);
    EXPECT_EQ(dlmtest::takeError(), GL_NO_ERROR);
    // The context is a local of this function, so it must stop being current before it goes out of
    // scope.
    icdtest::setCurrentValue(nullptr);
  };
  std::thread first(work, 1u);
  std::thread second(work, 2u);
  first.join();
  second.join();
  // The walk over segments and rings is done only after both joins, when no thread can change
  // them.
  ASSERT_NO_FATAL_FAILURE(checkPool({}));
  EXPECT_EQ(segmentsOf(pool).size(), 1u);
}

// A list rebuilt every frame reuses its list object and its blocks: the
// heap does not grow.
TEST_F(ListPools, AListRebuiltEveryFrameDoesNotGrow) {
  constexpr std::size_t kListObject = 120;
  DlmBlock*& open = context.dlm.openCommandBlocks;
  std::vector<Allocation> building;
  BuiltList previous;
  void* previousObject = nullptr;
  std::set<void*> objects;
  long liveAfterWarmUp = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    void* object = _qlDlm_allocCommand(pool, kListObject);
    ASSERT_NE(object, nullptr);
    objects.insert(object);
    for (int record = 0; record < 6; ++record) allocate(open, 64 + 40 * record, building);
    BuiltList list = endList(open, building);
    // The old list is released only after the new one is built, so two generations exist at once.
    // That is why two list objects take turns and the set ends with two addresses.
    if (previousObject != nullptr) {
      release(previous);
      _qlDlm_freeCommand(pool, previousObject, kListObject);
    }
    previous = list;
    previousObject = object;
    // By then the pool has the segments it needs for two generations; each frame writes the same
    // 984 bytes, so the count must not rise again.
    if (frame == 10) liveAfterWarmUp = CountingHeap::live();
  }
  EXPECT_EQ(CountingHeap::live(), liveAfterWarmUp);
  EXPECT_EQ(objects.size(), 2u);
  release(previous);
}

// Random building, vertex writes, list ends and releases with a small
// segment, every invariant checked after each step; nothing is left once
// the pool is destroyed.
TEST_F(ListPools, RandomWorkKeepsThePoolsSound) {
  // Takes effect because the pool has no segment yet. Small segments make new ones, joins and
  // segments given back frequent.
  _qlDlm_setSegmentSize(1024);
  std::mt19937 random(77);
  dlmtest::StandInContext other;
  DlmBlock** open[2] = {&context.dlm.openCommandBlocks, &other.dlm.openCommandBlocks};
  std::vector<Allocation> building[2];
  std::vector<BuiltList> lists;
  std::vector<void*> objects;
  // Built anew at each check, because the heads of the open rings move and lists come and go.
  auto rings = [&] {
    std::vector<DlmBlock*> all = {*open[0], *open[1]};
    for (const BuiltList& list : lists) all.push_back(list.ring);
    return all;
  };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const int k = static_cast<int>(random() % 2);
    switch (random() % 8) {
      case 0:
      case 1:
      case 2: {
        // About one request in ten is 1024 to 3071 bytes and can need a segment of its own size.
        // The others are multiples of 8 from 8 to 720.
        const std::size_t size = random() % 10 == 0 ? 1024 + random() % 2048 : 8 * (1 + random() % 90);
        ASSERT_NE(allocate(*open[k], size, building[k]), nullptr);
        break;
      }
      case 3: {  // the vertex batch writes words past the cursor, then trims its block
        DlmBlock* block = *open[k];
        if (block == nullptr) break;
        // Gives 0 up to all the words that fit: with 100 bytes of room, 0 to 25. Adding 1 also
        // keeps the divisor from being 0 when the block is full.
        const std::size_t words = random() % (block->room() / 4 + 1);
        if (words == 0) break;
        const auto fill = static_cast<std::uint8_t>(fills.fetch_add(1) + 1);
        std::memset(block->cursor, fill, 4 * words);
        // Recorded before the cursor moves, while it still points at the start of the written
        // words.
        building[k].push_back({block->cursor, 4 * words, fill});
        block->cursor += 4 * words;
        // An odd number of words leaves the cursor off the 8-byte grid; trimming aligns it before
        // the next allocation.
        _qlDlm_poolTrimBlock(pool, block, *open[k]);
        break;
      }
      case 4:
      case 5:
        if (*open[k] != nullptr) lists.push_back(endList(*open[k], building[k]));
        break;
      case 6:
        if (!lists.empty()) {
          const std::size_t index = random() % lists.size();
          release(lists[index]);
          lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(index));
        }
        break;
      default:
        if (!objects.empty() && random() % 2 == 0) {
          // The size passed here must be the one the object was allocated with, 200.
          _qlDlm_freeCommand(pool, objects.back(), 200);
          objects.pop_back();
        } else {
          void* object = _qlDlm_allocCommand(pool, 200);
          ASSERT_NE(object, nullptr);
          objects.push_back(object);
        }
        break;
    }
    ASSERT_NO_FATAL_FAILURE(checkPool(rings()));
  }
  // The unfinished lists are checked but not released; their blocks go when TearDown destroys the
  // pool.
  expectIntact(building[0]);
  expectIntact(building[1]);
  for (BuiltList& list : lists) release(list);
  EXPECT_EQ(dlmtest::takeError(), GL_NO_ERROR);
}

}  // namespace
