// Texture tiling (see texture_tiling.h).
#include "core/texture_tiling.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/untextured_rasterizers.h"
#include "icd/ogl_texture.h"
#include "saturating_int.h"

namespace {

// The tile loaded last, for every context of the process (texture memory is
// shared by them).
struct TileMemory {
  const DsmTextureHandle* texture = nullptr;
  // -1 matches no tile, since tileOffset does not return a negative offset.
  INT x = -1;
  INT y = -1;
};
// Constant initialisation makes both objects usable before dynamic initialisers run, and the
// assertions below ensure that no destructor ends them at process exit.
constinit std::mutex g_tileMutex;
constinit TileMemory g_tile;
static_assert(std::is_trivially_destructible_v<std::mutex>);
static_assert(std::is_trivially_destructible_v<TileMemory>);

// Loads the tile unless it is the one loaded last; the record changes only
// when the load went through.
void loadTile(DsmTextureHandle* resident, INT x, INT y) {
  // Held over the load as well as the comparison, so that loads from two threads cannot interleave
  // with their updates of the record.
  std::lock_guard<std::mutex> lock(g_tileMutex);
  if (g_tile.texture == resident && g_tile.x == x && g_tile.y == y) return;
  if (_qlTalvorDSM_escTextureLoadTile(resident, x, y, QL_TILE_TEXELS)) g_tile = TileMemory{resident, x, y};
}

float clampTile(float v) {
  // In units of one 256-texel tile: 0.5 / 256 and, below, 255.5 / 256.
  constexpr float kLow = 0.001953125f;   // half a texel inside the tile
  constexpr float kHigh = 0.998046875f;
  return v < kLow ? kLow : v > kHigh ? kHigh : v;
}

// Widens a bound to the tile boundary at or beyond it.
float widenLow(float v, float tile) {
  const float q = v / tile;
  // Truncation goes toward zero. With a tile of 0.25, -0.3 widens to -0.5 and 0.3 to 0; the
  // additional tile clips to nothing and is skipped when drawing.
  return q == std::trunc(q) ? v : std::trunc((v - tile) / tile) * tile;
}
float widenHigh(float v, float tile) {
  const float q = v / tile;
  // The mirror of widenLow: with a tile of 0.25, 0.3 widens to 0.5 and -0.3 to 0.
  return q == std::trunc(q) ? v : std::trunc((v + tile) / tile) * tile;
}

void drawUntiled(DsmPrivateContext* record, PcmVertexPtrBlock* blocks, PcmPipelineRun* run) {
  dsmRgbaEmitter(record, 3, blocks, run);
}

// A tile's offset in texels along one axis: index i of `across` tiles,
// wrapped into the texture.
INT tileOffset(long i, float tile) {
  long across = qlSaturatingInt32(1.0f / tile);
  // A texture smaller than a tile gives 0 here, which would divide by zero below.
  if (across < 1) across = 1;
  long wrapped = i % across;
  // The remainder takes the sign of i: with four tiles across, -1 becomes 3 and 5 becomes 1.
  if (wrapped < 0) wrapped += across;
  return static_cast<INT>(wrapped * static_cast<long>(QL_TILE_TEXELS));
}

}  // namespace

// The direction of the boundary tells which side is kept. Low edges include points lying on them
// and high edges do not, so a point on the border of two tiles belongs to one of them. A boundary
// of no length keeps nothing.
INT _qlTalvorDSM_tileInside(const PcmVertex* v, const DsmTileBoundary& b) {
  const float s = v->texCoord[0];
  const float t = v->texCoord[1];
  if (b.s0 < b.s1) return t >= b.t0 ? 1 : 0;
  if (b.s1 < b.s0) return t < b.t0 ? 1 : 0;
  if (b.t0 < b.t1) return s < b.s1 ? 1 : 0;
  if (b.t1 < b.t0) return s >= b.s1 ? 1 : 0;
  return 0;
}

// The points must lie on different sides of the boundary, as tileClipEdge ensures; that keeps the
// divisor below from being zero. The boundary's own coordinate is assigned, not computed, so the
// crossing lies exactly on it. Fields not interpolated here keep the values of a.
void _qlTalvorDSM_tileEdgeIntersect(const PcmVertex* a, const PcmVertex* b, const DsmTileBoundary& boundary,
                                    PcmVertex* out) {
  *out = *a;
  const float ds = b->texCoord[0] - a->texCoord[0];
  const float dt = b->texCoord[1] - a->texCoord[1];
  if (boundary.t0 == boundary.t1) {
    out->texCoord[1] = boundary.t0;
    out->texCoord[0] = (boundary.t0 - a->texCoord[1]) * (ds / dt) + a->texCoord[0];
  } else {
    out->texCoord[0] = boundary.s0;
    out->texCoord[1] = (boundary.s0 - a->texCoord[0]) * (dt / ds) + a->texCoord[1];
  }
  out->texCoord[2] = 0.0f;
  out->texCoord[3] = 1.0f;
  // The fraction is taken along the axis with the larger difference, which keeps the division away
  // from a zero or tiny divisor.
  const float f = std::fabs(ds) <= std::fabs(dt) ? (out->texCoord[1] - a->texCoord[1]) / dt
                                                   : (out->texCoord[0] - a->texCoord[0]) / ds;
  // w is interpolated, not its reciprocal: halfway between reciprocals 1 and 0.5, w is 1.5 and the
  // result 0.667, where averaging the reciprocals would give 0.75.
  const float wa = 1.0f / a->wReciprocal;
  const float wb = 1.0f / b->wReciprocal;
  out->wReciprocal = 1.0f / (wa + (wb - wa) * f);
  for (int i = 0; i < 4; ++i) {
    out->clipCoord[i] = a->clipCoord[i] + (b->clipCoord[i] - a->clipCoord[i]) * f;
    // Recomputed from the clip coordinates because the perspective division is not linear in f.
    out->nDCoord[i] = out->clipCoord[i] * out->wReciprocal;
    out->specularColor[i] = a->specularColor[i] + (b->specularColor[i] - a->specularColor[i]) * f;
    out->color[i] = a->color[i] + (b->color[i] - a->color[i]) * f;
  }
  out->fogInterpolant = a->fogInterpolant + (b->fogInterpolant - a->fogInterpolant) * f;
}

// A vertex beyond the array's capacity is dropped. A triangle clipped by four edges needs at most
// seven, one more for each edge.
void _qlTalvorDSM_tileEmitVertex(const PcmVertex* vertex, int* count, PcmVertex* array) {
  if (*count >= QL_TILE_SCRATCH_VERTICES) return;
  array[*count] = *vertex;
  ++*count;
}

// Walks the polygon's edges, beginning with the closing one from the last vertex to the first. A
// crossing goes out before the current vertex, which keeps the order round the polygon: a triangle
// with one vertex outside becomes four vertices, with two outside three. The arrays in and out
// must differ, since out is written while in is still read.
void _qlTalvorDSM_tileClipEdge(const PcmVertex* in, PcmVertex* out, int n, int* outCount,
                               const DsmTileBoundary& boundary) {
  *outCount = 0;
  if (n <= 0) return;
  const PcmVertex* prev = &in[n - 1];
  bool prevInside = _qlTalvorDSM_tileInside(prev, boundary) != 0;
  for (int i = 0; i < n; ++i) {
    const PcmVertex* cur = &in[i];
    const bool curInside = _qlTalvorDSM_tileInside(cur, boundary) != 0;
    if (curInside != prevInside) {
      PcmVertex crossing;
      _qlTalvorDSM_tileEdgeIntersect(prev, cur, boundary, &crossing);
      _qlTalvorDSM_tileEmitVertex(&crossing, outCount, out);
    }
    if (curInside) _qlTalvorDSM_tileEmitVertex(cur, outCount, out);
    prev = cur;
    prevInside = curInside;
  }
}

void _qlTalvorDSM_tileClipRect(const PcmVertex* in, PcmVertex* out, int n, int* outCount, float tHigh, float sLow,
                               float tLow, float sHigh) {
  // The passes alternate between local and out; four of them leave the result in out. A polygon
  // emptied by one pass stays empty through the rest.
  PcmVertex local[QL_TILE_SCRATCH_VERTICES];
  int count = 0;
  _qlTalvorDSM_tileClipEdge(in, local, n, &count, {sHigh, tHigh, sLow, tHigh});
  _qlTalvorDSM_tileClipEdge(local, out, count, outCount, {sLow, tHigh, sLow, tLow});
  _qlTalvorDSM_tileClipEdge(out, local, *outCount, &count, {sLow, tLow, sHigh, tLow});
  _qlTalvorDSM_tileClipEdge(local, out, count, outCount, {sHigh, tLow, sHigh, tHigh});
}

// Draws one triangle, the first three blocks, as a piece for each tile it covers. Clipping works
// on copies, so the fallbacks can still draw the caller's unchanged vertices.
void _qlTalvorDSM_drawTiledTexture(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || vertexCount < 3 || blocks == nullptr) return;
  PcmVertex corners[3] = {*blocks[0].vertex, *blocks[1].vertex, *blocks[2].vertex};
  const OglTextureObject* texture = record->currentTexture;
  if (texture == nullptr || texture->levels[0].width == 0 || texture->levels[0].height == 0) {
    drawUntiled(record, blocks, run);
    return;
  }
  // The size of a tile in texture coordinates: a width of 1024 texels gives 0.25, a width of 128
  // gives 2.
  const float tileS = 1.0f / (static_cast<float>(texture->levels[0].width) * 0.00390625f);
  const float tileT = 1.0f / (static_cast<float>(texture->levels[0].height) * 0.00390625f);

  float minS = 0.0f, maxS = 0.0f, minT = 0.0f, maxT = 0.0f;
  for (int k = 0; k < 3; ++k) {
    PcmVertex& v = corners[k];
    // Takes the coordinates out of their perspective-divided form, so that tile borders can be
    // compared directly; each piece is multiplied by wReciprocal again before it is drawn.
    for (float& coord : v.texCoord) coord *= v.clipCoord[3];
    if (!std::isfinite(v.texCoord[0]) || !std::isfinite(v.texCoord[1])) {
      // Coordinates that name no tile: drawn as they are.
      drawUntiled(record, blocks, run);
      return;
    }
    if (k == 0 || v.texCoord[0] < minS) minS = v.texCoord[0];
    if (k == 0 || v.texCoord[0] > maxS) maxS = v.texCoord[0];
    if (k == 0 || v.texCoord[1] < minT) minT = v.texCoord[1];
    if (k == 0 || v.texCoord[1] > maxT) maxT = v.texCoord[1];
  }
  minS = widenLow(minS, tileS);
  maxS = widenHigh(maxS, tileS);
  minT = widenLow(minT, tileT);
  maxT = widenHigh(maxT, tileT);
  // With tiles of 0.25, s from 0.3 to 0.6 widens to 0 and 0.75, so i runs over 0, 1 and 2.
  const double iFirst = std::trunc(minS / tileS);
  const double iEnd = maxS / tileS;
  const double jFirst = std::trunc(minT / tileT);
  const double jEnd = maxT / tileT;
  // A tile index a float cannot count to, or more tiles than the limit:
  // the triangle is drawn as it is.
  constexpr double kIndexLimit = 16777216.0;
  const bool countable = std::fabs(iFirst) < kIndexLimit && std::fabs(iEnd) < kIndexLimit &&
                         std::fabs(jFirst) < kIndexLimit && std::fabs(jEnd) < kIndexLimit;
  // Tested before the casts to long below, which are undefined for values out of range.
  if (!countable || !(iEnd - iFirst <= QL_TILE_RANGE_LIMIT) || !(jEnd - jFirst <= QL_TILE_RANGE_LIMIT)) {
    drawUntiled(record, blocks, run);
    return;
  }

  PcmVertex piece[QL_TILE_SCRATCH_VERTICES];
  PcmVertexPtrBlock pieceBlocks[QL_TILE_SCRATCH_VERTICES] = {};
  const DWORD savedPrimitive = record->currentPrimitive;
  for (long i = static_cast<long>(iFirst); static_cast<double>(i) < iEnd; ++i) {
    for (long j = static_cast<long>(jFirst); static_cast<double>(j) < jEnd; ++j) {
      const float sLow = static_cast<float>(i) * tileS;
      // Computed just as the next tile computes its sLow, so neighbouring pieces share the same
      // border value and leave no gap.
      const float sHigh = static_cast<float>(i + 1) * tileS;
      const float tLow = static_cast<float>(j) * tileT;
      const float tHigh = static_cast<float>(j + 1) * tileT;
      int count = 0;
      _qlTalvorDSM_tileClipRect(corners, piece, 3, &count, tHigh, sLow, tLow, sHigh);
      // The triangle misses this tile; leaving before loadTile avoids a needless load.
      if (count < 3) continue;

      loadTile(record->residentTexture, tileOffset(i, tileS), tileOffset(j, tileT));

      for (int k = 0; k < count; ++k) {
        PcmVertex& v = piece[k];
        // Made relative to the tile: s of 0.3 in the tile from 0.25 to 0.5 becomes 0.2, and a
        // border value of 0.5 is clamped from 1 to 0.998046875.
        v.texCoord[0] = clampTile((v.texCoord[0] - sLow) / tileS) * v.wReciprocal;
        v.texCoord[1] = clampTile((v.texCoord[1] - tLow) / tileT) * v.wReciprocal;
        v.texCoord[2] *= v.wReciprocal;
        v.texCoord[3] *= v.wReciprocal;
        pieceBlocks[k].vertex = &v;
      }
      record->currentPrimitive = count > 3 ? GL_POLYGON : GL_TRIANGLES;
      dsmRgbaEmitter(record, static_cast<unsigned>(count), pieceBlocks, run);
      record->currentPrimitive = savedPrimitive;
    }
  }
}

// Splits each primitive into triangles for drawTiledTexture. Leftover vertices that complete no
// primitive are ignored, and the result is 0 in every case.
INT _qlTalvorDSM_drawTiledPrimitives(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount,
                                     PcmPipelineRun* run) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || blocks == nullptr || vertexCount < 3) return 0;
  const long n = vertexCount;
  const long primitives = primitiveCount > 0 ? primitiveCount : 0;
  const DWORD primitive = record->currentPrimitive;
  auto draw = [&](long a, long b, long c) {
    PcmVertexPtrBlock triangle[3] = {blocks[a], blocks[b], blocks[c]};
    _qlTalvorDSM_drawTiledTexture(3, triangle, 1, run);
  };
  // drawUntiled passes on three vertices without setting the primitive, so the record must already
  // say triangles.
  if (primitive != GL_TRIANGLES) record->currentPrimitive = GL_TRIANGLES;
  switch (primitive) {
    case GL_TRIANGLES:
      for (long k = 0; k < primitives && 3 * k + 2 < n; ++k) draw(3 * k, 3 * k + 1, 3 * k + 2);
      break;
    case GL_TRIANGLE_STRIP: {
      long t[3] = {0, 1, 2};
      draw(0, 1, 2);
      for (long i = 3; i < n; ++i) {
        // Replacing alternate corners keeps the winding: after (0, 1, 2) come (2, 1, 3) and (2, 3,
        // 4).
        t[(i & 1) != 0 ? 0 : 1] = t[2];
        t[2] = i;
        draw(t[0], t[1], t[2]);
      }
      break;
    }
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
      for (long i = 2; i < n; ++i) draw(0, i - 1, i);
      break;
    case GL_QUADS:
      for (long k = 0; k < primitives && 4 * k + 3 < n; ++k) {
        draw(4 * k, 4 * k + 1, 4 * k + 2);
        draw(4 * k, 4 * k + 2, 4 * k + 3);
      }
      break;
    case GL_QUAD_STRIP:
      // Six vertices make two quads: (0, 1, 2) and (2, 1, 3), then (2, 3, 4) and (4, 3, 5). An odd
      // last vertex is ignored.
      for (long k = 0; k + 1 < n / 2; ++k) {
        draw(2 * k, 2 * k + 1, 2 * k + 2);
        draw(2 * k + 2, 2 * k + 1, 2 * k + 3);
      }
      break;
    default:
      break;
  }
  record->currentPrimitive = primitive;
  return 0;
}

void _qlTalvorDSM_forgetTile(const DsmTextureHandle* resident) {
  std::lock_guard<std::mutex> lock(g_tileMutex);
  // Tiles are matched by handle address, so without this a new handle at the same address could
  // pass for the one loaded and skip its load.
  if (g_tile.texture == resident) g_tile = TileMemory{};
}
