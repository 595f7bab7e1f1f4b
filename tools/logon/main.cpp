// QLBREVANEINIT: the logon initialiser, run at every logon (here by hand).
//
// It tells the kernel OpenGL extension to re-read the user's colour settings
// and checks the DMA pool size against the installed memory (512 MB on the
// simulated machine). Its message boxes are answered from
// QL_MESSAGEBOX_ANSWERS (e.g. "yes"), else by their safe button. It prints
// what it found and did; the exit code is 0.
#include <cstdio>
#include <cstring>

#include "escape/ogl_cmd.h"
#include "qlp/display.h"
#include "qlp/registry.h"
#include "qlp/system.h"
#include "user_init.h"
#include "win32/gdi32.h"
#include "win32/modules.h"

int main() {
  std::printf("QLBREVANEINIT: registry %s\n", qlp::registryFile().c_str());
  qlp::registerStringTable(GetModuleHandleA(nullptr), qllogon::kStrings);
  int reloadAnswer = 0;
  bool reloadSent = false;
  const int observer = qlp::observeEscapes([&](const qlp::EscapeRecord& record) {
    OglCmdHeader header{};
    if (record.code != OPENGL_CMD || record.input.size() < sizeof header) return;
    std::memcpy(&header, record.input.data(), sizeof header);
    if (header.subCommand != QLCMD_RELOAD_COLOR_SETTINGS) return;
    reloadSent = true;
    reloadAnswer = record.answer;
  });
  DWORD before = 0;
  const bool hadSize = qllogon::ReadPoolSize(before) == ERROR_SUCCESS;

  qllogon::CUserInitApp app;
  const int code = qlp::classlib::runProgram(app);

  qlp::stopObservingEscapes(observer);
  if (reloadSent) {
    std::printf("  sent QLCMD_RELOAD_COLOR_SETTINGS: answer %d\n", reloadAnswer);
  } else {
    std::printf("  QLCMD_RELOAD_COLOR_SETTINGS could not be sent (no display)\n");
  }
  DWORD after = 0;
  const bool hasSize = qllogon::ReadPoolSize(after) == ERROR_SUCCESS;
  if (hasSize && (!hadSize || after != before)) {
    std::printf("  wrote PoolSize = \"%lu\"\n", static_cast<unsigned long>(after));
  } else if (hasSize) {
    std::printf("  PoolSize stays \"%lu\"\n", static_cast<unsigned long>(after));
  } else {
    std::printf("  PoolSize is not set\n");
  }
  if (!qlp::restartRequests().empty()) std::printf("  a restart was requested\n");
  return code;
}
