// qlbkqrmv: the uninstaller. It asks first (answer it with
// QL_MESSAGEBOX_ANSWERS=yes; without an answer it declines), then removes
// the driver set from the simulated registry and drive c: and asks for the
// restart, and says what it removed and what stayed.
//
//   qlbkqrmv [--help]
//
// Exits 0 when everything it set out to remove is gone (or goes at the
// restart) and the restart was requested, or when nothing was installed;
// 1 when declined, when the registry cannot be read or something it should
// remove stayed (a non-administrator removes the files; the registrations
// under HKEY_LOCAL_MACHINE stay); 2 on a wrong command line.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "help_only.h"
#include "qlp/files.h"
#include "qlp/paths.h"
#include "qlp/registry.h"
#include "qlp/system.h"
#include "survey.h"
#include "uninstall.h"

namespace {

constexpr char kUsage[] =
    "usage: qlbkqrmv [--help]\n"
    "Removes the driver set from the machine of the current directory (QL_ROOT, QL_REGISTRY) after asking;\n"
    "answer with QL_MESSAGEBOX_ANSWERS=yes. The device key, the settings and the configurations stay.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> exit = qltools::HelpOnly("qlbkqrmv", kUsage, argc, argv)) return *exit;
  std::printf("qlbkqrmv: registry %s, drive c: %s\n", qlp::registryFile().c_str(), qlp::rootDirectory().c_str());
  const qluninstall::Survey before = qluninstall::TakeSurvey();
  if (before.empty() && before.registryError.empty()) {
    std::printf("  nothing of the driver set is installed here: nothing to remove\n");
    return 0;
  }
  const int code = qluninstall::UninstallMain();
  if (code == 1) {
    std::printf("  declined: nothing removed\n");
    return code;
  }
  std::vector<std::string> scheduled;
  for (const qlp::PendingFileOperation& pending : qlp::pendingFileOperations()) {
    if (pending.destination.empty()) scheduled.push_back(pending.source);
  }
  const qluninstall::Survey after = qluninstall::TakeSurvey();
  const bool administrator = qlp::isAdministrator();
  int status = code == 0 ? 0 : 1;
  int removed = 0;
  bool keptForAnAdministrator = false;
  for (const qluninstall::SummaryLine& line : qluninstall::Compare(before, after, scheduled)) {
    switch (line.outcome) {
      case qluninstall::Outcome::Removed:
        std::printf("  removed %s\n", line.what.c_str());
        ++removed;
        break;
      case qluninstall::Outcome::AtRestart:
        std::printf("  %s goes at the restart\n", line.what.c_str());
        ++removed;
        break;
      case qluninstall::Outcome::Stayed:
        if (!administrator && !line.file) {
          std::printf("  kept %s: only an administrator can remove it\n", line.what.c_str());
          keptForAnAdministrator = true;
        } else {
          std::printf("  not removed: %s\n", line.what.c_str());
          status = 1;
        }
        break;
    }
  }
  if (!before.registryError.empty() || !after.registryError.empty()) {
    const std::string& why = before.registryError.empty() ? after.registryError : before.registryError;
    std::printf("  not removed: the driver set's registrations (the registry cannot be read: %s)\n", why.c_str());
    status = 1;
  }
  std::printf("  kept the device key, the OpenGL settings and the configurations\n");
  if (keptForAnAdministrator) {
    std::printf("  the registrations stay: run qlbkqrmv as an administrator to remove them\n");
    status = 1;
  }
  if (removed == 0) std::printf("  nothing was removed\n");
  if (code == 0) {
    std::printf("  restart requested\n");
  } else {
    std::printf("  the restart could not be requested (%d)\n", code);
  }
  return status;
}
