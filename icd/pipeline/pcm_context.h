// The vertex-pipeline record of a context. Least form until the vertex
// pipeline is built.
#pragma once

#include <cstddef>

#include "gl/gl.h"
#include "icd/icd_context.h"

std::size_t _qlPcm_contextSize();
// 0, or -1 on failure.
int _qlPcm_init(PcmContext* pcm, int isRgba);
void _qlPcm_free(PcmContext* pcm);
// Hands what the primitive cache holds to the pipeline.
void _qlPcm_flushVertices(IcdContext* context);
// Puts the software vertex entry points back into the context's table.
void _qlPcm_useSoftwareVertexProcs(IcdContext* context);
// The current values, respectively the current materials, were replaced
// wholesale: the vertex path takes the new ones.
void _qlPcm_reloadCurrentAttributes(IcdContext* context);
void _qlPcm_reloadCurrentMaterials(IcdContext* context);
// Every state group counts as changed.
void _qlPcm_markAllDirty(IcdContext* context);
// The client driver's Begin with validation (DiPublicContext.begin).
void _qlPcm_begin(GLenum mode);
// The device module asks for (1) or gives up (0) the software geometry path
// (DiPublicContext.setSoftwareGeometry).
void _qlPcm_setSoftwareGeometry(INT on);
// The fog factor of the current raster position
// (DiPublicContext.rasterPosFogFactor).
GLfloat _qlPcm_rasterPosFogFactor();
