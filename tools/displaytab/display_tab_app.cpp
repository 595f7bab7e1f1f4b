// The application object and the library's attach and detach.
#include "display_tab_app.h"

#include "about_page.h"
#include "admin_page.h"
#include "classlib/dialogs.h"
#include "gamma_page.h"
#include "options_page.h"
#include "resources.h"
#include "server.h"
#include "win32/kernel32.h"

namespace qltab {
namespace {
// Owned by DllMain: set during attach, deleted and nulled at detach or after a failed attach, so
// TheApp answers null outside that span.
CDisplayTabApp* g_app = nullptr;
}  // namespace

CDisplayTabApp::CDisplayTabApp() : CWinApp("QLBKQTAB") {}
CDisplayTabApp::~CDisplayTabApp() = default;

BOOL CDisplayTabApp::InitInstance() {
  options = std::make_unique<COptionsPage>();
  gamma = std::make_unique<CGammaPage>();
  about = std::make_unique<CReleaseNotes>();
  administrator = std::make_unique<CAdminPage>();
  development = std::make_unique<CDevelopment>();
  CPropertyPage* pages[] = {options.get(), gamma.get(), about.get(), administrator.get(), development.get()};
  for (CPropertyPage* page : pages) {
    page->m_psp.hInstance = m_hInstance;
    // The page uses hIcon only when PSP_USEHICON is set; without the flag the icon would be
    // ignored.
    page->m_psp.dwFlags |= PSP_USEHICON;
    page->m_psp.hIcon = IconOfResource(IDI_PAGE);
  }
  return CWinApp::InitInstance();
}

CDisplayTabApp* TheApp() { return g_app; }

}  // namespace qltab

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HMODULE module, DWORD reason, LPVOID /*reserved*/) {
  using qltab::g_app;
  if (reason == DLL_PROCESS_ATTACH) {
    // Registered before the application is made and withdrawn after it is deleted, both on the
    // failure path and at detach.
    qltab::registerResources(module, true);
    g_app = new qltab::CDisplayTabApp;
    if (!qlp::classlib::attachLibrary(*g_app, module)) {
      qlp::classlib::detachLibrary(*g_app);
      delete g_app;
      g_app = nullptr;
      qltab::registerResources(module, false);
      return FALSE;
    }
  } else if (reason == DLL_PROCESS_DETACH && g_app != nullptr) {
    // Runs first, while the application and its pages still exist. A failed attach has left g_app
    // null, so this branch is then skipped and nothing is torn down twice.
    qltab::ReclaimExtensions();
    qlp::classlib::detachLibrary(*g_app);
    delete g_app;
    g_app = nullptr;
    qltab::registerResources(module, false);
  }
  return TRUE;
}
