// Offscreen memory claims. The kernel OpenGL extension claims the video
// memory the mode leaves free while it has windows; the count is kept here,
// and the offscreen heap of GDI's device bitmaps follows it once device
// bitmaps live in video memory.
#include "display_driver.h"

namespace qlnt {

void ClaimOffscreenMemory(PDev* pdev, LONG delta) {
  if (pdev == nullptr) return;
  pdev->board->glClaimCount += delta;
}

}  // namespace qlnt
