// The window system's drawing calls: the driver's hooked entry under the
// device lock, or the renderer; device bitmaps, pattern brushes, and the
// palette, gamma and pointer calls.
#include <algorithm>
#include <cstring>

#include "eng/render_pixels.h"
#include "eng/surface_hooks.h"
#include "gdi/display_internal.h"
#include "qlp/gdi_draw.h"
#include "qlp/kernel_display.h"
#include "qlp/renderers.h"
#include "win32k/win32k_internal.h"

namespace qlp::gdi {
namespace {

using win32k::Device;

// The device whose driver hooked `hook` on one of the surfaces, or null.
Device* hookingDevice(FLONG hook, SURFOBJ* target, SURFOBJ* source) {
  // The target is asked first, so its driver gets the call when both surfaces are hooked. A hooked
  // surface that belongs to no known device is passed over.
  for (SURFOBJ* s : {target, source}) {
    if (s == nullptr || (surfaceHooks(s) & hook) == 0) continue;
    if (Device* device = win32k::deviceOf(s->hdev)) return device;
  }
  return nullptr;
}

// A device surface the driver does not let the renderer draw on directly:
// the part a call draws is fetched into a DIB through the driver's
// DrvCopyBits, drawn there, and copied back.
class Staging {
 public:
  // Leaves dib() null when the driver has no DrvCopyBits, the clipped bounds are empty, or the
  // bitmap, its lock or the fetch fails. Callers must test dib() before they draw.
  Staging(Device& device, SURFOBJ* target, const RECTL& bounds) : device_(device), target_(target) {
    auto copy = device.entry<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
    const SIZEL size = target->sizlBitmap;
    // Clips the bounds to the surface: (-5,10)-(700,300) on a 640x480 surface becomes
    // (0,10)-(640,300).
    bounds_ = RECTL{std::max<LONG>(bounds.left, 0), std::max<LONG>(bounds.top, 0), std::min(bounds.right, size.cx),
                    std::min(bounds.bottom, size.cy)};
    if (copy == nullptr || bounds_.right <= bounds_.left || bounds_.bottom <= bounds_.top) return;
    // The DIB is as large as the whole surface although just bounds_ is filled. That lets the
    // renderer use the call's own coordinates without shifting them.
    bitmap_ = EngCreateBitmap(size, 0, target->iBitmapFormat, BMF_TOPDOWN, nullptr);
    if (bitmap_ == nullptr) return;
    dib_ = EngLockSurface(reinterpret_cast<HSURF>(bitmap_));
    POINTL from{bounds_.left, bounds_.top};
    // The old pixels are needed because copyBack() writes the whole rectangle, including pixels
    // the drawing leaves alone, and because a drawing may mix with what is there.
    if (dib_ != nullptr && copy(dib_, target, nullptr, nullptr, &bounds_, &from) == FALSE) {
      EngUnlockSurface(dib_);
      // Cleared so that the destructor does not unlock the surface a second time; it still deletes
      // the bitmap.
      dib_ = nullptr;
    }
  }
  ~Staging() {
    if (dib_ != nullptr) EngUnlockSurface(dib_);
    if (bitmap_ != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  SURFOBJ* dib() const { return dib_; }
  // Call it only when dib() is not null: that proves the constructor found DrvCopyBits, which is
  // not checked again here.
  BOOL copyBack() {
    auto copy = device_.entry<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
    POINTL from{bounds_.left, bounds_.top};
    return copy(target_, dib_, nullptr, nullptr, &bounds_, &from);
  }

 private:
  Device& device_;
  SURFOBJ* target_;
  RECTL bounds_{};
  HBITMAP bitmap_ = nullptr;
  SURFOBJ* dib_ = nullptr;
};

// The renderer's call on the target (and source), or on a staging DIB for
// a device surface without bits (within `bounds`, which cover what a source
// on the same surface reads, when the call gives them).
template <typename RendererCall>
BOOL render(SURFOBJ* target, SURFOBJ* source, const RECTL* bounds, RendererCall renderer) {
  Device* device = target != nullptr ? win32k::deviceOf(target->hdev) : nullptr;
  // A target with pixel memory is drawn on directly. So is one without bounds or without a known
  // device, since staging needs both.
  if (target == nullptr || target->pvScan0 != nullptr || bounds == nullptr || device == nullptr) {
    return renderer(target, source);
  }
  // Held over the fetch, the drawing and the copy back, so that no other holder of the lock
  // changes the part in between.
  win32k::DeviceLock lock(*device);
  Staging staging(*device, target, *bounds);
  // When source and target are the same surface, the renderer gets the DIB for both and reads the
  // fetched pixels. If it answers FALSE nothing is copied back and the device surface stays as it
  // was.
  if (staging.dib() == nullptr || renderer(staging.dib(), source == target ? staging.dib() : source) == FALSE) {
    return FALSE;
  }
  return staging.copyBack();
}

// The driver's call when it hooked the drawing, else (and when it answers
// FALSE) the renderer's.
template <typename Proc, typename DriverCall, typename RendererCall>
Drawn draw(ULONG index, FLONG hook, SURFOBJ* target, SURFOBJ* source, const RECTL* bounds, DriverCall driver,
           RendererCall renderer) {
  // Proc, index and hook must name the same driver call: entry() casts the stored pointer to Proc
  // without any check.
  Device* device = hookingDevice(hook, target, source);
  if (device != nullptr) {
    win32k::DeviceLock lock(*device);
    if (auto entry = device->entry<Proc>(index)) {
      // A driver may pass its work on to the renderer. If the count goes from 7 to 8 during its
      // call, the drawing is reported as DriverRenderer, and with an unchanged count as Driver.
      const unsigned before = rendererCalls();
      if (driver(entry) != FALSE) {
        return Drawn{TRUE, rendererCalls() != before ? DrawnBy::DriverRenderer : DrawnBy::Driver};
      }
    }
  }
  // Reached with this function's device lock released; render() takes the lock itself if it needs
  // staging.
  const BOOL ok = render(target, source, bounds, renderer);
  return Drawn{ok, ok != FALSE ? DrawnBy::Renderer : DrawnBy::Nobody};
}

Device* running() { return win32k::runningDevice(); }

using render::ordered;

// The smallest rectangle around both, gap included: (0,0)-(10,10) and (20,5)-(30,15) give
// (0,0)-(30,15).
RECTL united(const RECTL& a, const RECTL& b) {
  return RECTL{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

ULONG formatOfScreen() {
  SURFOBJ* screen = primarySurface();
  return screen != nullptr ? screen->iBitmapFormat : BMF_32BPP;
}

}  // namespace

// The order matters: displayDriver() boots the display, and the primary surface is looked up after
// that.
bool bootDisplay() { return detail::displayDriver().has_value() && primarySurface() != nullptr; }

const char* drawnByName(DrawnBy by) {
  switch (by) {
    case DrawnBy::Driver: return "driver";
    case DrawnBy::DriverRenderer: return "driver, then renderer";
    case DrawnBy::Renderer: return "renderer";
    default: return "nobody";
  }
}

Drawn bitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect,
             POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
  // The driver gets the caller's surfaces. The renderer's lambda takes its surfaces as parameters
  // because render() may put the staging DIB in their place; the other drawing calls follow the
  // same pattern.
  return draw<PFN_DrvBitBlt>(
      INDEX_DrvBitBlt, HOOK_BITBLT, target, source, rect,
      [&](PFN_DrvBitBlt f) {
        return f(target, source, mask, clip, xlate, rect, sourcePoint, maskPoint, brush, brushOrigin, rop4);
      },
      [&](SURFOBJ* t, SURFOBJ* s) { return EngBitBlt(t, s, mask, clip, xlate, rect, sourcePoint, maskPoint, brush, brushOrigin, rop4); });
}

Drawn copyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint) {
  return draw<PFN_DrvCopyBits>(
      INDEX_DrvCopyBits, HOOK_COPYBITS, target, source, rect,
      [&](PFN_DrvCopyBits f) { return f(target, source, clip, xlate, rect, sourcePoint); },
      [&](SURFOBJ* t, SURFOBJ* s) { return EngCopyBits(t, s, clip, xlate, rect, sourcePoint); });
}

Drawn textOut(SURFOBJ* target, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
              BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix) {
  // The string's background rectangle serves as the staging bounds. A null string gives none, and
  // the renderer then gets the target itself.
  return draw<PFN_DrvTextOut>(
      INDEX_DrvTextOut, HOOK_TEXTOUT, target, nullptr, string != nullptr ? &string->rclBkGround : nullptr,
      [&](PFN_DrvTextOut f) { return f(target, string, font, clip, extra, opaque, foreground, opaqueBrush, origin, mix); },
      [&](SURFOBJ* t, SURFOBJ*) { return EngTextOut(t, string, font, clip, extra, opaque, foreground, opaqueBrush, origin, mix); });
}

Drawn strokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, LINEATTRS* attributes, MIX mix) {
  POINTL brushOrigin{0, 0};
  // No bounds are passed, so the renderer's path never goes through staging.
  return draw<PFN_DrvStrokePath>(
      INDEX_DrvStrokePath, HOOK_STROKEPATH, target, nullptr, nullptr,
      [&](PFN_DrvStrokePath f) { return f(target, path, clip, nullptr, brush, &brushOrigin, attributes, mix); },
      [&](SURFOBJ* t, SURFOBJ*) { return EngStrokePath(t, path, clip, nullptr, brush, &brushOrigin, attributes, mix); });
}

Drawn lineTo(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2, MIX mix) {
  // Right and bottom are exclusive, hence the + 1. A line from (10,5) to (3,5) gets (3,5)-(11,6);
  // without it the box of a horizontal line would be empty and staging would refuse it.
  RECTL bounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
  return draw<PFN_DrvLineTo>(
      INDEX_DrvLineTo, HOOK_LINETO, target, nullptr, &bounds,
      [&](PFN_DrvLineTo f) { return f(target, clip, brush, x1, y1, x2, y2, &bounds, mix); },
      [&](SURFOBJ* t, SURFOBJ*) { return EngLineTo(t, clip, brush, x1, y1, x2, y2, &bounds, mix); });
}

Drawn gradientFill(SURFOBJ* target, CLIPOBJ* clip, TRIVERTEX* vertices, ULONG count, PVOID mesh, ULONG meshCount,
                   ULONG mode) {
  // The extents: every vertex's pixel.
  RECTL extents{0, 0, 0, 0};
  for (ULONG i = 0; i < count && vertices != nullptr; ++i) {
    const RECTL v{vertices[i].x, vertices[i].y, vertices[i].x + 1, vertices[i].y + 1};
    // The first vertex replaces the zero rectangle, which would otherwise pull (0,0) into the
    // extents. Vertices (10,10) and (20,30) give (10,10)-(21,31).
    extents = i == 0 ? v
                     : RECTL{std::min(extents.left, v.left), std::min(extents.top, v.top),
                             std::max(extents.right, v.right), std::max(extents.bottom, v.bottom)};
  }
  POINTL ditherOrigin{0, 0};
  return draw<PFN_DrvGradientFill>(
      INDEX_DrvGradientFill, HOOK_GRADIENTFILL, target, nullptr, &extents,
      [&](PFN_DrvGradientFill f) {
        return f(target, clip, nullptr, vertices, count, mesh, meshCount, &extents, &ditherOrigin, mode);
      },
      [&](SURFOBJ* t, SURFOBJ*) { return EngGradientFill(t, clip, nullptr, vertices, count, mesh, meshCount, &extents, &ditherOrigin, mode); });
}

Drawn alphaBlend(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 RECTL* sourceRect, BLENDOBJ* blend) {
  // Both rectangles are dereferenced below, before any driver or renderer could reject a null one.
  if (targetRect == nullptr || sourceRect == nullptr) return Drawn{};
  // Staging takes a rectangle whose right is not beyond its left as empty, so the bounds are put
  // in order first. Driver and renderer still get the caller's own rectangles.
  RECTL bounds = ordered(*targetRect);
  // The staging DIB holds valid pixels just inside the bounds, so a blend within one surface must
  // have its source part fetched too.
  if (source == target) bounds = united(bounds, ordered(*sourceRect));
  return draw<PFN_DrvAlphaBlend>(
      INDEX_DrvAlphaBlend, HOOK_ALPHABLEND, target, source, &bounds,
      [&](PFN_DrvAlphaBlend f) { return f(target, source, clip, xlate, targetRect, sourceRect, blend); },
      [&](SURFOBJ* t, SURFOBJ* s) { return EngAlphaBlend(t, s, clip, xlate, targetRect, sourceRect, blend); });
}

Drawn transparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                     RECTL* sourceRect, ULONG transparentColor) {
  return draw<PFN_DrvTransparentBlt>(
      INDEX_DrvTransparentBlt, HOOK_TRANSPARENTBLT, target, source, targetRect,
      [&](PFN_DrvTransparentBlt f) {
        return f(target, source, clip, xlate, targetRect, sourceRect, transparentColor, 0);
      },
      [&](SURFOBJ* t, SURFOBJ* s) { return EngTransparentBlt(t, s, clip, xlate, targetRect, sourceRect, transparentColor, 0); });
}

// ---- Device bitmaps ----

Bitmap::Bitmap(LONG width, LONG height, bool deviceFirst) {
  const SIZEL size{width, height};
  const ULONG format = formatOfScreen();
  Device* device = running();
  if (deviceFirst && device != nullptr) {
    win32k::DeviceLock lock(*device);
    if (auto create = device->entry<PFN_DrvCreateDeviceBitmap>(INDEX_DrvCreateDeviceBitmap)) {
      handle_ = create(device->pdev, size, format);
    }
    if (handle_ != nullptr) {
      surface_ = EngLockSurface(reinterpret_cast<HSURF>(handle_));
      // A dhsurf_ that is not null marks a bitmap the driver made; the destructor chooses how to
      // free it by this. It is kept apart because surface_ is unlocked before the driver is
      // called.
      if (surface_ != nullptr) dhsurf_ = surface_->dhsurf;
    }
  }
  if (surface_ == nullptr) {
    // The engine's bitmap stands in whenever no device surface came about: none was asked for, no
    // device runs, the entry is missing, or the driver or the lock gave null.
    handle_ = EngCreateBitmap(size, 0, format, BMF_TOPDOWN, nullptr);
    if (handle_ != nullptr) surface_ = EngLockSurface(reinterpret_cast<HSURF>(handle_));
  }
}

Bitmap::~Bitmap() {
  if (surface_ != nullptr) EngUnlockSurface(surface_);
  // A driver's bitmap goes back through the driver's own entry, under the device lock; the return
  // below keeps it away from EngDeleteSurface.
  if (dhsurf_ != nullptr) {
    if (Device* device = running()) {
      win32k::DeviceLock lock(*device);
      if (auto remove = device->entry<PFN_DrvDeleteDeviceBitmap>(INDEX_DrvDeleteDeviceBitmap)) remove(dhsurf_);
    }
    return;
  }
  if (handle_ != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(handle_));
}

// ---- Brushes ----

namespace {

// The target's driver realizes the brush (the window system calls it while
// the driver asks for the realization, under the device lock).
Brush::Realize realizerFor(SURFOBJ* target, SURFOBJ** pattern, XLATEOBJ* xlate, ULONG hatch) {
  // Keeps pointers to the PatternBrush's surface pointer and translation, not copies. The
  // PatternBrush must therefore outlive the Brush, and *pattern is read when the driver asks for
  // the realization.
  return [target, pattern, xlate, hatch](BRUSHOBJ* brush) -> BOOL {
    Device* device = target != nullptr ? win32k::deviceOf(target->hdev) : nullptr;
    if (device == nullptr) return FALSE;
    auto realize = device->entry<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush);
    if (realize == nullptr) return FALSE;
    return realize(brush, target, *pattern, nullptr, xlate, hatch);
  };
}

unsigned bitsOf(ULONG format) {
  switch (format) {
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    default: return 32;
  }
}

}  // namespace

std::unique_ptr<PatternBrush> PatternBrush::monochrome(SURFOBJ* target, const std::array<BYTE, 8>& rows,
                                                       ULONG background, ULONG foreground) {
  std::unique_ptr<PatternBrush> b(new PatternBrush);
  // Eight pixels at one bit need one byte, but a scan line is padded to four bytes, hence the
  // width of 4.
  b->pattern_ = EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
  if (b->pattern_ == nullptr) return nullptr;
  b->patternSurface_ = EngLockSurface(reinterpret_cast<HSURF>(b->pattern_));
  for (int y = 0; y < 8; ++y) static_cast<BYTE*>(b->patternSurface_->pvScan0)[y * b->patternSurface_->lDelta] = rows[y];
  // A clear bit is index 0, the background, and a set bit index 1, the foreground. The translation
  // below points into this member, so it must not be moved or resized while the brush lives.
  b->colours_ = {background, foreground};
  b->xlate_ = XLATEOBJ{0, XO_TABLE, 0, 0, 2, b->colours_.data()};
  Brush::Pattern pixels{};
  // The highest bit is the leftmost pixel. For i = 10 that is row 1, column 2 and a shift by 5, so
  // a row of 0x20 gives the foreground there.
  for (int i = 0; i < 64; ++i) pixels[i] = (rows[i / 8] >> (7 - i % 8) & 1) != 0 ? foreground : background;
  // The same pattern is handed over twice: as a surface the driver can realize, and as 64 ready
  // colours.
  b->brush_ = std::make_unique<Brush>(realizerFor(target, &b->patternSurface_, &b->xlate_, 0), pixels);
  return b;
}

std::unique_ptr<PatternBrush> PatternBrush::colour(SURFOBJ* target, const std::array<ULONG, 64>& pixels) {
  std::unique_ptr<PatternBrush> b(new PatternBrush);
  const ULONG format = target != nullptr ? target->iBitmapFormat : formatOfScreen();
  b->pattern_ = EngCreateBitmap(SIZEL{8, 8}, 0, format, BMF_TOPDOWN, nullptr);
  if (b->pattern_ == nullptr) return nullptr;
  b->patternSurface_ = EngLockSurface(reinterpret_cast<HSURF>(b->pattern_));
  const unsigned bytes = bitsOf(format) / 8;
  for (int i = 0; i < 64; ++i) {
    BYTE* row = static_cast<BYTE*>(b->patternSurface_->pvScan0) + (i / 8) * b->patternSurface_->lDelta;
    // Copies the low bytes of the colour, which come first on a little-endian machine. At 16 bits,
    // pixel 19 lands in row 2 at byte 6.
    std::memcpy(row + (i % 8) * bytes, &pixels[i], bytes);
  }
  // The pixels are already in the target's format, so no translation is needed.
  b->xlate_ = XLATEOBJ{0, XO_TRIVIAL, 0, 0, 0, nullptr};
  b->brush_ = std::make_unique<Brush>(realizerFor(target, &b->patternSurface_, &b->xlate_, 0), pixels);
  return b;
}

std::unique_ptr<PatternBrush> PatternBrush::dithered(SURFOBJ* target, ULONG rgb) {
  std::unique_ptr<PatternBrush> b(new PatternBrush);
  const ULONG format = target != nullptr ? target->iBitmapFormat : formatOfScreen();
  Brush::Pattern pixels{};
  // Swaps the first and third bytes, from red in the low byte to blue in the low byte: 0x0000FF
  // becomes 0xFF0000. This solid colour stays unless the 8-bit case below replaces it.
  const ULONG deep = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
  pixels.fill(deep);
  Device* device = running();
  if (format == BMF_8BPP && device != nullptr) {
    // The renderers draw the cells the driver dithers.
    win32k::DeviceLock lock(*device);
    std::array<BYTE, 64> cells{};
    if (auto dither = device->entry<PFN_DrvDitherColor>(INDEX_DrvDitherColor)) {
      dither(device->pdev, DM_DEFAULT, rgb & 0xFFFFFF, reinterpret_cast<ULONG*>(cells.data()));
    }
    // Widens the cells, one palette index per byte, to one ULONG per pixel.
    std::copy(cells.begin(), cells.end(), pixels.begin());
  }
  // There is no pattern surface here, so the realizer passes null and the colour travels in the
  // hatch argument: the low 24 bits with the top bit set, so 0x0000FF is sent as 0x800000FF.
  b->brush_ = std::make_unique<Brush>(realizerFor(target, &b->patternSurface_, nullptr, 0x80000000u | (rgb & 0xFFFFFF)),
                                      pixels);
  return b;
}

PatternBrush::~PatternBrush() {
  // The brush goes first because its realizer points at the members released after it; the surface
  // is then unlocked before its bitmap is deleted.
  brush_.reset();
  if (patternSurface_ != nullptr) EngUnlockSurface(patternSurface_);
  if (pattern_ != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(pattern_));
}

// ---- Palette, gamma and pointer ----

BOOL setPalette(const std::array<PALETTEENTRY, 256>& entries, ULONG first, ULONG count) {
  Device* device = running();
  if (device == nullptr) return FALSE;
  std::array<ULONG, 256> colours{};
  // Copies the four bytes of an entry as they lie, so red ends up in the low byte: {1, 2, 3, 0}
  // becomes 0x00030201.
  for (std::size_t i = 0; i < colours.size(); ++i) std::memcpy(&colours[i], &entries[i], sizeof(ULONG));
  HPALETTE palette = EngCreatePalette(PAL_INDEXED, 256, colours.data(), 0, 0, 0);
  if (palette == nullptr) return FALSE;
  BOOL ok = FALSE;
  {
    win32k::DeviceLock lock(*device);
    if (auto set = device->entry<PFN_DrvSetPalette>(INDEX_DrvSetPalette)) {
      // The palette object carries all 256 colours; first and count tell the driver which part to
      // load.
      ok = set(device->pdev, paletteObject(palette), 0, first, count);
    }
  }
  // Deleted after the driver's call has returned, since the driver reads the colours through this
  // palette.
  EngDeletePalette(palette);
  // What the display shows is what the renderers match colours against.
  if (ok != FALSE) setRendererPalette(&colours);
  return ok;
}

BOOL setGammaRamp(const std::array<USHORT, 3 * 256>& ramp) {
  Device* device = running();
  if (device == nullptr) return FALSE;
  // The driver's entry takes a pointer it could write through, so it gets a copy and the caller's
  // ramp stays unchanged.
  std::array<USHORT, 3 * 256> copy = ramp;
  win32k::DeviceLock lock(*device);
  auto set = device->entry<PFN_DrvIcmSetDeviceGammaRamp>(INDEX_DrvIcmSetDeviceGammaRamp);
  return set != nullptr ? set(device->pdev, IGRF_RGB_256WORDS, copy.data()) : FALSE;
}

ULONG setPointerShape(SURFOBJ* mask, SURFOBJ* colour, XLATEOBJ* xlate, LONG hotX, LONG hotY, LONG x, LONG y,
                      FLONG flags) {
  Device* device = running();
  if (device == nullptr) return SPS_DECLINE;
  win32k::DeviceLock lock(*device);
  auto set = device->entry<PFN_DrvSetPointerShape>(INDEX_DrvSetPointerShape);
  // A missing entry is answered like a missing device, with SPS_DECLINE, so the caller sees one
  // answer for both. The shape is set on the device's primary surface.
  return set != nullptr ? set(device->primary, mask, colour, xlate, hotX, hotY, x, y, nullptr, flags) : SPS_DECLINE;
}

}  // namespace qlp::gdi
