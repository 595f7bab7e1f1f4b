// The contract between the client driver and the device module:
//
// - DsmPublicContext, the module's record of one context and layer: a device
//   description of 98 words that the module fills at its first make-current,
//   then 99 procedure slots that the client driver presets and the module's
//   info entry fills. The client driver reaches the module only through them.
// - DiPublicContext, the client driver's services and drawable data for the
//   module.
// - DsmImmediateTable, the module's 122 immediate entry points in the order of
//   the vertex part of the client driver's procedure record.
// - The notification codes the client driver sends through the slots.
//
// Both deliverables are built from this header; every field keeps its order,
// width and meaning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/procs.h"
#include "win32/types.h"

struct IcdContext;
struct OglContext;
struct PixelFormatRecord;
struct OglTextureObject;
struct PcmVertexPtrBlock;
struct PcmPipelineRun;

// An image handed to and between the module's pixel routines: where its
// first pixel is, its size, format and type, how it is packed (bytes per
// pixel and from one row to the next), the frame-buffer position of a
// rectangle that is read, and for a bitmap its origin (the bits of 32-bit
// floats; a bitmap row buffer keeps its current bit position in xOrigin).
struct DsmPixelImage {
  void* data;
  GLint width;
  GLint height;
  GLenum format;  // a GL format, or a frame-buffer pixel layout code
  GLenum type;
  GLint pixelBytes;
  GLint rowBytes;
  GLint x;
  GLint y;
  GLfloat xOrigin;
  GLfloat yOrigin;
};

// The module's per-context state; opaque to the client driver.
struct DsmPrivateContext;

// The module's info entry: fills the slots of the current context's
// DsmPublicContext and answers the size of its DsmPrivateContext.
using DsmInfoProc = UINT (*)();

// A post-transform rasterizer: (vertex count, vertex-pointer blocks,
// primitive count, the run whose first primitive header it draws from).
using DsmRasterizeProc = void (*)(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount,
                                  PcmPipelineRun* run);

// Rasterizer slots per row: one per GL primitive type 0 to 9 in front; the
// back row has three more that are filled and never called.
inline constexpr int DSM_RASTERIZE_FRONT_SLOTS = 10;
inline constexpr int DSM_RASTERIZE_BACK_SLOTS = 13;
// Procedure slots in all, the rasterizer rows included.
inline constexpr int DSM_PROC_SLOTS = 99;

// The procedure slots before the rasterizer rows, in record order:
//   X(number, name, returnType, params, preset)
// preset: NOP, the client driver's no-op until the info entry replaces it;
//         NONE, left null: the module must fill it.
// clang-format off
#define QL_DSM_SLOTS(X) \
  X(0, createContext, INT, (), NOP) /* -1 failure */ \
  X(1, installImmediateTable, void, (), NOP) \
  X(2, rasterPos, void, (), NOP) \
  X(3, finishRasterPos, void, (), NOP) \
  X(4, deleteContext, void, (INT count, std::intptr_t* textureHandles), NOP) \
  X(5, rasterPosToHw, void, (), NOP) \
  X(6, accum, void, (GLenum op, GLfloat value), NOP) \
  X(7, bitmap, void, (GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove, const GLubyte* bitmap), NOP) \
  X(8, copyPixels, void, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum type), NOP) \
  X(9, drawPixels, void, (GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels), NOP) \
  X(10, readPixels, void, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels), NOP) \
  X(11, texSubImage1D, INT, (OglTextureObject* texture, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type, const GLvoid* pixels), NOP) /* non-zero: the device holds the result */ \
  X(12, copyTexSubImage1D, void, (OglTextureObject* texture, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width), NOP) \
  X(13, texSubImage2D, INT, (OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels), NOP) \
  X(14, copyTexSubImage2D, void, (OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height), NOP) \
  X(15, prioritizeTexture, void, (OglTextureObject* texture, GLfloat priority), NOP) \
  X(16, spare1, void, (), NOP) \
  X(17, spare2, INT, (), NOP) \
  X(18, deleteTexture, void, (OglTextureObject* texture), NOP) \
  X(19, readBackTexture, void, (OglTextureObject* texture), NOP) \
  X(20, isTextureResident, INT, (OglTextureObject* texture), NOP) \
  X(21, loadTexture, void, (OglTextureObject* texture), NOP) \
  X(22, generateMipmaps, INT, (OglTextureObject* texture), NOP) /* 1: generated in the device */ \
  X(23, texSubImage3D, INT, (OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels), NOP) \
  X(24, copyTexSubImage3D, void, (OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height), NOP) \
  X(25, getTexImage1D, void, (OglTextureObject* texture, GLint level, GLenum format, GLenum type, GLvoid* pixels), NOP) \
  X(26, getTexImage2D, void, (OglTextureObject* texture, GLint level, GLenum format, GLenum type, GLvoid* pixels), NOP) \
  X(27, getTexImage3D, void, (OglTextureObject* texture, GLint level, GLenum format, GLenum type, GLvoid* pixels), NOP) \
  X(28, chooseTexFormat, void, (GLenum internalFormat, GLenum type, INT* texelFormat, INT* bytesPerTexel, INT* componentSizes), NOP) \
  X(29, spare3, INT, (), NOP) \
  X(30, spare4, void, (), NOP) \
  X(31, spare5, void, (), NOP) \
  X(32, spare6, void, (), NOP) \
  X(33, spare7, void, (), NOP) \
  X(34, checkTextureSize, INT, (INT dimension, GLint level, GLenum internalFormat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type), NOP) /* non-zero: it fits */ \
  X(35, unpackPolygonStipple, void, (const DsmPixelImage* source, DsmPixelImage* destination), NOP) \
  X(36, packPolygonStipple, void, (const GLubyte* pattern, GLubyte* clientBuffer), NOP) \
  X(37, createSurface, INT, (GLsizei width, GLsizei height, DWORD bufferMask, void** surface, DWORD flags), NOP) /* the width reserved */ \
  X(38, saveSurface, void, (GLint x, GLint y, GLsizei width, GLsizei height, DWORD bufferMask, void* surface), NOP) \
  X(39, restoreSurface, void, (GLint x, GLint y, GLsizei width, GLsizei height, DWORD bufferMask, void* surface), NOP) \
  X(40, freeSurface, void, (void* surface), NOP) \
  X(41, addSwapHintRect, void, (GLint x, GLint y, GLsizei width, GLsizei height), NOP) \
  X(42, validBackBufferHint, BOOL, (GLint x, GLint y, GLsizei width, GLsizei height), NONE) \
  X(43, getOcclusionResult, void, (GLubyte* result), NOP) \
  X(44, arrayStateChanged, void, (DWORD mask), NOP) \
  X(45, arrayPointerChanged, void, (DWORD arrayBit), NOP) \
  X(46, spare8, void, (), NOP) \
  X(47, spare9, void, (), NOP) \
  X(48, compileListVertices, void*, (GLenum mode, DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data), NOP) /* handle or null */ \
  X(49, executeListChunks, void, (void* handle), NOP) \
  X(50, freeListChunks, void, (void* handle), NOP) \
  X(51, shareLists, void, (IcdContext* contextA, DsmPrivateContext* privateA, DsmPrivateContext* privateB), NONE) \
  X(52, ktxVertexArray, void, (const GLfloat* vertices, const GLfloat* normals, const GLfloat* texCoords, const GLuint* vertexIndices, const GLuint* normalIndices, const GLuint* texCoordIndices, GLint count, GLint withTexCoords), NOP) \
  X(53, firstMakeCurrent, INT, (PixelFormatRecord* pixelFormat, INT layerCount), NOP) /* 0 success */ \
  X(54, spare10, void, (), NOP) \
  X(55, makeCurrent, void, (), NOP) \
  X(56, flush, void, (), NOP) \
  X(57, finish, void, (), NOP) \
  X(58, resizeBuffers, void, (INT x, INT y, INT width, INT height, INT valid0, const RECT* rect0, INT valid1, const RECT* rect1, INT valid2, const RECT* rect2), NOP) \
  X(59, begin, void, (GLenum mode), NOP) \
  X(60, rasterSetup, void, (INT primitive, DWORD* vertexDataWord), NOP) \
  X(61, stateValidated, void, (DWORD geometryMask, DWORD lightingMask), NOP) \
  X(62, primitiveStateChanged, void, (INT code), NOP) \
  X(63, fragmentStateChanged, void, (INT code), NONE) \
  X(64, pixelStateChanged, void, (INT code), NOP) \
  X(65, bufferStateChanged, void, (INT code), NOP) \
  X(66, clearValueChanged, void, (INT code), NOP) \
  X(67, textureStateChanged, void, (DWORD mask), NOP) \
  X(68, bufferAllocated, void, (INT kind), NOP) \
  X(69, reloadCurrentState, void, (DWORD mask), NOP) \
  X(70, lightingChanged, void, (), NOP) \
  X(71, spare11, void, (), NOP) \
  X(72, clear, void, (GLbitfield mask), NOP) \
  X(73, diagnostics, void, (INT type, INT size, DWORD* out), NOP) \
  X(74, spare12, void, (), NOP) \
  X(75, spare13, void, (), NOP)
// clang-format on

// The first rasterizer slot's number.
inline constexpr int DSM_RASTERIZE_FIRST_SLOT = 76;

struct DsmPublicContext {
  // Device description, filled by the module's firstMakeCurrent.
  DWORD deviceFlags;    // DSM_DEVICE_*
  DWORD indexModeCaps;  // DSM_INDEX_*
  DWORD hardwareBuffers;  // DSM_BUFFER_* the device provides
  DWORD maxWidth;
  DWORD maxHeight;
  char rendererName[128];
  const char* extensionString;  // the module's extension names, each after a blank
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

  // Procedure slots 0 to 75.
#define QL_DSM_SLOT_MEMBER(number, name, returnType, params, preset) returnType(*name) params;
  QL_DSM_SLOTS(QL_DSM_SLOT_MEMBER)
#undef QL_DSM_SLOT_MEMBER
  // Slots 76 to 85 and 86 to 98, indexed by GL primitive type.
  DsmRasterizeProc rasterizeFront[DSM_RASTERIZE_FRONT_SLOTS];
  DsmRasterizeProc rasterizeBack[DSM_RASTERIZE_BACK_SLOTS];
};

// DsmPublicContext.deviceFlags.
inline constexpr DWORD DSM_DEVICE_GEOMETRY = 0x1;     // the device vertex path can be used
inline constexpr DWORD DSM_DEVICE_TEXTURE_HW = 0x2;   // texture-mapping hardware present
inline constexpr DWORD DSM_DEVICE_ALWAYS = 0x4;
inline constexpr DWORD DSM_DEVICE_DIVIDES_W = 0x40;   // the device divides texture coordinates by w
// DsmPublicContext.indexModeCaps: what the device does in colour-index mode.
inline constexpr DWORD DSM_INDEX_LIGHTING = 0x1;
inline constexpr DWORD DSM_INDEX_FOG = 0x2;
inline constexpr DWORD DSM_INDEX_SPHERE_MAP = 0x8;
// Buffer bits of DsmPublicContext.hardwareBuffers (and of the buffers a
// context needs).
inline constexpr DWORD DSM_BUFFER_FRONT_LEFT = 0x1;
inline constexpr DWORD DSM_BUFFER_BACK_LEFT = 0x2;
inline constexpr DWORD DSM_BUFFER_FRONT_RIGHT = 0x4;
inline constexpr DWORD DSM_BUFFER_BACK_RIGHT = 0x8;
inline constexpr DWORD DSM_BUFFER_DEPTH = 0x10;
inline constexpr DWORD DSM_BUFFER_STENCIL = 0x20;
inline constexpr DWORD DSM_BUFFER_ACCUM = 0x40;

// The notification codes, one table per slot. The module keeps one dirty bit
// per code (1 << code); the last code of each table stands for everything
// (sent at make-current).

// primitiveStateChanged.
enum DsmPrimitiveCode : INT {
  DSM_PRIMITIVE_LINE_SMOOTH = 0,
  DSM_PRIMITIVE_POINT_SMOOTH = 1,
  DSM_PRIMITIVE_POLYGON_SMOOTH = 2,
  DSM_PRIMITIVE_LINE_WIDTH = 3,
  DSM_PRIMITIVE_LINE_STIPPLE = 4,
  DSM_PRIMITIVE_LINE_STIPPLE_ENABLE = 5,
  DSM_PRIMITIVE_POINT_SIZE = 6,
  DSM_PRIMITIVE_POLYGON_MODE = 7,
  DSM_PRIMITIVE_POLYGON_OFFSET = 8,
  DSM_PRIMITIVE_OFFSET_FILL_ENABLE = 9,
  DSM_PRIMITIVE_OFFSET_LINE_ENABLE = 10,
  DSM_PRIMITIVE_OFFSET_POINT_ENABLE = 11,
  DSM_PRIMITIVE_POLYGON_STIPPLE = 12,
  DSM_PRIMITIVE_POLYGON_STIPPLE_ENABLE = 13,
  DSM_PRIMITIVE_LINE_SMOOTH_HINT = 14,
  DSM_PRIMITIVE_POINT_SMOOTH_HINT = 15,
  DSM_PRIMITIVE_POLYGON_SMOOTH_HINT = 16,
  DSM_PRIMITIVE_ALL = 18,
};

// fragmentStateChanged.
enum DsmFragmentCode : INT {
  DSM_FRAGMENT_ALPHA_FUNC = 0,
  DSM_FRAGMENT_ALPHA_TEST = 1,
  DSM_FRAGMENT_BLEND_FUNC = 2,
  DSM_FRAGMENT_BLEND = 3,
  DSM_FRAGMENT_LOGIC_OP = 4,
  DSM_FRAGMENT_COLOR_LOGIC_OP = 5,
  DSM_FRAGMENT_INDEX_LOGIC_OP = 6,
  DSM_FRAGMENT_DEPTH_FUNC = 7,
  DSM_FRAGMENT_DEPTH_TEST = 8,
  DSM_FRAGMENT_DEPTH_MASK = 9,
  DSM_FRAGMENT_STENCIL_MASK = 10,
  DSM_FRAGMENT_DITHER = 11,
  DSM_FRAGMENT_FOG_COLOR = 12,
  DSM_FRAGMENT_FOG_INDEX = 13,
  DSM_FRAGMENT_FOG_PARAMETERS = 14,  // sent after OglContext's fog scale is set
  DSM_FRAGMENT_FOG = 15,
  DSM_FRAGMENT_STENCIL_FUNC = 16,
  DSM_FRAGMENT_STENCIL_OP = 17,
  DSM_FRAGMENT_STENCIL_TEST = 18,
  DSM_FRAGMENT_SCISSOR = 19,
  DSM_FRAGMENT_SCISSOR_TEST = 20,
  DSM_FRAGMENT_FOG_HINT = 21,
  DSM_FRAGMENT_OCCLUSION_TEST = 22,
  DSM_FRAGMENT_VISIBILITY_TEST = 23,
  DSM_FRAGMENT_NEXT_VISIBILITY_TEST = 24,
  DSM_FRAGMENT_ALL = 25,
};

// pixelStateChanged.
enum DsmPixelCode : INT {
  DSM_PIXEL_STORE = 0,
  DSM_PIXEL_TRANSFER = 1,
  DSM_PIXEL_MAPS = 2,
  DSM_PIXEL_ZOOM = 3,
  DSM_PIXEL_ALL = 4,
};

// bufferStateChanged.
enum DsmBufferCode : INT {
  DSM_BUFFERS_COLOR_MASK = 0,
  DSM_BUFFERS_INDEX_MASK = 1,
  DSM_BUFFERS_DRAW_BUFFER = 2,
  DSM_BUFFERS_READ_BUFFER = 3,
  DSM_BUFFERS_ALL = 4,
};

// clearValueChanged.
enum DsmClearValueCode : INT {
  DSM_CLEAR_ACCUM = 0,
  DSM_CLEAR_COLOR = 1,
  DSM_CLEAR_DEPTH = 2,
  DSM_CLEAR_INDEX = 3,
  DSM_CLEAR_STENCIL = 4,
  DSM_CLEAR_ALL = 5,
};

// textureStateChanged: a mask.
inline constexpr DWORD DSM_TEXTURE_LOADED = 0x1;  // with 0x200: a complete texture made current and loaded
inline constexpr DWORD DSM_TEXTURE_MATRIX = 0x2;
inline constexpr DWORD DSM_TEXTURE_GEN_S = 0x4;
inline constexpr DWORD DSM_TEXTURE_GEN_T = 0x8;
inline constexpr DWORD DSM_TEXTURE_GEN_R = 0x10;
inline constexpr DWORD DSM_TEXTURE_GEN_Q = 0x20;
inline constexpr DWORD DSM_TEXTURE_ENVIRONMENT = 0x40;
inline constexpr DWORD DSM_TEXTURE_COLOR_TABLE = 0x80;
inline constexpr DWORD DSM_TEXTURE_PERSPECTIVE_HINT = 0x100;
inline constexpr DWORD DSM_TEXTURE_ON = 0x200;
inline constexpr DWORD DSM_TEXTURE_OFF = 0x400;
inline constexpr DWORD DSM_TEXTURE_MIPMAP_HINT = 0x800;
inline constexpr DWORD DSM_TEXTURE_ALL = 0x1DFF;

// bufferAllocated: the kind of software buffer just allocated.
enum DsmBufferKind : INT {
  DSM_ALLOCATED_COLOR = 0,  // colour or auxiliary
  DSM_ALLOCATED_DEPTH = 1,
  DSM_ALLOCATED_STENCIL = 2,
  DSM_ALLOCATED_ACCUM = 3,
};

// reloadCurrentState: a mask.
inline constexpr DWORD DSM_RELOAD_ATTRIBUTES = 0x1;
inline constexpr DWORD DSM_RELOAD_MATERIALS = 0x2;

// arrayStateChanged: a mask of array-pointer bits and the set of enabled
// arrays; arrayPointerChanged: one array's bit.
inline constexpr DWORD DSM_ARRAY_VERTEX = 0x1;
inline constexpr DWORD DSM_ARRAY_NORMAL = 0x2;
inline constexpr DWORD DSM_ARRAY_COLOR = 0x4;
inline constexpr DWORD DSM_ARRAY_INDEX = 0x8;
inline constexpr DWORD DSM_ARRAY_TEX_COORD = 0x10;
inline constexpr DWORD DSM_ARRAY_EDGE_FLAG = 0x20;
inline constexpr DWORD DSM_ARRAY_ENABLES = 0x40000;
inline constexpr DWORD DSM_ARRAY_POINTER_VERTEX = 0x100;
inline constexpr DWORD DSM_ARRAY_POINTER_NORMAL = 0x200;
inline constexpr DWORD DSM_ARRAY_POINTER_COLOR = 0x400;
inline constexpr DWORD DSM_ARRAY_POINTER_INDEX = 0x800;
inline constexpr DWORD DSM_ARRAY_POINTER_TEX_COORD = 0x1000;
inline constexpr DWORD DSM_ARRAY_POINTER_EDGE_FLAG = 0x2000;

// The module's immediate entry points, in the order of entries 0 to 121 of
// the client driver's procedure record: glBegin, glArrayElement, the
// colour, edge-flag, index, material, normal, texture-coordinate and vertex
// calls, glEnd, the array fills of glDrawArrays and glDrawElements, the
// vertex-block replay, glArrayElement again and the array fill of
// glDrawArraySetQL.
struct DsmImmediateTable {
#define QL_DSM_IMMEDIATE_MEMBER(index, slot, kind, returnType, name, params, args) returnType(*name) params;
  QL_OCM_VERTEX_RECORD(QL_DSM_IMMEDIATE_MEMBER)
#undef QL_DSM_IMMEDIATE_MEMBER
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
  DWORD reserved4;
  DiColorBuffers colorBuffers;
  DiAncillaryBuffers ancillaryBuffers;
  DWORD reserved5[3];
  // The tracked allocators of the current context (pools 0 to 2, 3 the process's).
  void* (*calloc)(std::size_t count, std::size_t size, INT pool);
  void* (*malloc)(std::size_t size, INT pool);
  void* (*realloc)(void* block, std::size_t size, INT pool);
  void (*free)(void* block, INT pool);
  void (*freePool)(INT pool);
  // Records a GL error unless one is recorded already.
  void (*setError)(GLenum code);
  // Take and give back the lock of the current context's share group, which
  // guards the texture objects the group's contexts share (their levels,
  // their level descriptions and their device copies); it may be taken again
  // by the thread that holds it. The module holds it while it reads a bound
  // texture object or loads it into texture memory.
  void (*lockSharedTextures)();
  void (*unlockSharedTextures)();
  // Installs the module's immediate entries over the client driver's.
  void (*installImmediateProcs)(const DsmImmediateTable* table);
  void (*reservedService1)(DWORD);
  void (*reservedService2)();
  // Re-reads the bound window's size and resizes on a change.
  void (*checkWindowSize)();
  // The fog factor of the current raster position.
  GLfloat (*rasterPosFogFactor)();
  // The client driver's Begin with validation.
  void (*begin)(GLenum mode);
  // 1 asks for the software geometry path, 0 gives it up.
  void (*setSoftwareGeometry)(INT on);
  // A texture's mipmaps were built: 1 in the device, 0 in software.
  void (*mipmapsGenerated)(OglTextureObject* texture, INT inDevice);
  // Drops the device copy of a texture.
  void (*releaseHardwareTexture)(OglTextureObject* texture);
  // The software form of glQLKTXVertexArray.
  void (*ktxVertexArraySoftware)(const GLfloat* vertices, const GLfloat* normals, const GLfloat* texCoords,
                                 const GLuint* vertexIndices, const GLuint* normalIndices,
                                 const GLuint* texCoordIndices, GLint count, GLint withTexCoords);
  void (*reservedService3)();
  void (*reservedService4)();
  DWORD stateFlags;  // DI_STATE_*; bits 8 and up belong to the module
};

// DiPublicContext.stateFlags.
inline constexpr DWORD DI_STATE_IN_BEGIN = 0x1;     // between glBegin and glEnd
inline constexpr DWORD DI_STATE_DIRTY = 0x2;        // GL state changed since the last validation
inline constexpr DWORD DI_STATE_DEVICE_PATH = 0x4;  // the device vertex path is installed
inline constexpr DWORD DI_STATE_MODULE_BITS = 0xFFFFFF00;

static_assert(sizeof(DsmImmediateTable) == kOcmVertexEntries * sizeof(void (*)()));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(DsmPublicContext, rendererName) == 20);
static_assert(offsetof(DsmPublicContext, extensionString) == 148);
static_assert(offsetof(DsmPublicContext, maxLineWidth) == 0x150);
static_assert(offsetof(DsmPublicContext, depthScale) == 89 * 4);
static_assert(offsetof(DsmPublicContext, maxTextureSize) == 0x17C);
// Slot n at 0x188 + 4n.
#define QL_DSM_SLOT_OFFSET(number, name, returnType, params, preset) \
  static_assert(offsetof(DsmPublicContext, name) == 0x188 + 4 * (number), #name);
QL_DSM_SLOTS(QL_DSM_SLOT_OFFSET)
#undef QL_DSM_SLOT_OFFSET
static_assert(offsetof(DsmPublicContext, rasterizeFront) == 0x2B8);
static_assert(offsetof(DsmPublicContext, rasterizeBack) == 0x2E0);
static_assert(sizeof(DsmPublicContext) == 788);
static_assert(sizeof(DsmPixelImage) == 44);
static_assert(offsetof(DsmPixelImage, rowBytes) == 24);
static_assert(offsetof(DsmPixelImage, yOrigin) == 40);
static_assert(sizeof(DsmImmediateTable) == 488);
static_assert(sizeof(DiColorBuffers) == 60);
static_assert(sizeof(DiAncillaryBuffers) == 36);
static_assert(offsetof(DiPublicContext, hdc) == 0x04);
static_assert(offsetof(DiPublicContext, hwnd) == 0x14);
static_assert(offsetof(DiPublicContext, colorBuffers) == 32);
static_assert(offsetof(DiPublicContext, calloc) == 0x8C);
static_assert(offsetof(DiPublicContext, malloc) == 0x90);
static_assert(offsetof(DiPublicContext, free) == 0x98);
static_assert(offsetof(DiPublicContext, setError) == 0xA0);
static_assert(offsetof(DiPublicContext, installImmediateProcs) == 0xAC);
static_assert(offsetof(DiPublicContext, checkWindowSize) == 0xB8);
static_assert(offsetof(DiPublicContext, begin) == 0xC0);
static_assert(offsetof(DiPublicContext, setSoftwareGeometry) == 0xC4);
static_assert(offsetof(DiPublicContext, mipmapsGenerated) == 0xC8);
static_assert(offsetof(DiPublicContext, releaseHardwareTexture) == 0xCC);
static_assert(offsetof(DiPublicContext, ktxVertexArraySoftware) == 0xD0);
static_assert(offsetof(DiPublicContext, stateFlags) == 0xDC);
static_assert(sizeof(DiPublicContext) == 0xE0);
#endif
