// The demo's texturing and pixel steps, drawn into the front buffer over the
// last frame: a quad textured with a small checker texture under
// GL_MODULATE, with what the texture cost (the requests to the kernel,
// whether the texture is resident, the texture unit's register words the
// board executed last); and a small image written with glDrawPixels and read
// back with glReadPixels. On a board without its texture unit the device
// module draws the quad itself and sends its pixels as spans; the demo then
// prints them.
#pragma once

#include <cstdio>

#include "road.h"
#include "scene.h"

namespace qldemo {

// The checker texture's side in texels, and the squares' side.
inline constexpr int kCheckerSide = 8;
inline constexpr int kCheckerSquare = 2;
// The quad in normalized device coordinates.
inline constexpr float kTexturedQuad[4] = {0.55f, 0.3f, 0.85f, 0.6f};  // left, bottom, right, top
// The image of the pixel step: its side in pixels and its lower left corner
// in window coordinates.
inline constexpr int kPixelImageSide = 16;
inline constexpr int kPixelImageX = 496;
inline constexpr int kPixelImageY = 112;

// How the quad is expected to reach the board.
enum class QuadPath {
  TextureUnit,  // through the board's texture unit
  Spans,        // drawn by the device module, its pixels sent as spans
};

// Draws the textured quad, prints whether the texture is resident and the
// texture unit's words, and deletes the texture. On the span path it also
// prints the pixels the board received as spans (and fails when none came).
// The texture requests are printed by the caller's counts.
StepResult drawTexturedQuad(GlCalls& gl, std::FILE* out, QuadPath path);

// Writes the image with glDrawPixels and reads it back with glReadPixels;
// fails when a pixel comes back other than it went.
StepResult drawAndReadPixels(GlCalls& gl, std::FILE* out);

}  // namespace qldemo
