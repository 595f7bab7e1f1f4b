// Memory for the board's large stores (its logs, its depth and clip-mask
// planes) on the host's large pages. On a virtual machine the first touch of
// each small page costs the host's work as well as a page fault; a large
// page costs that once per 2 MB. Only what is touched is made present, and
// a host without large pages gives small ones as before.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "qlp/export.h"

namespace qlp::board {

inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// `bytes` (rounded up to whole large pages) of zeroed memory at a large-page
// boundary; nullptr when the host has none to give.
QLP_API void* mapLargePages(std::size_t bytes);
// Gives back what mapLargePages(bytes) gave.
QLP_API void unmapLargePages(void* at, std::size_t bytes);

// The allocator of the board's logs: a store of a large page or more is
// mapped on large pages, a smaller one comes from the heap.
template <typename T>
struct LargePageAllocator {
  using value_type = T;

  LargePageAllocator() = default;
  template <typename U>
  explicit LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) < kLargePageBytes) return std::allocator<T>{}.allocate(n);
    void* at = mapLargePages(n * sizeof(T));
    if (at == nullptr) throw std::bad_alloc();
    return static_cast<T*>(at);
  }
  void deallocate(T* at, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargePageBytes) {
      std::allocator<T>{}.deallocate(at, n);
    } else {
      unmapLargePages(at, n * sizeof(T));
    }
  }
  friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) { return true; }
};

}  // namespace qlp::board
