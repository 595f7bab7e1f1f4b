// The texture-image slots: glTexSubImage (also the store of whole levels)
// and glCopyTexSubImage in 1D, 2D and 3D, glGetTexImage, and the unpack and
// pack of the polygon stipple; with what they share (a level image's
// geometry, the state brought up to date before a transfer).
#pragma once

#include <cstdint>

#include "dsm/dsm_private_context.h"
#include "dsm/dsm_texture_handle.h"
#include "gl/gl.h"
#include "icd/dsm_interface.h"
#include "icd/ogl_texture.h"
#include "texture/texel_conversion.h"
#include "win32/types.h"

// featureFlags the texture images read.
inline constexpr DWORD QL_FEATURE_FASTER_DOWNLOAD = 0x80;      // a direct load makes the texture resident first
inline constexpr DWORD QL_FEATURE_NO_TEXTURE_READBACK = 0x100;  // texture memory never gets newer than the images

// Level images carry a margin of this many texels on every side.
inline constexpr INT DSM_TEXTURE_MARGIN = 4;

// A level image: where it starts, its texel code and bytes, and the bytes
// from one row and one slice to the next (rows of width + 8 texels, slices
// of height + 8 rows).
struct DsmLevelImage {
  BYTE* image;
  DWORD code;
  INT texelBytes;
  std::int64_t rowBytes;
  std::int64_t sliceBytes;
  INT width;
  INT height;
  INT depth;
  INT border;
};
// Level `level` of the texture; false when it has no image.
bool dsmLevelImage(const OglTextureObject* texture, GLint level, DsmLevelImage& out);
// The rectangle of a level image at (x, y, z) in level-image coordinates.
DsmTexelImage dsmTexelRect(const DsmLevelImage& level, INT x, INT y, INT z, INT width, INT height);

// The texture's node with its slot marked modified (made resident first
// when `bind` asks it, the node then remembered as the resident texture),
// or null when it has no slot or the slot went to another texture.
DsmTextureHandle* dsmModifiedTextureNode(DsmPrivateContext& record, const OglTextureObject* texture, bool bind);

// Brings every pending state group but the texture's up to date (the
// texture's stays pending).
void dsmValidateForTexture(DsmPrivateContext& record);

// The slots.
INT _qlTalvorDSM_texSubImage1D(OglTextureObject* texture, GLint level, GLint xoffset, GLsizei width, GLenum format,
                               GLenum type, const GLvoid* pixels);
INT _qlTalvorDSM_texSubImage2D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                               GLsizei height, GLenum format, GLenum type, const GLvoid* pixels);
INT _qlTalvorDSM_texSubImage3D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                               GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                               const GLvoid* pixels);
void _qlTalvorDSM_copyTexSubImage1D(OglTextureObject* texture, GLint level, GLint xoffset, GLint x, GLint y,
                                    GLsizei width);
void _qlTalvorDSM_copyTexSubImage2D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                    GLint y, GLsizei width, GLsizei height);
void _qlTalvorDSM_copyTexSubImage3D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset,
                                    GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height);
void _qlTalvorDSM_getTexImage1D(OglTextureObject* texture, GLint level, GLenum format, GLenum type, GLvoid* pixels);
void _qlTalvorDSM_getTexImage2D(OglTextureObject* texture, GLint level, GLenum format, GLenum type, GLvoid* pixels);
void _qlTalvorDSM_getTexImage3D(OglTextureObject* texture, GLint level, GLenum format, GLenum type, GLvoid* pixels);
void _qlTalvorDSM_unpackPolygonStipple(const DsmPixelImage* source, DsmPixelImage* destination);
void _qlTalvorDSM_packPolygonStipple(const GLubyte* pattern, GLubyte* clientBuffer);
