// What of the driver set a machine holds, as the uninstaller's summary sees
// it before and after its work: the registrations it removes (by a name a
// user can look up) and the driver files on drive c:.
#pragma once

#include <string>
#include <vector>

namespace qluninstall {

struct Survey {
  // Why the registry could not be read (then `registrations` is empty).
  std::string registryError;
  std::vector<std::string> registrations;
  std::vector<std::string> files;  // paths below the Windows directory

  bool empty() const { return registrations.empty() && files.empty(); }
};

Survey TakeSurvey();

// What one entry of the survey came to.
enum class Outcome { Removed, AtRestart, Stayed };

struct SummaryLine {
  Outcome outcome;
  std::string what;
  bool file;  // else a registration
};

// The entries of `before`, each with what became of it by `after`; a file
// in `scheduled` (a path below the Windows directory) goes at the restart.
std::vector<SummaryLine> Compare(const Survey& before, const Survey& after, const std::vector<std::string>& scheduled);

}  // namespace qluninstall
