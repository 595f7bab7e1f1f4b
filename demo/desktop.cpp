// The desktop scene: a brushed background, two window frames with gradient
// title bars and text, a scroll under a complex clip, an icon kept as a
// device bitmap and blitted transparent, a translucent rectangle and the
// pointer.
#include "desktop.h"

#include <array>
#include <cstring>
#include <functional>

#include "qlp/board/machine.h"
#include "qlp/drawing_objects.h"
#include "qlp/gdi_draw.h"
#include "qlp/kernel_display.h"

namespace qldesktop {
namespace {

using qlp::gdi::Drawn;
// Register offsets from here up count as one family, 0x100 (0x1000000 >> 16), however far into the
// window a write lands. Below it each 64 KB block is its own family: offset 0x123456 counts under
// 0x12. The program's printout names family 0x100 by that same number, so the two must change
// together.
constexpr std::uint32_t kScreenWindow = 0x1000000;

qldemo::StepResult failed(const std::string& step, const std::string& detail) {
  return qldemo::StepFailure{step, detail};
}

// The board's register writes since its log was cleared, by family.
void tally(Step& step) {
  // Reads in the log are skipped. The log has to be cleared just before the call being measured,
  // or earlier writes are counted with it.
  for (const auto& e : qlp::board::machine().board(0).log()) {
    if (e.access != qlp::board::Access::Write) continue;
    ++step.writes[e.offset >= kScreenWindow ? kScreenWindow >> 16 : e.offset >> 16];
  }
}

// Holds the screen and the caller's list of steps by reference, so both must outlive it. Its
// drawing goes through run(), which gives one entry in the list for each call.
class Scene {
 public:
  Scene(SURFOBJ* screen, std::vector<Step>& steps) : screen_(screen), steps_(steps) {
    // Any format but 8 bits per pixel is treated as 32, and this choice drives both the pixel
    // values and the byte counts used later.
    bits_ = screen->iBitmapFormat == BMF_8BPP ? 8 : 32;
  }

  std::uint32_t pixel(std::uint32_t rgb) const { return pixelOf(rgb, bits_); }

  // Runs one drawing call, noting who drew it and what it wrote.
  qldemo::StepResult run(const std::string& name, const std::function<Drawn()>& call) {
    auto& board = qlp::board::machine().board(0);
    // Clearing the log first makes the tally below belong to this call alone.
    board.clearLog();
    const Drawn drawn = call();
    Step step{name, qlp::gdi::drawnByName(drawn.by), {}};
    tally(step);
    // The step is entered before the result is looked at, so a call that drew nothing still
    // appears in the list with whatever registers it wrote.
    steps_.push_back(step);
    if (drawn.ok == FALSE) return failed(name, "the call drew nothing");
    return {};
  }

  qldemo::StepResult fill(const std::string& name, RECTL rect, std::uint32_t rgb, CLIPOBJ* clip = nullptr) {
    qlp::Brush brush(pixel(rgb));
    return run(name, [&] {
      POINTL none{0, 0};
      // 0xF0F0 is the pattern-copy operation for both foreground and background, so the brush
      // alone decides the result; that is why source, mask and colour translation can be null.
      return qlp::gdi::bitBlt(screen_, nullptr, nullptr, clip, nullptr, &rect, &none, &none, brush.object(), &none,
                              0xF0F0);
    });
  }

  qldemo::StepResult window(const std::string& title, int x, int y, int width, int height, std::uint32_t left,
                            std::uint32_t right) {
    // x1 and y1 are exclusive edges. The pieces are painted back to front: the grey frame over the
    // whole rectangle, then the client 4 pixels inside it, then the title bar in the band left
    // between them, then text and outline. Changing the order would paint over finished parts.
    const LONG x1 = x + width, y1 = y + height;
    if (auto f = fill(title + ": frame", {x, y, x1, y1}, 0xC0C0C0)) return f;
    if (auto f = fill(title + ": client", {x + 4, y + 4 + Layout::kTitleHeight, x1 - 4, y1 - 4}, 0xF8F8F0)) return f;
    // Vertex colours have 16 bits a channel, so each 8-bit channel moves to the high byte: a red
    // of 0x60 becomes 0x6000. The two vertices are the bar's upper left and lower right corners,
    // and the horizontal mode runs the colour from the first to the second.
    std::array<TRIVERTEX, 2> v{{{x + 4, y + 4, static_cast<COLOR16>((left >> 16 & 0xFF) << 8),
                                 static_cast<COLOR16>((left >> 8 & 0xFF) << 8), static_cast<COLOR16>((left & 0xFF) << 8), 0},
                                {x1 - 4, y + 4 + Layout::kTitleHeight, static_cast<COLOR16>((right >> 16 & 0xFF) << 8),
                                 static_cast<COLOR16>((right >> 8 & 0xFF) << 8), static_cast<COLOR16>((right & 0xFF) << 8),
                                 0}}};
    GRADIENT_RECT mesh{0, 1};
    if (auto f = run(title + ": title bar", [&] {
          return qlp::gdi::gradientFill(screen_, nullptr, v.data(), 2, &mesh, 1, GRADIENT_FILL_RECT_H);
        })) {
      return f;
    }
    qlp::gdi::FontString text(title, x + 10, y + 7);
    qlp::Brush white(pixel(0xFFFFFF));
    if (auto f = run(title + ": title", [&] {
          POINTL origin{0, 0};
          return qlp::gdi::textOut(screen_, text.object(), text.font(), nullptr, nullptr, nullptr, white.object(),
                                   nullptr, &origin, R2_COPYPEN);
        })) {
      return f;
    }
    // A dark outline, closed.
    qlp::Path outline({qlp::PathRun{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE,
                                    {{x * 16, y * 16}, {(x1 - 1) * 16, y * 16}, {(x1 - 1) * 16, (y1 - 1) * 16},
                                     {x * 16, (y1 - 1) * 16}}}});
    // Path coordinates are in sixteenths of a pixel, hence the factor 16 above. The last column
    // and row are x1 - 1 and y1 - 1, because the window's edges are exclusive: a right edge of 880
    // puts the line at 879 * 16 = 14064.
    qlp::Brush dark(pixel(0x202020));
    LINEATTRS attributes{};
    return run(title + ": outline", [&] {
      return qlp::gdi::strokePath(screen_, outline.object(), nullptr, dark.object(), &attributes, R2_COPYPEN);
    });
  }

  // Draws a line every 16 rows, with ragged right ends to look like text. With a width of 428, row
  // 16 is shortened by 112 pixels and row 32 by 224 % 214 = 10. The width must be at least 2,
  // since half of it is the divisor.
  qldemo::StepResult lines(int x, int y, int width, int height, std::uint32_t rgb) {
    qlp::Brush pen(pixel(rgb));
    for (int i = 0; i < height; i += 16) {
      if (auto f = run("text line " + std::to_string(i / 16 + 1), [&] {
            return qlp::gdi::lineTo(screen_, nullptr, pen.object(), x, y + i, x + width - (i * 7) % (width / 2), y + i,
                                    R2_COPYPEN);
          })) {
        return f;
      }
    }
    return {};
  }

  SURFOBJ* screen() const { return screen_; }
  unsigned bits() const { return bits_; }

 private:
  SURFOBJ* screen_;
  std::vector<Step>& steps_;
  unsigned bits_ = 32;
};

qldemo::StepResult background(Scene& s) {
  auto brush = qlp::gdi::PatternBrush::monochrome(s.screen(), {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},
                                                  s.pixel(0x204080), s.pixel(0x406080));
  // Without a brush nothing is drawn, so this failure leaves no entry in the list of steps.
  if (brush == nullptr) return failed("background", "no brush");
  return s.run("background", [&] {
    RECTL all{0, 0, s.screen()->sizlBitmap.cx, s.screen()->sizlBitmap.cy};
    POINTL none{0, 0};
    return qlp::gdi::bitBlt(s.screen(), nullptr, nullptr, nullptr, nullptr, &all, &none, &none, brush->object(),
                            &none, 0xF0F0);
  });
}

// The back window's client scrolls up by one line of text; the part the
// front window covers stays out of it (the clip is the back window's
// visible client area).
qldemo::StepResult scroll(Scene& s) {
  using L = Layout;
  // With the present layout the client area is 424 to 876 across and 286 to 576 down, and the
  // front window ends at 540 and 390.
  const LONG left = L::kBackX + 4, top = L::kBackY + 4 + L::kTitleHeight, right = L::kBackX + L::kBackWidth - 4,
             bottom = L::kBackY + L::kBackHeight - 4;
  const LONG frontRight = L::kFrontX + L::kFrontWidth, frontBottom = L::kFrontY + L::kFrontHeight;
  // The visible area is an L: the part right of the front window, and the full width below it.
  // This holds only while the front window covers the client's upper left corner; a layout that
  // moves it elsewhere needs other rectangles. The clip also keeps the front window's pixels from
  // being copied, since each visible target pixel reads 16 rows lower, still outside that window.
  qlp::Clip clip({RECTL{frontRight, top, right, frontBottom}, RECTL{left, frontBottom, right, bottom - 16}});
  RECTL to{left, top, right, bottom - 16};
  POINTL from{left, top + 16};
  if (auto f = s.run("scroll", [&] { return qlp::gdi::copyBits(s.screen(), s.screen(), clip.object(), nullptr, &to, &from); })) {
    return f;
  }
  // The copy leaves the lowest 16 rows (560 to 576) with their old contents, so they are refilled
  // in the client's colour.
  qlp::Clip below({RECTL{left, bottom - 16, right, bottom}});
  return s.fill("scroll: the line uncovered", RECTL{left, bottom - 16, right, bottom}, 0xF8F8F0, below.object());
}

// The icon: drawn once into a bitmap the driver keeps, then blitted with
// its magenta corners transparent.
qldemo::StepResult icon(Scene& s) {
  using L = Layout;
  qlp::gdi::Bitmap bitmap(L::kIconSide, L::kIconSide);
  if (bitmap.surface() == nullptr) return failed("icon", "no bitmap for the icon");
  // The key goes through the same conversion as the painted corners, so the two match exactly at
  // either depth: 0xFF00FF at 32 bits, index 227 at 8.
  const std::uint32_t key = s.pixel(0xFF00FF);
  auto paint = [&](RECTL r, std::uint32_t rgb) {
    qlp::Brush brush(s.pixel(rgb));
    POINTL none{0, 0};
    return qlp::gdi::bitBlt(bitmap.surface(), nullptr, nullptr, nullptr, nullptr, &r, &none, &none, brush.object(),
                            &none, 0xF0F0);
  };
  // The key colour covers the whole bitmap first; what the body and the fold leave uncovered is
  // what stays transparent. The fold lies over the body's upper right corner and so comes after
  // it.
  if (auto f = s.run("icon: key colour", [&] { return paint({0, 0, L::kIconSide, L::kIconSide}, 0xFF00FF); })) return f;
  if (auto f = s.run("icon: body", [&] { return paint({6, 4, 26, 28}, 0xE0C040); })) return f;
  if (auto f = s.run("icon: fold", [&] { return paint({18, 4, 26, 12}, 0xFFFFFF); })) return f;
  RECTL to{L::kIconX, L::kIconY, L::kIconX + L::kIconSide, L::kIconY + L::kIconSide};
  RECTL from{0, 0, L::kIconSide, L::kIconSide};
  return s.run(std::string("icon: transparent blit from a ") + (bitmap.device() ? "device bitmap" : "DIB"), [&] {
    return qlp::gdi::transparentBlt(s.screen(), bitmap.surface(), nullptr, nullptr, &to, &from, key);
  });
}

// A translucent pane: a white DIB at a constant alpha of 96.
qldemo::StepResult glass(Scene& s) {
  using L = Layout;
  // The pane takes the screen's own format, so pixel values made for the screen can be stored in
  // it directly.
  const ULONG format = s.screen()->iBitmapFormat;
  HBITMAP handle = EngCreateBitmap(SIZEL{L::kGlassWidth, L::kGlassHeight}, 0, format, BMF_TOPDOWN, nullptr);
  SURFOBJ* pane = handle != nullptr ? EngLockSurface(reinterpret_cast<HSURF>(handle)) : nullptr;
  if (pane == nullptr) return failed("translucent rectangle", "no bitmap for the pane");
  const std::uint32_t white = s.pixel(0xFFFFFF);
  const unsigned bytes = s.bits() / 8;
  for (LONG y = 0; y < L::kGlassHeight; ++y) {
    // Rows are found through lDelta, the surface's real stride, which need not equal width times
    // bytes.
    BYTE* row = static_cast<BYTE*>(pane->pvScan0) + static_cast<std::ptrdiff_t>(y) * pane->lDelta;
    for (LONG x = 0; x < L::kGlassWidth; ++x) std::memcpy(row + x * bytes, &white, bytes);
  }
  RECTL to{L::kGlassX, L::kGlassY, L::kGlassX + L::kGlassWidth, L::kGlassY + L::kGlassHeight};
  RECTL from{0, 0, L::kGlassWidth, L::kGlassHeight};
  // The last field is 0, so no alpha is read from the pixels and the constant 96 applies
  // everywhere: a channel of 64 under the white pane comes to about (96 * 255 + 159 * 64) / 255 =
  // 136.
  BLENDOBJ blend{{AC_SRC_OVER, 0, 96, 0}};
  auto result = s.run("translucent rectangle", [&] {
    return qlp::gdi::alphaBlend(s.screen(), pane, nullptr, nullptr, &to, &from, &blend);
  });
  // The result is held back so that the pane is unlocked and then deleted whether or not the blend
  // succeeded.
  EngUnlockSurface(pane);
  EngDeleteSurface(reinterpret_cast<HSURF>(handle));
  return result;
}

// An arrow: opaque white with a black edge, the hot spot at its tip.
qldemo::StepResult pointer(std::vector<Step>& steps) {
  // A monochrome pointer mask is two 32-row halves: AND above, XOR below, 4 bytes a row. AND 1
  // with XOR 0 keeps the screen, AND 0 with XOR 0 is black, AND 0 with XOR 1 is white. The XOR
  // half is written only where white is wanted; elsewhere it relies on the bitmap's zero bits.
  HBITMAP handle = EngCreateBitmap(SIZEL{32, 64}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* mask = handle != nullptr ? EngLockSurface(reinterpret_cast<HSURF>(handle)) : nullptr;
  if (mask == nullptr) return failed("pointer", "no bitmap for its mask");
  auto row = [mask](LONG y) { return reinterpret_cast<BYTE*>(mask->pvScan0) + static_cast<std::ptrdiff_t>(y) * mask->lDelta; };
  for (LONG y = 0; y < 32; ++y) std::memset(row(y), 0xFF, 4);  // AND: transparent
  for (LONG y = 0; y < 16; ++y) {
    // Rows widen from 1 pixel to 12 at row 11, then drop to 4 and narrow to 1 at row 15. The
    // leftmost pixel is a byte's highest bit, so x = 10 is bit 0x20 of byte 1.
    const LONG width = y < 12 ? y + 1 : 16 - y;
    for (LONG x = 0; x < width; ++x) {
      row(y)[x / 8] = static_cast<BYTE>(row(y)[x / 8] & ~(0x80 >> (x % 8)));  // opaque
      const bool edge = x == 0 || x == width - 1 || y == 11;
      if (!edge) row(32 + y)[x / 8] = static_cast<BYTE>(row(32 + y)[x / 8] | 0x80 >> (x % 8));  // white
    }
  }
  // The shape call answers with a status instead of a Drawn, so the clearing, tallying and listing
  // that run() does are repeated here by hand.
  qlp::board::machine().board(0).clearLog();
  const ULONG answer = qlp::gdi::setPointerShape(mask, nullptr, nullptr, 0, 0, Layout::kPointerX, Layout::kPointerY, 0);
  EngUnlockSurface(mask);
  EngDeleteSurface(reinterpret_cast<HSURF>(handle));
  // The pointer is moved only once its shape is accepted, and before the tally, so the writes of
  // both calls count in this one step.
  if (answer == SPS_ACCEPT_NOEXCLUDE) qlp::movePointer(Layout::kPointerX, Layout::kPointerY);
  Step step{"pointer", answer == SPS_ACCEPT_NOEXCLUDE ? "driver" : "nobody", {}};
  tally(step);
  steps.push_back(step);
  if (answer != SPS_ACCEPT_NOEXCLUDE) return failed("pointer", "the driver declined the pointer's shape");
  return {};
}

}  // namespace

// At 8 bits the index keeps the top 3 bits of red, 3 of green and 2 of blue: 0x204080 gives 1, 2
// and 2, so 32 + 8 + 2 = 42. It must agree with the palette that draw() loads.
std::uint32_t pixelOf(std::uint32_t rgb, unsigned bitsPerPixel) {
  if (bitsPerPixel != 8) return rgb & 0xFFFFFF;
  return (rgb >> 21 & 7) << 5 | (rgb >> 13 & 7) << 2 | (rgb >> 6 & 3);
}

// Stops at the first failure, with the steps up to then left in the list. The order matters: the
// front window must cover the back one before the scroll, whose clip assumes both are in place.
qldemo::StepResult draw(std::vector<Step>& steps) {
  SURFOBJ* screen = qlp::primarySurface();
  if (screen == nullptr) return failed("draw the desktop", "the display has no primary surface");
  Scene s(screen, steps);
  if (s.bits() == 8) {
    // A 3-3-2 palette: the index of a colour is its top bits.
    std::array<PALETTEENTRY, 256> entries{};
    for (unsigned i = 0; i < 256; ++i) {
      // The reverse of pixelOf(), with each field stretched to the full 0 to 255: index 42 becomes
      // red 36, green 72, blue 170, and index 255 is pure white.
      entries[i] = PALETTEENTRY{static_cast<BYTE>((i >> 5) * 255 / 7), static_cast<BYTE>((i >> 2 & 7) * 255 / 7),
                                static_cast<BYTE>((i & 3) * 255 / 3), 0};
    }
    if (!qlp::gdi::setPalette(entries, 0, 256)) return failed("palette", "the driver refused the palette");
    steps.push_back(Step{"palette", "driver", {}});
  }
  using L = Layout;
  if (auto f = background(s)) return f;
  if (auto f = s.window("Back window", L::kBackX, L::kBackY, L::kBackWidth, L::kBackHeight, 0x102060, 0x60A0E0)) return f;
  if (auto f = s.lines(L::kBackX + 16, L::kBackY + 40, L::kBackWidth - 32, L::kBackHeight - 60, 0x303030)) return f;
  if (auto f = s.window("Front window", L::kFrontX, L::kFrontY, L::kFrontWidth, L::kFrontHeight, 0x602010, 0xE0A060)) {
    return f;
  }
  if (auto f = scroll(s)) return f;
  if (auto f = icon(s)) return f;
  if (auto f = glass(s)) return f;
  return pointer(steps);
}

qlp::board::ScanOut scanOut() { return qlp::board::machine().board(0).scanOut(); }

}  // namespace qldesktop
