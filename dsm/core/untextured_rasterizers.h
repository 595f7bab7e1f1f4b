// The untextured post-transform rasterizers the selection chooses among: the
// colour-index family (lighting and fog in software) and the RGBA family
// (device coordinates handed to the engine).
#pragma once

#include "icd/dsm_interface.h"

// clang-format off
#define QL_UNTEXTURED_RASTERIZERS(X) \
  X(_qlTalvorDSM_indexLightFogPointsLines) \
  X(_qlTalvorDSM_indexLightFogPolygons) \
  X(_qlTalvorDSM_indexLightFogPolygonLines) \
  X(_qlTalvorDSM_indexLightFogPolygonPoints) \
  X(_qlTalvorDSM_indexLightFogOutline) \
  X(_qlTalvorDSM_indexLightFogOutlineEdgeFlags) \
  X(_qlTalvorDSM_dcRgbaPointsLines) \
  X(_qlTalvorDSM_dcRgbaPolygons) \
  X(_qlTalvorDSM_dcRgbaTiledTexture) \
  X(_qlTalvorDSM_dcRgbaPolygonLines) \
  X(_qlTalvorDSM_dcRgbaPolygonPoints) \
  X(_qlTalvorDSM_dcRgbaOutline) \
  X(_qlTalvorDSM_dcRgbaOutlineEdgeFlags)
// clang-format on

#define QL_DECLARE_RASTERIZER(name) \
  void name(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount, PcmPipelineRun* run);
QL_UNTEXTURED_RASTERIZERS(QL_DECLARE_RASTERIZER)
