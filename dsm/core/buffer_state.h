// The buffer-state notifications (colour mask, index mask, draw buffer, read
// buffer), which rewrite the frame buffer's write and read registers, and
// the lighting notification.
#pragma once

#include "win32/types.h"

// The bufferStateChanged slot: marks the code (bit code of dirtyBuffer, and
// the family in dirtyGroups), rewrites the code's registers
// (DSM_BUFFERS_ALL: all four, in code order) and asks for the operation
// modes to be established again.
void _qlTalvorDSM_bufferStateChanged(INT code);
// The lightingChanged slot: the colour-material set-up from the GL state,
// the lighting registers cleared and the vertex-mode word written; the
// vertex programs that unpack material are dropped, to be built again.
void _qlTalvorDSM_lightingChanged();
