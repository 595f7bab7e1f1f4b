// Drive c: of the system's Windows paths, mapped below QL_ROOT.
#include "qlp/paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qlp {

// Turns drive c: paths into host paths below a root taken from QL_ROOT or, when that is unset or
// empty, a relative default. The Windows path is split into names, which are then joined to the
// root in one of two ways. mapPath keeps the spelling and creates the parent directories, while
// findPath creates nothing and matches existing names without regard to case. The environment is
// read anew on each call, so a changed root takes effect at once.
std::string rootDirectory() {
  const char* root = std::getenv("QL_ROOT");
  if (root != nullptr && *root != '\0') return root;
  return "qlroot/c";
}

// An empty result means no problem. A root that does not exist yet is accepted if its parent does,
// because mapPath can create it; a bare relative name has no parent to check.
std::string rootProblem() {
  const char* root = std::getenv("QL_ROOT");
  if (root == nullptr || *root == '\0') return {};
  const std::filesystem::path path(root);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return {};
  const std::filesystem::path parent = path.lexically_normal().parent_path();
  if (parent.empty() || std::filesystem::is_directory(parent, error)) return {};
  return "QL_ROOT names " + path.string() + ", whose parent directory " + parent.string() +
         " does not exist: no machine is made there (make the parent first, or correct QL_ROOT)";
}

namespace {

// The names of a drive-c: path below the root; nullopt for a path that is
// not on drive c: or has a ".." component.
std::optional<std::vector<std::string>> namesOf(std::string_view windowsPath) {
  if (windowsPath.size() < 2 || std::tolower(static_cast<unsigned char>(windowsPath[0])) != 'c' ||
      windowsPath[1] != ':') {
    return std::nullopt;
  }
  std::vector<std::string> names;
  std::string_view rest = windowsPath.substr(2);
  std::size_t pos = 0;
  // Running up to and including rest.size() handles the last name, and an empty rest, without a
  // special case. "c:\a\\.\b" gives a and b, and "c:" gives no names, which is the root itself.
  while (pos <= rest.size()) {
    std::size_t end = rest.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(pos, end - pos);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") names.emplace_back(part);
    pos = end + 1;
  }
  return names;
}

bool sameNameNoCase(std::string_view a, std::string_view b) {
  // The lengths are compared first because std::equal reads as many characters of b as a has. The
  // casts are needed because tolower is undefined for negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> mapPath(std::string_view windowsPath) {
  const auto names = namesOf(windowsPath);
  if (!names) return std::nullopt;
  // Checked before anything is created, so a mistyped root does not produce a new directory tree.
  if (!rootProblem().empty()) return std::nullopt;
  std::filesystem::path mapped = rootDirectory();
  for (const std::string& name : *names) mapped /= name;
  std::error_code ignored;
  // Errors here are ignored; the caller meets them when it opens the returned path.
  if (mapped.has_parent_path()) std::filesystem::create_directories(mapped.parent_path(), ignored);
  return mapped.string();
}

std::optional<std::string> findPath(std::string_view windowsPath) {
  namespace fs = std::filesystem;
  const auto names = namesOf(windowsPath);
  if (!names) return std::nullopt;
  fs::path found = rootDirectory();
  bool existing = true;  // every level so far exists
  for (const std::string& name : *names) {
    std::error_code error;
    // An exact spelling wins; the directory is scanned only when there is none, and the first
    // match in listing order is taken.
    if (existing && !fs::exists(found / name, error)) {
      fs::path match;
      for (fs::directory_iterator it(found, error), end; !error && it != end; it.increment(error)) {
        if (sameNameNoCase(it->path().filename().string(), name)) {
          match = it->path();
          break;
        }
      }
      if (!match.empty()) {
        found = match;
        continue;
      }
      // Once a level is missing, nothing below it can exist, so the remaining names are appended
      // as given, without further lookups. The returned path therefore need not exist.
      existing = false;
    }
    found /= name;
  }
  return found.string();
}

}  // namespace qlp
