// The conversion between client pixel rectangles and the rectangles of the
// level images: a fast row converter for unsigned sources whose format
// matches the stored code, the per-pixel path that reads each pixel by the
// OpenGL 1.1 rules, runs the pixel-transfer steps and stores it by code, the
// pack of texels for read-out, the 3D forms slice by slice and the polygon
// stipple as a 32 x 32 bitmap.
#pragma once

#include <cstdint>

#include "dsm/dsm_private_context.h"
#include "gl/gl.h"
#include "icd/ogl_pixel_blocks.h"
#include "icd/ogl_texture.h"
#include "win32/types.h"

// The texel codes.
inline constexpr DWORD DSM_TEXEL_RGBA = 1;
inline constexpr DWORD DSM_TEXEL_RGB = 2;
inline constexpr DWORD DSM_TEXEL_LUMINANCE_ALPHA16 = 3;
inline constexpr DWORD DSM_TEXEL_LUMINANCE_ALPHA8 = 4;
inline constexpr DWORD DSM_TEXEL_LUMINANCE16 = 5;
inline constexpr DWORD DSM_TEXEL_LUMINANCE8 = 6;
inline constexpr DWORD DSM_TEXEL_ALPHA16 = 7;
inline constexpr DWORD DSM_TEXEL_ALPHA8 = 8;
inline constexpr DWORD DSM_TEXEL_INTENSITY16 = 9;
inline constexpr DWORD DSM_TEXEL_INTENSITY8 = 10;
inline constexpr DWORD DSM_TEXEL_DEPTH16 = 11;
inline constexpr DWORD DSM_TEXEL_DEPTH32 = 12;
// The polygon stipple: one bit a pixel, the first pixel of a byte in bit 7.
inline constexpr DWORD DSM_TEXEL_STIPPLE = 0x100;

// A texture's texel code: that of its level 0.
inline DWORD dsmTexelCode(const OglTextureObject* texture) { return texture->levels[0].texelFormat & 0xF; }

// The stored form of a code: components per texel and bytes per component
// (0 components for a code that is none).
struct DsmTexelLayout {
  int components;
  int componentBytes;
};
DsmTexelLayout dsmTexelLayout(DWORD code);

// A rectangle of a level image.
struct DsmTexelImage {
  BYTE* data;  // the rectangle's first texel (for the stipple, its first byte)
  INT width;
  INT height;
  DWORD code;  // texel code, or DSM_TEXEL_STIPPLE
  INT texelBytes;
  std::int64_t rowBytes;
};

// A client pixel rectangle. `format` is a GL format, or a frame-buffer
// layout code (0 to 7) for frame-buffer pixels of `pixelBytes` bytes read by
// a copy. Without a pixel-store block the rectangle is tightly packed (no
// row length, skips or alignment).
struct DsmClientRect {
  void* data;
  INT width;
  INT height;
  GLenum format;
  GLenum type;
  const PixelStoreBlock* store;
  INT pixelBytes;  // frame-buffer pixels only
};

// Bytes of one client pixel of a GL format and type (a bitmap counts 0);
// 0 for a format or type it does not know.
INT dsmClientPixelBytes(GLenum format, GLenum type);

// The fast row converter: `rows` rows of `width` pixels from `source` into
// texels of `code`, the rows `sourceRowBytes` and `texelRowBytes` apart;
// false (nothing written) when the format, type and code are not a pair it
// converts.
bool dsmFastTexelRows(const BYTE* source, BYTE* texels, INT width, INT rows, std::int64_t sourceRowBytes,
                      std::int64_t texelRowBytes, DWORD code, GLenum format, GLenum type, bool swapBytes);

// Whether the pixel-transfer steps change what the per-pixel path reads.
bool dsmTexelTransferActive(const DsmPrivateContext& record);

// Unpack: the client rectangle into the texel image (same width and
// height); 1 when the fast converter did the work, 0 when the per-pixel
// path did (`perPixel` forces it).
INT dsmUnpackTexels(const DsmPrivateContext& record, const DsmClientRect& source, const DsmTexelImage& texels,
                    bool perPixel = false);
// Slice by slice through the per-pixel path: `depth` slices, the texel
// slices `sliceBytes` apart, the client's images under the 3D modes.
void dsmUnpackTexels3D(const DsmPrivateContext& record, const DsmClientRect& source, const DsmTexelImage& texels,
                       INT depth, std::int64_t sliceBytes);

// Pack: the texel image into the client rectangle under its pixel-store
// block; the 3D form slice by slice.
void dsmPackTexels(const DsmPrivateContext& record, const DsmTexelImage& texels, const DsmClientRect& destination);
void dsmPackTexels3D(const DsmPrivateContext& record, const DsmTexelImage& texels, const DsmClientRect& destination,
                     INT depth, std::int64_t sliceBytes);
