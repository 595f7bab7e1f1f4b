// The Ocm record: nothing to set up before the context defaults.
#include "core/ocm_context.h"

std::size_t _qlOcm_contextSize() { return sizeof(OcmContext); }

int _qlOcm_init(OcmContext*) { return 0; }

void _qlOcm_free(OcmContext*) {}
