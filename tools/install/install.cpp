// The install step over the Reg* calls and the path mapper.
#include "install.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "qlp/paths.h"
#include "qlp/registry.h"
#include "registry_key.h"

namespace qlinstall {
namespace {

using qltools::RegKey;

// Puts the driver set's registry values and files in place and reports what became of each.
// install() walks kInstallValues in table order, creating each key and then keeping or writing the
// value, and goes on to the files only when no value failed. Each step adds an outcome to
// InstallResult, whose failure() and fileFailure() search those lists and whose ok() is true when
// neither finds anything. present() asks only whether a value exists, not what it holds, so a
// value with other data counts as present for both install() and missingValues().
bool present(const RegKey& key, const InstallValue& value) {
  return key && RegQueryValueExA(key, value.name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG write(const RegKey& key, const InstallValue& value) {
  // The type has to be tested before the text is touched, since the number rows of the table carry
  // a null text.
  if (value.type == REG_DWORD) {
    return RegSetValueExA(key, value.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                          sizeof value.number);
  }
  // The length counts the NUL: "qlicd" is stored as 6 bytes.
  return RegSetValueExA(key, value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text),
                        static_cast<DWORD>(std::strlen(value.text) + 1));
}

// The contents of the files: the images are stand-ins; the texts are ours.
constexpr char kReleaseNotes[] =
    "Brevane kq driver set - release notes\n"
    "\n"
    "This driver set drives the Brevane kq workstation graphics boards:\n"
    "the OpenGL 1.1 client driver, its device module, the display and\n"
    "miniport drivers with their helper images, the display properties tab,\n"
    "the logon initialiser and the uninstaller.\n"
    "\n"
    "Named configurations: pick the one for your application on the Options\n"
    "page of the display properties; \"3D Studio MAX 1600\" suits desktops\n"
    "1600 pixels wide.\n"
    "\n"
    "The DMA pool size follows the installed memory; the logon initialiser\n"
    "keeps it so and asks for a restart when it changes.\n";
constexpr char kTabHelp[] =
    "Brevane kq display properties tab\n"
    "Options, Gamma Correction, About and Administrator pages.\n";

std::string contentsOf(const char* file) {
  const std::string_view name = file;
  if (name.ends_with("qlbkqrls.txt")) return kReleaseNotes;
  if (name.ends_with("qlbkqtab.txt")) return kTabHelp;
  // Only the part after the last slash is named. Without a slash, find_last_of() gives npos, and
  // npos + 1 wraps to 0, so the whole path is used.
  return "stand-in for " + std::string(name.substr(name.find_last_of('/') + 1)) +
         ": the driver set's images are the libraries of the image directory\n";
}

Action writeFile(const InstallFile& file, bool overwrite) {
  std::error_code error;
  const std::optional<std::string> existing = qlp::findPath(file.path);
  if (!overwrite && existing && std::filesystem::is_regular_file(*existing, error)) return Action::Kept;
  // An existing file is written at the host path where it was found; mapPath() is asked only for a
  // new one.
  const std::optional<std::string> host = existing ? existing : qlp::mapPath(file.path);
  if (!host) return Action::Failed;
  // The error is not looked at here: without the directory the stream fails to open, and the test
  // at the end reports it.
  std::filesystem::create_directories(std::filesystem::path(*host).parent_path(), error);
  std::ofstream out(*host, std::ios::binary | std::ios::trunc);
  out << file.contents;
  // Closed before the test because buffered bytes may be written out only now, and a failure then
  // shows in the stream's state.
  out.close();
  return out ? Action::Written : Action::Failed;
}

}  // namespace

std::string valuePath(const InstallValue& value) {
  return std::string("HKEY_LOCAL_MACHINE\\") + value.key + "\\" + (*value.name != '\0' ? value.name : "(default)");
}

std::string valueData(const InstallValue& value) {
  if (value.type == REG_DWORD) return std::to_string(value.number);
  return std::string("\"") + value.text + "\"";
}

std::vector<const InstallValue*> missingValues() {
  std::vector<const InstallValue*> missing;
  for (const InstallValue& value : kInstallValues) {
    RegKey key;
    key.open(HKEY_LOCAL_MACHINE, value.key, KEY_READ);
    if (!present(key, value)) missing.push_back(&value);
  }
  return missing;
}

std::vector<InstallFile> installFiles() {
  const std::string windir = qltools::WindowsDirectory();
  std::vector<InstallFile> files;
  // Joined without a separator, so the slash has to come from one of the two parts.
  for (const char* file : qltools::kOwnDriverFiles) files.push_back({windir + file, contentsOf(file)});
  return files;
}

bool InstallResult::ok() const { return failure() == nullptr && fileFailure() == nullptr; }

const ValueOutcome* InstallResult::failure() const {
  for (const ValueOutcome& outcome : values) {
    if (outcome.action == Action::Failed) return &outcome;
  }
  return nullptr;
}

const FileOutcome* InstallResult::fileFailure() const {
  for (const FileOutcome& outcome : files) {
    if (outcome.action == Action::Failed) return &outcome;
  }
  return nullptr;
}

InstallResult install(bool overwrite) {
  InstallResult result;
  for (const InstallValue& value : kInstallValues) {
    RegKey key;
    // The key is created even if its value is then kept. ERROR_SUCCESS is 0, so any other status
    // enters the branch, and the early return leaves the file list empty.
    if (const LONG status = key.create(HKEY_LOCAL_MACHINE, value.key, KEY_ALL_ACCESS)) {
      result.values.push_back({&value, Action::Failed, status});
      return result;
    }
    if (!overwrite && present(key, value)) {
      result.values.push_back({&value, Action::Kept, ERROR_SUCCESS});
      continue;
    }
    const LONG status = write(key, value);
    result.values.push_back({&value, status == ERROR_SUCCESS ? Action::Written : Action::Failed, status});
    if (status != ERROR_SUCCESS) return result;
  }
  for (const InstallFile& file : installFiles()) result.files.push_back({file.path, writeFile(file, overwrite)});
  return result;
}

std::string failureReason(const ValueOutcome& outcome) {
  std::string reason = qlp::registryError();
  if (reason.empty()) reason = "registry error " + std::to_string(outcome.error);
  return reason;
}

}  // namespace qlinstall
