// Values placed at the very end of a readable page, before a page that
// cannot be read: a handler that reads one element too many faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace dlmtest {

template <typename T>
const T* guarded(std::initializer_list<T> values) {
  static char* pages = [] {
    const long page = sysconf(_SC_PAGESIZE);
    void* at = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mprotect(static_cast<char*>(at) + page, page, PROT_NONE);
    return static_cast<char*>(at);
  }();
  T* first = reinterpret_cast<T*>(pages + sysconf(_SC_PAGESIZE)) - values.size();
  std::memcpy(first, values.begin(), values.size() * sizeof(T));
  return first;
}

}  // namespace dlmtest
