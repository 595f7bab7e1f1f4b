// The raster-position and pixel slots: the current attributes brought back
// from the device before the client driver computes a raster position, the
// position's window transform and depth, glBitmap (the raster colour and
// the bitmap pipeline), glDrawPixels and glReadPixels (handed to the
// kernel), glCopyPixels (a block transfer, or a read and a draw through a
// temporary), and the raster fragment helpers the software stages share.
#pragma once

#include "core/pixel_sw_stages.h"
#include "dsm/dsm_private_context.h"
#include "escape/ogl_cmd.h"
#include "gl/gl.h"
#include "icd/ogl_context.h"
#include "win32/types.h"

// The command words of the raster values.
inline constexpr DWORD QL_CMD_RASTER_DEPTH = 0x08921164;
inline constexpr DWORD QL_CMD_BITMAP_COLOR = 0x08A0083C;
inline constexpr DWORD QL_CMD_RASTER_TEXEL = 0x08921154;
inline constexpr DWORD QL_CMD_RASTER_FOG = 0x08921160;
inline constexpr DWORD QL_CMD_PIXEL_CONTROL = 0x08A4303C;
// featureFlags: submit a block transfer at once.
inline constexpr DWORD QL_FEATURE_COPY_PIXELS_FLUSH = 0x4000;

// The bitmap row buffer the software unpack fills: one row of up to 2048
// pixels (the widest clip rectangle); longer rows go out in pieces.
inline constexpr INT DSM_BITMAP_ROW_BYTES = 256;
inline constexpr INT DSM_BITMAP_ROW_BITS = 8 * DSM_BITMAP_ROW_BYTES;

// The slots.
void _qlTalvorDSM_rasterPos();
void _qlTalvorDSM_rasterPosFromShadow();
void _qlTalvorDSM_rasterPosToHw();
void _qlTalvorDSM_bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                         const GLubyte* bitmap);
void _qlTalvorDSM_drawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels);
void _qlTalvorDSM_readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             GLvoid* pixels);
void _qlTalvorDSM_copyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);

// The 43 words of the vertex feedback into the GL state.
void _qlTalvorDSM_storeRasterPos(const DWORD* feedback);
void dsmStoreRasterPos(const DsmPrivateContext& record, OglContext& ogl, const DWORD* feedback);

// The colour material has gone from following `frontBefore` and
// `backBefore` (bits 1 ambient, 2 diffuse, 4 specular, 8 emission) to what
// the record's colorMaterialFront and colorMaterialBack say, in an RGBA
// visual. On the device path a property no longer followed keeps the colour
// it last took, and the read-back is to find it there: the board's material
// words keep its red, green and blue and the diffuse alpha; an ambient
// colour dropped with the diffuse colour of its face has that diffuse alpha
// (ambientAlphaFromDiffuse); the other alphas are read back now and kept with
// glMaterial's, or, where the read-back takes the shadow, the shadow's
// material takes the whole colour.
void dsmKeepLastTrackedColour(DsmPrivateContext& record, DWORD frontBefore, DWORD backBefore);

// The board's diffuse alpha of the faces given (bit 0 front, bit 1 back) is
// about to change: an ambient alpha that is that diffuse alpha is read back
// first and kept with glMaterial's.
void dsmSettleAmbientAlphas(DsmPrivateContext& record, DWORD faces);

// The raster colour word of a bitmap (texturing and fog applied), writing
// the texel and fog registers the hardware applies.
DWORD dsmBitmapColorWord(DsmPrivateContext& record, const DiPublicContext& di, const OglContext& ogl,
                         const DsmPixelImage& source);

// The window column or row of a bitmap's corner: the raster coordinate
// less the origin, rounded down (a corner at -2.5 lies in column -3).
INT dsmBitmapCorner(float raster, float origin);

// The walk of a bitmap at the raster position (source at the unpack skips,
// x and y its corner).
void dsmSetupBitmapFragment(const DsmPrivateContext& record, const OglContext& ogl, const DsmPixelImage& image,
                            DsmPixelWalk& walk);
// Samples the bound texture at the raster texture coordinates into the
// texel record.
void dsmSampleRasterTexture(DsmPrivateContext& record, DsmPixelWalk& walk);
// The texture environment on the fragment colour (channels in the layout's
// units) with the texel record; `flags` the walk's source flags.
void dsmRasterTextureEnv(const DsmPrivateContext& record, DsmFragment& fragment, DWORD flags);
