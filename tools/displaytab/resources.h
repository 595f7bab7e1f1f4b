// The tab's resources: dialog numbers, control identifiers, bitmaps, icon and
// strings, and the tables registered under the image's module handle.
#pragma once

#include <string>

#include "win32/types.h"

namespace qltab {

// Dialogs.
inline constexpr UINT IDD_OPTIONS = 129;
inline constexpr UINT IDD_GAMMA = 130;
inline constexpr UINT IDD_SAVE_CONFIG = 139;
inline constexpr UINT IDD_ABOUT = 143;
inline constexpr UINT IDD_DELETE_CONFIG = 144;
inline constexpr UINT IDD_ADMIN_DELETE = 145;
inline constexpr UINT IDD_ADMINISTRATOR = 147;
inline constexpr UINT IDD_OVERWRITE_CONFIG = 148;
inline constexpr UINT IDD_DEVELOPMENT = 150;
inline constexpr UINT IDD_STEREO_TIMING = 154;

// Bitmaps and the page icon.
inline constexpr UINT IDB_LOGO = 134;
inline constexpr UINT IDI_PAGE = 135;
inline constexpr UINT IDB_RED = 136;
inline constexpr UINT IDB_BANNER_KQC = 137;
inline constexpr UINT IDB_GREEN = 138;
inline constexpr UINT IDB_BLUE = 139;
inline constexpr UINT IDB_BANNER_KQB = 140;
inline constexpr UINT IDB_BANNER_KQA = 141;

// Strings.
inline constexpr UINT IDS_USER_COLOR_MAP = 1;
inline constexpr UINT IDS_NOT_ADMINISTRATOR = 2;
inline constexpr char kUserColorMapText[] =
    "A user defined color map has been installed on this system,\nwhich prevents the driver from updating the color "
    "map with\nthe current gamma settings. Please reboot to remove the\nuser defined color map.";

// Options page.
inline constexpr int IDC_CONFIG_LIST = 1003;
inline constexpr int IDC_PERFORMANCE = 1001;
inline constexpr int IDC_FEATURES = 1011;
inline constexpr int IDC_SAVE_AS = 1005;
inline constexpr int IDC_DELETE = 1006;
inline constexpr int IDC_NOOP_TEXTURE = 3012;
inline constexpr int IDC_MRU_TEXTURE = 3013;
inline constexpr int IDC_OBJECT_LIGHTING = 3016;
inline constexpr int IDC_OPTIMIZE_DL = 1012;
inline constexpr int IDC_STEREO_SYNC = 3011;
inline constexpr int IDC_HW_ACCUMULATION = 3015;
inline constexpr int IDC_SHARED_BACK_BUFFER = 3017;
// Save dialog.
inline constexpr int IDC_CONFIG_NAME = 1029;
inline constexpr int IDC_ALL_USERS = 1007;

// Gamma page.
inline constexpr int IDC_RED_SLIDER = 1022;
inline constexpr int IDC_GREEN_SLIDER = 1021;
inline constexpr int IDC_BLUE_SLIDER = 1023;
inline constexpr int IDC_RED_EDIT = 1028;
inline constexpr int IDC_GREEN_EDIT = 1029;
inline constexpr int IDC_BLUE_EDIT = 1030;
inline constexpr int IDC_LOCK_SLIDERS = 1007;
inline constexpr int IDC_OPENGL_ONLY = 1008;
inline constexpr int IDC_SWATCH = 10000;

// About page.
inline constexpr int IDC_BANNER = 1010;
inline constexpr int IDC_DRIVER_VERSION = 1009;
inline constexpr int IDC_TEXTURE_MAPPING = 1002;
inline constexpr int IDC_TEXTURE_MEMORY = 1007;
inline constexpr int IDC_RELEASE_NOTES = 1017;
inline constexpr int IDC_SYSTEM_INFORMATION = 1013;

// Administrator and Development Only pages.
inline constexpr int IDC_ALLOW_GAMMA = 1007;
inline constexpr int IDC_ALLOW_OPTIONS = 1008;
inline constexpr int IDC_ALLOW_USER_CONFIGS = 1009;
inline constexpr int IDC_RELOAD_KERNEL = 1008;

// Registers the dialogs and strings under the module; unregisters them when
// `on` is false.
void registerResources(HMODULE module, bool on);

}  // namespace qltab

namespace qltab {
// String `id` of the tab's table, or the fallback when it cannot be loaded.
std::string TabString(UINT id, const char* fallback);
}  // namespace qltab
