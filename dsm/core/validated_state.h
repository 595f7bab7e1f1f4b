// The validated-state writers: the transform, clip and lighting registers of
// the geometry accelerator, from the state the client driver's validation
// derived.
#pragma once

#include "core/state_writers.h"
#include "win32/types.h"

// The stateValidated slot: records both masks in dirtyValidated and writes
// the groups they name (maskA: matrices, viewport, culling, front face, clip
// planes, depth range, the projective and eye-space flags; maskB: lighting,
// light enables, light model, shade model, light geometry and colours,
// normal scaling, colour material), then the geometry, lighting and
// vertex-mode words. Matrices alone (0x403, 0x407) and the lighting or light
// enables alone (maskB 1 or 2) send only their own groups.
void _qlTalvorDSM_stateValidated(DWORD maskA, DWORD maskB);

// The colour-material set-up from the GL state into vertexModeValue,
// colorMaterialFront and colorMaterialBack; writes nothing. A property the
// hardware does not follow leaves the set-up as it was.
void dsmWriteColorMaterial(const DsmState& s);
