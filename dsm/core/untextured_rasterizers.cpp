// The untextured rasterizers in their least forms (each draws nothing),
// until the untextured rasterizers and software fragment operations land.
#include "core/untextured_rasterizers.h"

#define QL_RASTERIZER_LEAST_FORM(name) \
  void name(INT, PcmVertexPtrBlock*, INT, PcmPipelineRun*) {}
QL_UNTEXTURED_RASTERIZERS(QL_RASTERIZER_LEAST_FORM)
