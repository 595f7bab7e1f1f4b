// The vertex-pipeline record (least form).
#include "pipeline/pcm_context.h"

#include "icd/dsm_interface.h"

std::size_t _qlPcm_contextSize() { return sizeof(PcmContext); }

int _qlPcm_init(PcmContext*, int) { return 0; }

void _qlPcm_free(PcmContext*) {}

void _qlPcm_flushVertices(IcdContext*) {}

void _qlPcm_useSoftwareVertexProcs(IcdContext*) {}

void _qlPcm_reloadCurrentAttributes(IcdContext*) {}

void _qlPcm_reloadCurrentMaterials(IcdContext*) {}

void _qlPcm_markDirty(IcdContext* context, DWORD code) {
  PcmContext* pcm = context->pcm;
  if (code < PCM_CHANGE_CODES) pcm->changesMarked[code / 32] |= DWORD{1} << (code % 32);
  if (pcm->validationPending == 0) {
    pcm->validationPending = 1;
    context->diPublic->stateFlags |= DI_STATE_DIRTY;
  }
}

void _qlPcm_markAllDirty(IcdContext*) {}

void _qlPcm_begin(GLenum) {}

void _qlPcm_setSoftwareGeometry(INT) {}

GLfloat _qlPcm_rasterPosFogFactor() { return 0.0f; }
