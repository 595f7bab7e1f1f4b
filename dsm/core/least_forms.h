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
// The vertex-array tables of the context.
void _qlTalvorDSM_buildArrayTables(DsmPrivateContext* record);
// The vertex-array entries of the immediate table (glArrayElement, and the
// vertex runs of glDrawArrays, glDrawElements and glDrawArraySetQL) and the
// replay of a list's vertex block: each does nothing.
void _qlTalvorDSM_lazyArrayElement(GLint i);
void _qlTalvorDSM_lazyDrawArraysVertices(GLint first, GLsizei count);
void _qlTalvorDSM_lazyDrawElementsVertices(GLsizei count, GLenum type, const GLvoid* indices);
void _qlTalvorDSM_lazyDrawArraySetVertices(GLenum mode, const GLint* starts, GLsizei n);
void _qlTalvorDSM_executeVertexBlock(GLuint flags, GLuint numVerts, GLuint vertexSize, const GLvoid* data,
                                     GLvoid* list);
// The raster-position slot of a context that shadows the current state.
void _qlTalvorDSM_rasterPosFromShadow();
// The texel record the software sampling fills and its sample record.
float* dsmTexelColorRecord();
void* dsmTexelSampleRecord();
