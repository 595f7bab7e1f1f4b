// The uninstaller's body.
#include "uninstall.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "config_store.h"
#include "installation.h"
#include "reboot.h"
#include "win32/files.h"
#include "win32/message_box.h"

namespace qluninstall {
namespace {

using qltools::RegKey;

// Walks fixed registry paths and file lists to take a display driver set off the machine, then
// restarts it. UninstallMain asks once, then runs the registry removals before the files, and ends
// in the restart that completes any delayed deletions. The registry routines share one pattern:
// openPath opens a chain of keys, and the target below the last one is deleted if it opens. Whole
// subtrees go through DeleteKeyTree and DeleteSubKeys, which call each other's work depth first.
// Step numbers come back from most removals, but the callers here drop them, so one failed step
// does not hold up the next.
constexpr DWORD kValueNameChars = 1024;
constexpr DWORD kSubkeyNameChars = 128;
constexpr DWORD kClassIdBytes = 1024;
constexpr DWORD kLegacyValueBytes = 200;
constexpr std::size_t kInstanceChars = 4;

// The client drivers registered by the two sets.
constexpr const char* kDriverValues[] = {"qlkqcxnt", "qlbkqxnt"};
// The sibling set's service.
constexpr char kSiblingService[] = "qlWendrel";

// Opens each name below the one before, with KEY_QUERY_VALUE; the last with
// `lastAccess`. Answers 0, or the position (from `firstStep`) of the name
// that did not open.
int openPath(HKEY parent, std::initializer_list<const char*> names, RegKey* keys, int firstStep,
             REGSAM lastAccess = KEY_QUERY_VALUE) {
  // `keys` needs room for every name, and the opened keys stay in it for the caller to use as
  // parents later. Since 0 means success, `firstStep` must not be 0: with 1, a failure on the
  // third name answers 3.
  HKEY at = parent;
  int step = firstStep;
  std::size_t i = 0;
  for (const char* name : names) {
    // Only the last key gets the wider access; asking for it on the way down could fail on keys
    // that need merely be passed through.
    const REGSAM access = i + 1 == names.size() ? lastAccess : KEY_QUERY_VALUE;
    if (keys[i].open(at, name, access) != ERROR_SUCCESS) return step;
    at = keys[i];
    ++step;
    ++i;
  }
  return 0;
}

// A text value read into `bytes` bytes; empty when it cannot be read.
std::string readText(HKEY key, const char* name, DWORD bytes) {
  std::string buffer(bytes, '\0');
  DWORD type = REG_NONE;
  DWORD size = bytes;
  // A value longer than `bytes` makes the query fail, so it comes back empty rather than cut
  // short. A null `name` reads the key's default value.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  return std::string(qltools::RegistryText(buffer.data(), size));
}

// Deletes `name` below `parent` with its subtree, when it opens.
void deleteTreeIfThere(HKEY parent, const char* name) {
  RegKey key;
  if (key.open(parent, name, KEY_ALL_ACCESS) == ERROR_SUCCESS) DeleteKeyTree(parent, key, name);
}

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// One file: deleted, or scheduled for deletion at the restart.
bool removeFile(const std::string& path) {
  // With a null target, MoveFileExA records a deletion for the next restart, which covers a file
  // that is still in use.
  return DeleteFileA(path.c_str()) || MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

int DeleteSubKeys(HKEY key, DWORD count) {
  // Counts down because deleting a subkey shifts the indexes above it: with a count of 3 the order
  // is 2, 1, 0, and the lower ones stay valid.
  for (DWORD index = count; index-- > 0;) {
    char name[kSubkeyNameChars + 1];
    if (RegEnumKeyA(key, index, name, sizeof name) != ERROR_SUCCESS) return 1;
    RegKey subkey;
    if (subkey.open(key, name, KEY_ALL_ACCESS) != ERROR_SUCCESS) return 2;
    DWORD below = 0;
    if (RegQueryInfoKeyA(subkey, nullptr, nullptr, nullptr, &below, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
      return 3;
    }
    // RegDeleteKeyA refuses a key that still has subkeys, so the levels below go first. A failure
    // down there ends the whole walk with its code, leaving what was already deleted gone.
    if (below > 0) {
      if (const int failed = DeleteSubKeys(subkey, below)) return failed;
    }
    // An open handle would keep the deleted key pending until it is closed.
    subkey.close();
    if (RegDeleteKeyA(key, name) != ERROR_SUCCESS) return 4;
  }
  return 0;
}

int DeleteKeyTree(HKEY parent, RegKey& key, const char* name) {
  DWORD subkeys = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS) {
    key.close();
    return 1;
  }
  if (subkeys > 0) {
    if (const int failed = DeleteSubKeys(key, subkeys)) {
      key.close();
      return failed;
    }
  }
  if (key.close() != ERROR_SUCCESS) return 2;
  return RegDeleteKeyA(parent, name) == ERROR_SUCCESS ? 0 : 3;
}

int RemoveOpenGLDriverValues() {
  RegKey path[4];
  if (const int failed = openPath(HKEY_LOCAL_MACHINE, {"SOFTWARE", "Microsoft", "Windows NT", "CurrentVersion"}, path, 1)) {
    return failed;
  }
  RegKey drivers;
  if (drivers.open(path[3], "OpenGLDrivers", KEY_ALL_ACCESS) != ERROR_SUCCESS) return 0;
  // Stays 0 if the query below fails, and the loop is then skipped.
  DWORD count = 0;
  RegQueryInfoKeyA(drivers, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                   nullptr);
  for (DWORD index = count; index-- > 0;) {
    char name[kValueNameChars + 1];
    // RegEnumValueA overwrites the size with the length of the name found, so it is set to the
    // full buffer again on each pass.
    DWORD size = sizeof name;
    if (RegEnumValueA(drivers, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return 5;
    for (std::size_t i = 0; i < std::size(kDriverValues); ++i) {
      if (std::strcmp(name, kDriverValues[i]) == 0 && RegDeleteValueA(drivers, name) != ERROR_SUCCESS) {
        // Follows the path's steps 1 to 4 and the enumeration's 5: the first driver name answers
        // 6, the second 7.
        return 6 + static_cast<int>(i);
      }
    }
  }
  return 0;
}

int RemoveVideoResourceMap() {
  RegKey path[3];
  if (const int failed = openPath(HKEY_LOCAL_MACHINE, {"HARDWARE", "RESOURCEMAP", "VIDEO"}, path, 1)) return failed;
  RegKey entry;
  // Opened only to learn whether the entry exists; a missing one counts as success.
  if (entry.open(path[2], kSiblingService, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
    entry.close();
    if (RegDeleteKeyA(path[2], kSiblingService) != ERROR_SUCCESS) return 4;
  }
  return 0;
}

int RemoveDisplayTabRegistration() {
  RegKey path[8];
  if (const int failed = openPath(HKEY_LOCAL_MACHINE,
                                  {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Controls Folder", "Display",
                                   "shellex", "PropertySheetHandlers"},
                                  path, 1)) {
    return failed;
  }
  RegKey handler;
  if (handler.open(path[7], qltools::kTabHandlerName, KEY_ALL_ACCESS) != ERROR_SUCCESS) return 0;
  // Read before the handler key is deleted, because the class identifier is its default value and
  // goes with it.
  const std::string classId = readText(handler, nullptr, kClassIdBytes);
  handler.close();
  if (RegDeleteKeyA(path[7], qltools::kTabHandlerName) != ERROR_SUCCESS) return 9;
  // Only the tab's own class: anything else (an empty or foreign text) would
  // name other registrations.
  if (!qltools::IsBracedClassId(classId) || strcasecmp(classId.c_str(), qltools::CLSID_DisplayTabExtension) != 0) {
    return 0;
  }
  // The keys opened at the start serve again as parents: path[3] is CurrentVersion and path[0] is
  // SOFTWARE.
  RegKey extensions;
  if (extensions.open(path[3], "Shell Extensions", KEY_QUERY_VALUE) != ERROR_SUCCESS) return 10;
  RegKey approved;
  if (approved.open(extensions, "Approved", KEY_ALL_ACCESS) != ERROR_SUCCESS) return 11;
  if (RegDeleteValueA(approved, classId.c_str()) != ERROR_SUCCESS) return 13;
  RegKey classes;
  if (classes.open(path[0], "Classes", KEY_QUERY_VALUE) != ERROR_SUCCESS) return 14;
  RegKey clsid;
  if (clsid.open(classes, "CLSID", KEY_QUERY_VALUE) != ERROR_SUCCESS) return 15;
  RegKey tab;
  if (tab.open(clsid, classId.c_str(), KEY_ALL_ACCESS) != ERROR_SUCCESS) return 16;
  DeleteKeyTree(clsid, tab, classId.c_str());
  return 0;
}

void RemoveServiceKeys(HKEY root) {
  // 1. The service and its event log.
  RegKey services;
  if (services.open(root, "Services", KEY_ALL_ACCESS) == ERROR_SUCCESS) {
    deleteTreeIfThere(services, kSiblingService);
    RegKey log[2];
    if (openPath(services, {"EventLog", "System"}, log, 1, KEY_ALL_ACCESS) == 0) {
      deleteTreeIfThere(log[1], kSiblingService);
    }
  }
  // 2. The hardware profiles' copies.
  RegKey profiles;
  if (profiles.open(root, "Hardware Profiles", KEY_QUERY_VALUE) == ERROR_SUCCESS) {
    for (const char* profile : {"0001", "Current"}) {
      RegKey path[4];
      if (openPath(profiles, {profile, "System", "CurrentControlSet", "Services"}, path, 1, KEY_ALL_ACCESS) == 0) {
        deleteTreeIfThere(path[3], kSiblingService);
      }
    }
  }
  // 3. The legacy instance names the driver instance.
  std::string driver;
  std::string classGuid;
  {
    RegKey legacy[4];
    if (openPath(root, {"Enum", "Root", "LEGACY_QLBREVANEKQ", "0000"}, legacy, 1) == 0) {
      driver = readText(legacy[3], "Driver", kLegacyValueBytes);
      classGuid = readText(legacy[3], "ClassGUID", kLegacyValueBytes);
    }
  }
  // 4. The instance: four digits below a class named by a braced identifier.
  if (!qltools::IsBracedClassId(classGuid) || driver.size() < kInstanceChars) return;
  // A driver text ending in "\0003" gives "0003", the name of the instance's key below the class.
  const std::string instance = driver.substr(driver.size() - kInstanceChars);
  if (!allDigits(instance)) return;
  RegKey classKey[3];
  if (openPath(root, {"Control", "Class", classGuid.c_str()}, classKey, 1) != 0) return;
  deleteTreeIfThere(classKey[2], instance.c_str());
}

void RemoveRegistryEntries() {
  RemoveOpenGLDriverValues();
  RemoveVideoResourceMap();
  RemoveDisplayTabRegistration();
  {
    RegKey root;
    if (root.open(HKEY_CURRENT_CONFIG, "System\\CurrentControlSet", KEY_QUERY_VALUE) == ERROR_SUCCESS) {
      RemoveServiceKeys(root);
    }
  }
  RegKey system;
  if (system.open(HKEY_LOCAL_MACHINE, "SYSTEM", KEY_QUERY_VALUE) != ERROR_SUCCESS) return;
  // CurrentControlSet is a link to one of the numbered sets, so a later pass can meet keys that
  // are already gone; those no longer open and are skipped.
  for (const char* controlSet : {"CurrentControlSet", "ControlSet001", "ControlSet002", "ControlSet003"}) {
    RegKey root;
    if (root.open(system, controlSet, KEY_QUERY_VALUE) == ERROR_SUCCESS) RemoveServiceKeys(root);
  }
}

int RemoveDriverFiles() {
  const std::string windir = qltools::WindowsDirectory();
  // Results for the sibling set are not counted; only the own set's failures reach the caller.
  for (const char* file : qltools::kSiblingDriverFiles) removeFile(windir + file);
  int firstFailure = 0;
  for (std::size_t i = 0; i < std::size(qltools::kOwnDriverFiles); ++i) {
    // Keeps the first failure while the loop goes on: if indexes 2 and 5 fail, the answer is 3.
    if (!removeFile(windir + qltools::kOwnDriverFiles[i]) && firstFailure == 0) firstFailure = static_cast<int>(i + 1);
  }
  return firstFailure;
}

int UninstallMain() {
  // Any answer but Yes leaves before the first change is made.
  if (MessageBoxA(nullptr, kQuestion, kQuestionCaption, MB_ICONWARNING | MB_YESNO) != IDYES) return 1;
  RemoveRegistryEntries();
  RemoveDriverFiles();
  return qltools::RebootSystem();
}

}  // namespace qluninstall
