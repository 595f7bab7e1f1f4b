// What tests set and read of the file calls (win32/files.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qlp/export.h"

namespace qlp {

// Marks a drive-c: file as in use (or no longer): DeleteFileA then fails
// with ERROR_SHARING_VIOLATION. Names compare without regard to case.
QLP_API void setFileInUse(std::string_view windowsPath, bool inUse = true);
QLP_API void clearFilesInUse();

// One pending operation of the restart: the source path and, for a rename,
// the destination (empty for a deletion), as the system's list holds them.
struct PendingFileOperation {
  std::string source;
  std::string destination;
};
QLP_API std::vector<PendingFileOperation> pendingFileOperations();

}  // namespace qlp
