// The client vertex arrays.
#include "pipeline/pcm_vertex_arrays.h"

namespace {

// Vertex, normal, colour, index, texture coordinate, edge flag.
constexpr OglClientArray kArrayDefaults[OGL_CLIENT_ARRAYS] = {
    {nullptr, 4, GL_FLOAT, 0, 0, 0}, {nullptr, 3, GL_FLOAT, 0, 0, 0}, {nullptr, 4, GL_FLOAT, 0, 0, 0},
    {nullptr, 1, GL_FLOAT, 0, 0, 0}, {nullptr, 4, GL_FLOAT, 0, 0, 0}, {nullptr, 1, 0, 0, 0, 0},
};

}  // namespace

void _qlPcm_initVertexArrays(OglContext* ogl) {
  ogl->vertexArrays.arrayFlag = 0;
  for (int index = 0; index < OGL_CLIENT_ARRAYS; ++index) ogl->vertexArrays.arrays[index] = kArrayDefaults[index];
  ogl->enable.clientArrayEnables = 0;
}
