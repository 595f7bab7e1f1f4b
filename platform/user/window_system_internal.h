// What GDI needs of the window system.
#pragma once

#include <vector>

#include "qlp/window_system.h"
#include "win32/types.h"

namespace qlp::detail {

// The window of a live device context, null otherwise.
HWND windowOfDc(HDC dc);

// The pixel format set on a window (0 while none is set or the window is
// gone).
int pixelFormatOf(HWND window);

// Records the format on the window; false when the window is gone.
bool recordPixelFormat(HWND window, int format);

// In one look: the window's rectangle, the screen's size and, in `above`,
// the rectangles of the windows that lie above it, the topmost first (for
// the desktop, every other window). False, with nothing written, when the
// window is gone.
bool windowAndAbove(HWND window, RECT& rect, SIZE& screen, std::vector<RECT>& above);

// The window system's side of the kernel hears of every change before the
// subscribers do (defined with the window objects).
void kernelWindowEvent(const WindowEvent& event);

}  // namespace qlp::detail
