// qlbkqrmv: the uninstaller. It asks first (answer it with
// QL_MESSAGEBOX_ANSWERS=yes; without an answer it declines), then removes
// the driver set from the simulated registry and drive c: and asks for the
// restart. The exit code is 1 when declined, else the restart's result (0
// when it was requested).
#include <cstdio>

#include "qlp/files.h"
#include "qlp/paths.h"
#include "qlp/registry.h"
#include "qlp/system.h"
#include "uninstall.h"

int main() {
  std::printf("qlbkqrmv: registry %s, drive c: %s\n", qlp::registryFile().c_str(), qlp::rootDirectory().c_str());
  const int code = qluninstall::UninstallMain();
  if (code == 1) {
    std::printf("  declined: nothing removed\n");
    return code;
  }
  std::printf("  removed the driver set's registrations and files\n");
  for (const qlp::PendingFileOperation& pending : qlp::pendingFileOperations()) {
    std::printf("  %s goes at the restart\n", pending.source.c_str());
  }
  if (code == 0) {
    std::printf("  restart requested\n");
  } else {
    std::printf("  the restart could not be requested (%d)\n", code);
  }
  return code;
}
