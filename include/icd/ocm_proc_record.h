// The client driver's procedure record: one procedure per entry of the
// procedure-record list, in record order. A context's immediate record
// (GlobContext.immediateRecord) is what its table is filled from; the device
// module writes the array entries of it (1, 117, 118, 120 and 121) when it
// chooses its array routines.
#pragma once

#include "gl/procs.h"
#include "icd/icd_interface.h"

struct OcmProcRecord {
#define QL_OCM_RECORD_MEMBER(index, slot, kind, returnType, name, params, args) returnType(*name) params;
  QL_OCM_RECORD(QL_OCM_RECORD_MEMBER)
#undef QL_OCM_RECORD_MEMBER
};
static_assert(sizeof(OcmProcRecord) == kOcmRecordEntries * sizeof(IcdProc));
