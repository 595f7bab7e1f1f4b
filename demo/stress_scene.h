// The stress program's scene: each drawing thread draws frames of its own,
// in immediate mode (a triangle strip, a fan and a row of quads) around a
// display list called twice a frame. The colours and vertex values are the
// thread's own: every vertex carries the thread's depth tag, so each vertex
// the board executes can be traced back to the thread that sent it.
#pragma once

#include <cstdint>
#include <optional>

#include "scene.h"

namespace qldemo {

inline constexpr unsigned kStressStripColumns = 12;  // the strip: 2 * (columns + 1)
inline constexpr unsigned kStressFanSegments = 16;   // the fan: centre + segments + 1
inline constexpr unsigned kStressQuads = 4;          // the quads: 4 each
inline constexpr unsigned kStressFrameVertices =
    2 * (kStressStripColumns + 1) + (kStressFanSegments + 2) + 4 * kStressQuads;
// Threads whose depth tags stay apart and inside the view volume.
inline constexpr unsigned kStressMaxThreads = 1024;

// The depth every vertex of thread `thread` carries, and the thread a
// depth's bits belong to (nothing for a depth no thread uses).
float depthTag(unsigned thread);
std::optional<unsigned> threadOfDepth(std::uint32_t bits);

// Compiles the thread's display list (a matrix pushed and moved) into a new
// list name; 0 when no name could be had.
GLuint compileStressList(GlCalls& gl, unsigned thread);

// Draws frame `frame` of the thread's scene, calling `list` twice, and waits
// for it with glFinish. The buffers are not swapped.
void drawStressFrame(GlCalls& gl, unsigned thread, unsigned frame, GLuint list);

}  // namespace qldemo
