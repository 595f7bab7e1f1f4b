// The system's clock in UTC (qlp/process.h sets it for tests).
#pragma once

#include "win32/types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;  // 1 to 12
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

static_assert(sizeof(SYSTEMTIME) == 16);

extern "C" {
QLP_API void GetSystemTime(LPSYSTEMTIME time);
}
