// The video port's devices, as EngDeviceIoControl and the control calls
// reach them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ddk/videoport.h"
#include "qlp/kernel.h"

namespace qlp::videoport {

struct Device {
  ULONG number = 0;
  unsigned board = 0;
  std::uint8_t bus = 0;
  std::uint8_t slot = 0;
  PVOID extension = nullptr;
  VIDEO_HW_INITIALIZATION_DATA callbacks{};
  std::string service;
  bool started = false;
  std::vector<VIDEO_ACCESS_RANGE> claims;
  std::vector<VideoChild> children;  // enumerated when the device started
  std::recursive_mutex serialised;  // requests, discovery, power: one at a time
};

// The started device a handle names, or null.
Device* deviceOfHandle(HANDLE handle);
HANDLE handleOf(const Device& device);

// Asks the miniport for the device's children, as the video port does when
// it has started a device (in the device's serialised context).
void enumerateChildren(Device& device);

}  // namespace qlp::videoport
