// Choosing the vertex path and building the stage pipeline: which stages
// the state needs, which procedure of the stage table does each, and which
// vertex fields the batches carry.
#include "core/icd_internal.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_stages.h"

namespace {

// Appends stage procedures group by group, each followed by the dump stage
// when dumping.
class PipelineBuilder {
 public:
  PipelineBuilder(PcmContext* pcm, bool dump) : pcm_(pcm), dump_(dump) {}

  // With dumping on, one call fills two entries, the stage and then the dump procedure, and both
  // count towards the group.
  void append(int slot) {
    put(pcm_->stageTable.slots[slot]);
    if (dump_) put(pcm_->stageTable.slots[PCM_STAGE_DUMP]);
  }
  // Ends the group being appended.
  void endGroup(PcmStageGroup group) {
    // The runner finds each group by adding up the counts before it, so groups must be ended in
    // the order first, per-vertex, clip, post, and an empty one must still be ended to store its
    // 0. One stage with dumping on gives a count of 2.
    pcm_->pipeline.counts[group] = static_cast<DWORD>(size_ - groupStart_);
    groupStart_ = size_;
  }

 private:
  void put(PcmStageProc procedure) {
    // A procedure past the last slot is left out and size_ stays put, so the counts never add up
    // to more than the array holds.
    if (size_ < PCM_PIPELINE_SLOTS) pcm_->pipeline.procs[size_++] = procedure;
  }

  PcmContext* pcm_;
  bool dump_;
  // size_ runs on across all groups; groupStart_ is the size_ at which the open group began.
  int size_ = 0;
  int groupStart_ = 0;
};

// The first stage, which makes clip coordinates and outcodes.
void appendFirstGroup(PipelineBuilder& builder, DWORD& needed, bool projective) {
  if ((needed & PCM_NEED_CLIP_COORDS) != 0) {
    // Both forms answer for the view codes, so PCM_NEED_VIEW_CODES picks no stage of its own;
    // plane codes alone decide between them.
    if ((needed & PCM_NEED_PLANE_CODES) != 0) {
      builder.append(projective ? PCM_STAGE_CLIP_COORDS_PLANES_PROJECTIVE : PCM_STAGE_CLIP_COORDS_PLANES);
      needed &= ~(PCM_NEED_CLIP_COORDS | PCM_NEED_VIEW_CODES | PCM_NEED_PLANE_CODES);
    } else {
      builder.append(projective ? PCM_STAGE_CLIP_COORDS_PROJECTIVE : PCM_STAGE_CLIP_COORDS);
      needed &= ~(PCM_NEED_CLIP_COORDS | PCM_NEED_VIEW_CODES);
    }
  }
  builder.endGroup(PCM_GROUP_FIRST);
}

// Eye coordinates, with the eye-space normals when they are needed; each
// eye stage is followed in the table by its form for a projective
// modelview.
void appendEyeStage(PipelineBuilder& builder, DWORD& needed, int projectiveModelview) {
  // Each mask is what one eye stage settles. Normalizing drops a pending rescale too, so normalize
  // has to be tested before rescale: with both asked for, one normalizing stage is appended and no
  // rescaling one.
  constexpr DWORD kNormalize = PCM_NEED_EYE | PCM_NEED_NORMALS | PCM_NEED_NORMALIZE | PCM_NEED_RESCALE;
  constexpr DWORD kRescale = PCM_NEED_EYE | PCM_NEED_NORMALS | PCM_NEED_RESCALE;
  constexpr DWORD kNormals = PCM_NEED_EYE | PCM_NEED_NORMALS;
  if ((needed & PCM_NEED_NORMALS) != 0 && (needed & PCM_NEED_NORMALIZE) != 0) {
    builder.append(PCM_STAGE_EYE_NORMALS_NORMALIZE + projectiveModelview);
    needed &= ~kNormalize;
  } else if ((needed & PCM_NEED_NORMALS) != 0 && (needed & PCM_NEED_RESCALE) != 0) {
    builder.append(PCM_STAGE_EYE_NORMALS_RESCALE + projectiveModelview);
    needed &= ~kRescale;
  } else if ((needed & PCM_NEED_NORMALS) != 0) {
    builder.append(PCM_STAGE_EYE_NORMALS + projectiveModelview);
    needed &= ~kNormals;
  } else {
    // Reached without a need for normals, so the caller's normal stage is not appended afterwards
    // either.
    builder.append(PCM_STAGE_EYE_COORDS + projectiveModelview);
    needed &= ~PCM_NEED_EYE;
  }
}

// Normals without eye coordinates.
void appendNormalStage(PipelineBuilder& builder, DWORD& needed) {
  if ((needed & PCM_NEED_NORMALIZE) != 0) {
    builder.append(PCM_STAGE_TRANSFORM_NORMALS_NORMALIZE);
    needed &= ~(PCM_NEED_NORMALS | PCM_NEED_NORMALIZE | PCM_NEED_RESCALE);
  } else if ((needed & PCM_NEED_RESCALE) != 0) {
    builder.append(PCM_STAGE_TRANSFORM_NORMALS_RESCALE);
    needed &= ~(PCM_NEED_NORMALS | PCM_NEED_RESCALE);
  } else {
    builder.append(PCM_STAGE_TRANSFORM_NORMALS);
    needed &= ~PCM_NEED_NORMALS;
  }
}

// The per-vertex group: facing first, the attribute copy last.
void appendPerVertexGroup(PipelineBuilder& builder, DWORD& needed, const PcmContext* pcm, DWORD deviceFlags) {
  const bool projective = (pcm->transformFlags & PCM_TRANSFORM_PROJECTIVE) != 0;
  // When a batch is split by facing, the runner calls the group's first procedure as the facing
  // stage and starts the per-run stages one entry later, so nothing may be appended before it.
  if ((needed & PCM_NEED_FACING) != 0) {
    builder.append(projective ? PCM_STAGE_FACING_PROJECTIVE : PCM_STAGE_FACING);
    needed &= ~PCM_NEED_FACING;
  }
  // Eye coordinates and normals come before the texture generation, fog and lighting that read
  // them. For eye-space lighting with fog and normalizing, the single stage
  // PCM_STAGE_EYE_NORMALS_NORMALIZE clears the eye, normal, normalize and rescale needs, and the
  // next test for normals then adds nothing.
  if ((needed & PCM_NEED_EYE) != 0) {
    appendEyeStage(builder, needed, (pcm->transformFlags & PCM_TRANSFORM_MODELVIEW_PROJECTIVE) != 0 ? 1 : 0);
  }
  if ((needed & PCM_NEED_NORMALS) != 0) appendNormalStage(builder, needed);
  if ((needed & PCM_NEED_OBJECT) != 0) {
    builder.append(PCM_STAGE_OBJECT_COORDS);
    needed &= ~PCM_NEED_OBJECT;
  }
  if ((needed & PCM_NEED_TEXGEN) != 0) {
    builder.append(PCM_STAGE_TEXGEN);
    needed &= ~PCM_NEED_TEXGEN;
  }
  // The texture matrix follows texture generation so that it applies to generated coordinates as
  // well.
  if ((needed & PCM_NEED_TEXTURE_MATRIX) != 0) {
    builder.append((deviceFlags & DSM_DEVICE_DIVIDES_W) != 0 ? PCM_STAGE_TEXTURE_MATRIX
                                                             : PCM_STAGE_TEXTURE_MATRIX_OVER_W);
    needed &= ~PCM_NEED_TEXTURE_MATRIX;
  }
  if ((needed & PCM_NEED_FOG) != 0) {
    // Linear is tested first, then exp; exp2 is what remains when neither bit is set.
    if ((pcm->primitiveState & PCM_PRIMSTATE_FOG_LINEAR) != 0) {
      builder.append(PCM_STAGE_FOG_LINEAR);
    } else if ((pcm->primitiveState & PCM_PRIMSTATE_FOG_EXP) != 0) {
      builder.append(PCM_STAGE_FOG_EXP);
    } else {
      builder.append(PCM_STAGE_FOG_EXP2);
    }
    needed &= ~PCM_NEED_FOG;
  }
  // These needs arise from object-space lighting alone, and the stage has to run before the
  // lighting stage below. Normalizing wins when both are set.
  constexpr DWORD kObjectNormals = PCM_NEED_OBJECT_NORMALIZE | PCM_NEED_OBJECT_RESCALE;
  if ((needed & kObjectNormals) != 0) {
    builder.append((needed & PCM_NEED_OBJECT_NORMALIZE) != 0 ? PCM_STAGE_NORMALIZE_NORMALS
                                                             : PCM_STAGE_RESCALE_NORMALS);
    needed &= ~kObjectNormals;
  }
  if ((needed & PCM_NEED_LIGHTING) != 0) {
    builder.append((pcm->mode & PCM_MODE_RGBA) != 0 ? PCM_STAGE_LIGHT_RGBA : PCM_STAGE_LIGHT_INDEX);
    needed &= ~PCM_NEED_LIGHTING;
  }
  if ((needed & PCM_NEED_COPY) != 0) {
    builder.append(PCM_STAGE_COPY_ATTRIBUTES);
    needed &= ~PCM_NEED_COPY;
  }
  builder.endGroup(PCM_GROUP_PER_VERTEX);
}

void appendClipGroup(PipelineBuilder& builder, DWORD& needed, bool projective) {
  // The user-plane stage also settles the view volume, so the group holds at most one clipping
  // stage. With neither need the group is empty, and the runner then skips clipping even if a
  // first stage asked for it.
  if ((needed & PCM_NEED_USER_CLIP) != 0) {
    builder.append(projective ? PCM_STAGE_CLIP_PLANES_PROJECTIVE : PCM_STAGE_CLIP_PLANES);
    needed &= ~(PCM_NEED_USER_CLIP | PCM_NEED_VIEW_CLIP);
  } else if ((needed & PCM_NEED_VIEW_CLIP) != 0) {
    builder.append(projective ? PCM_STAGE_CLIP_VOLUME_PROJECTIVE : PCM_STAGE_CLIP_VOLUME);
    needed &= ~PCM_NEED_VIEW_CLIP;
  }
  builder.endGroup(PCM_GROUP_CLIP);
}

void appendPostGroup(PipelineBuilder& builder, DWORD& needed) {
  // The divide is in the last group because it must follow clipping: the runner calls this group
  // for a whole run when nothing needs clipping, otherwise for each sub-run that is drawn.
  if ((needed & PCM_NEED_DIVIDE) != 0) {
    builder.append(PCM_STAGE_PERSPECTIVE_DIVIDE);
    needed &= ~PCM_NEED_DIVIDE;
  }
  builder.endGroup(PCM_GROUP_POST);
}

PcmPipelineKey keyOf(const PcmContext* pcm) {
  return PcmPipelineKey{pcm->mode,         pcm->features,       pcm->primitiveState,
                        pcm->texGenModes,  pcm->transformFlags, pcm->lightingState};
}

// Whether GL_SELECT reduces the pipeline for the state: outside a raster
// position only.
bool selectReduces(const PcmPipelineKey& key) {
  return (key.primitiveState & PCM_PRIMSTATE_SELECT) != 0 && (key.mode & PCM_MODE_RASTER_POS) == 0;
}

// Whether the pipeline was built for the state. Of the mode only what decides
// the GL_SELECT reduction counts: the reduction bit itself is rewritten by
// each build, so the key compares what it is computed from (a raster
// position being computed).
bool sameKey(const PcmPipelineKey& a, const PcmPipelineKey& b) {
  // A raster position in GL_SELECT leaves primitiveState as it was but turns selectReduces from
  // true to false, which is enough to rebuild the whole pipeline; the next build without the
  // raster position bit turns it back.
  return selectReduces(a) == selectReduces(b) && a.features == b.features &&
         a.primitiveState == b.primitiveState && a.texGenModes == b.texGenModes &&
         a.transformFlags == b.transformFlags && a.lightingState == b.lightingState;
}

}  // namespace

// The device path is the answer left when no test below asks for software.
DWORD _qlPcm_chooseVertexPath(IcdContext* context) {
  const PcmContext* pcm = context->pcm;
  const DsmPublicContext* device = context->dsmPublic;
  if ((device->deviceFlags & DSM_DEVICE_GEOMETRY) == 0) return PCM_PATH_SOFTWARE;
  // Selection and feedback output are produced by the runner from processed vertices, so the
  // vertices have to pass through the stages.
  if ((pcm->primitiveState & (PCM_PRIMSTATE_SELECT | PCM_PRIMSTATE_FEEDBACK)) != 0) return PCM_PATH_SOFTWARE;
  if ((pcm->mode & PCM_MODE_SOFTWARE_GEOMETRY) != 0) return PCM_PATH_SOFTWARE;
  if ((pcm->features & PCM_FEATURE_TEXTURE) != 0 && (pcm->texGenModes & PCM_TEXGEN_COMPLETE) != 0 &&
      (device->deviceFlags & DSM_DEVICE_TEXTURE_HW) == 0) {
    return PCM_PATH_SOFTWARE;
  }
  // The index-mode capabilities matter only for a feature that is enabled; with lighting and fog
  // both off they are not consulted.
  if ((pcm->mode & PCM_MODE_COLOR_INDEX) != 0) {
    if ((pcm->features & PCM_FEATURE_LIGHTING) != 0 && (device->indexModeCaps & DSM_INDEX_LIGHTING) == 0) {
      return PCM_PATH_SOFTWARE;
    }
    if ((pcm->features & PCM_FEATURE_FOG) != 0 && (device->indexModeCaps & DSM_INDEX_FOG) == 0) {
      return PCM_PATH_SOFTWARE;
    }
  }
  return PCM_PATH_DEVICE;
}

// Starts from the needs of every batch, adds those of each enabled feature, and last masks the sum
// for GL_SELECT. It also rewrites PCM_MODE_SELECT_REDUCED in the mode.
DWORD _qlPcm_neededStages(PcmContext* pcm) {
  const DWORD features = pcm->features;
  DWORD needed = PCM_NEED_CLIP_COORDS | PCM_NEED_DIVIDE | PCM_NEED_FACING | PCM_NEED_COPY;
  if ((features & PCM_FEATURE_VIEW_CLIP) != 0) needed |= PCM_NEED_VIEW_CODES | PCM_NEED_VIEW_CLIP;
  if ((features & PCM_FEATURE_FOG) != 0) needed |= PCM_NEED_FOG | PCM_NEED_EYE;
  if ((features & PCM_FEATURE_TEXGEN) != 0) {
    needed |= PCM_NEED_TEXGEN;
    // Linear generation reads the cache's positions as given; a sphere map
    // the eye coordinates.
    if ((pcm->texGenModes & PCM_TEXGEN_NEEDS_EYE) != 0) needed |= PCM_NEED_EYE;
    if ((pcm->texGenModes & PCM_TEXGEN_NEEDS_NORMALS) != 0) needed |= PCM_NEED_NORMALS;
  }
  if ((features & PCM_FEATURE_TEXCOORDS) != 0) needed |= PCM_NEED_TEXTURE_MATRIX;
  const bool lit = (features & PCM_FEATURE_LIGHTING) != 0;
  const bool eyeSpace = (pcm->lightingState & PCM_LIGHTING_EYE_SPACE) != 0;
  // Eye-space lighting asks for eye coordinates and transformed normals; object-space lighting
  // asks for the object stage instead and leaves PCM_NEED_NORMALS alone.
  if (lit) needed |= PCM_NEED_LIGHTING | (eyeSpace ? PCM_NEED_EYE | PCM_NEED_NORMALS : PCM_NEED_OBJECT);
  if ((features & PCM_FEATURE_USER_CLIP) != 0) needed |= PCM_NEED_PLANE_CODES | PCM_NEED_USER_CLIP;
  const bool normalize = (features & PCM_FEATURE_NORMALIZE) != 0;
  const bool rescale = (features & PCM_FEATURE_RESCALE) != 0;
  // Has to follow texture generation and lighting, since either may have asked for normals. If
  // neither did, normalizing or rescaling adds no stage here.
  if ((needed & PCM_NEED_NORMALS) != 0) {
    if (normalize) needed |= PCM_NEED_NORMALIZE;
    if (rescale) needed |= PCM_NEED_RESCALE;
  }
  // Separate bits, because a sphere map may need eye-space normals while lighting works in object
  // space; both sets are then normalized by stages of their own.
  if (lit && !eyeSpace) {
    if (normalize) needed |= PCM_NEED_OBJECT_NORMALIZE;
    if (rescale) needed |= PCM_NEED_OBJECT_RESCALE;
  }
  if ((pcm->mode & PCM_MODE_DUMP) != 0) needed |= PCM_NEED_DUMP;
  pcm->mode &= ~PCM_MODE_SELECT_REDUCED;
  if ((pcm->primitiveState & PCM_PRIMSTATE_SELECT) != 0 && (pcm->mode & PCM_MODE_RASTER_POS) == 0) {
    DWORD reduced = needed & PCM_NEED_SELECT;
    // Set only if the mask took something away. _qlPcm_rasterPosition reads the bit to decide
    // whether it must validate again for the whole pipeline.
    if (reduced != needed) pcm->mode |= PCM_MODE_SELECT_REDUCED;
    needed = reduced;
  }
  return needed;
}

void _qlPcm_chooseVertexData(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  const DWORD features = pcm->features;
  const bool lit = (features & PCM_FEATURE_LIGHTING) != 0;
  DWORD data = 0;
  if ((features & PCM_FEATURE_TEXCOORDS) != 0) {
    data |= VDF_TEXTURE_PER_VERTEX;
    if (lit && (pcm->lightingState & PCM_LIGHTING_SEPARATE_SPECULAR) != 0) data |= VDF_SPECULAR_RGB_PER_VERTEX;
    // The reciprocal of w is carried only for textured batches under a projective transform on a
    // device that does not divide by w itself; the texture matrix stage is chosen by the same
    // device flag.
    if ((pcm->transformFlags & PCM_TRANSFORM_PROJECTIVE) != 0 &&
        (context->dsmPublic->deviceFlags & DSM_DEVICE_DIVIDES_W) == 0) {
      data |= VDF_W_RECIPROCAL_PER_VERTEX;
    }
  }
  if ((features & PCM_FEATURE_FOG) != 0) data |= VDF_FOG_FACTOR_PER_VERTEX;
  if (lit) data |= (pcm->mode & PCM_MODE_RGBA) != 0 ? VDF_RGBA_PER_VERTEX : VDF_INDEX_PER_VERTEX;
  pcm->baseVertexData = data;
}

// Keeps the existing procedures when the key matches. Otherwise the needs word passes by reference
// through the four groups, each clearing what its stages settle, so a later test does not append a
// stage for work already covered.
void _qlPcm_buildPipeline(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  const PcmPipelineKey key = keyOf(pcm);
  if (!sameKey(key, pcm->pipelineKey)) {
    pcm->pipelineKey = key;
    _qlPcm_chooseVertexData(context);
    DWORD needed = _qlPcm_neededStages(pcm);
    const bool projective = (pcm->transformFlags & PCM_TRANSFORM_PROJECTIVE) != 0;
    PipelineBuilder builder(pcm, (needed & PCM_NEED_DUMP) != 0);
    appendFirstGroup(builder, needed, projective);
    appendPerVertexGroup(builder, needed, pcm, context->dsmPublic->deviceFlags);
    appendClipGroup(builder, needed, projective);
    appendPostGroup(builder, needed);
  }
  // Set also when the old pipeline was kept, as a raster position validates again whenever this
  // bit is clear.
  pcm->mode |= PCM_MODE_PIPELINE_VALID;
}
