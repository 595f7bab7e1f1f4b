// Reads the pixels the software-textured rasterizers send to the engine's
// span unit out of a command stream: a span header gives the row and the
// depth step, a run start the first column and depth, and every colour word
// one pixel, after which the column goes one right and the depth one step
// on. Other registers are passed over.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qlp/board/stream.h"

namespace qltest {

struct SpanPixel {
  int x;               // column
  int y;               // row (the window's own orientation)
  float depth;         // window depth units (the words carry 1/256 of it)
  std::uint32_t color; // the colour word: a << 24 | r << 16 | g << 8 | b
  bool operator==(const SpanPixel&) const = default;
};

// From register writes in execution order (a decoded stream, or the words
// a board executed, decoded).
std::vector<SpanPixel> spanPixels(std::span<const qlp::board::RegWrite> writes);
// From command words (headers and data words).
std::vector<SpanPixel> spanPixelsOfWords(std::span<const std::uint32_t> words);

}  // namespace qltest
