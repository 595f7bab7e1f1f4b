// The GL state of one context. Least form: the record grows with the GL
// state it holds.
#pragma once

#include <cstdint>

#include "gl/gl.h"
#include "win32/types.h"

// The viewport rectangle in window coordinates.
struct OglViewport {
  GLint x;
  GLint y;
  GLsizei width;
  GLsizei height;
};

struct OglContext {
  DWORD reserved[2];
  OglViewport viewport;
};
