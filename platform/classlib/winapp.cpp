// The application object and the class library's start-up.
#include "classlib/winapp.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "win32/modules.h"

namespace {

// Keeps track of the running program's application object and those of attached libraries, and
// answers which one, and which resource module, is current. runProgram and attachLibrary register
// an object before its InitInstance, so start-up code can already look it up. One mutex guards the
// shared record and is released before application code is called.
struct Applications {
  std::mutex mutex;
  CWinApp* program = nullptr;
  std::vector<CWinApp*> libraries;  // in attach order
  HINSTANCE resources = nullptr;    // set explicitly
};

Applications& applications() {
  // Never deleted, so application objects destroyed late at exit can still take themselves out.
  static Applications& a = *new Applications;
  return a;
}

}  // namespace

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName) {}

CWinApp::~CWinApp() {
  Applications& a = applications();
  std::lock_guard lock(a.mutex);
  if (a.program == this) a.program = nullptr;
  std::erase(a.libraries, this);
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }
// There is no message loop: the default run ends at once with ExitInstance's code.
int CWinApp::Run() { return ExitInstance(); }

CWinApp* AfxGetApp() {
  Applications& a = applications();
  std::lock_guard lock(a.mutex);
  // The program takes precedence; without one, the library attached last answers.
  if (a.program != nullptr) return a.program;
  return a.libraries.empty() ? nullptr : a.libraries.back();
}

HINSTANCE AfxGetInstanceHandle() {
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->m_hInstance : nullptr;
}

HINSTANCE AfxGetResourceHandle() {
  {
    Applications& a = applications();
    std::lock_guard lock(a.mutex);
    // The block ends before the fallback call because AfxGetApp takes the same mutex, which is not
    // recursive.
    if (a.resources != nullptr) return a.resources;
  }
  return AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE module) {
  Applications& a = applications();
  std::lock_guard lock(a.mutex);
  // Null returns to the default, the current application's instance.
  a.resources = module;
}

namespace qlp::classlib {

int runProgram(CWinApp& app) {
  app.m_hInstance = GetModuleHandleA(nullptr);
  {
    Applications& a = applications();
    std::lock_guard lock(a.mutex);
    a.program = &app;
  }
  // A refused start skips Run, but ExitInstance still supplies the code.
  const int code = app.InitInstance() ? app.Run() : app.ExitInstance();
  Applications& a = applications();
  std::lock_guard lock(a.mutex);
  // Leaves a different program registered meanwhile in place.
  if (a.program == &app) a.program = nullptr;
  return code;
}

BOOL attachLibrary(CWinApp& app, HMODULE module) {
  app.m_hInstance = module;
  {
    Applications& a = applications();
    std::lock_guard lock(a.mutex);
    a.libraries.push_back(&app);
  }
  return app.InitInstance();
}

int detachLibrary(CWinApp& app) {
  // Runs while the library is still registered, so AfxGetApp can still find it.
  const int code = app.ExitInstance();
  Applications& a = applications();
  std::lock_guard lock(a.mutex);
  std::erase(a.libraries, &app);
  return code;
}

}  // namespace qlp::classlib
