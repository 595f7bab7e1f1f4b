// The process's texture-handle table (see texture_handles.h).
#include "texture/texture_handles.h"

#include <atomic>
#include <cstdlib>
#include <type_traits>

#include "core/dsm_current.h"
#include "win32/kernel32.h"

namespace {

// Plain malloc, because dsmFreeTextureTable gives the blocks back with free. A table with another
// allocator must not be passed there.
void* heapBlock(std::size_t bytes) { return std::malloc(bytes); }

constinit std::mutex g_tableMutex;
// Constant initialisation makes the table usable before any dynamic initialiser has run.
constinit DsmTextureTable g_processTable{{}, nullptr, nullptr, &heapBlock};
constinit std::atomic<DWORD> g_processId{0};
constinit std::atomic<DWORD> g_releases{0};
// Points to the table in use; it is switched under the mutex, so it should be read with the mutex
// held.
constinit DsmTextureTable* g_table = &g_processTable;
// With trivial destructors nothing is torn down at process exit, so a late call still finds the
// mutex and table intact.
static_assert(std::is_trivially_destructible_v<std::mutex>);
static_assert(std::is_trivially_destructible_v<DsmTextureTable>);

constexpr INT_PTR kNoHandle = -1;

// The mask works because the bucket count is a power of two: handle 0x12345 goes to bucket 0x345.
std::size_t bucketOf(INT_PTR handle) { return static_cast<std::size_t>(handle) & (QL_TEXTURE_BUCKETS - 1); }

// Links a fresh block's nodes into the free list, the last with a null link.
bool takeBlock(DsmTextureTable& table) {
  if (table.allocate == nullptr) return false;
  auto* block = static_cast<DsmTextureNodeBlock*>(table.allocate(sizeof(DsmTextureNodeBlock)));
  if (block == nullptr) return false;
  for (std::size_t i = 0; i < QL_TEXTURE_NODES_PER_BLOCK; ++i) {
    block->nodes[i] = DsmTextureHandle{0, 0, QL_TEXTURE_NO_SLOT,
                                       i + 1 < QL_TEXTURE_NODES_PER_BLOCK ? &block->nodes[i + 1] : nullptr};
  }
  block->next = table.blocks;
  table.blocks = block;
  // Replaces the free list instead of joining it, so this may run only when the list is empty;
  // otherwise the remaining nodes would be lost.
  table.freeNodes = &block->nodes[0];
  return true;
}

}  // namespace

DsmTextureHandle* dsmFindTextureHandle(const DsmTextureTable& table, INT_PTR handle) {
  if (handle == kNoHandle) return nullptr;
  for (DsmTextureHandle* node = table.buckets[bucketOf(handle)]; node != nullptr; node = node->next) {
    if (node->handle == handle) return node;
  }
  return nullptr;
}

DsmTextureHandle* dsmAddTextureHandle(DsmTextureTable& table, INT_PTR handle) {
  if (handle == kNoHandle) return nullptr;
  // Adding a known handle changes nothing: its node keeps its slot and flags.
  if (DsmTextureHandle* node = dsmFindTextureHandle(table, handle)) return node;
  if (table.freeNodes == nullptr && !takeBlock(table)) return nullptr;
  DsmTextureHandle* node = table.freeNodes;
  // The free link must be taken before the node is overwritten, since the same field then links
  // the bucket.
  table.freeNodes = node->next;
  // A reference, so the old head becomes the new node's successor and the head is then replaced in
  // place. Only the generation bits of the flags survive from the node's earlier use.
  DsmTextureHandle*& bucket = table.buckets[bucketOf(handle)];
  *node = DsmTextureHandle{handle, node->flags & QL_TEXTURE_NODE_GENERATION, QL_TEXTURE_NO_SLOT, bucket};
  bucket = node;
  return node;
}

INT dsmReleaseTextureHandle(DsmTextureTable& table, INT_PTR handle) {
  if (handle == kNoHandle) return QL_TEXTURE_NO_SLOT;
  // Walks the links rather than the nodes, so the bucket's head and a later node are unlinked by
  // the same assignment.
  for (DsmTextureHandle** link = &table.buckets[bucketOf(handle)]; *link != nullptr; link = &(*link)->next) {
    DsmTextureHandle* node = *link;
    if (node->handle != handle) continue;
    const INT slot = node->slot;
    *link = node->next;
    // Steps the generation and masks it, so it wraps within its own bits and clears the other
    // flags. A reused node thus differs from its previous use.
    const DWORD generation = (node->flags + QL_TEXTURE_NODE_GENERATION_STEP) & QL_TEXTURE_NODE_GENERATION;
    *node = DsmTextureHandle{0, generation, QL_TEXTURE_NO_SLOT, table.freeNodes};
    table.freeNodes = node;
    // Counted after the node is unlinked; the counter is shared by whichever table is passed.
    dsmCountTextureRelease();
    return slot;
  }
  return QL_TEXTURE_NO_SLOT;
}

// The acquire load pairs with the release increment, so a thread that sees the new count also sees
// the writes made before it.
DWORD dsmTextureReleases() { return g_releases.load(std::memory_order_acquire); }

void dsmCountTextureRelease() { g_releases.fetch_add(1, std::memory_order_release); }

void dsmFreeTextureTable(DsmTextureTable& table) {
  while (DsmTextureNodeBlock* block = table.blocks) {
    // The link is read before the block holding it is freed.
    table.blocks = block->next;
    std::free(block);
  }
  // Free nodes and buckets point into the freed blocks, so both are cleared; node pointers held
  // elsewhere are dangling from here on.
  table.freeNodes = nullptr;
  for (DsmTextureHandle*& bucket : table.buckets) bucket = nullptr;
}

// The mutex is not recursive: a caller holding it must use the operations that take a table, as
// the _qlTalvorDSM_ ones lock it again.
std::mutex& dsmTextureTableMutex() { return g_tableMutex; }

DsmTextureTable& dsmTextureTable() { return *g_table; }

DsmTextureTable* dsmUseTextureTable(DsmTextureTable* table) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  DsmTextureTable* previous = g_table;
  g_table = table != nullptr ? table : &g_processTable;
  return previous;
}

// Empties the process's own table even when another one is in use, whose blocks may come from a
// different allocator.
void dsmReleaseTextureTable() {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  dsmFreeTextureTable(g_processTable);
}

DWORD dsmTextureProcessId() {
  // 0 means that no context has recorded the id yet, and the system is asked instead.
  const DWORD recorded = g_processId.load(std::memory_order_relaxed);
  return recorded != 0 ? recorded : GetCurrentProcessId();
}

DsmTextureHandle* _qlTalvorDSM_addTextureHandle(INT_PTR handle) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  return dsmAddTextureHandle(*g_table, handle);
}

DsmTextureHandle* _qlTalvorDSM_findTextureHandle(INT_PTR handle) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  return dsmFindTextureHandle(*g_table, handle);
}

// Reading the slot inside the lock keeps it consistent with the node, which a separate read after
// the find would not.
DsmTextureHandle* dsmFindTextureSlot(INT_PTR handle, INT* slot) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  DsmTextureHandle* node = dsmFindTextureHandle(*g_table, handle);
  *slot = node != nullptr ? node->slot : QL_TEXTURE_NO_SLOT;
  return node;
}

INT _qlTalvorDSM_releaseTextureHandle(INT_PTR handle) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  return dsmReleaseTextureHandle(*g_table, handle);
}

INT _qlTalvorDSM_initTextureMemory() {
  g_processId.store(GetCurrentProcessId(), std::memory_order_relaxed);
  // The id is recorded even without a current context; only the clearing of remembered nodes needs
  // one.
  if (DsmPrivateContext* record = _qlTalvorDSM_currentPrivate()) {
    record->residentTexture = nullptr;
    record->unused4BD4 = 0;
  }
  return 0;
}
