// Client memory as the escape handlers reach it: every address a packet
// names is secured for exactly the bytes a handler touches, with the access
// it needs, for as long as the range object lives. A range that cannot be
// secured (not mapped with that access, kernel memory, a length beyond
// 32 bits) raises a ClientFault, which the escape dispatcher turns into its
// fault answer after every range, lock and semaphore was given back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddk/eng.h"

namespace qlkx {

struct ClientFault {};

enum class ClientAccess { Read, Write };

class ClientRange {
 public:
  // An empty range (length 0) secures nothing and touches nothing.
  ClientRange(ULONG_PTR address, std::uint64_t length, ClientAccess access);
  ~ClientRange();
  ClientRange(const ClientRange&) = delete;
  ClientRange& operator=(const ClientRange&) = delete;

  std::byte* data() const { return reinterpret_cast<std::byte*>(address_); }
  std::size_t size() const { return length_; }

 private:
  ULONG_PTR address_;
  std::size_t length_;
  HANDLE secure_ = nullptr;
};

// Memory is secured a page at a time where a text's end is not known.
inline constexpr std::uintptr_t kClientPageBytes = 4096;

// Copies a client's NUL-terminated text into `out` (room for `limit` bytes),
// securing it page by page as far as it is read: at most limit - 1
// characters, always terminated. Answers the characters copied.
std::size_t copyClientText(ULONG_PTR address, char* out, std::size_t limit);

}  // namespace qlkx
