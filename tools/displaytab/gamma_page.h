// The Gamma Correction page: three sliders (gamma x 100, 1 to 500), a swatch
// per colour previewing the correction, "Lock Sliders" and "OpenGL Only".
#pragma once

#include "classlib/dialogs.h"

namespace qltab {

// The swatch level of one colour: 255 x pow(base, 1 / g1), truncated and
// kept within 0 to 255, where g0 = applied / 100, g1 = position / 100 and
// base = 0.5 for OpenGL only, else pow(0.5, g0) (g0, g1, base and 1 / g1
// single precision, the powers double).
int SwatchLevel(int applied, int position, bool openGlOnly);

class CGammaPage : public CPropertyPage {
 public:
  CGammaPage();
  // Reads the registry at the first activation of each page window only.
  BOOL OnSetActive() override;
  // Writes the five values, asks the kernel to re-read them and shows
  // string 1 while a user colour table keeps them from taking effect.
  BOOL OnApply() override;
  int OnCreate() override;

 private:
  void PaintGammaSwatch(int colour, int position);
  void UpdateGammaEdits();
  void PlaceSwatches();
  void PaintAll();
  int Position(int colour) const;
  void OnScroll(HWND slider);

  int m_applied[3] = {100, 100, 100};
  bool m_openGlOnly = true;
  bool m_firstActivation = false;
  CWnd m_swatches[3];
};

}  // namespace qltab
