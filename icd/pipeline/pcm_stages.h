// The stage procedures of the vertex pipeline, the selection and feedback
// outputs, and the stage table they are installed from. Each has the stage
// signature (vertex count, the run's blocks, primitive count, the run
// record).
#pragma once

#include <cstddef>

#include "icd/pcm_vertex.h"

#define QL_PCM_STAGE_PROC(name) int name(DWORD vertexCount, PcmVertexPtrBlock* blocks, DWORD primitiveCount, \
                                         PcmPipelineRun* run)

// The stage table, in slot order: X(slot, name of the slot, procedure).
// Each eye stage is followed by its form for a projective modelview. Slots
// 29 (GL_EXP) and 30 (GL_EXP2) hold the same procedure.
// clang-format off
#define QL_PCM_STAGES(X) \
  X(0, PCM_STAGE_CLIP_COORDS, _qlPcm_stageClipCoords) \
  X(1, PCM_STAGE_CLIP_COORDS_PROJECTIVE, _qlPcm_stageClipCoordsProjective) \
  X(2, PCM_STAGE_CLIP_COORDS_PLANES, _qlPcm_stageClipCoordsWithPlanes) \
  X(3, PCM_STAGE_CLIP_COORDS_PLANES_PROJECTIVE, _qlPcm_stageClipCoordsWithPlanesProjective) \
  X(4, PCM_STAGE_NORMALIZE_NORMALS, _qlPcm_stageNormalizeNormals) \
  X(5, PCM_STAGE_RESCALE_NORMALS, _qlPcm_stageRescaleNormals) \
  X(6, PCM_STAGE_TRANSFORM_NORMALS, _qlPcm_stageTransformNormals) \
  X(7, PCM_STAGE_TRANSFORM_NORMALS_NORMALIZE, _qlPcm_stageTransformNormalsNormalize) \
  X(8, PCM_STAGE_TRANSFORM_NORMALS_RESCALE, _qlPcm_stageTransformNormalsRescale) \
  X(9, PCM_STAGE_EYE_COORDS, _qlPcm_stageEyeCoords) \
  X(10, PCM_STAGE_EYE_COORDS_PROJECTIVE, _qlPcm_stageEyeCoordsProjective) \
  X(11, PCM_STAGE_EYE_NORMALS, _qlPcm_stageEyeNormals) \
  X(12, PCM_STAGE_EYE_NORMALS_PROJECTIVE, _qlPcm_stageEyeNormalsProjective) \
  X(13, PCM_STAGE_EYE_NORMALS_NORMALIZE, _qlPcm_stageEyeNormalsNormalize) \
  X(14, PCM_STAGE_EYE_NORMALS_NORMALIZE_PROJECTIVE, _qlPcm_stageEyeNormalsNormalizeProjective) \
  X(15, PCM_STAGE_EYE_NORMALS_RESCALE, _qlPcm_stageEyeNormalsRescale) \
  X(16, PCM_STAGE_EYE_NORMALS_RESCALE_PROJECTIVE, _qlPcm_stageEyeNormalsRescaleProjective) \
  X(17, PCM_STAGE_LIGHT_RGBA, _qlPcm_stageLightRgba) \
  X(18, PCM_STAGE_LIGHT_INDEX, _qlPcm_stageLightIndex) \
  X(19, PCM_STAGE_OBJECT_COORDS, _qlPcm_stageObjectCoords) \
  X(20, PCM_STAGE_PERSPECTIVE_DIVIDE, _qlPcm_stagePerspectiveDivide) \
  X(21, PCM_STAGE_CLIP_VOLUME_PROJECTIVE, _qlPcm_stageClipVolumeProjective) \
  X(22, PCM_STAGE_CLIP_VOLUME, _qlPcm_stageClipVolume) \
  X(23, PCM_STAGE_CLIP_PLANES_PROJECTIVE, _qlPcm_stageClipPlanesProjective) \
  X(24, PCM_STAGE_CLIP_PLANES, _qlPcm_stageClipPlanes) \
  X(25, PCM_STAGE_COPY_ATTRIBUTES, _qlPcm_stageCopyAttributes) \
  X(26, PCM_STAGE_FACING_PROJECTIVE, _qlPcm_stageFacingProjective) \
  X(27, PCM_STAGE_FACING, _qlPcm_stageFacing) \
  X(28, PCM_STAGE_FOG_LINEAR, _qlPcm_stageFogLinear) \
  X(29, PCM_STAGE_FOG_EXP, _qlPcm_stageFogExp) \
  X(30, PCM_STAGE_FOG_EXP2, _qlPcm_stageFogExp) \
  X(31, PCM_STAGE_TEXGEN, _qlPcm_stageTexGen) \
  X(32, PCM_STAGE_TEXTURE_MATRIX, _qlPcm_stageTextureMatrix) \
  X(33, PCM_STAGE_TEXTURE_MATRIX_OVER_W, _qlPcm_stageTextureMatrixOverW) \
  X(34, PCM_STAGE_DUMP, _qlPcm_stageDump)
// clang-format on

// Every stage procedure and the two outputs.
#define QL_PCM_DECLARE_STAGE(slot, id, name) QL_PCM_STAGE_PROC(name);
QL_PCM_STAGES(QL_PCM_DECLARE_STAGE)
#undef QL_PCM_DECLARE_STAGE
QL_PCM_STAGE_PROC(_qlPcm_selectPrimitives);
QL_PCM_STAGE_PROC(_qlPcm_feedbackPrimitives);

// The unnormalised vector from the point or direction q to the point or
// direction p (x, y, z; a w of +-0 makes a direction).
void _qlPcm_lightVector(const GLfloat* p, const GLfloat* q, GLfloat* out);

// Whether a vertex of the batch in the cache may lie at infinity in the
// lighting space: one was given with a w of +-0, or the modelview is
// projective.
bool _qlPcm_verticesAtInfinity(const PcmContext* pcm);

// Whether the RGBA lighting stage takes its fast form for the batch in the
// cache: no enabled light positional, an infinite viewer, no separate
// specular colour, normals given per vertex, no material component and no
// vertex at infinity.
bool _qlPcm_fastLighting(const PcmContext* pcm);

// The facing of one primitive from the clip x, y (and, homogeneous, w) of
// its vertices: PCM_FACING_FRONT when its signed area is counter-clockwise
// (clockwise with reverse), else PCM_FACING_BACK; a zero area is back-facing.
int _qlPcm_primitiveFacing(DWORD vertexCount, PcmVertexPtrBlock* blocks, int reverse, int homogeneous);

// The slots validation chooses from, by name.
enum PcmStageSlot : int {
#define QL_PCM_STAGE_SLOT(slot, id, name) id = slot,
  QL_PCM_STAGES(QL_PCM_STAGE_SLOT)
#undef QL_PCM_STAGE_SLOT
};

// The clip scratch (pcm_clip_scratch.cpp). A request is carved with the
// given alignment from the context's scratch block while it fits below the
// end, else it comes from pool 1 (null when that fails); the calloc form
// zero-fills it. The reset empties the scratch and frees pool 1 when a
// request went there.
void* _qlPcm_scratchAlloc(PcmContext* pcm, std::size_t size, std::size_t alignment);
void* _qlPcm_scratchCalloc(PcmContext* pcm, std::size_t size, std::size_t alignment);
void _qlPcm_scratchReset(PcmContext* pcm);

// The vertex t of the way from a to b into out (zero-filled by the caller):
// a whole for t <= 0, b whole for t >= 1, else clip coordinates and the
// attribute groups the vertex-data word names interpolated linearly, texture
// coordinates held over w interpolated undivided when perspectiveTexture.
// Codes and edge flag are the caller's to set.
void _qlPcm_interpolateVertex(const PcmVertex* a, const PcmVertex* b, PcmVertex* out, GLfloat t, DWORD vertexData,
                              bool perspectiveTexture);
