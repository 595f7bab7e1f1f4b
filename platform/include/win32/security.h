// The process token, its privileges and the restart of the machine.
//
// The token of the current process (GetCurrentProcess()) holds
// SeShutdownPrivilege, disabled until AdjustTokenPrivileges enables it.
// ExitWindowsEx needs it enabled for a shutdown or restart; it never acts on
// the host: the request is recorded, and the simulated machine restarts when
// the program ends (or when a test restarts it, qlp/system.h). Tests make
// each step fail (qlp/system.h).
#pragma once

#include "win32/types.h"

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};

// One entry of the documented variable-length array.
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

static_assert(sizeof(LUID) == 8);
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
#define SE_SHUTDOWN_NAME "SeShutdownPrivilege"

// ExitWindowsEx flags.
inline constexpr UINT EWX_LOGOFF = 0x00000000;
inline constexpr UINT EWX_SHUTDOWN = 0x00000001;
inline constexpr UINT EWX_REBOOT = 0x00000002;
inline constexpr UINT EWX_FORCE = 0x00000004;
inline constexpr UINT EWX_POWEROFF = 0x00000008;

inline constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
inline constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
inline constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;

extern "C" {
// The pseudo-handle of the current process.
QLP_API HANDLE GetCurrentProcess();
QLP_API BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// Known names: SE_SHUTDOWN_NAME. The system name must be NULL.
QLP_API BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid);
// Enables or disables the listed privileges of a token opened with
// TOKEN_ADJUST_PRIVILEGES. TRUE with last error 0 when every one was
// assigned, TRUE with ERROR_NOT_ALL_ASSIGNED when the token lacks one.
QLP_API BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                                   PTOKEN_PRIVILEGES previousState, PDWORD returnLength);
// Closes a token handle.
QLP_API BOOL CloseHandle(HANDLE handle);
QLP_API BOOL ExitWindowsEx(UINT flags, DWORD reason);
}
