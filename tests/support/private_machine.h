// A private machine for one test: its own registry file and its own drive c:
// in a fresh temporary directory, removed afterwards; the simulated machine
// is shut down, the poll limits are reset and the system's stand-ins
// (administrator, memory, token, restart, message boxes, files in use,
// display changes) go back to their defaults when the test ends.
#pragma once

#include <string>

namespace qltest {

class PrivateMachine {
 public:
  PrivateMachine();
  ~PrivateMachine();
  PrivateMachine(const PrivateMachine&) = delete;
  PrivateMachine& operator=(const PrivateMachine&) = delete;

  const std::string& directory() const { return directory_; }
  std::string registryFile() const { return directory_ + "/registry.qlr"; }
  std::string root() const { return directory_ + "/c"; }

 private:
  std::string directory_;
  std::string previousRoot_;
  bool hadRoot_ = false;
};

// The machine of the running test (set up by the test main).
PrivateMachine& currentMachine();

}  // namespace qltest
