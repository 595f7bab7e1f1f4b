// The command line of a tool that takes nothing but --help.
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

namespace qltools {

// nullopt: go on. Else the exit status: 0 after --help (the usage printed),
// 2 after any other word (named, with the usage, on standard error).
inline std::optional<int> HelpOnly(const char* program, const char* usage, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    std::fprintf(stderr, "%s: unknown argument %s\n%s", program, argv[i], usage);
    return 2;
  }
  return std::nullopt;
}

}  // namespace qltools
