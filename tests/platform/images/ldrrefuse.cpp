// An image whose DllMain refuses the attach.
#include "image_log.h"

extern "C" QLP_API BOOL DllMain(HMODULE, DWORD reason, LPVOID reserved) {
  imagelog::dllMainCall("ldrrefuse", reason, reserved);
  return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}
