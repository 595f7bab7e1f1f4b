// The video port's devices, as EngDeviceIoControl and the control calls
// reach them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ddk/videoport.h"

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
  std::recursive_mutex serialised;  // requests, discovery, power: one at a time
};

// The started device a handle names, or null.
Device* deviceOfHandle(HANDLE handle);
HANDLE handleOf(const Device& device);

}  // namespace qlp::videoport
