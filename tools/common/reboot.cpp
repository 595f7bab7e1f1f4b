/*
 * Restarts Windows after enabling the shutdown privilege in the process token.
 */
#include "reboot.h"

#include "win32/kernel32.h"
#include "win32/security.h"

namespace qltools {

int RebootSystem() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return 1;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  // AdjustTokenPrivileges can report success without granting the privilege, so the last error
  // decides, and it is read before CloseHandle can change it.
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (error != 0) return 2;
  if (!ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT, 0)) return 3;
  return 0;
}

}  // namespace qltools
