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

// Why no machine is made at the root: QL_ROOT names a directory that is not
// there and whose parent is not there either (a mistyped path is not made
// into a machine tree). Empty when the root is there or can be made.
QLP_API std::string rootProblem();

// Maps a drive-c: path ("c:" + '/' or '\' separated components) to a host
// path and creates its parent directories. Refuses (nullopt) other drives,
// paths without a drive, ".." components, and every path while the root has
// a problem.
QLP_API std::optional<std::string> mapPath(std::string_view windowsPath);

// The host path of an existing drive-c: file or directory, its names matched
// without regard to case as the platform's file system matches them (an
// exact match first); creates nothing. For a path that does not exist, the
// host path as mapPath would give it. Refuses what mapPath refuses.
QLP_API std::optional<std::string> findPath(std::string_view windowsPath);

}  // namespace qlp
