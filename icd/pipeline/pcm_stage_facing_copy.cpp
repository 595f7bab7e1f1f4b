// The facing stages, which split a batch into runs of front-facing and
// back-facing primitives by the signed area of each, and the attribute copy,
// which brings the unlit colour, the index, the edge flag and (for feedback)
// the texture coordinates from the cache or the current values into the
// processed vertices.
#include <bit>
#include <cstdint>
#include <cstring>

#include "pipeline/pcm_context.h"
#include "pipeline/pcm_stages.h"

namespace {

// The determinant of the rows (xi, yi, wi), (xj, yj, wj), (xk, yk, wk) of
// the clip coordinates.
double determinant(const PcmVertexPtrBlock* blocks, int i, int j, int k) {
  const GLfloat* a = blocks[i].vertex->clipCoord;
  const GLfloat* b = blocks[j].vertex->clipCoord;
  const GLfloat* c = blocks[k].vertex->clipCoord;
  const double ax = a[0], ay = a[1], aw = a[3];
  const double bx = b[0], by = b[1], bw = b[3];
  const double cx = c[0], cy = c[1], cw = c[3];
  return ax * (by * cw - bw * cy) - ay * (bx * cw - bw * cx) + aw * (bx * cy - by * cx);
}

// The doubled area of the triangle (i, j, k) in x and y.
double affineArea(const PcmVertexPtrBlock* blocks, int i, int j, int k) {
  const GLfloat* a = blocks[i].vertex->clipCoord;
  const GLfloat* b = blocks[j].vertex->clipCoord;
  const GLfloat* c = blocks[k].vertex->clipCoord;
  return (static_cast<double>(b[0]) - a[0]) * (static_cast<double>(c[1]) - a[1]) -
         (static_cast<double>(c[0]) - a[0]) * (static_cast<double>(b[1]) - a[1]);
}

double absolute(GLfloat value) { return value < 0 ? -static_cast<double>(value) : static_cast<double>(value); }

// The signed doubled area of a primitive, counter-clockwise positive.
double signedArea(DWORD vertexCount, const PcmVertexPtrBlock* blocks, bool homogeneous) {
  if (vertexCount < 3) return 0.0;
  if (vertexCount == 3) return homogeneous ? determinant(blocks, 0, 1, 2) : affineArea(blocks, 0, 1, 2);
  if (vertexCount == 4) {
    if (homogeneous) {
      return determinant(blocks, 0, 2, 3) * absolute(blocks[1].vertex->clipCoord[3]) +
             determinant(blocks, 0, 1, 2) * absolute(blocks[3].vertex->clipCoord[3]);
    }
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
      const GLfloat* a = blocks[i].vertex->clipCoord;
      const GLfloat* b = blocks[(i + 1) % 4].vertex->clipCoord;
      sum += static_cast<double>(a[0]) * b[1] - static_cast<double>(b[0]) * a[1];
    }
    return sum;
  }
  // A fan term whose w product is +-0 is infinite with its determinant's
  // sign: a polygon reaching a point at infinity keeps a facing.
  double sum = 0.0;
  const double w0 = absolute(blocks[0].vertex->clipCoord[3]);
  for (DWORD k = 1; k + 1 < vertexCount; ++k) {
    if (homogeneous) {
      const double weight = w0 * absolute(blocks[k].vertex->clipCoord[3]) * absolute(blocks[k + 1].vertex->clipCoord[3]);
      sum += determinant(blocks, 0, static_cast<int>(k), static_cast<int>(k + 1)) / weight;
    } else {
      sum += affineArea(blocks, 0, static_cast<int>(k), static_cast<int>(k + 1));
    }
  }
  return sum;
}

// The facing runs from the run's current header.
int facingRun(DWORD primitiveCount, PcmPipelineRun* run, bool homogeneous) {
  const PcmPrimHeader* header = run->header;
  const bool cw = (run->pcm->primitiveState & PCM_PRIMSTATE_CW) != 0;
  int first = 0;
  int count = 0;
  for (DWORD p = 0; p < primitiveCount; ++p, ++header) {
    const int reverse = ((header->flags & PCM_PRIM_REVERSED) != 0) != cw ? 1 : 0;
    const int facing = _qlPcm_primitiveFacing(header->numVertices, header->blocks, reverse, homogeneous ? 1 : 0);
    if (p == 0) first = facing;
    if (facing != first) break;
    ++count;
  }
  return first == static_cast<int>(PCM_FACING_FRONT) ? count : -count;
}

// Components above 1 give 1; those not above 0 (a NaN included) give 0.
GLfloat clampUnit(GLfloat value) {
  if (value > 1.0f) return 1.0f;
  return value > 0.0f ? value : 0.0f;
}

}  // namespace

int _qlPcm_primitiveFacing(DWORD vertexCount, PcmVertexPtrBlock* blocks, int reverse, int homogeneous) {
  const std::int64_t pattern = std::bit_cast<std::int64_t>(signedArea(vertexCount, blocks, homogeneous != 0));
  const bool front = reverse != 0 ? static_cast<std::uint64_t>(pattern) > 0x8000000000000000u : pattern > 0;
  return static_cast<int>(front ? PCM_FACING_FRONT : PCM_FACING_BACK);
}

QL_PCM_STAGE_PROC(_qlPcm_stageFacingProjective) {
  (void)vertexCount;
  (void)blocks;
  return facingRun(primitiveCount, run, true);
}

QL_PCM_STAGE_PROC(_qlPcm_stageFacing) {
  (void)vertexCount;
  (void)blocks;
  return facingRun(primitiveCount, run, (run->pcm->cache->anyGiven & PCM_GIVEN_W) != 0);
}

QL_PCM_STAGE_PROC(_qlPcm_stageCopyAttributes) {
  (void)primitiveCount;
  const PcmContext* pcm = run->pcm;
  const PcmVertexCache& cache = *pcm->cache;
  const OglCurrentState& current = run->icd->ogl->current;
  const DWORD added = pcm->addedVertexData;
  const DWORD any = cache.anyGiven;
  const DWORD first = vertexCount != 0 ? blocks[0].index : 0;
  const bool copyTexCoords = (pcm->primitiveState & PCM_PRIMSTATE_FEEDBACK) != 0 &&
                             (pcm->features & (PCM_FEATURE_TEXCOORDS | PCM_FEATURE_TEXGEN)) == 0;
  // Attribute by attribute, each source chosen once for the batch.
  if ((added & VDF_EDGE_FLAG_PER_VERTEX) != 0) {
    const bool given = (any & PCM_GIVEN_EDGE_FLAG) != 0;
    for (DWORD i = 0; i < vertexCount; ++i) {
      blocks[i].vertex->edgeFlag = given ? cache.edgeFlags[first + i] : current.currentEdgeFlag;
    }
  }
  if ((added & VDF_RGBA_PER_VERTEX) != 0) {
    // The cache holds alpha 1 for colours given without one.
    const bool given = (any & (PCM_GIVEN_RGB | PCM_GIVEN_ALPHA)) != 0;
    for (DWORD i = 0; i < vertexCount; ++i) {
      const GLfloat* color = given ? cache.colors[first + i] : current.currentColor;
      for (int c = 0; c < 4; ++c) blocks[i].vertex->color[c] = clampUnit(color[c]);
    }
  } else if ((added & VDF_INDEX_PER_VERTEX) != 0) {
    const bool given = (any & PCM_GIVEN_INDEX) != 0;
    for (DWORD i = 0; i < vertexCount; ++i) {
      blocks[i].vertex->colorIndex = given ? cache.indexes[first + i] : static_cast<GLfloat>(current.currentIndex);
    }
  }
  if (copyTexCoords) {
    // The cache holds t and r 0 and q 1 for what was not given.
    const bool given = (any & PCM_GIVEN_TEXCOORDS) != 0;
    for (DWORD i = 0; i < vertexCount; ++i) {
      const GLfloat* texCoord = given ? cache.texCoords[first + i] : current.currentTexCoord;
      std::memcpy(blocks[i].vertex->texCoord, texCoord, sizeof(GLfloat) * 4);
    }
  }
  return 0;
}
