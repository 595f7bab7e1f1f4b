// The contract between the client driver and the device module:
// DsmPublicContext, the module's record of one context and layer (a device
// description, then 99 procedure slots), and DiPublicContext, the client
// driver's services and drawable data for the module.
//
// Both records are in their documented field order. The slots and services
// that the context life cycle calls carry their signatures; the others are
// typed DsmProc / DiProc until their callers exist.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/gl.h"
#include "win32/types.h"

struct PixelFormatRecord;
struct OglContext;
struct IcdContext;

// The module's per-context state; opaque to the client driver.
struct DsmPrivateContext;

// A slot or service whose signature comes with its first caller.
using DsmProc = void (*)();
using DiProc = void (*)();

// The module's info entry: fills the slots of the current context's
// DsmPublicContext and answers the size of its DsmPrivateContext.
using DsmInfoProc = UINT (*)();

struct DsmPublicContext {
  // Device description, filled by the module's firstMakeCurrent.
  DWORD deviceFlags;
  DWORD indexModeCaps;
  DWORD hardwareBuffers;
  DWORD maxWidth;
  DWORD maxHeight;
  char rendererName[128];
  const char* extensionString;
  DWORD reserved1[22];
  DWORD reserved2[23];
  DWORD reserved3;
  DWORD maxLineWidth;
  DWORD lineWidthGranularity;
  DWORD maxPointSize;
  DWORD pointSizeGranularity;
  DWORD reserved4;
  float depthScale;
  float windowOffsetX;
  float windowOffsetY;
  float windowScaleY;
  DWORD fasterDownload;
  DWORD reserved5;
  DWORD maxTextureSize;
  DWORD reserved6[2];

  // Procedure slots 0 to 98.
  INT (*createContext)();  // -1 failure
  DsmProc installImmediateTable;
  DsmProc rasterPos;
  DsmProc finishRasterPos;
  void (*deleteContext)(INT count, std::intptr_t* textureHandles);
  DsmProc rasterPosToHw;
  DsmProc accum;
  DsmProc bitmap;
  DsmProc copyPixels;
  DsmProc drawPixels;
  DsmProc readPixels;
  DsmProc texSubImage1D;
  DsmProc copyTexSubImage1D;
  DsmProc texSubImage2D;
  DsmProc copyTexSubImage2D;
  DsmProc prioritizeTexture;
  DsmProc spare1;
  DsmProc spare2;
  DsmProc deleteTexture;
  DsmProc readBackTexture;
  DsmProc isTextureResident;
  DsmProc loadTexture;
  DsmProc generateMipmaps;
  DsmProc texSubImage3D;
  DsmProc copyTexSubImage3D;
  DsmProc getTexImage1D;
  DsmProc getTexImage2D;
  DsmProc getTexImage3D;
  DsmProc chooseTexFormat;
  DsmProc spare3;
  DsmProc spare4;
  DsmProc spare5;
  DsmProc spare6;
  DsmProc spare7;
  DsmProc checkTextureSize;
  DsmProc unpackPolygonStipple;
  DsmProc packPolygonStipple;
  DsmProc createSurface;
  DsmProc saveSurface;
  DsmProc restoreSurface;
  DsmProc freeSurface;
  INT (*addSwapHintRect)(INT x, INT y, INT width, INT height);
  BOOL (*validBackBufferHint)(INT x, INT y, INT width, INT height);
  DsmProc getOcclusionResult;
  DsmProc arrayStateChanged;
  DsmProc arrayPointerChanged;
  DsmProc spare8;
  DsmProc spare9;
  DsmProc compileListVertices;
  DsmProc executeListChunks;
  DsmProc freeListChunks;
  INT (*shareLists)(IcdContext* contextA, DsmPrivateContext* privateA, DsmPrivateContext* privateB);
  DsmProc ktxVertexArray;
  INT (*firstMakeCurrent)(PixelFormatRecord* pixelFormat, INT layerCount);  // 0 success
  DsmProc spare10;
  void (*makeCurrent)();
  void (*flush)();
  void (*finish)();
  void (*resizeBuffers)(INT x, INT y, INT width, INT height, INT valid0, const RECT* rect0, INT valid1,
                        const RECT* rect1, INT valid2, const RECT* rect2);
  DsmProc begin;
  DsmProc rasterSetup;
  DsmProc stateValidated;
  DsmProc primitiveStateChanged;
  DsmProc fragmentStateChanged;
  DsmProc pixelStateChanged;
  DsmProc bufferStateChanged;
  DsmProc clearValueChanged;
  DsmProc textureStateChanged;
  DsmProc bufferAllocated;
  DsmProc reloadCurrentState;
  DsmProc lightingChanged;
  DsmProc spare11;
  DsmProc clear;
  DsmProc diagnostics;
  DsmProc spare12;
  DsmProc spare13;
  DsmProc rasterizeFront[10];
  DsmProc rasterizeBack[13];
};

// Descriptor of the software colour buffers: the buffers of allocation bits
// 0x1, 0x4, 0x2, 0x8, 0x100, 0x200, 0x400, 0x800 in that order, then their
// geometry and the channel masks.
struct DiColorBuffers {
  void* buffers[8];
  DWORD bytesPerPixel;
  DWORD rowBytes;
  DWORD bufferBytes;
  DWORD redMask;
  DWORD greenMask;
  DWORD blueMask;
  DWORD alphaMask;
};

// Descriptor of the software ancillary buffers: depth, stencil and
// accumulation (bits 0x10, 0x20, 0x40).
struct DiAncillaryBuffers {
  void* buffers[3];
  DWORD elementSizes[3];
  DWORD rowStrides[3];
};

// The client driver's services and drawable data for the device module.
struct DiPublicContext {
  OglContext* ogl;
  HDC hdc;  // the DC of creation, then of every make-current
  BYTE reserved0[2];
  DWORD reserved1;
  DWORD reserved2;
  HWND hwnd;  // the window bound at the last window binding
  DWORD reserved3;  // cleared at window binding
  DWORD reserved4;  // cleared at window binding
  DiColorBuffers colorBuffers;
  DiAncillaryBuffers ancillaryBuffers;
  DWORD reserved5[3];
  // The tracked allocators of the current context (pools 0 to 2, 3 the process's).
  void* (*calloc)(std::size_t count, std::size_t size, INT pool);
  void* (*malloc)(std::size_t size, INT pool);
  void* (*realloc)(void* block, std::size_t size, INT pool);
  void (*free)(void* block, INT pool);
  void (*freePool)(INT pool);
  void (*setError)(GLenum code);
  DiProc reserved6[2];
  DiProc installImmediateProcs;
  DiProc reservedService1;
  DiProc reservedService2;
  void (*checkWindowSize)();
  DiProc rasterPosFogFactor;
  DiProc begin;
  DiProc setSoftwareGeometry;
  DiProc mipmapsGenerated;
  DiProc releaseHardwareTexture;
  DiProc ktxVertexArraySoftware;
  DiProc reservedService3;
  DiProc reservedService4;
  DWORD stateFlags;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(DsmPublicContext, rendererName) == 20);
static_assert(offsetof(DsmPublicContext, depthScale) == 89 * 4);
static_assert(offsetof(DsmPublicContext, createContext) == 0x188);
static_assert(offsetof(DsmPublicContext, firstMakeCurrent) == 0x188 + 53 * 4);
static_assert(offsetof(DsmPublicContext, resizeBuffers) == 0x188 + 58 * 4);
static_assert(offsetof(DsmPublicContext, rasterizeBack) == 0x188 + 86 * 4);
static_assert(sizeof(DsmPublicContext) == 788);
static_assert(sizeof(DiColorBuffers) == 60);
static_assert(sizeof(DiAncillaryBuffers) == 36);
static_assert(offsetof(DiPublicContext, hwnd) == 20);
static_assert(offsetof(DiPublicContext, colorBuffers) == 32);
static_assert(offsetof(DiPublicContext, calloc) == 0x8C);
static_assert(offsetof(DiPublicContext, malloc) == 0x90);
static_assert(offsetof(DiPublicContext, checkWindowSize) == 184);
static_assert(offsetof(DiPublicContext, stateFlags) == 0xDC);
static_assert(sizeof(DiPublicContext) == 0xE0);
#endif
