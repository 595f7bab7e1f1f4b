// The Options page's dialogs.
#include "options_dialogs.h"

#include "config_store.h"
#include "resources.h"

namespace qltab {
namespace {
// Runs the dialog that asks for a configuration name: each edit of the name decides whether OK is
// enabled, and OK copies the name and the all-users choice into public members for the caller to
// read after DoModal. The other dialogs only choose a template.
constexpr std::size_t kLongestName = 255;
}  // namespace

bool IsSavableConfigName(const std::string& name) {
  return !name.empty() && name.front() != ' ' && name.front() != '*' && name.find('\\') == std::string::npos;
}

CSaveConfigDlg::CSaveConfigDlg(CWnd* parent) : CDialog(IDD_SAVE_CONFIG, parent) {
  OnCommand(IDC_CONFIG_NAME, EN_CHANGE, [this] { OnNameChanged(); });
}

BOOL CSaveConfigDlg::OnInitDialog() {
  // The template hides this box, so for anyone else it stays unchecked and m_allUsers ends up
  // false.
  if (qltools::IsDisplayAdmin()) CButton(GetDlgItem(IDC_ALL_USERS)).ShowWindow(SW_SHOW);
  return TRUE;
}

void CSaveConfigDlg::OnNameChanged() {
  CEdit edit = GetControl<CEdit>(IDC_CONFIG_NAME);
  std::string text = edit.GetWindowText().substr(0, kLongestName);
  if (!text.empty() && (text.front() == ' ' || text.front() == '*')) {
    edit.SetSel(0, -1);
    // Clearing raises EN_CHANGE again; that nested call sees an empty text and stops there.
    edit.Clear();
    text.clear();
  }
  CButton(GetDlgItem(IDOK)).EnableWindow(IsSavableConfigName(text));
}

void CSaveConfigDlg::OnOK() {
  m_name = GetControl<CEdit>(IDC_CONFIG_NAME).GetWindowText().substr(0, kLongestName);
  m_allUsers = GetControl<CButton>(IDC_ALL_USERS).GetCheck() == BST_CHECKED;
  EndDialog(IDOK);
}

COverwriteConfigDlg::COverwriteConfigDlg(CWnd* parent) : CMessageDialog(IDD_OVERWRITE_CONFIG, parent) {}
CDeleteConfigDlg::CDeleteConfigDlg(CWnd* parent) : CMessageDialog(IDD_DELETE_CONFIG, parent) {}
CAdminDeleteDlg::CAdminDeleteDlg(CWnd* parent) : CMessageDialog(IDD_ADMIN_DELETE, parent) {}
CStereoTimingDlg::CStereoTimingDlg(CWnd* parent) : CMessageDialog(IDD_STEREO_TIMING, parent) {}

}  // namespace qltab
