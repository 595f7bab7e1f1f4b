// The least forms of later routines (see least_forms.h).
#include "core/least_forms.h"

#include "core/dsm_current.h"

namespace {

float g_texelColor[4];
DWORD g_texelSample[4];

}  // namespace

void _qlTalvorDSM_initPixelPipelines() {}
INT _qlTalvorDSM_initTextureMemory() { return 0; }
INT _qlTalvorDSM_releaseTextureHandle(INT_PTR) { return -1; }
void _qlTalvorDSM_validate(INT, DWORD*) {}

void _qlTalvorDSM_rearmRasterizers(DWORD flags) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  struct Word {
    DWORD flag;
    DWORD DsmPrivateContext::*changes;
  };
  static constexpr Word kWords[] = {
      {0x4, &DsmPrivateContext::changedRemfBits},          {0x2, &DsmPrivateContext::changedRmmfBits},
      {0x8, &DsmPrivateContext::changedVdfBits},           {0x10, &DsmPrivateContext::changedBidFlagsFrontBits},
      {0x20, &DsmPrivateContext::changedBidFlagsBackBits},
  };
  for (const Word& word : kWords) {
    if ((flags & word.flag) != 0) record->*word.changes = 0;
  }
}

void _qlTalvorDSM_executeVertexBlock(GLuint, GLuint, GLuint, const GLvoid*, GLvoid*) {}
void _qlTalvorDSM_copyCandidates() {}
void _qlTalvorDSM_buildPrimitiveSummary() {}
void _qlTalvorDSM_rasterPosFromShadow() {}
float* dsmTexelColorRecord() { return g_texelColor; }
void* dsmTexelSampleRecord() { return g_texelSample; }
