// The module's exported entries.
#pragma once

#include "win32/types.h"

#define QLBKQXDX_API __attribute__((visibility("default")))

extern "C" {
// Binds the module to the current context's DsmPublicContext; answers the
// size of the private record. Also exported as _qlbkqxdxDSM_info and
// _qlwenxdxDSM_info.
QLBKQXDX_API UINT _qlTalvorDSM_info();
QLBKQXDX_API BOOL DllMain(HMODULE module, DWORD reason, LPVOID reserved);
}
