// The stage procedures still to be written, in their least form, so that
// validation can build a pipeline from the table and the runner can drive
// it. The clip stages let every primitive of their run pass unclipped (least
// forms until the clipper with its scratch allocator lands); the dump stage
// and the selection and feedback outputs leave their run as it is and answer
// 0 (least forms until the render-mode work lands).
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_stages.h"

#define QL_PCM_PASSING_STAGE(name) \
  QL_PCM_STAGE_PROC(name) {        \
    (void)vertexCount;             \
    (void)blocks;                  \
    (void)primitiveCount;          \
    (void)run;                     \
    return 0;                      \
  }

#define QL_PCM_UNCLIPPED_STAGE(name)                                     \
  QL_PCM_STAGE_PROC(name) {                                              \
    (void)vertexCount;                                                   \
    (void)blocks;                                                        \
    run->header->clipResult = static_cast<std::int32_t>(primitiveCount); \
    return 0;                                                            \
  }

QL_PCM_UNCLIPPED_STAGE(_qlPcm_stageClipVolumeProjective)
QL_PCM_UNCLIPPED_STAGE(_qlPcm_stageClipVolume)
QL_PCM_UNCLIPPED_STAGE(_qlPcm_stageClipPlanesProjective)
QL_PCM_UNCLIPPED_STAGE(_qlPcm_stageClipPlanes)
QL_PCM_PASSING_STAGE(_qlPcm_stageDump)
QL_PCM_PASSING_STAGE(_qlPcm_selectPrimitives)
QL_PCM_PASSING_STAGE(_qlPcm_feedbackPrimitives)

// Least form until the clipper lands: nothing is carved from the scratch
// yet, so putting it back is all there is.
void _qlPcm_scratchReset(PcmContext* pcm) {
  PcmClipScratch& scratch = pcm->clipScratch;
  scratch.cursor = scratch.start;
  scratch.overflow = 0;
}
