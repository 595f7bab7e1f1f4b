// The logon initialiser, QLBREVANEINIT (installed in the all-users Startup
// folder as "QlBrvIni.exe"): at every logon it makes the kernel OpenGL
// extension re-read the user's colour settings and keeps the DMA pool size
// (`PoolSize` under the device key) in line with the installed memory.
#pragma once

#include <span>

#include "classlib/winapp.h"
#include "qlp/resources.h"
#include "win32/types.h"

namespace qllogon {

// The program's string table (registered under its module by main).
inline constexpr UINT kAdministratorString = 1;
inline constexpr UINT kRepairedString = 2;
inline constexpr qlp::StringResource kStrings[] = {
    {kAdministratorString,
     "A problem has been detected in your system\nconfiguration which could result in very slow OpenGL\ngraphics "
     "performance.  Please log out and log in as the\nAdministrator to have this problem repaired automatically.\n"},
    {kRepairedString,
     "A problem has been detected in your system\nconfiguration which could result in very slow OpenGL\nperformance.  "
     "It has been automatically repaired.\nFor this change to take effect, the computer must be\nrestarted.  Restart "
     "this computer now?\n"},
};

// The program's application object: InitInstance is the whole program.
class CUserInitApp : public CWinApp {
 public:
  CUserInitApp();
  ~CUserInitApp() override;
  // Sends QLCMD_RELOAD_COLOR_SETTINGS on a DC of the desktop window (the
  // answer is not looked at), checks the pool size, and answers FALSE.
  BOOL InitInstance() override;
};

// The pool-size check: the size the memory asks for (or PoolSizeOverride)
// against PoolSize; an administrator gets the new size written and the
// restart question, anyone else the message to log on as one.
void CheckMemoryPool();

// The first of 8, 16 and 32 MB whose block count is at most 7; 0 when none.
int ChoosePoolSize(DWORD megabytes);
// The blocks (powers of two from 32768 MB down, none larger than what is
// covered already) that cover `remaining` megabytes beyond `covered`.
int CountPoolBlocks(DWORD covered, DWORD remaining);

// PoolSize and PoolSizeOverride: 0 with the value's number (its leading
// decimal digits, saturated) when it is REG_SZ; else the registry's error,
// or 13 when it is not REG_SZ, with value 0.
LONG ReadPoolSize(DWORD& value);
LONG ReadPoolSizeOverride(DWORD& value);
// PoolSize as decimal text (REG_SZ with its NUL).
LONG WritePoolSize(DWORD size);

}  // namespace qllogon
