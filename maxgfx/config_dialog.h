// The "Configure OpenGL" dialog (resource 102) and the plug-in's resources.
#pragma once

#include <win32/dialogs.h>

namespace qlgfx {

inline constexpr int kConfigDialog = 102;

// Registers the string table and dialog 102 under the module; removes them.
void registerGfxResources(HMODULE module);
void unregisterGfxResources(HMODULE module);

INT_PTR ConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qlgfx
