// The window system's side of the kernel: the display device that the boot
// brings up and what tests see of it.
//
// The boot (the first time GDI needs the display) puts the board on the bus,
// loads the miniport image and runs its DriverEntry under the video port,
// then loads the display driver image and enables it in the mode the
// registry names (DefaultSettings.XResolution, YResolution, BitsPerPel and
// VRefresh, REG_DWORD, under the key "SYSTEM\CurrentControlSet\Hardware
// Profiles\Current\System\CurrentControlSet\Services\qlBrevaneKQ\Device0"
// of HKEY_LOCAL_MACHINE; 1024x768, 32 bits, 75 Hz when absent): DrvEnableDriver, DrvGetModes, DrvEnablePDEV,
// DrvCompletePDEV, DrvEnableSurface. The screen then has the mode's size.
//
// One device lock serialises the driver's calls, the escapes and the window
// notices; DrvMovePointer runs outside it.
#pragma once

#include <string_view>
#include <vector>

#include "ddk/eng.h"
#include "ddk/videoport.h"
#include "qlp/export.h"

namespace qlp {

// Makes the kernel's boot the display's boot again and forgets an earlier
// boot (tests that installed another boot procedure).
QLP_API void useKernelDisplay();

// The images the boot loads (empty: "qlbkqxmp" and "qlbkqxnt"). Tests name
// fakes registered with the loader.
QLP_API void setDisplayImages(std::string_view miniport, std::string_view displayDriver);

// The booted display: its device and primary surface (null before a boot or
// after a failed one).
QLP_API HDEV displayDevice();
QLP_API SURFOBJ* primarySurface();
// True while the calling thread holds the display's device lock.
QLP_API bool displayLockHeld();

// The window object of a window, or null.
QLP_API WNDOBJ* windowObjectOf(HWND window);
// Gives a window the visible region a test chooses in place of the one the
// stacking order gives (null: computed again); its window object hears the
// change as after a move.
QLP_API void setWindowRegion(HWND window, const std::vector<RECT>* region);

// Tells the engine which PDEV a device handle stands for, as GDI knows it
// once DrvCompletePDEV has run, for tests that drive a display driver
// themselves (a null PDEV forgets the handle). Surfaces associated with the
// handle then belong to that PDEV. The kernel's reset forgets every binding.
QLP_API void bindDevice(HDEV hdev, DHPDEV pdev);

// The palette object of a palette made with EngCreatePalette, as GDI hands
// it to DrvSetPalette (null for an unknown handle).
QLP_API PALOBJ* paletteObject(HPALETTE palette);

// The system's power transitions as the window system and the video port
// make them on the booted display. Sleep: the display is switched off
// (DrvAssertMode FALSE), then each monitor the video port enumerated and
// then the adapter are sent `state` (requestVideoPower, qlp/kernel.h). Wake:
// the adapter and the monitors are sent On, then the display is switched on
// again (DrvAssertMode TRUE, which sets the mode). Each answers the
// adapter's status (ERROR_INVALID_HANDLE without a booted display); a
// monitor that refuses the state keeps its own.
QLP_API VP_STATUS sleepDisplay(VIDEO_POWER_STATE state);
QLP_API VP_STATUS wakeDisplay();

// Moves the pointer: DrvMovePointer, outside the device lock.
QLP_API void movePointer(LONG x, LONG y);

}  // namespace qlp
