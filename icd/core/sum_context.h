// The drawable of a context: owning thread, window, device context and
// pixel format, and the window binding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "icd/icd_context.h"
#include "win32/types.h"

// The software buffers of a drawable, in the layout of the descriptors the
// device module reads (DiPublicContext.colorBuffers and .ancillaryBuffers).
using ColorBufferRecord = DiColorBuffers;
using AncillaryBufferRecord = DiAncillaryBuffers;

struct SumContext {
  std::uint8_t madeCurrent;  // 1 once the first make-current set the initial viewport
  std::uint8_t swapCopy;     // 1 when swaps copy the back buffer (PFD_SWAP_COPY); 0 for layer planes
  DWORD ownerThread;         // the thread the context is current on; 0 when free
  DWORD bufferWidth;         // size the software buffers were allocated for
  DWORD bufferHeight;
  DWORD rowPixels;  // current drawable width and height of the software buffers
  DWORD rowCount;
  ColorBufferRecord* colorRecord;          // software colour buffers (pool 3)
  AncillaryBufferRecord* ancillaryRecord;  // software depth, stencil, accumulation buffers (pool 3)
  DWORD redMask;                           // ((1 << bits) - 1) << shift of the pixel format
  DWORD greenMask;
  DWORD blueMask;
  DWORD alphaMask;
  std::uint8_t twelveBit;  // 1 for exactly 12 colour bits
  HDC hdc;                 // of creation, replaced at every make-current
  HWND hwnd;               // bound at the last make-current that changed window or size
  INT clipX;               // origin handed to resizeBuffers; always 0
  INT clipY;
  RECT clipRect;  // (0, 0, width, height) of the client area
  INT lastWidth;  // client size at the last make-current or size check
  INT lastHeight;
  PixelFormatRecord pixelFormat;
  IcdContext* owner;
  std::size_t accumBytes;  // the size the accumulation buffer was allocated with
};

// What creation reads of the DC's pixel format.
struct SumPixelFormat {
  PixelFormatRecord record;
  DWORD redMask;
  DWORD greenMask;
  DWORD blueMask;
  DWORD alphaMask;
  std::uint8_t twelveBit;
  std::uint8_t swapCopy;
};

// ((1 << bits) - 1) << shift in 32 bits, defined for every count.
DWORD _qlSum_channelMask(DWORD bits, DWORD shift);

// Reads the pixel format of hdc for the layer plane: DescribePixelFormat for
// the main plane, DrvDescribeLayerPlane for the others. False when the DC has
// no pixel format or the description fails.
bool _qlSum_readPixelFormat(HDC hdc, INT layerPlane, SumPixelFormat& format);

// Binds the window to the current context (make-current); 0, or -1 when the
// device module's first make-current or the software buffers fail.
int _qlSum_attachWindow(IcdContext* context, HWND window, bool mirrorOk);

// Re-reads the client size of the bound window and resizes on a change
// (DiPublicContext.checkWindowSize).
void _qlSum_checkWindowSize();

// Does nothing (DiPublicContext.reservedService2).
void _qlSum_free();

// The client size of a window; false when it cannot be read.
bool _qlSum_clientSize(HWND window, INT& width, INT& height);
