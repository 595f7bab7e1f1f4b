// Software drawable buffers (least form).
#include "core/sum_buffers.h"

int _qlSum_resizeBuffers(IcdContext*, INT, INT) { return 0; }

int _qlSum_allocSoftwareBuffers(IcdContext*) { return 0; }

void _qlSum_getBufferDescriptors(IcdContext*) {}
