// The selection and feedback outputs of the vertex pipeline and its dump
// stage (their stage procedures are declared with the stage table in
// pcm_stages.h).
#pragma once

#include <cstdio>

#include "gl/gl.h"
#include "icd/pcm_vertex.h"

// Forms the values of the given vertices in the feedback type's format and
// writes them with the token (for GL_POLYGON_TOKEN, with the vertex count).
void _qlPcm_feedbackVertex(GLenum token, DWORD vertexCount, const PcmVertexPtrBlock* blocks);

// Where the dump stage prints; null puts back standard output. Answers the
// stream it replaces.
std::FILE* _qlPcm_setDumpStream(std::FILE* stream);
