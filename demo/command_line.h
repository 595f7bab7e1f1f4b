// The command lines of the programs a user runs: options read before
// anything happens, --help answered with the usage (exit 0), and every
// wrong word named with why (exit 2); the output paths checked before the
// run starts.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qlprogram {

struct OptionRule {
  const char* name;      // "--trace"
  const char* argument;  // what its value is ("FILE"); null for a flag
};

class CommandLine {
 public:
  // `usage` is printed whole for --help and after a wrong word.
  CommandLine(const char* program, const char* usage, std::vector<OptionRule> options);

  // Reads the arguments. nullopt: go on; else the exit status (0 after
  // --help, 2 after a wrong word, which is named on standard error).
  std::optional<int> parse(int argc, char** argv);

  bool has(const std::string& name) const { return given_.count(name) != 0; }
  // The option's value, or `fallback` when it was not given.
  std::string value(const std::string& name, const std::string& fallback = {}) const;

  // A wrong command line found after the parse (a value out of range, two
  // options that do not go together): names it and answers 2.
  int refuse(const std::string& why) const;

 private:
  const char* program_;
  const char* usage_;
  std::vector<OptionRule> options_;
  std::map<std::string, std::string> given_;
};

// Says on standard error that a step failed ("PROGRAM: step failed: STEP:
// DETAIL"), after what the program printed before it; answers 1, the exit
// status of a failed step.
int stepFailed(const std::string& program, const std::string& step, const std::string& detail);

// Whether a file can be written at `path` (its directory exists and takes
// files, the path is no directory); empty when it can, else why not, with
// the system's reason. A file that is not there is made to find out, and
// removed again; one that is there keeps its contents.
std::string checkOutputFile(const std::string& path);
// Makes the directory (and its parents) when it is not there; empty when it
// is there and takes files, else why not.
std::string makeOutputDirectory(const std::string& path);
// Closes a file written to; empty when every write reached it, else why not.
std::string finishOutputFile(std::FILE* file, const std::string& path);

}  // namespace qlprogram
