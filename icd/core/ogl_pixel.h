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
