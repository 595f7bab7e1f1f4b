// What the engine services need of the display devices the window system
// runs.
#pragma once

#include <functional>

#include "ddk/eng.h"

namespace qlp::win32k {

// The PDEV of a display device (null for an unknown device).
DHPDEV pdevOf(HDEV hdev);
// Runs `call` under the device's lock (just runs it for an unknown device).
void underDeviceLock(HDEV hdev, const std::function<void()>& call);

}  // namespace qlp::win32k
