// The Administrator page (the machine-wide page policies) and the
// Development Only page (reloading the kernel OpenGL extension).
#pragma once

#include "classlib/dialogs.h"

namespace qltab {

class CAdminPage : public CPropertyPage {
 public:
  CAdminPage();
  // Each box from the machine settings key only.
  BOOL OnSetActive() override;
  // "TRUE"/"FALSE" into the machine settings key: AllowGammaPage,
  // AllowOptionsPage, AllowUserConfigs, in this order.
  BOOL OnApply() override;
};

class CDevelopment : public CPropertyPage {
 public:
  CDevelopment();
};

}  // namespace qltab
