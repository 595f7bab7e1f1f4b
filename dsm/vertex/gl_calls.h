// The exported gl entry points through which the module replays list
// vertices as gl calls (the chain replay without the hardware vertex path,
// and the material-only list blocks), as one table: the replays take the
// table they call.
#pragma once

#include "gl/gl.h"

struct DsmGlCalls {
  void (*begin)(GLenum mode);
  void (*end)();
  void (*normal3fv)(const GLfloat* v);
  void (*color3fv)(const GLfloat* v);
  void (*color4fv)(const GLfloat* v);
  void (*color3ubv)(const GLubyte* v);
  void (*color4ubv)(const GLubyte* v);
  void (*indexfv)(const GLfloat* c);
  void (*texCoord1fv)(const GLfloat* v);
  void (*texCoord2fv)(const GLfloat* v);
  void (*texCoord3fv)(const GLfloat* v);
  void (*texCoord4fv)(const GLfloat* v);
  void (*edgeFlagv)(const GLboolean* flag);
  void (*vertex3fv)(const GLfloat* v);
  void (*materialfv)(GLenum face, GLenum pname, const GLfloat* params);
};

// The client driver's exported entry points.
extern const DsmGlCalls dsmExportedGlCalls;
