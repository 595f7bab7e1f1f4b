// The uninstaller's survey of the machine.
#include "survey.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>

#include "installation.h"
#include "qlp/paths.h"
#include "qlp/registry.h"
#include "registry_key.h"

namespace qluninstall {
namespace {

using qltools::RegKey;

// Takes stock of the driver set's files and registrations, and compares two such inventories to
// tell what became of each entry. TakeSurvey probes fixed lists of files, keys and values through
// the small existence tests and records a readable description of each hit. Compare then matches
// entries by that text alone, so the wording must be the same in both surveys. It needs one survey
// from before the removal, one from after it, and the files waiting for a restart.
bool keyThere(HKEY root, const std::string& path) {
  RegKey key;
  return key.open(root, path.c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS;
}

bool valueThere(HKEY root, const char* path, const char* name) {
  RegKey key;
  if (key.open(root, path, KEY_QUERY_VALUE) != ERROR_SUCCESS) return false;
  // With no type, data or size asked for, the query tests only that the value exists; an empty
  // value counts too.
  return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool fileThere(const std::string& path) {
  const std::optional<std::string> host = qlp::findPath(path);
  std::error_code error;
  // The error_code form of exists does not throw; a path that cannot be examined counts as absent.
  return host && std::filesystem::exists(*host, error);
}

// Windows paths name the same file whatever their case and separators.
bool samePath(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) {
      // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
      return c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

Survey TakeSurvey() {
  Survey survey;
  const std::string windir = qltools::WindowsDirectory();
  for (const char* file : qltools::kOwnDriverFiles) {
    // The two parts are joined without a separator, so one of them has to bring it.
    if (fileThere(windir + file)) survey.files.push_back(windir + file);
  }
  for (const char* file : qltools::kSiblingDriverFiles) {
    if (fileThere(windir + file)) survey.files.push_back(windir + file);
  }
  survey.registryError = qlp::registryError();
  // The files are already collected at this point, so an unreadable registry does not lose them.
  if (!survey.registryError.empty()) return survey;

  constexpr char kDrivers[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers";
  for (const char* driver : {"qlbkqxnt", "qlkqcxnt"}) {
    if (valueThere(HKEY_LOCAL_MACHINE, kDrivers, driver)) {
      survey.registrations.push_back(std::string("the client driver ") + driver + " (OpenGLDrivers)");
    }
  }
  if (keyThere(HKEY_LOCAL_MACHINE, std::string(qltools::kPropertySheetHandlersKey) + "\\" + qltools::kTabHandlerName)) {
    survey.registrations.push_back(std::string("the display tab's handler \"") + qltools::kTabHandlerName + "\"");
  }
  if (keyThere(HKEY_LOCAL_MACHINE, std::string(qltools::kClassesKey) + "\\" + qltools::CLSID_DisplayTabExtension)) {
    survey.registrations.push_back(std::string("the display tab's class ") + qltools::CLSID_DisplayTabExtension);
  }
  if (valueThere(HKEY_LOCAL_MACHINE, qltools::kApprovedKey, qltools::CLSID_DisplayTabExtension)) {
    survey.registrations.push_back("the display tab's Approved value");
  }
  if (keyThere(HKEY_LOCAL_MACHINE, "HARDWARE\\RESOURCEMAP\\VIDEO\\qlWendrel")) {
    survey.registrations.push_back("the sibling set's video resource map entry");
  }
  for (const char* controlSet : {"CurrentControlSet", "ControlSet001", "ControlSet002", "ControlSet003"}) {
    if (keyThere(HKEY_LOCAL_MACHINE, std::string("SYSTEM\\") + controlSet + "\\Services\\qlWendrel")) {
      survey.registrations.push_back(std::string("the sibling set's service (") + controlSet + ")");
    }
  }
  // Reading may be what finds the file unusable.
  survey.registryError = qlp::registryError();
  // A list broken off by an error looks just like a complete one, so it is dropped whole.
  if (!survey.registryError.empty()) survey.registrations.clear();
  return survey;
}

// Entries that appear only in `after` are not reported. Registrations come first, then files, each
// in the order of the first survey.
std::vector<SummaryLine> Compare(const Survey& before, const Survey& after, const std::vector<std::string>& scheduled) {
  std::vector<SummaryLine> lines;
  auto has = [](const std::vector<std::string>& list, const std::string& what) {
    return std::find_if(list.begin(), list.end(), [&](const std::string& entry) { return samePath(entry, what); }) !=
           list.end();
  };
  for (const std::string& registration : before.registrations) {
    lines.push_back({has(after.registrations, registration) ? Outcome::Stayed : Outcome::Removed, registration, false});
  }
  for (const std::string& file : before.files) {
    Outcome outcome = Outcome::Removed;
    // Tested before `after`, because a file waiting for the restart is still on the disk: found in
    // both lists, it would otherwise be reported as Stayed.
    if (has(scheduled, file)) {
      outcome = Outcome::AtRestart;
    } else if (has(after.files, file)) {
      outcome = Outcome::Stayed;
    }
    lines.push_back({outcome, file, true});
  }
  return lines;
}

}  // namespace qluninstall
