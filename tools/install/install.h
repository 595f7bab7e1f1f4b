// The install step: what the driver set's installation puts into the
// registry in use and on drive c:.
//
// Under the device key, the helper-image table the display driver reads (name,
// entry point and the two flag strings of the utility, DirectDraw and OpenGL
// images) and the DMA pool size; under the hardware profile, the display
// settings the machine boots in; under OpenGLDrivers, the client driver of
// the display driver; the display tab's shell registration (its property-
// sheet handler, its Approved value, its class with the tab's image); the
// configurations for all users (the base every applied configuration starts
// from, "*Compatibility Mode", and the presets for 3D Studio MAX). On drive
// c:, below the Windows directory, the driver set's files the uninstaller
// names: small stand-ins (the images themselves are the libraries of the
// image directory), the release notes and the logon initialiser in the
// all-users Startup folder. A value or file that is already there is left as
// it is unless the caller asks for everything to be written again.
#pragma once

#include <string>
#include <vector>

#include "config_store.h"
#include "installation.h"
#include "options.h"
#include "win32/advapi32.h"

namespace qlinstall {

inline constexpr char kDeviceKey[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";
inline constexpr char kDisplaySettingsKey[] =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlBrevaneKQ\\Device0";
inline constexpr char kOpenGlDriversKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers";

// One value under HKEY_LOCAL_MACHINE: a text (REG_SZ, stored with its NUL)
// or a number (REG_DWORD).
struct InstallValue {
  const char* key;
  const char* name;
  DWORD type;
  const char* text;
  DWORD number;
};

// The flag strings of a helper row; nothing reads meaning into them.
inline constexpr char kHelperFlags[] = "0";

// The display tab's registration.
inline constexpr char kTabHandlerKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers\\"
    "Brevane KQ CPL Extension";
inline constexpr char kTabClassKey[] = "SOFTWARE\\Classes\\CLSID\\{37935F80-FC88-11D0-A381-0060B000B2C4}";
inline constexpr char kTabServerKey[] =
    "SOFTWARE\\Classes\\CLSID\\{37935F80-FC88-11D0-A381-0060B000B2C4}\\InProcServer32";

// The configurations for all users.
inline constexpr char kCompatibilityKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\Configs\\*Compatibility Mode";
inline constexpr char kMaxKey[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\Configs\\3D Studio MAX";
inline constexpr char kMax1600Key[] =
    "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\Configs\\3D Studio MAX 1600";

// "*Compatibility Mode" has every option off.
constexpr const char* compatibilityText(std::string_view option) {
  return option == qltools::kLightingSpaceValue ? qltools::kDefaultLighting : "FALSE";
}

// clang-format off
inline constexpr InstallValue kInstallValues[] = {
    {kDeviceKey, "QlUtils.DriverName", REG_SZ, "qlbkqxut", 0},
    {kDeviceKey, "QlUtils.EntryPoint", REG_SZ, "QlUtilsInitInterface", 0},
    {kDeviceKey, "QlUtils.ConfigFlags.DI", REG_SZ, kHelperFlags, 0},
    {kDeviceKey, "QlUtils.ConfigFlags.DS", REG_SZ, kHelperFlags, 0},
    {kDeviceKey, "DirectDraw.DriverName", REG_SZ, "qlbkqdrw", 0},
    {kDeviceKey, "DirectDraw.EntryPoint", REG_SZ, "fp12_init_if", 0},
    {kDeviceKey, "DirectDraw.ConfigFlags.DI", REG_SZ, kHelperFlags, 0},
    {kDeviceKey, "DirectDraw.ConfigFlags.DS", REG_SZ, kHelperFlags, 0},
    {kDeviceKey, "OpenGL.DriverName", REG_SZ, "qlbkqxkx", 0},
    {kDeviceKey, "OpenGL.EntryPoint", REG_SZ, "fp14_init", 0},
    {kDeviceKey, "OpenGL.ConfigFlags.DI", REG_SZ, kHelperFlags, 0},
    {kDeviceKey, "OpenGL.ConfigFlags.DS", REG_SZ, kHelperFlags, 0},
    // Megabytes: the size the logon initialiser keeps on the machine's 512 MB.
    {kDeviceKey, "PoolSize", REG_SZ, "8", 0},
    {kDisplaySettingsKey, "DefaultSettings.XResolution", REG_DWORD, nullptr, 1024},
    {kDisplaySettingsKey, "DefaultSettings.YResolution", REG_DWORD, nullptr, 768},
    {kDisplaySettingsKey, "DefaultSettings.BitsPerPel", REG_DWORD, nullptr, 32},
    {kDisplaySettingsKey, "DefaultSettings.VRefresh", REG_DWORD, nullptr, 75},
    {kOpenGlDriversKey, "qlbkqxnt", REG_SZ, "qlicd", 0},
    {kTabHandlerKey, "", REG_SZ, qltools::CLSID_DisplayTabExtension, 0},
    {qltools::kApprovedKey, qltools::CLSID_DisplayTabExtension, REG_SZ, qltools::kTabHandlerName, 0},
    {kTabClassKey, "", REG_SZ, qltools::kTabHandlerName, 0},
    {kTabServerKey, "", REG_SZ, qltools::kTabImageFile, 0},
    {kTabServerKey, "ThreadingModel", REG_SZ, "Apartment", 0},
#define QL_COMPATIBILITY_VALUE(control, text, value, reader) {kCompatibilityKey, value, REG_SZ, compatibilityText(value), 0},
    QL_OPTION_ROWS(QL_COMPATIBILITY_VALUE)
#undef QL_COMPATIBILITY_VALUE
    {kMaxKey, "NO_OGL_CLIP", REG_SZ, "TRUE", 0},
    {kMax1600Key, "NO_OGL_CLIP", REG_SZ, "TRUE", 0},
    {kMax1600Key, "Device0:TwelveBitGdi", REG_SZ, "TRUE", 0},
};
// clang-format on

// The full name of a value ("HKEY_LOCAL_MACHINE\<key>\<name>") and its data
// as text ("qlicd" in quotes, or the number).
std::string valuePath(const InstallValue& value);
std::string valueData(const InstallValue& value);

// The values the registry in use lacks (a value that cannot be read counts
// as lacking).
std::vector<const InstallValue*> missingValues();

// What the step did with one value.
enum class Action { Written, Kept, Failed };

struct ValueOutcome {
  const InstallValue* value;
  Action action;
  LONG error;  // the registry's error of a failed value
};

// One file of drive c: (a drive-c: path) and its contents.
struct InstallFile {
  std::string path;
  std::string contents;
};
// The files, below the Windows directory the environment names.
std::vector<InstallFile> installFiles();

struct FileOutcome {
  std::string path;
  Action action;
};

struct InstallResult {
  std::vector<ValueOutcome> values;
  std::vector<FileOutcome> files;
  bool ok() const;
  // The first value that failed, or null.
  const ValueOutcome* failure() const;
  // The first file that failed, or null.
  const FileOutcome* fileFailure() const;
};

// Writes every value the registry lacks, or every value when `overwrite`;
// stops at the first value that cannot be written. Then writes the files
// that are missing (every file when `overwrite`); one that cannot be
// written counts as failed.
InstallResult install(bool overwrite = false);

// Why a value could not be written: the registry's own message, or its error
// number when it gives none.
std::string failureReason(const ValueOutcome& outcome);

}  // namespace qlinstall
