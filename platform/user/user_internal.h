// What the window-manager pieces share.
#pragma once

#include "win32/types.h"

namespace qlp::user {

// Whether the window was made by CreateWindowExA and still exists.
bool isMessageWindow(HWND window);

}  // namespace qlp::user
