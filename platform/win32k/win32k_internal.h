// The display device and the window objects, shared by the files of the
// window system's side of the kernel.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ddk/eng.h"
#include "qlp/display.h"
#include "qlp/window_system.h"

namespace qlp::win32k {

inline constexpr ULONG kMaxDrvIndex = 128;

struct Device {
  std::recursive_mutex lock;
  HANDLE miniport = nullptr;
  DHPDEV pdev = nullptr;
  HSURF surface = nullptr;
  SURFOBJ* primary = nullptr;
  PFN entries[kMaxDrvIndex] = {};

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

// Window objects.
WNDOBJ* windowObjectFor(HWND window);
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
