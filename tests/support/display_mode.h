// The display mode the window system boots in, written where it reads it:
// the DefaultSettings values of the hardware-profile key of the device.
#pragma once

#include "win32/types.h"

namespace qltest {

void setDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD frequency);

}  // namespace qltest
