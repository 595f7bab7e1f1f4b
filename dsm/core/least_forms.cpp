// The least forms of later routines (see least_forms.h).
#include "core/least_forms.h"

void _qlTalvorDSM_executeVertexBlock(GLuint, GLuint, GLuint, const GLvoid*, GLvoid*) {}
