// Large-page mappings (qlp/board/large_pages.h).
#include "qlp/board/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace qlp::board {
namespace {

std::size_t wholeLargePages(std::size_t bytes) {
  return (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
}

}  // namespace

void* mapLargePages(std::size_t bytes) {
  const std::size_t size = wholeLargePages(bytes);
  if (size == 0 || size < bytes) return nullptr;
  // One large page more than asked, so that a boundary falls in the first;
  // what lies outside the aligned part goes back at once.
  void* mapped = ::mmap(nullptr, size + kLargePageBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* const start = static_cast<std::byte*>(mapped);
  const std::size_t before = (kLargePageBytes - reinterpret_cast<std::uintptr_t>(start) % kLargePageBytes) %
                             kLargePageBytes;
  if (before != 0) ::munmap(start, before);
  ::munmap(start + before + size, kLargePageBytes - before);
  // Refused (a host without large pages): the memory stays on small pages.
  ::madvise(start + before, size, MADV_HUGEPAGE);
  return start + before;
}

void unmapLargePages(void* at, std::size_t bytes) {
  if (at != nullptr) ::munmap(at, wholeLargePages(bytes));
}

}  // namespace qlp::board
