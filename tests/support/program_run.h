// Runs a program through the shell and keeps what it says.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qltest {

// A finished program: its exit status (-1 when it did not exit normally or
// could not be started) and its output.
struct ProgramRun {
  int status;
  std::string output;
};

// Runs `command` with /bin/sh; the output is what the command writes to its
// standard output (add "2>&1" for the errors as well).
inline ProgramRun runProgram(const std::string& command) {
  ProgramRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace qltest
