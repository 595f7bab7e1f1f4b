// Context defaults, the device sync at make-current and the release of a
// context's textures. Least form until the GL state record is built.
#pragma once

#include <cstdint>

#include "icd/icd_context.h"

// The GL defaults of a new context; 0, or -1 on failure.
int _qlOgl_initContext(OglContext* ogl, OcmContext* ocm, PixelFormatRecord* pixelFormat, OglContext* shareWith);
// The initial viewport and scissor box at the first make-current; 0 or -1.
int _qlOgl_setInitialViewport(IcdContext* context);
// Brings the device module up to date with the whole GL state.
void _qlOgl_syncDeviceState(IcdContext* context);
// Returns a context that stops being current to the software vertex path.
void _qlOgl_releaseCurrent(IcdContext* context);
// Releases the context's textures, collecting up to `capacity` device
// texture handles; the number collected.
int _qlOgl_releaseTextures(IcdContext* context, std::intptr_t* handles, int capacity);
