/*
 * Takes a graphics-window plug-in through its life in a host: a plain Win32 main window, the
 * plug-in's exported entry point, child viewports made through that entry, and their closing. The
 * pointer loadPlugin finds is what openViewport calls, with the record viewportSetup fills.
 * Closing a viewport and waiting for threads to end share one polling wait, so both give up at a
 * time limit.
 */
#include "host_steps.h"

#include <win32/kernel32.h>
#include <win32/messages.h>
#include <win32/modules.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace qlmaxhost {

namespace {

LRESULT hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit) {
  // The steady clock keeps the limit unaffected by changes of the system time. The condition is
  // tested before the clock, so one that already holds succeeds even with a limit of zero.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

HWND createHostWindow(int width, int height) {
  WNDCLASSA c{};
  c.lpfnWndProc = &hostWindowProc;
  c.lpszClassName = "QlMaxHost";
  RegisterClassA(&c);  // once per process; a second registration is refused
  return CreateWindowExA(0, "QlMaxHost", "qlmaxhost", 0, 0, 0, width, height, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

GetGFXWindowProc loadPlugin(const char* image, std::string& error) {
  HMODULE module = LoadLibraryA(image);
  if (module == nullptr) {
    error = std::string("loading the plug-in ") + image + " failed";
    return nullptr;
  }
  FARPROC entry = GetProcAddress(module, "GetGFXWindow");
  if (entry == nullptr) {
    error = std::string("the plug-in ") + image + " has no GetGFXWindow";
    return nullptr;
  }
  return reinterpret_cast<GetGFXWindowProc>(reinterpret_cast<void (*)()>(entry));
}

GfxWindowSetup viewportSetup(int x, int y, int width, int height, int id) {
  // Zeroed first, so fields not set below are 0.
  GfxWindowSetup setup{};
  std::snprintf(setup.caption, sizeof setup.caption, "Viewport %d", id);
  setup.style = WS_CHILD | WS_VISIBLE;
  setup.width = width;
  setup.height = height;
  setup.x = x;
  setup.y = y;
  setup.id = id;
  return setup;
}

GraphicsWindow* openViewport(GetGFXWindowProc getGfxWindow, HWND host, int x, int y, int width, int height,
                             int id) {
  GfxWindowSetup setup = viewportSetup(x, y, width, height, id);
  return getGfxWindow(host, &setup);
}

bool closeViewport(GraphicsWindow* viewport, std::chrono::milliseconds limit) {
  // The handle is taken before closeWindow, because the viewport object must not be touched
  // afterwards; the wait asks only about the handle.
  HWND child = viewport->getChildWindow();
  viewport->closeWindow();
  return waitUntil([child] { return !IsWindow(child); }, limit);
}

// Linux keeps one directory per thread in /proc/self/task. The error_code forms end the loop on a
// failed listing instead of throwing.
int threadCount() {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

bool waitForThreads(int count, std::chrono::milliseconds limit) {
  return waitUntil([count] { return threadCount() <= count; }, limit);
}

}  // namespace qlmaxhost
