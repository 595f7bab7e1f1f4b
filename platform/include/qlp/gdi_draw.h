// The window system's drawing calls on the booted display: each calls the
// display driver's hooked entry point under the device lock, or the
// window system's renderer (EngBitBlt ... EngTransparentBlt) when the
// surface does not hook the call or the driver answers FALSE. Also device
// bitmaps, brushes, the built-in font's glyphs, and the pointer, palette
// and gamma calls that reach the driver.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "ddk/eng.h"
#include "qlp/drawing_objects.h"
#include "qlp/export.h"

namespace qlp::gdi {

// Boots the display when it has not booted (as the first use of a display
// DC does); false when there is none.
QLP_API bool bootDisplay();

// Who drew a call: the driver alone, the driver through a renderer (it
// handed the call on), the renderer alone, or no one (it failed).
enum class DrawnBy { Driver, DriverRenderer, Renderer, Nobody };
QLP_API const char* drawnByName(DrawnBy by);

struct Drawn {
  BOOL ok = FALSE;
  DrawnBy by = DrawnBy::Nobody;
};

// The drawing calls, with the driver's arguments.
QLP_API Drawn bitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect,
                     POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
QLP_API Drawn copyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect,
                       POINTL* sourcePoint);
QLP_API Drawn textOut(SURFOBJ* target, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                      BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix);
QLP_API Drawn strokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, LINEATTRS* attributes,
                         MIX mix);
QLP_API Drawn lineTo(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2, MIX mix);
QLP_API Drawn gradientFill(SURFOBJ* target, CLIPOBJ* clip, TRIVERTEX* vertices, ULONG count, PVOID mesh,
                           ULONG meshCount, ULONG mode);
QLP_API Drawn alphaBlend(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                         RECTL* sourceRect, BLENDOBJ* blend);
QLP_API Drawn transparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                             RECTL* sourceRect, ULONG transparentColor);

// A bitmap GDI draws on: the driver's device bitmap when it makes one
// (DrvCreateDeviceBitmap), else a DIB of the screen's format. Deleted with
// the driver's DrvDeleteDeviceBitmap or the engine's EngDeleteSurface.
class QLP_API Bitmap {
 public:
  // A bitmap for the booted display; `deviceFirst` false makes a DIB.
  Bitmap(LONG width, LONG height, bool deviceFirst = true);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  SURFOBJ* surface() const { return surface_; }
  bool device() const { return dhsurf_ != nullptr; }

 private:
  HBITMAP handle_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  DHSURF dhsurf_ = nullptr;
};

// A pattern brush for drawing on `target`, realized through the target's
// driver on first use; the renderers read its pattern.
class QLP_API PatternBrush {
 public:
  // Eight row bytes (the first pixel in the top bit), drawn in two colours
  // of the target's format.
  static std::unique_ptr<PatternBrush> monochrome(SURFOBJ* target, const std::array<BYTE, 8>& rows,
                                                  ULONG background, ULONG foreground);
  // 64 pixels in the target's format.
  static std::unique_ptr<PatternBrush> colour(SURFOBJ* target, const std::array<ULONG, 64>& pixels);
  // A colour (0x00BBGGRR) the driver dithers into a pattern.
  static std::unique_ptr<PatternBrush> dithered(SURFOBJ* target, ULONG rgb);
  ~PatternBrush();
  PatternBrush(const PatternBrush&) = delete;
  PatternBrush& operator=(const PatternBrush&) = delete;

  BRUSHOBJ* object() { return brush_->object(); }

 private:
  PatternBrush() = default;
  std::unique_ptr<Brush> brush_;
  HBITMAP pattern_ = nullptr;
  SURFOBJ* patternSurface_ = nullptr;
  std::array<ULONG, 2> colours_{};
  XLATEOBJ xlate_{};
};

// A string in the built-in font (8 x 16 cells): its glyphs at `x` along
// the baseline cell's top `y`, with the background box of its cells.
class QLP_API FontString {
 public:
  FontString(std::string_view text, LONG x, LONG y);
  ~FontString();
  FontString(const FontString&) = delete;
  FontString& operator=(const FontString&) = delete;

  STROBJ* object() { return string_->object(); }
  FONTOBJ* font() { return &font_; }
  const RECTL& box() const { return box_; }

 private:
  std::vector<std::unique_ptr<BYTE[]>> glyphBits_;
  std::vector<GLYPHDEF> definitions_;
  std::unique_ptr<GlyphString> string_;
  FONTOBJ font_{};
  RECTL box_{};
};

// The built-in font's glyph of a character: 8 x 16, rows of one byte.
QLP_API const std::array<BYTE, 16>& fontGlyph(char c);

// The palette (at 8 bits per pixel): entries `first` .. `first + count - 1`
// of `entries` (256) reach the driver's DrvSetPalette.
QLP_API BOOL setPalette(const std::array<PALETTEENTRY, 256>& entries, ULONG first, ULONG count);
// Three ramps of 256 16-bit values through DrvIcmSetDeviceGammaRamp.
QLP_API BOOL setGammaRamp(const std::array<USHORT, 3 * 256>& ramp);
// The pointer's shape through DrvSetPointerShape (its answer; SPS_DECLINE
// when the driver has none).
QLP_API ULONG setPointerShape(SURFOBJ* mask, SURFOBJ* colour, XLATEOBJ* xlate, LONG hotX, LONG hotY, LONG x, LONG y,
                              FLONG flags);

}  // namespace qlp::gdi
