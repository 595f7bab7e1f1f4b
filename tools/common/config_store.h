// The registry configuration store of the tools: the keys, the helpers the
// display tab and the logon initialiser share, and the operations on the
// settings and the named configurations.
//
// Keys (names compare without regard to case):
// - the user's settings, QL_REGKEY_USER_DRIVERCONFIG (HKEY_CURRENT_USER), and
//   the machine's, QL_REGKEY_MACHINE_DRIVERCONFIG;
// - the named configurations, one subkey each, per user
//   (QL_REGKEY_USER_CONFIGS, "*Custom" among them) and for all users
//   (QL_REGKEY_MACHINE_CONFIGS, the installed presets);
// - the device key QL_REGKEY_DEVICE (pool size, helper images, display
//   options) and Windows' display settings QL_REGKEY_PROFILE_DEVICE.
//
// A configuration value named "Device0:X" is the device key's value X; it
// is written there (administrators only) and never into a settings key. Per
// user settings override the machine's; names beginning with '*' are built
// in. Registry text is used only up to the bytes read: a value need not
// bring its NUL (RegistryText).
//
// Every operation opens and closes its keys within the call; none keeps
// state. Results are Win32 errors (0 success) unless said otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win32/advapi32.h"

namespace qltools {

// A key: its root and its path below the root.
struct RegKeyName {
  HKEY root;
  const char* path;
};

inline const RegKeyName QL_REGKEY_USER_DRIVERCONFIG{HKEY_CURRENT_USER,
                                                    "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig"};
inline const RegKeyName QL_REGKEY_MACHINE_DRIVERCONFIG{
    HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\DriverConfig"};
inline const RegKeyName QL_REGKEY_USER_CONFIGS{HKEY_CURRENT_USER, "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\Configs"};
inline const RegKeyName QL_REGKEY_MACHINE_CONFIGS{HKEY_LOCAL_MACHINE,
                                                  "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\Configs"};
inline const RegKeyName QL_REGKEY_DEVICE{HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0"};
inline const RegKeyName QL_REGKEY_PROFILE_DEVICE{
    HKEY_LOCAL_MACHINE,
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlBrevaneKQ\\Device0"};

// The prefix that names a device-key value, and the built-in names.
inline constexpr std::string_view kDeviceValuePrefix = "Device0:";
inline constexpr char kCustomConfig[] = "*Custom";
inline constexpr char kCompatibilityConfig[] = "*Compatibility Mode";
// The settings value naming the configuration applied last.
inline constexpr char kConfigValue[] = "Config";
// Room for a configuration or value name (255 characters and a NUL) and for
// the data a configuration value holds.
inline constexpr DWORD kNameBytes = 256;
inline constexpr DWORD kValueBytes = 256;

// The tab's string 2, shown when a device value cannot be written; the tab
// registers it in its string table, this text stands in where it cannot be
// loaded.
inline constexpr UINT kNotAdministratorString = 2;
inline constexpr char kNotAdministratorText[] =
    "One of the registry variables associated with the new config\nwas not set because you do not have "
    "administrator privileges.\nYou may continue to use this setting.";
inline constexpr char kDisplayPropertiesCaption[] = "Display Properties";

// The text of `size` bytes of registry data: up to its first NUL, never past
// the bytes read.
std::string_view RegistryText(const void* data, DWORD size);

// The helpers of both tools.
// Creates or opens the key (KEY_WRITE) and sets the value.
LONG WriteRegistryValue(const char* valueName, DWORD type, const void* data, DWORD size, HKEY root,
                        const char* subkeyPath);
// Reads the value into the caller's buffer of *size bytes (KEY_READ). On any
// failure *size becomes 0 and the buffer is not to be used.
LONG ReadRegistryValue(const char* valueName, DWORD* type, void* buffer, DWORD* size, HKEY root,
                       const char* subkeyPath);
// Whether the device key opens with KEY_SET_VALUE: the administrator test.
bool IsDisplayAdmin();

// The settings keys (machine = 0 the user's, 1 the machine's).
LONG WriteDriverConfig(const char* name, DWORD type, const void* data, DWORD size, int machine);
LONG WriteDriverConfigBool(const char* name, bool value, int machine);
// The user's value, else the machine's (machineOnly = 1: the machine's only).
LONG ReadDriverConfig(const char* name, DWORD* type, void* buffer, DWORD* size, int machineOnly);
// True when the value, of any type, read into 256 bytes, begins with 'T'.
bool ReadDriverConfigBool(const char* name, int machineOnly);

// Writes a device-key value unless it already holds exactly these bytes of
// this type: 1 when it does, the write's result when written, -1 (with the
// message of string 2) when the user is no administrator.
int WriteDevice0Value(const char* name, DWORD type, const void* data, DWORD size);

// The named configurations (machine = 1: for all users).
LONG WriteConfigValue(const char* config, const char* name, DWORD type, const void* data, DWORD size, int machine);
LONG WriteConfigBool(const char* config, const char* name, bool value);
// The user's configuration, else the one for all users.
LONG ReadConfigValue(const char* config, const char* name, DWORD* type, void* buffer, DWORD* size);
// True when the value is REG_SZ and begins with 'T'.
bool ReadConfigBool(const char* config, const char* name);

// Every configuration name, those for all users first; a name under both
// keys comes twice. The names filled are at most the subkeys counted first.
LONG EnumConfigs(std::vector<std::string>& names);
// The number of subkeys of an open key (0 when it cannot be asked).
int CountSubKeys(HKEY key);

// Copies the configuration's values into the user's settings (device values
// into the device key), names it in `Config` and, when a device value
// changed, refreshes the display mode. Answers the error when no
// configuration of that name opens.
LONG ApplyConfig(const char* name);
// Copies "*Custom" into the configuration newName; values of newName that
// "*Custom" lacks stay. Answers the first error.
LONG SaveCustomConfigAs(const char* newName, int machine);
// Whether the user's configuration opens, or (administrators only) the one
// for all users.
bool ConfigExists(const char* name);
// Deletes the user's configuration; when the user has none of that name,
// (administrators only) the one for all users. The last delete's result.
LONG DeleteConfig(const char* name);
// On a desktop at least 1600 wide and 24 bits deep, changes to 8 bits and
// back, so that the display driver reads its device values again; the way
// back only when the first change succeeded.
void RefreshDisplayMode();

}  // namespace qltools
