// An image loaded as a kernel image: a DllMain that records its calls and a
// routine the machine's shutdown may still call.
#include "image_log.h"

extern "C" QLP_API void ldrkernelPing() { imagelog::line("ldrkernel ping"); }

extern "C" QLP_API BOOL DllMain(HMODULE, DWORD reason, LPVOID reserved) {
  imagelog::dllMainCall("ldrkernel", reason, reserved);
  return TRUE;
}
