// The tab's dialog templates and string table.
#include "resources.h"

#include <span>

#include "config_store.h"
#include "options.h"
#include "qlp/dialog_windows.h"
#include "qlp/resources.h"

namespace qltab {
namespace {

using qlp::ui::ControlKind;
using qlp::ui::ControlTemplate;
using qlp::ui::DialogTemplate;

// Holds the dialogs and strings as constant tables and registers them for a module, so that pages
// and dialogs can be created by template id. registerResources passes on either the tables or
// empty spans, and TabString reads a string back through the application object's module handle.
// In a control row the two flags before the bitmap id are the initial visible and enabled states,
// and the rectangle is left, top, right, bottom. The page and dialog classes rely on those initial
// states and change them at run time.
constexpr ControlTemplate kLogo{-1, ControlKind::Bitmap, nullptr, 0, true, true, IDB_LOGO, {0, 190, 92, 213}};

// LBS_NOTIFY makes the list send LBN_SELCHANGE, without which choosing a configuration would not
// load its boxes. Because LBS_SORT decides positions, entries are looked up by name and not by a
// remembered index. The macro adds one check box per row of QL_OPTION_ROWS; just two of them start
// visible, and RefreshOptionControls shows the rest together with the Performance frame.
constexpr ControlTemplate kOptionsControls[] = {
    {-1, ControlKind::GroupBox, "Application", 0, true, true, 0, {7, 7, 120, 180}},
    {IDC_CONFIG_LIST, ControlKind::ListBox, nullptr, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL, true, true, 0,
     {14, 20, 113, 150}},
    {IDC_PERFORMANCE, ControlKind::GroupBox, "Performance", 0, false, true, 0, {127, 7, 246, 90}},
    {IDC_FEATURES, ControlKind::GroupBox, "Features", 0, true, true, 0, {127, 95, 246, 180}},
    {IDC_SAVE_AS, ControlKind::PushButton, "Save As", 0, false, true, 0, {14, 156, 60, 170}},
    {IDC_DELETE, ControlKind::PushButton, "Delete", 0, false, true, 0, {66, 156, 112, 170}},
#define QL_OPTION_BOX(control, text, value, reader) \
  {control, ControlKind::CheckBox, text, 0, control == IDC_OBJECT_LIGHTING || control == IDC_OPTIMIZE_DL, true, 0, {}},
    QL_OPTION_ROWS(QL_OPTION_BOX)
#undef QL_OPTION_BOX
    kLogo,
};

// The colour swatches are not in this table: CGammaPage creates them as child windows and places
// them from the rectangles in kColours, so moving a slider here does not move its swatch. The
// edits are read-only to the user but still accept the text the page puts in.
constexpr ControlTemplate kGammaControls[] = {
    {1026, ControlKind::Bitmap, nullptr, 0, true, true, IDB_RED, {18, 50, 42, 74}},
    {1025, ControlKind::Bitmap, nullptr, 0, true, true, IDB_GREEN, {94, 50, 118, 74}},
    {1024, ControlKind::Bitmap, nullptr, 0, true, true, IDB_BLUE, {171, 50, 195, 74}},
    {IDC_RED_SLIDER, ControlKind::Trackbar, nullptr, TBS_VERT | TBS_NOTICKS, true, true, 0, {41, 80, 61, 160}},
    {IDC_GREEN_SLIDER, ControlKind::Trackbar, nullptr, TBS_VERT | TBS_NOTICKS, true, true, 0, {118, 80, 138, 160}},
    {IDC_BLUE_SLIDER, ControlKind::Trackbar, nullptr, TBS_VERT | TBS_NOTICKS, true, true, 0, {195, 80, 215, 160}},
    {IDC_RED_EDIT, ControlKind::Edit, nullptr, ES_READONLY, true, true, 0, {30, 164, 70, 176}},
    {IDC_GREEN_EDIT, ControlKind::Edit, nullptr, ES_READONLY, true, true, 0, {107, 164, 147, 176}},
    {IDC_BLUE_EDIT, ControlKind::Edit, nullptr, ES_READONLY, true, true, 0, {184, 164, 224, 176}},
    {IDC_LOCK_SLIDERS, ControlKind::CheckBox, "Lock Sliders", 0, true, true, 0, {18, 180, 90, 190}},
    {IDC_OPENGL_ONLY, ControlKind::CheckBox, "OpenGL Only", 0, true, true, 0, {120, 180, 190, 190}},
    kLogo,
};

// Rows with id -1 are fixed labels that cannot be told apart by id, so a text that has to change
// at run time needs an id of its own. The horizontal scroll bar on the multiline edit keeps long
// lines unwrapped.
constexpr ControlTemplate kAboutControls[] = {
    {IDC_BANNER, ControlKind::Bitmap, nullptr, SS_SUNKEN, true, true, IDB_BANNER_KQC, {7, 7, 165, 32}},
    {IDC_DRIVER_VERSION, ControlKind::Static, "Driver Version:  KQ.00.00.00", 0, true, true, 0, {7, 40, 160, 48}},
    {1006, ControlKind::Static, "Video Memory : 18 Megabytes", 0, true, true, 0, {7, 50, 160, 58}},
    {-1, ControlKind::Static, "OpenGL Compliance : 1.1", 0, true, true, 0, {7, 60, 160, 68}},
    {IDC_TEXTURE_MAPPING, ControlKind::Static, "Hardware Texture Mapping : Not Installed", 0, true, true, 0,
     {7, 70, 200, 78}},
    {IDC_TEXTURE_MEMORY, ControlKind::Static, "Texture Memory : 16 Megabytes", 0, true, true, 0, {7, 80, 200, 88}},
    {-1, ControlKind::Static, "Other Information", 0, true, true, 0, {7, 94, 100, 102}},
    {IDC_RELEASE_NOTES, ControlKind::Edit, nullptr, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL, true, true, 0,
     {7, 104, 246, 170}},
    {IDC_SYSTEM_INFORMATION, ControlKind::PushButton, "System Information", 0, true, true, 0, {170, 176, 246, 190}},
    kLogo,
};

// The last box concerns the creating and deleting of user configurations, which the Options page
// makes depend on AllowUserConfigs before it shows Save As and Delete.
constexpr ControlTemplate kAdministratorControls[] = {
    {-1, ControlKind::GroupBox, nullptr, 0, true, true, 0, {7, 7, 246, 80}},
    {IDC_ALLOW_GAMMA, ControlKind::CheckBox, "Allow users access to \"Gamma\" page.", 0, true, true, 0, {14, 20, 240, 30}},
    {IDC_ALLOW_OPTIONS, ControlKind::CheckBox, "Allow users access to \"Options\" page.", 0, true, true, 0,
     {14, 40, 240, 50}},
    {IDC_ALLOW_USER_CONFIGS, ControlKind::CheckBox, "Allow users to create and delete user configurations.", 0, true,
     true, 0, {14, 60, 240, 70}},
    kLogo,
};

constexpr ControlTemplate kDevelopmentControls[] = {
    {IDC_RELOAD_KERNEL, ControlKind::PushButton, "Reload Kernel Driver", 0, true, true, 0, {7, 7, 246, 180}},
    kLogo,
};

// OK starts disabled because the name starts empty; OnNameChanged enables it once the name can be
// saved. The all-users box starts hidden until OnInitDialog shows it to an administrator. Ids 1
// and 2 are IDOK and IDCANCEL.
constexpr ControlTemplate kSaveControls[] = {
    {-1, ControlKind::Static, "Enter the name of the new configuration", 0, true, true, 0, {7, 7, 180, 15}},
    {IDC_CONFIG_NAME, ControlKind::Edit, nullptr, 0, true, true, 0, {7, 18, 180, 30}},
    {IDC_ALL_USERS, ControlKind::CheckBox, "Create config for all users", 0, false, true, 0, {7, 34, 180, 44}},
    {1, ControlKind::PushButton, "OK", BS_DEFPUSHBUTTON, true, false, 0, {190, 7, 240, 21}},
    {2, ControlKind::PushButton, "Cancel", 0, true, true, 0, {190, 25, 240, 39}},
};

// OnSaveAs goes on only for IDOK, which is id 1, so Cancel keeps the existing configuration.
// BS_DEFPUSHBUTTON makes Enter press OK.
constexpr ControlTemplate kOverwriteControls[] = {
    {-1, ControlKind::Static, "The configuration name already exists. Do you want to overwrite the config?", 0, true,
     true, 0, {7, 7, 180, 30}},
    {1, ControlKind::PushButton, "OK", BS_DEFPUSHBUTTON, true, true, 0, {190, 7, 240, 21}},
    {2, ControlKind::PushButton, "Cancel", 0, true, true, 0, {190, 25, 240, 39}},
};

// OnDelete also goes on only when the result is id 1.
constexpr ControlTemplate kDeleteControls[] = {
    {-1, ControlKind::Static, "Are you sure you want to delete the selected configuration?", 0, true, true, 0,
     {7, 7, 180, 30}},
    {1, ControlKind::PushButton, "OK", BS_DEFPUSHBUTTON, true, true, 0, {190, 7, 240, 21}},
    {2, ControlKind::PushButton, "Cancel", 0, true, true, 0, {190, 25, 240, 39}},
};

// A single button, as this is a refusal; OnDelete ignores the result and returns.
constexpr ControlTemplate kAdminDeleteControls[] = {
    {-1, ControlKind::Static, "Only an administrator can delete the selected configuration!", 0, true, true, 0,
     {7, 7, 180, 30}},
    {1, ControlKind::PushButton, "OK", BS_DEFPUSHBUTTON, true, true, 0, {190, 7, 240, 21}},
};

// Shown by the Options page's OnApply when the stereo timing check returns nonzero.
constexpr ControlTemplate kStereoControls[] = {
    {-1, ControlKind::Static,
     "The Brevane KQc  cannot support stereo timing when the screen resolution is set to 1600x1200.  Please select a "
     "lower screen resolution if you wish to enable stereo timing.",
     0, true, true, 0, {7, 7, 180, 50}},
    {1, ControlKind::PushButton, "OK", BS_DEFPUSHBUTTON, true, true, 0, {190, 7, 240, 21}},
};

// Each id must be the one a page or dialog constructor passes, such as IDD_GAMMA in CGammaPage.
// The length of a control list is taken from its array, so adding a control needs no count
// changed.
constexpr DialogTemplate kDialogs[] = {
    {IDD_OPTIONS, "Options", kOptionsControls},
    {IDD_GAMMA, "Gamma Correction", kGammaControls},
    {IDD_ABOUT, "About", kAboutControls},
    {IDD_ADMINISTRATOR, "Administrator", kAdministratorControls},
    {IDD_DEVELOPMENT, "Development Only", kDevelopmentControls},
    {IDD_SAVE_CONFIG, "Save Configuration", kSaveControls},
    {IDD_OVERWRITE_CONFIG, "Save Configuration", kOverwriteControls},
    {IDD_DELETE_CONFIG, "Delete Configuration", kDeleteControls},
    {IDD_ADMIN_DELETE, "Delete Configuration", kAdminDeleteControls},
    {IDD_STEREO_TIMING, "Stereo timing error", kStereoControls},
};

// The gamma page passes the same constant as its fallback to TabString, so the user sees the same
// wording whether or not the table can be read.
constexpr qlp::StringResource kStrings[] = {
    {IDS_USER_COLOR_MAP, kUserColorMapText},
    {IDS_NOT_ADMINISTRATOR, qltools::kNotAdministratorText},
};

}  // namespace

// With on false the same two calls are made with empty spans in place of the tables. A span only
// refers to its elements, so the tables need static storage to stay valid after this returns.
void registerResources(HMODULE module, bool on) {
  qlp::ui::registerDialogTemplates(module, on ? std::span<const DialogTemplate>(kDialogs)
                                              : std::span<const DialogTemplate>());
  qlp::registerStringTable(module, on ? std::span<const qlp::StringResource>(kStrings)
                                      : std::span<const qlp::StringResource>());
}

}  // namespace qltab

#include "display_tab_app.h"
#include "win32/modules.h"

namespace qltab {

// The fallback must not be null, since it is turned into a std::string.
std::string TabString(UINT id, const char* fallback) {
  char text[1024];
  CDisplayTabApp* app = TheApp();
  // LoadStringA returns the number of characters copied, 0 when there is no such string, and cuts
  // a longer one to 1023 plus the terminator. The handle must be the library's own: a null one
  // would search the program that loaded it.
  if (app != nullptr && LoadStringA(app->m_hInstance, id, text, sizeof text) > 0) return text;
  return fallback;
}

}  // namespace qltab
