// The dialogs of the Options page: saving a configuration under a name,
// the overwrite and delete questions, the administrator-only refusal and the
// stereo timing error.
#pragma once

#include <string>

#include "classlib/dialogs.h"

namespace qltab {

// Whether a configuration name may be saved: not empty, not beginning with
// a space or '*' (built-in names), and holding no '\' (a registry key name
// cannot).
bool IsSavableConfigName(const std::string& name);

class CSaveConfigDlg : public CDialog {
 public:
  explicit CSaveConfigDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

  std::string m_name;
  bool m_allUsers = false;

 private:
  void OnNameChanged();
};

// The question and message dialogs: OK and Cancel, or OK alone.
class CMessageDialog : public CDialog {
 public:
  CMessageDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
};
class COverwriteConfigDlg : public CMessageDialog {
 public:
  explicit COverwriteConfigDlg(CWnd* parent);
};
class CDeleteConfigDlg : public CMessageDialog {
 public:
  explicit CDeleteConfigDlg(CWnd* parent);
};
class CAdminDeleteDlg : public CMessageDialog {
 public:
  explicit CAdminDeleteDlg(CWnd* parent);
};
class CStereoTimingDlg : public CMessageDialog {
 public:
  explicit CStereoTimingDlg(CWnd* parent);
};

}  // namespace qltab
