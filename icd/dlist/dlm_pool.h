// The display-list memory pools. A pool takes memory from the heap in large
// segments and hands it out as blocks inside them. The list under
// construction fills its blocks with a bump cursor; at the end of the list
// their unused tails are trimmed off, and when the list goes its blocks come
// back, joined with free neighbours, and wholly free segments go back to the
// heap.
//
// Every context of a sharing group uses the group's two pools (commands and
// vertex data). The free blocks, the segments and the list-object blocks are
// shared and guarded by the pool's lock; the blocks a list is being built in
// belong to the context building it (its open ring, kept in its DlmContext)
// and are touched by that context's thread alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// Block flags.
inline constexpr std::uint8_t QL_DLM_BLOCK_FREE = 0x01;   // in the free ring
inline constexpr std::uint8_t QL_DLM_BLOCK_FULL = 0x02;   // skipped by the room search
inline constexpr std::uint8_t QL_DLM_BLOCK_FIRST = 0x04;  // first block of its segment

// A block: its header, then `size` data bytes.
struct DlmBlock {
  DlmBlock* nextNeighbour;      // next in address order; circular within the segment
  DlmBlock* previousNeighbour;  // previous in address order
  std::uint8_t flags;
  std::uint8_t* cursor;    // first unused data byte
  std::uint32_t size;      // data bytes after the header
  DlmBlock* ringPrevious;  // the ring the block is in: free, open, list-object or a list's
  DlmBlock* ringNext;

  std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(this) + sizeof(DlmBlock); }
  // Data bytes not yet handed out.
  std::size_t room() { return size - static_cast<std::size_t>(cursor - data()); }
};

// A segment: one heap allocation, its header followed at once by its first
// block.
struct DlmSegment {
  DlmSegment* next;
  DlmSegment* previous;
  DlmBlock* firstBlock;
};

// Everything handed out is a multiple of this, so every record in a block,
// and every block header, is aligned for pointers and doubles.
inline constexpr std::size_t QL_DLM_ALIGN = 8;
inline constexpr std::size_t QL_DLM_BLOCK_HEADER = sizeof(DlmBlock);
inline constexpr std::size_t QL_DLM_SEGMENT_HEADER = sizeof(DlmSegment);
static_assert(QL_DLM_BLOCK_HEADER % QL_DLM_ALIGN == 0 && QL_DLM_SEGMENT_HEADER % QL_DLM_ALIGN == 0);

// Data bytes of a standard segment, and of one when QLOGL_OPTIMIZE_DL_EXECUTION
// starts with 'T'.
inline constexpr std::uint32_t QL_DLM_SEGMENT_BYTES = 0x20000;
inline constexpr std::uint32_t QL_DLM_LARGE_SEGMENT_BYTES = 0x800000;
// A block whose room is this or less after a failed search is marked full.
inline constexpr std::size_t QL_DLM_FULL_ROOM = 512;
// A tail is trimmed off when at least this many bytes are unused.
inline constexpr std::size_t QL_DLM_TRIM_BYTES = 256;
// The largest request: a block's size is 32 bits and a segment adds headers.
inline constexpr std::size_t QL_DLM_MAX_REQUEST = (UINT32_MAX - QL_DLM_BLOCK_HEADER) & ~(QL_DLM_ALIGN - 1);

// The pool head, shared by the contexts of a sharing group.
struct DlmPool {
  DlmBlock* freeBlocks;        // the free ring, sorted by size, largest first; points to the largest
  DlmBlock* listObjectBlocks;  // blocks list objects are carved from; points to the current one
  DlmSegment* segments;        // every segment; points to the newest kept
  void* spareListObjects;      // list-object slots given back, for reuse
  std::mutex lock;             // guards all of the above and every block outside an open ring
};

// Data bytes of a standard segment: worked out on first use from setting 28
// and kept for the life of the process.
std::uint32_t _qlDlm_segmentSize();
// Tests: sets the standard segment size; 0 works it out again at next use.
void _qlDlm_setSegmentSize(std::uint32_t bytes);

// A new empty pool; null when the heap has no room (nothing recorded).
DlmPool* _qlDlm_createPool();
// Frees every segment of the pool, then the pool head.
void _qlDlm_destroyPool(DlmPool* pool);

// The room search over an open ring: false when a block with room for size
// bytes was found (it is then the ring's current block), true when none was.
bool _qlDlm_poolHasRoom(DlmPool* pool, DlmBlock*& openBlocks, std::size_t size);
// A block with at least size data bytes (the largest free block when it is
// strictly larger, else a new segment), in no ring, its free flag cleared.
// Null after recording GL_OUT_OF_MEMORY.
DlmBlock* _qlDlm_poolTakeBlock(DlmPool* pool, std::size_t size);
// Links a block taken for the open ring ahead of its current block and
// makes it current.
void _qlDlm_poolPushOpen(DlmBlock*& openBlocks, DlmBlock* block);
// The open allocation: size bytes (rounded up to a multiple of 8) from the
// open ring, which takes a new block when no block has room. Null after
// recording GL_OUT_OF_MEMORY.
void* _qlDlm_poolAlloc(DlmPool* pool, DlmBlock*& openBlocks, std::size_t size);
// A list object's storage from the pool's list-object blocks (a slot given
// back by _qlDlm_freeCommand first). Null after recording GL_OUT_OF_MEMORY.
void* _qlDlm_allocCommand(DlmPool* pool, std::size_t size);
// Gives a slot of _qlDlm_allocCommand back for the next list object.
void _qlDlm_freeCommand(DlmPool* pool, void* storage, std::size_t size);
// Gives the unused tail of a block of the open ring back to the free ring
// when it is QL_DLM_TRIM_BYTES or more; the cursor is first aligned for the
// records that follow. A block with nothing used leaves the open ring whole.
void _qlDlm_poolTrimBlock(DlmPool* pool, DlmBlock* block, DlmBlock*& openBlocks);
// Hands the open ring over (to the finished list) and leaves it empty.
DlmBlock* _qlDlm_poolDetachOpen(DlmBlock*& openBlocks);
// Gives every block of a ring back to the pool and returns wholly free
// segments to the heap.
void _qlDlm_poolReleaseBlocks(DlmPool* pool, DlmBlock* ring);
