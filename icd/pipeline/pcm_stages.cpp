// The dump stage and the selection and feedback outputs, in their least
// forms: each leaves its run as it is and answers 0 (least forms until the
// render-mode work lands).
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

QL_PCM_PASSING_STAGE(_qlPcm_stageDump)
QL_PCM_PASSING_STAGE(_qlPcm_selectPrimitives)
QL_PCM_PASSING_STAGE(_qlPcm_feedbackPrimitives)
