// The modelling host's steps, as a host program takes them with a
// graphics-window plug-in: its main window, loading the plug-in, opening,
// drawing through and closing viewports. Used by qlmaxhost and the tests.
#pragma once

#include <host/graphics_window.h>

#include <chrono>
#include <string>

namespace qlmaxhost {

// The host's main window, owned by the calling thread (the host's thread).
HWND createHostWindow(int width, int height);

// Loads the plug-in image by name and finds its GetGFXWindow; null with
// `error` naming the step when that fails.
GetGFXWindowProc loadPlugin(const char* image, std::string& error);

// The setup record of a viewport.
GfxWindowSetup viewportSetup(int x, int y, int width, int height, int id);

// Opens a viewport in the host window; null when the plug-in refused it.
GraphicsWindow* openViewport(GetGFXWindowProc getGfxWindow, HWND host, int x, int y, int width, int height, int id);

// Closes the viewport as the host does (slot 2; the object is gone after)
// and waits until its child window has gone; false when it did not go in
// time.
bool closeViewport(GraphicsWindow* viewport,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// The threads of this process.
int threadCount();
// Waits until the process has at most `count` threads; false at the limit.
bool waitForThreads(int count, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

}  // namespace qlmaxhost
