// The software-textured rasterizers in their least forms (each draws
// nothing), until the software-textured rasterizers land.
#include "texture/textured_rasterizers.h"

#define QL_TEXTURED_LEAST_FORM(name) \
  void name(INT, PcmVertexPtrBlock*, INT, PcmPipelineRun*) {}
QL_TEXTURED_RASTERIZERS(QL_TEXTURED_LEAST_FORM)
