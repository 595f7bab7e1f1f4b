// Deleting files and scheduling their deletion at the next restart.
//
// Paths are drive-c: paths of the path mapper (qlp/paths.h); names compare
// without regard to case, as on the platform. A path on another drive or
// with a ".." component is refused (ERROR_PATH_NOT_FOUND). A missing file
// gives ERROR_FILE_NOT_FOUND. A file a test marks as in use
// (qlp/files.h) cannot be deleted (ERROR_SHARING_VIOLATION) but can be
// scheduled.
#pragma once

#include "win32/types.h"

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
inline constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x00000004;

inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;

extern "C" {
QLP_API BOOL DeleteFileA(LPCSTR path);
// Only the delayed form: with MOVEFILE_DELAY_UNTIL_REBOOT the operation
// (a deletion when newPath is NULL, else a rename) is appended to the
// system's list of pending file operations, which the next restart carries
// out: the REG_MULTI_SZ value "PendingFileRenameOperations" of this key of
// HKEY_LOCAL_MACHINE: SYSTEM\CurrentControlSet\Control\Session Manager.
// Scheduling needs an administrator (ERROR_ACCESS_DENIED otherwise). Other
// forms answer ERROR_INVALID_PARAMETER.
QLP_API BOOL MoveFileExA(LPCSTR path, LPCSTR newPath, DWORD flags);
}
