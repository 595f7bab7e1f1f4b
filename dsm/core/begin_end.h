// glBegin and glEnd on the hardware: the module's Begin (immediate entry 0
// and the begin slot), its variant for quads drawn as triangle strips, End
// (immediate entry 116) and the Begin of the vertex-array paths.
#pragma once

#include "dsm/dsm_private_context.h"
#include "gl/gl.h"
#include "icd/icd_context.h"
#include "win32/types.h"

// DiPublicContext.stateFlags bits Begin tests before its fast path: inside
// Begin/End, state to validate, the primitive mode to re-establish and every
// pending per-primitive group.
inline constexpr DWORD QL_STATE_BEGIN_TEST = 0x1DE00103;

// While the state awaits validation, hands the call to the client driver's
// Begin, which validates and calls back (once: a call back that finds the
// state still unvalidated goes on as if it were). Otherwise records
// GL_INVALID_OPERATION inside Begin/End and GL_INVALID_ENUM for a mode above
// GL_POLYGON, or writes the pending per-primitive groups, switches to the
// primitive operation mode when another left it, and writes the begin pair.
void _qlTalvorDSM_begin(GLenum mode);
// The same for a context that draws quads and quad strips as triangle
// strips: the mode is checked first, and a Begin that writes its pair also
// starts the quad count and records the primitive.
void _qlTalvorDSM_beginQuadStripAsTriStrip(GLenum mode);
// Records GL_INVALID_OPERATION outside Begin/End; otherwise writes the end
// pair and the vertex unit's mode pair.
void _qlTalvorDSM_end();
// Between two ranges of one array draw: closes the open primitive with End's
// words, writes the pending per-primitive groups and opens `mode` again. No
// checks; the array paths own them.
void _qlTalvorDSM_beginArrays(IcdContext* context, DsmPrivateContext* record, GLenum mode);
