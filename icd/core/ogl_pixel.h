// Pixel state: the pack and unpack modes, the transfer modes with the zoom
// and the read buffer, and the ten pixel maps.
#pragma once

#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// The modes of a new context: alignment 4 and every other store mode 0,
// scales and zoom 1, biases, shift and offset 0, no transfer step active;
// the read buffer follows the visual (the back buffer when double-buffered).
void _qlOgl_initPixelDefaults(OglContext* ogl);
// Gives a map its single default entry 0 (pool 2); 0, or -1 without memory.
int _qlOgl_initPixelMap(OglContext* ogl, int mapIndex);

// glPixelStore: the pack and unpack modes. The float form takes the four
// flags as set when their bit pattern without the sign is non-zero, and
// rounds every other value half away from zero (saturated), so that -2.5
// is refused as -3. The device module is told of a change only.
void _qlOgl_pixelStorei(GLenum pname, GLint param);
void _qlOgl_pixelStoref(GLenum pname, GLfloat param);
// Installs a whole set of unpack modes (a list replaying an image command
// with the modes it stored the image with, and back) and tells the module.
void _qlOgl_pushDefaultUnpack(IcdContext* context, const OglPixelStore& state);

// glPixelTransfer and glPixelZoom. Every transfer call marks the transfer
// change, also when the value stays; the device module is told of a change
// only. A zoom call that changes nothing does nothing.
void _qlOgl_pixelTransferf(GLenum pname, GLfloat param);
void _qlOgl_pixelTransferi(GLenum pname, GLint param);
void _qlOgl_pixelZoom(GLfloat xfactor, GLfloat yfactor);
// The same without checks (glPopAttrib): the flags and the index shift and
// offset as float values of what they store.
void _qlOgl_applyPixelTransferf(IcdContext* context, GLenum pname, GLfloat value);
void _qlOgl_applyPixelZoom(IcdContext* context, GLfloat xfactor, GLfloat yfactor);
// The transfer modes, and what one stores in `block` as the value
// _qlOgl_applyPixelTransferf takes (0 for anything else).
inline constexpr GLenum kPixelTransferModes[] = {
    GL_MAP_COLOR,  GL_MAP_STENCIL, GL_INDEX_SHIFT, GL_INDEX_OFFSET, GL_RED_SCALE,   GL_RED_BIAS,   GL_GREEN_SCALE,
    GL_GREEN_BIAS, GL_BLUE_SCALE,  GL_BLUE_BIAS,   GL_ALPHA_SCALE,  GL_ALPHA_BIAS, GL_DEPTH_SCALE, GL_DEPTH_BIAS};
GLfloat _qlOgl_pixelTransferValue(const PixelTransferBlock& block, GLenum pname);

// The most entries of a pixel map (GL_MAX_PIXEL_MAP_TABLE).
inline constexpr GLsizei OGL_MAX_PIXEL_MAP_TABLE = 65536;

// glPixelMap. The integer maps (I_TO_I, S_TO_S) take floats rounded as
// value + 0.5 truncated (saturated); the float maps take the unsigned forms
// scaled to [0, 1]. The device module is told and the change marked after
// every call outside glBegin/glEnd, a refused one too.
void _qlOgl_pixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values);
void _qlOgl_pixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values);
void _qlOgl_pixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values);
// The checks of glPixelMap and the map's new array of `mapsize` entries (its
// contents unset); the array is allocated before the old one is freed, so
// that without memory (GL_OUT_OF_MEMORY) the map stays as it was. False
// after recording the error.
bool _qlOgl_pixelMapAlloc(IcdContext* context, GLenum map, GLsizei mapsize);

// glReadBuffer: the mode resolved against the visual (an auxiliary buffer
// beyond the visual's count is refused with GL_INVALID_OPERATION), the
// software buffer behind it allocated on first use.
void _qlOgl_readBuffer(GLenum mode);
// Stores the argument always, the resolved buffer (told to the module) on a
// change; allocates nothing.
void _qlOgl_applyReadBuffer(IcdContext* context, GLenum resolved, GLenum requested);
// glGetPixelMap: the entries of a map. The index maps (I_TO_I, S_TO_S) hold
// integers: the float form converts them, the unsigned forms copy them (the
// 16-bit form keeps the low bits). The other maps hold floats: the float form
// copies them, the unsigned forms scale them to their range (rounded,
// saturated). A null pointer is ignored.
void _qlOgl_getPixelMapfv(GLenum map, GLfloat* values);
void _qlOgl_getPixelMapuiv(GLenum map, GLuint* values);
void _qlOgl_getPixelMapusv(GLenum map, GLushort* values);
