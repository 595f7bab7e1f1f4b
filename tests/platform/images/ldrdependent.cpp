// An image without a DllMain that links ldrprobe (which has one).
#include "win32/kernel32.h"

extern "C" int ldrprobeAdd(int a, int b);

extern "C" QLP_API int ldrdependentTwice(int a) { return ldrprobeAdd(a, a); }
