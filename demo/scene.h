// The demo's scene: a few frames of coloured geometry in immediate mode, a
// triangle strip, a lit triangle fan and a row of quads (the last one
// blended), so that several primitive types travel down the road, with the
// depth test on. Every GL call goes through a counter.
#pragma once

#include <cstdint>
#include <cstdio>

#include "win32/opengl32.h"

namespace qldemo {

// Counts the GL calls made through it.
class GlCalls {
 public:
  template <auto Proc, typename... Args>
  auto call(Args... args) {
    ++count_;
    return Proc(args...);
  }
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t count_ = 0;
};

// Vertices of one frame.
inline constexpr unsigned kStripColumns = 16;                     // the strip: 2 * (columns + 1)
inline constexpr unsigned kFanSegments = 32;                      // the fan: centre + segments + 1
inline constexpr unsigned kQuadCount = 8;                         // the quads: 4 each, the last blended
inline constexpr unsigned kFrameVertices = 2 * (kStripColumns + 1) + (kFanSegments + 2) + 4 * kQuadCount;
inline constexpr unsigned kFrameNormals = kFanSegments + 2;  // one per vertex of the fan

// Prints what the context says of itself: the vendor, renderer, version and
// extension strings, and the colour, depth and stencil bits.
void describeContext(GlCalls& gl, std::FILE* out);

// The calls of the context's set-up: the viewport of the window, the depth
// test, the light and the colour material.
void setUpScene(GlCalls& gl, int width, int height);

// Draws frame `frame` (0, 1, ...) and waits for it with glFinish. The
// buffers are not swapped.
void drawFrame(GlCalls& gl, unsigned frame);

}  // namespace qldemo
