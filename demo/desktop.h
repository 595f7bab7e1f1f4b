// qldesktop's desktop: a small scene drawn through the window system's
// drawing calls on the booted display, step by step, each step with who
// drew it and the board's register writes by family.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qlp/board/frame_buffer.h"
#include "road.h"

namespace qldesktop {

// Where the scene's pieces lie on the 1024 x 768 screen.
struct Layout {
  static constexpr int kFrontX = 120, kFrontY = 90, kFrontWidth = 420, kFrontHeight = 300;
  static constexpr int kBackX = 420, kBackY = 260, kBackWidth = 460, kBackHeight = 320;
  static constexpr int kTitleHeight = 22;
  static constexpr int kIconX = 60, kIconY = 600, kIconSide = 32;
  static constexpr int kGlassX = 600, kGlassY = 120, kGlassWidth = 300, kGlassHeight = 100;
  static constexpr int kPointerX = 700, kPointerY = 500;
  static constexpr int kSpriteX = 760, kSpriteY = 600;  // DirectDraw's sprite, 64 x 64
};

// One drawing call of the scene.
struct Step {
  std::string name;
  std::string drawnBy;  // "driver", "driver, then renderer", "renderer"
  std::map<std::uint32_t, unsigned> writes;  // register family (offset >> 16) -> writes
};

// The scene's colours as the screen's pixels: 0xRRGGBB at 32 bits per
// pixel, a 3-3-2 palette index at 8 (the desktop loads that palette).
std::uint32_t pixelOf(std::uint32_t rgb, unsigned bitsPerPixel);

// Draws the desktop on the booted display in its current mode; the steps
// done, or the failure of the first that failed.
qldemo::StepResult draw(std::vector<Step>& steps);

// After the desktop: DirectDraw's caps, heaps and the monitor's name as
// lines to print, a primary with a back buffer holding the desktop, a
// sprite stretched twice its size into it, and a flip.
qldemo::StepResult flipWithDirectDraw(unsigned bits, std::vector<std::string>& lines);
// The monitor's name from the EDID block the boot read, or empty.
std::string monitorName();

// The display's scan-out as the board shows it.
qlp::board::ScanOut scanOut();

}  // namespace qldesktop
