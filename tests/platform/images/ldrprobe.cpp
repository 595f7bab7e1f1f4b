// A plain image: one exported function and a DllMain that records its calls.
#include "image_log.h"

extern "C" QLP_API int ldrprobeAdd(int a, int b) { return a + b; }

extern "C" QLP_API BOOL DllMain(HMODULE, DWORD reason, LPVOID reserved) {
  imagelog::dllMainCall("ldrprobe", reason, reserved);
  return TRUE;
}
