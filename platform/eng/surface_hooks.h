// What the window system's drawing calls need of the engine's surfaces.
#pragma once

#include "ddk/eng.h"

namespace qlp {

// The drawing calls the surface's driver hooked on it (0 for a surface the
// engine does not know).
FLONG surfaceHooks(const SURFOBJ* surface);
// The bits of a pixel of a bitmap format (BMF_*), 0 for another.
unsigned formatBits(ULONG format);

}  // namespace qlp
