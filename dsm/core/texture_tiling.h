// Texture tiling: a texture too large for texture memory is drawn in tiles
// of 256 x 256 texels. Each primitive is split into triangles; each
// triangle is clipped in texture space against every tile its coordinates
// cover, the tile is loaded (unless it is the one loaded last), and the
// piece is drawn through the RGBA emitter with coordinates relative to the
// tile.
#pragma once

#include "dsm/dsm_private_context.h"
#include "icd/pcm_vertex.h"

inline constexpr DWORD QL_TILE_TEXELS = 256;
// A clipped piece: a triangle cut by four half-planes; the scratch holds
// the worst case of rounding as well (each pass at most doubles the count).
inline constexpr int QL_TILE_SCRATCH_VERTICES = 3 << 4;
// Tile columns or rows one triangle may cover; a triangle whose texture
// coordinates reach further is drawn untiled.
inline constexpr long QL_TILE_RANGE_LIMIT = 64;

// A tile edge: a directed axis-aligned segment in texture space whose inner
// side the clipper keeps.
struct DsmTileBoundary {
  float s0;
  float t0;
  float s1;
  float t1;
};

// The splitter (the tiled rasterizer's body): every primitive of the run
// into triangles for the tiler; answers 0.
INT _qlTalvorDSM_drawTiledPrimitives(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount,
                                     PcmPipelineRun* run);
// One triangle (three blocks).
void _qlTalvorDSM_drawTiledTexture(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount,
                                   PcmPipelineRun* run);

// Clips the n-vertex polygon `in` against sLow <= s < sHigh, tLow <= t <
// tHigh into `out` (room for QL_TILE_SCRATCH_VERTICES).
void _qlTalvorDSM_tileClipRect(const PcmVertex* in, PcmVertex* out, int n, int* outCount, float tHigh, float sLow,
                               float tLow, float sHigh);
// One pass against one boundary.
void _qlTalvorDSM_tileClipEdge(const PcmVertex* in, PcmVertex* out, int n, int* outCount,
                               const DsmTileBoundary& boundary);
INT _qlTalvorDSM_tileInside(const PcmVertex* vertex, const DsmTileBoundary& boundary);
void _qlTalvorDSM_tileEdgeIntersect(const PcmVertex* a, const PcmVertex* b, const DsmTileBoundary& boundary,
                                    PcmVertex* out);
// Appends the vertex to array[*count] (while there is room).
void _qlTalvorDSM_tileEmitVertex(const PcmVertex* vertex, int* count, PcmVertex* array);

// The process's record of the tile loaded last is forgotten when it belongs
// to this residency record (the texture was deleted, re-specified or placed
// anew), so that its next piece loads the tile again.
void _qlTalvorDSM_forgetTile(const DsmTextureHandle* resident);
