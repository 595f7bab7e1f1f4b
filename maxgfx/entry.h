// The plug-in's exports.
#pragma once

#include <host/graphics_window.h>

extern "C" {
// A graphics window for the host's parent window, or NULL (below 15 bits per
// pixel, with a message, or when it cannot be made).
QLP_API GraphicsWindow* GetGFXWindow(HWND parent, GfxWindowSetup* setup);
QLP_API BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
}
