// The display devices EnumDisplayDevicesA lists: by default the board's
// alone ("\\.\DISPLAY1", "Quorlane Brevane kq Series Video"); tests list
// others, a foreign adapter ahead of the board for instance. CreateDCA
// makes a device context for any listed device name; its escapes go to the
// machine's display driver.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qlp/export.h"
#include "win32/types.h"

namespace qlp {

struct DisplayDeviceEntry {
  std::string name;         // DeviceName, at most 31 characters
  std::string description;  // DeviceString, at most 127 characters
  DWORD flags;
};

inline constexpr char kBoardDeviceName[] = "\\\\.\\DISPLAY1";
inline constexpr char kBoardDeviceString[] = "Quorlane Brevane kq Series Video";

// nullopt: the board alone.
QLP_API void setDisplayDevices(std::optional<std::vector<DisplayDeviceEntry>> devices);
QLP_API std::vector<DisplayDeviceEntry> displayDevices();

// OutputDebugStringA's texts, kept while capture is on (off: standard error
// when QL_DEBUG_OUTPUT is set to anything but "" or "0", else nowhere).
QLP_API void captureDebugOutput(bool on);
QLP_API std::vector<std::string> debugOutput();
QLP_API void clearDebugOutput();

}  // namespace qlp
