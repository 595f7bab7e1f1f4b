// The context's Ocm record: its private copy of the immediate procedure
// record, and what the pixel format asks of the drawable's buffers.
#pragma once

#include <cstddef>

#include "core/proc_tables.h"
#include "win32/types.h"

struct OcmContext {
  OcmProcRecord immediateProcs;  // bound at every make-current past the fast path
  // The evaluators' Bernstein basis, one set per parameter direction (u,
  // v): the normalised parameter and the order it was computed for (order 0:
  // none yet), whether the derivatives are valid too (1) or only the values
  // (2), the values and the derivatives.
  float evalParamU;
  float evalParamV;
  DWORD evalOrderU;
  DWORD evalOrderV;
  DWORD evalKindU;
  DWORD evalKindV;
  float evalBasisU[30];
  float evalBasisV[30];
  float evalDerivU[30];
  float evalDerivV[30];
  // The largest value of each channel of the pixel format, 2^bits - 1 (the
  // count taken modulo 32).
  DWORD redMax;
  DWORD greenMax;
  DWORD blueMax;
  DWORD alphaMax;
  DWORD indexBits;  // of the colour bits: 0 for 32 bits, 0xFFFFFF for 24
  DWORD depthMax;
  DWORD stencilMax;
  DWORD accumRedMax;
  DWORD accumGreenMax;
  DWORD accumBlueMax;
  DWORD accumAlphaMax;
  DWORD buffersNeeded;      // DSM_BUFFER_* the pixel format has, in hardware or software
  DWORD clearableBuffers;   // the glClear bits of those buffers
  DWORD buffersToAllocate;  // software buffers still to allocate
  // The answers of glGetString(GL_RENDERER), copied from the device
  // description within its 128 bytes, and of glGetString(GL_EXTENSIONS),
  // built at the first call (pool 0) and kept for the context's life.
  char rendererName[128];
  char* extensionString;
};

std::size_t _qlOcm_contextSize();
// 0, or -1 on failure.
int _qlOcm_init(OcmContext* ocm);
void _qlOcm_free(OcmContext* ocm);
