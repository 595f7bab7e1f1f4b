// The restart the tools ask for: the shutdown privilege enabled in the
// process token, then ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT).
#pragma once

namespace qltools {

// 0 when the restart was started; 1 when the process token cannot be
// opened; 2 when the shutdown privilege could not be enabled; 3 when
// ExitWindowsEx fails.
int RebootSystem();

}  // namespace qltools
