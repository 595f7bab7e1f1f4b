// The class library's application object, as the tools build on it.
//
// A program or library derives its application object from CWinApp and
// overrides InitInstance (and ExitInstance where it needs to). The object is
// never made by a static constructor: a program's main constructs it and
// hands it to qlp::classlib::runProgram; a library's DllMain constructs it
// at attach and hands it to attachLibrary, and at detach calls
// detachLibrary before destroying it. There is no message loop: Run ends
// at once with ExitInstance. The display tab and the modelling host's
// plug-in extend this with the pieces their pages and dialogs use.
#pragma once

#include "qlp/export.h"
#include "win32/types.h"

class QLP_API CWinApp {
 public:
  explicit CWinApp(LPCSTR appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The application's start: TRUE goes on to Run, FALSE ends it at once.
  virtual BOOL InitInstance();
  // The application's end; the result is the program's exit code.
  virtual int ExitInstance();
  virtual int Run();

  // The module the application belongs to (its resources are looked up
  // there); set by runProgram or attachLibrary.
  HINSTANCE m_hInstance = nullptr;
  LPCSTR m_pszAppName;
};

// The running application: the program's, else the library's attached last.
QLP_API CWinApp* AfxGetApp();
QLP_API HINSTANCE AfxGetInstanceHandle();
// Where resources are looked up: set explicitly, else the running
// application's module.
QLP_API HINSTANCE AfxGetResourceHandle();
QLP_API void AfxSetResourceHandle(HINSTANCE module);

namespace qlp::classlib {

// The program's start-up: the application object runs in the program's
// module (GetModuleHandleA(NULL)): InitInstance, then Run, or ExitInstance
// at once when InitInstance fails. Answers the exit code.
QLP_API int runProgram(CWinApp& app);

// A library's attach: the application object runs in `module`; answers
// InitInstance's result. Its detach: ExitInstance, and the application is
// no longer the running one.
QLP_API BOOL attachLibrary(CWinApp& app, HMODULE module);
QLP_API int detachLibrary(CWinApp& app);

}  // namespace qlp::classlib
