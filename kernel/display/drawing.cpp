// GDI's hooked drawing calls: each decides whether the built-in 2D module
// can do the work on a video-memory surface, builds its requests rectangle
// by rectangle, and otherwise hands the call to the window system's
// renderer on DIB views of the same memory, with the engine idle while the
// CPU draws. Every refusal of the module ends in the renderer, so every call
// draws.
#include <algorithm>
#include <array>
#include <vector>

#include "ddi_entries.h"
#include "display_driver.h"
#include "drawing_requests.h"
#include "offscreen_areas.h"
#include "offscreen_heap.h"
#include "talvor2d_drawing.h"

namespace qlnt {
namespace {

constexpr ROP4 kCopyRop = 0xCC;
constexpr BYTE kRequestBlend = 0x80;
constexpr ULONG kClipBatch = 8;
constexpr LONG kCoordinateMin = -32768;
constexpr LONG kCoordinateMax = 32767;
constexpr ULONG kMostLinePoints = 64;

// The ROP3 of a line's or a glyph's mix (its low four bits).
constexpr std::array<BYTE, 16> kMixRops = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                           0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
BYTE ropOfMix(MIX mix) { return kMixRops[mix & 0xF]; }

bool trivial(const XLATEOBJ* xlate) { return xlate == nullptr || (xlate->flXlate & XO_TRIVIAL) != 0; }
bool tableOf(const XLATEOBJ* xlate) {
  return xlate != nullptr && (xlate->flXlate & XO_TABLE) != 0 && xlate->pulXlate != nullptr;
}
// A table slot 19 can index with every byte of its source.
constexpr ULONG kByteEntries = 256;
bool byteTableOf(const XLATEOBJ* xlate) { return tableOf(xlate) && xlate->cEntries >= kByteEntries; }
bool videoKind(BYTE kind) { return kind != 0 && kind != kKindDib; }

// An offscreen bitmap's DIB view: one of its heap record's two views of the
// area, pointed at the bitmap's first pixel and cut to its size for the
// length of one call (the target takes the first, the source the second, so
// a copy within one area has two surfaces). The moves between video memory
// and a DIB address the whole area through the same views, so the view is
// put back when the call ends.
constexpr int kTargetView = 0;
constexpr int kSourceView = 1;

class OffscreenView {
 public:
  OffscreenView() = default;
  ~OffscreenView() {
    if (view_ == nullptr) return;
    view_->pvScan0 = scan0_;
    view_->pvBits = bits_;
    view_->sizlBitmap = size_;
    view_->cjBits = byteCount_;
  }
  OffscreenView(const OffscreenView&) = delete;
  OffscreenView& operator=(const OffscreenView&) = delete;

  SURFOBJ* open(const DeviceSurface& bitmap, int which) {
    SURFOBJ* view = bitmap.heap != nullptr ? bitmap.heap->views[which] : nullptr;
    if (view == nullptr || bitmap.bits == nullptr) return nullptr;
    view_ = view;
    scan0_ = view->pvScan0;
    bits_ = view->pvBits;
    size_ = view->sizlBitmap;
    byteCount_ = view->cjBits;
    view->pvScan0 = bitmap.bits;
    view->pvBits = bitmap.bits;
    // The renderer keeps to the view's size: the bitmap's, not the area's,
    // so no drawing reaches past the bitmap.
    view->sizlBitmap = SIZEL{static_cast<LONG>(bitmap.width), static_cast<LONG>(bitmap.height)};
    view->cjBits = static_cast<ULONG>(view->lDelta < 0 ? -view->lDelta : view->lDelta) * bitmap.height;
    return view;
  }

 private:
  SURFOBJ* view_ = nullptr;
  PVOID scan0_ = nullptr;
  PVOID bits_ = nullptr;
  SIZEL size_{0, 0};
  ULONG byteCount_ = 0;
};

// A surface as the drawing calls see it: its DIB view, the origin of its
// pixels on the board and the area kind (0 for no surface).
struct Resolved {
  SURFOBJ* view = nullptr;
  PDev* pdev = nullptr;
  POINTL origin{0, 0};
  BYTE kind = 0;
  ULONG format = 0;
  OffscreenView offscreen;

  bool video() const { return videoKind(kind); }
};

DeviceSurface* recordOf(SURFOBJ* surface) {
  if (surface == nullptr || surface->iType == STYPE_BITMAP || surface->dhsurf == nullptr) return nullptr;
  return reinterpret_cast<DeviceSurface*>(surface->dhsurf);
}

// False when a surface's view cannot be had.
bool resolve(SURFOBJ* surface, Resolved& out, int which) {
  if (surface == nullptr) return true;
  DeviceSurface* record = recordOf(surface);
  out.format = surface->iBitmapFormat;
  if (record == nullptr) {
    out.view = surface;
    out.kind = kKindDib;
    return true;
  }
  out.pdev = record->pdev;
  switch (record->kind) {
    case kSurfaceScreen:
      out.view = record->dib;
      out.kind = kKindScreen;
      break;
    case kSurfaceDib:
      out.view = record->dib;
      out.kind = kKindDib;
      break;
    case kSurfaceOffscreen:
      if (record->node == nullptr) return false;
      out.origin = POINTL{static_cast<LONG>(record->node->x), static_cast<LONG>(record->node->y)};
      out.kind = record->node->kind;
      out.view = out.offscreen.open(*record, which);
      break;
    default:
      return false;
  }
  return out.view != nullptr;
}

PDev* pdevOf(const Resolved& a, const Resolved& b) { return a.pdev != nullptr ? a.pdev : b.pdev; }

// The renderer's call on the DIB views, the engine idle around it when
// either surface is in video memory.
template <typename Call>
BOOL punt(const Resolved& target, const Resolved& source, Call call) {
  PDev* pdev = pdevOf(target, source);
  Device2dPdev* device = pdev != nullptr && (target.video() || source.video()) ? &pdev->device2d : nullptr;
  if (device != nullptr) device->ops.beginCpuAccess(device, target.kind, source.kind);
  const BOOL drawn = call(target.view, source.view);
  if (device != nullptr) device->ops.endCpuAccess(device, target.kind, source.kind);
  return drawn;
}

RECTL ordered(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

RECTL intersect(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}

bool empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

// The complexity of a clip (null: trivial).
BYTE complexityOf(const CLIPOBJ* clip) { return clip == nullptr ? DC_TRIVIAL : clip->iDComplexity; }

// Calls `each` for the clip's rectangles, at most eight at a time; with a
// trivial clip once with `bounds`.
template <typename Each>
LONG forEachClipBatch(CLIPOBJ* clip, const RECTL& bounds, ULONG direction, Each each) {
  switch (complexityOf(clip)) {
    case DC_TRIVIAL: return each(&bounds, 1u);
    case DC_RECT: return each(&clip->rclBounds, 1u);
    default: break;
  }
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, direction, 0);
  struct {
    ULONG c;
    RECTL arcl[kClipBatch];
  } batch;
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    const LONG result = each(batch.arcl, std::min(batch.c, kClipBatch));
    if (result < 0) return result;
  }
  return 0;
}

// The enumeration order that keeps a copy within one surface safe: rows
// away from where the destination moves to, columns likewise.
ULONG safeDirection(bool sameSurface, const RECTL& destination, const POINTL& source) {
  if (!sameSurface) return CD_ANY;
  const bool down = destination.top < source.y;
  const bool leftward = destination.left >= source.x;
  if (down) return leftward ? CD_LEFTDOWN : CD_RIGHTDOWN;
  return leftward ? CD_LEFTUP : CD_RIGHTUP;
}

using RequestSlot = LONG (*)(Device2dPdev*, Op2dRequest*);

// Runs the request through the clip: each rectangle within the destination,
// the source point moved with it, the origins added. The first negative
// result ends it.
LONG EnumClipRects(PDev& pdev, RequestSlot slot, Op2dRequest& request, CLIPOBJ* clip, const RECTL& destination,
                   const POINTL& source, const Resolved& target, const Resolved& from, bool sameSurface) {
  const ULONG direction = safeDirection(sameSurface, destination, source);
  return forEachClipBatch(clip, destination, direction, [&](const RECTL* rects, ULONG count) -> LONG {
    for (ULONG i = 0; i < count; ++i) {
      const RECTL r = intersect(rects[i], destination);
      if (empty(r)) continue;
      request.destinationX = r.left + target.origin.x;
      request.destinationY = r.top + target.origin.y;
      request.width = r.right - r.left;
      request.height = r.bottom - r.top;
      request.sourceX = source.x + (r.left - destination.left) + from.origin.x;
      request.sourceY = source.y + (r.top - destination.top) + from.origin.y;
      const LONG result = slot(&pdev.device2d, &request);
      if (result < 0) return result;
    }
    return 0;
  });
}

// The request's surfaces: the DIB views' bits and strides, and the kinds.
void describeSurfaces(Op2dRequest& r, const Resolved& target, const Resolved& source) {
  r.destinationKind = target.kind;
  r.sourceKind = source.kind != 0 ? source.kind : target.kind;
  if (target.view != nullptr) {
    r.destinationBits = static_cast<BYTE*>(target.view->pvScan0);
    r.destinationStride = target.view->lDelta;
  }
  if (source.view != nullptr) {
    r.sourceBits = static_cast<const BYTE*>(source.view->pvScan0);
    r.sourceStride = source.view->lDelta;
  }
}

// The blit's slot and request, or null to fall back.
RequestSlot chooseBlit(PDev& pdev, const Resolved& target, const Resolved& source, XLATEOBJ* xlate, BRUSHOBJ* brush,
                       const POINTL* brushOrigin, BYTE rop, Op2dRequest& r) {
  const DeviceOps2D& ops = pdev.device2d.ops;
  const BYTE operands = kRopTable[rop].operands;
  const bool readsSource = (operands & kRequestReadsSource) != 0;
  if (readsSource && source.view == nullptr) return nullptr;
  const int code = (target.video() ? 1 : 0) + (readsSource && source.kind == kKindDib ? 2 : 0) +
                   (readsSource && source.video() ? 4 : 0);
  r.rop = rop;
  r.flags = operands;
  RequestSlot sourceSlot = nullptr;
  bool sourceOp = false;
  switch (code) {
    case 1: break;
    case 3:
      sourceOp = true;
      if (source.format == target.format) {
        if (trivial(xlate)) {
          sourceSlot = ops.copyMemoryToScreen;
        } else if (target.format == BMF_8BPP && byteTableOf(xlate)) {
          sourceSlot = ops.copyIndexedToScreen;
          r.table.translation = xlate->pulXlate;
        }
      } else if (source.format == BMF_1BPP && tableOf(xlate) && xlate->cEntries >= 2) {
        sourceSlot = ops.expandMonoToScreen;
        r.background = xlate->pulXlate[0];
        r.foreground = xlate->pulXlate[1];
      } else if (source.format == BMF_4BPP && tableOf(xlate)) {
        sourceSlot = ops.copyIndexed4ToScreen;
        r.table.translation = xlate->pulXlate;
      } else if (source.format == BMF_8BPP && byteTableOf(xlate)) {
        sourceSlot = ops.copyIndexedToScreen;
        r.table.translation = xlate->pulXlate;
      }
      break;
    case 4:
      sourceOp = true;
      if (source.format == target.format && trivial(xlate)) sourceSlot = ops.copyScreenToMemory;
      break;
    case 5:
      sourceOp = true;
      if (trivial(xlate)) sourceSlot = ops.copyScreenToScreen;
      break;
    default: return nullptr;
  }
  if (sourceOp && sourceSlot == nullptr) return nullptr;

  RequestSlot patternSlot = nullptr;
  if ((operands & kRequestReadsPattern) != 0) {
    if (brush == nullptr) return nullptr;
    if (brush->iSolidColor != kBrushNotSolid) {
      r.flags |= kRequestSolid;
      r.pattern.color = brush->iSolidColor;
      patternSlot = ops.solidFill;
    } else {
      const auto* realized = static_cast<const RealizedBrushHeader*>(BRUSHOBJ_pvGetRbrush(brush));
      if (realized == nullptr) return nullptr;
      const POINTL at = brushOrigin != nullptr ? *brushOrigin : POINTL{0, 0};
      r.originX = static_cast<BYTE>((at.x + target.origin.x) & 7);
      r.originY = static_cast<BYTE>((at.y + target.origin.y) & 7);
      const auto* pixels = reinterpret_cast<const BYTE*>(realized + 1);
      if (realized->kind == kBrushColor) {
        r.flags |= kRequestColorPattern;
        r.pattern.colorPattern = pixels;
        patternSlot = ops.colorPatternFill;
      } else {
        if (sourceSlot == ops.expandMonoToScreen) return nullptr;
        r.flags |= kRequestMonoPattern;
        r.background = realized->background;
        r.foreground = realized->foreground;
        std::copy_n(pixels, 8, r.pattern.monoRows);
        patternSlot = ops.patternFill;
      }
    }
  }
  if (sourceOp) return sourceSlot;
  if (patternSlot != nullptr) return patternSlot;
  return ops.solidFill;
}

// Whether the brush gives lines and text a colour: solid brushes only.
bool solidColor(const BRUSHOBJ* brush, ULONG& color) {
  if (brush == nullptr || brush->iSolidColor == kBrushNotSolid) return false;
  color = brush->iSolidColor;
  return true;
}

bool inRange(long long v) { return v >= kCoordinateMin && v <= kCoordinateMax; }

// The clip rectangle of a line or text call with the origin added (null
// for a trivial clip).
const RECTL* clipRectangle(const CLIPOBJ* clip, const POINTL& origin, RECTL& out) {
  if (complexityOf(clip) != DC_RECT) return nullptr;
  out = RECTL{clip->rclBounds.left + origin.x, clip->rclBounds.top + origin.y, clip->rclBounds.right + origin.x,
              clip->rclBounds.bottom + origin.y};
  return &out;
}

// Lines and text draw on video memory with a trivial or rectangle clip.
bool lineClipOk(const CLIPOBJ* clip) {
  const BYTE c = complexityOf(clip);
  return c == DC_TRIVIAL || c == DC_RECT;
}

struct LineRun {
  std::vector<LinePoint> points;
  BYTE flags;
};

// The path as line runs, or false when a run is too long, a coordinate not
// whole (unless GDI draws into every buffer) or out of the 16-bit range.
bool linesOf(PATHOBJ* path, const POINTL& origin, bool fractions, std::vector<LineRun>& runs) {
  PATHOBJ_vEnumStart(path);
  BOOL more = TRUE;
  while (more) {
    PATHDATA data{};
    more = PATHOBJ_bEnum(path, &data);
    if (data.count == 0) continue;
    if (data.count > kMostLinePoints || (data.flags & PD_BEZIERS) != 0 || data.pptfx == nullptr) return false;
    LineRun run;
    run.flags = (data.flags & PD_BEGINSUBPATH) != 0 ? kLineStartsFigure : kLineContinues;
    if ((data.flags & PD_ENDSUBPATH) != 0 && (data.flags & PD_CLOSEFIGURE) != 0) run.flags |= kLineCloses;
    for (ULONG i = 0; i < data.count; ++i) {
      const POINTFIX p = data.pptfx[i];
      if (!fractions && ((p.x & 15) != 0 || (p.y & 15) != 0)) return false;
      const long long x = ((static_cast<long long>(p.x) + 8) >> 4) + origin.x;
      const long long y = ((static_cast<long long>(p.y) + 8) >> 4) + origin.y;
      if (!inRange(x) || !inRange(y)) return false;
      run.points.push_back(LinePoint{static_cast<LONG>(x), static_cast<LONG>(y)});
    }
    runs.push_back(std::move(run));
  }
  return true;
}

}  // namespace
}  // namespace qlnt

using namespace qlnt;

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  // A translated source in video memory moves to a DIB of its own first;
  // when it cannot, the call is the renderer's.
  DeviceSurface* sourceRecord = recordOf(psoSrc);
  bool sourceStays = false;
  if (!trivial(pxlo) && sourceRecord != nullptr && sourceRecord->kind == kSurfaceOffscreen) {
    sourceStays = sourceRecord->pdev == nullptr || MoveOffscreenToDib(*sourceRecord->pdev, *sourceRecord) == 0;
  }
  Resolved target, source;
  const bool resolved = resolve(psoTrg, target, kTargetView) && resolve(psoSrc, source, kSourceView);
  auto fallBack = [&] {
    if (!resolved) return FALSE;
    return punt(target, source, [&](SURFOBJ* t, SURFOBJ* s) {
      return EngBitBlt(t, s, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    });
  };
  PDev* pdev = pdevOf(target, source);
  const auto rop = static_cast<BYTE>(rop4 & 0xFF);
  if (!resolved || pdev == nullptr || prclTrg == nullptr || (rop4 >> 8 & 0xFF) != rop || sourceStays) {
    return fallBack();
  }
  Op2dRequest request{};
  const RequestSlot slot = chooseBlit(*pdev, target, source, pxlo, pbo, pptlBrush, rop, request);
  if (slot == nullptr) return fallBack();
  describeSurfaces(request, target, source);
  const RECTL destination = ordered(*prclTrg);
  const POINTL from = pptlSrc != nullptr ? *pptlSrc : POINTL{0, 0};
  const bool same = psoSrc != nullptr && psoSrc == psoTrg;
  if (EnumClipRects(*pdev, slot, request, pco, destination, from, target, source, same) >= 0) return TRUE;
  return fallBack();
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  return DrvBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr,
                   kCopyRop << 8 | kCopyRop);
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  Resolved target;
  const bool resolved = resolve(pso, target, kTargetView);
  auto fallBack = [&] {
    if (!resolved) return FALSE;
    return punt(target, Resolved{}, [&](SURFOBJ* t, SURFOBJ*) {
      return EngTextOut(t, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    });
  };
  ULONG fore = 0, opaque = 0;
  // Underlines and strike-outs (the extra rectangles) are the renderer's.
  if (!resolved || !target.video() || target.pdev == nullptr || pstro == nullptr || prclExtra != nullptr ||
      !lineClipOk(pco) ||
      !solidColor(pboFore, fore) || (prclOpaque != nullptr && !solidColor(pboOpaque, opaque))) {
    return fallBack();
  }
  Device2dPdev& device = target.pdev->device2d;
  const DeviceOps2D& ops = device.ops;
  const POINTL o = target.origin;
  const bool clipped = complexityOf(pco) == DC_RECT;
  if (prclOpaque != nullptr) {
    RECTL box = ordered(*prclOpaque);
    if (clipped) box = intersect(box, pco->rclBounds);
    if (!empty(box) && ops.textFillRect(&device, box.left + o.x, box.top + o.y, box.right - box.left,
                                        box.bottom - box.top, opaque, target.kind) < 0) {
      return fallBack();
    }
  }
  const RECTL background = ordered(pstro->rclBkGround);
  if (clipped && background.left > pco->rclBounds.right) return TRUE;
  const RECTL window = clipped ? pco->rclBounds : background;
  if (ops.textBegin(&device, window.left + o.x, window.top + o.y, window.right + o.x, window.bottom + o.y, fore,
                    target.kind) < 0) {
    return fallBack();
  }
  LONG step = static_cast<LONG>(pstro->ulCharInc);
  if ((pstro->flAccel & SO_REVERSED) != 0) step = -step;
  const bool vertical = (pstro->flAccel & SO_VERTICAL) != 0;
  const bool fixedSteps = (pstro->flAccel & SO_FLAG_DEFAULT_PLACEMENT) != 0 && step != 0;
  bool first = true;
  bool outOfRange = false;
  POINTL at{0, 0};
  auto draw = [&](const GLYPHPOS* glyphs, ULONG count) {
    for (ULONG i = 0; i < count && !outOfRange; ++i) {
      if (!fixedSteps || first) {
        at = glyphs[i].ptl;
      } else {
        (vertical ? at.y : at.x) += step;
      }
      first = false;
      if (glyphs[i].pgdf == nullptr || glyphs[i].pgdf->pgb == nullptr) continue;
      const GLYPHBITS& g = *glyphs[i].pgdf->pgb;
      const long long x = static_cast<long long>(at.x) + g.ptlOrigin.x;
      const long long y = static_cast<long long>(at.y) + g.ptlOrigin.y;
      const long long height = std::min<long long>(g.sizlBitmap.cy, window.bottom - y);
      // A glyph wholly outside the window draws nothing; the engine's
      // positions hold 16 bits, so it must not reach them either.
      if (g.sizlBitmap.cx <= 0 || height <= 0 || x >= window.right || x + g.sizlBitmap.cx <= window.left ||
          y + height <= window.top) {
        continue;
      }
      if (!inRange(x + o.x) || !inRange(y + o.y)) {
        outOfRange = true;
        break;
      }
      ops.textDrawGlyphs(&device, static_cast<LONG>(x + o.x), static_cast<LONG>(y + o.y), g.sizlBitmap.cx,
                         static_cast<LONG>(height), g.aj);
    }
  };
  if (pstro->pgp != nullptr) {
    draw(pstro->pgp, pstro->cGlyphs);
  } else {
    STROBJ_vEnumStart(pstro);
    BOOL more = TRUE;
    while (more) {
      ULONG count = 0;
      GLYPHPOS* glyphs = nullptr;
      more = STROBJ_bEnum(pstro, &count, &glyphs);
      if (glyphs != nullptr) draw(glyphs, count);
    }
  }
  ops.textEnd(&device);
  // A glyph the window shows lies where the engine cannot place it: the
  // renderer draws the string (the glyphs drawn already come out the same).
  if (outOfRange) return fallBack();
  return TRUE;
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  Resolved target;
  const bool resolved = resolve(pso, target, kTargetView);
  auto fallBack = [&] {
    if (!resolved) return FALSE;
    return punt(target, Resolved{}, [&](SURFOBJ* t, SURFOBJ*) {
      return EngStrokePath(t, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
    });
  };
  ULONG color = 0;
  const bool cosmetic = plineattrs == nullptr ||
                        ((plineattrs->fl & (LA_GEOMETRIC | LA_ALTERNATE)) == 0 && plineattrs->pstyle == nullptr);
  if (!resolved || !target.video() || target.pdev == nullptr || ppo == nullptr || !lineClipOk(pco) || !cosmetic ||
      !solidColor(pbo, color)) {
    return fallBack();
  }
  Device2dPdev& device = target.pdev->device2d;
  std::vector<LineRun> runs;
  if (!linesOf(ppo, target.origin, t2d::drawingAll(*device.board), runs)) return fallBack();
  RECTL clipRect{};
  const RECTL* clip = clipRectangle(pco, target.origin, clipRect);
  for (LineRun& run : runs) {
    LineRequest request{static_cast<ULONG>(run.points.size()), run.points.data(), color, clip, ropOfMix(mix),
                        run.flags, target.kind};
    if (device.ops.drawLines(&device, &request) < 0) return fallBack();
  }
  return TRUE;
}

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix) {
  Resolved target;
  const bool resolved = resolve(pso, target, kTargetView);
  auto fallBack = [&] {
    if (!resolved) return FALSE;
    return punt(target, Resolved{},
                [&](SURFOBJ* t, SURFOBJ*) { return EngLineTo(t, pco, pbo, x1, y1, x2, y2, prclBounds, mix); });
  };
  ULONG color = 0;
  if (!resolved || !target.video() || target.pdev == nullptr || !lineClipOk(pco) || !solidColor(pbo, color)) {
    return fallBack();
  }
  const POINTL o = target.origin;
  const long long xs[2] = {static_cast<long long>(x1) + o.x, static_cast<long long>(x2) + o.x};
  const long long ys[2] = {static_cast<long long>(y1) + o.y, static_cast<long long>(y2) + o.y};
  // Every coordinate is checked, with or without a clip: the line words hold
  // 16 bits each.
  if (!inRange(xs[0]) || !inRange(xs[1]) || !inRange(ys[0]) || !inRange(ys[1])) return fallBack();
  Device2dPdev& device = target.pdev->device2d;
  const LinePoint points[2] = {{static_cast<LONG>(xs[0]), static_cast<LONG>(ys[0])},
                               {static_cast<LONG>(xs[1]), static_cast<LONG>(ys[1])}};
  RECTL clipRect{};
  LineRequest request{2, points, color, clipRectangle(pco, o, clipRect), ropOfMix(mix), kLineStartsFigure,
                      target.kind};
  if (device.ops.drawLines(&device, &request) < 0) return fallBack();
  return TRUE;
}

BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  Resolved target;
  const bool resolved = resolve(psoDest, target, kTargetView);
  auto fallBack = [&] {
    if (!resolved) return FALSE;
    return punt(target, Resolved{}, [&](SURFOBJ* t, SURFOBJ*) {
      return EngGradientFill(t, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
    });
  };
  if (!resolved || !target.video() || target.pdev == nullptr || nMesh != 1 || pMesh == nullptr ||
      pVertex == nullptr || (ulMode != GRADIENT_FILL_RECT_H && ulMode != GRADIENT_FILL_RECT_V) ||
      target.pdev->device2d.ops.gradientFill == nullptr) {
    return fallBack();
  }
  const auto& mesh = *static_cast<const GRADIENT_RECT*>(pMesh);
  if (mesh.UpperLeft >= nVertex || mesh.LowerRight >= nVertex) return fallBack();
  const TRIVERTEX* v[2] = {&pVertex[mesh.UpperLeft], &pVertex[mesh.LowerRight]};
  // The first vertex's colour is the rectangle's left (or top) edge.
  const RECTL rect = ordered(RECTL{v[0]->x, v[0]->y, v[1]->x, v[1]->y});
  const POINTL o = target.origin;
  // The engine's edges hold 16 bits: a rectangle reaching past them is the
  // renderer's, however little of it the clip shows.
  if (!inRange(static_cast<long long>(rect.left) + o.x) || !inRange(static_cast<long long>(rect.right) + o.x) ||
      !inRange(static_cast<long long>(rect.top) + o.y) || !inRange(static_cast<long long>(rect.bottom) + o.y)) {
    return fallBack();
  }
  Op2dRequest request{};
  request.destinationX = rect.left + o.x;
  request.destinationY = rect.top + o.y;
  request.width = rect.right - rect.left;
  request.height = rect.bottom - rect.top;
  request.rop = kCopyRop;
  request.flags = static_cast<BYTE>(kRequestBlend | kRequestMonoPattern |
                                    (ulMode == GRADIENT_FILL_RECT_V ? kRequestVertical : 0));
  for (int i = 0; i < 2; ++i) {
    request.pattern.gradient[4 * i + 0] = static_cast<BYTE>(v[i]->Blue >> 8);
    request.pattern.gradient[4 * i + 1] = static_cast<BYTE>(v[i]->Green >> 8);
    request.pattern.gradient[4 * i + 2] = static_cast<BYTE>(v[i]->Red >> 8);
    request.pattern.gradient[4 * i + 3] = static_cast<BYTE>(v[i]->Alpha >> 8);
  }
  describeSurfaces(request, target, Resolved{});
  Device2dPdev& device = target.pdev->device2d;
  if (complexityOf(pco) == DC_TRIVIAL) {
    if (device.ops.gradientFill(&device, &request) < 0) return fallBack();
    return TRUE;
  }
  const LONG result = forEachClipBatch(pco, rect, CD_ANY, [&](const RECTL* rects, ULONG count) -> LONG {
    std::array<RECTL, kClipBatch> moved{};
    for (ULONG i = 0; i < count; ++i) {
      moved[i] = RECTL{rects[i].left + o.x, rects[i].top + o.y, rects[i].right + o.x, rects[i].bottom + o.y};
    }
    request.table.clip.count = static_cast<BYTE>(count);
    request.table.clip.rects = moved.data();
    return count == 0 ? 0 : device.ops.gradientFill(&device, &request);
  });
  if (result < 0) return fallBack();
  return TRUE;
}

namespace qlnt {
namespace {

// Alpha blends and transparent blits: the same size, no translation; the
// engine's blend within video memory, the CPU's from a DIB of the format.
template <typename Fallback>
BOOL blend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
           bool alpha, Op2dRequest& request, Fallback fallBack) {
  Resolved target, source;
  if (!resolve(psoDest, target, kTargetView) || !resolve(psoSrc, source, kSourceView)) return FALSE;
  PDev* pdev = pdevOf(target, source);
  if (pdev == nullptr || prclDest == nullptr || prclSrc == nullptr || !trivial(pxlo)) {
    return fallBack(target, source);
  }
  const RECTL destination = ordered(*prclDest);
  const RECTL from = ordered(*prclSrc);
  if (destination.right - destination.left != from.right - from.left ||
      destination.bottom - destination.top != from.bottom - from.top) {
    return fallBack(target, source);
  }
  const DeviceOps2D& ops = pdev->device2d.ops;
  const int code = (target.video() ? 1 : 0) + (source.kind == kKindDib ? 2 : 0) + (source.video() ? 4 : 0);
  RequestSlot slot = nullptr;
  if (code == 5) slot = alpha ? ops.blendScreenToScreenAlpha : ops.blendScreenToScreenKey;
  if (code == 3 && source.format == target.format) slot = alpha ? ops.blendMemoryToScreenAlpha : ops.blendMemoryToScreenKey;
  if (slot == nullptr) return fallBack(target, source);
  describeSurfaces(request, target, source);
  const POINTL start{from.left, from.top};
  if (EnumClipRects(*pdev, slot, request, pco, destination, start, target, source, psoSrc == psoDest) >= 0) {
    return TRUE;
  }
  return fallBack(target, source);
}

}  // namespace
}  // namespace qlnt

BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                   BLENDOBJ* pBlendObj) {
  auto fallBack = [&](const Resolved& target, const Resolved& source) {
    return punt(target, source, [&](SURFOBJ* t, SURFOBJ* s) {
      return EngAlphaBlend(t, s, pco, pxlo, prclDest, prclSrc, pBlendObj);
    });
  };
  Op2dRequest request{};
  if (pBlendObj == nullptr) return FALSE;
  const BLENDFUNCTION f = pBlendObj->BlendFunction;
  const bool perPixel = (f.AlphaFormat & AC_SRC_ALPHA) != 0;
  request.rop = kCopyRop;
  request.flags = static_cast<BYTE>(kRequestBlend | kRequestAlphaBlend | (perPixel ? kRequestPerPixelAlpha : 0));
  request.pattern.color = f.SourceConstantAlpha;
  if (perPixel && f.SourceConstantAlpha != 255) {
    // Per-pixel alpha with a constant as well is the renderer's.
    Resolved target, source;
    if (!resolve(psoDest, target, kTargetView) || !resolve(psoSrc, source, kSourceView)) return FALSE;
    return fallBack(target, source);
  }
  return blend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, true, request, fallBack);
}

BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                       ULONG iTransColor, ULONG ulReserved) {
  auto fallBack = [&](const Resolved& target, const Resolved& source) {
    return punt(target, source, [&](SURFOBJ* t, SURFOBJ* s) {
      return EngTransparentBlt(t, s, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
    });
  };
  Op2dRequest request{};
  request.rop = kCopyRop;
  request.flags = kRequestBlend | kRequestColorKey;
  request.background = iTransColor;
  request.foreground = iTransColor;
  return blend(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, false, request, fallBack);
}
