// The demo's scene: a few frames of coloured geometry in immediate mode, a
// triangle strip, a lit triangle fan, a row of quads (the last one blended)
// and a lit bicubic patch the evaluators draw as quad strips, so that several
// primitive types travel down the road, with the depth test on; and a grid
// drawn from client arrays (interleaved GL_C4UB_V3F, glDrawElements with
// GL_UNSIGNED_SHORT indices); a bitmap label and its copy over it all.
// Every GL call goes through a counter.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "tally.h"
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
inline constexpr unsigned kPatchRows = 6;                         // the evaluated patch: one quad strip a row,
inline constexpr unsigned kPatchColumns = 6;                      // 2 * (columns + 1) vertices each
inline constexpr unsigned kPatchVertices = 2 * kPatchRows * (kPatchColumns + 1);
inline constexpr unsigned kGridColumns = 6;                       // the array grid: points across,
inline constexpr unsigned kGridRows = 4;                          // points down, two triangles a cell
inline constexpr unsigned kGridVertices = 6 * (kGridColumns - 1) * (kGridRows - 1);
inline constexpr unsigned kFrameVertices =
    2 * (kStripColumns + 1) + (kFanSegments + 2) + 4 * kQuadCount + kPatchVertices + kGridVertices;
// One per vertex of the fan and of the patch.
inline constexpr unsigned kFrameNormals = kFanSegments + 2 + kPatchVertices;

// Each frame's label after the scene: "QL" and the frame's number as a
// glBitmap of three 8 x 8 glyphs at (kLabelX, kLabelY) from the window's top
// left, in the current colour through glRasterPos, and its copy by
// glCopyPixels 4 pixels below it.
inline constexpr int kLabelX = 24;
inline constexpr int kLabelY = 24;
inline constexpr unsigned kLabelWidth = 24;
inline constexpr unsigned kLabelHeight = 8;
inline constexpr int kLabelCopyGap = 4;
inline constexpr float kLabelColour[3] = {1.0f, 0.85f, 0.2f};
// The label's bitmap of frame `frame`: rows of three bytes, the bottom row
// first, a row's first pixel in the top bit of its first byte.
using LabelBits = std::array<std::uint8_t, kLabelHeight * 3>;
LabelBits labelBits(unsigned frame);

// Prints what the context says of itself: the vendor, renderer, version and
// extension strings, and the colour, depth and stencil bits.
void describeContext(GlCalls& gl, std::FILE* out);

// The calls of the context's set-up: the viewport of the window, the depth
// test, the light, the colour material, and the patch's map, grid and
// generated normals.
void setUpScene(GlCalls& gl, int width, int height);

// The frame set-up each frame of the demo begins with, compiled once into a
// display list: the projection and modelview matrices (both the identity:
// the scene is given in clip coordinates), smooth shading and the depth
// test. Each call beside its text, which the demo prints.
struct ListedCall {
  const char* text;
  void (*call)(GlCalls&);
};
extern const std::array<ListedCall, 7> kFrameSetUpCalls;

// Compiles kFrameSetUpCalls into a new display list under GL_COMPILE;
// answers its name, 0 when glGenLists gave none.
GLuint compileFrameSetUp(GlCalls& gl);

// A ribbon along the top right, compiled once into a display list and
// called at the end of every frame: a triangle strip of kRibbonVertices
// vertices, each with its colour and normal. Answers the list's name, 0
// when glGenLists gave none.
inline constexpr unsigned kRibbonColumns = 40;
inline constexpr unsigned kRibbonVertices = 2 * (kRibbonColumns + 1);
GLuint compileRibbon(GlCalls& gl);

// How a call of the ribbon's list reached the board, from what it took: on
// the software path as its post-transform vertices; else as a chain of
// chunks the kernel ran, a chunk copied into the command buffer, or its
// blocks streamed to the vertex program.
const char* listWay(const Counts& counts, bool software);

// Draws frame `frame` (0, 1, ...) and waits for it with glFinish. The
// buffers are not swapped; the frame set-up's list has been called before.
void drawFrame(GlCalls& gl, unsigned frame);

// A pick at the window's centre over frame `frame`: the scene's parts
// drawn in GL_SELECT under the names 1 to 5 (kPartNames), with the
// projection narrowed to 4 x 4 pixels around the centre; the hit records go
// to `buffer`. Answers glRenderMode's count of records (-1 when they did not
// fit). Nothing is drawn.
inline constexpr const char* kPartNames[] = {"band", "disc", "quads", "patch", "grid"};
GLint pickCentre(GlCalls& gl, unsigned frame, int width, int height, std::span<GLuint> buffer);

// The accumulation run: each frame clears the window in a colour of its own
// and adds it, weighted 1 / kAccumFrames, to the accumulation buffer; the
// blend returns the sum to the colour buffer.
inline constexpr unsigned kAccumFrames = 4;

// Clears the colour buffer for frame `frame` (0 ... kAccumFrames - 1) in
// its colour; accumulateFrame then takes it into the accumulation buffer
// (GL_LOAD the first, GL_ACCUM the others) and waits with glFinish. The
// buffers are not swapped.
void clearFrame(GlCalls& gl, unsigned frame);
void accumulateFrame(GlCalls& gl, unsigned frame);

// GL_RETURN of the accumulation buffer into the colour buffer, then glFinish.
void returnBlend(GlCalls& gl);

// The blend of pixels (0xRRGGBB) with equal weights, each channel rounded
// to the nearest byte: GL's answer for the pixels the accumulation read.
std::uint32_t blendOf(std::span<const std::uint32_t> pixels);
// Whether every channel of two pixels lies within `steps` of a byte: the
// precision GL leaves an accumulation buffer, a step for each operation.
bool withinSteps(std::uint32_t a, std::uint32_t b, unsigned steps);

}  // namespace qldemo
