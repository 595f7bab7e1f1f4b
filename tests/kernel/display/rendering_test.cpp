// The rendering layer on the booted display, through the window system's
// drawing calls: one table of calls at 32 and 8 bits per pixel, each drawn
// on a seeded screen (and on a bitmap GDI makes for it) and by the
// renderers alone on a DIB copy. The bytes must agree (gradients and alpha
// blends within one step per channel), and each row says who drew it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/pdev.h"
#include "ddi_entries.h"
#include "drawing_requests.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/machine.h"
#include "qlp/drawing_objects.h"
#include "qlp/gdi_draw.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/renderers.h"
#include "qlp/window_system.h"
#include "support/display_mode.h"
#include "support/display_reset.h"
#include "support/engine_bitmap.h"
#include "support/fake_helper_images.h"

namespace qltest {
namespace {

using Dib = EngineBitmap;

using qlp::gdi::Drawn;
using qlp::gdi::DrawnBy;

// The region in pixels that gets seeded and compared, at the top left of the screen. The DIBs the
// renderers draw on are exactly this big, so a call may run past it, as the line to x 40000 does,
// but bytes outside it on the screen are not checked.
constexpr LONG kWidth = 160;
constexpr LONG kHeight = 96;


// The row offset is computed as a signed, pointer-wide value, so a surface whose lDelta is
// negative (rows stored bottom up) still gives the right row.
BYTE* rowOf(const SURFOBJ* s, LONG y) { return static_cast<BYTE*>(s->pvScan0) + static_cast<std::ptrdiff_t>(y) * s->lDelta; }

// A seed of its own for every byte of a region.
void seed(const SURFOBJ* s, LONG width, LONG height, unsigned bytes, unsigned salt) {
  // The width counts units of `bytes` bytes, not always pixels. For formats under 8 bits per pixel
  // the callers pass the row's length in bytes with `bytes` set to 1: a 64-pixel 1-bit row is
  // seeded as 8.
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = rowOf(s, y);
    for (LONG i = 0; i < width * static_cast<LONG>(bytes); ++i) {
      // The shift binds tighter than the XOR, so only the product is shifted. With i 4, y 2 and
      // salt 3 this is (28 + 26 + 3) ^ (8 >> 2) = 57 ^ 2 = 59. The product term keeps one row from
      // being a plain shift of another, so a copy from the wrong row or column shows up.
      row[i] = static_cast<BYTE>((i * 7 + y * 13 + salt) ^ (i * y) >> 2);
    }
  }
}

// What a call draws with: the window system's calls on the display's
// surfaces, or the renderers alone on their DIB copies.
struct Painter {
  // Chooses the path for each call below: true calls the Eng functions directly and notes them as
  // Renderer; false goes through qlp::gdi, which reports who drew. Both paths get the same
  // arguments, so a difference in bytes comes from the drawing.
  bool reference;
  SURFOBJ* target;
  SURFOBJ* screen;  // the source of screen reads

  // A row of several calls: failed if one failed, drawn by the driver alone
  // only if each was.
  Drawn row{TRUE, DrawnBy::Driver};
  // The first drawer other than Driver sticks: Driver, DriverRenderer, Renderer leaves
  // DriverRenderer. A failure sticks too. Nothing resets the row, so each table row needs a new
  // Painter.
  Drawn note(const Drawn& d) {
    if (d.ok == FALSE) row.ok = FALSE;
    if (row.by == DrawnBy::Driver) row.by = d.by;
    return d;
  }

  // Rectangles and points come by value, so that the cases can write them as braced lists and the
  // call can still take their addresses. Source, mask, clip, translation and brush may be null
  // where the ROP does not need them.
  Drawn bitBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL rect, POINTL from,
               BRUSHOBJ* brush, POINTL brushOrigin, ROP4 rop4) {
    POINTL maskAt{0, 0};
    if (reference) {
      return note(Drawn{EngBitBlt(target, source, mask, clip, xlate, &rect, &from, &maskAt, brush, &brushOrigin, rop4),
                   DrawnBy::Renderer});
    }
    return note(qlp::gdi::bitBlt(target, source, mask, clip, xlate, &rect, &from, &maskAt, brush, &brushOrigin, rop4));
  }
  Drawn copyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL rect, POINTL from) {
    if (reference) return note(Drawn{EngCopyBits(target, source, clip, xlate, &rect, &from), DrawnBy::Renderer});
    return note(qlp::gdi::copyBits(target, source, clip, xlate, &rect, &from));
  }
  // `extra` is a list of further rectangles filled with the text, such as an underline. It has no
  // count and ends at an empty rectangle, so a caller must supply that last one.
  Drawn textOut(STROBJ* string, CLIPOBJ* clip, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back,
                RECTL* extra = nullptr) {
    POINTL origin{0, 0};
    if (reference) {
      return note(Drawn{EngTextOut(target, string, nullptr, clip, extra, opaque, fore, back, &origin, R2_COPYPEN),
                   DrawnBy::Renderer});
    }
    return note(qlp::gdi::textOut(target, string, nullptr, clip, extra, opaque, fore, back, &origin, R2_COPYPEN));
  }
  // The zeroed line attributes set neither the geometric nor a style flag, so paths are stroked as
  // solid cosmetic lines.
  Drawn strokePath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, MIX mix) {
    LINEATTRS attributes{};
    POINTL origin{0, 0};
    if (reference) {
      return note(Drawn{EngStrokePath(target, path, clip, nullptr, brush, &origin, &attributes, mix), DrawnBy::Renderer});
    }
    return note(qlp::gdi::strokePath(target, path, clip, brush, &attributes, mix));
  }
  Drawn lineTo(CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2, MIX mix) {
    RECTL bounds{};
    if (reference) return note(Drawn{EngLineTo(target, clip, brush, x1, y1, x2, y2, &bounds, mix), DrawnBy::Renderer});
    return note(qlp::gdi::lineTo(target, clip, brush, x1, y1, x2, y2, mix));
  }
  // The vertices are taken by value because the drawing calls want a pointer to non-const data.
  // The mesh is a single rectangle, hence the count of 1, and its two members index into the
  // vertices.
  Drawn gradientFill(CLIPOBJ* clip, std::vector<TRIVERTEX> vertices, GRADIENT_RECT mesh, ULONG mode) {
    RECTL extents{};
    POINTL dither{};
    if (reference) {
      return note(Drawn{EngGradientFill(target, clip, nullptr, vertices.data(), static_cast<ULONG>(vertices.size()), &mesh,
                                   1, &extents, &dither, mode),
                   DrawnBy::Renderer});
    }
    return note(qlp::gdi::gradientFill(target, clip, vertices.data(), static_cast<ULONG>(vertices.size()), &mesh, 1, mode));
  }
  Drawn alphaBlend(SURFOBJ* source, CLIPOBJ* clip, RECTL to, RECTL from, BLENDFUNCTION f) {
    BLENDOBJ blend{f};
    if (reference) return note(Drawn{EngAlphaBlend(target, source, clip, nullptr, &to, &from, &blend), DrawnBy::Renderer});
    return note(qlp::gdi::alphaBlend(target, source, clip, nullptr, &to, &from, &blend));
  }
  Drawn transparentBlt(SURFOBJ* source, CLIPOBJ* clip, RECTL to, RECTL from, ULONG colour) {
    if (reference) {
      return note(Drawn{EngTransparentBlt(target, source, clip, nullptr, &to, &from, colour, 0), DrawnBy::Renderer});
    }
    return note(qlp::gdi::transparentBlt(target, source, clip, nullptr, &to, &from, colour));
  }
};

// The DIB sources the calls read (never drawn on).
struct Sources {
  // Each source gets its own salt, so that reading from the wrong one shows in the bytes. `same`
  // has the format of the screen under test and can be copied without translation; the others keep
  // one format at both depths.
  explicit Sources(ULONG deep) : same(kWidth, kHeight, deep), mono(64, 32, BMF_1BPP), nibble(32, 16, BMF_4BPP),
                                 bytes(32, 16, BMF_8BPP), alpha(32, 24, BMF_32BPP) {
    seed(same.surface(), kWidth, kHeight, deep == BMF_8BPP ? 1 : 4, 91);
    // 64 one-bit pixels make 8 bytes a row, and the 32 four-bit pixels on the next line make 16.
    seed(mono.surface(), 8, 32, 1, 5);
    seed(nibble.surface(), 16, 16, 1, 17);
    seed(bytes.surface(), 32, 16, 1, 29);
    // Premultiplied: no channel above the alpha.
    for (LONG y = 0; y < 24; ++y) {
      auto* row = reinterpret_cast<ULONG*>(rowOf(alpha.surface(), y));
      for (LONG x = 0; x < 32; ++x) {
        const ULONG a = static_cast<ULONG>(x * 8 + y);
        row[x] = a << 24 | (a * 3 / 4) << 16 | (a / 2) << 8 | a / 5;
      }
    }
  }
  Dib same;
  Dib mono;
  Dib nibble;
  Dib bytes;
  Dib alpha;
};

// One row of the table. `by8` and `by32` name the expected drawer at each depth, and `tolerance`
// is the largest difference allowed per byte, not per pixel.
struct Case {
  const char* name;
  ULONG bits;  // 0: both depths
  DrawnBy by8;
  DrawnBy by32;
  unsigned tolerance;
  // Runs more than once per test, for the painter under test and again for the renderers, so it
  // must build its brushes, clips and tables anew and leave the sources unchanged. The tests
  // ignore the returned value and read the painter's row, which covers every call the case made.
  std::function<Drawn(Painter&, Sources&, ULONG bits)> call;
};

// Four separate rectangles with gaps between them, all inside the compared region. A drawer that
// ignores the clip, or fills its bounding box, changes bytes in the gaps and fails the comparison.
std::vector<RECTL> complexClip() { return {{4, 6, 60, 30}, {70, 10, 150, 40}, {10, 50, 90, 90}, {100, 60, 158, 95}}; }

// The result points into `entries`, so the vector must outlive it and must not be resized while it
// is in use. The entry count is the vector's size, which lets a case make a table that is too
// short on purpose.
XLATEOBJ tableOf(std::vector<ULONG>& entries) {
  return XLATEOBJ{0, XO_TABLE, 0, 0, static_cast<ULONG>(entries.size()), entries.data()};
}

// A glyph of `width` x `height` with rows of its own.
struct TestGlyph {
  // Rows are padded to whole bytes: 33 pixels take 5 bytes, so 12 rows take 60 after the header.
  // The origin of -height puts the bitmap directly above the baseline, so a 9-row glyph placed at
  // y 50 covers rows 41 to 49.
  TestGlyph(LONG width, LONG height, BYTE salt) : bytes(offsetof(GLYPHBITS, aj) + ((width + 7) / 8) * height) {
    auto* g = reinterpret_cast<GLYPHBITS*>(bytes.data());
    g->ptlOrigin = POINTL{0, -height};
    g->sizlBitmap = SIZEL{width, height};
    // Starts past the header so as not to overwrite the origin and size just set. Pad bits are
    // filled as well: a 5-pixel row has three that may be set, and a drawer that took them for
    // pixels would differ from one that did not.
    for (std::size_t i = offsetof(GLYPHBITS, aj); i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 37 + salt);
    definition.pgb = g;
  }
  std::vector<BYTE> bytes;
  // Its pgb points into `bytes`. A copied TestGlyph would still point at the original's buffer, so
  // the cases build glyphs in place in an array and keep that array until the text is drawn.
  GLYPHDEF definition{};
};

std::vector<qlp::PathRun> polyline(std::vector<POINTL> points, FLONG flags) {
  qlp::PathRun run{flags, {}};
  // Path coordinates are 28.4 fixed point, so whole pixels are multiplied by 16: 5 becomes 80. All
  // the points go into one run, and the flags apply to that run as a whole.
  for (const POINTL& p : points) run.points.push_back(POINTFIX{p.x * 16, p.y * 16});
  return {run};
}

// Built once and shared by the tests that walk it. The lambdas keep no state between calls, so a
// row gives the same drawing whichever test or depth runs it.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"solid fill", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG) {
         qlp::Brush brush(0x00A5C3E1);
         // The low byte of a ROP4 applies where the mask is 1 and the high byte where it is 0.
         // With both halves equal no mask is needed, and 0xF0 copies the brush.
         return p.bitBlt(nullptr, nullptr, nullptr, nullptr, {5, 7, 120, 60}, {}, brush.object(), {}, 0xF0F0);
       }},
      {"solid XOR fill under a complex clip", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG) {
         qlp::Brush brush(0x00FF00FF);
         qlp::Clip clip(complexClip());
         return p.bitBlt(nullptr, nullptr, clip.object(), nullptr, {0, 0, kWidth, kHeight}, {}, brush.object(), {},
                         0x5A5A);
       }},
      {"destination inverted", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG) {
         // 0x55 inverts the destination and reads neither source nor brush, so both can be null.
         return p.bitBlt(nullptr, nullptr, nullptr, nullptr, {3, 3, 77, 41}, {}, nullptr, {}, 0x5555);
       }},
      {"monochrome brush with an origin", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG bits) {
         // The two colours are in the target's own format: palette indices at 8 bits per pixel,
         // colour values at 32. The origin {3, 5} used below is not a multiple of the 8-pixel
         // pattern, so a drawer that ignores it puts the pattern in the wrong place.
         auto brush = qlp::gdi::PatternBrush::monochrome(p.target, {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x55},
                                                         bits == 8 ? 0x12 : 0x203040, bits == 8 ? 0xE7 : 0xF0E0D0);
         return p.bitBlt(nullptr, nullptr, nullptr, nullptr, {9, 4, 131, 77}, {}, brush->object(), {3, 5}, 0xF0F0);
       }},
      {"colour brush with an origin", 0, DrawnBy::Driver, DrawnBy::DriverRenderer, 0,
       [](Painter& p, Sources&, ULONG bits) {
         std::array<ULONG, 64> pixels{};
         // All 64 pixels differ, so a pattern that is shifted or flipped cannot pass. At 8 bits
         // the largest value is 63 * 3 + 1 = 190, which still fits in a byte.
         for (ULONG i = 0; i < 64; ++i) pixels[i] = bits == 8 ? i * 3 + 1 : i * 0x030507;
         auto brush = qlp::gdi::PatternBrush::colour(p.target, pixels);
         return p.bitBlt(nullptr, nullptr, nullptr, nullptr, {2, 11, 97, 80}, {}, brush->object(), {6, 1}, 0xF0F0);
       }},
      {"dithered brush", 8, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG) {
         auto brush = qlp::gdi::PatternBrush::dithered(p.target, 0x00306090);
         return p.bitBlt(nullptr, nullptr, nullptr, nullptr, {0, 0, 64, 40}, {}, brush->object(), {}, 0xF0F0);
       }},
      {"ternary ROPs from the screen", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG) {
         qlp::Brush brush(0x0033CC55);
         LONG y = 2;
         // Each ROP draws a band 15 rows high, and the step of 18 leaves three untouched rows
         // between bands. The bands start at y 2, 20, 38, 56 and 74, so the last ends at 89,
         // inside the region. The source columns 3 to 52 lie clear of the destination at 100 to
         // 149, so no band reads what another drew.
         for (BYTE rop : {0x69, 0xB8, 0xC0, 0xE2, 0xFC}) {
           p.bitBlt(p.screen, nullptr, nullptr, nullptr, {100, y, 150, y + 15}, {3, y + 3}, brush.object(), {},
                           ROP4{rop} << 8 | rop);
           y += 18;
         }
         return p.row;
       }},
      {"ternary ROP from a DIB (the CPU's copy only copies)", 0, DrawnBy::DriverRenderer, DrawnBy::DriverRenderer, 0,
       [](Painter& p, Sources& s, ULONG) {
         qlp::Brush brush(0x00C0FFEE);
         return p.bitBlt(s.same.surface(), nullptr, nullptr, nullptr, {10, 10, 90, 70}, {20, 5}, brush.object(), {},
                         0xB8B8);
       }},
      {"overlapping copies in four directions under a complex clip", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG) {
         qlp::Clip clip(complexClip());
         // `d` is the direction of the move: for {3, 2} the source starts at (5, 6) and lands at
         // (8, 8). Each copy works on the result of the one before, so a pixel overwritten too
         // early in one of them carries on to the final comparison.
         for (POINTL d : {POINTL{3, 2}, POINTL{-3, 2}, POINTL{3, -2}, POINTL{-3, -2}}) {
           p.copyBits(p.screen, clip.object(), nullptr, {8, 8, 150, 88}, {8 - d.x, 8 - d.y});
         }
         return p.row;
       }},
      {"DIB blit, trivial translation", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources& s, ULONG) {
         qlp::Clip clip(complexClip());
         return p.copyBits(s.same.surface(), clip.object(), nullptr, {1, 2, 140, 90}, {7, 3});
       }},
      {"DIB blit through a table", 8, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources& s, ULONG) {
         std::vector<ULONG> entries(256);
         for (ULONG i = 0; i < 256; ++i) entries[i] = 255 - i;
         XLATEOBJ x = tableOf(entries);
         return p.copyBits(s.bytes.surface(), nullptr, &x, {40, 30, 72, 46}, {0, 0});
       }},
      {"8-bit DIB through a table short of 256 entries", 8, DrawnBy::DriverRenderer, DrawnBy::DriverRenderer, 0,
       [](Painter& p, Sources& s, ULONG) {
         // The source's bytes run past the table: not the driver's to copy.
         std::vector<ULONG> entries(16);
         // Only indices 0 to 15 have an entry, while the seeded source bytes range well above
         // that.
         for (ULONG i = 0; i < 16; ++i) entries[i] = 255 - i;
         XLATEOBJ x = tableOf(entries);
         return p.copyBits(s.bytes.surface(), nullptr, &x, {40, 30, 72, 46}, {0, 0});
       }},
      {"8-bit DIB through a table", 32, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources& s, ULONG) {
         std::vector<ULONG> entries(256);
         for (ULONG i = 0; i < 256; ++i) entries[i] = i * 0x010203;
         XLATEOBJ x = tableOf(entries);
         // The 30 columns start at source column 2 and so end exactly at the source's right edge,
         // 2 + 30 = 32. Starting off column 0 checks that the source offset is applied.
         return p.copyBits(s.bytes.surface(), nullptr, &x, {40, 30, 70, 46}, {2, 0});
       }},
      {"1-bit source from the middle of a word", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources& s, ULONG bits) {
         // Entry 0 is the colour for clear bits and entry 1 the colour for set bits. The copy
         // starts at source x 5 and is 43 pixels wide, so the first five bits of each row must be
         // skipped and the last one read is bit 47 of 64.
         std::vector<ULONG> entries = {bits == 8 ? 0x21u : 0x102030u, bits == 8 ? 0xDEu : 0xFEDCBAu};
         XLATEOBJ x = tableOf(entries);
         return p.copyBits(s.mono.surface(), nullptr, &x, {13, 9, 56, 39}, {5, 1});
       }},
      {"4-bit source", 0, DrawnBy::DriverRenderer, DrawnBy::DriverRenderer, 0,
       [](Painter& p, Sources& s, ULONG) {
         std::vector<ULONG> entries(16);
         // The largest entry is 15 * 0x11 = 0xFF, so the same table fits both depths.
         for (ULONG i = 0; i < 16; ++i) entries[i] = i * 0x11;
         XLATEOBJ x = tableOf(entries);
         return p.copyBits(s.nibble.surface(), nullptr, &x, {20, 20, 52, 36}, {0, 0});
       }},
      {"unequal ROP4 halves", 0, DrawnBy::DriverRenderer, DrawnBy::DriverRenderer, 0,
       [](Painter& p, Sources& s, ULONG) {
         qlp::Brush brush(0x77);
         // Where the mask bit is 1 the low half, 0xF0, paints the brush; where it is 0 the high
         // half, 0xCC, copies the source. The 56 x 26 area fits in the 64 x 32 mask, so every
         // pixel has a mask bit.
         return p.bitBlt(s.same.surface(), s.mono.surface(), nullptr, nullptr, {4, 4, 60, 30}, {0, 0}, brush.object(),
                         {}, 0xCCF0);
       }},
      {"text with an opaque box and every width class", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG bits) {
         // The widths give rows of 1, 1, 2, 3, 4 and 5 bytes, with and without pad bits. Spaced
         // two pixels apart from x 6, the glyphs start at 6, 16, 23, 41, 67 and 101 and end at
         // 134. The tallest, 13 rows, starts at y 27, so all of them stay inside the opaque box.
         TestGlyph glyphs[] = {{8, 9, 1}, {5, 7, 2}, {16, 11, 3}, {24, 13, 4}, {32, 6, 5}, {33, 12, 6}};
         std::vector<GLYPHPOS> positions;
         LONG x = 6;
         for (TestGlyph& g : glyphs) {
           positions.push_back(GLYPHPOS{0, &g.definition, POINTL{x, 40}});
           x += reinterpret_cast<GLYPHBITS*>(g.bytes.data())->sizlBitmap.cx + 2;
         }
         qlp::GlyphString string(positions, SO_HORIZONTAL, 0, RECTL{4, 24, 150, 44}, false, 4);
         qlp::Brush fore(bits == 8 ? 0xF1 : 0xFFEE00);
         qlp::Brush back(bits == 8 ? 0x0E : 0x002244);
         RECTL opaque{4, 24, 150, 44};
         return p.textOut(string.object(), nullptr, &opaque, fore.object(), back.object());
       }},
      {"text in the built-in font under a clip rectangle", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG bits) {
         qlp::gdi::FontString text("Hello, board 52!", 3, 60);
         qlp::Clip clip({RECTL{10, 58, 100, 80}});
         qlp::Brush fore(bits == 8 ? 0x07 : 0x00FF80);
         return p.textOut(text.object(), clip.object(), nullptr, fore.object(), nullptr);
       }},
      {"text whose box starts right of the clip rectangle", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG) {
         // The text starts at x 120 and the clip ends at 100, so no pixel may change, yet the
         // driver is still expected to take the call itself.
         qlp::gdi::FontString text("Off", 120, 10);
         qlp::Clip clip({RECTL{10, 5, 100, 40}});
         qlp::Brush fore(0x3C);
         return p.textOut(text.object(), clip.object(), nullptr, fore.object(), nullptr);
       }},
      {"glyphs 65536 pixels left of and above the clip rectangle", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG) {
         // The engine's positions hold 16 bits: these would land inside the
         // clip rectangle.
         TestGlyph glyphs[] = {{8, 9, 7}, {12, 9, 8}, {8, 9, 9}};
         // Cut to 16 bits, 20 - 65536 becomes 20 and 50 - 65536 becomes 50, both inside the clip.
         // Only the third glyph is really visible, at x 50 to 57 and rows 41 to 49; either of the
         // others showing up means a coordinate wrapped.
         std::vector<GLYPHPOS> positions = {GLYPHPOS{0, &glyphs[0].definition, POINTL{20 - 65536, 50}},
                                            GLYPHPOS{0, &glyphs[1].definition, POINTL{30, 50 - 65536}},
                                            GLYPHPOS{0, &glyphs[2].definition, POINTL{50, 50}}};
         qlp::GlyphString string(positions, SO_HORIZONTAL, 0, RECTL{20 - 65536, 41 - 65536, 58, 50}, false, 4);
         qlp::Clip clip({RECTL{10, 5, 100, 80}});
         qlp::Brush fore(0x5A);
         return p.textOut(string.object(), clip.object(), nullptr, fore.object(), nullptr);
       }},
      {"underlined text", 0, DrawnBy::DriverRenderer, DrawnBy::DriverRenderer, 0,
       [](Painter& p, Sources&, ULONG) {
         qlp::gdi::FontString text("Under", 20, 70);
         qlp::Brush fore(0xC3);
         // One underline, a single row high at y 84, followed by the empty rectangle that ends the
         // list.
         RECTL extra[] = {{20, 84, 60, 85}, {0, 0, 0, 0}};
         return p.textOut(text.object(), nullptr, nullptr, fore.object(), nullptr, extra);
       }},
      {"polylines open and closed", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG) {
         qlp::Brush pen(0x4080C0);
         qlp::Path open(polyline({{5, 5}, {70, 20}, {30, 80}, {31, 12}}, PD_BEGINSUBPATH | PD_ENDSUBPATH));
         p.strokePath(open.object(), nullptr, pen.object(), R2_COPYPEN);
         // PD_CLOSEFIGURE adds the edge from (120, 90) back to (90, 10). All three corners lie
         // outside the clip below, so each edge is seen only in part, and its visible pixels must
         // be those of the whole line, not of a line restarted at the clip's border.
         qlp::Path closed(polyline({{90, 10}, {150, 30}, {120, 90}}, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE));
         qlp::Clip clip({RECTL{95, 5, 140, 70}});
         return p.strokePath(closed.object(), clip.object(), pen.object(), R2_XORPEN);
       }},
      {"line to", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources&, ULONG) {
         qlp::Brush pen(0x0F0F0F);
         // R2_NOT inverts the destination whatever the pen's colour. This line runs leftwards and
         // up; the next one is steep, moving 2 pixels across and 78 up, so both a mostly
         // horizontal and a mostly vertical line are covered.
         p.lineTo(nullptr, pen.object(), 150, 90, 3, 4, R2_NOT);
         return p.lineTo(nullptr, pen.object(), 10, 80, 12, 2, R2_COPYPEN);
       }},
      {"a line beyond the 16-bit range without a clip", 0, DrawnBy::DriverRenderer, DrawnBy::DriverRenderer, 0,
       [](Painter& p, Sources&, ULONG) {
         qlp::Brush pen(0x654321);
         // 40000 is above 32767, the largest signed 16-bit coordinate, and there is no clip
         // rectangle to shorten the line.
         return p.lineTo(nullptr, pen.object(), 20, 30, 40000, 30, R2_COPYPEN);
       }},
      {"a 10.5-pixel coordinate", 0, DrawnBy::DriverRenderer, DrawnBy::DriverRenderer, 0,
       [](Painter& p, Sources&, ULONG) {
         qlp::Brush pen(0x123456);
         // The second point's x is 16 * 60 + 8 = 968, which is 60.5 pixels in 28.4 fixed point.
         // Being off the pixel grid, the path is expected to go on to the renderer.
         qlp::Path path({qlp::PathRun{PD_BEGINSUBPATH | PD_ENDSUBPATH, {{16 * 5, 16 * 5}, {16 * 60 + 8, 16 * 30}}}});
         return p.strokePath(path.object(), nullptr, pen.object(), R2_COPYPEN);
       }},
      {"gradients", 0, DrawnBy::Renderer, DrawnBy::Driver, 1,
       [](Painter& p, Sources&, ULONG) {
         // Channels are 16 bits wide, so 0xFF00 is full strength in 8-bit terms. The two vertices
         // are opposite corners of the rectangle, and the colour runs from the first to the
         // second.
         std::vector<TRIVERTEX> v = {{10, 5, 0xFF00, 0x2000, 0x0000, 0}, {150, 40, 0x0000, 0xFF00, 0x8000, 0}};
         p.gradientFill(nullptr, v, GRADIENT_RECT{0, 1}, GRADIENT_FILL_RECT_H);
         std::vector<TRIVERTEX> w = {{5, 45, 0x1000, 0x8000, 0xF000, 0}, {120, 95, 0xE000, 0x0000, 0x4000, 0}};
         qlp::Clip clip(complexClip());
         return p.gradientFill(clip.object(), w, GRADIENT_RECT{0, 1}, GRADIENT_FILL_RECT_V);
       }},
      {"a gradient reaching past the 16-bit range under a clip rectangle", 0, DrawnBy::Renderer,
       DrawnBy::DriverRenderer, 1,
       [](Painter& p, Sources&, ULONG) {
         // The gradient is 150 + 70000 = 70150 columns wide, and the clip shows its last 140. The
         // colours there are almost entirely the second vertex's; a gradient started afresh at the
         // clip's left edge would look quite different.
         std::vector<TRIVERTEX> v = {{-70000, 5, 0xFF00, 0x2000, 0x0000, 0}, {150, 40, 0x0000, 0xFF00, 0x8000, 0}};
         qlp::Clip clip({RECTL{10, 5, 150, 40}});
         return p.gradientFill(clip.object(), v, GRADIENT_RECT{0, 1}, GRADIENT_FILL_RECT_H);
       }},
      {"constant alpha from a DIB and from the screen", 0, DrawnBy::Renderer, DrawnBy::Driver, 1,
       [](Painter& p, Sources& s, ULONG) {
         p.alphaBlend(s.same.surface(), nullptr, {10, 10, 80, 60}, {0, 0, 70, 50}, {AC_SRC_OVER, 0, 128, 0});
         // The source, the screen's top left 60 x 50 pixels, includes part of what the first blend
         // drew at (10, 10), so that blend must be complete before this one reads. The destination
         // starts at x 90 and does not overlap the source.
         return p.alphaBlend(p.screen, nullptr, {90, 40, 150, 90}, {0, 0, 60, 50}, {AC_SRC_OVER, 0, 77, 0});
       }},
      {"per-pixel alpha", 32, DrawnBy::Driver, DrawnBy::Driver, 1,
       [](Painter& p, Sources& s, ULONG) {
         // With the constant alpha at 255 the source's own alpha channel alone decides the blend.
         // The next case lowers the constant to 128, so both factors apply, and there the driver
         // hands the call on.
         return p.alphaBlend(s.alpha.surface(), nullptr, {30, 30, 62, 54}, {0, 0, 32, 24},
                             {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
       }},
      {"per-pixel alpha with constant 128", 32, DrawnBy::DriverRenderer, DrawnBy::DriverRenderer, 1,
       [](Painter& p, Sources& s, ULONG) {
         return p.alphaBlend(s.alpha.surface(), nullptr, {30, 30, 62, 54}, {0, 0, 32, 24},
                             {AC_SRC_OVER, 0, 128, AC_SRC_ALPHA});
       }},
      {"transparent blits", 0, DrawnBy::Driver, DrawnBy::Driver, 0,
       [](Painter& p, Sources& s, ULONG bits) {
         // The key is taken from pixel 3 of the source's first row, so at least one pixel is sure
         // to be left out. At 8 bits it is 3 * 7 + 91 = 112; at 32 bits it is the whole four-byte
         // pixel.
         const ULONG key = bits == 8 ? rowOf(s.same.surface(), 0)[3] : reinterpret_cast<ULONG*>(rowOf(s.same.surface(), 0))[3];
         p.transparentBlt(s.same.surface(), nullptr, {20, 20, 100, 70}, {0, 0, 80, 50}, key);
         return p.transparentBlt(p.screen, nullptr, {100, 50, 150, 90}, {0, 0, 50, 40}, key);
       }},
  };
  return table;
}

class RenderingTest : public ::testing::TestWithParam<ULONG> {
 protected:
  // The mode is set before the boot so that the display comes up at the depth under test. If the
  // boot fails, the assertion ends SetUp before the surfaces are fetched, and the test body does
  // not run.
  void SetUp() override {
    resetDisplaySystem();
    qlp::setDisplayImages("", "");
    qlp::useKernelDisplay();
    installHelperTable();
    setDisplayMode(1024, 768, GetParam(), 75);
    ASSERT_TRUE(qlp::gdi::bootDisplay());
    screen_ = qlp::primarySurface();
    // The same pixels seen as a DIB. The tests pass screen_ to the window system's calls but seed
    // and compare through view_, which gives direct access to the bytes.
    view_ = reinterpret_cast<DeviceSurface*>(screen_->dhsurf)->dib;
  }
  void TearDown() override {
    qlp::resetKernel();
    qlp::resetWindowSystem();
  }

  ULONG format() const { return GetParam() == 8 ? BMF_8BPP : BMF_32BPP; }
  unsigned bytes() const { return GetParam() / 8; }

  // The differences over the region beyond the tolerance.
  std::string compare(const SURFOBJ* drawn, const SURFOBJ* reference, unsigned tolerance) const {
    for (LONG y = 0; y < kHeight; ++y) {
      for (LONG i = 0; i < kWidth * static_cast<LONG>(bytes()); ++i) {
        // Held as int so that the difference can go negative instead of wrapping. With a tolerance
        // of 1, 200 against 201 passes and 200 against 202 is reported. The first mismatch ends
        // the search; an empty string means the surfaces agree.
        const int a = rowOf(drawn, y)[i], b = rowOf(reference, y)[i];
        if (std::abs(a - b) > static_cast<int>(tolerance)) {
          return "byte " + std::to_string(i) + " of row " + std::to_string(y) + ": " + std::to_string(a) +
                 " drawn, " + std::to_string(b) + " by the renderers";
        }
      }
    }
    return {};
  }

  SURFOBJ* screen_ = nullptr;
  SURFOBJ* view_ = nullptr;
};

TEST_P(RenderingTest, CallsDrawTheRenderersBytesAndSayWhoDrew) {
  Sources sources(format());
  Dib reference(kWidth, kHeight, format());
  for (const Case& c : cases()) {
    if (c.bits != 0 && c.bits != GetParam()) continue;
    SCOPED_TRACE(c.name);
    const DrawnBy expected = GetParam() == 8 ? c.by8 : c.by32;
    // Both surfaces are seeded alike before every case, since many ROPs and blends read the
    // destination. This also keeps a failed case from spoiling the ones after it.
    seed(view_, kWidth, kHeight, bytes(), 3);
    seed(reference.surface(), kWidth, kHeight, bytes(), 3);
    Painter onScreen{false, screen_, screen_};
    c.call(onScreen, sources, GetParam());
    const Drawn drawn = onScreen.row;
    Painter renderers{true, reference.surface(), reference.surface()};
    c.call(renderers, sources, GetParam());
    // Stops the test, unlike the checks after it: if the renderers failed, their DIB is no
    // reference to compare with.
    ASSERT_TRUE(renderers.row.ok);
    EXPECT_TRUE(drawn.ok);
    EXPECT_EQ(qlp::gdi::drawnByName(drawn.by), std::string(qlp::gdi::drawnByName(expected)));
    EXPECT_EQ(compare(view_, reference.surface(), c.tolerance), "");
  }
}

// The same calls on a bitmap GDI makes for the display: the driver's
// device bitmap when it makes one, else a DIB the renderers draw.
TEST_P(RenderingTest, CallsOnABitmapDrawTheRenderersBytes) {
  Sources sources(format());
  Dib reference(kWidth, kHeight, format());
  qlp::gdi::Bitmap bitmap(kWidth, kHeight);
  ASSERT_NE(bitmap.surface(), nullptr);
  for (const Case& c : cases()) {
    if (c.bits != 0 && c.bits != GetParam()) continue;
    SCOPED_TRACE(c.name);
    Dib readBack(kWidth, kHeight, format());
    Painter onBitmap{false, reference.surface(), reference.surface()};
    // Seeded through the window system's copy (the bitmap's bits may be in
    // video memory).
    seed(reference.surface(), kWidth, kHeight, bytes(), 3);
    RECTL all{0, 0, kWidth, kHeight};
    POINTL origin{0, 0};
    // Must come before the renderers draw, because the reference DIB serves first as the seed for
    // the bitmap and then, without being seeded again, as the renderers' own target.
    ASSERT_TRUE(qlp::gdi::copyBits(bitmap.surface(), reference.surface(), nullptr, nullptr, &all, &origin).ok);
    onBitmap.target = bitmap.surface();
    onBitmap.screen = bitmap.surface();
    c.call(onBitmap, sources, GetParam());
    const Drawn drawn = onBitmap.row;
    ASSERT_TRUE(qlp::gdi::copyBits(readBack.surface(), bitmap.surface(), nullptr, nullptr, &all, &origin).ok);
    Painter renderers{true, reference.surface(), reference.surface()};
    c.call(renderers, sources, GetParam());
    ASSERT_TRUE(renderers.row.ok);
    EXPECT_TRUE(drawn.ok);
    // Who drew is checked only when GDI made a plain DIB. With a device bitmap the test accepts
    // any drawer and relies on the bytes.
    if (!bitmap.device()) {
      EXPECT_EQ(drawn.by, DrawnBy::Renderer);
    }
    EXPECT_EQ(compare(readBack.surface(), reference.surface(), c.tolerance), "");
  }
}

// Copies from the screen to a DIB: the driver reads the screen (the CPU's
// copy through the screen window), under a complex clip, the same bytes as
// the renderer's copy of a DIB copy of the screen.
TEST_P(RenderingTest, CopiesToADibReadTheScreen) {
  // The screen and its DIB copy share salt 7, and the two destinations share salt 50. Pixels
  // outside the clip must therefore keep their salt 50 bytes, and a stray write there shows.
  seed(view_, kWidth, kHeight, bytes(), 7);
  Dib screenCopy(kWidth, kHeight, format());
  seed(screenCopy.surface(), kWidth, kHeight, bytes(), 7);
  Dib drawn(kWidth, kHeight, format()), reference(kWidth, kHeight, format());
  seed(drawn.surface(), kWidth, kHeight, bytes(), 50);
  seed(reference.surface(), kWidth, kHeight, bytes(), 50);
  qlp::Clip clip(complexClip());
  RECTL to{2, 3, 150, 93};
  POINTL from{9, 1};
  EXPECT_EQ(qlp::gdi::copyBits(drawn.surface(), screen_, clip.object(), nullptr, &to, &from).by, DrawnBy::Driver);
  ASSERT_TRUE(EngCopyBits(reference.surface(), screenCopy.surface(), clip.object(), nullptr, &to, &from));
  EXPECT_EQ(compare(drawn.surface(), reference.surface(), 0), "");
}

// A copy within the screen moving right and down takes a complex clip's
// rectangles bottom to top and right to left, so that no source pixel is
// overwritten before it is read; moving left and up, the other way round.
TEST_P(RenderingTest, OverlappingCopiesEnumerateTheClipAwayFromTheMove) {
  const std::vector<RECTL> rects = {{0, 0, 40, 20}, {50, 0, 90, 20}, {0, 30, 40, 50}, {50, 30, 90, 50}};
  struct Case {
    POINTL from;
    std::vector<std::uint32_t> order;  // the rectangles' top-left corners, x << 16 | y
  };
  // The corners are listed in the order the rectangles should be copied. Moving right and down,
  // the bottom right one at (50, 30) comes first and the one at (0, 0) last.
  const Case cases[] = {
      {{0, 0}, {50u << 16 | 30, 0u << 16 | 30, 50u << 16 | 0, 0u << 16 | 0}},
      {{2, 2}, {0u << 16 | 0, 50u << 16 | 0, 0u << 16 | 30, 50u << 16 | 30}},
  };
  for (const Case& c : cases) {
    qlp::Clip clip(rects);
    // Moved by one pixel: right and down from (0, 0), left and up from (2, 2).
    RECTL to{1, 1, 91, 51};
    POINTL from = c.from;
    auto& board = qlp::board::machine().board(0);
    // Cleared right before the copy, so the writes picked out below belong to this copy and not to
    // the boot or the previous case.
    board.clearLog();
    EXPECT_EQ(qlp::gdi::copyBits(screen_, screen_, clip.object(), nullptr, &to, &from).by, DrawnBy::Driver);
    std::vector<std::uint32_t> destinations;
    for (const auto& e : board.log()) {
      // The values written at this offset are taken as the destination corners, packed as x << 16
      // | y, so their order in the log is the order in which the rectangles were copied.
      if (e.access == qlp::board::Access::Write && e.offset == 0xB20000) destinations.push_back(e.value);
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t corner : c.order) {
      // The destination starts at (1, 1), which trims the clip rectangles touching the screen's
      // edge. The corner (0, 30) is expected as (1, 30) and (50, 0) as (50, 1), while (50, 30)
      // stays as it is.
      const LONG x = std::max<LONG>(static_cast<LONG>(corner >> 16), to.left);
      const LONG y = std::max<LONG>(static_cast<LONG>(corner & 0xFFFF), to.top);
      expected.push_back(static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y));
    }
    EXPECT_EQ(destinations, expected) << "from " << c.from.x << "," << c.from.y;
  }
}

// A call the driver hands to the renderer waits for the engine to go idle
// first; with GDI drawing into every buffer, a coordinate of 10.5 pixels
// stays with the driver.
TEST_P(RenderingTest, HandedOnCallsWaitForTheEngineAndDrawingAllKeepsFractions) {
  auto& board = qlp::board::machine().board(0);
  qlp::Brush pen(0x42);
  qlp::Path path({qlp::PathRun{PD_BEGINSUBPATH | PD_ENDSUBPATH, {{16 * 5, 16 * 5}, {16 * 60 + 8, 16 * 30}}}});
  LINEATTRS attributes{};
  board.clearLog();
  EXPECT_EQ(qlp::gdi::strokePath(screen_, path.object(), nullptr, pen.object(), &attributes, R2_COPYPEN).by,
            DrawnBy::DriverRenderer);
  std::size_t idleReads = 0;
  // Adds 1 for each matching read. At least one is required rather than an exact number, since a
  // wait may poll several times.
  for (const auto& e : board.log()) idleReads += e.access == qlp::board::Access::Read && e.offset == 0x641100;
  EXPECT_GE(idleReads, 1u);

  PDev& pdev = *reinterpret_cast<PDev*>(screen_->dhpdev);
  // Changes the driver's live board record, so the same path that was handed on above is now
  // expected to be drawn by the driver. The check after it does not stop the test, so the flag is
  // cleared again even if it fails.
  pdev.board->info.gdiBufferFlags |= 1;
  EXPECT_EQ(qlp::gdi::strokePath(screen_, path.object(), nullptr, pen.object(), &attributes, R2_COPYPEN).by,
            DrawnBy::Driver);
  pdev.board->info.gdiBufferFlags &= ~1;
}

// A pattern of another format than the screen's is converted through the
// PDEV's 8 x 8 conversion bitmap into the realized brush.
TEST_P(RenderingTest, PatternsOfAnotherFormatAreConvertedForTheBrush) {
  const ULONG patternFormat = GetParam() == 8 ? BMF_4BPP : BMF_8BPP;
  Dib pattern(8, 8, patternFormat);
  for (LONG y = 0; y < 8; ++y) {
    // A row of eight pixels is 4 bytes at 4 bits per pixel and 8 bytes at 8. The largest value is
    // 7 * 8 + 7 * 3 = 77, well inside the 256-entry table.
    for (LONG i = 0; i < (GetParam() == 8 ? 4 : 8); ++i) rowOf(pattern.surface(), y)[i] = static_cast<BYTE>(y * 8 + i * 3);
  }
  std::vector<ULONG> entries(256);
  for (ULONG i = 0; i < 256; ++i) entries[i] = GetParam() == 8 ? 100 + i : i * 0x010203;
  XLATEOBJ xlate = tableOf(entries);
  SURFOBJ* pat = pattern.surface();
  // The lambda holds the pattern and the translation by reference, and BRUSHOBJ_pvGetRbrush below
  // may be what runs it, so both must still exist at that point.
  qlp::Brush brush([&](BRUSHOBJ* object) { return DrvRealizeBrush(object, screen_, pat, nullptr, &xlate, 0); },
                   qlp::Brush::Pattern{});
  const auto* header = static_cast<const RealizedBrushHeader*>(BRUSHOBJ_pvGetRbrush(brush.object()));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->kind, kBrushColor);
  const BYTE* pixels = reinterpret_cast<const BYTE*>(header + 1);
  for (LONG y = 0; y < 8; ++y) {
    for (LONG x = 0; x < 8; ++x) {
      const BYTE* row = rowOf(pat, y);
      // At 4 bits per pixel the high half of a byte is the left pixel: byte 1 of row 2 is 2 * 8 +
      // 3 = 0x13, so pixel 2 has index 1 and pixel 3 has index 3.
      const ULONG index = GetParam() == 8 ? (row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0xF) : row[x];
      ULONG realized = 0;
      // The realized pixels follow the header directly, 8 to a row with no padding. Copying into a
      // zeroed ULONG lets one comparison serve both depths, as at 8 bits only the low byte is
      // filled.
      std::memcpy(&realized, pixels + (y * 8 + x) * bytes(), bytes());
      ASSERT_EQ(realized, entries[index]) << x << "," << y;
    }
  }
}

// A monochrome pointer's 32 x 64 mask: a 3 x 2 block inverting nothing,
// drawn in white, at the pointer's top left.
void blockPointerMask(SURFOBJ* mask) {
  // The first 32 rows are the AND mask, where a 1 keeps the screen, so all ones is transparent. In
  // the top two rows 0x1F clears the three leftmost pixels, and 0xE0 in the XOR half, 32 rows
  // further down, then sets those three to white.
  for (LONG y = 0; y < 32; ++y) std::memset(rowOf(mask, y), 0xFF, 4);
  for (LONG y = 0; y < 2; ++y) {
    rowOf(mask, y)[0] = 0x1F;
    rowOf(mask, 32 + y)[0] = 0xE0;
  }
}

// The window system's palette (8 bits per pixel) or gamma ramp (32) and
// pointer calls reach the driver, and the scan-out shows them.
TEST_P(RenderingTest, PaletteGammaAndPointerReachTheScanOut) {
  auto& board = qlp::board::machine().board(0);
  std::memset(rowOf(view_, 5), 0x0B, 4 * bytes());
  if (GetParam() == 8) {
    std::array<PALETTEENTRY, 256> entries{};
    entries[0x0B] = PALETTEENTRY{0x12, 0x34, 0x56, 0};
    ASSERT_TRUE(qlp::gdi::setPalette(entries, 0x0B, 1));
    EXPECT_EQ(board.scanOut().at(2, 5), 0x123456u);
  } else {
    std::array<USHORT, 3 * 256> ramp{};
    // Each channel gets a different curve, so swapped channels cannot pass: red is inverted, green
    // unchanged and blue halved. The pixel value 0x0B thus becomes 244, 11 and 5. Entries are 16
    // bits wide with the level in the high byte.
    for (std::size_t i = 0; i < 256; ++i) {
      ramp[i] = static_cast<USHORT>((255 - i) << 8);
      ramp[256 + i] = static_cast<USHORT>(i << 8);
      ramp[512 + i] = static_cast<USHORT>((i / 2) << 8);
    }
    ASSERT_TRUE(qlp::gdi::setGammaRamp(ramp));
    EXPECT_EQ(board.scanOut().at(2, 5), (255u - 0x0B) << 16 | 0x0Bu << 8 | 0x05u);
  }
  Dib mask(32, 64, BMF_1BPP);
  blockPointerMask(mask.surface());
  // The hot spot is (1, 1), so moving the pointer to (300, 200) puts the block's top left at (299,
  // 199). It covers x 299 to 301 and y 199 to 200, which is why x 302 must not be white.
  ASSERT_EQ(qlp::gdi::setPointerShape(mask.surface(), nullptr, nullptr, 1, 1, 100, 50, 0), SPS_ACCEPT_NOEXCLUDE);
  qlp::movePointer(300, 200);
  const auto shot = board.scanOut();
  EXPECT_EQ(shot.at(299, 199), 0xFFFFFFu);
  EXPECT_EQ(shot.at(301, 200), 0xFFFFFFu);
  EXPECT_NE(shot.at(302, 200), 0xFFFFFFu);
}

// A pointer the driver declines is the window system's to draw: moving it
// afterwards does not bring back the hardware cursor with the shape before.
TEST_P(RenderingTest, ADeclinedPointerKeepsTheHardwareCursorOffWhenItMoves) {
  auto& board = qlp::board::machine().board(0);
  Dib mask(32, 64, BMF_1BPP);
  blockPointerMask(mask.surface());
  ASSERT_EQ(qlp::gdi::setPointerShape(mask.surface(), nullptr, nullptr, 1, 1, 100, 50, 0), SPS_ACCEPT_NOEXCLUDE);
  qlp::movePointer(300, 200);
  ASSERT_EQ(board.scanOut().at(299, 199), 0xFFFFFFu);
  // The same shape, animated: declined.
  ASSERT_EQ(qlp::gdi::setPointerShape(mask.surface(), nullptr, nullptr, 1, 1, 100, 50, SPS_ANIMATESTART), SPS_DECLINE);
  // Moves to the same place as before, where the old shape's corner was just seen in white at
  // (299, 199). If the move switched the hardware cursor back on, that pixel would be white again.
  qlp::movePointer(300, 200);
  EXPECT_NE(board.scanOut().at(299, 199), 0xFFFFFFu);
  // An accepted shape shows again.
  ASSERT_EQ(qlp::gdi::setPointerShape(mask.surface(), nullptr, nullptr, 1, 1, 100, 50, 0), SPS_ACCEPT_NOEXCLUDE);
  qlp::movePointer(300, 200);
  EXPECT_EQ(board.scanOut().at(299, 199), 0xFFFFFFu);
  // Declined while hidden: the next move does not show the older shape either.
  qlp::movePointer(-1, -1);
  ASSERT_EQ(qlp::gdi::setPointerShape(mask.surface(), nullptr, nullptr, 1, 1, 100, 50, SPS_ANIMATESTART), SPS_DECLINE);
  qlp::movePointer(300, 200);
  EXPECT_NE(board.scanOut().at(299, 199), 0xFFFFFFu);
}

// Runs every test of the fixture at both depths, with names ending in 8bpp or 32bpp. Another depth
// would also need the fixture's format() and the table's expected drawers extended, as both tell 8
// only from everything else.
INSTANTIATE_TEST_SUITE_P(Depths, RenderingTest, ::testing::Values(8u, 32u),
                         [](const ::testing::TestParamInfo<ULONG>& info) { return std::to_string(info.param) + "bpp"; });

}  // namespace
}  // namespace qltest
