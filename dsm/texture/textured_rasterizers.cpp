// The software-textured line and point rasterizers in their least forms
// (each draws nothing), until the software-textured lines and points land.
#include "texture/textured_rasterizers.h"

#define QL_TEXTURED_LEAST_FORM(name) \
  void name(INT, PcmVertexPtrBlock*, INT, PcmPipelineRun*) {}
QL_TEXTURED_LEAST_FORM(_qlTalvorDSM_gpTexPoints)
QL_TEXTURED_LEAST_FORM(_qlTalvorDSM_gpTexLines)
QL_TEXTURED_LEAST_FORM(_qlTalvorDSM_gpTexLineLoop)
QL_TEXTURED_LEAST_FORM(_qlTalvorDSM_gpTexLineStrip)
