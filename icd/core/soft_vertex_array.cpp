// The software indexed vertex array (least form).
#include "core/soft_vertex_array.h"

void _qlDi_ktxVertexArraySoftware(const GLfloat*, const GLfloat*, const GLfloat*, const GLuint*, const GLuint*,
                                  const GLuint*, GLint, GLint) {}
