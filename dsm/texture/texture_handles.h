// The process's texture-handle table: the module's record of every texture
// it has named to the kernel, and of the texture-memory slot each was last
// given. 4,096 buckets on handle & 0xFFF; nodes come from blocks of 256
// taken from the heap and never returned; a released node goes back to the
// free list. One mutex guards the table (contexts current on different
// threads share it).
#pragma once

#include <cstddef>
#include <mutex>

#include "dsm/dsm_texture_handle.h"
#include "win32/types.h"

inline constexpr std::size_t QL_TEXTURE_BUCKETS = 4096;

struct DsmTextureNodeBlock {
  DsmTextureNodeBlock* next;  // the block taken before
  DsmTextureHandle nodes[QL_TEXTURE_NODES_PER_BLOCK];
};

struct DsmTextureTable {
  DsmTextureHandle* buckets[QL_TEXTURE_BUCKETS];
  DsmTextureHandle* freeNodes;
  DsmTextureNodeBlock* blocks;  // every block taken, newest first
  void* (*allocate)(std::size_t bytes);  // the heap; null answers no memory
};

// The table's operations, with its mutex held by the caller.
// The existing node of the handle, else a fresh one (slot -1, flags 0) at the
// head of its bucket; null for handle -1 or when no block can be had.
DsmTextureHandle* dsmAddTextureHandle(DsmTextureTable& table, INT_PTR handle);
DsmTextureHandle* dsmFindTextureHandle(const DsmTextureTable& table, INT_PTR handle);
// Unlinks the node (its flags and slot cleared) into the free list and
// answers the slot it held; -1 for an unknown handle.
INT dsmReleaseTextureHandle(DsmTextureTable& table, INT_PTR handle);
// Nodes released from the process's table so far, and in-use marks taken
// back. Another context may have dropped the texture a context's texture
// unit names from texture memory, or taken back the mark that kept it
// there: a context that sees the count move binds its texture again (and
// marks it in use) before it draws.
DWORD dsmTextureReleases();
void dsmCountTextureRelease();
// Returns every block of the table to the heap (blocks its allocator took
// with malloc); the table is left empty.
void dsmFreeTextureTable(DsmTextureTable& table);

// The process's table and the mutex that guards it. Tests may put a table
// of their own in its place (null puts the process's back); the previous
// one is answered.
std::mutex& dsmTextureTableMutex();
DsmTextureTable& dsmTextureTable();
DsmTextureTable* dsmUseTextureTable(DsmTextureTable* table);
// At the module's unload: the process's table is emptied and its blocks go
// back to the heap (the kernel has dropped every texture of the process).
void dsmReleaseTextureTable();
// The process id the texture requests carry (recorded at the first
// make-current).
DWORD dsmTextureProcessId();

// The same operations on the process's table, each under the mutex. What a
// node holds may change once the mutex is let go (another context may
// release the node, or place its texture anew).
DsmTextureHandle* _qlTalvorDSM_addTextureHandle(INT_PTR handle);
DsmTextureHandle* _qlTalvorDSM_findTextureHandle(INT_PTR handle);
// The node of the handle (null for none) and, in *slot, the slot it holds
// (-1 without a node), both read under the mutex.
DsmTextureHandle* dsmFindTextureSlot(INT_PTR handle, INT* slot);
INT _qlTalvorDSM_releaseTextureHandle(INT_PTR handle);

// At each context's first make-current: records the process id and clears
// the context's own remembered nodes (the bound texture's node and the word
// after it). The table itself is set up once for the process, so the nodes
// of the process's other contexts stay. Answers 0.
INT _qlTalvorDSM_initTextureMemory();
