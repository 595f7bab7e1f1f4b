// The OpenGL interface as the driver set speaks it: OpenGL 1.1 as a program
// sees it (GL/gl.h: types, enumerants, the functions, and the extensions
// the client driver and the device module offer), and the enumerants the
// drivers answer beyond them.
//
// Plain C declarations, so that any C or C++ source of the set can include
// it. The one list of entry points is ql/gl_entries.h (gl/procs.h for C++).
#pragma once

#include "GL/gl.h"

// Element counts of the client arrays (answered by the array queries).
#define GL_VERTEX_ARRAY_COUNT_EXT 0x807D
#define GL_NORMAL_ARRAY_COUNT_EXT 0x8080
#define GL_COLOR_ARRAY_COUNT_EXT 0x8084
#define GL_INDEX_ARRAY_COUNT_EXT 0x8087
#define GL_TEXTURE_COORD_ARRAY_COUNT_EXT 0x808B
#define GL_EDGE_FLAG_ARRAY_COUNT_EXT 0x808D
