// The software indexed vertex array behind glQLKTXVertexArray.
#pragma once

#include "gl/gl.h"

// DiPublicContext.ktxVertexArraySoftware: the device module's
// glQLKTXVertexArray hands its call here while its vertex path is not
// installed. For each of the count vertices, through the current dispatch
// table: glNormal3fv, glTexCoord2fv when withTexCoords is non-zero, and
// glVertex3fv, each element picked from its array (three floats an element,
// the texture coordinates too) by its own index list. No glBegin or glEnd,
// no errors; with withTexCoords 0 the texture arrays are not read.
void _qlDi_ktxVertexArraySoftware(const GLfloat* vertices, const GLfloat* normals, const GLfloat* texCoords,
                                  const GLuint* vertexIndices, const GLuint* normalIndices,
                                  const GLuint* texCoordIndices, GLint count, GLint withTexCoords);
