// Reading and writing command records: plain words and floats, pointers,
// and the drawing records' five-word prefix (count, flags, three array
// offsets in words from the data after the prefix; 0 for an absent array).
#pragma once

#include <host/geom.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qlgfx {

inline constexpr std::size_t kPrefixWords = 5;

// Reads a record's payload; reads past its end give zeros.
class RecordReader {
 public:
  explicit RecordReader(std::span<const std::byte> payload) : payload_(payload) {}

  template <class T>
  T at(std::size_t byteOffset) const {
    T value{};
    if (byteOffset <= payload_.size() && payload_.size() - byteOffset >= sizeof value) {
      std::memcpy(static_cast<void*>(&value), payload_.data() + byteOffset, sizeof value);
    }
    return value;
  }
  std::int32_t word(std::size_t index) const { return at<std::int32_t>(index * 4); }
  float real(std::size_t index) const { return at<float>(index * 4); }
  // Elements stored in place from a byte offset: null unless `count` fit.
  template <class T>
  const T* array(std::size_t byteOffset, std::size_t count) const {
    if (byteOffset > payload_.size() || (payload_.size() - byteOffset) / sizeof(T) < count) return nullptr;
    return reinterpret_cast<const T*>(payload_.data() + byteOffset);
  }
  std::size_t size() const { return payload_.size(); }

  // The prefixed form.
  std::int32_t count() const { return word(0); }
  std::int32_t flags() const { return word(1); }
  // Array `slot` (2, 3 or 4) of `count` elements; null when absent.
  template <class T>
  const T* prefixed(int slot, std::size_t count) const {
    const std::int32_t offset = word(static_cast<std::size_t>(slot));
    if (offset <= 0) return nullptr;
    return array<T>((kPrefixWords + static_cast<std::size_t>(offset)) * 4, count);
  }
  // The points, which start right after the prefix.
  template <class T>
  const T* points(std::size_t count) const {
    return array<T>(kPrefixWords * 4, count);
  }

 private:
  std::span<const std::byte> payload_;
};

// One array of a prefixed record: the element bytes and how many elements
// (the record reserves `reserve` slots for it).
struct RecordArray {
  const void* data = nullptr;
  std::size_t elementBytes = 0;
  // Fewer elements than points (an open polyline's edge words: one a
  // segment); the slots behind them stay 0.
  std::size_t fewer = 0;
};

// Lays out a prefixed record: count, flags, points (`reserve` slots of
// `pointBytes`), then the arrays given for words 2 to 4 in that order.
struct PrefixLayout {
  std::uint32_t words[kPrefixWords] = {};
  std::size_t payloadBytes = 0;
  std::size_t offsets[3] = {};  // byte offsets of the arrays in the payload

  PrefixLayout(std::int32_t count, std::int32_t flags, std::size_t reserve, std::size_t pointBytes,
               const RecordArray (&arrays)[3]) {
    words[0] = static_cast<std::uint32_t>(count);
    words[1] = static_cast<std::uint32_t>(flags);
    std::size_t at = reserve * pointBytes;  // bytes after the prefix
    for (int i = 0; i < 3; ++i) {
      if (arrays[i].data == nullptr) continue;
      words[2 + i] = static_cast<std::uint32_t>(at / 4);
      offsets[i] = kPrefixWords * 4 + at;
      at += reserve * arrays[i].elementBytes;
    }
    payloadBytes = kPrefixWords * 4 + at;
  }
};

// A host transform as a 4 x 4 matrix (row vectors): the column (0, 0, 0, 1)
// appended.
inline std::array<float, 16> widen(const Matrix3& m) {
  std::array<float, 16> r{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 3; ++j) r[i * 4 + j] = m.m[i][j];
  }
  r[15] = 1.0f;
  return r;
}

}  // namespace qlgfx
