// The fragment-state notifications (alpha test, blending and logic
// operations, depth and stencil, dithering, fog, scissor) and the occlusion
// and visibility tests.
#pragma once

#include "gl/gl.h"
#include "win32/types.h"

// The fragmentStateChanged slot: marks the code (bit code mod 32 of
// dirtyFragment, and the family in dirtyGroups), then rewrites the code's
// register groups from the GL state (the scissor goes to the kernel by
// escape). DSM_FRAGMENT_ALL rewrites them all; codes without a writer only
// mark.
void _qlTalvorDSM_fragmentStateChanged(INT code);

// The getOcclusionResult slot: the result bit (read from the kernel first
// while the occlusion or the visibility test is on); the kept result is
// cleared.
void _qlTalvorDSM_getOcclusionResult(GLubyte* result);
// Reads the result from the kernel into occlusionResult.
void _qlTalvorDSM_refreshOcclusionResult();
