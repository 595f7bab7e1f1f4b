#include "private_machine.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "qlp/board/machine.h"
#include "qlp/dialog_windows.h"
#include "qlp/display_devices.h"
#include "qlp/kernel.h"
#include "qlp/limits.h"
#include "qlp/process.h"
#include "qlp/registry.h"
#include "qlp/system.h"

namespace qltest {

PrivateMachine::PrivateMachine() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qltest-XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself, so the string holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  if (const char* root = std::getenv("QL_ROOT")) {
    hadRoot_ = true;
    previousRoot_ = root;
  }
  ::setenv("QL_ROOT", root().c_str(), 1);
  qlp::setRegistryFile(registryFile());
}

PrivateMachine::~PrivateMachine() {
  // The kernel stand-ins, the simulated machine and the poll limits go back
  // to their defaults.
  qlp::resetKernel();
  qlp::resetSystem();
  qlp::board::setMachineConfig({});
  qlp::resetLimits();
  qlp::ui::resetDialogs();
  qlp::resetProcess();
  qlp::setDisplayDevices(std::nullopt);
  qlp::captureDebugOutput(false);
  qlp::clearDebugOutput();
  qlp::setRegistryFile("");
  if (hadRoot_) {
    ::setenv("QL_ROOT", previousRoot_.c_str(), 1);
  } else {
    ::unsetenv("QL_ROOT");
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace qltest
