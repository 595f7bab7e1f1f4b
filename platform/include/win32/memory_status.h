// GlobalMemoryStatus in its 32-bit form: byte counts are 32-bit fields,
// saturated at 0xFFFFFFFF. The simulated machine has 512 MB of memory unless
// a test sets another figure (qlp/system.h).
#pragma once

#include "win32/types.h"

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;

static_assert(sizeof(MEMORYSTATUS) == 32);

extern "C" {
QLP_API void GlobalMemoryStatus(LPMEMORYSTATUS status);
}
