// The least forms of later routines (see least_forms.h).
#include "core/least_forms.h"

#include "core/dsm_current.h"

namespace {

// Plain statics, not per context or per thread: every caller of dsmTexelColorRecord gets this same
// array.
float g_texelColor[4];
DWORD g_texelSample[4];

}  // namespace

namespace {

// Writes through the record's own texelColor pointer, not g_texelColor; with no current record or
// a null pointer it does nothing.
void opaqueTexel() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || record->texelColor == nullptr) return;
  for (int c = 0; c < 4; ++c) record->texelColor[c] = 1.0f;
}

}  // namespace

void _qlTalvorDSM_sampleTexture1D(DsmFragment*) { opaqueTexel(); }
void _qlTalvorDSM_sampleTexture2D(DsmFragment*) { opaqueTexel(); }
void _qlTalvorDSM_sampleTexture3D(DsmFragment*) { opaqueTexel(); }
float* dsmTexelColorRecord() { return g_texelColor; }
void* dsmTexelSampleRecord() { return g_texelSample; }
