// The device palette at 8 bits per pixel and the gamma ramps above it, both
// loaded through the 2D module.
#include <algorithm>

#include "ddi_entries.h"
#include "display_driver.h"

namespace {

constexpr ULONG kPaletteEntries = 256;
// The ramp's three tables of 256 16-bit values, one after the other.
constexpr std::size_t kRampTableUnits = 256;

}  // namespace

using namespace qlnt;

BOOL DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG, ULONG iStart, ULONG cColors) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr || pdev->paletteEntries == nullptr || iStart >= kPaletteEntries) return FALSE;
  const ULONG count = std::min(cColors, kPaletteEntries - iStart);
  PALETTEENTRY* entries = pdev->paletteEntries;
  PALOBJ_cGetColors(ppalo, iStart, count, reinterpret_cast<ULONG*>(entries + iStart));
  BoardInfo& info = pdev->board->info;
  Device2dPdev& device = pdev->device2d;
  if (info.hardwarePalette == entries) {
    device.ops.setPalette(&device, iStart, count, entries + iStart);
  } else {
    device.ops.setPalette(&device, 0, kPaletteEntries, entries);
    info.hardwarePalette = entries;
  }
  return TRUE;
}

BOOL DrvIcmSetDeviceGammaRamp(DHPDEV dhpdev, ULONG iFormat, LPVOID lpRamp) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr || lpRamp == nullptr) return TRUE;
  Device2dPdev& device = pdev->device2d;
  if (iFormat == IGRF_RGB_256WORDS && device.ops.setGammaRamp != nullptr) {
    const auto* red = static_cast<const USHORT*>(lpRamp);
    device.ops.setGammaRamp(&device, red, red + kRampTableUnits, red + 2 * kRampTableUnits);
  }
  return TRUE;
}
