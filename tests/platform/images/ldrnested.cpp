// An image whose DllMain loads another image at attach and frees it at
// detach (but not when the process ends, when images stay as they are).
#include "image_log.h"

namespace {
HMODULE g_probe = nullptr;
}

extern "C" QLP_API BOOL DllMain(HMODULE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_probe = LoadLibraryA("ldrprobe.dll");
    if (g_probe == nullptr) return FALSE;
  }
  imagelog::dllMainCall("ldrnested", reason, reserved);
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) FreeLibrary(g_probe);
  return TRUE;
}
