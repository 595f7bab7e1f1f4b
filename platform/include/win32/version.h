// The version library: a file's version resource and the values in it. The
// driver set's images carry their resource in a section of their own, read
// from the image file (the image is never loaded); a name is found as
// LoadLibraryA would find it, in the image directory.
#pragma once

#include "win32/types.h"

inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;

extern "C" {
// The bytes GetFileVersionInfoA needs; 0 when the file or its resource is
// missing.
QLP_API DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
QLP_API BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data);
// "\StringFileInfo\040904B0\ProductVersion" (any case) in a block
// GetFileVersionInfoA filled: the text and its length with the NUL.
QLP_API BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length);
}
