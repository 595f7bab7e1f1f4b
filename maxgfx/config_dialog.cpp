/*
 * Shows the driver settings in a dialog and stores the user's choices. Opening copies the current
 * settings into the controls, greying those that another choice or a missing extension rules out.
 * OK reads the controls back into a copy of the settings, makes that copy current for the process
 * and then writes it to the settings file. Cancel leaves both untouched.
 */
#include "config_dialog.h"

#include <qlp/dialogs.h>
#include <qlp/resources.h>

#include "gfx_process.h"
#include "gfx_window.h"
#include "settings_file.h"

namespace qlgfx {

namespace {

// kTexNearest and kTexLinear, and the three ids from kMipNone on, must stay consecutive: the
// dialog procedure adds the stored lookup value to the first id of each run.
enum ControlId : int {
  kTriStrips = 1000,
  kDualPlanes = 1001,
  kSwapModel = 1002,
  kIncrUpdate = 1003,
  kAALines = 1004,
  kTexNearest = 1006,
  kTexLinear = 1007,
  kMipNone = 1008,
  kMipNearest = 1009,
  kMipLinear = 1010,
  kTex64 = 1011,
  kTex128 = 1012,
  kTex256 = 1013,
  kTex512 = 1014,
  kBgra = 1015,
  kFullSwap = 1016,
  kWinSwap = 1018,
  kWireStrips = 1019,
  kBkg128 = 1020,
  kBkg256 = 1021,
  kBkg512 = 1022,
  kBkg1024 = 1023,
  kVertexArrays = 1025,
};

using qlp::ControlKind;
// Group boxes carry -1 because no code looks them up. The others need the ids that ConfigDlgProc
// reads and writes.
constexpr qlp::DialogControl kControls[] = {
    {-1, ControlKind::GroupBox, "Implementation-Specific Settings"},
    {kSwapModel, ControlKind::CheckBox, "Redraw Scene On Window Expose"},
    {kFullSwap, ControlKind::CheckBox, "Full Screen SwapBuffers Destroys Back Buffer"},
    {kWinSwap, ControlKind::CheckBox, "Windowed SwapBuffers Destroys Back Buffer"},
    {kTriStrips, ControlKind::CheckBox, "Use Triangle Strips"},
    {kWireStrips, ControlKind::CheckBox, "Display Wireframe Objects Using Triangle Strips"},
    {kDualPlanes, ControlKind::CheckBox, "Allow Dual Plane Support (OpenGL Extension)"},
    {kIncrUpdate, ControlKind::CheckBox, "Use Incremental Scene Updates (OpenGL Extension)"},
    {kBgra, ControlKind::CheckBox, "Use BGRA pixel format (OpenGL Extension)"},
    {kVertexArrays, ControlKind::CheckBox, "Use Generalized Vertex Arrays (OpenGL Extension)"},
    {-1, ControlKind::GroupBox, "Appearance Preferences"},
    {kAALines, ControlKind::CheckBox, "Enable Anti-aliased Lines in Wireframe Views"},
    {-1, ControlKind::GroupBox, "Background Texture Size"},
    {kBkg128, ControlKind::RadioButton, "128"},
    {kBkg256, ControlKind::RadioButton, "256"},
    {kBkg512, ControlKind::RadioButton, "512"},
    {kBkg1024, ControlKind::RadioButton, "1024"},
    {-1, ControlKind::GroupBox, "Download Texture Size"},
    {kTex64, ControlKind::RadioButton, "64"},
    {kTex128, ControlKind::RadioButton, "128"},
    {kTex256, ControlKind::RadioButton, "256"},
    {kTex512, ControlKind::RadioButton, "512"},
    {-1, ControlKind::GroupBox, "Texel Lookup"},
    {kTexNearest, ControlKind::RadioButton, "Nearest"},
    {kTexLinear, ControlKind::RadioButton, "Linear"},
    {-1, ControlKind::GroupBox, "MipMap Lookup"},
    {kMipNone, ControlKind::RadioButton, "None"},
    {kMipNearest, ControlKind::RadioButton, "Nearest"},
    {kMipLinear, ControlKind::RadioButton, "Linear"},
    {IDOK, ControlKind::PushButton, "OK"},
    {IDCANCEL, ControlKind::PushButton, "Cancel"},
};

// GetGFXWindow loads these by number: 1 is the message text and 2 its caption.
constexpr qlp::StringResource kStrings[] = {
    {1, "Display depths less than 15 bits-per-pixel (high-color) are not supported by the MAX OpenGL driver."},
    {2, "3D Studio MAX OpenGL Driver"},
};

// One size setting and its radio buttons; the default button takes every
// other value.
struct SizeChoice {
  int value;
  int button;
};
// The last entry is the fallback, so 512 stands out of numeric order here and 256 does in the list
// below. Sorting either list would change its default.
constexpr SizeChoice kBkgChoices[] = {{128, kBkg128}, {256, kBkg256}, {1024, kBkg1024}, {512, kBkg512}};
constexpr SizeChoice kTexChoices[] = {{64, kTex64}, {128, kTex128}, {512, kTex512}, {256, kTex256}};

// An unlisted size falls through to the last entry: a background size of 300 selects the 512
// button. The list must not be empty.
int buttonFor(std::span<const SizeChoice> choices, int value) {
  for (const SizeChoice& c : choices) {
    if (c.value == value) return c.button;
  }
  return choices.back().button;
}

// The reverse of buttonFor. With no button checked it answers the last entry's value, so the
// setting always ends up as one of the listed sizes.
int valueFor(HWND dialog, std::span<const SizeChoice> choices) {
  for (const SizeChoice& c : choices) {
    if (IsDlgButtonChecked(dialog, c.button) == BST_CHECKED) return c.value;
  }
  return choices.back().value;
}

void check(HWND dialog, int id, int value) { CheckDlgButton(dialog, id, value != 0 ? BST_CHECKED : BST_UNCHECKED); }
// Yields exactly 1 or 0, the form in which the settings are stored.
int checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0; }
void enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

}  // namespace

void registerGfxResources(HMODULE module) {
  qlp::registerStringTable(module, kStrings);
  qlp::registerDialog(module, {kConfigDialog, "Configure OpenGL", 221, 306, kControls});
}

void unregisterGfxResources(HMODULE module) {
  qlp::registerStringTable(module, {});
  qlp::unregisterDialogs(module);
}

INT_PTR ConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  // Before the probe has run this reports no extensions, so the four extension boxes are greyed
  // and OK stores 0 for them.
  const GfxExtensions ext = probedExtensions();
  if (message == WM_INITDIALOG) {
    const GfxSettings s = currentSettings();
    check(dialog, kSwapModel, s.caps[kCapSwapModel]);
    check(dialog, kFullSwap, s.destructiveFullSwap);
    check(dialog, kWinSwap, s.destructiveWinSwap);
    check(dialog, kTriStrips, s.caps[kCapTriStrips]);
    check(dialog, kWireStrips, s.caps[kCapWireStrips]);
    check(dialog, kDualPlanes, s.caps[kCapDualPlanes]);
    check(dialog, kIncrUpdate, s.caps[kCapIncrUpdate]);
    check(dialog, kBgra, s.bgraExt);
    check(dialog, kVertexArrays, s.caps[kCapVertexArrays]);
    check(dialog, kAALines, s.caps[kCapAALines]);
    // Redrawing on expose already makes queryCapability report a redraw, so the two
    // destructive-swap choices would add nothing and are greyed.
    enable(dialog, kFullSwap, s.caps[kCapSwapModel] == 0);
    enable(dialog, kWinSwap, s.caps[kCapSwapModel] == 0);
    // Wireframe strips can be chosen only while triangle strips are on; the kTriStrips case below
    // keeps this in step as the user clicks.
    enable(dialog, kWireStrips, s.caps[kCapTriStrips] != 0);
    enable(dialog, kDualPlanes, ext.bufferRegions);
    enable(dialog, kIncrUpdate, ext.swapHint);
    enable(dialog, kBgra, ext.bgra);
    enable(dialog, kVertexArrays, ext.vertexArray);
    // A size with no button of its own shows as the default, and pressing OK then stores that
    // default in its place.
    check(dialog, buttonFor(kBkgChoices, s.bkgSize), 1);
    check(dialog, buttonFor(kTexChoices, s.texSize), 1);
    // The range test keeps an odd stored value from ticking an unrelated control. A lookup of 1
    // gives 1006 + 1 = 1007, kTexLinear; out of range, no button is ticked.
    if (s.texLookup == 0 || s.texLookup == 1) check(dialog, kTexNearest + s.texLookup, 1);
    if (s.mmLookup >= 0 && s.mmLookup <= 2) check(dialog, kMipNone + s.mmLookup, 1);
    // TRUE lets the system give the keyboard focus to the first control that takes it.
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case kTriStrips:
      // Greying a box leaves its tick alone, so OK still stores the tick of a greyed wireframe or
      // destructive-swap box.
      enable(dialog, kWireStrips, checked(dialog, kTriStrips) != 0);
      return TRUE;
    case kSwapModel:
      enable(dialog, kFullSwap, checked(dialog, kSwapModel) == 0);
      enable(dialog, kWinSwap, checked(dialog, kSwapModel) == 0);
      return TRUE;
    case IDOK: {
      // Starts from the current settings so that fields without a control keep their values.
      GfxSettings s = currentSettings();
      s.caps[kCapSwapModel] = checked(dialog, kSwapModel);
      s.destructiveFullSwap = checked(dialog, kFullSwap);
      s.destructiveWinSwap = checked(dialog, kWinSwap);
      s.caps[kCapTriStrips] = checked(dialog, kTriStrips);
      s.caps[kCapWireStrips] = checked(dialog, kWireStrips);
      s.caps[kCapAALines] = checked(dialog, kAALines);
      // A missing extension forces its setting to 0 whatever the box shows, so a 1 loaded earlier
      // is lost once the user presses OK.
      s.caps[kCapDualPlanes] = ext.bufferRegions ? checked(dialog, kDualPlanes) : 0;
      s.caps[kCapIncrUpdate] = ext.swapHint ? checked(dialog, kIncrUpdate) : 0;
      s.caps[kCapVertexArrays] = ext.vertexArray ? checked(dialog, kVertexArrays) : 0;
      s.bgraExt = ext.bgra ? checked(dialog, kBgra) : 0;
      s.bkgSize = valueFor(dialog, kBkgChoices);
      s.texSize = valueFor(dialog, kTexChoices);
      // Only the linear button is read: nearest, or no choice at all, gives 0.
      s.texLookup = checked(dialog, kTexLinear);
      // Maps the buttons back to 0 for none, 1 for nearest and 2 for linear, the same offsets used
      // when the dialog opened.
      s.mmLookup = checked(dialog, kMipNearest) != 0 ? 1 : checked(dialog, kMipLinear) != 0 ? 2 : 0;
      replaceSettings(s);
      SaveGfxSettings(s, GetGfxIniPath());
      // The 1 becomes the result of DialogBoxParamA, by which configure tells OK from Cancel.
      EndDialog(dialog, 1);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// Slot 5. The dialog runs only once the settings are loaded, so that OK
// never writes the values the plug-in starts with over the user's file.
int OglGfxWindow::configure(HWND parent) {
  // Without a parent no dialog appears: the line and texture filter settings now in force are
  // queued for the render thread, and 0 is returned.
  if (parent == nullptr) {
    const GfxSettings s = currentSettings();
    queueOp(GfxOp::AntiAliasedLines, s.caps[kCapAALines]);
    queueOp(GfxOp::TextureFilters, s.texLookup, s.mmLookup);
    return 0;
  }
  if (!settingsLoaded()) return 0;
  const INT_PTR result = DialogBoxParamA(gfxProcess().module.load(), MAKEINTRESOURCEA(kConfigDialog), parent,
                                         &ConfigDlgProc, reinterpret_cast<LPARAM>(this));
  // Cancel gives 0 and a dialog that could not be created gives 0 or -1, so all of these answer 0.
  return result == 1 ? 1 : 0;
}

}  // namespace qlgfx
