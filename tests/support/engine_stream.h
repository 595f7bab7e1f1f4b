// A builder of the engine's command streams: groups of register writes in
// the form the device module writes them (a header with the count of data
// words and the first register, then the words), padded to whole 8-byte
// units, for tests that kick them on a board.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace qltest {

class EngineStream {
 public:
  // One group: `words` to consecutive registers from `reg` (at most 31).
  EngineStream& group(std::uint32_t reg, std::span<const std::uint32_t> words);
  EngineStream& group(std::uint32_t reg, std::initializer_list<std::uint32_t> words);
  EngineStream& floats(std::uint32_t reg, std::initializer_list<float> values);
  EngineStream& word(std::uint32_t reg, std::uint32_t value) { return group(reg, {value}); }

  // The 3D engine's words.
  EngineStream& begin(std::uint32_t code) { return word(0xCB0020, code); }
  EngineStream& end() { return word(0xCA0800, 0xDEADBEEF); }
  EngineStream& vertex(float x, float y, float z = 0.0f) { return floats(0xCA2200, {x, y, z}); }
  EngineStream& vertex(float x, float y, float z, float w) { return floats(0xCA3200, {x, y, z, w}); }
  EngineStream& colour(float r, float g, float b) { return floats(0xCA2100, {r, g, b}); }
  EngineStream& colour(float r, float g, float b, float a) { return floats(0xCA3100, {r, g, b, a}); }
  EngineStream& edgeFlag(bool on) { return word(0xCA0400, on ? 1 : 0); }
  // The object-to-device matrix, sixteen floats in column order.
  EngineStream& matrix(const std::array<float, 16>& m);
  EngineStream& viewport(float left, float right, float y0, float y1) {
    return floats(0xC803C8, {left, right, y0, y1});
  }
  EngineStream& depthRange(float lo, float hi) { return floats(0xC803C0, {lo, hi}); }

  // The words, with a zero word when they end in the middle of an 8-byte
  // unit.
  std::vector<std::uint32_t> words() const;
  std::size_t size() const { return words_.size(); }

 private:
  std::vector<std::uint32_t> words_;
};

// The matrix that takes window coordinates (x right, y up, z from 0 to 1)
// to device units: X = x - 0.5, Y = 0.5 - y, Z = z · depthMax.
std::array<float, 16> windowToDevice(float depthMax = 16777215.0f);

}  // namespace qltest
