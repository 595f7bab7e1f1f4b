// The least forms of later routines (see least_forms.h).
#include "core/least_forms.h"

namespace {

float g_texelColor[4];
DWORD g_texelSample[4];

}  // namespace

void _qlTalvorDSM_initPixelPipelines() {}
INT _qlTalvorDSM_initTextureMemory() { return 0; }
INT _qlTalvorDSM_releaseTextureHandle(INT_PTR) { return -1; }

void _qlTalvorDSM_executeVertexBlock(GLuint, GLuint, GLuint, const GLvoid*, GLvoid*) {}
void _qlTalvorDSM_rasterPosFromShadow() {}
float* dsmTexelColorRecord() { return g_texelColor; }
void* dsmTexelSampleRecord() { return g_texelSample; }
