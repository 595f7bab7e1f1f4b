// The administrator model, the physical memory, the process token and the
// restart of the simulated machine.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "qlp/board/machine.h"
#include "qlp/exit.h"
#include "qlp/kernel.h"
#include "qlp/window_system.h"
#include "system/system_internal.h"
#include "win32/kernel32.h"
#include "win32/memory_status.h"
#include "win32/security.h"

namespace qlp {
namespace {

// Simulates the machine-wide state a setup program meets: administrator rights, memory size, the
// process token and a restart. A program opens a token, looks up the shutdown privilege, enables
// it and calls ExitWindowsEx, which records the request and arranges for the restart work to run
// at program exit. Tests can override the settings, make chosen steps fail, or call restartMachine
// directly. The shared state sits behind one mutex, which is released before other subsystems are
// called.
constexpr std::uint64_t kDefaultMemory = std::uint64_t{512} << 20;
// The locally unique id of the one privilege the platform knows.
constexpr LUID kShutdownPrivilege = {19, 0};
// The pseudo-handle of the current process, as on the platform.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

struct System {
  std::mutex mutex;
  std::optional<bool> administrator;  // nullopt: QL_ADMIN
  std::uint64_t memory = kDefaultMemory;
  bool failOpenToken = false;
  bool privilegeMissing = false;
  bool failExitWindows = false;
  bool shutdownEnabled = false;  // the token's shutdown privilege
  std::set<std::uintptr_t> tokens;
  // Token ids rise by 4 (0x7000, 0x7004, ...) and resetSystem does not rewind them, so a handle
  // from before a reset cannot match a later token.
  std::uintptr_t nextToken = 0x7000;
  std::vector<RestartRequest> requests;
};

// Not deleted, so restartAtExit can still use it while the process is shutting down.
System& sys() {
  static System& s = *new System;
  return s;
}

// Counts nested SystemAccess objects on this thread, so system rights on one thread do not leak to
// another. A count rather than a flag keeps the outer scope in force when an inner one ends.
constinit thread_local int t_systemDepth [[gnu::tls_model("initial-exec")]] = 0;

// Unset means administrator; only the exact text "0" denies it, so "00" still grants.
bool fromEnvironment() {
  const char* admin = std::getenv("QL_ADMIN");
  return admin == nullptr || std::strcmp(admin, "0") != 0;
}

// The restart a program asked for, when it ends: the kernel and the machine
// are down by then; the boot's file operations remain.
void restartAtExit() {
  {
    System& s = sys();
    std::lock_guard lock(s.mutex);
    // Empty when restartMachine or resetSystem ran after the request; the restart is then already
    // done or dropped.
    if (s.requests.empty()) return;
    s.requests.clear();
  }
  RestartReport report;
  detail::carryOutPendingFileOperations(report);
  std::fflush(stdout);  // what the program printed first comes first
  std::fprintf(stderr, "qlplatform: the machine restarted: %zu pending file operation(s) carried out, %zu failed\n",
               report.deleted.size() + report.renamed.size(), report.failed.size());
}

}  // namespace

void setAdministrator(std::optional<bool> administrator) {
  System& s = sys();
  std::lock_guard lock(s.mutex);
  s.administrator = administrator;
}

bool isAdministrator() {
  System& s = sys();
  std::lock_guard lock(s.mutex);
  // The environment is read on each call, so a change to QL_ADMIN shows as long as no override is
  // set.
  return s.administrator.value_or(fromEnvironment());
}

SystemAccess::SystemAccess() { ++t_systemDepth; }
SystemAccess::~SystemAccess() { --t_systemDepth; }
bool actingAsSystem() { return t_systemDepth > 0; }
// System access is tested first and wins even when the user is set to be no administrator.
bool mayWriteMachine() { return actingAsSystem() || isAdministrator(); }

void setPhysicalMemory(std::optional<std::uint64_t> bytes) {
  System& s = sys();
  std::lock_guard lock(s.mutex);
  s.memory = bytes.value_or(kDefaultMemory);
}

// A failure stays switched on until it is switched off here or resetSystem runs; it is not used up
// by one call.
void failTokenStep(TokenStep step, bool fail) {
  System& s = sys();
  std::lock_guard lock(s.mutex);
  switch (step) {
    case TokenStep::OpenToken: s.failOpenToken = fail; break;
    case TokenStep::ShutdownPrivilege: s.privilegeMissing = fail; break;
    case TokenStep::ExitWindows: s.failExitWindows = fail; break;
  }
}

std::vector<RestartRequest> restartRequests() {
  System& s = sys();
  std::lock_guard lock(s.mutex);
  return s.requests;
}

// Clearing the requests first keeps the exit step from restarting a second time. The administrator
// setting, memory size and injected failures survive, unlike in resetSystem.
RestartReport restartMachine() {
  {
    System& s = sys();
    std::lock_guard lock(s.mutex);
    s.requests.clear();
    s.shutdownEnabled = false;
  }
  resetKernel();
  resetWindowSystem();
  board::shutdownMachine();
  RestartReport report;
  // Runs after the kernel, windows and board are down, as a boot would, so the report covers only
  // the boot's own file work.
  detail::carryOutPendingFileOperations(report);
  return report;
}

void resetSystem() {
  {
    System& s = sys();
    std::lock_guard lock(s.mutex);
    s.administrator.reset();
    s.memory = kDefaultMemory;
    s.failOpenToken = false;
    s.privilegeMissing = false;
    s.failExitWindows = false;
    s.shutdownEnabled = false;
    s.tokens.clear();
    s.requests.clear();
  }
  detail::resetMessageBoxes();
  detail::resetFiles();
  detail::resetDisplayChanges();
}

}  // namespace qlp

using qlp::sys;

extern "C" {

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (status == nullptr) return;
  std::uint64_t bytes;
  {
    std::lock_guard lock(sys().mutex);
    bytes = sys().memory;
  }
  // The fields are 32 bits wide, so larger values are capped instead of wrapping. With 3 GiB,
  // total is 0xC0000000, while the doubled page file of 6 GiB reads 0xFFFFFFFF.
  auto saturated = [](std::uint64_t value) { return static_cast<DWORD>(std::min<std::uint64_t>(value, 0xFFFFFFFFu)); };
  *status = MEMORYSTATUS{};
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwTotalPhys = saturated(bytes);
  status->dwAvailPhys = saturated(bytes / 2);
  status->dwTotalPageFile = saturated(bytes * 2);
  status->dwAvailPageFile = saturated(bytes * 2);
  status->dwTotalVirtual = 0x7FFE0000u;
  status->dwAvailVirtual = 0x7FFE0000u;
  status->dwMemoryLoad = 50;
}

HANDLE GetCurrentProcess() { return qlp::kCurrentProcess; }

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
  if (token == nullptr || process != qlp::kCurrentProcess) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  qlp::System& s = sys();
  std::lock_guard lock(s.mutex);
  if (s.failOpenToken) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const std::uintptr_t id = s.nextToken;
  s.nextToken += 4;
  s.tokens.insert(id);
  *token = reinterpret_cast<HANDLE>(id);
  SetLastError(0);
  return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid) {
  // Only the local machine is supported, so a system name is rejected.
  if (systemName != nullptr || name == nullptr || luid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (strcasecmp(name, SE_SHUTDOWN_NAME) != 0) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  *luid = qlp::kShutdownPrivilege;
  SetLastError(0);
  return TRUE;
}

// The privilege belongs to the process state, not to one token: enabling it through one handle
// holds for all and outlasts CloseHandle. The previous state is not reported.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD, PTOKEN_PRIVILEGES,
                           PDWORD) {
  qlp::System& s = sys();
  std::lock_guard lock(s.mutex);
  if (s.tokens.count(reinterpret_cast<std::uintptr_t>(token)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (disableAll) {
    s.shutdownEnabled = false;
    SetLastError(0);
    return TRUE;
  }
  if (newState == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool allAssigned = true;
  for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& entry = newState->Privileges[i];
    const bool shutdown = entry.Luid.LowPart == qlp::kShutdownPrivilege.LowPart &&
                          entry.Luid.HighPart == qlp::kShutdownPrivilege.HighPart;
    // An entry that cannot be granted does not stop the others. The call still returns TRUE, so
    // the caller must look at the last error for ERROR_NOT_ALL_ASSIGNED.
    if (!shutdown || s.privilegeMissing) {
      allAssigned = false;
      continue;
    }
    // An entry without the enabled bit switches the privilege off.
    s.shutdownEnabled = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
  }
  SetLastError(allAssigned ? 0 : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  qlp::System& s = sys();
  std::lock_guard lock(s.mutex);
  // Knows only token handles; closing one twice fails the second time.
  if (s.tokens.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
  if ((flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) == 0) return TRUE;  // a log-off ends no machine
  {
    qlp::System& s = sys();
    std::lock_guard lock(s.mutex);
    // The privilege is checked before the injected failure, so a program that skipped
    // AdjustTokenPrivileges sees ERROR_PRIVILEGE_NOT_HELD in either case.
    if (!s.shutdownEnabled) {
      SetLastError(ERROR_PRIVILEGE_NOT_HELD);
      return FALSE;
    }
    if (s.failExitWindows) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    s.requests.push_back(qlp::RestartRequest{flags, reason});
  }
  // The call returns and the program carries on; the pending file operations wait for its exit.
  qlp::setExitStep(qlp::ExitStep::Restart, &qlp::restartAtExit);
  std::fflush(stdout);
  std::fprintf(stderr, "qlplatform: %s requested; the simulated machine restarts when the program ends\n",
               (flags & EWX_REBOOT) != 0 ? "restart" : "shutdown");
  return TRUE;
}

}  // extern "C"
