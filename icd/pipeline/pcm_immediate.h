// The software vertex path's Begin and the cache operations validation
// uses.
#pragma once

#include "gl/gl.h"
#include "icd/icd_context.h"

// The software glBegin.
void _qlPcm_softwareBegin(GLenum mode);
// Processes or drops what the cache holds and resets it.
void _qlPcm_flushCache(IcdContext* context);
// After colour material was switched on or changed: the current colour goes
// into the tracked material components.
void _qlPcm_applyColorMaterial(IcdContext* context, DWORD features, DWORD primitiveState);
