// What the image tells DirectDraw about the board: the capability block and
// the caps derived from it, the heaps beside and below the screen, the pixel
// formats and surface format codes, and DdGetDirectDrawInfo.
#include <algorithm>
#include <cstring>

#include "ddraw_image.h"

namespace qldd {

// The capability block's template: overlay-key suppression, a word not
// read, the blit capabilities, the overlay words (none), the stretch
// factors, the alignments (none), the sixteen ROPs of source and
// destination, an end mark.
const std::uint32_t kCapabilityTemplate[kDdCapabilityWords] = {
    0,          0x288,      0x10F3,     0,          0,          0,          0,          0,
    0,          0x10001,    0x10001,    0,          0,          0,          0x20001,    0x80004,
    0x200010,   0x800040,   0x2000100,  0x8000400,  0x20001000, 0x80004000, 0xDEAD0000};

namespace {

// At 16 bits per pixel or fewer the board does not stretch.
constexpr std::uint32_t kShallowBlitBits = 0x10F0;
// Same bit as kBlitConvert in a request. keys() and derivedCaps() test it in a capability word,
// and kCapabilityTemplate leaves it clear in the blit and overlay words.
constexpr std::uint32_t kConvertingBlits = 0x20000000;
// The heaps assume a frame buffer of 1280 by 1024 pixels a buffer.
constexpr ULONG kHeapColumns = 1280;
constexpr ULONG kHeapRows = 1024;
// What the heaps' memory cannot be used for.
constexpr DWORD kHeapExcludedCaps = 0x802;
constexpr DWORD kSurfaceAlignment = 4;
// Differs from kPlainSurfaceCaps only by 0x80, DDSCAPS_OVERLAY.
constexpr DWORD kOverlaySurfaceCaps = 0x2D0;
constexpr DWORD kPlainSurfaceCaps = 0x250;
constexpr DWORD kStretchUnit = 1000;
// Two buffers with at most two heaps each, one beside and one below the screen. It sizes the local
// array that fillHeapList writes without a bound, so it must grow with any heap added there.
constexpr ULONG kMaxHeaps = 4;

// Takes a mask and is true if at least one of its bits is set, whereas bit() takes a bit number.
constexpr bool any(std::uint32_t word, std::uint32_t bits) { return (word & bits) != 0; }
constexpr bool bit(std::uint32_t word, unsigned n) { return (word >> n & 1) != 0; }

// The FOURCC codes capability word 7 announces, in order.
struct FourCcBit {
  unsigned bit;
  DWORD code;
};
constexpr FourCcBit kFourCcBits[] = {
    {13, makeFourCc('Y', 'U', 'Y', '2')}, {14, makeFourCc('Y', 'U', 'V', '2')}, {15, makeFourCc('U', 'Y', 'V', 'Y')}};

// With null codes it only counts. Otherwise codes needs room for every entry of kFourCcBits, since
// nothing here limits the writes. The template's word 7 is 0, which gives a count of 0.
ULONG listFourCc(const DdHalContext& context, DWORD* codes) {
  ULONG n = 0;
  for (const FourCcBit& f : kFourCcBits) {
    if (!bit(context.caps[kCapsFourCc], f.bit)) continue;
    if (codes != nullptr) codes[n] = f.code;
    ++n;
  }
  return n;
}

// One effect cap from a capability word's bits: `cap` when every bit of
// `all` is set and none of `none`.
struct EffectRule {
  std::uint32_t all;
  std::uint32_t none;
  DWORD cap;
};
// clang-format off
constexpr EffectRule kBlitEffects[] = {
    {1u << 13 | 1u << 7, 0, 0x20}, {1u << 13 | 1u << 5, 0, 0x10}, {1u << 10, 0, 0x400}, {1u << 8, 0, 0x800},
    {1u << 11, 0, 0x1000}, {1u << 9, 0, 0x2000}, {1u << 6, 0, 0x4000}, {1u << 4, 0, 0x8000},
    {1u << 7, 0, 0x10000}, {1u << 5, 0, 0x20000}};
// The second rule's exclusion makes bit 7 win over bit 5: bits 13, 7 and 5 together give 0x40000
// but not 0x8. The blit table has no such exclusion and would give both 0x20 and 0x10. The two
// tables share no cap bit, so their results can be ORed into one dwFXCaps.
constexpr EffectRule kOverlayEffects[] = {
    {1u << 13 | 1u << 7, 0, 0x40000}, {1u << 13 | 1u << 5, 1u << 7, 0x8}, {1u << 10, 0, 0x80000},
    {1u << 8, 0, 0x100000}, {1u << 11, 0, 0x200000}, {1u << 9, 0, 0x400000}, {1u << 6, 0, 0x800000},
    {1u << 4, 0, 0x1000000}, {1u << 7, 0, 0x2000000}, {1u << 5, 0, 0x4000000}};
// clang-format on

template <std::size_t N>
DWORD effects(std::uint32_t word, const EffectRule (&rules)[N]) {
  DWORD caps = 0;
  for (const EffectRule& r : rules) {
    // The template's blit word 0x10F3 has bits 4 to 7 set but not 13, so kBlitEffects yields
    // 0x8000, 0x20000, 0x4000 and 0x10000, together 0x3C000.
    if ((word & r.all) == r.all && (word & r.none) == 0) caps |= r.cap;
  }
  return caps;
}

// One colour-key cap: `cap` for the bit, `converting` instead when the
// word also converts formats.
struct KeyRule {
  unsigned bit;
  DWORD cap;
  // Contains the bits of `cap` as well, so choosing it adds to the plain cap and loses nothing.
  DWORD converting;
};
// Bits 0 and 1 are the source key and its range, bits 2 and 3 the destination's, as in the kBlit*
// request flags. The template's 0x10F3 has bits 0 and 1 set and no conversion, giving 0x200 |
// 0x400 = 0x600.
constexpr KeyRule kBlitKeys[] = {{2, 0x1, 0x9}, {3, 0x2, 0x6}, {0, 0x200, 0x1200}, {1, 0x400, 0xC00}};
constexpr KeyRule kOverlayKeys[] = {{2, 0x10, 0x110}, {3, 0x20, 0x60}, {0, 0x2000, 0x22000}, {1, 0x4000, 0xC000}};

template <std::size_t N>
DWORD keys(std::uint32_t word, const KeyRule (&rules)[N]) {
  DWORD caps = 0;
  for (const KeyRule& r : rules) {
    if (bit(word, r.bit)) caps |= any(word, kConvertingBlits) ? r.converting : r.cap;
  }
  return caps;
}

// Combines the capability words with the module's slots: a null blit, updateOverlay or
// waitVerticalBlank slot withholds its caps. The slots must therefore be in their final state
// before this runs.
DWORD derivedCaps(const DdHalContext& context) {
  const std::uint32_t* w = context.caps;
  const std::uint32_t w2 = w[kCapsBlit];
  const std::uint32_t w6 = w[kCapsOverlay];
  const DdHalModule& m = context.module;
  DWORD caps = 0;
  // Alignment: the source's boundary and size in word 11, the
  // destination's in word 12.
  if ((w[kCapsAlignDestination] >> 16) != 0) caps |= 0x2;
  if ((w[kCapsAlignDestination] & 0xFFFF) != 0) caps |= 0x4;
  if ((w[kCapsAlignSource] >> 16) != 0) caps |= 0x8;
  if ((w[kCapsAlignSource] & 0xFFFF) != 0) caps |= 0x10;
  if (m.blit != nullptr) caps |= DDCAPS_BLT | DDCAPS_BLTCOLORFILL;
  if (any(w2, kConvertingBlits)) caps |= 0x100;
  // Covers the enlarge bits (0xF0) and the shrink bits (0xF00). Once queryCaps has cleared the
  // enlarge bits at 16 bits per pixel or fewer, the template leaves none of these set and the cap
  // is dropped.
  if (any(w2, 0xFF0)) caps |= DDCAPS_BLTSTRETCH;
  if (w6 != 0 && m.updateOverlay != nullptr) {
    caps |= 0x800;
    if (any(w6, 0xF0)) caps |= 0x4000;
    if (any(w[kCapsFourCc], 0xE000)) caps |= 0x2000;
  }
  if (m.waitVerticalBlank != nullptr) caps |= DDCAPS_READSCANLINE;
  // One key bit in either the blit or the overlay word is enough; which kinds of key are meant is
  // told by derivedKeyCaps.
  if (any(w2 | w6, 0xF)) caps |= 0x1400000;
  if (any(w2, 0xFF0000)) caps |= 0x800000;
  return caps;
}

DWORD derivedKeyCaps(const DdHalContext& context) {
  const std::uint32_t w0 = context.caps[kCapsOverlayKeys];
  const std::uint32_t w6 = context.caps[kCapsOverlay];
  DWORD caps = keys(context.caps[kCapsBlit], kBlitKeys) | keys(w6, kOverlayKeys);
  // Word 0 works in reverse: a set bit there removes a cap. Its bit 1 governs the overlay
  // destination keys (bits 2 and 3 of word 6), its bit 0 the source keys (bits 0 and 1).
  if (any(w6, 0xC) && !bit(w0, 1)) caps |= 0x80;
  if (any(w6, 0x3) && !bit(w0, 0)) caps |= 0x10000;
  return caps;
}

// The floor of 1 keeps depths below 8 bits from giving 0, which would collapse the heap offsets
// and widths.
ULONG bytesPerPixel(const BoardInfo& board) { return std::max<ULONG>(board.currentMode.bitsPerPixel / 8, 1); }

}  // namespace

// Needs module.board set, as the depth is read through it. The whole template is copied afresh
// each time, so bits cleared for a shallow mode come back when a deeper one is set.
void queryCaps(DdHalContext& context) {
  std::copy(std::begin(kCapabilityTemplate), std::end(kCapabilityTemplate), context.caps);
  // The blit switch ("QLDD_BLIT_SUPPORT") always answers on.
  if (context.module.board->currentMode.bitsPerPixel <= 16) context.caps[kCapsBlit] &= ~kShallowBlitBits;
}

// Must agree with the number of heaps fillHeapList adds, because the caller sizes its list by this
// answer. A width of 1280 or more gives none, whatever the height.
ULONG queryHeapCount(const BoardInfo& board) {
  const ModeRecord& mode = board.currentMode;
  if (mode.width >= kHeapColumns) return 0;
  return mode.height >= kHeapRows ? 2 : 4;
}

ULONG fillHeapList(const BoardInfo& board, VIDEOMEMORY* heaps) {
  const ModeRecord& mode = board.currentMode;
  if (mode.width >= kHeapColumns) return 0;
  const ULONG bytes = bytesPerPixel(board);
  ULONG n = 0;
  // Appends without checking room; heaps must hold as many entries as queryHeapCount reports.
  auto add = [&](FLATPTR start, DWORD width, DWORD height) {
    VIDEOMEMORY& h = heaps[n++];
    h = VIDEOMEMORY{};
    h.dwFlags = VIDMEM_ISRECTANGULAR;
    h.fpStart = start;
    h.dwWidth = width;
    h.ddsCaps.dwCaps = kHeapExcludedCaps;
    h.ddsCapsAlt.dwCaps = kHeapExcludedCaps;
    h.dwHeight = height;
  };
  for (FLATPTR buffer = 0; buffer < 2; ++buffer) {
    const FLATPTR base = buffer * kSecondBufferOffset;
    // Beside the screen, over all 1024 rows. For 1024 by 768 at 4 bytes a pixel it starts at 4096
    // and is 256 * 4 = 1024 bytes wide; dwWidth is in bytes, dwHeight in rows.
    add(base + FLATPTR{bytes} * mode.width, (kHeapColumns - mode.width) * bytes, kHeapRows);
    if (mode.height < kHeapRows) {
      // Below the screen and only as wide as it, so it does not overlap the heap beside it. At
      // 1024 by 768 with 4 bytes a pixel it starts at stride * 768 and is 4096 bytes wide and 256
      // rows high.
      add(base + FLATPTR{mode.stride} * mode.height, ULONG{mode.width} * bytes, kHeapRows - mode.height);
    }
  }
  return n;
}

DDPIXELFORMAT displayPixelFormat(const BoardInfo& board) {
  const ModeRecord& mode = board.currentMode;
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = mode.bitsPerPixel;
  // The first matching flag wins. A mode that matches no branch keeps DDPF_RGB with all masks
  // zero.
  if ((mode.pixelFormat & kPixelFormat888) != 0) {
    f.dwRBitMask = 0xFF0000;
    f.dwGBitMask = 0xFF00;
    f.dwBBitMask = 0xFF;
  } else if ((mode.pixelFormat & kPixelFormat565) != 0) {
    f.dwRBitMask = 0xF800;
    f.dwGBitMask = 0x7E0;
    f.dwBBitMask = 0x1F;
  } else if ((mode.pixelFormat & kPixelFormat555) != 0) {
    f.dwRBitMask = 0x7C00;
    f.dwGBitMask = 0x3E0;
    f.dwBBitMask = 0x1F;
  } else if ((mode.pixelFormat & kPixelFormatPalette) != 0) {
    // The masks stay zero, since pixels are palette indices. DDPF_RGB stays set too, which is why
    // formatCodeOf tests the palette flags before it looks at RGB.
    f.dwFlags |= DDPF_PALETTEINDEXED8;
  } else if (mode.bitsPerPixel == 8) {
    f.dwRBitMask = 0xE0;
    f.dwGBitMask = 0x1C;
    f.dwBBitMask = 0x03;
  }
  return f;
}

// Returns 0 for a format without a code. The FOURCC codes are the bits that announce them in
// capability word 7 (YUY2 is bit 13, 0x2000), and the palette codes equal the bits per pixel.
ULONG formatCodeOf(const DDPIXELFORMAT& f) {
  if ((f.dwFlags & DDPF_FOURCC) != 0) {
    if (f.dwFourCC == makeFourCc('Y', 'U', 'V', '2')) return 0x4000;
    if (f.dwFourCC == makeFourCc('Y', 'U', 'Y', '2')) return 0x2000;
    if (f.dwFourCC == makeFourCc('U', 'Y', 'V', 'Y')) return 0x8000;
    return 0;
  }
  if ((f.dwFlags & DDPF_PALETTEINDEXED8) != 0) return 8;
  if ((f.dwFlags & DDPF_PALETTEINDEXED4) != 0) return 4;
  if ((f.dwFlags & DDPF_PALETTEINDEXED2) != 0) return 2;
  if ((f.dwFlags & DDPF_PALETTEINDEXED1) != 0) return 1;
  if ((f.dwFlags & DDPF_RGB) == 0) return 0;
  const bool alpha = (f.dwFlags & DDPF_ALPHAPIXELS) != 0;
  switch (f.dwRGBBitCount) {
    case 8:
      return kFormatRgb8;
    case 16:
      // At 16 bits the red mask alone picks the layout. An alpha flag with an unexpected alpha
      // mask falls back to the code without alpha.
      if (f.dwRBitMask == 0xF00) return alpha && f.dwRGBAlphaBitMask == 0xF000 ? kFormat4444Alpha : kFormat4444;
      if (f.dwRBitMask == 0x7C00) return alpha && f.dwRGBAlphaBitMask == 0x8000 ? kFormat1555 : kFormat555;
      if (f.dwRBitMask == 0xF800) return kFormat565;
      return 0;
    case 24:
      return kFormat888;
    case 32:
      return alpha && f.dwRGBAlphaBitMask == 0xFF000000 ? kFormat8888Alpha : kFormat8888;
    default:
      return 0;
  }
}

}  // namespace qldd

using namespace qldd;

// The platform asks twice per enable: the counts first, then the lists. The
// private block and the engine client are made at the first call of an
// enable and kept until DdDisableDirectDraw.
BOOL DdGetDirectDrawInfo(PDev* pdev, DD_HALINFO* halInfo, DWORD* heapCount, VIDEOMEMORY* heaps, DWORD* fourCcCount,
                         DWORD* fourCcCodes) {
  if (pdev == nullptr || pdev->ddEntries.context == nullptr) return FALSE;
  DdHalContext& context = contextOf(*pdev);
  DdHalModule& module = context.module;
  BoardInfo& board = context.board->info;
  context.pendingFlip = kDdNoPendingFlip;
  const DdHalDescriptor& hal = kHalDescriptor;
  // The lists hold as many entries as the caller's counts say.
  const ULONG heapRoom = heapCount != nullptr ? *heapCount : 0;
  // Both rooms are taken before the counts are overwritten below; read later, they would hold the
  // driver's own totals and no longer limit the copies to the caller's arrays.
  const ULONG codeRoom = fourCcCount != nullptr ? *fourCcCount : 0;
  if (module.privateBlock == nullptr) {
    module.privateBlock = EngAllocMem(FL_ZERO_MEMORY, hal.privateBytes, kDdTag);
    if (module.privateBlock == nullptr) return FALSE;
  }
  // Has to precede queryCaps, which reads the colour depth through module.board.
  module.board = &board;
  hal.queryCaps(context);
  if (heapCount != nullptr) *heapCount = hal.queryHeapCount(board);
  if (fourCcCount != nullptr) *fourCcCount = listFourCc(context, nullptr);
  // Runs on every call, not just the first of an enable, so the step must accept a module it has
  // already enabled. On failure the counts have already been written.
  if (hal.enable(module) != 0) return FALSE;
  hal.invalidateFifo(module);
  module.setupMode(&module);
  if (heaps != nullptr && heapCount != nullptr) {
    // fillHeapList knows nothing of the caller's room, so it fills a local list and only the
    // entries that fit are copied. The count returned is then the number copied, which may be less
    // than the total.
    VIDEOMEMORY list[kMaxHeaps];
    const ULONG n = std::min<ULONG>(hal.fillHeapList(board, list), heapRoom);
    std::copy(list, list + n, heaps);
    *heapCount = n;
  }
  if (fourCcCodes != nullptr && fourCcCount != nullptr) {
    DWORD codes[std::size(kFourCcBits)];
    const ULONG n = std::min<ULONG>(listFourCc(context, codes), codeRoom);
    std::copy(codes, codes + n, fourCcCodes);
    *fourCcCount = n;
  }

  if (halInfo != nullptr) {
    const ModeRecord& mode = board.currentMode;
    const std::uint32_t* w = context.caps;
    *halInfo = DD_HALINFO{};
    halInfo->dwSize = sizeof(DD_HALINFO);
    VIDEOMEMORYINFO& vmi = halInfo->vmiData;
    // Offset 0 is the start of the frame buffer, the same base the heaps' fpStart values count
    // from; pvPrimary gives its mapped address.
    vmi.fpPrimary = 0;
    vmi.dwDisplayWidth = mode.width;
    vmi.dwDisplayHeight = mode.height;
    vmi.lDisplayPitch = mode.stride;
    vmi.ddpfDisplay = displayPixelFormat(board);
    vmi.dwOffscreenAlign = vmi.dwOverlayAlign = vmi.dwTextureAlign = vmi.dwZBufferAlign = vmi.dwAlphaAlign =
        kSurfaceAlignment;
    vmi.pvPrimary = board.frameBufferAddress;
    DDCORECAPS& caps = halInfo->ddCaps;
    caps.dwSize = sizeof(DDCORECAPS);
    caps.dwCaps = derivedCaps(context);
    caps.dwCKeyCaps = derivedKeyCaps(context);
    caps.dwFXCaps = effects(w[kCapsBlit], kBlitEffects) | effects(w[kCapsOverlay], kOverlayEffects);
    caps.dwMaxVisibleOverlays = w[kCapsMaxOverlays];
    caps.dwNumFourCCCodes = listFourCc(context, nullptr);
    caps.dwAlignBoundarySrc = w[kCapsAlignSource] >> 16;
    caps.dwAlignSizeSrc = w[kCapsAlignSource] & 0xFFFF;
    caps.dwAlignBoundaryDest = w[kCapsAlignDestination] >> 16;
    caps.dwAlignSizeDest = w[kCapsAlignDestination] & 0xFFFF;
    // One bit per ROP code, 32 codes a word, without the end mark that follows. Source copy, 0xCC
    // = 204, is word 6, bit 12, and the template's 0x20001000 there sets it along with bit 29,
    // code 0xDD.
    std::copy(w + kCapsRops, w + kCapsRops + 8, caps.dwRops);
    caps.ddsCaps.dwCaps = w[kCapsOverlay] != 0 ? kOverlaySurfaceCaps : kPlainSurfaceCaps;
    // The high half is the shrink divisor and the low half the enlarge factor, in thousandths for
    // DirectDraw. The template's 0x10001 gives 1000 for both, meaning no scaling; 0x40008 would
    // give 250 and 8000. A zero divisor is treated as 1 to avoid dividing by it.
    const std::uint32_t high = w[kCapsStretch] >> 16;
    caps.dwMinOverlayStretch = high != 0 ? kStretchUnit / high : kStretchUnit;
    caps.dwMaxOverlayStretch = kStretchUnit * (w[kCapsStretch] & 0xFFFF);
  }
  return TRUE;
}
