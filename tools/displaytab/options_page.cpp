// The Options page.
#include "options_page.h"

#include <algorithm>
#include <cctype>

#include "config_store.h"
#include "display_device.h"
#include "options.h"
#include "options_dialogs.h"
#include "resources.h"
#include "win32/message_box.h"

namespace qltab {
namespace {

// Lists the named configurations and shows the stored settings of the selected one in the option
// boxes. Activation refills the list, selects the name stored in the registry and loads the boxes
// from it. Clicking a box writes all the boxes to the custom configuration and selects that, so a
// configuration chosen from the list is not edited in place. The page has no data members: its
// state is in the list, the boxes and the registry, and the handlers read it from there.
constexpr int kUser = 0;
constexpr int kWide = 1600;
constexpr DWORD kIgnoreFlagBytes = 10;

constexpr char kSharedBackBufferQuestion[] =
    "This feature sets OpenGL to ignore any obscuring windows.  This \noption can cause unexpected interactions "
    "between OpenGL applications.\nThis feature is normally only set for 3D Studio MAX.\n\nAre you sure you want to "
    "do this?";
constexpr char kInformation1600[] =
    "The horizontal display resolution of 1600 pixels reduces \nthe double buffer depth from 24x24 to 12x12.  Even "
    "by     \nselecting this appropriate application setting, you may   \nsee unexpected visual results.            "
    "                \n\n            Continue to report this information?";
constexpr char kWarning1600[] =
    "This application setting may not be compatible with your     \nhorizontal display resolution of 1600 pixels.  "
    "Appropriate    \napplications have the string '1600' in their name.  Using     \nthis application setting may "
    "cause unexpected visual results. \n\n             Continue to report this warning?";
constexpr char kInformationOther[] =
    "This application setting has been designed to work with a   \nhorizontal resolution of 1600 pixels.  Using this "
    "setting at \na different resolution may cause unexpected visual results.  \n\n            Continue to report "
    "this information?";

constexpr int kHelpControls[] = {1000, 1002, 1003, 1005, 1006, 1007, 1012, 1013,
                                 1014, 3011, 3012, 3013, 3015, 3016, 3017};

// A per-user flag compared as a whole text with "TRUE".
bool readIgnoreFlag(const char* name) {
  char text[kIgnoreFlagBytes];
  DWORD type = REG_NONE;
  DWORD size = sizeof text;
  if (qltools::ReadRegistryValue(name, &type, text, &size, qltools::QL_REGKEY_USER_DRIVERCONFIG.root,
                                 qltools::QL_REGKEY_USER_DRIVERCONFIG.path) != ERROR_SUCCESS) {
    // An unreadable flag counts as not set, so the messages appear until the user turns them off.
    return false;
  }
  return qltools::RegistryText(text, size) == "TRUE";
}

// Returns 0 when the value is missing or not a 4-byte REG_DWORD. ResolutionMessageFor treats that
// like any width other than 1600.
int desktopWidth() {
  DWORD width = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof width;
  if (qltools::ReadRegistryValue("DefaultSettings.XResolution", &type, &width, &size,
                                 qltools::QL_REGKEY_PROFILE_DEVICE.root, qltools::QL_REGKEY_PROFILE_DEVICE.path) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof width) {
    return 0;
  }
  return static_cast<int>(width);
}

// The configuration name stored for the driver, which may differ from the list's selection until
// Apply; empty when it cannot be read.
std::string configName() {
  char text[qltools::kNameBytes];
  DWORD type = REG_NONE;
  DWORD size = sizeof text;
  if (qltools::ReadDriverConfig(qltools::kConfigValue, &type, text, &size, kUser) != ERROR_SUCCESS) return {};
  return std::string(qltools::RegistryText(text, size));
}

// Follows registry key names, which ignore case: "Test" equals "TEST". Names of different length
// compare unequal, and the casts are needed because tolower is undefined for negative char values.
bool sameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// At width 1600, "CAD 1600" gives Information1600 and "CAD" gives Warning1600; at 1280 the first
// gives InformationOther and the second None. The name is searched for the digits anywhere in it.
// ignoreInformation silences both information messages, ignoreWarning just the warning.
ResolutionMessage ResolutionMessageFor(int width, const std::string& name, bool ignoreWarning,
                                       bool ignoreInformation) {
  const bool setting1600 = name.find("1600") != std::string::npos;
  if (width == kWide && setting1600 && !ignoreInformation) return ResolutionMessage::Information1600;
  if (width == kWide && !setting1600 && !ignoreWarning) return ResolutionMessage::Warning1600;
  if (width != kWide && setting1600 && !ignoreInformation) return ResolutionMessage::InformationOther;
  return ResolutionMessage::None;
}

COptionsPage::COptionsPage() : CPropertyPage(IDD_OPTIONS) {
  OnCommand(IDC_CONFIG_LIST, LBN_SELCHANGE, [this] { OnSelectionChanged(); });
  for (const qltools::OptionRow& row : qltools::kOptionRows) {
    // The control id is copied into each handler, because row ends with its loop iteration while
    // the handler lives on.
    OnCommand(row.control, BN_CLICKED, [this, control = row.control] { OnOptionClicked(control); });
  }
  OnCommand(IDC_SAVE_AS, BN_CLICKED, [this] { OnSaveAs(); });
  OnCommand(IDC_DELETE, BN_CLICKED, [this] { OnDelete(); });
  OnContextHelp(kHelpControls);
}

// Callers take an empty result to mean that nothing is selected.
std::string COptionsPage::SelectedName() const {
  const CListBox list = GetControl<CListBox>(IDC_CONFIG_LIST);
  return list.GetText(list.GetCurSel());
}

// Selects the entry of exactly this name (registry names compare without
// regard to case); nothing when there is none.
void COptionsPage::SelectName(const std::string& name) {
  CListBox list = GetControl<CListBox>(IDC_CONFIG_LIST);
  // A failed search yields LB_ERR, which is -1, and setting the selection to -1 clears it; a
  // missing name needs no branch of its own.
  list.SetCurSel(list.FindStringExact(-1, name.c_str()));
}

bool COptionsPage::Checked(int control) const { return GetControl<CButton>(control).GetCheck() == BST_CHECKED; }

// Also called by OnSaveAs and OnDelete to rebuild the list after the set of configurations may
// have changed. It puts the selection back on the stored name, so a caller wanting another one
// must select it afterwards.
BOOL COptionsPage::OnSetActive() {
  CListBox list = GetControl<CListBox>(IDC_CONFIG_LIST);
  list.ResetContent();
  std::vector<std::string> names;
  qltools::EnumConfigs(names);
  int widest = 0;
  const CDC dc = GetDC();
  for (const std::string& name : names) {
    // The same name can be enumerated more than once; the list shows it once, compared without
    // regard to case.
    if (list.FindStringExact(-1, name.c_str()) == LB_ERR) list.AddString(name.c_str());
    widest = std::max<int>(widest, dc.GetTextExtent(name.c_str(), static_cast<int>(name.size())).cx);
  }
  // The custom entry must be in the list even if it was not enumerated, since SaveOptionsToCustom
  // selects it.
  if (list.FindStringExact(-1, qltools::kCustomConfig) == LB_ERR) list.AddString(qltools::kCustomConfig);
  // A list box does not measure its own entries; without this extent its horizontal scroll bar
  // would not cover long names.
  list.SetHorizontalExtent(widest);
  SelectName(configName());
  // Needs the selection made just before, as it reads the name back from the list.
  LoadConfigIntoOptions();
  SetModified(FALSE);
  // The template hides both buttons, so without this permission they never appear. Whether they
  // are enabled is decided separately in LoadConfigIntoOptions.
  if (qltools::ReadDriverConfigBool("AllowUserConfigs", kUser)) {
    GetControl<CButton>(IDC_SAVE_AS).ShowWindow(SW_SHOW);
    GetControl<CButton>(IDC_DELETE).ShowWindow(SW_SHOW);
  }
  RefreshOptionControls();
  return CPropertyPage::OnSetActive();
}

void COptionsPage::LoadConfigIntoOptions() {
  const std::string name = SelectedName();
  // A leading '*' marks a built-in name: it can be saved under another name but not deleted. With
  // no selection Delete is enabled, and OnDelete returns early for that case.
  const bool builtIn = !name.empty() && name.front() == '*';
  GetControl<CButton>(IDC_SAVE_AS).EnableWindow(builtIn);
  GetControl<CButton>(IDC_DELETE).EnableWindow(!builtIn);
  for (const qltools::OptionRow& row : qltools::kOptionRows) {
    bool checked = false;
    // Lighting space is stored as text and not as a flag, so its box is checked when the text
    // begins with 'O'. With no name selected every box ends up unchecked.
    if (!name.empty() && std::string_view(row.value) == qltools::kLightingSpaceValue) {
      char text[qltools::kValueBytes];
      DWORD type = REG_NONE;
      DWORD size = sizeof text;
      checked = qltools::ReadConfigValue(name.c_str(), row.value, &type, text, &size) == ERROR_SUCCESS &&
                qltools::RegistryText(text, size).starts_with('O');
    } else if (!name.empty()) {
      checked = qltools::ReadConfigBool(name.c_str(), row.value);
    }
    GetControl<CButton>(row.control).SetCheck(checked ? BST_CHECKED : BST_UNCHECKED);
  }
  // Without texture memory both dependent boxes are disabled. With it, the MRU box is available
  // only while the no-op texture box is unchecked.
  if (QueryTextureMemory() != 0) {
    GetControl<CButton>(IDC_MRU_TEXTURE).EnableWindow(!Checked(IDC_NOOP_TEXTURE));
  } else {
    GetControl<CButton>(IDC_HW_ACCUMULATION).EnableWindow(FALSE);
    GetControl<CButton>(IDC_MRU_TEXTURE).EnableWindow(FALSE);
  }
}

void COptionsPage::RefreshOptionControls() {
  for (const qltools::OptionRow& row : qltools::kOptionRows) GetControl<CButton>(row.control).ShowWindow(SW_SHOW);
  GetControl<CButton>(IDC_PERFORMANCE).ShowWindow(SW_SHOW);
  if (Checked(IDC_NOOP_TEXTURE)) {
    GetControl<CButton>(IDC_MRU_TEXTURE).EnableWindow(FALSE);
  } else if (QueryTextureMemory() != 0) {
    GetControl<CButton>(IDC_MRU_TEXTURE).EnableWindow(TRUE);
  }
}

void COptionsPage::SaveOptionsToCustom() {
  // Selecting from code sends no LBN_SELCHANGE. If it did, OnSelectionChanged would reload the
  // boxes from the old custom values before the loop below could save them.
  SelectName(qltools::kCustomConfig);
  for (const qltools::OptionRow& row : qltools::kOptionRows) {
    if (std::string_view(row.value) == qltools::kLightingSpaceValue) {
      const bool object = Checked(row.control);
      const char* text = object ? qltools::kObjectSpaceLighting : qltools::kDefaultLighting;
      // The size of a REG_SZ includes the terminator, which sizeof counts only as long as both
      // constants are char arrays; for a pointer it would give the pointer's size.
      const DWORD size = object ? sizeof qltools::kObjectSpaceLighting : sizeof qltools::kDefaultLighting;
      qltools::WriteConfigValue(qltools::kCustomConfig, row.value, REG_SZ, text, size, kUser);
    } else {
      qltools::WriteConfigBool(qltools::kCustomConfig, row.value, Checked(row.control));
    }
  }
  // The button states that LoadConfigIntoOptions gives a '*' name, set here because the boxes are
  // not reloaded.
  GetControl<CButton>(IDC_SAVE_AS).EnableWindow(TRUE);
  GetControl<CButton>(IDC_DELETE).EnableWindow(FALSE);
}

void COptionsPage::OnOptionClicked(int control) {
  // Only switching this option on asks. For any answer but Yes the box is cleared before the save
  // below, so the custom configuration stores it as off.
  if (control == IDC_SHARED_BACK_BUFFER && Checked(control) &&
      MessageBox(kSharedBackBufferQuestion, "Warning", MB_YESNO | MB_ICONEXCLAMATION | MB_TOPMOST) != IDYES) {
    GetControl<CButton>(control).SetCheck(BST_UNCHECKED);
  }
  SaveOptionsToCustom();
  SetModified();
  RefreshOptionControls();
}

void COptionsPage::OnSelectionChanged() {
  LoadConfigIntoOptions();
  CheckResolution1600();
  SetModified();
}

void COptionsPage::CheckResolution1600() {
  bool ignoreWarning = readIgnoreFlag("IgnoreAppletWarning");
  bool ignoreInformation = readIgnoreFlag("IgnoreAppletInformation");
  switch (ResolutionMessageFor(desktopWidth(), SelectedName().substr(0, 255), ignoreWarning, ignoreInformation)) {
    case ResolutionMessage::Information1600:
      // The text ends by asking whether to go on reporting, so No is the answer that sets the
      // ignore flag.
      if (MessageBox(kInformation1600, "Information", MB_YESNO | MB_ICONINFORMATION | MB_TOPMOST) == IDNO) {
        ignoreInformation = true;
      }
      break;
    case ResolutionMessage::Warning1600:
      if (MessageBox(kWarning1600, "Warning", MB_YESNO | MB_ICONEXCLAMATION | MB_TOPMOST) == IDNO) {
        ignoreWarning = true;
      }
      break;
    case ResolutionMessage::InformationOther:
      if (MessageBox(kInformationOther, "Information", MB_YESNO | MB_ICONINFORMATION | MB_TOPMOST) == IDNO) {
        ignoreInformation = true;
      }
      break;
    case ResolutionMessage::None:
      break;
  }
  // Both flags are written on every call, even when no message was shown, so a missing flag is
  // stored as false the first time.
  qltools::WriteDriverConfigBool("IgnoreAppletWarning", ignoreWarning, kUser);
  qltools::WriteDriverConfigBool("IgnoreAppletInformation", ignoreInformation, kUser);
}

BOOL COptionsPage::OnApply() {
  // The compatibility configuration goes first so that the selection, applied after it, has the
  // last word on any value both of them set. With nothing selected it is the only one applied.
  qltools::ApplyConfig(qltools::kCompatibilityConfig);
  const std::string name = SelectedName();
  if (!name.empty()) qltools::ApplyConfig(name.c_str());
  NotifyDriverSettingsChanged();
  if (CheckStereoTiming() != 0) {
    CStereoTimingDlg(this).DoModal();
    // SetCheck sends no BN_CLICKED, so clearing the box here does not start a save to the custom
    // configuration.
    GetControl<CButton>(IDC_STEREO_SYNC).SetCheck(BST_UNCHECKED);
  }
  return TRUE;
}

void COptionsPage::OnSaveAs() {
  CSaveConfigDlg save(this);
  if (save.DoModal() != IDOK) return;
  // The question is asked only for a name that exists; declining it leaves without saving.
  if (qltools::ConfigExists(save.m_name.c_str()) && COverwriteConfigDlg(this).DoModal() != IDOK) return;
  qltools::SaveCustomConfigAs(save.m_name.c_str(), save.m_allUsers ? 1 : 0);
  // Brings the new name into the list but selects the stored one, hence the explicit selection and
  // reload that follow.
  OnSetActive();
  SelectName(save.m_name);
  LoadConfigIntoOptions();
}

void COptionsPage::OnDelete() {
  const CListBox list = GetControl<CListBox>(IDC_CONFIG_LIST);
  if (list.GetCurSel() == LB_ERR) return;
  const std::string name = SelectedName();
  // The name came from the list, so a negative answer here is taken to mean that the user may not
  // delete it.
  if (!qltools::ConfigExists(name.c_str())) {
    CAdminDeleteDlg(this).DoModal();
    return;
  }
  if (CDeleteConfigDlg(this).DoModal() != IDOK) return;
  const LONG deleted = qltools::DeleteConfig(name.c_str());
  // When the deleted configuration was the stored one, its settings are still in the boxes. They
  // are saved as the custom configuration and the stored name is changed to match, so it does not
  // refer to a deleted entry. This must precede OnSetActive, which reloads the boxes.
  if (deleted == ERROR_SUCCESS && sameName(configName(), name)) {
    SaveOptionsToCustom();
    qltools::WriteDriverConfig(qltools::kConfigValue, REG_SZ, qltools::kCustomConfig, sizeof qltools::kCustomConfig,
                               kUser);
  }
  OnSetActive();
}

}  // namespace qltab
