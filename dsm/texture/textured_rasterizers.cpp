// The software-textured triangle rasterizers in their least forms (each
// draws nothing), until the software-textured triangles land.
#include "texture/textured_rasterizers.h"

#define QL_TEXTURED_LEAST_FORM(name) \
  void name(INT, PcmVertexPtrBlock*, INT, PcmPipelineRun*) {}
QL_TEXTURED_LEAST_FORM(_qlTalvorDSM_gpTexTriangles)
QL_TEXTURED_LEAST_FORM(_qlTalvorDSM_gpTexTriStrip)
QL_TEXTURED_LEAST_FORM(_qlTalvorDSM_gpTexTriFan)
QL_TEXTURED_LEAST_FORM(_qlTalvorDSM_gpTexQuads)
QL_TEXTURED_LEAST_FORM(_qlTalvorDSM_gpTexQuadStrip)
QL_TEXTURED_LEAST_FORM(_qlTalvorDSM_gpTexPolygon)
