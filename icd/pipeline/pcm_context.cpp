// The vertex-pipeline record (least form).
#include "pipeline/pcm_context.h"

#include "win32/types.h"

struct PcmContext {
  DWORD reserved[2];
};

std::size_t _qlPcm_contextSize() { return sizeof(PcmContext); }

int _qlPcm_init(PcmContext*, int) { return 0; }

void _qlPcm_free(PcmContext*) {}

void _qlPcm_flushVertices(IcdContext*) {}

void _qlPcm_useSoftwareVertexProcs(IcdContext*) {}

void _qlPcm_reloadCurrentAttributes(IcdContext*) {}

void _qlPcm_reloadCurrentMaterials(IcdContext*) {}

void _qlPcm_markAllDirty(IcdContext*) {}

void _qlPcm_begin(GLenum) {}

void _qlPcm_setSoftwareGeometry(INT) {}

GLfloat _qlPcm_rasterPosFogFactor() { return 0.0f; }
