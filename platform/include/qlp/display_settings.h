// What tests set and read of the display's settings calls
// (win32/display_settings.h).
#pragma once

#include <vector>

#include "qlp/export.h"
#include "win32/types.h"

namespace qlp {

// One ChangeDisplaySettingsA call: the mode asked for (the current mode's
// values where the record named no field), its flags and the answer.
struct DisplayChange {
  DWORD width;
  DWORD height;
  DWORD bitsPerPel;
  DWORD frequency;
  DWORD flags;
  LONG answer;
};
QLP_API std::vector<DisplayChange> displayChanges();
QLP_API void clearDisplayChanges();

// Makes the next `count` mode changes fail (DISP_CHANGE_FAILED), the mode
// staying as it was.
QLP_API void failDisplayChanges(unsigned count);

}  // namespace qlp
