// The stage procedures of the vertex pipeline, the selection and feedback
// outputs, and the stage table they are installed from. Each has the stage
// signature (vertex count, the run's blocks, primitive count, the run
// record).
#pragma once

#include "icd/pcm_vertex.h"

#define QL_PCM_STAGE_PROC(name) int name(DWORD vertexCount, PcmVertexPtrBlock* blocks, DWORD primitiveCount, \
                                         PcmPipelineRun* run)

// The stage table, in slot order: X(slot, procedure). Slots 29 (GL_EXP) and
// 30 (GL_EXP2) hold the same procedure.
// clang-format off
#define QL_PCM_STAGES(X) \
  X(0, _qlPcm_stageClipCoords) \
  X(1, _qlPcm_stageClipCoordsProjective) \
  X(2, _qlPcm_stageClipCoordsWithPlanes) \
  X(3, _qlPcm_stageClipCoordsWithPlanesProjective) \
  X(4, _qlPcm_stageNormalizeNormals) \
  X(5, _qlPcm_stageRescaleNormals) \
  X(6, _qlPcm_stageTransformNormals) \
  X(7, _qlPcm_stageTransformNormalsNormalize) \
  X(8, _qlPcm_stageTransformNormalsRescale) \
  X(9, _qlPcm_stageEyeCoords) \
  X(10, _qlPcm_stageEyeCoordsProjective) \
  X(11, _qlPcm_stageEyeNormals) \
  X(12, _qlPcm_stageEyeNormalsProjective) \
  X(13, _qlPcm_stageEyeNormalsNormalize) \
  X(14, _qlPcm_stageEyeNormalsNormalizeProjective) \
  X(15, _qlPcm_stageEyeNormalsRescale) \
  X(16, _qlPcm_stageEyeNormalsRescaleProjective) \
  X(17, _qlPcm_stageLightRgba) \
  X(18, _qlPcm_stageLightIndex) \
  X(19, _qlPcm_stageObjectCoords) \
  X(20, _qlPcm_stagePerspectiveDivide) \
  X(21, _qlPcm_stageClipVolumeProjective) \
  X(22, _qlPcm_stageClipVolume) \
  X(23, _qlPcm_stageClipPlanesProjective) \
  X(24, _qlPcm_stageClipPlanes) \
  X(25, _qlPcm_stageCopyAttributes) \
  X(26, _qlPcm_stageFacingProjective) \
  X(27, _qlPcm_stageFacing) \
  X(28, _qlPcm_stageFogLinear) \
  X(29, _qlPcm_stageFogExp) \
  X(30, _qlPcm_stageFogExp) \
  X(31, _qlPcm_stageTexGen) \
  X(32, _qlPcm_stageTextureMatrix) \
  X(33, _qlPcm_stageTextureMatrixOverW) \
  X(34, _qlPcm_stageDump)
// clang-format on

// Every stage procedure and the two outputs.
#define QL_PCM_DECLARE_STAGE(slot, name) QL_PCM_STAGE_PROC(name);
QL_PCM_STAGES(QL_PCM_DECLARE_STAGE)
#undef QL_PCM_DECLARE_STAGE
QL_PCM_STAGE_PROC(_qlPcm_selectPrimitives);
QL_PCM_STAGE_PROC(_qlPcm_feedbackPrimitives);

// The slots validation chooses from, by name.
enum PcmStageSlot : int {
  PCM_STAGE_CLIP_COORDS = 0,
  PCM_STAGE_CLIP_COORDS_PROJECTIVE = 1,
  PCM_STAGE_CLIP_COORDS_PLANES = 2,
  PCM_STAGE_CLIP_COORDS_PLANES_PROJECTIVE = 3,
  PCM_STAGE_NORMALIZE_NORMALS = 4,
  PCM_STAGE_RESCALE_NORMALS = 5,
  PCM_STAGE_TRANSFORM_NORMALS = 6,
  PCM_STAGE_TRANSFORM_NORMALS_NORMALIZE = 7,
  PCM_STAGE_TRANSFORM_NORMALS_RESCALE = 8,
  PCM_STAGE_EYE_COORDS = 9,  // each eye stage is followed by its projective form
  PCM_STAGE_EYE_NORMALS = 11,
  PCM_STAGE_EYE_NORMALS_NORMALIZE = 13,
  PCM_STAGE_EYE_NORMALS_RESCALE = 15,
  PCM_STAGE_LIGHT_RGBA = 17,
  PCM_STAGE_LIGHT_INDEX = 18,
  PCM_STAGE_OBJECT_COORDS = 19,
  PCM_STAGE_PERSPECTIVE_DIVIDE = 20,
  PCM_STAGE_CLIP_VOLUME_PROJECTIVE = 21,
  PCM_STAGE_CLIP_VOLUME = 22,
  PCM_STAGE_CLIP_PLANES_PROJECTIVE = 23,
  PCM_STAGE_CLIP_PLANES = 24,
  PCM_STAGE_COPY_ATTRIBUTES = 25,
  PCM_STAGE_FACING_PROJECTIVE = 26,
  PCM_STAGE_FACING = 27,
  PCM_STAGE_FOG_LINEAR = 28,
  PCM_STAGE_FOG_EXP = 29,
  PCM_STAGE_FOG_EXP2 = 30,
  PCM_STAGE_TEXGEN = 31,
  PCM_STAGE_TEXTURE_MATRIX = 32,
  PCM_STAGE_TEXTURE_MATRIX_OVER_W = 33,
  PCM_STAGE_DUMP = 34,
};
