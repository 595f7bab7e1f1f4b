/*
 * Binds the driver's shared heap table to the C runtime's allocator.
 */
#include "core/glob_heap.h"

#include <cstdlib>

GlobHeap _qlGlob_heap = {std::malloc, std::calloc, std::realloc, std::free};
