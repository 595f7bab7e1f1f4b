// The display's settings as a program sees them: GetDeviceCaps on a device
// context of the display, and ChangeDisplaySettingsA.
//
// GetDeviceCaps answers from the booted display (booting it at first use, as
// every GDI call that needs the display does); when there is no display
// driver (a test receiver is registered, or the boot failed) it answers the
// mode the display would boot in, as the registry names it.
//
// ChangeDisplaySettingsA takes a mode record whose dmFields name the fields
// it changes (DM_BITSPERPEL, DM_PELSWIDTH, DM_PELSHEIGHT,
// DM_DISPLAYFREQUENCY); the others keep the current mode's values. On a
// booted display the mode changes as the window system changes it: a new
// PDEV in the new mode is enabled, then the old one is disabled, so the
// display driver reads its device values again. A change that fails keeps
// the old mode. CDS_UPDATEREGISTRY stores a successful mode as the
// display's DefaultSettings (what the next boot uses); without a booted
// display only the registry changes. Every call is recorded (qlp/display_settings.h).
#pragma once

#include "win32/devmode.h"
#include "win32/types.h"

// GetDeviceCaps indices.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;  // 96 dots an inch
inline constexpr int LOGPIXELSY = 90;
inline constexpr int VREFRESH = 116;

// ChangeDisplaySettingsA flags and answers.
inline constexpr DWORD CDS_UPDATEREGISTRY = 0x00000001;
inline constexpr DWORD CDS_TEST = 0x00000002;
inline constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
inline constexpr LONG DISP_CHANGE_RESTART = 1;
inline constexpr LONG DISP_CHANGE_FAILED = -1;
inline constexpr LONG DISP_CHANGE_BADMODE = -2;
inline constexpr LONG DISP_CHANGE_NOTUPDATED = -3;
inline constexpr LONG DISP_CHANGE_BADFLAGS = -4;
inline constexpr LONG DISP_CHANGE_BADPARAM = -5;

extern "C" {
// The display's value of `index` for a device context of the display (0
// for an unknown DC or index).
QLP_API int GetDeviceCaps(HDC dc, int index);
// Null for `mode` goes back to the mode the registry names.
QLP_API LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);
}
