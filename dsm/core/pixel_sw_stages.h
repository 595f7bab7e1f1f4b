// The pixel stages done in software, one pixel at a time: the bitmap stages
// (in this system only their unpack-only form runs, filling a row buffer
// that the bitmap unit draws), the frame-buffer read stage, and the
// per-pixel conversions they share with the texture paths (unpackers of the
// frame-buffer layouts, transfer and maps, packers, the image pixel store).
#pragma once

#include <cstdint>

#include "dsm/dsm_fragment.h"
#include "dsm/dsm_private_context.h"
#include "gl/gl.h"
#include "win32/types.h"

// Walk flags of the pixel paths.
inline constexpr DWORD DSM_FRAGMENT_PIXEL_SOURCE = 0x10000;
inline constexpr DWORD DSM_FRAGMENT_BITMAP_SOURCE = 0x20000;
inline constexpr DWORD DSM_FRAGMENT_DEPTH_SOURCE = 0x40000;

// A pixel operation's walk over its source and destination: the fragment
// it fills (colour, position, destination pointers), where the next source
// pixel lies (for a bitmap the byte and the bit, 7 down to 0), the source's
// geometry and the rectangle.
struct DsmPixelWalk {
  DsmFragment* fragment;
  const BYTE* source;
  const BYTE* rowStart;
  INT bitIndex;
  INT pixelBytes;            // negative: a frame-buffer layout of that many bytes
  std::int64_t sourceRowBytes;
  INT components;
  float componentBytes;
  INT x;  // the rectangle's window position and size
  INT y;
  INT width;
  INT height;
  DWORD flags;  // DSM_FRAGMENT_*_SOURCE
  float values[DSM_SPAN_WORDS];  // the raster fragment's data: depth, fog distance
  float texCoords[4];
};

// The stage procedures.
INT _qlDSM_bitmapRasterizer(DsmPixelImage* in, DsmPixelImage* out);
INT _qlDSM_bitmapSimpleRasterizer(DsmPixelImage* in, DsmPixelImage* out);
INT _qlDSM_readPixelRasterizer(DsmPixelImage* in, DsmPixelImage* out);

// Bytes from one row to the next of a client image under a pixel-store
// block: the row length (or the width) times the pixel bytes (for a
// bitmap, bits rounded up to bytes), rounded up to the alignment; computed
// in 64 bits.
std::int64_t dsmStoreRowBytes(const PixelStoreBlock& store, GLint width, std::int64_t pixelBytes, bool bitmap);
// The same under the current unpack state, saturated to an INT.
INT _qlTalvorDSM_imageRowBytes(const DsmPixelImage* image, INT pixelBytes, INT bitmap);

// Components and bytes per component of a GL format and type, or of a
// frame-buffer layout code 0 to 8; answers the bytes per pixel (negative
// for a layout; 1 for a bitmap).
INT _qlTalvorDSM_pixelGeometry(DsmPixelWalk* walk, const DsmPixelImage* image);

// The colour (r, g, b, a truncated) and depth into the image pixel at `at`
// by the image's format and pixel bytes; a bitmap row buffer takes one bit
// at its bit position (xOrigin, 7.0 down to 0.0).
void dsmStorePixel(const float* color, float depth, const DsmPixelImage& image, BYTE* at);
void _qlTalvorDSM_storePixel(const DsmFragment* fragment, DsmPixelImage* image);

// The walk's rectangle against one clip rectangle (x0, y0, x1, y1, right
// and bottom excluded); 0 when something is left.
INT _qlTalvorDSM_clipFragmentRect(DsmPixelWalk* walk, const INT* rect);

// The next bitmap bit of the walk (0 or 1), loading the raster colour into
// the fragment when it is set.
INT _qlTalvorDSM_bitmapBit(DsmPixelWalk* walk);

// The frame-buffer layouts' unpackers: the pixel at the fragment's pixel
// pointer into its colour (an index into the first channel).
void _qlTalvorDSM_unpackPixel8888(DsmFragment* fragment);
void _qlTalvorDSM_unpackPixel4444(DsmFragment* fragment);
void _qlTalvorDSM_unpackPixel888(DsmFragment* fragment);
void _qlTalvorDSM_unpackPixel444(DsmFragment* fragment);
void _qlTalvorDSM_unpackPixel332(DsmFragment* fragment);
void _qlTalvorDSM_unpackIndex12(DsmFragment* fragment);
void _qlTalvorDSM_unpackIndex8(DsmFragment* fragment);
void _qlTalvorDSM_unpackIndex4(DsmFragment* fragment);
// The same with the record's unpack scales, for layout 0 to 7.
void dsmUnpackPixel(const DsmPrivateContext& record, DWORD layout, const BYTE* pixel, float* color);

// The transfer of one pixel of `format` (GL_STENCIL_INDEX, GL_DEPTH_COMPONENT,
// GL_COLOR_INDEX or a colour format): scale and bias or shift and offset,
// then the maps: the index, stencil and colour maps when their flag is on;
// a colour index on an RGBA visual always becomes RGBA through the
// index-to-RGBA maps.
void dsmTransferScaleBias(const PixelTransferBlock& transfer, GLenum format, float* color);
void dsmTransferMaps(const DsmPrivateContext& record, const PixelTransferBlock& transfer, const PixelMapBlock& maps,
                     GLenum format, float* color);
// The colour index in color[0] as RGBA through I_TO_R, I_TO_G, I_TO_B and
// I_TO_A.
void dsmMapIndexToRgba(const PixelMapBlock& maps, float* color);

// One value as an element of a GL type: colour values are clamped to 0..1
// and scaled by the type's range, index values truncated; the element's
// bits (a float's bits for GL_FLOAT) and bytes.
struct DsmPacked {
  std::uint32_t bits;
  int bytes;
};
DsmPacked _qlTalvorDSM_packComponent(float value, GLenum type, bool index);
// A pixel's channels in the order of `format`, as elements of `type`, at
// `at`; answers the bytes written.
int dsmPackPixel(const float* color, GLenum format, GLenum type, BYTE* at);
