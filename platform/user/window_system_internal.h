// What GDI needs of the window system.
#pragma once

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

// The window system's side of the kernel hears of every change before the
// subscribers do (defined with the window objects).
void kernelWindowEvent(const WindowEvent& event);

}  // namespace qlp::detail
