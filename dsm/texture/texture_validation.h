// The texture side of the deferred validation.
#pragma once

#include "win32/types.h"

// Brings the texturing bits of the selection words up to date for the
// texture state named in `mask` (the accumulated dirtyTexture).
void _qlTalvorDSM_validateTexture(DWORD mask);
