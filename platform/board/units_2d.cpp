// The board's 2D units on the frame-buffer model, the cursor and the
// scan-out. The drivers leave the hardware's meaning open in places; this is
// the board's own reading, one table:
//
// - The 2D units draw while the 2D configuration word 0xA00804 is the one
//   written last (the fill unit's rule); its bits 16-21 and 12-15 decode as
//   every configuration word does, its low bits are: bit 9 the pattern RAM
//   is the source (with bit 7 a monochrome pattern, else a colour pattern of
//   byte pixels), bit 7 monochrome data expanded through the foreground
//   0xA0083C (bits of 1) and the background 0xA00844 (bits of 0), bit 6
//   opaque: bits of 0 draw the background (else they leave the pixel),
//   bit 10 glyph data: host data takes the mask 0xA0082C.
//   A 2D fill without bit 9 fills with the foreground.
// - Every 2D write goes through the logic op 0x921110: its low four bits
//   are f(X, D) per bit (bit 3 f(0,0), bit 2 f(0,1), bit 1 f(1,0), bit 0
//   f(1,1)). With bit 9 set it blends instead (engine copies and screen
//   window writes of 32-bit pixels): bits 4-7 = 1 take the source pixel's
//   top byte as alpha over a premultiplied source, D' = S + D (255 - a) /
//   255; otherwise the constant alpha in the top byte of 0x92111C, D' = (S a
//   + D (255 - a)) / 255; each channel rounded to nearest. While 0xA00404
//   has bit 17 (colour key) a source pixel whose every channel lies between
//   those of 0xA921170 and 0x921174 is not written, the others are copied
//   (the logic op does not apply). 0x921178 with bit 31 set (DirectDraw's
//   key masks) names the channels compared instead: byte k of the pixel
//   where byte k of its low 24 bits is non-zero; without bit 31 it is not
//   modelled. The two key registers may hold the range in either order.
// - The engine copy: 0xB3C010 source, 0xB20000 destination, 0xB24C00
//   width << 16 | height starts it, from the read configuration 0xA0080C to
//   the write configuration 0xA00808 as the copy unit does (overlapping
//   rectangles come out right in every direction), through the raster.
// - Positions are signed 16-bit halves; the clip window and the hardware
//   clip rectangles clip every unit.
// - Pattern RAM 0x901100: a monochrome row i in the top byte of word i, a
//   colour row r in words 4r and 4r + 1, the first pixel in the top byte.
//   0xA00874 bits 16-18 and 24-26 shift it: the pixel at screen (x, y) is
//   pattern (x + sx) & 7, (y + sy) & 7.
// - Host data (while the 2D configuration written last has bit 7; else
//   0xA60000 is the pixel data port): 0xAC1000 opens a row at the origin
//   0xA00818 (y << 16 | x);
//   each word to 0xA60000 draws 32 pixels to the right, the first in bit 31,
//   with glyph data those whose bit in the mask 0xA0082C is clear left
//   alone; each word to
//   0xA68000 draws one row the same way from the row's start and moves to
//   the next row.
// - Glyphs: 0xB20000 position, 0xB24000 width << 16 | height; 0xB28500
//   starts a glyph of two rows of 16 bits per word (first row in the top
//   half), 0xB28580 one of four rows of 8 bits (first row in the top byte),
//   0xB28400 / 0xB28480 continue it; a row's first pixel is its top bit.
// - Lines: 0xB28000 the colour, byte-swapped; 0xB20000 the current point;
//   each 0xB25400 draws to its point and makes it current. A line steps one
//   pixel along its longer axis from the first point, the other coordinate
//   the nearest (halves away from the first point), and leaves out its last
//   pixel.
// - Gradients: 0x900120 draws the rectangle 0x9000C0 / 0x9000C4 (x << 16,
//   right excluded) by 0x9000E0 / 0x9000E4; channel c of a pixel is (start
//   c + dx step x c + dy step y c) >> 22, clamped to 0-255, with the starts
//   at 0x900140 (red, green, blue), the x steps at 0x900160, the y steps at
//   0x900180.
// - Cursor: a RAM of 256 words; 0x800004's low byte selects a word, each
//   0x800008 write stores one and moves on. Row r of plane 0 (the opaque
//   pixels) is word 2r, of plane 1 (the second colour) word 0x80 + 2r, the
//   first pixel in bit 31. Colours: 0x800010 colour 0, 0x80000C colour 1.
//   0x400000: bits 30-31 on; |dx| in bits 16-27 (bit 28: negative), |dy| in
//   bits 0-11 (bit 12: negative): the cursor's top-left pixel.
// - Scan-out: width ((0x80005C & 0xFFFF) + 1) x 4, height bits 16-27 + 1;
//   buffer 1 while 0x921300 (window identifier 0) holds 3, else buffer 0;
//   an 8-bit pixel through colour table 0, a 32-bit pixel's
//   channels each through its channel of table 0.
#include <algorithm>
#include <array>
#include <cstring>

#include "board/frame_buffer_clip.h"
#include "board/machine_internal.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/registers.h"

namespace qlp::board {
namespace {

namespace r2d {
constexpr std::uint32_t kFragmentMode = 0xA00404;
constexpr std::uint32_t kBackground = 0xA00844;
constexpr std::uint32_t kGlyphMask = 0xA0082C;
constexpr std::uint32_t kPatternOrigin = 0xA00874;
constexpr std::uint32_t kPatternRam = 0x901100;
constexpr std::uint32_t kLogicOp = 0x921110;
constexpr std::uint32_t kConstantAlpha = 0x92111C;
constexpr std::uint32_t kKeyLow = 0x921170;
constexpr std::uint32_t kKeyHigh = 0x921174;
constexpr std::uint32_t kKeyMasks = 0x921178;
constexpr std::uint32_t kKeyMasksOn = 1u << 31;
constexpr std::uint32_t kHostOpen = 0xAC1000;
constexpr std::uint32_t kHostData = 0xA60000;
constexpr std::uint32_t kHostRows = 0xA68000;
constexpr std::uint32_t kCopySize = 0xB24C00;
constexpr std::uint32_t kCopySource = 0xB3C010;
constexpr std::uint32_t kLineTo = 0xB25400;
constexpr std::uint32_t kLineColor = 0xB28000;
constexpr std::uint32_t kGlyphWide = 0xB28400;
constexpr std::uint32_t kGlyphNarrow = 0xB28480;
constexpr std::uint32_t kGlyphWideFirst = 0xB28500;
constexpr std::uint32_t kGlyphNarrowFirst = 0xB28580;
constexpr std::uint32_t kGradientStart = 0x900120;
constexpr std::uint32_t kGradientX = 0x9000C0;
constexpr std::uint32_t kGradientY = 0x9000E0;
constexpr std::uint32_t kGradientColor = 0x900140;
constexpr std::uint32_t kGradientStepX = 0x900160;
constexpr std::uint32_t kGradientStepY = 0x900180;
constexpr std::uint32_t kCursorControl = 0x400000;
constexpr std::uint32_t kCursorAddress = 0x800004;
constexpr std::uint32_t kCursorData = 0x800008;
constexpr std::uint32_t kCursorColor1 = 0x80000C;
constexpr std::uint32_t kCursorColor0 = 0x800010;

constexpr std::uint32_t kPatternSource = 1u << 9;
constexpr std::uint32_t kMonochrome = 1u << 7;
constexpr std::uint32_t kOpaque = 1u << 6;
constexpr std::uint32_t kGlyphData = 1u << 10;
constexpr std::uint32_t kBlend = 1u << 9;
constexpr std::uint32_t kColourKey = 1u << 17;
}  // namespace r2d

constexpr std::uint32_t logicOf(unsigned code, std::uint32_t x, std::uint32_t d) {
  std::uint32_t out = 0;
  if ((code & 8) != 0) out |= ~x & ~d;
  if ((code & 4) != 0) out |= ~x & d;
  if ((code & 2) != 0) out |= x & ~d;
  if ((code & 1) != 0) out |= x & d;
  return out;
}
static_assert(logicOf(3, 0x5A, 0x0F) == 0x5A && logicOf(6, 0x5A, 0x0F) == 0x55 && logicOf(0xA, 0, 0xF0) == ~0xF0u);

constexpr std::uint32_t channel(std::uint32_t pixel, unsigned c) { return pixel >> (8 * c) & 0xFF; }

constexpr std::uint32_t roundDiv255(std::uint32_t v) { return (v + 127) / 255; }


}  // namespace

// How a 2D write combines with what it draws over.
struct FrameBuffer::Raster {
  unsigned logic = 3;
  bool blend = false;
  bool perPixelAlpha = false;
  std::uint32_t constantAlpha = 0;
  bool key = false;
  std::uint32_t keyLow = 0;
  std::uint32_t keyHigh = 0;
  std::uint32_t keyMasks = 0;  // DirectDraw's channel masks, or 0
  std::size_t bytes = 4;

  // The pixel to store over `d`, or false to leave it.
  bool combine(std::uint32_t s, std::uint32_t d, std::uint32_t& out) const {
    if (key) {
      bool inside = true;
      for (unsigned c = 0; c < 3; ++c) {
        const bool compared = keyMasks != 0 ? channel(keyMasks, c) != 0 : c < bytes;
        const std::uint32_t low = std::min(channel(keyLow, c), channel(keyHigh, c));
        const std::uint32_t high = std::max(channel(keyLow, c), channel(keyHigh, c));
        inside = inside && (!compared || (channel(s, c) >= low && channel(s, c) <= high));
      }
      out = s;
      return !inside;
    }
    if (!blend) {
      out = logicOf(logic, s, d);
      return true;
    }
    out = 0;
    const std::uint32_t a = perPixelAlpha ? s >> 24 : constantAlpha;
    for (unsigned c = 0; c < 4; ++c) {
      const std::uint32_t sc = channel(s, c), dc = channel(d, c);
      const std::uint32_t v = perPixelAlpha ? sc + roundDiv255(dc * (255 - a)) : roundDiv255(sc * a + dc * (255 - a));
      out |= std::min<std::uint32_t>(v, 255) << (8 * c);
    }
    return true;
  }

  // Whether what combine stores does not depend on the pixel drawn over:
  // no blending, and a colour key or a logic op that ignores D.
  bool ignoresDestination() const {
    return !blend && (key || ((logic >> 2 & 3) % 3 == 0 && (logic & 3) % 3 == 0));
  }
};

FrameBuffer::Raster FrameBuffer::raster() const {
  Raster r;
  const std::uint32_t op = at(r2d::kLogicOp);
  r.logic = op & 0xF;
  r.blend = (op & r2d::kBlend) != 0;
  r.perPixelAlpha = (op >> 4 & 0xF) == 1;
  r.constantAlpha = at(r2d::kConstantAlpha) >> 24;
  r.key = (at(r2d::kFragmentMode) & r2d::kColourKey) != 0;
  r.keyLow = at(r2d::kKeyLow);
  r.keyHigh = at(r2d::kKeyHigh);
  if ((at(r2d::kKeyMasks) & r2d::kKeyMasksOn) != 0) r.keyMasks = at(r2d::kKeyMasks) & 0xFFFFFF;
  r.bytes = bytesPerPixel();
  return r;
}

// A pixel the clip let through, into every buffer the plane writes.
void FrameBuffer::put(const PlaneView& plane, const Raster& raster, std::int64_t x, std::int64_t y,
                      std::uint32_t value) const {
  if (plane.plane != Plane::Colour) {
    plane.write(x, y, value);
    return;
  }
  const std::size_t index = static_cast<std::size_t>(y) * kRowPixels + static_cast<std::size_t>(x);
  const std::uint32_t keep = pixelBits(plane.bytes);
  for (std::byte* base : plane.buffers) {
    if (base == nullptr) continue;
    std::byte* pixel = base + index * plane.bytes;
    std::uint32_t d = 0;
    std::memcpy(&d, pixel, plane.bytes);
    std::uint32_t out = 0;
    if (!raster.combine(value, d, out)) continue;
    out = (d & ~plane.mask) | (out & plane.mask & keep);
    std::memcpy(pixel, &out, plane.bytes);
  }
}

void FrameBuffer::put2d(const PlaneView& plane, std::int64_t x, std::int64_t y, std::uint32_t value) const {
  put(plane, raster(), x, y, value);
}

void FrameBuffer::put2dRow(const PlaneView& plane, std::int64_t x, std::int64_t y,
                           std::span<const std::uint32_t> values) const {
  const Raster r = raster();
  for (std::size_t i = 0; i < values.size(); ++i) put(plane, r, x + static_cast<std::int64_t>(i), y, values[i]);
}

bool FrameBuffer::written2d(std::uint32_t r, std::uint32_t value, bool& decoded) {
  decoded = true;
  switch (r) {
    case r2d::kCopySize:
      copy(r2d::kCopySize, r2d::kCopySource, true);
      return true;
    case r2d::kHostOpen:
      // Also the pixel data port's position.
      hostX_ = hostRowX_ = low(at(reg::kOrigin));
      hostY_ = high(at(reg::kOrigin));
      return false;
    case r2d::kHostData:
    case r2d::kHostRows: {
      // 0xA60000 is host data only after a 2D configuration of monochrome
      // data; otherwise it is the pixel data port.
      const bool expanding = hostDataExpands();
      if (expanding) hostWord(value, r == r2d::kHostRows);
      return expanding || (r == r2d::kHostRows && twoD());
    }
    case r2d::kGlyphWideFirst:
    case r2d::kGlyphWide:
    case r2d::kGlyphNarrowFirst:
    case r2d::kGlyphNarrow:
      glyphWord(value, r == r2d::kGlyphWideFirst || r == r2d::kGlyphNarrowFirst,
                r == r2d::kGlyphNarrowFirst || r == r2d::kGlyphNarrow);
      return true;
    case reg::kRectPosition:
      linePoint_ = value;
      return false;
    case r2d::kLineTo:
      lineTo(value);
      return true;
    case r2d::kGradientStart:
      gradient();
      return true;
    case r2d::kCursorAddress:
      cursorIndex_ = value & 0xFF;
      return true;
    case r2d::kCursorData:
      cursor_[cursorIndex_] = value;
      cursorIndex_ = (cursorIndex_ + 1) % kCursorWords;
      return true;
    default:
      decoded = false;
      return false;
  }
}

bool FrameBuffer::hostDataExpands() const { return twoD() && (at(reg::kFillConfig) & r2d::kMonochrome) != 0; }

// The fill unit under the 2D configuration: the foreground or the pattern,
// through the raster.
void FrameBuffer::fill2d(const PlaneView& plane, const Span& s, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t word = at(reg::kFillConfig);
  const Clip clip(*this, plane.rows);
  const Raster r = raster();
  const std::uint32_t foreground = at(reg::kFillValue);
  const std::uint32_t background = at(r2d::kBackground);
  const std::uint32_t origin = at(r2d::kPatternOrigin);
  const std::int64_t shiftX = origin >> 16 & 7;
  const std::int64_t shiftY = origin >> 24 & 7;
  const bool pattern = (word & r2d::kPatternSource) != 0;
  const bool mono = (word & r2d::kMonochrome) != 0;
  const bool opaque = (word & r2d::kOpaque) != 0;
  // Only the rows the clip lets through: a tall rectangle may reach far
  // off the screen.
  const std::int64_t firstRow = s.rowStep > 0 ? clip.top() - s.y : s.y - clip.bottom() + 1;
  const std::int64_t lastRow = s.rowStep > 0 ? clip.bottom() - s.y : s.y - clip.top() + 1;
  const std::int64_t rowsFrom = std::max<std::int64_t>(firstRow, 0);
  const std::int64_t rowsTo = std::min<std::int64_t>(lastRow, height);
  // One value over a destination it ignores: whole rows of the one pixel
  // the raster makes of it (or none where the colour key drops it).
  if (!pattern && (plane.plane != Plane::Colour || r.ignoresDestination())) {
    std::uint32_t value = foreground;
    if (plane.plane == Plane::Colour) {
      if (!r.combine(foreground, 0, value)) return;
      value &= pixelBits(plane.bytes);
    }
    fillRows(plane, clip, s, rowsFrom, rowsTo, width, value);
    return;
  }
  // The pattern's eight pixels of a row, and which of them draw.
  std::array<std::uint32_t, 8> values{};
  std::array<bool, 8> draws{};
  values.fill(foreground);
  draws.fill(true);
  for (std::int64_t row = rowsFrom; row < rowsTo; ++row) {
    const std::int64_t y = s.row(row);
    if (pattern) {
      const auto py = static_cast<std::uint32_t>((y + shiftY) & 7);
      const std::uint32_t mono8 = at(r2d::kPatternRam + 4 * py);
      const std::uint32_t colour8[2] = {at(r2d::kPatternRam + 16 * py), at(r2d::kPatternRam + 16 * py + 4)};
      for (std::uint32_t px = 0; px < 8; ++px) {
        if (mono) {
          const bool bit = (mono8 >> (31 - px) & 1) != 0;
          draws[px] = bit || opaque;
          values[px] = bit ? foreground : background;
        } else {
          values[px] = colour8[px / 4] >> (24 - 8 * (px % 4)) & 0xFF;
        }
      }
    }
    clip.spans(y, s.x, s.x + width, [&](std::int64_t x0, std::int64_t x1) {
      for (std::int64_t x = x0; x < x1; ++x) {
        const auto px = static_cast<std::size_t>((x + shiftX) & 7);
        if (draws[px]) put(plane, r, x, y, values[px]);
      }
    });
  }
}

// Monochrome data at the host-data position.
void FrameBuffer::hostWord(std::uint32_t word, bool wholeRow) {
  const std::uint32_t config = at(reg::kFillConfig);
  const PlaneView plane = view(decodeConfig(config), true);
  if (plane.plane == Plane::None) return;
  const Clip clip(*this, plane.rows);
  const Raster r = raster();
  const std::uint32_t mask = (config & r2d::kGlyphData) != 0 ? at(r2d::kGlyphMask) : 0xFFFFFFFFu;
  const bool opaque = (config & r2d::kOpaque) != 0;
  const std::uint32_t foreground = at(reg::kFillValue);
  const std::uint32_t background = at(r2d::kBackground);
  clip.spans(hostY_, hostX_, hostX_ + 32, [&](std::int64_t x0, std::int64_t x1) {
    for (std::int64_t x = x0; x < x1; ++x) {
      const auto bit = static_cast<unsigned>(31 - (x - hostX_));
      if ((mask >> bit & 1) == 0) continue;
      const bool on = (word >> bit & 1) != 0;
      if (!on && !opaque) continue;
      put(plane, r, x, hostY_, on ? foreground : background);
    }
  });
  if (wholeRow) {
    hostX_ = hostRowX_;
    ++hostY_;
  } else {
    hostX_ += 32;
  }
}

void FrameBuffer::glyphWord(std::uint32_t word, bool first, bool narrow) {
  const std::uint32_t config = at(reg::kFillConfig);
  const PlaneView plane = view(decodeConfig(config), true);
  if (first) glyphRow_ = 0;
  const std::uint32_t size = at(reg::kCopySize);
  const std::uint32_t width = std::min<std::uint32_t>(size >> 16, narrow ? 8 : 16);
  const std::uint32_t height = size & 0xFFFF;
  const Span s = span(at(reg::kRectPosition), false);
  const unsigned rows = narrow ? 4 : 2;
  const unsigned bits = narrow ? 8 : 16;
  if (plane.plane == Plane::None) {
    glyphRow_ += rows;
    return;
  }
  const Clip clip(*this, plane.rows);
  const Raster r = raster();
  const bool opaque = (config & r2d::kOpaque) != 0;
  const std::uint32_t foreground = at(reg::kFillValue);
  const std::uint32_t background = at(r2d::kBackground);
  for (unsigned i = 0; i < rows && glyphRow_ < height; ++i, ++glyphRow_) {
    const std::uint32_t row = word >> (32 - bits * (i + 1)) & ((1u << bits) - 1);
    const std::int64_t y = s.row(glyphRow_);
    clip.spans(y, s.x, s.x + width, [&](std::int64_t x0, std::int64_t x1) {
      for (std::int64_t x = x0; x < x1; ++x) {
        const bool on = (row >> (bits - 1 - static_cast<unsigned>(x - s.x)) & 1) != 0;
        if (!on && !opaque) continue;
        put(plane, r, x, y, on ? foreground : background);
      }
    });
  }
}

void FrameBuffer::lineTo(std::uint32_t word) {
  const PixelConfig config = decodeConfig(at(reg::kFillConfig));
  const Span from = span(linePoint_, false);
  const Span to = span(word, false);
  linePoint_ = word;
  if (!modelled(config.plane)) return;
  const PlaneView plane = view(config, true);
  const Clip clip(*this, plane.rows);
  const Raster r = raster();
  const std::uint32_t c = at(r2d::kLineColor);
  const std::uint32_t colour = (c & 0xFF) << 24 | (c & 0xFF00) << 8 | (c >> 8 & 0xFF00) | c >> 24;
  const std::int64_t dx = to.x - from.x;
  const std::int64_t dy = to.y - from.y;
  const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const std::int64_t minor = xMajor ? std::abs(dy) : std::abs(dx);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t offset = (2 * i * minor + n) / (2 * n);
    const std::int64_t x = from.x + (xMajor ? (dx < 0 ? -i : i) : (dx < 0 ? -offset : offset));
    const std::int64_t y = from.y + (xMajor ? (dy < 0 ? -offset : offset) : (dy < 0 ? -i : i));
    clip.spans(y, x, x + 1, [&](std::int64_t, std::int64_t) { put(plane, r, x, y, colour); });
  }
}

void FrameBuffer::gradient() {
  const PixelConfig config = decodeConfig(at(reg::kFillConfig));
  const std::int64_t left = high(at(r2d::kGradientX)), right = high(at(r2d::kGradientX + 4));
  const std::int64_t top = high(at(r2d::kGradientY)), bottom = high(at(r2d::kGradientY + 4));
  if (!modelled(config.plane) || right <= left || bottom <= top) return;
  record(PixelUnit::Fill, config.plane, true, left, top, static_cast<std::uint32_t>(right - left),
         static_cast<std::uint32_t>(bottom - top));
  const PlaneView plane = view(config, true);
  const Clip clip(*this, plane.rows);
  const Raster r = raster();
  std::int64_t start[3], stepX[3], stepY[3];
  for (std::uint32_t c = 0; c < 3; ++c) {
    start[c] = at(r2d::kGradientColor + 4 * c);
    stepX[c] = static_cast<std::int32_t>(at(r2d::kGradientStepX + 4 * c));
    stepY[c] = static_cast<std::int32_t>(at(r2d::kGradientStepY + 4 * c));
  }
  for (std::int64_t y = top; y < bottom; ++y) {
    clip.spans(y, left, right, [&](std::int64_t x0, std::int64_t x1) {
      for (std::int64_t x = x0; x < x1; ++x) {
        std::uint32_t pixel = 0;
        for (unsigned c = 0; c < 3; ++c) {
          const std::int64_t v = (start[c] + stepX[c] * (x - left) + stepY[c] * (y - top)) >> 22;
          pixel = pixel << 8 | static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255));
        }
        put(plane, r, x, y, pixel);
      }
    });
  }
}

// ---- Observability ----

std::array<std::uint32_t, kCursorWords> FrameBuffer::cursorRam() const {
  std::lock_guard lock(board_.mutex_);
  return cursor_;
}

ScanOut FrameBuffer::scanOut() const {
  std::lock_guard lock(board_.mutex_);
  ScanOut out;
  const std::uint32_t size = at(reg::kDisplaySize);
  if (size == 0) return out;
  out.width = ((size & 0xFFFF) + 1) * 4;
  out.height = (size >> 16 & 0xFFF) + 1;
  const std::size_t bytes = bytesPerPixel();
  const std::byte* base = colourBase(at(reg::kShownBuffer) == 3 ? 1 : 0);
  const auto& table = tables_[0];
  out.pixels.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t y = 0; y < out.height && y < colourRows(); ++y) {
    for (std::uint32_t x = 0; x < out.width && x < kRowPixels; ++x) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, base + (std::size_t{y} * kRowPixels + x) * bytes, bytes);
      std::uint32_t rgb = 0;
      if (bytes == 1) {
        rgb = table[pixel & 0xFF];
      } else {
        rgb = (table[pixel >> 16 & 0xFF] & 0xFF0000) | (table[pixel >> 8 & 0xFF] & 0xFF00) | (table[pixel & 0xFF] & 0xFF);
      }
      out.pixels[std::size_t{y} * out.width + x] = rgb;
    }
  }
  const std::uint32_t control = at(r2d::kCursorControl);
  if ((control >> 30) != 3) return out;
  const std::int64_t cx = ((control & (1u << 28)) != 0 ? -1 : 1) * static_cast<std::int64_t>(control >> 16 & 0xFFF);
  const std::int64_t cy = ((control & 0x1000) != 0 ? -1 : 1) * static_cast<std::int64_t>(control & 0xFFF);
  const std::uint32_t colours[2] = {at(r2d::kCursorColor0) & 0xFFFFFF, at(r2d::kCursorColor1) & 0xFFFFFF};
  for (std::uint32_t row = 0; row < 32; ++row) {
    const std::uint32_t opaque = cursor_[2 * row];
    const std::uint32_t second = cursor_[0x80 + 2 * row];
    for (std::uint32_t col = 0; col < 32; ++col) {
      const std::int64_t x = cx + col, y = cy + row;
      if ((opaque >> (31 - col) & 1) == 0 || x < 0 || y < 0 || x >= out.width || y >= out.height) continue;
      out.pixels[static_cast<std::size_t>(y) * out.width + static_cast<std::size_t>(x)] = colours[second >> (31 - col) & 1];
    }
  }
  return out;
}

ScanOut Board::scanOut() const { return frameBuffer_->scanOut(); }

}  // namespace qlp::board
