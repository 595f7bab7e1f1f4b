// The software indexed vertex array behind glQLKTXVertexArray. Least form
// until it is built.
#pragma once

#include "gl/gl.h"

// DiPublicContext.ktxVertexArraySoftware: the device module's
// glQLKTXVertexArray hands its call here while its vertex path is not
// installed.
void _qlDi_ktxVertexArraySoftware(const GLfloat* vertices, const GLfloat* normals, const GLfloat* texCoords,
                                  const GLuint* vertexIndices, const GLuint* normalIndices,
                                  const GLuint* texCoordIndices, GLint count, GLint withTexCoords);
