// The untextured post-transform rasterizers the selection chooses among: the
// colour-index family (indexes fogged in software) and the RGBA family
// (window coordinates handed to the engine). They do no scan conversion:
// each vertex of a run becomes vertex packets in the command buffer, and the
// engine shades, fogs and draws.
#pragma once

#include "dsm/dsm_private_context.h"
#include "icd/dsm_interface.h"
#include "icd/pcm_vertex.h"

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

// The command words of the vertex packets.
inline constexpr DWORD QL_RASTER_STIPPLE_RESTART = 0x08E00120;
inline constexpr DWORD QL_RASTER_MODE = 0x08CB0008;
inline constexpr DWORD QL_RASTER_BEGIN = 0x08CB0020;
inline constexpr DWORD QL_RASTER_SPECULAR = 0x18C80420;
inline constexpr DWORD QL_RASTER_FOG = 0x08C8042C;
inline constexpr DWORD QL_RASTER_COLOR3 = 0x18CA2100;
inline constexpr DWORD QL_RASTER_COLOR4 = 0x20CA3100;
inline constexpr DWORD QL_RASTER_TEXCOORD = 0x20CA3040;
inline constexpr DWORD QL_RASTER_EDGE_FLAG = 0x08CA0400;
inline constexpr DWORD QL_RASTER_VERTEX3 = 0x18CA2200;
inline constexpr DWORD QL_RASTER_VERTEX4 = 0x20CA3200;
inline constexpr DWORD QL_RASTER_END = 0x08CA0800;

// DsmPrivateContext::featureFlags: window-coordinate primitives tinted.
inline constexpr DWORD QL_FEATURE_DEBUG_TINT = 0x4;

// The polygon mode in bits 31-30 of the raster-mode word.
inline constexpr DWORD QL_RASTER_MODE_FILL = 0;
inline constexpr DWORD QL_RASTER_MODE_LINES = 1;
inline constexpr DWORD QL_RASTER_MODE_POINTS = 2;

// The RGBA emitter: the run's vertices as vertex packets of the current
// primitive, the window coordinates stored into each vertex first.
void dsmRgbaEmitter(DsmPrivateContext* record, unsigned count, PcmVertexPtrBlock* blocks, PcmPipelineRun* run);

// Writes one vertex's packets (its windowCoord holds floats) from writePos,
// with the page test before every group; answers the new write position.
DWORD* dsmEmitRasterVertex(DsmPrivateContext* record, const PcmVertex* vertex, DWORD vdfFlags, bool debugTint,
                           DWORD* writePos);
DWORD* _qlTalvorDSM_emitRasterVertex(PcmVertex* vertex, DWORD vdfFlags, INT debugTint, DWORD* writePos);
