// Drive c: of the system's Windows paths, mapped below QL_ROOT.
#include "qlp/paths.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qlp {

std::string rootDirectory() {
  const char* root = std::getenv("QL_ROOT");
  if (root != nullptr && *root != '\0') return root;
  return "qlroot/c";
}

std::optional<std::string> mapPath(std::string_view windowsPath) {
  if (windowsPath.size() < 2 || std::tolower(static_cast<unsigned char>(windowsPath[0])) != 'c' ||
      windowsPath[1] != ':') {
    return std::nullopt;
  }
  std::filesystem::path mapped = rootDirectory();
  std::string_view rest = windowsPath.substr(2);
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = rest.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(pos, end - pos);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") mapped /= std::string(part);
    pos = end + 1;
  }
  std::error_code ignored;
  if (mapped.has_parent_path()) std::filesystem::create_directories(mapped.parent_path(), ignored);
  return mapped.string();
}

}  // namespace qlp
