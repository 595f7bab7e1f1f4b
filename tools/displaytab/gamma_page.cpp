// The Gamma Correction page.
#include "gamma_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "config_store.h"
#include "display_device.h"
#include "resources.h"
#include "saturating_int.h"
#include "win32/message_box.h"

namespace qltab {
namespace {

// Previews and stores a gamma value for each colour. The first activation of a page window reads
// the registry into the sliders and m_applied; after that the sliders hold the pending values and
// m_applied the stored ones. Scrolling repaints the swatches from both, and Apply writes the
// slider positions to the registry and copies them to m_applied. A kColours row ties a slider to
// its edit, registry value and swatch, and its index also serves m_applied and m_swatches, so the
// order of the rows must match there.
struct Colour {
  int slider;
  int edit;
  const char* value;
  RECT swatch;  // dialog units
  int shift;    // of the level within the COLORREF
};
constexpr Colour kColours[3] = {
    {IDC_RED_SLIDER, IDC_RED_EDIT, "GammaRed", {50, 12, 82, 42}, 0},
    {IDC_GREEN_SLIDER, IDC_GREEN_EDIT, "GammaGreen", {126, 12, 182, 42}, 8},
    {IDC_BLUE_SLIDER, IDC_BLUE_EDIT, "GammaBlue", {203, 12, 267, 42}, 16},
};
constexpr int kLowest = 1;
constexpr int kHighest = 500;
constexpr DWORD kDefaultGamma = 100;
// Room for a flag's text with its terminator: "TRUE" takes 5 bytes, "FALSE" 6.
constexpr DWORD kFlagBytes = 7;
constexpr int kUser = 0;

// A flag read as a whole text; nullopt when nothing was read.
std::optional<bool> readExactTrue(const char* name) {
  char text[kFlagBytes];
  DWORD type = REG_NONE;
  DWORD size = sizeof text;
  // nullopt leaves the default to the caller, which differs per flag: LockSliders falls back to
  // true, GammaAffectGdi to false.
  if (qltools::ReadDriverConfig(name, &type, text, &size, kUser) != ERROR_SUCCESS || size == 0) return std::nullopt;
  return qltools::RegistryText(text, size) == "TRUE";
}

// A gamma value: a 4-byte REG_DWORD, else the default.
int readGamma(const char* name) {
  DWORD value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  if (qltools::ReadDriverConfig(name, &type, &value, &size, kUser) != ERROR_SUCCESS || type != REG_DWORD ||
      size != sizeof value) {
    return static_cast<int>(kDefaultGamma);
  }
  return static_cast<int>(value);
}

}  // namespace

// With applied 100 and position 200, base is 0.5 and the exponent 0.5, so 255 x 0.7071 gives 180.
// With applied 200 as well, base falls to 0.25 and the level is back at 127; for OpenGL only it
// stays 180. The position must not be 0, which the slider's lower bound of 1 ensures.
int SwatchLevel(int applied, int position, bool openGlOnly) {
  const float g0 = static_cast<float>(applied) / 100.0f;
  const float g1 = static_cast<float>(position) / 100.0f;
  const float base = openGlOnly ? 0.5f : static_cast<float>(std::pow(0.5, static_cast<double>(g0)));
  const float exponent = 1.0f / g1;
  const double level = 255.0 * std::pow(static_cast<double>(base), static_cast<double>(exponent));
  // A stored value above 0x7FFFFFFF makes applied negative and the level huge; casting such a
  // double straight to int would be undefined.
  return std::clamp(qlSaturatingInt32(level), 0, 255);
}

CGammaPage::CGammaPage() : CPropertyPage(IDD_GAMMA) {
  OnMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
    // Nothing is drawn through this DC, but constructing it validates the page; otherwise Windows
    // would keep sending WM_PAINT.
    CPaintDC paint(this);
    PlaceSwatches();
    PaintAll();
    return 0;
  });
  OnMessage(WM_VSCROLL, [this](WPARAM, LPARAM lParam) -> LRESULT {
    // A trackbar passes its own window handle in lParam, which is how OnScroll tells the sliders
    // apart.
    OnScroll(reinterpret_cast<HWND>(lParam));
    return 0;
  });
  OnCommand(IDC_LOCK_SLIDERS, BN_CLICKED, [this] {
    SetModified();
    // Red leads: positions 120, 100 and 90 all become 120.
    const int red = Position(0);
    GetControl<CSliderCtrl>(IDC_GREEN_SLIDER).SetPos(red);
    GetControl<CSliderCtrl>(IDC_BLUE_SLIDER).SetPos(red);
    PaintAll();
  });
  // m_openGlOnly stays as it is until OnApply, so the swatches keep showing the applied mode.
  OnCommand(IDC_OPENGL_ONLY, BN_CLICKED, [this] { SetModified(); });
  static constexpr int kHelp[] = {IDC_LOCK_SLIDERS, IDC_OPENGL_ONLY, IDC_GREEN_SLIDER, IDC_RED_SLIDER,
                                  IDC_BLUE_SLIDER,  IDC_RED_EDIT,    IDC_GREEN_EDIT,   IDC_BLUE_EDIT};
  OnContextHelp(kHelp);
}

int CGammaPage::OnCreate() {
  for (CWnd& swatch : m_swatches) {
    // The empty rectangle is enough here because each WM_PAINT runs PlaceSwatches before painting.
    if (!swatch.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, IDC_SWATCH)) return -1;
  }
  // The page object outlives its window, so each new window must ask for a fresh read of the
  // registry.
  m_firstActivation = true;
  return 0;
}

BOOL CGammaPage::OnSetActive() {
  // Later activations leave the sliders alone, so changing tabs does not discard values not yet
  // applied.
  if (!m_firstActivation) return TRUE;
  m_firstActivation = false;
  // The range has to come before the positions: a trackbar starts with 0 to 100 and would cut a
  // stored 250 down to 100.
  for (const Colour& colour : kColours) GetControl<CSliderCtrl>(colour.slider).SetRange(kLowest, kHighest, FALSE);
  for (int i = 0; i < 3; ++i) {
    m_applied[i] = readGamma(kColours[i].value);
    GetControl<CSliderCtrl>(kColours[i].slider).SetPos(m_applied[i]);
  }
  GetControl<CButton>(IDC_LOCK_SLIDERS).SetCheck(readExactTrue("LockSliders").value_or(true) ? BST_CHECKED : BST_UNCHECKED);
  // The registry holds the opposite sense of the box: GammaAffectGdi TRUE means OpenGL Only is
  // unchecked.
  m_openGlOnly = !readExactTrue("GammaAffectGdi").value_or(false);
  GetControl<CButton>(IDC_OPENGL_ONLY).SetCheck(m_openGlOnly ? BST_CHECKED : BST_UNCHECKED);
  return CPropertyPage::OnSetActive();
}

BOOL CGammaPage::OnApply() {
  const bool lock = GetControl<CButton>(IDC_LOCK_SLIDERS).GetCheck() == BST_CHECKED;
  const bool openGlOnly = GetControl<CButton>(IDC_OPENGL_ONLY).GetCheck() == BST_CHECKED;
  qltools::WriteDriverConfigBool("LockSliders", lock, kUser);
  qltools::WriteDriverConfigBool("GammaAffectGdi", !openGlOnly, kUser);
  m_openGlOnly = openGlOnly;
  for (int i = 0; i < 3; ++i) {
    const auto position = static_cast<DWORD>(Position(i));
    qltools::WriteDriverConfig(kColours[i].value, REG_DWORD, &position, sizeof position, kUser);
    m_applied[i] = static_cast<int>(position);
  }
  // Notified only after all five values are written, so a re-read finds the new ones. On -1 they
  // stay stored and the message is shown.
  if (NotifyDriverSettingsChanged() == -1) {
    const std::string text = TabString(IDS_USER_COLOR_MAP, kUserColorMapText);
    MessageBox(text.c_str(), qltools::kDisplayPropertiesCaption, MB_OK);
  }
  PaintAll();
  return TRUE;
}

int CGammaPage::Position(int colour) const { return GetControl<CSliderCtrl>(kColours[colour].slider).GetPos(); }

void CGammaPage::PaintGammaSwatch(int colour, int position) {
  const int level = SwatchLevel(m_applied[colour], position, m_openGlOnly);
  // A COLORREF keeps red in the lowest byte, so a green level of 127 shifted by 8 becomes 0x7F00.
  const CBrush brush(static_cast<COLORREF>(level) << kColours[colour].shift);
  CClientDC dc(&m_swatches[colour]);
  RECT rect;
  m_swatches[colour].GetClientRect(&rect);
  dc.FillRect(&rect, &brush);
}

void CGammaPage::UpdateGammaEdits() {
  for (int i = 0; i < 3; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.2f", Position(i) / 100.0);
    CEdit edit = GetControl<CEdit>(kColours[i].edit);
    // Selecting the whole text makes ReplaceSel overwrite the old figure instead of inserting at
    // the caret. Position 250 shows as "2.50".
    edit.SetSel(0, -1);
    edit.ReplaceSel(text);
  }
}

void CGammaPage::PlaceSwatches() {
  for (int i = 0; i < 3; ++i) {
    RECT rect = kColours[i].swatch;
    MapDialogRect(&rect);
    m_swatches[i].SetWindowPos(HWND_TOP, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0);
  }
}

void CGammaPage::PaintAll() {
  for (int i = 0; i < 3; ++i) PaintGammaSwatch(i, Position(i));
  UpdateGammaEdits();
}

void CGammaPage::OnScroll(HWND slider) {
  const auto moved = std::find_if(std::begin(kColours), std::end(kColours), [&](const Colour& colour) {
    return GetDlgItem(colour.slider) == slider;
  });
  if (moved == std::end(kColours)) return;
  SetModified();
  const int index = static_cast<int>(moved - std::begin(kColours));
  const int position = Position(index);
  PaintGammaSwatch(index, position);
  if (GetControl<CButton>(IDC_LOCK_SLIDERS).GetCheck() == BST_CHECKED) {
    for (int i = 0; i < 3; ++i) {
      if (i == index) continue;
      // SetPos sends no WM_VSCROLL, so this cannot re-enter OnScroll, and the other swatches have
      // to be painted here.
      GetControl<CSliderCtrl>(kColours[i].slider).SetPos(position);
      PaintGammaSwatch(i, position);
    }
  }
  UpdateGammaEdits();
}

}  // namespace qltab
