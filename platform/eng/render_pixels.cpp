// The renderers' pixels, translation, ROPs, clips and call counts.
#include "render_pixels.h"

#include "eng/surface_hooks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace qlp {
namespace {

// Supplies what the blit renderers share: per-renderer call counts, an optional palette, pixel
// access to a surface's bits, colour translation, raster operations and clip rectangles. A
// renderer opens a surface as Bits, builds ClipRects from the clip and that bitmap, then reads,
// combines and writes pixels within those rectangles. The counts are atomics and the palette sits
// behind its own mutex; both are shared by all threads.
std::array<std::atomic<unsigned>, static_cast<std::size_t>(Renderer::Count)>& counters() {
  static auto& c = *new std::array<std::atomic<unsigned>, static_cast<std::size_t>(Renderer::Count)>{};
  return c;
}

// Indexed by the Renderer value, so the list must keep the enum's order.
constexpr const char* kNames[] = {
#define QLP_RENDERER_NAME(name) "Eng" #name,
    QLP_RENDERERS(QLP_RENDERER_NAME)
#undef QLP_RENDERER_NAME
};

struct RenderPalette {
  std::mutex mutex;
  bool set = false;
  std::array<ULONG, 256> rgb{};  // 0xRRGGBB
};

RenderPalette& renderPalette() {
  static auto& p = *new RenderPalette;
  return p;
}

}  // namespace

// Null switches the palette off but leaves the old colours stored; they are ignored while the flag
// is clear.
void setRendererPalette(const std::array<ULONG, 256>* palette) {
  RenderPalette& p = renderPalette();
  std::lock_guard lock(p.mutex);
  p.set = palette != nullptr;
  if (palette == nullptr) return;
  for (std::size_t i = 0; i < 256; ++i) {
    const ULONG e = (*palette)[i];
    // Swaps the first and third bytes to get 0xRRGGBB: the entry 0x332211 is stored as 0x112233.
    p.rgb[i] = (e & 0xFF) << 16 | (e & 0xFF00) | (e >> 16 & 0xFF);
  }
}

unsigned rendererCalls(Renderer renderer) { return counters()[static_cast<std::size_t>(renderer)].load(); }

unsigned rendererCalls() {
  unsigned total = 0;
  for (const auto& c : counters()) total += c.load();
  return total;
}

const char* rendererName(Renderer renderer) { return kNames[static_cast<std::size_t>(renderer)]; }

void resetRendererCalls() {
  for (auto& c : counters()) c.store(0);
}

namespace render {

void count(Renderer renderer) { ++counters()[static_cast<std::size_t>(renderer)]; }

bool paletteSet() {
  std::lock_guard lock(renderPalette().mutex);
  return renderPalette().set;
}

// Without a palette the index itself comes back, so a palette removed after a paletteSet check
// still gives a defined result.
ULONG colourOfIndex(ULONG index) {
  RenderPalette& p = renderPalette();
  std::lock_guard lock(p.mutex);
  return p.set ? p.rgb[index & 0xFF] : index & 0xFF;
}

ULONG indexOfColour(ULONG rgb) {
  RenderPalette& p = renderPalette();
  std::lock_guard lock(p.mutex);
  if (!p.set) return rgb & 0xFF;
  ULONG best = 0;
  // Negative means no entry has been measured yet, so entry 0 is always taken first.
  long bestDistance = -1;
  for (ULONG i = 0; i < 256; ++i) {
    long distance = 0;
    for (unsigned c = 0; c < 3; ++c) {
      const long d = static_cast<long>(rgb >> (8 * c) & 0xFF) - static_cast<long>(p.rgb[i] >> (8 * c) & 0xFF);
      distance += d * d;
    }
    // The distance is the sum of squared channel differences. The strict comparison gives ties to
    // the lowest index.
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

bool Bits::open(const SURFOBJ* surface) {
  if (surface == nullptr || surface->pvScan0 == nullptr || surface->sizlBitmap.cx <= 0 ||
      surface->sizlBitmap.cy <= 0) {
    return false;
  }
  scan0 = static_cast<BYTE*>(surface->pvScan0);
  delta = surface->lDelta;
  format = surface->iBitmapFormat;
  width = surface->sizlBitmap.cx;
  height = surface->sizlBitmap.cy;
  // An unknown format fails here, after the fields are filled, so a Bits may be used only when
  // open returned true.
  return bitsPerPixel() != 0;
}

unsigned Bits::bitsPerPixel() const { return formatBits(format); }

// Does no bounds check: x and y must lie within width and height.
ULONG Bits::get(LONG x, LONG y) const {
  const BYTE* row = scan0 + static_cast<std::ptrdiff_t>(y) * delta;
  switch (format) {
    // The leftmost pixel is the high bit: x = 10 reads byte 1 shifted right by 5.
    case BMF_1BPP: return row[x / 8] >> (7 - x % 8) & 1;
    case BMF_4BPP: return row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0xF;
    default: {
      const unsigned bytes = bitsPerPixel() / 8;
      ULONG v = 0;
      // Copies only the pixel's own bytes, so 24-bit pixels need no alignment and the unread high
      // bytes stay zero.
      std::memcpy(&v, row + static_cast<std::ptrdiff_t>(x) * bytes, bytes);
      return v;
    }
  }
}

void Bits::put(LONG x, LONG y, ULONG value) const {
  BYTE* row = scan0 + static_cast<std::ptrdiff_t>(y) * delta;
  switch (format) {
    case BMF_1BPP: {
      const auto bit = static_cast<BYTE>(0x80 >> (x % 8));
      row[x / 8] = static_cast<BYTE>((value & 1) != 0 ? row[x / 8] | bit : row[x / 8] & ~bit);
      break;
    }
    case BMF_4BPP: {
      const unsigned shift = x % 2 == 0 ? 4 : 0;
      // Clears only this pixel's nibble, since the other half of the byte is its neighbour: x = 3
      // rewrites the low half of byte 1.
      row[x / 2] = static_cast<BYTE>((row[x / 2] & ~(0xF << shift)) | (value & 0xF) << shift);
      break;
    }
    default:
      std::memcpy(row + static_cast<std::ptrdiff_t>(x) * (bitsPerPixel() / 8), &value, bitsPerPixel() / 8);
      break;
  }
}

// Values beyond the table pass through unchanged, as they do when there is no table.
ULONG translate(const XLATEOBJ* xlate, ULONG value) {
  if (xlate == nullptr || (xlate->flXlate & XO_TABLE) == 0 || xlate->pulXlate == nullptr) return value;
  return value < xlate->cEntries ? xlate->pulXlate[value] : value;
}

// Each of the eight rop bits stands for one combination of pattern (4), source (2) and destination
// (1). 0xCC sets bits 2, 3, 6 and 7, those with the source bit on, so the result is s. The
// inversions can set bits above the pixel's depth, which the caller must mask off.
ULONG rop3(BYTE rop, ULONG p, ULONG s, ULONG d) {
  ULONG out = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if ((rop >> i & 1) == 0) continue;
    out |= ((i & 4) != 0 ? p : ~p) & ((i & 2) != 0 ? s : ~s) & ((i & 1) != 0 ? d : ~d);
  }
  return out;
}

BYTE ropOfMix(MIX mix) {
  static constexpr BYTE kRops[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                     0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
  // Only the low four bits count, so mix 16 wraps to entry 0, 0xFF. Mix 13 gives 0xF0, the plain
  // pattern. No entry depends on the source.
  return kRops[mix & 0xF];
}

RECTL ordered(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

// Rectangles that do not meet give right below left or bottom below top, so test the result with
// empty before storing it.
RECTL intersect(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}

// Every stored rectangle lies within the bitmap, which keeps the unchecked pixel access in range.
// An empty list means that nothing is drawn.
ClipRects::ClipRects(CLIPOBJ* clip, const Bits& bits) {
  const RECTL whole{0, 0, bits.width, bits.height};
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) {
    rects_.push_back(whole);
    return;
  }
  if (clip->iDComplexity == DC_RECT) {
    const RECTL r = intersect(clip->rclBounds, whole);
    if (!empty(r)) rects_.push_back(r);
    return;
  }
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
  // Laid out as the enumeration writes it, a count followed by the rectangles, up to eight a call.
  struct {
    ULONG c;
    RECTL arcl[8];
  } batch;
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    // The batch is used before the loop tests more, because the last call can also deliver
    // rectangles.
    for (ULONG i = 0; i < batch.c && i < 8; ++i) {
      const RECTL r = intersect(batch.arcl[i], whole);
      if (!empty(r)) rects_.push_back(r);
    }
  }
}

bool ClipRects::contains(LONG x, LONG y) const {
  // The right and bottom edges are exclusive, as in the drawing loops.
  return std::any_of(rects_.begin(), rects_.end(),
                     [x, y](const RECTL& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

}  // namespace render
}  // namespace qlp
