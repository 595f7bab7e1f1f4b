// Software drawable buffers. Least form until the software buffers are
// built: nothing is allocated and nothing fails.
#pragma once

#include "icd/icd_context.h"

// Resizes the software buffers to the drawable size; 0, or -1 on failure.
int _qlSum_resizeBuffers(IcdContext* context, INT width, INT height);
// Allocates the colour buffers the format needs and the device lacks; 0 or -1.
int _qlSum_allocSoftwareBuffers(IcdContext* context);
// Copies the buffer descriptors into DiPublicContext; a record not yet
// allocated leaves its descriptor unchanged.
void _qlSum_getBufferDescriptors(IcdContext* context);
