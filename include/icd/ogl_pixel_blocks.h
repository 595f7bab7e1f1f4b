// The client's pixel state as three blocks with one layout in the client
// driver, the device module and the kernel OpenGL extension: the pixel-store
// modes (a pack and an unpack block side by side), the pixel-transfer modes
// and the descriptors of the ten pixel maps. The GL state record holds them
// as they are; the device module copies them unchanged into the read-pixels
// and draw-pixels packets, and the kernel reads them from there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/gl.h"
#include "win32/types.h"

// glPixelStore modes of one direction.
struct PixelStoreBlock {
  BYTE swapBytes;  // 0 or 1
  BYTE lsbFirst;   // 0 or 1
  BYTE unused[2];
  INT rowLength;
  INT skipRows;
  INT skipPixels;
  INT alignment;  // 1, 2, 4 or 8
  INT skipImages;
  INT imageHeight;
};
using OglPixelStore = PixelStoreBlock;

// The two directions, pack first.
struct PixelStorePair {
  PixelStoreBlock pack;
  PixelStoreBlock unpack;
};

// Bits of PixelTransferBlock::transferOps (the transfer mask): which
// transfer steps differ from the identity.
inline constexpr DWORD QL_TRANSFER_MAP_COLOR = 0x1;
inline constexpr DWORD QL_TRANSFER_MAP_STENCIL = 0x2;
inline constexpr DWORD QL_TRANSFER_RED_SCALE = 0x4;
inline constexpr DWORD QL_TRANSFER_GREEN_SCALE = 0x8;
inline constexpr DWORD QL_TRANSFER_BLUE_SCALE = 0x10;
inline constexpr DWORD QL_TRANSFER_ALPHA_SCALE = 0x20;
inline constexpr DWORD QL_TRANSFER_DEPTH_SCALE = 0x40;
inline constexpr DWORD QL_TRANSFER_RED_BIAS = 0x80;
inline constexpr DWORD QL_TRANSFER_GREEN_BIAS = 0x100;
inline constexpr DWORD QL_TRANSFER_BLUE_BIAS = 0x200;
inline constexpr DWORD QL_TRANSFER_ALPHA_BIAS = 0x400;
inline constexpr DWORD QL_TRANSFER_DEPTH_BIAS = 0x800;
inline constexpr DWORD QL_TRANSFER_INDEX_SHIFT = 0x1000;
inline constexpr DWORD QL_TRANSFER_INDEX_OFFSET = 0x2000;

// Index of each scale and bias in PixelTransferBlock::transferScaleBias.
enum QlTransferScaleBias : int {
  QL_RED_SCALE,
  QL_RED_BIAS,
  QL_GREEN_SCALE,
  QL_GREEN_BIAS,
  QL_BLUE_SCALE,
  QL_BLUE_BIAS,
  QL_ALPHA_SCALE,
  QL_ALPHA_BIAS,
  QL_DEPTH_SCALE,
  QL_DEPTH_BIAS,
  QL_SCALE_BIAS_COUNT
};

// glPixelTransfer, glPixelZoom and glReadBuffer state.
struct PixelTransferBlock {
  GLenum readBuffer;           // the buffer read from, resolved
  GLenum readBufferRequested;  // the glReadBuffer argument as given
  BYTE mapColor;
  BYTE mapStencil;
  BYTE unused[2];
  INT indexShift;
  INT indexOffset;
  float transferScaleBias[QL_SCALE_BIAS_COUNT];
  float zoom[2];      // x, y
  DWORD transferOps;  // QL_TRANSFER_ bits; 0 while every step is the identity
  DWORD zoomActive;   // bit 0: a zoom factor differs from 1.0
};

// The pixel maps in GL map order (GL_PIXEL_MAP_I_TO_I ... GL_PIXEL_MAP_A_TO_A).
// The first two hold 32-bit integers, the other eight floats.
inline constexpr int QL_PIXEL_MAPS = 10;
struct PixelMapEntry {
  INT size;      // entries, 1 to 65,536
  void* values;  // INT[size] or float[size]
};
struct PixelMapBlock {
  PixelMapEntry maps[QL_PIXEL_MAPS];
};

static_assert(sizeof(PixelStoreBlock) == 28);
static_assert(offsetof(PixelStoreBlock, rowLength) == 4);
static_assert(offsetof(PixelStoreBlock, alignment) == 16);
static_assert(sizeof(PixelStorePair) == 56);
static_assert(sizeof(PixelTransferBlock) == 76);
static_assert(offsetof(PixelTransferBlock, mapColor) == 8);
static_assert(offsetof(PixelTransferBlock, indexShift) == 12);
static_assert(offsetof(PixelTransferBlock, transferScaleBias) == 20);
static_assert(offsetof(PixelTransferBlock, zoom) == 60);
static_assert(offsetof(PixelTransferBlock, transferOps) == 68);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PixelMapEntry) == 8);
static_assert(sizeof(PixelMapBlock) == 80);
#endif
