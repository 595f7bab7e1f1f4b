// The logon initialiser's body.
#include "user_init.h"

#include <cstdio>
#include <string>

#include "config_store.h"
#include "decimal_text.h"
#include "escape/escape_send.h"
#include "reboot.h"
#include "win32/memory_status.h"
#include "win32/message_box.h"
#include "win32/modules.h"
#include "win32/user32.h"

namespace qllogon {
namespace {

// Derives a pool size from the installed memory and brings the registry into line with it.
// CheckMemoryPool joins the parts: memoryMegabytes feeds ChoosePoolSize, which tries candidates
// through CountPoolBlocks, and the result, or a readable override, is compared with the stored
// value. Only a difference leads on to the administrator test, the write and the restart question.
// InitInstance sends the colour reload before it runs this check.
constexpr char kPoolSizeValue[] = "PoolSize";
constexpr char kPoolSizeOverrideValue[] = "PoolSizeOverride";
constexpr DWORD kPoolValueBytes = 16;
constexpr DWORD kNotText = 13;  // ERROR_INVALID_DATA
constexpr DWORD kTextBytes = 1024;

// The pool-size rule.
constexpr DWORD kUnknownMemory = 4096;  // megabytes, when the system reports 0 or all ones
constexpr DWORD kMemoryStep = 64;
// Ascending order matters: ChoosePoolSize takes the first that passes, so the smallest workable
// size wins.
constexpr DWORD kCandidates[] = {8, 16, 32};
constexpr int kMostBlocks = 7;
constexpr DWORD kLargestBlock = 32768;
constexpr DWORD kFallbackSize = 32;

// Captions (they differ in case) and the texts of the boxes.
constexpr char kCaption[] = "QL Brevane KQ";
constexpr char kAdministratorCaption[] = "QL BREVANE kq";
constexpr char kInvalidMemoryFormat[] =
    "Invalid memory configuration (%d Mb) may result in poor graphics application performance";
constexpr char kRepairedFallback[] = "Reboot required.  Reboot?";
constexpr char kAdministratorFallback[] =
    "System administration required.\nLog out and log in again as Administrator.";
constexpr char kWriteFailedFormat[] =
    "The DMA pool size could not be set to %lu MB (registry error %ld).\nOpenGL graphics performance may be very slow.";

LONG readPoolValue(const char* name, DWORD& value) {
  char text[kPoolValueBytes];
  DWORD type = REG_NONE;
  DWORD size = sizeof text;
  // Zeroed first so that the early returns leave 0 behind, which CheckMemoryPool relies on when it
  // ignores a status.
  value = 0;
  const LONG status = qltools::ReadRegistryValue(name, &type, text, &size, qltools::QL_REGKEY_DEVICE.root,
                                                 qltools::QL_REGKEY_DEVICE.path);
  if (status != ERROR_SUCCESS) return status;
  if (type != REG_SZ) return kNotText;
  value = static_cast<DWORD>(qlLeadingDecimal(qltools::RegistryText(text, size), 0xFFFFFFFFu));
  return ERROR_SUCCESS;
}

// A string of the program's table, or the fallback text.
std::string loadString(UINT id, const char* fallback) {
  char text[kTextBytes];
  return LoadStringA(AfxGetResourceHandle(), id, text, sizeof text) > 0 ? std::string(text) : std::string(fallback);
}

// The installed memory in megabytes, as the rule counts it.
DWORD memoryMegabytes() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  const DWORD bytes = status.dwTotalPhys;
  const DWORD megabytes = bytes == 0 || bytes == 0xFFFFFFFFu ? kUnknownMemory : bytes >> 20;
  // This return also keeps 0 away from the next line, where megabytes - 1 would wrap around.
  if (megabytes <= kMemoryStep) return kMemoryStep;
  // Rounds up and leaves exact multiples alone: 65 gives (64 / 64 + 1) * 64 = 128, and so does
  // 128.
  return ((megabytes - 1) / kMemoryStep + 1) * kMemoryStep;
}

}  // namespace

// Greedy count: each pass takes the largest power of two that fits both the rest and what is
// covered, so the covered part at most doubles. With 8 covered and 248 remaining it takes 8, 16,
// 32, 64 and 128, which makes 5.
int CountPoolBlocks(DWORD covered, DWORD remaining) {
  int blocks = 0;
  while (remaining != 0) {
    DWORD block = kLargestBlock;
    while (block != 0 && (block > remaining || block > covered)) block >>= 1;
    // Only covered == 0 halves the block down to 0, since remaining is at least 1 here; without
    // this return the loop would never end.
    if (block == 0) return blocks + 1;
    ++blocks;
    covered += block;
    remaining -= block;
  }
  return blocks;
}

int ChoosePoolSize(DWORD megabytes) {
  for (DWORD candidate : kCandidates) {
    // The first test keeps the unsigned subtraction from wrapping. 2048 MB needs 8 blocks from 8
    // but 7 from 16, so 16 is chosen; 1984 MB needs 11, 10 and 9, so the result is 0.
    if (megabytes >= candidate && CountPoolBlocks(candidate, megabytes - candidate) <= kMostBlocks) {
      return static_cast<int>(candidate);
    }
  }
  return 0;
}

LONG ReadPoolSize(DWORD& value) { return readPoolValue(kPoolSizeValue, value); }
LONG ReadPoolSizeOverride(DWORD& value) { return readPoolValue(kPoolSizeOverrideValue, value); }

LONG WritePoolSize(DWORD size) {
  const std::string text = std::to_string(size);
  return qltools::WriteRegistryValue(kPoolSizeValue, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1),
                                     qltools::QL_REGKEY_DEVICE.root, qltools::QL_REGKEY_DEVICE.path);
}

void CheckMemoryPool() {
  const DWORD megabytes = memoryMegabytes();
  DWORD size = static_cast<DWORD>(ChoosePoolSize(megabytes));
  if (size == 0) {
    char text[sizeof kInvalidMemoryFormat + 16];
    std::snprintf(text, sizeof text, kInvalidMemoryFormat, static_cast<int>(megabytes));
    MessageBoxA(nullptr, text, kCaption, MB_SYSTEMMODAL | MB_ICONWARNING | MB_OK);
    size = kFallbackSize;
  }
  DWORD current = 0;
  // The status can be ignored: a failed read gives 0, which differs from every computed size and
  // so leads to a write.
  ReadPoolSize(current);
  // A readable override also replaces the fallback size, and it is not held to the candidates.
  if (DWORD wanted = 0; ReadPoolSizeOverride(wanted) == ERROR_SUCCESS) size = wanted;
  if (size == current) return;
  if (!qltools::IsDisplayAdmin()) {
    const std::string text = loadString(kAdministratorString, kAdministratorFallback);
    MessageBoxA(nullptr, text.c_str(), kAdministratorCaption, MB_SYSTEMMODAL | MB_ICONERROR | MB_OK);
    return;
  }
  if (const LONG status = WritePoolSize(size); status != ERROR_SUCCESS) {
    // Nothing was repaired: no restart is offered.
    char text[sizeof kWriteFailedFormat + 32];
    std::snprintf(text, sizeof text, kWriteFailedFormat, static_cast<unsigned long>(size), static_cast<long>(status));
    MessageBoxA(nullptr, text, kCaption, MB_SYSTEMMODAL | MB_ICONERROR | MB_OK);
    return;
  }
  const std::string text = loadString(kRepairedString, kRepairedFallback);
  if (MessageBoxA(nullptr, text.c_str(), kCaption, MB_SYSTEMMODAL | MB_ICONERROR | MB_YESNO) == IDYES) {
    qltools::RebootSystem();
  }
}

CUserInitApp::CUserInitApp() : CWinApp("QLBREVANEINIT") {}
CUserInitApp::~CUserInitApp() = default;

BOOL CUserInitApp::InitInstance() {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  QlOglCmd<QLCMD_RELOAD_COLOR_SETTINGS>::Packet packet{};
  qlSendOglCmd<QLCMD_RELOAD_COLOR_SETTINGS>(dc, packet);
  CheckMemoryPool();
  // ReleaseDC needs the same window that GetDC was given.
  ReleaseDC(desktop, dc);
  return FALSE;
}

}  // namespace qllogon
