// The builder of engine streams (engine_stream.h).
#include "engine_stream.h"

#include <gtest/gtest.h>

#include <bit>

namespace qltest {

// The header packs the word count into bits 27 to 31 and the register into the low 24, so 31 is
// the largest count that fits. Three words for 0xCA2200 start with 0x18CA2200. A refused group
// fails the test but appends nothing, leaving the stream well formed.
EngineStream& EngineStream::group(std::uint32_t reg, std::span<const std::uint32_t> words) {
  if (words.empty() || words.size() > 31) {
    ADD_FAILURE() << "a group holds 1 to 31 words, not " << words.size();
    return *this;
  }
  words_.push_back(static_cast<std::uint32_t>(words.size()) << 27 | (reg & 0xFFFFFF));
  words_.insert(words_.end(), words.begin(), words.end());
  return *this;
}

EngineStream& EngineStream::group(std::uint32_t reg, std::initializer_list<std::uint32_t> words) {
  return group(reg, std::span<const std::uint32_t>(words.begin(), words.size()));
}

EngineStream& EngineStream::floats(std::uint32_t reg, std::initializer_list<float> values) {
  std::vector<std::uint32_t> bits;
  for (float value : values) bits.push_back(std::bit_cast<std::uint32_t>(value));
  return group(reg, bits);
}

EngineStream& EngineStream::matrix(const std::array<float, 16>& m) {
  std::vector<std::uint32_t> bits;
  for (float value : m) bits.push_back(std::bit_cast<std::uint32_t>(value));
  return group(0xC80340, bits);
}

std::vector<std::uint32_t> EngineStream::words() const {
  std::vector<std::uint32_t> out = words_;
  // Pads only the copy, so more groups can still follow; three stored words come back as four
  // while size() stays 3.
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

std::array<float, 16> windowToDevice(float depthMax) {
  // Each run of four is a column, so the offsets -0.5 and 0.5 stand in the last one.
  return {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, depthMax, 0, -0.5f, 0.5f, 0, 1};
}

}  // namespace qltest
