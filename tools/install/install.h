// The install step: what the driver set's installation puts into the
// registry, written into the registry in use.
//
// Under the device key, the helper-image table the display driver reads (name,
// entry point and the two flag strings of the utility, DirectDraw and OpenGL
// images) and the DMA pool size; under the hardware profile, the display
// settings the machine boots in; under OpenGLDrivers, the client driver of
// the display driver. A value that is already there is left as it is unless
// the caller asks for every value to be written again.
#pragma once

#include <string>
#include <vector>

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

struct InstallResult {
  std::vector<ValueOutcome> values;
  bool ok() const;
  // The first failure, or null.
  const ValueOutcome* failure() const;
};

// Writes every value the registry lacks, or every value when `overwrite`;
// stops at the first value that cannot be written.
InstallResult install(bool overwrite = false);

// Why a value could not be written: the registry's own message, or its error
// number when it gives none.
std::string failureReason(const ValueOutcome& outcome);

}  // namespace qlinstall
