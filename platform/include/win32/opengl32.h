// The system OpenGL library: the wgl calls (ql/windows.h) and the OpenGL 1.1
// functions (GL/gl.h, through gl/procs.h). Each GL function forwards its call
// to the calling thread's current context (and does nothing while the thread
// has none).
#pragma once

#include "gl/procs.h"
#include "win32/gdi32.h"

inline constexpr DWORD ERROR_BUSY = 170;
