// DeleteFileA, MoveFileExA's delayed form and the pending file operations
// that the next restart carries out.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "qlp/files.h"
#include "qlp/paths.h"
#include "system/system_internal.h"
#include "win32/advapi32.h"
#include "win32/files.h"
#include "win32/kernel32.h"

namespace qlp {
namespace {

namespace fs = std::filesystem;

// The registry key and the value below are the only store of the list; nothing is cached, so each
// operation reads it afresh.
constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";
// The prefix of an object-manager path of the list, and the mark of a
// rename that may replace its destination.
constexpr std::string_view kObjectPrefix = "\\??\\";
constexpr char kReplaceMark = '!';

// Files that are marked as in use through setFileInUse; DeleteFileA refuses them. The mutex guards
// the set.
struct Files {
  std::mutex mutex;
  std::set<std::string> inUse;  // host paths, lower case
};

// Allocated once and not destroyed, so it remains usable during static destruction.
Files& files() {
  static Files& f = *new Files;
  return f;
}

std::string lowerCase(std::string text) {
  // The cast to unsigned char is required: tolower is undefined for negative values other than
  // EOF, which a plain char above 0x7F may be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Compares in lower case, as setFileInUse stores it, so two spellings of a path that differ only
// in case match.
bool inUse(const std::string& hostPath) {
  Files& f = files();
  std::lock_guard lock(f.mutex);
  return f.inUse.count(lowerCase(hostPath)) != 0;
}

// Lets a caller set the last error and return FALSE in one statement.
BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The list as the registry holds it: one string per entry, source and
// destination alternating.
std::vector<std::string> readList() {
  std::vector<std::string> entries;
  HKEY key = nullptr;
  // A missing key, a missing value and a value of another type all read as an empty list.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return entries;
  DWORD type = 0;
  DWORD size = 0;
  std::string bytes;
  // The first query asks only for the type and size, and the second fetches the bytes into a
  // buffer of that size.
  if (RegQueryValueExA(key, kPendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    bytes.resize(size);
    if (RegQueryValueExA(key, kPendingValue, nullptr, &type, reinterpret_cast<LPBYTE>(bytes.data()), &size) !=
        ERROR_SUCCESS) {
      bytes.clear();
    }
    // The second query reports the size it really wrote, so a value that has shrunk in between
    // leaves no stale tail.
    bytes.resize(std::min<std::size_t>(size, bytes.size()));
  }
  RegCloseKey(key);
  // Strings end at each NUL; a source is never empty, so an empty string
  // where a source would stand ends the list.
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\0', at);
    // Data without a final NUL is accepted: the last string runs to the end of the bytes.
    if (end == std::string::npos) end = bytes.size();
    std::string entry = bytes.substr(at, end - at);
    if (entry.empty() && entries.size() % 2 == 0) break;
    entries.push_back(std::move(entry));
    at = end + 1;
  }
  // Keeps the entries in pairs: a source cut off from its destination gets an empty one, which
  // reads as a deletion.
  if (entries.size() % 2 != 0) entries.emplace_back();
  return entries;
}

LONG writeList(const std::vector<std::string>& entries) {
  // Lives until the function returns, so it spans each registry call below.
  SystemAccess system;
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // An empty list removes the value instead of storing an empty one. A value that is already
  // absent counts as success, so clearing twice is harmless.
  if (entries.empty()) {
    status = RegDeleteValueA(key, kPendingValue);
    if (status == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) status = ERROR_SUCCESS;
  } else {
    std::string bytes;
    for (const std::string& entry : entries) {
      bytes += entry;
      bytes.push_back('\0');
    }
    // One NUL ends each string and this further one ends the list, as REG_MULTI_SZ requires.
    bytes.push_back('\0');
    status = RegSetValueExA(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size()));
  }
  RegCloseKey(key);
  return status;
}

// "\??\c:\x" -> "c:\x"; a text without the prefix stays as it is.
std::string_view windowsPathOf(std::string_view entry) {
  if (entry.substr(0, kObjectPrefix.size()) == kObjectPrefix) entry.remove_prefix(kObjectPrefix.size());
  return entry;
}

}  // namespace

void setFileInUse(std::string_view windowsPath, bool used) {
  const std::optional<std::string> host = findPath(windowsPath);
  // A path that cannot be resolved is silently skipped, for marking and for unmarking alike.
  if (!host) return;
  Files& f = files();
  std::lock_guard lock(f.mutex);
  if (used) {
    f.inUse.insert(lowerCase(*host));
  } else {
    f.inUse.erase(lowerCase(*host));
  }
}

void clearFilesInUse() {
  Files& f = files();
  std::lock_guard lock(f.mutex);
  f.inUse.clear();
}

// Turns the raw pairs into plain Windows paths; an empty destination stands for a deletion.
std::vector<PendingFileOperation> pendingFileOperations() {
  const std::vector<std::string> entries = readList();
  std::vector<PendingFileOperation> operations;
  for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
    std::string_view destination = entries[i + 1];
    if (!destination.empty() && destination.front() == kReplaceMark) destination.remove_prefix(1);
    operations.push_back({std::string(windowsPathOf(entries[i])), std::string(windowsPathOf(destination))});
  }
  return operations;
}

namespace detail {

void resetFiles() { clearFilesInUse(); }

// Works through the pairs in list order, so a later entry sees the effects of earlier ones. A
// failure is reported and does not stop the rest.
void carryOutPendingFileOperations(RestartReport& report) {
  for (const PendingFileOperation& operation : pendingFileOperations()) {
    const std::optional<std::string> source = findPath(operation.source);
    std::error_code error;
    if (operation.destination.empty()) {
      // Deletes regular files only; a directory, a missing file or an unresolved path goes to the
      // failed list.
      if (source && fs::is_regular_file(*source, error) && fs::remove(*source, error)) {
        report.deleted.push_back(operation.source);
      } else {
        report.failed.push_back(operation.source);
      }
      continue;
    }
    const std::optional<std::string> destination = mapPath(operation.destination);
    if (source && destination && fs::exists(*source, error)) {
      fs::rename(*source, *destination, error);
      // Success leaves through continue; an unresolved path, a missing source and a failed rename
      // all reach the failed entry below.
      if (!error) {
        report.renamed.push_back(operation.source + " -> " + operation.destination);
        continue;
      }
    }
    report.failed.push_back(operation.source + " -> " + operation.destination);
  }
  // The whole list is dropped, failed operations included, so they are not tried again at the next
  // restart.
  writeList({});
}

}  // namespace detail
}  // namespace qlp

extern "C" {

// The order of the checks decides the error a caller sees: an unresolved path, then a missing
// file, then something other than a regular file, then a file in use.
BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr) return qlp::fail(ERROR_INVALID_PARAMETER);
  const std::optional<std::string> host = qlp::findPath(path);
  if (!host) return qlp::fail(ERROR_PATH_NOT_FOUND);
  std::error_code error;
  const qlp::fs::file_status status = qlp::fs::status(*host, error);
  if (!qlp::fs::exists(status)) return qlp::fail(ERROR_FILE_NOT_FOUND);
  if (!qlp::fs::is_regular_file(status)) return qlp::fail(ERROR_ACCESS_DENIED);
  if (qlp::inUse(*host)) return qlp::fail(ERROR_SHARING_VIOLATION);
  if (!qlp::fs::remove(*host, error)) return qlp::fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

BOOL MoveFileExA(LPCSTR path, LPCSTR newPath, DWORD flags) {
  // Only the delayed form is carried out; a call without that flag gets ERROR_INVALID_PARAMETER
  // and moves nothing.
  if (path == nullptr || (flags & MOVEFILE_DELAY_UNTIL_REBOOT) == 0) return qlp::fail(ERROR_INVALID_PARAMETER);
  const std::optional<std::string> host = qlp::findPath(path);
  if (!host || (newPath != nullptr && !qlp::findPath(newPath))) return qlp::fail(ERROR_PATH_NOT_FOUND);
  std::error_code error;
  if (!qlp::fs::exists(*host, error)) return qlp::fail(ERROR_FILE_NOT_FOUND);
  // Comes after the path checks, so a missing file is reported as missing even to a caller without
  // the right to write.
  if (!qlp::mayWriteMachine()) return qlp::fail(ERROR_ACCESS_DENIED);
  // The value is rewritten as a whole, so the present entries are read first and the new pair goes
  // behind them.
  std::vector<std::string> entries = qlp::readList();
  entries.push_back(std::string(qlp::kObjectPrefix) + path);
  std::string destination;
  if (newPath != nullptr) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) destination.push_back(qlp::kReplaceMark);
    destination += std::string(qlp::kObjectPrefix) + newPath;
  }
  // Pushed even when newPath is null: the empty string marks a deletion and keeps sources and
  // destinations alternating.
  entries.push_back(std::move(destination));
  const LONG status = qlp::writeList(entries);
  if (status != ERROR_SUCCESS) return qlp::fail(static_cast<DWORD>(status));
  return TRUE;
}

}  // extern "C"
