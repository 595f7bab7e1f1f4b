// The window system's calls as a C program makes them (ql/windows.h).
#include "qlp/window_system.h"

extern "C" {

HWND qlpCreateWindow(int x, int y, int width, int height) { return qlp::createWindow(x, y, width, height); }

BOOL qlpDestroyWindow(HWND window) { return qlp::destroyWindow(window); }

}  // extern "C"
