// Tracked memory pools. Every block allocated for a context names a pool, so
// that all a context owns goes at once when the context goes. Pools 0 to 2
// belong to the current context, pool 3 to the process.
//
// A pool is a list of tracking nodes {block, next}; nodes come from chunks of
// 127, each chunk with a count of nodes not yet handed out and a link to the
// chunk before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

struct GlobPoolNode {
  void* block;
  GlobPoolNode* next;
};

inline constexpr std::uint32_t QL_POOL_CHUNK_NODES = 127;

struct GlobPoolChunk {
  GlobPoolNode nodes[QL_POOL_CHUNK_NODES];
  std::uint32_t remaining;  // handed out from the highest index down
  GlobPoolChunk* previous;
};

// A context's pools.
struct GlobPoolRecord {
  GlobPoolChunk* chunks;  // newest first
  GlobPoolNode* freeNodes;
  GlobPoolNode* pool0;
  GlobPoolNode* pool1;
  GlobPoolNode* pool2;
};

// The pools: 0 to 2 of the current context, 3 of the process; -1 names every
// pool of the current context (freeing only).
inline constexpr INT QL_POOL_ALL = -1;
inline constexpr INT QL_POOL_PROCESS = 3;

// Allocates the current context's zeroed pool record; 0, or -1 without memory.
int _qlGlob_initPools();

void* _qlGlob_poolMalloc(std::size_t size, INT pool);
void* _qlGlob_poolCalloc(std::size_t count, std::size_t size, INT pool);
// On failure the block stays allocated and tracked in its pool.
void* _qlGlob_poolRealloc(void* block, std::size_t size, INT pool);
// Frees a block of the pool; a block the pool does not hold is left alone.
void _qlGlob_poolFree(void* block, INT pool);
// Frees every block of a pool; -1: pools 1, 0 and 2, the node chunks and the
// record of the current context.
void _qlGlob_poolFreeAll(INT pool);

// Puts a node for the block at the head of the pool; false when no node can
// be had (the block is then not tracked).
bool _qlGlob_poolRegister(void* block, INT pool);
// Frees every block of the process pool and its node chunks (the library is
// unloaded while the process goes on).
void _qlGlob_poolFreeProcess();
// Takes the block's node out of the pool onto the free-node list; the node,
// or null when the pool does not hold the block.
GlobPoolNode* _qlGlob_poolUnregister(void* block, INT pool);

// Process-wide pool 3 as tests see it: its newest chunk and its head.
GlobPoolChunk* _qlGlob_processPoolChunks();
GlobPoolNode* _qlGlob_processPoolHead();
