// The GL state of a new context, what the pixel format gives it, and the
// steps that bring the GL state and the device module together at
// make-current and release.
#pragma once

#include "core/ocm_context.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// The GL defaults of a new context, the texture records shared with
// shareFrom when given; 0, or -1 when an evaluator map, a pixel map, a
// texture record or a default texture object cannot be allocated (what was
// made is left to the caller's unwinding).
int _qlOgl_initContext(OglContext* ogl, OcmContext* ocm, const PixelFormatRecord* pixelFormat, OglContext* shareFrom);
// The visual and the buffer needs from the pixel format: at creation, and
// again after the device module's first make-current adjusted the record.
void _qlOgl_derivePixelFormatState(OglContext* ogl, OcmContext* ocm, const PixelFormatRecord* pixelFormat);
// 2^bits - 1 with the count taken modulo 32 (0 for 32 bits).
DWORD _qlOgl_channelMax(DWORD bits);

// The initial viewport and scissor box at the first make-current: the
// window size, each side at most QL_MAX_VIEWPORT; 0.
int _qlOgl_setInitialViewport(IcdContext* context);
// Brings the device module up to date with the whole GL state.
void _qlOgl_syncDeviceState(IcdContext* context);
// Returns a context that stops being current to the software vertex path.
void _qlOgl_releaseCurrent(IcdContext* context);
