// Pixel state: the pack and unpack modes, the transfer modes with the zoom
// and the read buffer, and the ten pixel maps.
#pragma once

#include "icd/ogl_context.h"

// The modes of a new context: alignment 4 and every other store mode 0,
// scales and zoom 1, biases, shift and offset 0, no transfer step active;
// the read buffer follows the visual (the back buffer when double-buffered).
void _qlOgl_initPixelDefaults(OglContext* ogl);
// Gives a map its single default entry 0 (pool 2); 0, or -1 without memory.
int _qlOgl_initPixelMap(OglContext* ogl, int mapIndex);

// glGetPixelMap: the entries of a map. The index maps (I_TO_I, S_TO_S) hold
// integers: the float form converts them, the unsigned forms copy them (the
// 16-bit form keeps the low bits). The other maps hold floats: the float form
// copies them, the unsigned forms scale them to their range (rounded,
// saturated). A null pointer is ignored.
void _qlOgl_getPixelMapfv(GLenum map, GLfloat* values);
void _qlOgl_getPixelMapuiv(GLenum map, GLuint* values);
void _qlOgl_getPixelMapusv(GLenum map, GLushort* values);
