// The host's utility pieces a plug-in uses: its assertion call and its
// table `Tab<T>` (a pointer to a block holding the count, a second word
// and then the elements).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qlp/export.h"

extern "C" {
// The host's assertion: recorded (line, file), never stops the process.
QLP_API void assert1(int line, const char* file);
}

namespace qlhost {

struct HostAssert {
  int line;
  std::string file;
  bool operator==(const HostAssert&) const = default;
};
// The assertions recorded since the last call, oldest first.
QLP_API std::vector<HostAssert> takeAsserts();

}  // namespace qlhost

// The file name the host's table reports in its assertions.
inline constexpr char kTabAssertFile[] = "..\\maxsdk\\include\\tab";

template <class T>
class Tab {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Tab() = default;
  ~Tab() { std::free(block_); }
  Tab(const Tab& other) { *this = other; }
  Tab& operator=(const Tab& other) {
    if (this != &other) {
      SetCount(other.Count());
      if (Count() > 0) std::memcpy(items(), other.items(), sizeof(T) * static_cast<std::size_t>(Count()));
    }
    return *this;
  }

  int Count() const { return block_ != nullptr ? block_->count : 0; }
  // Makes room for `count` elements (new ones zeroed).
  void SetCount(int count) {
    if (count < 0) count = 0;
    const int old = Count();
    auto* grown = static_cast<Block*>(std::realloc(block_, sizeof(Block) + sizeof(T) * static_cast<std::size_t>(count)));
    if (grown == nullptr) throw std::bad_alloc();
    block_ = grown;
    block_->count = count;
    block_->second = count;
    if (count > old) std::memset(items() + old, 0, sizeof(T) * static_cast<std::size_t>(count - old));
  }
  void Append(const T& value) {
    const int n = Count();
    SetCount(n + 1);
    items()[n] = value;
  }
  // An index outside the table asserts (114) and reads the first element,
  // or a zeroed one for an empty table.
  const T& operator[](int index) const {
    if (index < 0 || index >= Count()) {
      assert1(114, kTabAssertFile);
      static const T zero{};
      return Count() > 0 ? items()[0] : zero;
    }
    return items()[index];
  }
  T& operator[](int index) { return const_cast<T&>(std::as_const(*this)[index]); }
  // The elements in place (null for an empty table).
  const T* Addr(int index) const { return index >= 0 && index < Count() ? items() + index : nullptr; }

 private:
  struct Block {
    std::int32_t count;
    std::int32_t second;
  };
  T* items() const { return reinterpret_cast<T*>(block_ + 1); }
  Block* block_ = nullptr;
};
