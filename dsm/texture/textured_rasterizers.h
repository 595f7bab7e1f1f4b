// The software-textured post-transform rasterizers, one per primitive
// family, for texturing the hardware cannot do.
#pragma once

#include "core/untextured_rasterizers.h"

// clang-format off
#define QL_TEXTURED_RASTERIZERS(X) \
  X(_qlTalvorDSM_gpTexPoints) \
  X(_qlTalvorDSM_gpTexLines) \
  X(_qlTalvorDSM_gpTexLineLoop) \
  X(_qlTalvorDSM_gpTexLineStrip) \
  X(_qlTalvorDSM_gpTexTriangles) \
  X(_qlTalvorDSM_gpTexTriStrip) \
  X(_qlTalvorDSM_gpTexTriFan) \
  X(_qlTalvorDSM_gpTexQuads) \
  X(_qlTalvorDSM_gpTexQuadStrip) \
  X(_qlTalvorDSM_gpTexPolygon)
// clang-format on

QL_TEXTURED_RASTERIZERS(QL_DECLARE_RASTERIZER)
