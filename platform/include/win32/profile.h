// Private profile (INI) files: sections of "key=value" lines.
//
// Paths are drive-c: paths of the path mapper (qlp/paths.h). Section and key
// names compare without regard to case; values are read without the blanks
// around them. Only the single-value forms are served: a NULL section, key
// or value answers the default (reads) or FALSE (writes).
#pragma once

#include "win32/types.h"

extern "C" {
// Copies the value of `key` in `section` (else `defaultValue`, "" for NULL)
// cut to size - 1 characters with a NUL; answers the characters copied.
QLP_API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                                       LPSTR buffer, DWORD size, LPCSTR path);
// Sets `key` in `section` to `value`: the key's line is replaced in place, a
// new key ends its section, a new section ends the file; the file is made
// when absent. Other lines stay as they were.
QLP_API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path);
}
