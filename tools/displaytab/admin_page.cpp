// The Administrator and Development Only pages.
#include "admin_page.h"

#include "config_store.h"
#include "display_device.h"
#include "resources.h"

namespace qltab {
namespace {

// Ties a check box to its machine-wide value; the constructor, loading and saving all walk
// kPolicies, so a new row is handled by all three.
struct Policy {
  int control;
  const char* value;
};
// In the order OnApply writes them.
constexpr Policy kPolicies[] = {
    {IDC_ALLOW_GAMMA, "AllowGammaPage"},
    {IDC_ALLOW_OPTIONS, "AllowOptionsPage"},
    {IDC_ALLOW_USER_CONFIGS, "AllowUserConfigs"},
};
constexpr int kMachine = 1;

}  // namespace

CAdminPage::CAdminPage() : CPropertyPage(IDD_ADMINISTRATOR) {
  // A click only marks the page as changed; the registry is written in OnApply.
  for (const Policy& policy : kPolicies) OnCommand(policy.control, BN_CLICKED, [this] { SetModified(); });
}

BOOL CAdminPage::OnSetActive() {
  for (const Policy& policy : kPolicies) {
    GetControl<CButton>(policy.control)
        .SetCheck(qltools::ReadDriverConfigBool(policy.value, kMachine) ? BST_CHECKED : BST_UNCHECKED);
  }
  return CPropertyPage::OnSetActive();
}

BOOL CAdminPage::OnApply() {
  for (const Policy& policy : kPolicies) {
    // Compares with BST_CHECKED, so any other state is written as false; kMachine must match the
    // read in OnSetActive.
    qltools::WriteDriverConfigBool(policy.value, GetControl<CButton>(policy.control).GetCheck() == BST_CHECKED,
                                   kMachine);
  }
  return CPropertyPage::OnApply();
}

CDevelopment::CDevelopment() : CPropertyPage(IDD_DEVELOPMENT) {
  OnCommand(IDC_RELOAD_KERNEL, BN_CLICKED, [] { ReloadKernelDriver(); });
}

}  // namespace qltab
