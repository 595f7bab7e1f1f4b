// qltab, the display tab's program, run on this machine's registry and
// drive c:, so that what it applies reaches the next context of the case.
#pragma once

#include <string>

#include "qlp/loader.h"
#include "support/private_machine.h"
#include "support/program_run.h"

namespace qltest {

inline ProgramRun qltab(const std::string& steps) {
  const std::string command = "QL_ROOT='" + currentMachine().root() + "' QL_REGISTRY='" +
                              currentMachine().registryFile() + "' '" + qlp::imageDirectory() + "/qltab' " + steps +
                              " 2>&1";
  return runProgram(command);
}

}  // namespace qltest
