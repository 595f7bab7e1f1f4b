// The renderers of blits: any ROP4 with source, pattern and mask, copies,
// transparent blits and alpha blends, pixel by pixel into a bitmap's bits.
// A source that overlaps the target is read whole before anything is
// written, so overlapping copies come out right in every direction.
#include <algorithm>
#include <vector>

#include "qlp/drawing_objects.h"
#include "render_pixels.h"

namespace qlp::render {
namespace {

// A source rectangle read ahead (translated) for the target pixels of
// `visible` (the part of `target` within the target bitmap), so that a copy
// within one bitmap reads every source pixel before it writes; a target
// wider or taller than the source is stretched by nearest pixels.
class SourceBlock {
 public:
  SourceBlock() = default;
  // Unstretched: target pixel (x, y) reads `at` moved by the target's offset.
  SourceBlock(const Bits& source, const POINTL& at, const RECTL& target, const RECTL& visible, const XLATEOBJ* xlate)
      : SourceBlock(source, visible, xlate, [&](LONG x, LONG y) {
          return std::pair{static_cast<long long>(at.x) + x - target.left, static_cast<long long>(at.y) + y - target.top};
        }) {}
  // Stretched from the source rectangle `from` over `target`.
  SourceBlock(const Bits& source, const RECTL& from, const RECTL& target, const RECTL& visible, const XLATEOBJ* xlate)
      : SourceBlock(source, visible, xlate, [&](LONG x, LONG y) {
          const long long fromWidth = static_cast<long long>(from.right) - from.left;
          const long long fromHeight = static_cast<long long>(from.bottom) - from.top;
          const long long width = static_cast<long long>(target.right) - target.left;
          const long long height = static_cast<long long>(target.bottom) - target.top;
          using Wide = __int128;
          return std::pair{from.left + static_cast<long long>(Wide{x - static_cast<long long>(target.left)} * fromWidth / width),
                           from.top + static_cast<long long>(Wide{y - static_cast<long long>(target.top)} * fromHeight / height)};
        }) {}

  struct Sample {
    bool valid = false;
    ULONG raw = 0;
    ULONG value = 0;
  };
  // The sample for target pixel (x, y) of the visible part.
  const Sample& at(LONG x, LONG y) const { return values_[index(x, y)]; }

 private:
  template <typename Map>
  SourceBlock(const Bits& source, const RECTL& visible, const XLATEOBJ* xlate, Map map)
      : visible_(visible), width_(visible.right - visible.left) {
    values_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(visible.bottom - visible.top));
    for (LONG y = visible.top; y < visible.bottom; ++y) {
      for (LONG x = visible.left; x < visible.right; ++x) {
        const auto [sx, sy] = map(x, y);
        Sample& s = values_[index(x, y)];
        s.valid = sx >= 0 && sy >= 0 && sx < source.width && sy < source.height;
        if (!s.valid) continue;
        s.raw = source.get(static_cast<LONG>(sx), static_cast<LONG>(sy));
        s.value = translate(xlate, s.raw);
      }
    }
  }

  std::size_t index(LONG x, LONG y) const {
    return static_cast<std::size_t>(y - visible_.top) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x - visible_.left);
  }
  RECTL visible_{};
  LONG width_ = 0;
  std::vector<Sample> values_;
};

// The part of a target rectangle within the bitmap.
RECTL visibleOf(const RECTL& rect, const Bits& target) { return intersect(rect, RECTL{0, 0, target.width, target.height}); }

bool readsSource(BYTE rop) { return ((rop >> 2 ^ rop) & 0x33) != 0; }
bool readsPattern(BYTE rop) { return ((rop >> 4 ^ rop) & 0x0F) != 0; }

ULONG pixelMask(const Bits& bits) {
  const unsigned bpp = bits.bitsPerPixel();
  return bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
}

// Calls `draw(x, y)` for each pixel of `target` the clip lets through.
template <typename Draw>
void forEachPixel(const ClipRects& clip, const RECTL& target, Draw draw) {
  for (const RECTL& c : clip.rects()) {
    const RECTL r = intersect(c, target);
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) draw(x, y);
    }
  }
}

ULONG channel(ULONG v, unsigned c) { return v >> (8 * c) & 0xFF; }
ULONG roundDiv255(ULONG v) { return (v + 127) / 255; }

}  // namespace
}  // namespace qlp::render

using namespace qlp::render;

extern "C" {

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  count(qlp::Renderer::BitBlt);
  Bits target;
  if (prclTrg == nullptr || !target.open(psoTrg)) return FALSE;
  const auto foreground = static_cast<BYTE>(rop4 & 0xFF);
  const auto background = static_cast<BYTE>(rop4 >> 8 & 0xFF);
  const bool source = readsSource(foreground) || readsSource(background);
  const bool pattern = readsPattern(foreground) || readsPattern(background);
  const RECTL rect = ordered(*prclTrg);
  if (empty(rect)) return TRUE;

  Bits from;
  if (source && (pptlSrc == nullptr || !from.open(psoSrc))) return FALSE;
  const RECTL visible = visibleOf(rect, target);
  if (empty(visible)) return TRUE;
  const SourceBlock block =
      source ? SourceBlock(from, *pptlSrc, rect, visible, pxlo)
             : SourceBlock();
  Bits mask;
  const bool masked = foreground != background && mask.open(psoMask) && mask.format == BMF_1BPP;
  const POINTL maskAt = pptlMask != nullptr ? *pptlMask : POINTL{0, 0};

  ULONG solid = 0;
  const ULONG* patternPixels = nullptr;
  if (pattern) {
    if (pbo == nullptr) return FALSE;
    solid = pbo->iSolidColor;
    if (solid == kBrushNotSolid) {
      patternPixels = qlp::brushPattern(pbo);
      if (patternPixels == nullptr) return FALSE;
    }
  }
  const POINTL brushAt = pptlBrush != nullptr ? *pptlBrush : POINTL{0, 0};
  const ULONG keep = pixelMask(target);
  const ClipRects clip(pco, target);
  forEachPixel(clip, visible, [&](LONG x, LONG y) {
    const LONG i = x - rect.left, j = y - rect.top;
    ULONG s = 0;
    if (source) {
      const auto& sample = block.at(x, y);
      if (!sample.valid) return;
      s = sample.value;
    }
    ULONG p = solid;
    if (patternPixels != nullptr) p = patternPixels[((y - brushAt.y) & 7) * 8 + ((x - brushAt.x) & 7)];
    BYTE rop = foreground;
    if (masked) {
      const LONG mx = maskAt.x + i, my = maskAt.y + j;
      rop = mask.inside(mx, my) && mask.get(mx, my) != 0 ? foreground : background;
    }
    const ULONG d = target.get(x, y);
    target.put(x, y, (rop3(rop, p, s, d) & keep) | (d & ~keep));
  });
  return TRUE;
}

BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  count(qlp::Renderer::CopyBits);
  Bits target, from;
  if (prclDest == nullptr || pptlSrc == nullptr || !target.open(psoDest) || !from.open(psoSrc)) return FALSE;
  const RECTL rect = ordered(*prclDest);
  if (empty(rect)) return TRUE;
  const RECTL visible = visibleOf(rect, target);
  if (empty(visible)) return TRUE;
  const SourceBlock block(from, *pptlSrc, rect, visible, pxlo);
  const ClipRects clip(pco, target);
  forEachPixel(clip, visible, [&](LONG x, LONG y) {
    const auto& sample = block.at(x, y);
    if (sample.valid) target.put(x, y, sample.value);
  });
  return TRUE;
}

// Source pixels equal to the transparent colour (in the source's format;
// the colour bits of a 32-bit pixel) leave the target alone.
BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG) {
  count(qlp::Renderer::TransparentBlt);
  Bits target, from;
  if (prclDst == nullptr || prclSrc == nullptr || !target.open(psoDst) || !from.open(psoSrc)) return FALSE;
  const RECTL rect = ordered(*prclDst);
  if (empty(rect)) return TRUE;
  const RECTL visible = visibleOf(rect, target);
  if (empty(visible)) return TRUE;
  const SourceBlock block(from, ordered(*prclSrc), rect, visible, pxlo);
  const ULONG colourBits = from.format == BMF_32BPP ? 0xFFFFFF : pixelMask(from);
  const ClipRects clip(pco, target);
  forEachPixel(clip, visible, [&](LONG x, LONG y) {
    const auto& sample = block.at(x, y);
    if (sample.valid && (sample.raw & colourBits) != (iTransColor & colourBits)) target.put(x, y, sample.value);
  });
  return TRUE;
}

// Each byte of a pixel a channel: with the constant alpha a,
// D' = (S a + D (255 - a)) / 255; with the source's own alpha (a
// premultiplied source, scaled first by the constant), D' = S + D (255 -
// alpha) / 255; rounded to nearest.
BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  count(qlp::Renderer::AlphaBlend);
  Bits target, from;
  if (prclDest == nullptr || prclSrc == nullptr || pBlendObj == nullptr || !target.open(psoDest) ||
      !from.open(psoSrc)) {
    return FALSE;
  }
  const RECTL rect = ordered(*prclDest);
  if (empty(rect)) return TRUE;
  const RECTL visible = visibleOf(rect, target);
  if (empty(visible)) return TRUE;
  const SourceBlock block(from, ordered(*prclSrc), rect, visible, pxlo);
  const ULONG constant = pBlendObj->BlendFunction.SourceConstantAlpha;
  const bool perPixel = (pBlendObj->BlendFunction.AlphaFormat & AC_SRC_ALPHA) != 0;
  // 8-bit pixels blend their palette colours, the result the nearest entry.
  const bool indexed = target.bitsPerPixel() == 8 && paletteSet();
  const unsigned channels = indexed ? 3 : std::max(1u, target.bitsPerPixel() / 8);
  const ClipRects clip(pco, target);
  forEachPixel(clip, visible, [&](LONG x, LONG y) {
    const auto& sample = block.at(x, y);
    if (!sample.valid) return;
    const ULONG s = indexed ? colourOfIndex(sample.value) : sample.value;
    const ULONG d = indexed ? colourOfIndex(target.get(x, y)) : target.get(x, y);
    ULONG scaled = s;
    if (perPixel && constant != 255) {
      scaled = 0;
      for (unsigned c = 0; c < 4; ++c) scaled |= roundDiv255(channel(s, c) * constant) << (8 * c);
    }
    const ULONG alpha = perPixel ? channel(scaled, 3) : constant;
    ULONG out = 0;
    for (unsigned c = 0; c < channels; ++c) {
      const ULONG sc = channel(scaled, c), dc = channel(d, c);
      const ULONG v = perPixel ? sc + roundDiv255(dc * (255 - alpha)) : roundDiv255(sc * alpha + dc * (255 - alpha));
      out |= std::min<ULONG>(v, 255) << (8 * c);
    }
    target.put(x, y, indexed ? indexOfColour(out) : out);
  });
  return TRUE;
}

}  // extern "C"
