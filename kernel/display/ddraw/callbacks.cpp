// The DirectDraw callbacks the platform calls for a PDEV: surface checks,
// locks, flips and their status, blits, colour keys, the vertical blank and
// scan line, and the frame buffer's mapping into a process.
#include "ddraw_image.h"
#include "drawing_requests.h"
#include "miniport/requests.h"

namespace qldd {
namespace {

// Translates DirectDraw's requests into calls on the DdHalModule function table. Each callback
// first finds its context through QLDD_CONTEXT, puts its outcome in ddRVal, and uses the return
// value to say whether DirectDraw should go on with its own handling. Those that flip or blit turn
// surfaces into DdSurfaceDescription records with describe. The context links the calls: DdFlip
// records the surface being left in pendingFlip, which locks and blits wait on and DdGetFlipStatus
// clears; DdMapMemory sets the base for surface addresses; DdSetColorKey sets fallback keys for
// DdBlt.
struct CapsFlag {
  DWORD caps;
  ULONG flag;
};
constexpr CapsFlag kDescriptionFlags[] = {{DDSCAPS_PRIMARYSURFACE, kSurfacePrimary},
                                          {DDSCAPS_VISIBLE, kSurfaceVisible},
                                          {DDSCAPS_VIDEOMEMORY, kSurfaceInVideoMemory},
                                          {DDSCAPS_OVERLAY, kSurfaceOverlay}};

constexpr BYTE kSourceCopy = 0xCC;
constexpr BYTE kPatternCopy = 0xF0;

// Builds the module's view of a surface from its offset in video memory. The address rests on
// lastMapping, the latest successful mapping made by DdMapMemory.
DdSurfaceDescription describe(DdHalContext& context, const DD_SURFACE_LOCAL& surface) {
  const DD_SURFACE_GLOBAL& g = *surface.lpGbl;
  const BoardInfo& board = context.board->info;
  DdSurfaceDescription s{};
  for (const CapsFlag& f : kDescriptionFlags) {
    if ((surface.ddsCaps.dwCaps & f.caps) != 0) s.flags |= f.flag;
  }
  s.address = context.lastMapping + g.fpVidMem;
  // A surface without a pixel format of its own has the display's.
  const DDPIXELFORMAT format =
      (surface.dwFlags & DDRAWISURF_HASPIXELFORMAT) != 0 ? g.ddpfSurface : displayPixelFormat(board);
  s.formatCode = formatCodeOf(format);
  s.bitsPerPixel = format.dwRGBBitCount;
  s.pitch = g.lPitch != 0 ? g.lPitch : board.currentMode.stride;
  s.height = g.wHeight;
  s.width = g.wWidth;
  // Depths below 8 would give 0 bytes; 1 keeps the division for x valid.
  const ULONG bytes = s.bitsPerPixel >= 8 ? s.bitsPerPixel / 8 : 1;
  // The offset is split into row and column: 1048976 at a pitch of 4096 and 32 bits a pixel gives
  // y = 256 and x = 400 / 4 = 100. Without a positive pitch both stay 0, which also avoids
  // dividing by zero.
  if (s.pitch > 0) {
    s.y = static_cast<ULONG>(g.fpVidMem / static_cast<FLATPTR>(s.pitch));
    s.x = static_cast<ULONG>(g.fpVidMem % static_cast<FLATPTR>(s.pitch)) / bytes;
  }
  return s;
}

// Locks and blits of the surface a flip is leaving wait for the flip.
HRESULT waitForFlip(DdHalContext& context, FLATPTR surface, bool wait) {
  // Surfaces are matched by their video memory offset; a surface other than the one being left
  // need not wait.
  if (context.pendingFlip != surface || context.pendingFlip == kDdNoPendingFlip) return DD_OK;
  DdHalModule& module = context.module;
  bool done = false;
  // The condition also ends the poll when wait is false, so such a caller asks once and gets
  // DDERR_WASSTILLDRAWING if the flip is not done.
  qlp::pollUntil(kEnginePoll, [&] {
    done = module.flipStatus(&module) == 0;
    return done || !wait;
  });
  if (!done) return DDERR_WASSTILLDRAWING;
  // Forgetting the finished flip spares later locks and blits the question.
  context.pendingFlip = kDdNoPendingFlip;
  return DD_OK;
}

// Works like waitForFlip, but asks about the engine as a whole and keeps no state.
HRESULT waitWhileBusy(DdHalModule& module, bool wait) {
  bool idle = false;
  qlp::pollUntil(kEnginePoll, [&] {
    idle = module.isBusy(&module) == 0;
    return idle || !wait;
  });
  return idle ? DD_OK : DDERR_WASSTILLDRAWING;
}

// Sorts one axis by direction and by whether the ratio is whole: 200 from 100 gives wholeMore, 250
// from 100 partMore, 100 from 200 wholeLess, 100 from 250 partLess, and equal lengths 0. The tests
// against 0 come first to guard the remainders.
ULONG stretchFlags(LONG to, LONG from, ULONG wholeMore, ULONG partMore, ULONG wholeLess, ULONG partLess) {
  if (to > from) return from > 0 && to % from == 0 ? wholeMore : partMore;
  if (to < from) return to > 0 && from % to == 0 ? wholeLess : partLess;
  return 0;
}

// A key whose low and high values are equal is one colour; anything else is a range.
ULONG keyBits(const DDCOLORKEY& key, ULONG single, ULONG range) {
  return key.dwColorSpaceLowValue == key.dwColorSpaceHighValue ? single : range;
}

}  // namespace

// Null means that there is no PDEV or that its context is not set; the macro below turns it into
// an error.
DdHalContext* contextOf(const DD_DIRECTDRAW_GLOBAL* dd) {
  if (dd == nullptr || dd->dhpdev == nullptr) return nullptr;
  return reinterpret_cast<PDev*>(dd->dhpdev)->ddEntries.context;
}

}  // namespace qldd

using namespace qldd;

// Declares found and context in the callback and may return from it, so it belongs at the top,
// before anything that would need undoing.
#define QLDD_CONTEXT(data)                  \
  DdHalContext* found = contextOf((data)->lpDD); \
  if (found == nullptr) {                   \
    (data)->ddRVal = DDERR_INVALIDPARAMS;   \
    return DDHAL_DRIVER_HANDLED;            \
  }                                         \
  DdHalContext& context = *found

DWORD DdCreateSurface(DD_CREATESURFACEDATA* data) {
  QLDD_CONTEXT(data);
  // A FOURCC surface asks for memory by blocks: two bytes a pixel.
  if (data->lpDDPixelFormat != nullptr && (data->lpDDPixelFormat->dwFlags & DDPF_FOURCC) != 0 &&
      data->lplpSList != nullptr && data->dwSCnt > 0 && data->lplpSList[0] != nullptr) {
    // The first surface of the list alone is changed. A 320 by 240 surface asks for a block of 640
    // by 240, and its pitch is the display's stride.
    DD_SURFACE_GLOBAL& g = *data->lplpSList[0]->lpGbl;
    g.dwBlockSizeX = g.wWidth * 2;
    g.dwBlockSizeY = g.wHeight;
    g.lPitch = context.board->info.currentMode.stride;
  }
  data->ddRVal = DD_OK;
  // Not handled, with DD_OK, leaves the allocation itself to DirectDraw.
  return DDHAL_DRIVER_NOTHANDLED;
}

DWORD DdCanCreateSurface(DD_CANCREATESURFACEDATA* data) {
  QLDD_CONTEXT(data);
  // The display's own format is accepted at once. A different one passes only for an overlay whose
  // FOURCC code shares a bit with the context's FOURCC capabilities.
  if (data->bIsDifferentPixelFormat == 0) {
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  const DDPIXELFORMAT* format = data->lpDDPixelFormat;
  if ((data->ddsCaps.dwCaps & DDSCAPS_OVERLAY) != 0 && format != nullptr && (format->dwFlags & DDPF_FOURCC) != 0 &&
      (formatCodeOf(*format) & context.caps[kCapsFourCc]) != 0) {
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  data->ddRVal = DDERR_INVALIDPIXELFORMAT;
  return DDHAL_DRIVER_NOTHANDLED;
}

DWORD DdWaitForVerticalBlank(DD_WAITFORVERTICALBLANKDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  data->ddRVal = DD_OK;
  if (module.waitVerticalBlank == nullptr) {
    data->ddRVal = DDERR_NOVSYNCHW;
  } else if (data->dwFlags == DDWAITVB_I_TESTVB) {
    // Mode 0 returns at once with the scan line, negative during the blank; modes 1 and 2 below
    // serve the waits for the blank's begin and end.
    data->bIsInVB = module.waitVerticalBlank(&module, 0) < 0 ? TRUE : FALSE;
  } else if ((data->dwFlags & DDWAITVB_BLOCKBEGIN) != 0) {
    module.waitVerticalBlank(&module, 1);
    data->bIsInVB = TRUE;
  } else if ((data->dwFlags & DDWAITVB_BLOCKEND) != 0) {
    module.waitVerticalBlank(&module, 2);
    data->bIsInVB = FALSE;
  }
  return DDHAL_DRIVER_HANDLED;
}

DWORD DdGetScanLine(DD_GETSCANLINEDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  if (module.waitVerticalBlank == nullptr) {
    data->ddRVal = DDERR_NOVSYNCHW;
    return DDHAL_DRIVER_HANDLED;
  }
  const LONG line = module.waitVerticalBlank(&module, 0);
  // During the blank there is no line to report, so dwScanLine is left alone and the error says
  // why.
  if (line < 0) {
    data->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
  } else {
    data->dwScanLine = static_cast<DWORD>(line);
    data->ddRVal = DD_OK;
  }
  return DDHAL_DRIVER_HANDLED;
}

DWORD DdMapMemory(DD_MAPMEMORYDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  BoardInfo& board = context.board->info;
  // Works on a copy, so that the process, the address and the module's changes do not reach the
  // board's own range.
  MemoryRange range = board.rangeList[0];
  range.process = data->hProcess;
  module.copyFrameBufferRange(&module, &range);
  DWORD returned = 0;
  if (data->bMap) {
    range.virtualAddress = nullptr;
    // Success needs both a zero result and an address, as the address is what the process
    // receives.
    if (EngDeviceIoControl(board.hDriver, IOCTL_QL_MAP_MEMORY, &range, sizeof range, &range, sizeof range,
                           &returned) != 0 ||
        range.virtualAddress == nullptr) {
      data->ddRVal = DDERR_GENERIC;
      return DDHAL_DRIVER_HANDLED;
    }
    data->fpProcess = reinterpret_cast<FLATPTR>(range.virtualAddress);
    // Later calls to describe compute surface addresses from this base.
    context.lastMapping = static_cast<std::uint8_t*>(range.virtualAddress);
  } else {
    // DirectDraw hands back the address given at mapping time, which names the mapping to remove.
    range.virtualAddress = reinterpret_cast<void*>(data->fpProcess);
    EngDeviceIoControl(board.hDriver, IOCTL_QL_UNMAP_MEMORY, &range, sizeof range, nullptr, 0, &returned);
  }
  data->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD DdFlip(DD_FLIPDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  data->ddRVal = DD_OK;
  if (data->lpSurfCurr == nullptr || data->lpSurfTarg == nullptr) return DDHAL_DRIVER_HANDLED;
  // The flip must start from the primary surface, the one on display.
  if ((data->lpSurfCurr->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) == 0) {
    data->ddRVal = DDERR_NOTFLIPPABLE;
    return DDHAL_DRIVER_HANDLED;
  }
  const DdSurfaceDescription current = describe(context, *data->lpSurfCurr);
  const DdSurfaceDescription target = describe(context, *data->lpSurfTarg);
  if (module.flip(&module, &current, &target) < 0) {
    data->ddRVal = DDERR_NOFLIPHW;
    return DDHAL_DRIVER_HANDLED;
  }
  // The surface being left is recorded, not the target: it may still be on the screen until the
  // flip takes effect, so drawing into it has to wait. A failed flip records nothing.
  context.pendingFlip = data->lpSurfCurr->lpGbl->fpVidMem;
  return DDHAL_DRIVER_HANDLED;
}

DWORD DdLock(DD_LOCKDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  const bool wait = (data->dwFlags & DDLOCK_WAIT) != 0;
  // The flip is checked first, then the engine. Both must pass before beginAccess, so a refused
  // lock leaves no access open.
  data->ddRVal = waitForFlip(context, data->lpDDSurface->lpGbl->fpVidMem, wait);
  if (data->ddRVal == DD_OK) data->ddRVal = waitWhileBusy(module, wait);
  if (data->ddRVal != DD_OK) return DDHAL_DRIVER_HANDLED;
  describe(context, *data->lpDDSurface);
  module.beginAccess(&module);
  // Not handled lets DirectDraw work out the address for the caller itself.
  return DDHAL_DRIVER_NOTHANDLED;
}

DWORD DdUnlock(DD_UNLOCKDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  describe(context, *data->lpDDSurface);
  // Closes the access DdLock opened; the two calls must stay paired.
  module.endAccess(&module);
  data->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD DdBlt(DD_BLTDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  const DWORD flags = data->dwFlags;
  // Raster operations of DirectDraw's own kind are declined, as is every blit when the module has
  // no blit function.
  if ((flags & DDBLT_DDROPS) != 0 || module.blit == nullptr) return DDHAL_DRIVER_NOTHANDLED;
  const DdSurfaceDescription destination = describe(context, *data->lpDDDestSurface);
  data->ddRVal = waitForFlip(context, data->lpDDDestSurface->lpGbl->fpVidMem, (flags & DDBLT_WAIT) != 0);
  if (data->ddRVal != DD_OK) return DDHAL_DRIVER_HANDLED;

  DdBlitRequest request{};
  request.destination = &destination;
  request.destinationRect = data->rDest;
  request.sourceRect = data->rSrc;
  const DD_SURFACE_LOCAL* source = data->lpDDSrcSurface;
  // Without an explicit operation, a blit with a source copies it and one without uses the pattern
  // copy.
  BYTE rop = source != nullptr ? kSourceCopy : kPatternCopy;
  if ((flags & DDBLT_ROP) != 0) {
    // The operation's index is in bits 16 to 23: SRCCOPY, 0x00CC0020, gives 0xCC.
    rop = static_cast<BYTE>(data->bltFX.dwROP >> 16);
    request.flags |= kBlitRop;
  }
  const qlnt::RopEntry entry = qlnt::kRopTable[rop];
  request.logicCode = entry.logic;
  // Declared out here because request.source may point to it and it must live until the module's
  // blit returns.
  DdSurfaceDescription sourceDescription{};
  // A colour fill takes precedence even if a source is given. Otherwise the source counts only
  // when the operation reads it.
  if ((flags & DDBLT_COLORFILL) != 0) {
    request.flags |= kBlitFill;
    request.fillColor = data->bltFX.dwFillColor;
  } else if ((entry.operands & kRequestReadsSource) != 0 && source != nullptr) {
    sourceDescription = describe(context, *source);
    request.source = &sourceDescription;
    const RECTL& d = data->rDest;
    const RECTL& s = data->rSrc;
    // Width and height are classified separately, so a blit can be stretched along one axis only.
    request.flags |= stretchFlags(d.right - d.left, s.right - s.left, kBlitStretchWider, kBlitStretchWiderPart,
                                  0x100, 0x400);
    request.flags |= stretchFlags(d.bottom - d.top, s.bottom - s.top, kBlitStretchTaller, kBlitStretchTallerPart,
                                  0x200, 0x800);
    // Differing format codes ask for a conversion, which the blit in blit.cpp declines.
    if (sourceDescription.formatCode != destination.formatCode) request.flags |= kBlitConvert;
  } else {
    request.flags |= kBlitNoSource;
  }
  // Keys: the override from the effects, else the key kept for the surface
  // the blit names, else the last one set on the context.
  if ((flags & (DDBLT_KEYDEST | DDBLT_KEYDESTOVERRIDE)) != 0) {
    const DD_SURFACE_LOCAL& d = *data->lpDDDestSurface;
    request.destinationKey = (flags & DDBLT_KEYDESTOVERRIDE) != 0      ? data->bltFX.ddckDestColorkey
                             : (d.dwFlags & DDRAWISURF_HASCKEYDESTBLT) != 0 ? d.ddckCKDestBlt
                                                                            : context.keys[kDdDestinationBlitKey];
    request.flags |= keyBits(request.destinationKey, kBlitDestinationKey, kBlitDestinationKeyRange);
  }
  if ((flags & (DDBLT_KEYSRC | DDBLT_KEYSRCOVERRIDE)) != 0) {
    // The source can be null here, for a key may be asked for without one; then the context's key
    // applies.
    request.sourceKey = (flags & DDBLT_KEYSRCOVERRIDE) != 0 ? data->bltFX.ddckSrcColorkey
                        : source != nullptr && (source->dwFlags & DDRAWISURF_HASCKEYSRCBLT) != 0
                            ? source->ddckCKSrcBlt
                            : context.keys[kDdSourceBlitKey];
    request.flags |= keyBits(request.sourceKey, kBlitSourceKey, kBlitSourceKeyRange);
  }
  const LONG result = module.blit(&module, &request);
  // This test comes first so that a declined blit goes on to DirectDraw and is not reported as
  // done.
  if (result == kModuleNotHandled) return DDHAL_DRIVER_NOTHANDLED;
  data->ddRVal = result == kModuleFailed ? DDERR_INVALIDPARAMS : DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD DdSetColorKey(DD_SETCOLORKEYDATA* data) {
  QLDD_CONTEXT(data);
  static constexpr std::pair<DWORD, DdKeySlot> kSlots[] = {{DDCKEY_SRCBLT, kDdSourceBlitKey},
                                                           {DDCKEY_DESTBLT, kDdDestinationBlitKey},
                                                           {DDCKEY_SRCOVERLAY, kDdSourceOverlayKey},
                                                           {DDCKEY_DESTOVERLAY, kDdDestinationOverlayKey}};
  // One call may set several slots. The keys belong to the context rather than a surface, so the
  // latest value wins, and DdBlt uses the two blit keys as a last resort.
  for (const auto& [flag, slot] : kSlots) {
    if ((data->dwFlags & flag) != 0) context.keys[slot] = data->ckNew;
  }
  data->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD DdGetBltStatus(DD_GETBLTSTATUSDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  data->ddRVal = DD_OK;
  // With both flags set, the question whether blits are done wins. Whether a blit can start
  // depends here on the flip, not on the engine.
  if ((data->dwFlags & DDGBS_ISBLTDONE) != 0) {
    if (module.isBusy(&module) != 0) data->ddRVal = DDERR_WASSTILLDRAWING;
  } else if ((data->dwFlags & DDGBS_CANBLT) != 0) {
    if (module.flipStatus(&module) != 0) data->ddRVal = DDERR_WASSTILLDRAWING;
  }
  return DDHAL_DRIVER_HANDLED;
}

DWORD DdGetFlipStatus(DD_GETFLIPSTATUSDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  data->ddRVal = DD_OK;
  if (module.flipStatus(&module) != 0) {
    data->ddRVal = DDERR_WASSTILLDRAWING;
  } else {
    // A finished flip is forgotten here as in waitForFlip. Being able to flip again also requires
    // an idle engine, so DDGFS_CANFLIP can still report drawing.
    context.pendingFlip = kDdNoPendingFlip;
    if ((data->dwFlags & DDGFS_CANFLIP) != 0 && module.isBusy(&module) != 0) data->ddRVal = DDERR_WASSTILLDRAWING;
  }
  return DDHAL_DRIVER_HANDLED;
}

DWORD DdUpdateOverlay(DD_UPDATEOVERLAYDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  const LONG result = module.updateOverlay(&module, data);
  data->ddRVal = result == kModuleFailed ? DDERR_INVALIDPARAMS : DD_OK;
  // Only a failure ends the request here; any other result returns DD_OK and lets DirectDraw carry
  // on.
  return result == kModuleFailed ? DDHAL_DRIVER_HANDLED : DDHAL_DRIVER_NOTHANDLED;
}

DWORD DdSetOverlayPosition(DD_SETOVERLAYPOSITIONDATA* data) {
  QLDD_CONTEXT(data);
  DdHalModule& module = context.module;
  const LONG result = module.setOverlayPosition(&module, data);
  data->ddRVal = result == kModuleFailed ? DDERR_INVALIDPARAMS : DD_OK;
  // Follows the same convention as DdUpdateOverlay: handled on failure, passed on otherwise.
  return result == kModuleFailed ? DDHAL_DRIVER_HANDLED : DDHAL_DRIVER_NOTHANDLED;
}
