// The clip every pixel write passes, shared by the frame-buffer units and
// the 3D engine: the plane, the clip window and the enabled clip rectangles.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "qlp/board/frame_buffer.h"

namespace qlp::board {

// The signed 16-bit halves of a position word.
constexpr std::int64_t high(std::uint32_t word) { return static_cast<std::int16_t>(word >> 16); }
constexpr std::int64_t low(std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); }

inline constexpr std::size_t kClipRects = 8;

// The rectangle of a unit: its first pixel on the screen and the direction
// its rows take there.
struct FrameBuffer::Span {
  std::int64_t x;
  std::int64_t y;
  std::int64_t rowStep;  // +1 rows downwards, -1 upwards

  std::int64_t row(std::int64_t r) const { return y + rowStep * r; }
};

// What writes reach: the plane, the clip window and the enabled clip
// rectangles.
class FrameBuffer::Clip {
 public:
  Clip(const FrameBuffer& fb, std::int64_t planeRows) {
    const std::uint32_t windowLow = fb.at(reg::kClipWindowLow);
    const std::uint32_t windowHigh = fb.at(reg::kClipWindowHigh);
    left_ = std::max<std::int64_t>(0, high(windowLow));
    top_ = std::max<std::int64_t>(0, low(windowLow));
    right_ = std::min<std::int64_t>(kRowPixels, high(windowHigh));
    bottom_ = std::min<std::int64_t>(planeRows, low(windowHigh));
    const std::uint32_t enable = fb.at(reg::kClipRectEnable);
    none_ = (enable & reg::kClipRectsNone) != 0;
    for (std::size_t n = 0; n < kClipRects; ++n) {
      if ((enable >> n & 1) == 0) continue;
      const std::uint32_t topLeft = fb.at(reg::kClipRects + 8 * static_cast<std::uint32_t>(n));
      const std::uint32_t bottomRight = fb.at(reg::kClipRects + 8 * static_cast<std::uint32_t>(n) + 4);
      rects_[count_++] = {high(topLeft), low(topLeft), high(bottomRight), low(bottomRight)};
    }
    rectsOn_ = count_ != 0 || none_;
  }

  // Calls each(x0, x1) for the parts of [x0, x1) on screen row y that writes
  // reach, left to right.
  // Always inlined: it sits in the rasterizers' per-row loops, where a call
  // costs as much as a short span's pixels.
  template <class Each>
  [[gnu::always_inline]] inline void spans(std::int64_t y, std::int64_t x0, std::int64_t x1, Each&& each) const {
    if (y < top_ || y >= bottom_ || none_) return;
    x0 = std::max(x0, left_);
    x1 = std::min(x1, right_);
    if (x0 >= x1) return;
    if (!rectsOn_) {
      each(x0, x1);
      return;
    }
    // At most eight parts, sorted by insertion; only the first n are ever
    // read, so the array is left unset (clearing it would cost more than a
    // short run's stores).
    struct Part {
      std::int64_t first;
      std::int64_t second;
    };
    Part parts[kClipRects];
    std::size_t n = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const Rect& r = rects_[i];
      if (y < r.top || y >= r.bottom) continue;
      const std::int64_t a = std::max(x0, r.left);
      const std::int64_t b = std::min(x1, r.right);
      if (a < b) parts[n++] = {a, b};
    }
    for (std::size_t a = 1; a < n; ++a) {
      for (std::size_t b = a; b > 0 && parts[b].first < parts[b - 1].first; --b) std::swap(parts[b], parts[b - 1]);
    }
    std::size_t i = 0;
    while (i < n) {
      std::int64_t a = parts[i].first;
      std::int64_t b = parts[i].second;
      for (++i; i < n && parts[i].first <= b; ++i) b = std::max(b, parts[i].second);
      each(a, b);
    }
  }

  // The screen rectangle that writes may reach at most (right and bottom
  // excluded): the clip window within the plane.
  std::int64_t left() const { return left_; }
  std::int64_t top() const { return top_; }
  std::int64_t right() const { return right_; }
  std::int64_t bottom() const { return bottom_; }
  bool none() const { return none_; }

 private:
  struct Rect {
    std::int64_t left;
    std::int64_t top;
    std::int64_t right;
    std::int64_t bottom;
  };
  std::int64_t left_ = 0;
  std::int64_t top_ = 0;
  std::int64_t right_ = 0;
  std::int64_t bottom_ = 0;
  bool none_ = false;
  bool rectsOn_ = false;
  std::array<Rect, kClipRects> rects_{};
  std::size_t count_ = 0;
};

}  // namespace qlp::board
