// The display device and the window objects, shared by the files of the
// window system's side of the kernel.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ddk/directdraw.h"
#include "ddk/eng.h"
#include "qlp/display.h"
#include "qlp/window_system.h"

namespace qlp::win32k {

inline constexpr ULONG kMaxDrvIndex = 128;

// A display mode as the window system keeps it.
struct DisplayMode {
  DWORD width = 1024;
  DWORD height = 768;
  DWORD bitsPerPel = 32;
  DWORD frequency = 75;
  bool operator==(const DisplayMode&) const = default;
};

// DirectDraw on a device while it is enabled: what the driver reported and
// the callbacks it gave.
struct DirectDrawState {
  DD_HALINFO halInfo{};
  std::vector<VIDEOMEMORY> heaps;  // the driver keeps their address until DirectDraw goes
  std::vector<VIDEOMEMORY> reported;  // the list as the driver gave it, before the heaps were made
  std::vector<DWORD> fourCc;
  DD_CALLBACKS callbacks{};
  DD_SURFACECALLBACKS surfaceCallbacks{};
  DD_PALETTECALLBACKS paletteCallbacks{};
  bool heapsMade = false;
};

struct Device {
  std::recursive_mutex lock;
  HANDLE miniport = nullptr;
  DHPDEV pdev = nullptr;
  HSURF surface = nullptr;
  SURFOBJ* primary = nullptr;
  PFN entries[kMaxDrvIndex] = {};
  DisplayMode mode;  // the mode the driver is in
  std::shared_ptr<DirectDrawState> directDraw;  // while DirectDraw is enabled

  template <typename Proc>
  Proc entry(ULONG index) const {
    return reinterpret_cast<Proc>(entries[index]);
  }
};

// The device lock, counted per thread so that tests can ask whether it is
// held.
class DeviceLock {
 public:
  explicit DeviceLock(Device& device);
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  Device& device_;
};

// The running display device, or null.
Device* runningDevice();
Device* deviceOf(HDEV hdev);

// The mode the registry names (Windows' current display settings; the
// defaults for what it lacks).
DisplayMode registryMode();
// The running device's mode; false when no device runs.
bool runningMode(DisplayMode& mode);
// Changes the running device's mode as the window system does: the new
// PDEV and surface are enabled, then the old ones disabled; when that
// fails the old mode stays. A DISP_CHANGE_ answer.
LONG changeRunningMode(const DisplayMode& mode);

// DirectDraw on the device (device lock held): enabled after the primary
// surface as the platform does, false when the driver offers none; disabled
// before the device's PDEV leaves the hardware.
bool enableDirectDraw(Device& device);
void disableDirectDraw(Device& device);

// Window objects.
WNDOBJ* windowObjectFor(HWND window);
// After a mode change: the window objects of the device belong to its new
// primary surface.
void rebindWindowObjects(const Device& device, SURFOBJ* primary);
// Collects the window objects EngCreateWnd makes on this thread while a
// DrvSetPixelFormat runs; then tells each its client region.
void beginCollectingCreated();
void tellCreated();
void onWindowEvent(const WindowEvent& event);
// Drops every window object without telling anyone (the display stops).
void dropWindowObjects();

}  // namespace qlp::win32k

namespace qlp::detail {
void kernelWindowEvent(const WindowEvent& event);
bool bootKernelDisplay(DisplayDriver* driver);
}  // namespace qlp::detail
