// The display-list memory pools.
#include "dlist/dlm_pool.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "core/glob_heap.h"
#include "core/ogl_env.h"
#include "core/ogl_error.h"

namespace {

// 0 until worked out.
std::atomic<std::uint32_t> g_segmentBytes{0};

std::size_t alignUp(std::size_t size) { return (size + QL_DLM_ALIGN - 1) & ~(QL_DLM_ALIGN - 1); }

std::uint8_t* alignUp(std::uint8_t* pointer) {
  auto address = reinterpret_cast<std::uintptr_t>(pointer);
  return pointer + (alignUp(address) - address);
}

// A slot of the list-object blocks given back.
struct SpareSlot {
  SpareSlot* next;
  std::size_t size;
};

std::size_t slotSize(std::size_t size) { return std::max(alignUp(size), alignUp(sizeof(SpareSlot))); }

// Rings of blocks, linked through ringNext/ringPrevious. `head` is the
// field that names the ring.

void ringSelf(DlmBlock* block) { block->ringNext = block->ringPrevious = block; }

// Links the block just ahead of `at`.
void ringLinkAhead(DlmBlock* block, DlmBlock* at) {
  block->ringNext = at;
  block->ringPrevious = at->ringPrevious;
  at->ringPrevious->ringNext = block;
  at->ringPrevious = block;
}

// Links the block ahead of the ring's current block and makes it current.
void ringPushCurrent(DlmBlock*& head, DlmBlock* block) {
  if (head == nullptr) {
    ringSelf(block);
  } else {
    ringLinkAhead(block, head);
  }
  head = block;
}

// Unlinks the block; the head moves to the next block, or the ring becomes
// empty.
void ringUnlink(DlmBlock*& head, DlmBlock* block) {
  if (block->ringNext == block) {
    head = nullptr;
  } else {
    if (head == block) head = block->ringNext;
    block->ringPrevious->ringNext = block->ringNext;
    block->ringNext->ringPrevious = block->ringPrevious;
  }
  ringSelf(block);
}

// The free ring: sorted by size, largest first. The pool's lock is held.

void freeRingUnlink(DlmPool* pool, DlmBlock* block) {
  ringUnlink(pool->freeBlocks, block);
  block->flags &= static_cast<std::uint8_t>(~QL_DLM_BLOCK_FREE);
}

// Inserts ahead of the first block that is not larger (so ahead of blocks
// of equal size), or at the end when all are larger.
void freeRingInsert(DlmPool* pool, DlmBlock* block) {
  block->flags = static_cast<std::uint8_t>((block->flags & QL_DLM_BLOCK_FIRST) | QL_DLM_BLOCK_FREE);
  DlmBlock* head = pool->freeBlocks;
  if (head == nullptr) {
    ringSelf(block);
    pool->freeBlocks = block;
    return;
  }
  DlmBlock* at = head;
  while (at->size > block->size) {
    at = at->ringNext;
    if (at == head) {  // all are larger: the end of the ring is ahead of the head
      ringLinkAhead(block, head);
      return;
    }
  }
  ringLinkAhead(block, at);
  if (at == head) pool->freeBlocks = block;
}

// Neighbours: the blocks of one segment in address order, a circular ring.

void neighbourLinkAfter(DlmBlock* block, DlmBlock* after) {
  block->previousNeighbour = after;
  block->nextNeighbour = after->nextNeighbour;
  after->nextNeighbour->previousNeighbour = block;
  after->nextNeighbour = block;
}

// Joins a block into the block before it: its header becomes data of the
// other block.
void join(DlmBlock* into, DlmBlock* joined) {
  into->size += joined->size + static_cast<std::uint32_t>(QL_DLM_BLOCK_HEADER);
  joined->previousNeighbour->nextNeighbour = joined->nextNeighbour;
  joined->nextNeighbour->previousNeighbour = joined->previousNeighbour;
  *joined = DlmBlock{};
}

// The next neighbour is free and may be joined (the first block of a
// segment is never joined into the block before it: that is the segment's
// last block).
bool nextJoinable(DlmBlock* block) {
  const std::uint8_t flags = block->nextNeighbour->flags;
  return (flags & QL_DLM_BLOCK_FREE) != 0 && (flags & QL_DLM_BLOCK_FIRST) == 0;
}

DlmBlock* takeBlockLocked(DlmPool* pool, std::size_t size) {
  if (size > QL_DLM_MAX_REQUEST) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  DlmBlock* largest = pool->freeBlocks;
  if (largest != nullptr && largest->size > size) {
    freeRingUnlink(pool, largest);
    return largest;
  }
  const std::size_t bytes = alignUp(std::max<std::size_t>(size, _qlDlm_segmentSize()));
  void* memory = _qlGlob_heap.malloc(QL_DLM_SEGMENT_HEADER + QL_DLM_BLOCK_HEADER + bytes);
  if (memory == nullptr) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  auto* segment = new (memory) DlmSegment{};
  auto* block = new (static_cast<std::uint8_t*>(memory) + QL_DLM_SEGMENT_HEADER) DlmBlock{};
  block->nextNeighbour = block->previousNeighbour = block;
  block->flags = QL_DLM_BLOCK_FIRST;
  block->cursor = block->data();
  block->size = static_cast<std::uint32_t>(bytes);
  ringSelf(block);
  segment->firstBlock = block;
  if (pool->segments == nullptr) {
    segment->next = segment->previous = segment;
  } else {
    segment->next = pool->segments;
    segment->previous = pool->segments->previous;
    pool->segments->previous->next = segment;
    pool->segments->previous = segment;
  }
  pool->segments = segment;
  return block;
}

bool whollyFree(const DlmSegment* segment) {
  const DlmBlock* first = segment->firstBlock;
  return (first->flags & QL_DLM_BLOCK_FREE) != 0 && first->nextNeighbour == first;
}

// Gives wholly free segments back, from the one after the head once round;
// the first segment kept becomes the head, so the old head is looked at
// last and only when another was kept.
void returnFreeSegments(DlmPool* pool) {
  if (pool->segments == nullptr) return;
  bool kept = false;
  DlmSegment* segment = pool->segments->next;
  while (segment != pool->segments) {
    DlmSegment* following = segment->next;
    if (whollyFree(segment)) {
      freeRingUnlink(pool, segment->firstBlock);
      segment->previous->next = segment->next;
      segment->next->previous = segment->previous;
      _qlGlob_heap.free(segment);
    } else if (!kept) {
      kept = true;
      pool->segments = segment;
    }
    segment = following;
  }
}

}  // namespace

std::uint32_t _qlDlm_segmentSize() {
  std::uint32_t bytes = g_segmentBytes.load(std::memory_order_acquire);
  if (bytes != 0) return bytes;
  const char* value = _qlOgl_envValue(QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION);
  bytes = value != nullptr && value[0] == 'T' ? QL_DLM_LARGE_SEGMENT_BYTES : QL_DLM_SEGMENT_BYTES;
  std::uint32_t unset = 0;
  return g_segmentBytes.compare_exchange_strong(unset, bytes, std::memory_order_acq_rel) ? bytes : unset;
}

void _qlDlm_setSegmentSize(std::uint32_t bytes) { g_segmentBytes.store(bytes, std::memory_order_release); }

DlmPool* _qlDlm_createPool() {
  void* storage = _qlGlob_heap.malloc(sizeof(DlmPool));
  if (storage == nullptr) return nullptr;
  return new (storage) DlmPool{};
}

void _qlDlm_destroyPool(DlmPool* pool) {
  if (pool == nullptr) return;
  DlmSegment* segment = pool->segments;
  while (segment != nullptr) {
    DlmSegment* following = segment->next != pool->segments ? segment->next : nullptr;
    _qlGlob_heap.free(segment);
    segment = following;
  }
  pool->~DlmPool();
  _qlGlob_heap.free(pool);
}

bool _qlDlm_poolHasRoom(DlmPool* pool, DlmBlock*& openBlocks, std::size_t size) {
  DlmBlock* start = openBlocks;
  if (start == nullptr) return true;
  DlmBlock* block = start;
  do {
    if ((block->flags & QL_DLM_BLOCK_FULL) == 0) {
      const std::size_t room = block->room();
      if (room >= size) {
        openBlocks = block;
        return false;
      }
      if (room <= QL_DLM_FULL_ROOM) {
        // Other threads read the flags of a neighbour under the lock.
        std::lock_guard guard(pool->lock);
        block->flags |= QL_DLM_BLOCK_FULL;
      }
    }
    block = block->ringNext;
  } while (block != start);
  return true;
}

DlmBlock* _qlDlm_poolTakeBlock(DlmPool* pool, std::size_t size) {
  std::lock_guard guard(pool->lock);
  return takeBlockLocked(pool, size);
}

void _qlDlm_poolPushOpen(DlmBlock*& openBlocks, DlmBlock* block) { ringPushCurrent(openBlocks, block); }

void* _qlDlm_poolAlloc(DlmPool* pool, DlmBlock*& openBlocks, std::size_t size) {
  if (size > QL_DLM_MAX_REQUEST) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  size = alignUp(size);
  if (_qlDlm_poolHasRoom(pool, openBlocks, size)) {
    DlmBlock* block = _qlDlm_poolTakeBlock(pool, size);
    if (block == nullptr) return nullptr;
    ringPushCurrent(openBlocks, block);
  }
  std::uint8_t* result = openBlocks->cursor;
  openBlocks->cursor += size;
  return result;
}

void* _qlDlm_allocCommand(DlmPool* pool, std::size_t size) {
  if (size > QL_DLM_MAX_REQUEST) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  const std::size_t bytes = slotSize(size);
  std::lock_guard guard(pool->lock);
  for (auto** link = reinterpret_cast<SpareSlot**>(&pool->spareListObjects); *link != nullptr; link = &(*link)->next) {
    SpareSlot* slot = *link;
    if (slot->size == bytes) {
      *link = slot->next;
      return slot;
    }
  }
  DlmBlock* current = pool->listObjectBlocks;
  if (current == nullptr || current->room() < bytes) {
    current = takeBlockLocked(pool, std::max<std::size_t>(bytes, _qlDlm_segmentSize()));
    if (current == nullptr) return nullptr;
    ringPushCurrent(pool->listObjectBlocks, current);
  }
  std::uint8_t* result = current->cursor;
  current->cursor += bytes;
  return result;
}

void _qlDlm_freeCommand(DlmPool* pool, void* storage, std::size_t size) {
  std::lock_guard guard(pool->lock);
  auto* slot = new (storage) SpareSlot{static_cast<SpareSlot*>(pool->spareListObjects), slotSize(size)};
  pool->spareListObjects = slot;
}

void _qlDlm_poolTrimBlock(DlmPool* pool, DlmBlock* block, DlmBlock*& openBlocks) {
  std::lock_guard guard(pool->lock);
  // The cursor may stand at any byte (the vertex batch writes words): the
  // tail's header and whatever follows need it aligned.
  block->cursor = alignUp(block->cursor);
  const std::size_t used = static_cast<std::size_t>(block->cursor - block->data());
  const std::size_t unused = block->size - used;
  if (unused < QL_DLM_TRIM_BYTES) return;
  DlmBlock* freed = block;
  if (used > 0) {
    block->size = static_cast<std::uint32_t>(used);
    auto* tail = new (block->cursor) DlmBlock{};
    tail->size = static_cast<std::uint32_t>(unused - QL_DLM_BLOCK_HEADER);
    tail->cursor = tail->data();
    ringSelf(tail);
    neighbourLinkAfter(tail, block);
    if (nextJoinable(tail)) {
      DlmBlock* next = tail->nextNeighbour;
      freeRingUnlink(pool, next);
      join(tail, next);
    }
    freed = tail;
  } else {
    ringUnlink(openBlocks, block);
  }
  freeRingInsert(pool, freed);
}

DlmBlock* _qlDlm_poolDetachOpen(DlmBlock*& openBlocks) {
  DlmBlock* ring = openBlocks;
  openBlocks = nullptr;
  return ring;
}

void _qlDlm_poolReleaseBlocks(DlmPool* pool, DlmBlock* ring) {
  std::lock_guard guard(pool->lock);
  while (ring != nullptr) {
    DlmBlock* block = ring;
    ringUnlink(ring, block);
    block->cursor = block->data();
    block->flags &= static_cast<std::uint8_t>(~QL_DLM_BLOCK_FULL);
    if (nextJoinable(block)) {
      DlmBlock* next = block->nextNeighbour;
      freeRingUnlink(pool, next);
      join(block, next);
    }
    DlmBlock* carried = block;
    DlmBlock* previous = block->previousNeighbour;
    if ((block->flags & QL_DLM_BLOCK_FIRST) == 0 && (previous->flags & QL_DLM_BLOCK_FREE) != 0) {
      if (previous != pool->freeBlocks) freeRingUnlink(pool, previous);
      join(previous, block);
      carried = previous;
    }
    // The largest free block only grew: it stays where it is.
    if (carried != pool->freeBlocks) freeRingInsert(pool, carried);
  }
  returnFreeSegments(pool);
}
