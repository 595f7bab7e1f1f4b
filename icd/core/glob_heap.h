// The runtime heap as the client driver reaches it: the context blocks, the
// pool records, the node chunks and every pooled block come from here.
#pragma once

#include <cstddef>

struct GlobHeap {
  void* (*malloc)(std::size_t size);
  void* (*calloc)(std::size_t count, std::size_t size);
  void* (*realloc)(void* block, std::size_t size);
  void (*free)(void* block);
};

// The C runtime's heap; tests may route it through counters of their own.
extern GlobHeap _qlGlob_heap;
