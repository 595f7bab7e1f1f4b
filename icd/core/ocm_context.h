// The context's Ocm record: its private copy of the immediate procedure
// record. Least form for the rest until the context defaults are built.
#pragma once

#include <cstddef>

#include "core/proc_tables.h"
#include "win32/types.h"

struct OcmContext {
  OcmProcRecord immediateProcs;  // bound at every make-current past the fast path
};

std::size_t _qlOcm_contextSize();
// 0, or -1 on failure.
int _qlOcm_init(OcmContext* ocm);
void _qlOcm_free(OcmContext* ocm);
