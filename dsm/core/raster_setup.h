// The set-up of each run of transformed primitives that the client driver's
// software pipeline hands to the rasterizer slots.
#pragma once

#include "win32/types.h"

// rasterModeWord's bit 10: the positions of the vertex packets are device
// positions already (no matrix, view volume or culling on the board).
inline constexpr DWORD QL_RASTER_MODE_DEVICE_POSITIONS = 0x400;

// The rasterSetup slot: records the run's vertex-data word (and which of its
// bits changed), brings the selection words up to date, re-arms the
// rasterizer slots the changes concern, writes the pending line and
// texture-lighting groups, re-establishes the primitive operation mode and,
// with the geometry accelerator, sets its registers up for post-transform
// vertices (the next hardware Begin restores them); then records the
// primitive.
void _qlTalvorDSM_rasterSetup(INT primitive, DWORD* vertexDataWord);
