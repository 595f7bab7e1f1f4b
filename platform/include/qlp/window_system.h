// The machine's windows. There is no message loop: programs and tests create,
// move, resize, raise and destroy windows through these calls, and the
// Win32 calls (win32/user32.h) see the result. A C program creates and
// destroys its window with qlpCreateWindow and qlpDestroyWindow (ql/windows.h).
//
// A window is its client area; its rectangle is in screen coordinates. A new
// window goes on top of the stacking order; the desktop window covers the
// screen and always lies below all others. Handles are never reused.
#pragma once

#include <functional>
#include <vector>

#include "qlp/export.h"
#include "win32/types.h"

namespace qlp {

// A window with the client rectangle (x, y, x + width, y + height), on top.
// Null for a negative size or a rectangle beyond the coordinate range.
QLP_API HWND createWindow(int x, int y, int width, int height);
QLP_API BOOL destroyWindow(HWND window);
QLP_API BOOL moveWindow(HWND window, int x, int y, int width, int height);
QLP_API BOOL raiseWindow(HWND window);

// The window's rectangle on the screen.
QLP_API BOOL windowRect(HWND window, RECT* rect);
// Every window from the top down; the desktop comes last.
QLP_API std::vector<HWND> stackingOrder();

// The screen the desktop window covers (1024 x 768 until set).
QLP_API void setScreenSize(int width, int height);
QLP_API SIZE screenSize();

// What changed. Created and Raised change what lies above other windows;
// Moved carries the rectangle before and after (the desktop's after a change
// of the screen size); Destroyed comes after the window has left the
// stacking order, with its last rectangle in both fields.
enum class WindowChange { Created, Moved, Raised, Destroyed };

struct WindowEvent {
  WindowChange change;
  HWND window;
  RECT before;
  RECT after;
};

// Subscribers hear of every change, in order, on the thread that made it,
// after the change is visible to the Win32 calls. A subscriber may call back
// into the window system.
using WindowSubscriber = std::function<void(const WindowEvent&)>;
QLP_API int subscribeWindowEvents(WindowSubscriber subscriber);
QLP_API void unsubscribeWindowEvents(int subscription);

// Back to a bare desktop (tests): every other window and every device context
// goes, subscriptions end, the screen size is the default again. Nobody is
// told.
QLP_API void resetWindowSystem();

}  // namespace qlp
