// Application memory that ends (or begins) at an inaccessible page, so that
// a read past the end (or before the start) of what a call was given
// faults at once: a call reads exactly its values.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace qltest {

class GuardedBytes {
 public:
  enum class Guard { After, Before };

  // `size` bytes with a guard page right after them (or right before).
  GuardedBytes(std::size_t size, Guard guard = Guard::After) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t body = (size + page - 1) / page * page;
    length_ = body + 2 * page;
    void* mapped = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    mapping_ = static_cast<unsigned char*>(mapped);
    mprotect(mapping_, page, PROT_NONE);
    mprotect(mapping_ + page + body, page, PROT_NONE);
    data_ = guard == Guard::After ? mapping_ + page + body - size : mapping_ + page;
    std::memset(mapping_ + page, 0, body);
  }
  ~GuardedBytes() {
    if (mapping_ != nullptr) munmap(mapping_, length_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  unsigned char* data() const { return data_; }
  template <typename T>
  T* as() const {
    return reinterpret_cast<T*>(data_);
  }

 private:
  unsigned char* mapping_ = nullptr;
  unsigned char* data_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace qltest
