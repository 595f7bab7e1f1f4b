// The stage procedures still to be written, in their least form: each
// leaves its run as it is and answers 0, so that validation can build a
// pipeline from the table. Least forms until the clip stages (the clipping and
// batch hand-off work) and the dump stage and outputs (the render-mode
// work) land.
#include "pipeline/pcm_stages.h"

#define QL_PCM_PASSING_STAGE(name) \
  QL_PCM_STAGE_PROC(name) {        \
    (void)vertexCount;             \
    (void)blocks;                  \
    (void)primitiveCount;          \
    (void)run;                     \
    return 0;                      \
  }

QL_PCM_PASSING_STAGE(_qlPcm_stageClipVolumeProjective)
QL_PCM_PASSING_STAGE(_qlPcm_stageClipVolume)
QL_PCM_PASSING_STAGE(_qlPcm_stageClipPlanesProjective)
QL_PCM_PASSING_STAGE(_qlPcm_stageClipPlanes)
QL_PCM_PASSING_STAGE(_qlPcm_stageDump)
QL_PCM_PASSING_STAGE(_qlPcm_selectPrimitives)
QL_PCM_PASSING_STAGE(_qlPcm_feedbackPrimitives)
