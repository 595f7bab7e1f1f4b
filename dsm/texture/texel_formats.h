// The stored form of texels: the texel code, bytes per texel and component
// sizes the module keeps a texture level in, by GL internal format; the
// hardware texel format of each code; and the check whether a texture fits
// into one bank of texture memory.
#pragma once

#include "gl/gl.h"
#include "win32/types.h"

// featureFlags.
inline constexpr DWORD QL_FEATURE_FORCE_BILINEAR = 0x200;       // texture memory keeps level 0 alone
inline constexpr DWORD QL_FEATURE_FAST_TEXTURE_TOGGLE = 0x8000;  // rebinding the bound texture sends no slot op

// Writes the texel code, the bytes per texel and, when componentSizes is not
// null, the four component sizes in bytes (red or luminance or depth, green,
// blue, alpha). An internal format without a stored form gives code 0, 0
// bytes and sizes 0. `type` is not read.
void _qlTalvorDSM_chooseTexFormat(GLenum internalFormat, GLenum type, INT* texelFormat, INT* bytesPerTexel,
                                  INT* componentSizes);

// Non-zero when the texture fits (dimension index 0, 1 or 2; sizes of the
// level without border): its block count, with the mip chain unless the
// context forces bilinear filtering, is at most one bank. 0 for any other
// dimension index, a negative size and an internal format without a
// stored form.
INT _qlTalvorDSM_checkTextureSize(INT dimension, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                                  GLsizei depth, GLint border, GLenum format, GLenum type);

// The hardware texel format of a texel code (its low four bits); 0 for a
// code texture memory has no format for.
WORD dsmHardwareTexelFormat(DWORD texelCode);
