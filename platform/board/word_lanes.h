// Rows of 32-bit pixel words four at a time: the compiler's vector type
// (GCC's and clang's extension) keeps the loops over a row's words in the
// processor's vector registers, the last words of a row one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qlp::board {

using WordLanes = std::uint32_t __attribute__((vector_size(16)));
inline constexpr std::size_t kWordLanes = 4;

// out[i] = each(in[i]) for the `count` words; `each` takes a word or four
// (one expression for both); out may be in.
template <typename Each>
void eachWord(const std::uint32_t* in, std::uint32_t* out, std::size_t count, Each&& each) {
  std::size_t i = 0;
  for (; i + kWordLanes <= count; i += kWordLanes) {
    WordLanes v;
    std::memcpy(&v, in + i, sizeof v);
    v = each(v);
    std::memcpy(out + i, &v, sizeof v);
  }
  for (; i < count; ++i) {
    std::uint32_t v = 0;
    std::memcpy(&v, in + i, 4);
    v = each(v);
    std::memcpy(out + i, &v, 4);
  }
}

// The same over two rows: out[i] = each(in[i], old[i]); out may be old.
template <typename Each>
void eachWord(const std::uint32_t* in, const std::byte* old, std::byte* out, std::size_t count, Each&& each) {
  std::size_t i = 0;
  for (; i + kWordLanes <= count; i += kWordLanes) {
    WordLanes v;
    WordLanes o;
    std::memcpy(&v, in + i, sizeof v);
    std::memcpy(&o, old + 4 * i, sizeof o);
    o = each(v, o);
    std::memcpy(out + 4 * i, &o, sizeof o);
  }
  for (; i < count; ++i) {
    std::uint32_t o = 0;
    std::memcpy(&o, old + 4 * i, 4);
    o = each(in[i], o);
    std::memcpy(out + 4 * i, &o, 4);
  }
}

}  // namespace qlp::board
