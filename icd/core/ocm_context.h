// The context's procedure-record copy and buffer needs. Least form until the
// dispatch tables and the context defaults are built.
#pragma once

#include <cstddef>

#include "win32/types.h"

struct OcmContext {
  DWORD reserved[2];
};

std::size_t _qlOcm_contextSize();
// 0, or -1 on failure.
int _qlOcm_init(OcmContext* ocm);
void _qlOcm_free(OcmContext* ocm);
