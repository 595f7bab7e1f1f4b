// QLBREVANEINIT: the logon initialiser, run at every logon (here by hand).
//
// It tells the kernel OpenGL extension to re-read the user's colour settings
// and checks the DMA pool size against the installed memory (512 MB on the
// simulated machine). Its message boxes are answered from
// QL_MESSAGEBOX_ANSWERS (e.g. "yes"), else by their safe button. It prints
// what it found and did.
//
//   QLBREVANEINIT [--help]
//
// Exits with the initialiser's own status (0), 1 when the registry cannot
// be read, 2 on a wrong command line.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "escape/ogl_cmd.h"
#include "help_only.h"
#include "qlp/display.h"
#include "qlp/registry.h"
#include "qlp/system.h"
#include "user_init.h"
#include "win32/gdi32.h"
#include "win32/modules.h"

namespace {

constexpr char kUsage[] =
    "usage: QLBREVANEINIT [--help]\n"
    "Runs the logon initialiser on the machine of the current directory (QL_ROOT, QL_REGISTRY): the colour\n"
    "settings are re-read and the DMA pool size checked; message boxes are answered from QL_MESSAGEBOX_ANSWERS.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> exit = qltools::HelpOnly("QLBREVANEINIT", kUsage, argc, argv)) return *exit;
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
  if (const std::string error = qlp::registryError(); !error.empty()) {
    std::fflush(stdout);  // the lines before it come first
    std::fprintf(stderr, "QLBREVANEINIT: the registry %s cannot be read: %s\n", qlp::registryFile().c_str(),
                 error.c_str());
    return 1;
  }
  return code;
}
