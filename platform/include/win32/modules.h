// A program's or image's module: its handle, its file name and its string
// resources.
//
// The program itself has one fixed module handle (GetModuleHandleA(NULL));
// a loaded image's handle is the one LoadLibraryA gave (and DllMain got).
// String tables are C++ tables a program or image registers under its
// module handle (qlp/resources.h); LoadStringA reads them.
#pragma once

#include "win32/kernel32.h"
#include "win32/types.h"

extern "C" {
// Only NULL is served: the program's own module. Any name answers NULL with
// ERROR_MOD_NOT_FOUND.
QLP_API HMODULE GetModuleHandleA(LPCSTR name);

// The program's file as the platform names it, "c:\<program>.exe" (its
// host executable's name); an image's, "<windir>\system32\<name>.dll".
// Copies at most size - 1 characters and a NUL; answers the characters
// copied, or size (with ERROR_INSUFFICIENT_BUFFER) when the name was cut;
// 0 for an unknown module.
QLP_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// String `id` of the module's table, copied and cut to size - 1 characters
// with a NUL; answers the characters copied, 0 when there is no such string
// (ERROR_RESOURCE_NAME_NOT_FOUND). A size of 0 stores a pointer to the
// read-only text itself in the buffer and answers its length.
QLP_API int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
}

inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// GetProcAddress's answer as the procedure type the caller knows it to be.
template <class Proc>
Proc GetProcAddressAs(HMODULE module, LPCSTR name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
