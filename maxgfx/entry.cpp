// The plug-in's exports: GetGFXWindow and DllMain.
#include <win32/display_settings.h>
#include <win32/kernel32.h>
#include <win32/message_box.h>
#include <win32/modules.h>

#include <new>

#include "config_dialog.h"
#include "entry.h"
#include "gfx_process.h"
#include "gfx_window.h"

extern "C" {

// Checks the screen's colour depth before it looks at the setup, so a display below 15 bits shows
// the message even when setup is null.
GraphicsWindow* GetGFXWindow(HWND parent, GfxWindowSetup* setup) {
  using namespace qlgfx;
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  if (bits < 15) {
    const HMODULE module = gfxProcess().module.load();
    char text[256] = {};
    char caption[128] = {};
    LoadStringA(module, 1, text, sizeof text);
    LoadStringA(module, 2, caption, sizeof caption);
    MessageBoxA(parent, text, caption, MB_OK);
    return nullptr;
  }
  if (setup == nullptr) return nullptr;
  try {
    // nothrow covers the window object itself; the catch below covers a bad_alloc thrown inside
    // its constructor.
    auto* window = new (std::nothrow) OglGfxWindow(parent, *setup);
    if (window == nullptr) return nullptr;
    // A window that failed to come up is given up through abandon(), not deleted here.
    if (!window->created()) {
      window->abandon();
      return nullptr;
    }
    return window;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  using namespace qlgfx;
  GfxProcess& p = gfxProcess();
  if (reason == DLL_PROCESS_ATTACH) {
    // Stored first, since GetGFXWindow and the dialog later load their resources through this
    // handle.
    p.module = module;
    registerGfxResources(module);
  } else if (reason == DLL_PROCESS_DETACH) {
    // Window threads of windows the host closed end on their own; wait a
    // little for them before the image goes.
    for (int i = 0; i < 200 && p.threadsRunning.load() > 0; ++i) Sleep(10);
    // Reached after at most 200 sleeps of 10 ms, about 2 seconds, even if threads are still
    // counted.
    unregisterGfxResources(module);
  }
  return TRUE;
}

}  // extern "C"
