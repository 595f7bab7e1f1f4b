// Surfaces and buffer regions: a block of pool 2 holding a saved rectangle
// of the window's stencil, back colour, front colour and depth buffers,
// laid out as the kernel reads it (DsmBufferRegion, then the areas in that
// order). The module sizes the block and keeps, just before the record,
// how many rows of how many pixels its areas hold and what the last save
// sent, so that saves and restores stay inside the areas.
#pragma once

#include "dsm/dsm_buffer_region.h"
#include "gl/gl.h"
#include "win32/types.h"

// The pool of surfaces.
inline constexpr INT QL_SURFACE_POOL = 2;

// What the module keeps before a surface's record.
struct alignas(8) DsmSurfaceExtent {
  DWORD capacityWidth;  // the rounded width: the widest rectangle a save takes
  DWORD capacityHeight;
  DWORD savedWidth;  // the rectangle the last save sent (0 before any)
  DWORD savedHeight;
  DWORD bufferMask;  // the buffers the surface has areas for
};

// Answers the rounded width, and the surface in *surface; on a failed
// allocation 0 and a null surface, with GL_OUT_OF_MEMORY.
INT _qlTalvorDSM_createSurface(GLsizei width, GLsizei height, DWORD bufferMask, void** surface, DWORD flags);
void _qlTalvorDSM_saveSurface(GLint x, GLint y, GLsizei width, GLsizei height, DWORD bufferMask, void* surface);
void _qlTalvorDSM_restoreSurface(GLint x, GLint y, GLsizei width, GLsizei height, DWORD bufferMask, void* surface);
void _qlTalvorDSM_freeSurface(void* surface);

// The extent the module keeps for a surface.
DsmSurfaceExtent* dsmSurfaceExtent(void* surface);
