// The texture colour table as the client driver keeps it and the device
// module's software samplers read it: the entries in the table's own texel
// code, their count, that code and whether the lookup comes before the
// filter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

struct OglColorTable {
  const void* entries;
  DWORD unused04[9];
  DWORD entryCount;
  WORD texelCode;  // 1 to 10 (the codes of the stored texels)
  BYTE unused2E[3];
  BYTE preFilter;  // set: the lookup replaces each texel before filtering
  BYTE unused32[2];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(OglColorTable, entryCount) == 0x28);
static_assert(offsetof(OglColorTable, texelCode) == 0x2C);
static_assert(offsetof(OglColorTable, preFilter) == 0x31);
#endif
