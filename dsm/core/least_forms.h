// Routines of later work that context creation and the first make-current
// call, in their least forms: each does only what lets the set-up run (most
// do nothing) and goes, line by line, when the routine itself is written.
#pragma once

#include "dsm/dsm_private_context.h"
#include "gl/gl.h"
#include "win32/types.h"

// The pixel pipelines' letters, rasterizers and condition masks.
void _qlTalvorDSM_initPixelPipelines();
// The process's texture-handle table; answers 0.
INT _qlTalvorDSM_initTextureMemory();
// Forgets a device texture handle; answers its slot, or -1 when unknown.
INT _qlTalvorDSM_releaseTextureHandle(INT_PTR handle);
// Brings the selection words and the software copies of the GL state up to
// date (the arguments are not used).
void _qlTalvorDSM_validate(INT primitive, DWORD* vdf);
// Re-arms the rasterizer slots of the primitives the changed selection
// words concern (flags: changedWords). The least form re-arms nothing and
// consumes the change records of the flagged words.
void _qlTalvorDSM_rearmRasterizers(DWORD flags);
// The replay of a list's vertex block (an entry of the immediate table):
// does nothing.
void _qlTalvorDSM_executeVertexBlock(GLuint flags, GLuint numVerts, GLuint vertexSize, const GLvoid* data,
                                     GLvoid* list);
// The rasterizer candidates of the context and their per-primitive summary.
void _qlTalvorDSM_copyCandidates();
void _qlTalvorDSM_buildPrimitiveSummary();
// The raster-position slot of a context that shadows the current state.
void _qlTalvorDSM_rasterPosFromShadow();
// The texel record the software sampling fills and its sample record.
float* dsmTexelColorRecord();
void* dsmTexelSampleRecord();
