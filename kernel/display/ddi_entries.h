// The display driver's entry points as the window system calls them, in the
// order of the table DrvEnableDriver returns: X(index, function).
#pragma once

#include "ddk/eng.h"

// clang-format off
#define QL_DISPLAY_DRIVER_ENTRIES(X) \
  X(INDEX_DrvEnablePDEV,            DrvEnablePDEV) \
  X(INDEX_DrvCompletePDEV,          DrvCompletePDEV) \
  X(INDEX_DrvDisablePDEV,           DrvDisablePDEV) \
  X(INDEX_DrvEnableSurface,         DrvEnableSurface) \
  X(INDEX_DrvDisableSurface,        DrvDisableSurface) \
  X(INDEX_DrvAssertMode,            DrvAssertMode) \
  X(INDEX_DrvCreateDeviceBitmap,    DrvCreateDeviceBitmap) \
  X(INDEX_DrvDeleteDeviceBitmap,    DrvDeleteDeviceBitmap) \
  X(INDEX_DrvRealizeBrush,          DrvRealizeBrush) \
  X(INDEX_DrvDitherColor,           DrvDitherColor) \
  X(INDEX_DrvStrokePath,            DrvStrokePath) \
  X(INDEX_DrvBitBlt,                DrvBitBlt) \
  X(INDEX_DrvCopyBits,              DrvCopyBits) \
  X(INDEX_DrvSetPalette,            DrvSetPalette) \
  X(INDEX_DrvTextOut,               DrvTextOut) \
  X(INDEX_DrvEscape,                DrvEscape) \
  X(INDEX_DrvSetPointerShape,       DrvSetPointerShape) \
  X(INDEX_DrvMovePointer,           DrvMovePointer) \
  X(INDEX_DrvLineTo,                DrvLineTo) \
  X(INDEX_DrvGetModes,              DrvGetModes) \
  X(INDEX_DrvSetPixelFormat,        DrvSetPixelFormat) \
  X(INDEX_DrvDescribePixelFormat,   DrvDescribePixelFormat) \
  X(INDEX_DrvSwapBuffers,           DrvSwapBuffers) \
  X(INDEX_DrvGetDirectDrawInfo,     DrvGetDirectDrawInfo) \
  X(INDEX_DrvEnableDirectDraw,      DrvEnableDirectDraw) \
  X(INDEX_DrvDisableDirectDraw,     DrvDisableDirectDraw) \
  X(INDEX_DrvOffset,                DrvOffset) \
  X(INDEX_DrvDisableDriver,         DrvDisableDriver) \
  X(INDEX_DrvIcmSetDeviceGammaRamp, DrvIcmSetDeviceGammaRamp) \
  X(INDEX_DrvGradientFill,          DrvGradientFill) \
  X(INDEX_DrvAlphaBlend,            DrvAlphaBlend) \
  X(INDEX_DrvTransparentBlt,        DrvTransparentBlt)
// clang-format on

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                     HANDLE hDriver);
// hdev is the engine's handle for this PDEV; it does not exist yet while DrvEnablePDEV runs, and
// later engine calls about the device need it.
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
// Undoes DrvEnablePDEV, and comes after DrvDisableSurface if a surface was enabled.
void DrvDisablePDEV(DHPDEV dhpdev);
// Comes after DrvCompletePDEV; a handle of 0 reports failure.
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
// bEnable FALSE gives up the display, for example to a full-screen session, and TRUE takes it
// back, so hardware state must be set again then.
BOOL DrvAssertMode(DHPDEV dhpdev, BOOL bEnable);
HBITMAP DrvCreateDeviceBitmap(DHPDEV dhpdev, SIZEL sizl, ULONG iFormat);
void DrvDeleteDeviceBitmap(DHSURF dhsurf);
// Reached through BRUSHOBJ_pvGetRbrush while a drawing call is running, not as a drawing call of
// its own. The implementation ignores psoMask, and reads iHatch as a colour when its top bit is
// set.
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch);
// DrvRealizeBrush also calls this directly for one-byte pixels, with DM_DEFAULT and the new
// brush's pixels as pul.
ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
// psoSrc, psoMask and pbo are present as rop4 needs them, so a null one is normal input.
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc);
BOOL DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG fl, ULONG iStart, ULONG cColors);
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
// The result's meaning depends on iEsc; for QUERYESCSUPPORT, 0 says that the asked escape is not
// supported.
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
// The result is an SPS_ code, not a BOOL: SPS_DECLINE leaves the pointer to be drawn by the
// engine.
ULONG DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ* pxlo, LONG xHot, LONG yHot,
                         LONG x, LONG y, RECTL* prcl, FLONG fl);
// An x of -1 hides the pointer; other coordinates place its hot spot.
void DrvMovePointer(SURFOBJ* pso, LONG x, LONG y, RECTL* prcl);
BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix);
// Called with a null pdm to learn the bytes needed, then with a buffer of cjSize bytes to fill.
ULONG DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW* pdm);
BOOL DrvSetPixelFormat(SURFOBJ* pso, LONG iPixelFormat, HWND hwnd);
// Pixel formats count from 1. The result is the highest index, and a null ppfd asks for that
// alone.
LONG DrvDescribePixelFormat(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd, PIXELFORMATDESCRIPTOR* ppfd);
BOOL DrvSwapBuffers(SURFOBJ* pso, WNDOBJ* pwo);
// Called twice: first with null lists to obtain the heap and FOURCC counts, then with arrays of
// those sizes to fill.
BOOL DrvGetDirectDrawInfo(DHPDEV dhpdev, DD_HALINFO* pHalInfo, DWORD* pdwNumHeaps, VIDEOMEMORY* pvmList,
                          DWORD* pdwNumFourCCCodes, DWORD* pdwFourCC);
BOOL DrvEnableDirectDraw(DHPDEV dhpdev, DD_CALLBACKS* pCallBacks, DD_SURFACECALLBACKS* pSurfaceCallBacks,
                         DD_PALETTECALLBACKS* pPaletteCallBacks);
void DrvDisableDirectDraw(DHPDEV dhpdev);
BOOL DrvOffset(SURFOBJ* pso, LONG x, LONG y, FLONG flReserved);
// Takes no PDEV because it ends the whole driver; the image may be unloaded after it.
void DrvDisableDriver();
BOOL DrvIcmSetDeviceGammaRamp(DHPDEV dhpdev, ULONG iFormat, LPVOID lpRamp);
BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);
BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                   BLENDOBJ* pBlendObj);
// iTransColor is a colour in the source surface's format, before pxlo is applied.
BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
