// What the tools start and ask of the machine around them: the command
// processor, the clock and the version resources, with what tests set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qlp/export.h"
#include "win32/system_time.h"

namespace qlp {

// The command processor. "notepad.exe FILE" (FILE a drive-c: path) shows
// the file on standard output and answers 0 when Notepad is closed (at
// once: nobody sits at the machine); anything else is refused (answers -1).
// Every command is recorded.
QLP_API int runCommand(const char* command);
QLP_API std::vector<std::string> commands();

// The clock GetSystemTime reads (nullopt: the host's clock).
QLP_API void setSystemTime(std::optional<SYSTEMTIME> time);

// A file's version resource as tests set it, in place of the file's own:
// without a resource, or with one that holds the product version or not.
struct VersionResource {
  bool present = true;
  std::optional<std::string> productVersion;
};
// nullopt: the file's own again.
QLP_API void setVersionResource(const std::string& file, std::optional<VersionResource> resource);

// Back to the defaults: no commands recorded, the host's clock, the files'
// own version resources.
QLP_API void resetProcess();

}  // namespace qlp
