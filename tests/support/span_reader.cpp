/*
 * Replays register writes over a running row, column, depth and depth step. A colour word takes
 * whatever the earlier writes left, so the writes must come in execution order.
 */
#include "support/span_reader.h"

#include <bit>

#include "saturating_int.h"

namespace qltest {

std::vector<SpanPixel> spanPixels(std::span<const qlp::board::RegWrite> writes) {
  std::vector<SpanPixel> pixels;
  int row = 0;
  int column = 0;
  float depth = 0.0f;
  float depthStep = 0.0f;
  for (const qlp::board::RegWrite& w : writes) {
    const float value = std::bit_cast<float>(w.value);
    switch (w.reg) {
      case 0xCC00E0:
        // The row arrives negated: -5.0 gives row 5.
        row = qlSaturatingInt32(-static_cast<double>(value));
        break;
      case 0xCC01C8:
        depthStep = value * 256.0f;
        break;
      case 0xCC00C0:
        column = qlSaturatingInt32(value);
        break;
      case 0xCC01C0:
        depth = value * 256.0f;
        break;
      case 0xE0041C:
      case 0xE00420:
        // Pushed before the advance, so the first pixel keeps the run start's own column and
        // depth.
        pixels.push_back({column, row, depth, w.value});
        ++column;
        depth += depthStep;
        break;
      default:
        break;
    }
  }
  return pixels;
}

std::vector<SpanPixel> spanPixelsOfWords(std::span<const std::uint32_t> words) {
  const std::vector<qlp::board::RegWrite> writes = qlp::board::decode(words);
  return spanPixels(writes);
}

}  // namespace qltest
