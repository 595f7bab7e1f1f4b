// The path mapper: Windows paths named by the system ("c:/temp/spool.txt",
// "c:\temp\system_info.txt") become paths below QL_ROOT, the directory that
// stands for drive c: (default "qlroot/c" under the current directory).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qlp/export.h"

namespace qlp {

// The directory standing for drive c:.
QLP_API std::string rootDirectory();

// Maps a drive-c: path ("c:" + '/' or '\' separated components) to a host
// path and creates its parent directories. Refuses (nullopt) other drives,
// paths without a drive, and ".." components.
QLP_API std::optional<std::string> mapPath(std::string_view windowsPath);

}  // namespace qlp
