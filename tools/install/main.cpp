// qlinstall: puts what the driver set needs into the registry in use.
//
//   qlinstall [--force]
//
// Values and files already there are kept; --force writes everything again.
// Exits 0 when everything is in place, 1 when something cannot be written,
// 2 on a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "install.h"
#include "qlp/paths.h"
#include "qlp/registry.h"

namespace {

// Runs the install step from the command line and prints an outcome for each value and file it
// reports. The arguments are checked before anything is written, then install() does the work and
// its result is printed, values first and files after. Progress goes to standard output and
// failures to standard error, with a flush in between to keep the two in order. The exit status
// comes from the result's ok().
constexpr char kUsage[] =
    "usage: qlinstall [--force]\n"
    "Writes the driver set's registry values and files into the machine of the current directory (QL_ROOT,\n"
    "QL_REGISTRY); values and files already there are kept unless --force is given.\n";

}  // namespace

int main(int argc, char** argv) {
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    // Arguments are taken in order, and the first --help or unknown one ends the run: "--force
    // --help" prints the usage and writes nothing.
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--force") == 0) {
      force = true;
    } else {
      std::fprintf(stderr, "qlinstall: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  std::printf("qlinstall: registry %s\n", qlp::registryFile().c_str());
  const qlinstall::InstallResult result = qlinstall::install(force);
  for (const qlinstall::ValueOutcome& outcome : result.values) {
    const std::string path = qlinstall::valuePath(*outcome.value);
    switch (outcome.action) {
      case qlinstall::Action::Written:
        std::printf("  wrote %s = %s\n", path.c_str(), qlinstall::valueData(*outcome.value).c_str());
        break;
      case qlinstall::Action::Kept:
        std::printf("  kept  %s\n", path.c_str());
        break;
      case qlinstall::Action::Failed:
        std::fflush(stdout);  // the lines before it come first
        std::fprintf(stderr, "qlinstall: cannot write %s: %s\n", path.c_str(),
                     qlinstall::failureReason(outcome).c_str());
        break;
    }
  }
  for (const qlinstall::FileOutcome& outcome : result.files) {
    switch (outcome.action) {
      case qlinstall::Action::Written:
        std::printf("  wrote %s\n", outcome.path.c_str());
        break;
      case qlinstall::Action::Kept:
        std::printf("  kept  %s\n", outcome.path.c_str());
        break;
      case qlinstall::Action::Failed:
        std::fflush(stdout);
        std::fprintf(stderr, "qlinstall: cannot write %s on drive c: (%s)\n", outcome.path.c_str(),
                     qlp::rootDirectory().c_str());
        break;
    }
  }
  // failureReason() prefers this same error text, so a failed value may already have shown it;
  // this message adds the registry's file and how to start over.
  if (const std::string error = qlp::registryError(); !error.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "qlinstall: the registry %s cannot be read (%s); to start over, move it aside (it is never "
                 "overwritten) and run qlinstall again\n",
                 qlp::registryFile().c_str(), error.c_str());
  }
  // Kept entries are no failure, so a second run without --force that keeps everything exits 0.
  return result.ok() ? 0 : 1;
}
