// The client driver's per-context block, IcdContext, and the records of it
// that other deliverables read: the device module follows `ogl`, `glob`,
// `diPublic`, `dsmPublic`, `dsmPrivate` and `dlm` of the current context and
// is handed the PixelFormatRecord; the kernel OpenGL extension reads `ogl`
// and `diPublic`.
//
// The block is one zeroed allocation holding, each on an 8-byte boundary and
// in this order, the IcdContext header, OglContext, GlobContext, SumContext,
// PcmContext, OcmContext, DlmContext and DiPublicContext. Its address is the
// context handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "icd/dsm_interface.h"
#include "icd/icd_interface.h"
#include "win32/types.h"

struct OglContext;
struct GlobContext;
struct SumContext;
struct PcmContext;
struct OcmContext;
struct DlmContext;
struct GlobPoolRecord;
struct OcmProcRecord;

struct IcdContext {
  OglContext* ogl;
  GlobContext* glob;
  SumContext* sum;
  PcmContext* pcm;
  OcmContext* ocm;
  DlmContext* dlm;
  DiPublicContext* diPublic;
  DsmPublicContext* dsmPublic;    // of the current layer; null until the device records exist
  DsmPrivateContext* dsmPrivate;  // of the current layer; null until then
  // Nesting of the three locks for this context: shared and exclusive depth
  // of lock 0, of lock 1, of lock 2.
  std::uint32_t lockDepth[6];
};

// The pixel format of a context, read once at creation. The device module's
// firstMakeCurrent slot may adjust it.
struct PixelFormatRecord {
  std::uint8_t isRgba;        // 1 for an RGBA format, 0 for colour index
  std::uint8_t doubleBuffer;  // descriptor flag bit 0
  std::uint8_t stereo;        // descriptor flag bit 1
  DWORD colorBits;
  DWORD redBits;
  DWORD greenBits;
  DWORD blueBits;
  DWORD alphaBits;
  DWORD accumRedBits;
  DWORD accumGreenBits;
  DWORD accumBlueBits;
  DWORD accumAlphaBits;
  DWORD depthBits;
  DWORD stencilBits;
  DWORD auxBuffers;
  INT layerPlane;  // 0 for the main plane
};

// The device-module binding of the context's one layer.
struct GlobLayerRecord {
  DsmPublicContext* dsmPublic;
  DsmPrivateContext* dsmPrivate;  // 32-byte aligned, inside a pool-0 block
  DsmInfoProc infoEntry;
  DWORD spare;
};

// Dispatch, window size, pools and device-module binding of a context.
struct GlobContext {
  GlobPoolRecord* pools;
  std::uint8_t pool1Used;  // 1 while pool 1 holds blocks
  INT windowWidth;         // client size read at make-current and by the size check
  INT windowHeight;
  INT layerCount;    // always 1
  INT currentLayer;  // -1 until the first window is bound, then 0
  std::uint8_t rzmBound;
  std::uint8_t firstMakeCurrentDone;
  GlobLayerRecord layers[1];
  OcmProcRecord* immediateRecord;
  const OcmProcRecord* compileRecord;
  std::uint8_t compiling;  // 1 while the compile record lies over the table
  IcdProcTable procTable;  // handed to the system library
  IcdSetProcTableProc setProcTable;
};

static_assert(sizeof(PixelFormatRecord) == 56);
static_assert(offsetof(PixelFormatRecord, colorBits) == 4);
static_assert(offsetof(PixelFormatRecord, layerPlane) == 52);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(IcdContext) == 60);
static_assert(offsetof(IcdContext, diPublic) == 0x18);
static_assert(offsetof(IcdContext, lockDepth) == 36);
static_assert(sizeof(GlobLayerRecord) == 16);
#endif
