// The machine's system side as the tools meet it: who the user is, how much
// memory the machine has, the process token and the restart.
//
// Administrator: the current user is one unless QL_ADMIN=0 (tests set it).
// A non-administrator is refused write rights under HKEY_LOCAL_MACHINE
// (win32/advapi32.h) and cannot schedule file operations for the restart.
// Code of the kernel stand-ins and the window system that writes on the
// system's behalf holds a SystemAccess for the time of the write.
//
// Restart: ExitWindowsEx with EWX_REBOOT or EWX_SHUTDOWN records the request
// (never acting on the host). The restart itself is restartMachine(): the
// kernel, the display and the simulated machine go down, the pending file
// operations (win32/files.h) are carried out and their list emptied, and
// the next use of the display boots afresh. A program that requested a
// restart gets it when it ends (after the platform's exit sequence).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qlp/export.h"
#include "win32/types.h"

namespace qlp {

// nullopt: back to QL_ADMIN (an administrator unless it is "0").
QLP_API void setAdministrator(std::optional<bool> administrator);
QLP_API bool isAdministrator();

// While one lives on a thread, that thread acts as the system.
class QLP_API SystemAccess {
 public:
  SystemAccess();
  ~SystemAccess();
  SystemAccess(const SystemAccess&) = delete;
  SystemAccess& operator=(const SystemAccess&) = delete;
};
QLP_API bool actingAsSystem();
// An administrator, or the system: who may write the machine's keys.
QLP_API bool mayWriteMachine();

// The physical memory GlobalMemoryStatus reports (nullopt: 512 MB).
QLP_API void setPhysicalMemory(std::optional<std::uint64_t> bytes);

// The steps of a restart request that tests make fail: opening the process
// token (ERROR_ACCESS_DENIED), the token's shutdown privilege (not held:
// AdjustTokenPrivileges leaves ERROR_NOT_ALL_ASSIGNED), and ExitWindowsEx
// itself (ERROR_ACCESS_DENIED).
enum class TokenStep { OpenToken, ShutdownPrivilege, ExitWindows };
QLP_API void failTokenStep(TokenStep step, bool fail = true);

// The ExitWindowsEx calls that asked for a shutdown or restart.
struct RestartRequest {
  UINT flags;
  DWORD reason;
};
QLP_API std::vector<RestartRequest> restartRequests();

// What a restart did with the pending file operations.
struct RestartReport {
  std::vector<std::string> deleted;  // drive-c: paths
  std::vector<std::string> renamed;  // "from -> to"
  std::vector<std::string> failed;   // operations that could not be done
};
// Restarts the machine now (see above). The requests are forgotten.
QLP_API RestartReport restartMachine();

// Back to the defaults (tests): administrator by QL_ADMIN, 512 MB, no token
// failures, no restart requests, nothing in use, no message boxes and the
// environment's script, no recorded display changes.
QLP_API void resetSystem();

}  // namespace qlp
