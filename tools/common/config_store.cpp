// The configuration store over the Reg* calls.
#include "config_store.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/winapp.h"
#include "registry_key.h"
#include "win32/display_settings.h"
#include "win32/message_box.h"
#include "win32/modules.h"
#include "win32/user32.h"

namespace qltools {
namespace {

// The bool readers look only at the first character of the stored text, so the true text must
// begin with 'T' and the false text must not.
constexpr char kTrue[] = "TRUE";
constexpr char kFalse[] = "FALSE";
// Stored text longer than this does not fit the bool readers' buffer; the read then fails and
// counts as false unless a fallback key supplies the value.
constexpr DWORD kBoolBytes = 256;
constexpr DWORD kMessageBytes = 1024;
constexpr int kWideDesktop = 1600;
constexpr int kDeepDesktop = 24;

// "TRUE" or "FALSE" with its NUL.
struct TruthText {
  const char* text;
  DWORD size;
};
TruthText truthText(bool value) {
  // sizeof counts the whole array, giving 5 for "TRUE" and 6 for "FALSE"; this works only while
  // both constants are arrays rather than pointers.
  return value ? TruthText{kTrue, sizeof kTrue} : TruthText{kFalse, sizeof kFalse};
}

std::string subkeyOf(const RegKeyName& key, const char* name) { return std::string(key.path) + "\\" + name; }

// One value of a key being enumerated.
struct EnumeratedValue {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Every value of an open key, from index 0 upward, each whatever its size;
// the enumeration ends at the last value or at a failure other than a
// value that does not fit.
std::vector<EnumeratedValue> valuesOf(HKEY key) {
  std::vector<EnumeratedValue> values;
  DWORD longestName = 0;
  DWORD longestData = 0;
  // The result can be ignored: if the query fails, both lengths stay 0 and the minimum buffer
  // sizes below apply.
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName, &longestData,
                   nullptr, nullptr);
  // The reported name length leaves out the NUL, hence the + 1: a longest name of 300 gives 301
  // bytes, one of 10 gives the minimum of 256.
  std::vector<char> name(std::max(longestName + 1, kNameBytes));
  std::vector<BYTE> data(std::max(longestData, kValueBytes));
  for (DWORD index = 0;;) {
    // Both sizes are room on the way in and length on the way out, so they are set again from the
    // buffers on each pass.
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    const LONG status = RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
    if (status == static_cast<LONG>(ERROR_MORE_DATA)) {
      // The key changed since it was measured: room for what this one needs.
      name.resize(name.size() * 2);
      // The status does not tell which buffer was short, so both grow. With 256 bytes of room and
      // 1000 needed, the data buffer goes straight to 1000 instead of 512. The index stays put, so
      // the same value is asked for again.
      data.resize(std::max<std::size_t>(data.size() * 2, dataSize));
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    // The returned name length excludes the NUL. Name and data are copied out because the next
    // pass overwrites both buffers.
    values.push_back({std::string(name.data(), nameSize), type, std::vector<BYTE>(data.begin(), data.begin() + dataSize)});
    ++index;
  }
  return values;
}

bool startsWithDevicePrefix(const std::string& name) { return name.starts_with(kDeviceValuePrefix); }

void showNotAdministrator() {
  char text[kMessageBytes];
  const char* message = kNotAdministratorText;
  // LoadStringA returns 0 when the string cannot be loaded, which leaves the built-in text in
  // place.
  if (LoadStringA(AfxGetResourceHandle(), kNotAdministratorString, text, sizeof text) > 0) message = text;
  MessageBoxA(nullptr, message, kDisplayPropertiesCaption, MB_OK);
}

}  // namespace

std::string_view RegistryText(const void* data, DWORD size) {
  // Null data gives an empty view. Without a NUL, find returns npos and substr keeps all the
  // bytes; "ab", NUL, "c" with size 4 gives "ab". The view points into the caller's buffer and
  // must not outlive it.
  const std::string_view bytes(static_cast<const char*>(data), data == nullptr ? 0 : size);
  return bytes.substr(0, bytes.find('\0'));
}

LONG WriteRegistryValue(const char* valueName, DWORD type, const void* data, DWORD size, HKEY root,
                        const char* subkeyPath) {
  RegKey key;
  if (const LONG status = key.create(root, subkeyPath, KEY_WRITE)) return status;
  return RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE*>(data), size);
}

LONG ReadRegistryValue(const char* valueName, DWORD* type, void* buffer, DWORD* size, HKEY root,
                       const char* subkeyPath) {
  RegKey key;
  LONG status = key.open(root, subkeyPath, KEY_READ);
  if (status == ERROR_SUCCESS) status = RegQueryValueExA(key, valueName, nullptr, type, static_cast<BYTE*>(buffer), size);
  // When the buffer is too small, RegQueryValueExA leaves the needed size here, which could be
  // mistaken for bytes read. Zeroing it also loses the caller's room, so a caller that tries a
  // second key must save that first.
  if (status != ERROR_SUCCESS) *size = 0;
  return status;
}

bool IsDisplayAdmin() {
  RegKey key;
  // Nothing is written; the open alone is the test. Any failure to open answers false, not just
  // refused access.
  return key.open(QL_REGKEY_DEVICE.root, QL_REGKEY_DEVICE.path, KEY_SET_VALUE) == ERROR_SUCCESS;
}

LONG WriteDriverConfig(const char* name, DWORD type, const void* data, DWORD size, int machine) {
  const RegKeyName& key = machine != 0 ? QL_REGKEY_MACHINE_DRIVERCONFIG : QL_REGKEY_USER_DRIVERCONFIG;
  return WriteRegistryValue(name, type, data, size, key.root, key.path);
}

LONG WriteDriverConfigBool(const char* name, bool value, int machine) {
  const TruthText truth = truthText(value);
  return WriteDriverConfig(name, REG_SZ, truth.text, truth.size, machine);
}

LONG ReadDriverConfig(const char* name, DWORD* type, void* buffer, DWORD* size, int machineOnly) {
  if (machineOnly == 0) {
    // The failed read sets *size to 0; without the saved room the machine read would be offered a
    // buffer of no bytes. A user value too long for the buffer also falls through to the
    // machine's.
    const DWORD room = *size;
    const LONG status = ReadRegistryValue(name, type, buffer, size, QL_REGKEY_USER_DRIVERCONFIG.root,
                                          QL_REGKEY_USER_DRIVERCONFIG.path);
    if (status == ERROR_SUCCESS) return status;
    *size = room;
  }
  return ReadRegistryValue(name, type, buffer, size, QL_REGKEY_MACHINE_DRIVERCONFIG.root,
                           QL_REGKEY_MACHINE_DRIVERCONFIG.path);
}

bool ReadDriverConfigBool(const char* name, int machineOnly) {
  char value[kBoolBytes];
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  // An empty value reads successfully with size 0 and leaves the buffer unset, so the size is
  // tested before the first character.
  return ReadDriverConfig(name, &type, value, &size, machineOnly) == ERROR_SUCCESS && size > 0 && value[0] == 'T';
}

int WriteDevice0Value(const char* name, DWORD type, const void* data, DWORD size) {
  // The whole current value: one byte more than the new one tells a longer
  // value apart.
  std::vector<BYTE> current(std::size_t{size} + 1);
  DWORD currentType = REG_NONE;
  DWORD currentSize = static_cast<DWORD>(current.size());
  if (ReadRegistryValue(name, &currentType, current.data(), &currentSize, QL_REGKEY_DEVICE.root,
                        QL_REGKEY_DEVICE.path) == ERROR_SUCCESS &&
      currentType == type && currentSize == size && (size == 0 || std::memcmp(current.data(), data, size) == 0)) {
    return 1;
  }
  // The comparison comes first, so a user without the right sees no message when the value already
  // matches.
  if (IsDisplayAdmin()) return WriteRegistryValue(name, type, data, size, QL_REGKEY_DEVICE.root, QL_REGKEY_DEVICE.path);
  showNotAdministrator();
  return -1;
}

LONG WriteConfigValue(const char* config, const char* name, DWORD type, const void* data, DWORD size, int machine) {
  const RegKeyName& key = machine != 0 ? QL_REGKEY_MACHINE_CONFIGS : QL_REGKEY_USER_CONFIGS;
  // The temporary path string lives until the end of this full expression, so its c_str() stays
  // valid during the call.
  return WriteRegistryValue(name, type, data, size, key.root, subkeyOf(key, config).c_str());
}

LONG WriteConfigBool(const char* config, const char* name, bool value) {
  const TruthText truth = truthText(value);
  return WriteConfigValue(config, name, REG_SZ, truth.text, truth.size, 0);
}

LONG ReadConfigValue(const char* config, const char* name, DWORD* type, void* buffer, DWORD* size) {
  // The fallback works value by value: a value absent from the user's configuration is looked up
  // in the one of the same name for all users.
  const DWORD room = *size;
  const LONG status = ReadRegistryValue(name, type, buffer, size, QL_REGKEY_USER_CONFIGS.root,
                                        subkeyOf(QL_REGKEY_USER_CONFIGS, config).c_str());
  if (status == ERROR_SUCCESS) return status;
  *size = room;
  return ReadRegistryValue(name, type, buffer, size, QL_REGKEY_MACHINE_CONFIGS.root,
                           subkeyOf(QL_REGKEY_MACHINE_CONFIGS, config).c_str());
}

bool ReadConfigBool(const char* config, const char* name) {
  char value[kBoolBytes];
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  return ReadConfigValue(config, name, &type, value, &size) == ERROR_SUCCESS && type == REG_SZ && size > 0 &&
         value[0] == 'T';
}

int CountSubKeys(HKEY key) {
  DWORD subkeys = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS) {
    return 0;
  }
  return static_cast<int>(subkeys);
}

LONG EnumConfigs(std::vector<std::string>& names) {
  RegKey user;
  RegKey machine;
  // A key that does not open is no error here: it counts 0 subkeys, is skipped in the loop, and
  // the result is still success.
  user.open(QL_REGKEY_USER_CONFIGS.root, QL_REGKEY_USER_CONFIGS.path, KEY_READ);
  machine.open(QL_REGKEY_MACHINE_CONFIGS.root, QL_REGKEY_MACHINE_CONFIGS.path, KEY_READ);
  const std::size_t slots =
      static_cast<std::size_t>((user ? CountSubKeys(user) : 0) + (machine ? CountSubKeys(machine) : 0));
  names.clear();
  names.reserve(slots);
  for (const RegKey* key : {&machine, &user}) {
    if (!*key) continue;
    // The bound covers both keys together. With 3 machine and 2 user subkeys there are 5 slots;
    // the machine pass ends when index 3 fails, and the user pass fills the other 2.
    for (DWORD index = 0; names.size() < slots; ++index) {
      char name[kNameBytes];
      DWORD size = sizeof name;
      if (RegEnumKeyExA(*key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, size);
    }
  }
  return ERROR_SUCCESS;
}

LONG ApplyConfig(const char* name) {
  RegKey config;
  // The first configuration that opens supplies all the values; unlike ReadConfigValue, nothing is
  // merged in from the other key.
  LONG status = config.open(QL_REGKEY_USER_CONFIGS.root, subkeyOf(QL_REGKEY_USER_CONFIGS, name).c_str(), KEY_READ);
  if (status != ERROR_SUCCESS) {
    status = config.open(QL_REGKEY_MACHINE_CONFIGS.root, subkeyOf(QL_REGKEY_MACHINE_CONFIGS, name).c_str(), KEY_READ);
  }
  if (status != ERROR_SUCCESS) return status;
  bool deviceChanged = false;
  // The values are collected in full before the first write. A write that fails does not stop the
  // loop or alter the result.
  for (const EnumeratedValue& value : valuesOf(config)) {
    const auto size = static_cast<DWORD>(value.data.size());
    if (startsWithDevicePrefix(value.name)) {
      const std::string deviceName = value.name.substr(kDeviceValuePrefix.size());
      // Only 0 means a new value was stored; 1 (already equal), -1 (no right) and error codes do
      // not call for a refresh.
      if (WriteDevice0Value(deviceName.c_str(), value.type, value.data.data(), size) == 0) deviceChanged = true;
    } else {
      WriteDriverConfig(value.name.c_str(), value.type, value.data.data(), size, 0);
    }
  }
  config.close();
  // Written after the loop, so the name applied replaces any `Config` value the configuration
  // itself carried.
  WriteDriverConfig(kConfigValue, REG_SZ, name, static_cast<DWORD>(std::strlen(name) + 1), 0);
  // One refresh after all the writes lets the driver see the complete set of device values.
  if (deviceChanged) RefreshDisplayMode();
  return ERROR_SUCCESS;
}

LONG SaveCustomConfigAs(const char* newName, int machine) {
  RegKey custom;
  // The source is the user's key even when machine is nonzero; that argument selects only the
  // destination.
  if (const LONG status =
          custom.open(QL_REGKEY_USER_CONFIGS.root, subkeyOf(QL_REGKEY_USER_CONFIGS, kCustomConfig).c_str(), KEY_READ)) {
    return status;
  }
  LONG first = ERROR_SUCCESS;
  for (const EnumeratedValue& value : valuesOf(custom)) {
    // Names are copied as they stand, "Device0:" prefix included, so device values reach the
    // device key only when the new configuration is applied. An empty "*Custom" writes nothing and
    // creates no key.
    const LONG status = WriteConfigValue(newName, value.name.c_str(), value.type, value.data.data(),
                                         static_cast<DWORD>(value.data.size()), machine);
    if (first == ERROR_SUCCESS) first = status;
  }
  return first;
}

bool ConfigExists(const char* name) {
  RegKey config;
  if (config.open(QL_REGKEY_USER_CONFIGS.root, subkeyOf(QL_REGKEY_USER_CONFIGS, name).c_str(), KEY_READ) ==
      ERROR_SUCCESS) {
    return true;
  }
  // ApplyConfig makes no such administrator test, so it can open a configuration for all users
  // that this reports as absent.
  return IsDisplayAdmin() && config.open(QL_REGKEY_MACHINE_CONFIGS.root,
                                         subkeyOf(QL_REGKEY_MACHINE_CONFIGS, name).c_str(), KEY_READ) == ERROR_SUCCESS;
}

LONG DeleteConfig(const char* name) {
  const std::string userKey = subkeyOf(QL_REGKEY_USER_CONFIGS, name);
  const LONG status = RegDeleteKeyA(QL_REGKEY_USER_CONFIGS.root, userKey.c_str());
  if (status == ERROR_SUCCESS || !IsDisplayAdmin()) return status;
  // The user's own copy that could not be deleted stays the one meant: the
  // preset of the same name for all users is not deleted in its place.
  RegKey own;
  if (own.open(QL_REGKEY_USER_CONFIGS.root, userKey.c_str(), KEY_READ) == ERROR_SUCCESS) return status;
  return RegDeleteKeyA(QL_REGKEY_MACHINE_CONFIGS.root, subkeyOf(QL_REGKEY_MACHINE_CONFIGS, name).c_str());
}

void RefreshDisplayMode() {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  const int width = GetDeviceCaps(dc, HORZRES);
  const int depth = GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(desktop, dc);
  // Both limits must be met: 1600 wide at 32 bits goes on, while 1280 at 32 or 1600 at 16 returns
  // without a mode change.
  if (width < kWideDesktop || depth < kDeepDesktop) return;
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  // Only the depth is marked as set, so the width, height and other mode settings are not
  // requested to change.
  mode.dmFields = DM_BITSPERPEL;
  mode.dmBitsPerPel = 8;
  if (ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY) != DISP_CHANGE_SUCCESSFUL) return;
  mode.dmBitsPerPel = static_cast<DWORD>(depth);
  // The first call also stored 8 bits as the saved mode, so the way back needs CDS_UPDATEREGISTRY
  // too, or the next logon would start from the 8-bit setting.
  ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY);
}

}  // namespace qltools
