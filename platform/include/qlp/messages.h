// Control of the message queues (tests).
#pragma once

#include "qlp/export.h"

namespace qlp {

// While held, GetMessageA makes no WM_PAINT messages: update regions stay
// as they are until something validates them.
QLP_API void holdPaintMessages(bool hold);

}  // namespace qlp
