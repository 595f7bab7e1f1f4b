// Tracked memory pools.
#include "core/glob_pools.h"

#include <mutex>
#include <type_traits>

#include "core/glob_heap.h"
#include "core/icd_internal.h"

namespace {

// Pool 3: the process's node chunks, free nodes and head, under one mutex
// (contexts on several threads use it at once).
struct ProcessPool {
  GlobPoolChunk* chunks;
  GlobPoolNode* freeNodes;
  GlobPoolNode* head;
};
ProcessPool g_processPool = {nullptr, nullptr, nullptr};

// Constant-initialised and trivially destroyed: no work at load or unload,
// and nothing left behind when the library is unloaded.
constinit std::mutex g_processPoolMutex;
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex& processPoolMutex() { return g_processPoolMutex; }

// The lists one pool works on.
struct PoolLists {
  GlobPoolChunk** chunks;
  GlobPoolNode** freeNodes;
  GlobPoolNode** head;
};

GlobPoolRecord* currentPools() {
  IcdContext* context = _qlGlob_currentContext();
  return context != nullptr ? context->glob->pools : nullptr;
}

bool listsOf(INT pool, PoolLists& lists) {
  if (pool == QL_POOL_PROCESS) {
    lists = {&g_processPool.chunks, &g_processPool.freeNodes, &g_processPool.head};
    return true;
  }
  if (pool < 0 || pool > 2) return false;
  GlobPoolRecord* record = currentPools();
  if (record == nullptr) return false;
  GlobPoolNode** heads[] = {&record->pool0, &record->pool1, &record->pool2};
  lists = {&record->chunks, &record->freeNodes, heads[pool]};
  return true;
}

// A node from the free list, else the next one of the newest chunk, else
// one of a new chunk; null when no chunk can be had.
GlobPoolNode* takeNode(const PoolLists& lists) {
  if (GlobPoolNode* node = *lists.freeNodes) {
    *lists.freeNodes = node->next;
    return node;
  }
  GlobPoolChunk* chunk = *lists.chunks;
  if (chunk == nullptr || chunk->remaining == 0) {
    chunk = static_cast<GlobPoolChunk*>(_qlGlob_heap.malloc(sizeof(GlobPoolChunk)));
    if (chunk == nullptr) return nullptr;
    chunk->remaining = QL_POOL_CHUNK_NODES;
    chunk->previous = *lists.chunks;
    *lists.chunks = chunk;
  }
  return &chunk->nodes[--chunk->remaining];
}

void link(const PoolLists& lists, GlobPoolNode* node, void* block) {
  node->block = block;
  node->next = *lists.head;
  *lists.head = node;
}

// Unlinks the block's node from the pool and hands it back (not yet on the
// free list); null when the pool does not hold the block.
GlobPoolNode* unlink(const PoolLists& lists, void* block) {
  for (GlobPoolNode** at = lists.head; *at != nullptr; at = &(*at)->next) {
    GlobPoolNode* node = *at;
    if (node->block == block) {
      *at = node->next;
      return node;
    }
  }
  return nullptr;
}

void release(const PoolLists& lists, GlobPoolNode* node) {
  node->next = *lists.freeNodes;
  *lists.freeNodes = node;
}

void markPool1(INT pool) {
  if (pool == 1) _qlGlob_currentContext()->glob->pool1Used = 1;
}

// Frees every block of one pool; the nodes go to the free list.
void freeBlocks(const PoolLists& lists) {
  GlobPoolNode* node = *lists.head;
  *lists.head = nullptr;
  while (node != nullptr) {
    GlobPoolNode* next = node->next;
    _qlGlob_heap.free(node->block);
    release(lists, node);
    node = next;
  }
}

// Tracks a freshly allocated block; without a node the block is freed and
// the allocation fails.
void* track(void* block, INT pool, const PoolLists& lists) {
  if (block == nullptr) return nullptr;
  GlobPoolNode* node = takeNode(lists);
  if (node == nullptr) {
    _qlGlob_heap.free(block);
    return nullptr;
  }
  link(lists, node, block);
  markPool1(pool);
  return block;
}

// Runs `work` on the lists of the pool, under the process mutex for pool 3.
template <typename Work>
auto withPool(INT pool, Work work) -> decltype(work(PoolLists{})) {
  PoolLists lists{};
  if (!listsOf(pool, lists)) return decltype(work(lists))();
  if (pool == QL_POOL_PROCESS) {
    std::lock_guard guard(processPoolMutex());
    return work(lists);
  }
  return work(lists);
}

}  // namespace

int _qlGlob_initPools() {
  IcdContext* context = _qlGlob_currentContext();
  auto* record = static_cast<GlobPoolRecord*>(_qlGlob_heap.calloc(1, sizeof(GlobPoolRecord)));
  if (record == nullptr) return -1;
  context->glob->pools = record;
  context->glob->pool1Used = 0;
  return 0;
}

void* _qlGlob_poolMalloc(std::size_t size, INT pool) {
  return withPool(pool, [&](const PoolLists& lists) { return track(_qlGlob_heap.malloc(size), pool, lists); });
}

void* _qlGlob_poolCalloc(std::size_t count, std::size_t size, INT pool) {
  return withPool(pool,
                  [&](const PoolLists& lists) { return track(_qlGlob_heap.calloc(count, size), pool, lists); });
}

void* _qlGlob_poolRealloc(void* block, std::size_t size, INT pool) {
  return withPool(pool, [&](const PoolLists& lists) -> void* {
    // The node is secured before the block moves, so that a moved block
    // is always tracked.
    GlobPoolNode* node = block != nullptr ? unlink(lists, block) : nullptr;
    if (node == nullptr) node = takeNode(lists);
    if (node == nullptr) return nullptr;
    void* moved = _qlGlob_heap.realloc(block, size != 0 ? size : 1);
    if (moved == nullptr) {
      if (block != nullptr) {
        link(lists, node, block);
      } else {
        release(lists, node);
      }
      return nullptr;
    }
    link(lists, node, moved);
    markPool1(pool);
    return moved;
  });
}

void _qlGlob_poolFree(void* block, INT pool) {
  withPool(pool, [&](const PoolLists& lists) {
    if (GlobPoolNode* node = unlink(lists, block)) {
      _qlGlob_heap.free(block);
      release(lists, node);
    }
  });
}

void _qlGlob_poolFreeAll(INT pool) {
  if (pool != QL_POOL_ALL) {
    withPool(pool, [&](const PoolLists& lists) {
      freeBlocks(lists);
      if (pool == 1) _qlGlob_currentContext()->glob->pool1Used = 0;
    });
    return;
  }
  IcdContext* context = _qlGlob_currentContext();
  GlobPoolRecord* record = context != nullptr ? context->glob->pools : nullptr;
  if (record == nullptr) return;
  for (INT each : {1, 0, 2}) _qlGlob_poolFreeAll(each);
  for (GlobPoolChunk* chunk = record->chunks; chunk != nullptr;) {
    GlobPoolChunk* previous = chunk->previous;
    _qlGlob_heap.free(chunk);
    chunk = previous;
  }
  _qlGlob_heap.free(record);
  context->glob->pools = nullptr;
}

void _qlGlob_poolFreeProcess() {
  std::lock_guard guard(processPoolMutex());
  PoolLists lists = {&g_processPool.chunks, &g_processPool.freeNodes, &g_processPool.head};
  freeBlocks(lists);
  for (GlobPoolChunk* chunk = g_processPool.chunks; chunk != nullptr;) {
    GlobPoolChunk* previous = chunk->previous;
    _qlGlob_heap.free(chunk);
    chunk = previous;
  }
  g_processPool = {nullptr, nullptr, nullptr};
}

bool _qlGlob_poolRegister(void* block, INT pool) {
  return withPool(pool, [&](const PoolLists& lists) {
    GlobPoolNode* node = takeNode(lists);
    if (node == nullptr) return false;
    link(lists, node, block);
    markPool1(pool);
    return true;
  });
}

GlobPoolNode* _qlGlob_poolUnregister(void* block, INT pool) {
  return withPool(pool, [&](const PoolLists& lists) -> GlobPoolNode* {
    GlobPoolNode* node = unlink(lists, block);
    if (node != nullptr) release(lists, node);
    return node;
  });
}

GlobPoolChunk* _qlGlob_processPoolChunks() {
  std::lock_guard guard(processPoolMutex());
  return g_processPool.chunks;
}

GlobPoolNode* _qlGlob_processPoolHead() {
  std::lock_guard guard(processPoolMutex());
  return g_processPool.head;
}
