// A second plain image, loaded after others to show the order of detach calls.
#include "image_log.h"

extern "C" QLP_API BOOL DllMain(HMODULE, DWORD reason, LPVOID reserved) {
  imagelog::dllMainCall("ldrsecond", reason, reserved);
  return TRUE;
}
