// Brush realization: the 8x8 patterns the pattern fills read, in the
// device's format (a monochrome pattern as eight row bytes and two colours),
// and colours dithered into a pattern.
#include <cstring>

#include "ddi_entries.h"
#include "display_driver.h"
#include "drawing_requests.h"

namespace qlnt {
namespace {

// Realizes brushes into memory attached to the BRUSHOBJ: a RealizedBrushHeader with the pixel
// bytes directly behind it. DrvRealizeBrush tries its sources in a fixed order: a dither request,
// a monochrome pattern, a pattern already in the device's format, then a conversion through
// EngCopyBits. Monochrome brushes keep eight row bytes and two translated colours in the header;
// the others hold 64 packed pixels. FALSE means that no usable brush was made.
constexpr ULONG kDitherRequest = 0x80000000;
constexpr LONG kSide = 8;

// 0 marks a format without a brush layout; DrvRealizeBrush refuses it before allocating.
ULONG bytesPerPixelOf(ULONG format) {
  switch (format) {
    case BMF_8BPP: return 1;
    case BMF_16BPP: return 2;
    case BMF_24BPP: return 3;
    case BMF_32BPP: return 4;
    default: return 0;
  }
}

// The engine owns this memory along with the brush, so no path here frees it. The result points
// just past the header, which a caller reaches again by stepping back one header.
BYTE* allocate(BRUSHOBJ* brush, ULONG pixelBytes, ULONG kind) {
  auto* header = static_cast<RealizedBrushHeader*>(BRUSHOBJ_pvAllocRbrush(brush, sizeof(RealizedBrushHeader) + pixelBytes));
  if (header == nullptr) return nullptr;
  *header = RealizedBrushHeader{kind, 0, 0, 0};
  return reinterpret_cast<BYTE*>(header + 1);
}

// lDelta is negative for a bottom-up bitmap, so the offset is computed signed.
const BYTE* rowOf(const SURFOBJ& pattern, LONG y) {
  return static_cast<const BYTE*>(pattern.pvScan0) + static_cast<std::ptrdiff_t>(y) * pattern.lDelta;
}

// Without a usable table, or with an index beyond it, the index stands for itself.
ULONG entry(const XLATEOBJ* xlate, ULONG index) {
  if (xlate == nullptr || (xlate->flXlate & XO_TABLE) == 0 || xlate->pulXlate == nullptr || index >= xlate->cEntries) {
    return index;
  }
  return xlate->pulXlate[index];
}

}  // namespace
}  // namespace qlnt

using namespace qlnt;

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG iHatch) {
  if (pbo == nullptr || psoTarget == nullptr) return FALSE;
  auto* pdev = reinterpret_cast<PDev*>(psoTarget->dhpdev);
  if (pdev == nullptr) return FALSE;
  const ULONG bytes = bytesPerPixelOf(pdev->bitmapFormat);
  if (bytes == 0) return FALSE;
  const ULONG pixelBytes = kSide * kSide * bytes;

  if ((iHatch & kDitherRequest) != 0) {
    BYTE* pixels = allocate(pbo, pixelBytes, kBrushColor);
    if (pixels == nullptr) return FALSE;
    const ULONG rgb = iHatch & 0xFFFFFF;
    if (bytes == 1) {
      DrvDitherColor(reinterpret_cast<DHPDEV>(pdev), DM_DEFAULT, rgb, reinterpret_cast<ULONG*>(pixels));
    } else {
      // Deeper modes show the colour itself.
      const ULONG pixel = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
      for (LONG i = 0; i < kSide * kSide; ++i) std::memcpy(pixels + i * bytes, &pixel, bytes);
    }
    return TRUE;
  }

  if (psoPattern == nullptr || psoPattern->pvScan0 == nullptr || psoPattern->sizlBitmap.cx != kSide ||
      psoPattern->sizlBitmap.cy != kSide) {
    return FALSE;
  }
  if (psoPattern->iBitmapFormat == BMF_1BPP) {
    BYTE* rows = allocate(pbo, pixelBytes, kBrushMono);
    if (rows == nullptr) return FALSE;
    auto* header = reinterpret_cast<RealizedBrushHeader*>(rows) - 1;
    header->background = entry(pxlo, 0);
    header->foreground = entry(pxlo, 1);
    // Eight pixels at one bit each fill one byte, so a scan's first byte is the whole row.
    for (LONG y = 0; y < kSide; ++y) rows[y] = rowOf(*psoPattern, y)[0];
    return TRUE;
  }
  BYTE* pixels = allocate(pbo, pixelBytes, kBrushColor);
  if (pixels == nullptr) return FALSE;
  const bool trivial = pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) != 0;
  // A table can be applied here to one-byte pixels; deeper pixels that need translating go on to
  // the conversion bitmap.
  if (psoPattern->iBitmapFormat == pdev->bitmapFormat && (trivial || bytes == 1)) {
    for (LONG y = 0; y < kSide; ++y) {
      const BYTE* row = rowOf(*psoPattern, y);
      BYTE* to = pixels + y * kSide * bytes;
      if (trivial) {
        std::memcpy(to, row, kSide * bytes);
      } else {
        for (LONG x = 0; x < kSide; ++x) to[x] = static_cast<BYTE>(entry(pxlo, row[x]));
      }
    }
    return TRUE;
  }
  // Any other pattern through the 8x8 conversion bitmap, its bits the
  // brush's.
  SURFOBJ* conversion = pdev->conversionSurface;
  if (conversion == nullptr) return FALSE;
  // The PDEV's conversion bitmap is shared, so each use points it at the current brush's memory
  // before the copy.
  conversion->pvBits = pixels;
  conversion->pvScan0 = pixels;
  conversion->lDelta = static_cast<LONG>(kSide * bytes);
  RECTL all{0, 0, kSide, kSide};
  POINTL origin{0, 0};
  return EngCopyBits(conversion, psoPattern, nullptr, pxlo, &all, &origin);
}
