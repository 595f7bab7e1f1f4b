// gluBuild2DMipmaps.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "win32/glu32.h"

namespace {

// Builds a full chain of texture levels from one 8-bit, four-channel image and uploads each as it
// is made. The source is first shrunk to power-of-two sides within the texture limit, then each
// level is averaged from the one before until it is 1 by 1. Channels are averaged separately, so
// RGBA and BGRA take the same path. Source rows are read as tightly packed.
constexpr int kPixelBytes = 4;

// Rounds down: 100 gives 64 and 64 stays 64. The bound at 2^30 keeps the doubling within an int,
// and n below 1 gives 1.
int powerOfTwoNotAbove(std::int64_t n) {
  int p = 1;
  while (std::int64_t{p} * 2 <= n && p < (1 << 30)) p *= 2;
  return p;
}

// Each destination pixel is the rounded mean of the source pixels its area
// covers (dw <= sw and dh <= sh, so the area is never empty).
std::vector<std::uint8_t> boxScale(const std::uint8_t* src, int sw, int sh, int dw, int dh) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh) * kPixelBytes);
  for (int y = 0; y < dh; ++y) {
    // The products are formed in 64 bits. Shrinking 5 rows to 4 gives the ranges 0-1, 1-2, 2-3 and
    // 3-5, ends excluded, so every source row is used exactly once.
    const int y0 = static_cast<int>(std::int64_t{y} * sh / dh);
    const int y1 = std::max(y0 + 1, static_cast<int>(std::int64_t{y + 1} * sh / dh));
    for (int x = 0; x < dw; ++x) {
      const int x0 = static_cast<int>(std::int64_t{x} * sw / dw);
      const int x1 = std::max(x0 + 1, static_cast<int>(std::int64_t{x + 1} * sw / dw));
      const std::uint64_t n = static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
      for (int c = 0; c < kPixelBytes; ++c) {
        std::uint64_t sum = 0;
        for (int sy = y0; sy < y1; ++sy) {
          for (int sx = x0; sx < x1; ++sx) {
            sum += src[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(sx)) *
                           kPixelBytes +
                       static_cast<std::size_t>(c)];
          }
        }
        // Adding n / 2 rounds halves up: a sum of 10 over 4 pixels gives 12 / 4 = 3.
        out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) + static_cast<std::size_t>(x)) * kPixelBytes +
            static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

}  // namespace

extern "C" {

GLint gluBuild2DMipmaps(GLenum target, GLint components, GLint width, GLint height, GLenum format, GLenum type,
                        const void* data) {
  if ((format != GL_RGBA && format != GL_BGRA_EXT) || type != GL_UNSIGNED_BYTE) return GLU_INVALID_ENUM;
  if (width < 1 || height < 1 || data == nullptr) return GLU_INVALID_VALUE;
  GLint maximum = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
  std::int64_t capW = width, capH = height;
  // The limit stays 0 if the query writes nothing, as with the procedures of a thread without a
  // current context; the size is then not capped.
  if (maximum > 0) {
    capW = std::min<std::int64_t>(capW, maximum);
    capH = std::min<std::int64_t>(capH, maximum);
  }
  int w = powerOfTwoNotAbove(capW);
  int h = powerOfTwoNotAbove(capH);
  std::vector<std::uint8_t> level = boxScale(static_cast<const std::uint8_t*>(data), width, height, w, h);
  for (GLint number = 0;; ++number) {
    glTexImage2D(target, number, components, w, h, 0, format, GL_UNSIGNED_BYTE, level.data());
    if (w == 1 && h == 1) return 0;
    // A side that reaches 1 stays there while the other shrinks: 8x2 is followed by 4x1, 2x1 and
    // 1x1.
    const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    level = boxScale(level.data(), w, h, nw, nh);
    w = nw;
    h = nh;
  }
}

}  // extern "C"
