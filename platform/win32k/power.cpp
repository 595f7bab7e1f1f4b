// The system's power transitions on the booted display: the display driver
// is switched off before the adapter leaves On and on again after it has
// come back.
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "win32k/win32k_internal.h"

namespace qlp {
namespace {

// Sends `state` to every monitor child of the device, then to the adapter.
VP_STATUS powerChildren(HANDLE device, VIDEO_POWER_STATE state, bool adapterFirst) {
  VP_STATUS adapter = NO_ERROR;
  if (adapterFirst) adapter = requestVideoPower(device, kAdapterChildId, state);
  for (const VideoChild& child : videoChildren(device)) {
    if (child.type == ChildMonitor) requestVideoPower(device, child.id, state);
  }
  if (!adapterFirst) adapter = requestVideoPower(device, kAdapterChildId, state);
  return adapter;
}

bool assertMode(win32k::Device& device, BOOL enable) {
  win32k::DeviceLock lock(device);
  auto entry = device.entry<PFN_DrvAssertMode>(INDEX_DrvAssertMode);
  return entry != nullptr && device.pdev != nullptr && entry(device.pdev, enable) != FALSE;
}

}  // namespace

VP_STATUS sleepDisplay(VIDEO_POWER_STATE state) {
  win32k::Device* device = win32k::runningDevice();
  if (device == nullptr) return ERROR_INVALID_HANDLE;
  assertMode(*device, FALSE);
  return powerChildren(device->miniport, state, false);
}

VP_STATUS wakeDisplay() {
  win32k::Device* device = win32k::runningDevice();
  if (device == nullptr) return ERROR_INVALID_HANDLE;
  const VP_STATUS status = powerChildren(device->miniport, VideoPowerOn, true);
  assertMode(*device, TRUE);
  return status;
}

}  // namespace qlp
