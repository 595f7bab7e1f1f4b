// The tab's application object: the five page objects, built when the
// library is loaded and kept for its lifetime; every property sheet the
// library is asked for gets these same objects.
#pragma once

#include <memory>

#include "classlib/winapp.h"

namespace qltab {

class COptionsPage;
class CGammaPage;
class CReleaseNotes;
class CAdminPage;
class CDevelopment;

class CDisplayTabApp : public CWinApp {
 public:
  CDisplayTabApp();
  ~CDisplayTabApp() override;
  BOOL InitInstance() override;

  std::unique_ptr<COptionsPage> options;
  std::unique_ptr<CGammaPage> gamma;
  std::unique_ptr<CReleaseNotes> about;
  std::unique_ptr<CAdminPage> administrator;
  std::unique_ptr<CDevelopment> development;
};

// The library's application object while it is loaded.
CDisplayTabApp* TheApp();

}  // namespace qltab
