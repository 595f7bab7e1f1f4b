// Software drawable buffers: the colour, auxiliary, depth, stencil and
// accumulation buffers that a pixel format asks for and the device does not
// provide, kept in memory (process pool) at the size of the window, and
// handed to the device module through the DiPublicContext descriptors.
// Everything here runs under lock 0, nesting in the context worked on.
//
// Allocation bits: colour buffers 0x1 front left, 0x2 back left, 0x4 front
// right, 0x8 back right, 0x100 to 0x800 auxiliary buffers 0 to 3; ancillary
// buffers 0x10 depth, 0x20 stencil, 0x40 accumulation.
#pragma once

#include "core/sum_context.h"
#include "gl/gl.h"
#include "icd/dsm_interface.h"

inline constexpr DWORD QL_SUM_COLOR_BUFFERS = 0xF;
inline constexpr DWORD QL_SUM_AUX_BUFFERS = 0xF00;
inline constexpr DWORD QL_SUM_ANCILLARY_BUFFERS = DSM_BUFFER_DEPTH | DSM_BUFFER_STENCIL | DSM_BUFFER_ACCUM;

// The ancillary buffers in the order their allocation is reported: the
// glClear bit, the allocation bit, the kind told to the device module.
struct SumAncillaryBuffer {
  GLbitfield clearBit;
  DWORD buffer;
  DsmBufferKind kind;
};
inline constexpr SumAncillaryBuffer QL_SUM_ANCILLARY_ORDER[] = {
    {GL_ACCUM_BUFFER_BIT, DSM_BUFFER_ACCUM, DSM_ALLOCATED_ACCUM},
    {GL_DEPTH_BUFFER_BIT, DSM_BUFFER_DEPTH, DSM_ALLOCATED_DEPTH},
    {GL_STENCIL_BUFFER_BIT, DSM_BUFFER_STENCIL, DSM_ALLOCATED_STENCIL},
};

// Allocates the named buffers not allocated yet, zeroed, for the size the
// buffers are kept at, and copies the records into the descriptors; 0, or -1
// after recording GL_OUT_OF_MEMORY (or GL_INVALID_OPERATION for a pixel of
// more than 32 bits). What was allocated before a failure stays.
int _qlSum_allocBuffers(IcdContext* context, DWORD colorBits, DWORD ancillaryBits, DiColorBuffers* colorDescriptor,
                        DiAncillaryBuffers* ancillaryDescriptor);
// The on-demand step of the GL commands that need depth, stencil or
// accumulation buffers: those of the bits still to allocate are allocated in
// one call, leave OcmContext.buffersToAllocate and are reported to the device
// module (bufferAllocated) in the order of QL_SUM_ANCILLARY_ORDER; 0, or -1
// with GL_OUT_OF_MEMORY recorded.
int _qlSum_allocOnDemand(IcdContext* context, DWORD ancillaryBits);
// Resizes the software buffers to the drawable size: kept while they hold
// the new size, else freed and allocated anew, zeroed. The buffers that
// cannot be allocated again are left null and go back to
// OcmContext.buffersToAllocate; 0, or -1 then.
int _qlSum_resizeBuffers(IcdContext* context, INT width, INT height);
// Allocates the colour buffers the format needs and the device lacks, at
// the first window binding; 0 or -1.
int _qlSum_allocSoftwareBuffers(IcdContext* context);
// Copies the buffer records into DiPublicContext; a record not yet allocated
// leaves its descriptor unchanged.
void _qlSum_getBufferDescriptors(IcdContext* context);
// Frees every software buffer and both records (context deletion).
void _qlSum_freeBuffers(IcdContext* context);
