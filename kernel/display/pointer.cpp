// The hardware pointer as GDI sets and moves it: monochrome pointers, and
// colour pointers of 32 x 32 at 32 bits per pixel that convert to the
// cursor's two planes (at most two colours, no inverting pixels).
#include <cstring>

#include "ddi_entries.h"
#include "talvor2d_drawing.h"

using namespace qlnt;

namespace {

constexpr LONG kColorSide = 32;
constexpr LONG kMaxMaskWidth = 64;
constexpr LONG kMaxMaskHeight = 128;
constexpr ULONG kTopDownFlags = kPointerShown;
constexpr ULONG kBottomUpFlags = kPointerShown | kPointerBottomUp;

// The two planes of a converted colour pointer: plane 0 (transparent
// pixels set), then plane 1 (pixels of the second colour set), rows of
// four bytes.
struct Converted {
  BYTE planes[2 * kColorSide * 4];
  ULONG colors[4];
  unsigned count;
};

bool bitAt(const SURFOBJ* mono, LONG x, LONG y) {
  const BYTE* row = static_cast<const BYTE*>(mono->pvScan0) + static_cast<std::ptrdiff_t>(y) * mono->lDelta;
  return (row[x / 8] >> (7 - x % 8) & 1) != 0;
}

// The colour bitmap with its mask's AND rows (0-31) and XOR rows (32-63) to
// two planes; false when it does not convert.
bool convert(const SURFOBJ* mask, const SURFOBJ* color, const XLATEOBJ* xlate, Converted& out) {
  if (color->iBitmapFormat != BMF_32BPP || color->sizlBitmap.cx != kColorSide || color->sizlBitmap.cy != kColorSide)
    return false;
  if (xlate != nullptr && (xlate->flXlate & XO_TRIVIAL) == 0) return false;
  // The mask must hold the 64 rows read below.
  if (mask->sizlBitmap.cx != kColorSide || mask->sizlBitmap.cy != 2 * kColorSide) return false;
  std::memset(out.planes, 0, sizeof out.planes);
  out.count = 0;
  for (LONG y = 0; y < kColorSide; ++y) {
    const auto* pixels = reinterpret_cast<const ULONG*>(static_cast<const BYTE*>(color->pvScan0) +
                                                        static_cast<std::ptrdiff_t>(y) * color->lDelta);
    for (LONG x = 0; x < kColorSide; ++x) {
      const bool andBit = bitAt(mask, x, y);
      const bool xorBit = bitAt(mask, x, y + kColorSide);
      const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
      if (andBit && xorBit) return false;
      if (andBit) {
        out.planes[4 * y + x / 8] |= bit;
        continue;
      }
      const ULONG c = pixels[x] & 0xFFFFFF;
      unsigned i = 0;
      while (i < out.count && out.colors[i] != c) ++i;
      if (i == out.count) {
        if (out.count == 4) return false;
        out.colors[out.count++] = c;
      }
      if (i == 1) out.planes[4 * kColorSide + 4 * y + x / 8] |= bit;
    }
  }
  return out.count <= 2;
}

}  // namespace

ULONG DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ* pxlo, LONG xHot, LONG yHot,
                         LONG x, LONG y, RECTL*, FLONG fl) {
  auto* pdev = reinterpret_cast<PDev*>(pso->dhpdev);
  Device2dPdev& device = pdev->device2d;
  PointerRecord& p = device.pointer;
  if (psoMask == nullptr && psoColor == nullptr) {
    p.flags &= ~kPointerShown;
    device.ops.setPointerShape(&device, &p);
    return SPS_ACCEPT_NOEXCLUDE;
  }
  Converted converted{};
  bool convertible = psoMask != nullptr;
  if (convertible && psoColor != nullptr) convertible = convert(psoMask, psoColor, pxlo, converted);
  const bool animated = (fl & (SPS_ANIMATESTART | SPS_ANIMATEUPDATE)) != 0;
  if (convertible && !animated && psoMask->sizlBitmap.cx <= kMaxMaskWidth &&
      psoMask->sizlBitmap.cy <= kMaxMaskHeight) {
    p.flags = psoMask->lDelta > 0 ? kTopDownFlags : kBottomUpFlags;
    p.width = static_cast<ULONG>(psoMask->sizlBitmap.cx);
    p.height = static_cast<ULONG>(psoMask->sizlBitmap.cy / 2);
    p.hotX = xHot;
    p.hotY = yHot;
    p.x = x;
    p.y = y;
    if (psoColor == nullptr) {
      p.bits = static_cast<BYTE*>(psoMask->pvScan0);
      p.stride = psoMask->lDelta;
      p.color0 = 0;
      p.color1 = 0xFFFFFF;
    } else {
      p.bits = converted.planes;
      p.stride = 4;
      p.color0 = converted.colors[0];
      p.color1 = converted.count > 1 ? converted.colors[1] : 0;
    }
    const LONG result = device.ops.setPointerShape(&device, &p);
    p.bits = nullptr;  // the converted planes do not outlive this call
    if (result != 0) {
      p.flags = kPointerDeclined;
      return SPS_DECLINE;
    }
    if (x == -1) p.flags &= ~kPointerShown;
    device.ops.movePointer(&device, &p);
    return SPS_ACCEPT_NOEXCLUDE;
  }
  // Declined, hidden or not: a later move must not show the older shape.
  const bool shown = (p.flags & kPointerShown) != 0;
  p.flags = kPointerDeclined;
  if (shown) device.ops.setPointerShape(&device, &p);
  return SPS_DECLINE;
}

void DrvMovePointer(SURFOBJ* pso, LONG x, LONG y, RECTL*) {
  auto* pdev = reinterpret_cast<PDev*>(pso->dhpdev);
  Device2dPdev& device = pdev->device2d;
  PointerRecord& p = device.pointer;
  if (x == -1) {
    p.flags &= ~kPointerShown;
  } else {
    p.x = x;
    p.y = y;
    // A declined pointer is drawn by the window system; the cursor RAM
    // still holds an older shape, which must not show beside it.
    if ((p.flags & kPointerDeclined) != 0) return;
    p.flags |= kPointerShown;
  }
  device.ops.movePointer(&device, &p);
}
