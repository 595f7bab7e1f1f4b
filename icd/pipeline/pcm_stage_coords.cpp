// The coordinate and normal stages: clip coordinates with their outcodes
// (the first stage of every pipeline), eye coordinates, normals in eye or
// object space, object coordinates and, after clipping, the perspective
// divide. The coordinate size (2, 3 or 4 given), an affine or projective
// matrix and per-vertex or current normals are decided once per batch; the
// loops below are instantiated for each.
//
// Every product and sum is formed in double precision from single-precision
// inputs and stored once as single precision.
#include <bit>
#include <cmath>
#include <cstdint>

#include "pipeline/pcm_clip_codes.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_lanes.h"
#include "pipeline/pcm_stages.h"

namespace {

using pcm_codes::planeCodes;

// The number of coordinates a batch is transformed with: the largest any of
// its vertices gave (the cache holds z 0 and w 1 for those that did not).
int coordinateCount(DWORD anyGiven) {
  if ((anyGiven & PCM_GIVEN_W) != 0) return 4;
  if ((anyGiven & PCM_GIVEN_Z) != 0) return 3;
  if ((anyGiven & PCM_GIVEN_XY) != 0) return 2;
  return 0;
}

// The first stage for one coordinate count: clip coordinates and codes,
// and the batch's 1, 2 or 3, a group of kPcmLanes vertices at a time.
template <int N, bool Projective, bool Planes>
[[gnu::always_inline]] inline int clipCoords(DWORD vertexCount, PcmVertexPtrBlock* blocks, const PcmVertexCache& cache,
                                             const OglContext* ogl) {
  constexpr bool kRow3 = Projective || N == 4;
  constexpr int kRows = kRow3 ? 4 : 3;
  const GLfloat* m = ogl->mvpMatrix.m;
  double column[4][4];
  for (int k = 0; k < 4; ++k)
    for (int r = 0; r < 4; ++r) column[k][r] = m[4 * k + r];
  const DWORD first = vertexCount != 0 ? blocks[0].index : 0;
  DWORD any = 0;
  DWORD all = ~DWORD{0};
  using DoubleGroup = PcmGroupOf<double>::type;
  for (DWORD start = 0; start < vertexCount; start += kPcmLanes) {
    const DWORD count = vertexCount - start < kPcmLanes ? vertexCount - start : kPcmLanes;
    // The group's positions whole (the cache holds z 0 and w 1 where they
    // were not given); the unused lanes repeat the last point.
    const GLfloat(*points)[4] = cache.positions + first + start;
    PcmFloatGroup position[4];
    pcmLoadGroups([&](DWORD j) QL_PCM_INLINE { return points[j < count ? j : count - 1]; }, position);
    DoubleGroup coordinate[4];
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) coordinate[k] = __builtin_convertvector(position[k], DoubleGroup);
    PcmFloatGroup clip[4];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) {
      DoubleGroup sum = column[0][r] * coordinate[0] + column[1][r] * coordinate[1];
      if constexpr (N >= 3) sum = sum + column[2][r] * coordinate[2];
      if constexpr (N == 4) {
        sum = sum + column[3][r] * coordinate[3];
      } else {
        sum = sum + column[3][r];
      }
      clip[r] = __builtin_convertvector(sum, PcmFloatGroup);
    }
    if constexpr (!kRow3) clip[3] = pcmSplat(1.0f);
    PcmMaskGroup codes;
    if constexpr (kRow3) {
      codes = pcm_codes::codesAgainstW(clip[0], clip[1], clip[2], clip[3]);
    } else {
      codes = pcm_codes::codesAtUnitW<Planes>(clip[0], clip[1], clip[2]);
    }
    PcmFloatQuad quads[kPcmLanes];
    pcmGroupsToQuads(clip, quads);
    for (DWORD j = 0; j < count; ++j) {
      PcmVertex* v = blocks[start + j].vertex;
      pcmStoreQuad(v->clipCoord, quads[j]);
      DWORD c = static_cast<DWORD>(codes[j]);
      v->vClipCodes = c;
      if constexpr (Planes) {
        v->mClipCodes = planeCodes(ogl, v->clipCoord);
        c |= v->mClipCodes;
      }
      any |= c;
      all &= c;
    }
  }
  if (all != 0) return 2;
  return any != 0 ? 3 : 1;
}

template <bool Projective, bool Planes>
int firstStage(DWORD vertexCount, PcmVertexPtrBlock* blocks, PcmPipelineRun* run) {
  const PcmVertexCache& cache = *run->pcm->cache;
  const OglContext* ogl = run->icd->ogl;
  int result = 2;  // nothing to draw: the batch is rejected
  switch (coordinateCount(cache.anyGiven)) {
    case 4:
      pcmLanes([&]() QL_PCM_INLINE { result = clipCoords<4, Projective, Planes>(vertexCount, blocks, cache, ogl); });
      break;
    case 3:
      pcmLanes([&]() QL_PCM_INLINE { result = clipCoords<3, Projective, Planes>(vertexCount, blocks, cache, ogl); });
      break;
    case 2:
      pcmLanes([&]() QL_PCM_INLINE { result = clipCoords<2, Projective, Planes>(vertexCount, blocks, cache, ogl); });
      break;
    default:
      break;
  }
  return result;
}

// Eye coordinates for one coordinate count. Four coordinates, and the
// projective forms of fewer, are divided by the eye w unless it is +-0 or 1:
// the position lit is the point the vertex stands for.
template <int N, bool Projective>
[[gnu::always_inline]] inline void eyeCoords(DWORD vertexCount, PcmVertexPtrBlock* blocks, const PcmVertexCache& cache,
                                             const GLfloat* matrix) {
  const PcmMatrixColumns m = pcmMatrixColumns(matrix);
  const DWORD first = vertexCount != 0 ? blocks[0].index : 0;
  for (DWORD i = 0; i < vertexCount; ++i) {
    GLfloat* eye = blocks[i].vertex->eyeCoord;
    pcmStoreQuad(eye, pcmTransformPoint<N, Projective || N == 4>(m, cache.positions[first + i]));
    if constexpr (N == 4 || Projective) {
      const GLfloat w = eye[3];
      if (w != 0.0f && w != 1.0f) {
        const double reciprocal = 1.0 / static_cast<double>(w);
        for (int k = 0; k < 3; ++k) eye[k] = static_cast<GLfloat>(eye[k] * reciprocal);
        eye[3] = 1.0f;
      }
    }
  }
}

template <bool Projective>
void eyePass(DWORD vertexCount, PcmVertexPtrBlock* blocks, PcmPipelineRun* run) {
  const PcmVertexCache& cache = *run->pcm->cache;
  const GLfloat* m = run->icd->ogl->modelviewTop->matrix.m;
  switch (coordinateCount(cache.anyGiven)) {
    case 4:
      pcmLanes([&]() QL_PCM_INLINE { eyeCoords<4, Projective>(vertexCount, blocks, cache, m); });
      break;
    case 3:
      pcmLanes([&]() QL_PCM_INLINE { eyeCoords<3, Projective>(vertexCount, blocks, cache, m); });
      break;
    case 2:
      pcmLanes([&]() QL_PCM_INLINE { eyeCoords<2, Projective>(vertexCount, blocks, cache, m); });
      break;
    default:
      break;
  }
}

// What the normal passes do after (or without) the transform.
enum class NormalFinish { None, Normalize, Rescale };

// Out of line, so that the normal's elements are read back as the floats
// they were stored as: inlined after the transform, GCC 12 takes the
// unrounded double of a vector element for the float stored from it.
template <NormalFinish Finish>
[[gnu::noinline]] void finishNormal(GLfloat* n, GLfloat rescaleFactor) {
  if constexpr (Finish == NormalFinish::Normalize) {
    const double s = static_cast<double>(n[0]) * n[0] + static_cast<double>(n[1]) * n[1] +
                     static_cast<double>(n[2]) * n[2];
    if (s > 0.0) {
      const double reciprocal = 1.0 / std::sqrt(s);
      for (int k = 0; k < 3; ++k) n[k] = static_cast<GLfloat>(n[k] * reciprocal);
    } else {
      n[0] = n[1] = n[2] = 0.0f;
    }
  } else if constexpr (Finish == NormalFinish::Rescale) {
    for (int k = 0; k < 3; ++k) n[k] = static_cast<GLfloat>(static_cast<double>(n[k]) * rescaleFactor);
  } else {
    (void)n;
    (void)rescaleFactor;
  }
}

// The normal form: the normal matrix's rows are its elements 0 to 2, 4 to 6
// and 8 to 10.
void transformNormal(const GLfloat* nm, const GLfloat* n, GLfloat* out) {
  for (int r = 0; r < 3; ++r) {
    out[r] = static_cast<GLfloat>(static_cast<double>(nm[4 * r]) * n[0] + static_cast<double>(nm[4 * r + 1]) * n[1] +
                                  static_cast<double>(nm[4 * r + 2]) * n[2]);
  }
}

// Normals per vertex into processedNormal, or the current normal once into
// PcmContext.currentEyeNormal; Transform applies the normal matrix.
template <bool Transform, NormalFinish Finish>
void normalPass(DWORD vertexCount, PcmVertexPtrBlock* blocks, PcmPipelineRun* run) {
  PcmContext* pcm = run->pcm;
  const OglContext* ogl = run->icd->ogl;
  const PcmVertexCache& cache = *pcm->cache;
  const GLfloat* nm = ogl->normalMatrix != nullptr ? ogl->normalMatrix->m : ogl->modelviewTop->normalMatrix.m;
  const GLfloat rescaleFactor = ogl->rescaleFactor;
  auto one = [&](const GLfloat* in, GLfloat* out) {
    if constexpr (Transform) {
      transformNormal(nm, in, out);
    } else {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
    if constexpr (Finish != NormalFinish::None) finishNormal<Finish>(out, rescaleFactor);
  };
  if ((cache.anyGiven & PCM_GIVEN_NORMAL) == 0) {
    one(ogl->current.currentNormal, pcm->currentEyeNormal);
    return;
  }
  const DWORD first = vertexCount != 0 ? blocks[0].index : 0;
  if constexpr (!Transform) {
    for (DWORD i = 0; i < vertexCount; ++i) one(cache.normals[first + i], blocks[i].vertex->processedNormal);
  } else {
    const PcmNormalColumns columns = pcmNormalColumns(nm);
    pcmLanes([&]() QL_PCM_INLINE {
      for (DWORD i = 0; i < vertexCount; ++i) {
        GLfloat* to = blocks[i].vertex->processedNormal;
        pcmTransformNormal(columns, cache.normals[first + i], to);
        if constexpr (Finish != NormalFinish::None) finishNormal<Finish>(to, rescaleFactor);
      }
    });
  }
}

// Whether a stage after the eye stage reads eye coordinates: fog, sphere
// mapping, lighting with a positional light or a local viewer, or of
// vertices that may lie at infinity, or the dump. Lighting by infinite
// lights for an infinite viewer reads normals alone.
bool eyeCoordsRead(const PcmContext* pcm, const OglContext* ogl) {
  return (pcm->features & PCM_FEATURE_FOG) != 0 ||
         ((pcm->features & PCM_FEATURE_TEXGEN) != 0 && (pcm->texGenModes & PCM_TEXGEN_NEEDS_EYE) != 0) ||
         (pcm->lightingState & (PCM_LIGHTING_POSITIONAL | PCM_LIGHTING_LOCAL_VIEWER)) != 0 ||
         (ogl->localLightMask & ogl->enabledLightMask) != 0 ||
         ((pcm->features & PCM_FEATURE_LIGHTING) != 0 && _qlPcm_verticesAtInfinity(pcm)) ||
         (pcm->mode & PCM_MODE_DUMP) != 0;
}

template <bool Projective, NormalFinish Finish>
int eyeAndNormals(DWORD vertexCount, PcmVertexPtrBlock* blocks, PcmPipelineRun* run) {
  if (eyeCoordsRead(run->pcm, run->icd->ogl)) eyePass<Projective>(vertexCount, blocks, run);
  normalPass<true, Finish>(vertexCount, blocks, run);
  return 0;
}

}  // namespace

QL_PCM_STAGE_PROC(_qlPcm_stageClipCoords) {
  (void)primitiveCount;
  return firstStage<false, false>(vertexCount, blocks, run);
}
QL_PCM_STAGE_PROC(_qlPcm_stageClipCoordsProjective) {
  (void)primitiveCount;
  return firstStage<true, false>(vertexCount, blocks, run);
}
QL_PCM_STAGE_PROC(_qlPcm_stageClipCoordsWithPlanes) {
  (void)primitiveCount;
  return firstStage<false, true>(vertexCount, blocks, run);
}
QL_PCM_STAGE_PROC(_qlPcm_stageClipCoordsWithPlanesProjective) {
  (void)primitiveCount;
  return firstStage<true, true>(vertexCount, blocks, run);
}

QL_PCM_STAGE_PROC(_qlPcm_stageNormalizeNormals) {
  (void)primitiveCount;
  normalPass<false, NormalFinish::Normalize>(vertexCount, blocks, run);
  return 0;
}
QL_PCM_STAGE_PROC(_qlPcm_stageRescaleNormals) {
  (void)primitiveCount;
  normalPass<false, NormalFinish::Rescale>(vertexCount, blocks, run);
  return 0;
}
QL_PCM_STAGE_PROC(_qlPcm_stageTransformNormals) {
  (void)primitiveCount;
  normalPass<true, NormalFinish::None>(vertexCount, blocks, run);
  return 0;
}
QL_PCM_STAGE_PROC(_qlPcm_stageTransformNormalsNormalize) {
  (void)primitiveCount;
  normalPass<true, NormalFinish::Normalize>(vertexCount, blocks, run);
  return 0;
}
QL_PCM_STAGE_PROC(_qlPcm_stageTransformNormalsRescale) {
  (void)primitiveCount;
  normalPass<true, NormalFinish::Rescale>(vertexCount, blocks, run);
  return 0;
}

QL_PCM_STAGE_PROC(_qlPcm_stageEyeCoords) {
  (void)primitiveCount;
  eyePass<false>(vertexCount, blocks, run);
  return 0;
}
QL_PCM_STAGE_PROC(_qlPcm_stageEyeCoordsProjective) {
  (void)primitiveCount;
  eyePass<true>(vertexCount, blocks, run);
  return 0;
}
QL_PCM_STAGE_PROC(_qlPcm_stageEyeNormals) {
  (void)primitiveCount;
  return eyeAndNormals<false, NormalFinish::None>(vertexCount, blocks, run);
}
QL_PCM_STAGE_PROC(_qlPcm_stageEyeNormalsProjective) {
  (void)primitiveCount;
  return eyeAndNormals<true, NormalFinish::None>(vertexCount, blocks, run);
}
QL_PCM_STAGE_PROC(_qlPcm_stageEyeNormalsNormalize) {
  (void)primitiveCount;
  return eyeAndNormals<false, NormalFinish::Normalize>(vertexCount, blocks, run);
}
QL_PCM_STAGE_PROC(_qlPcm_stageEyeNormalsNormalizeProjective) {
  (void)primitiveCount;
  return eyeAndNormals<true, NormalFinish::Normalize>(vertexCount, blocks, run);
}
QL_PCM_STAGE_PROC(_qlPcm_stageEyeNormalsRescale) {
  (void)primitiveCount;
  return eyeAndNormals<false, NormalFinish::Rescale>(vertexCount, blocks, run);
}
QL_PCM_STAGE_PROC(_qlPcm_stageEyeNormalsRescaleProjective) {
  (void)primitiveCount;
  return eyeAndNormals<true, NormalFinish::Rescale>(vertexCount, blocks, run);
}

// Object coordinates for lighting in object space: divided by the cache w
// when the composite is projective or w was given, else copied; w 1. A
// vertex at infinity (w ±0) keeps its direction and its w of 0, which
// lighting takes as a direction.
QL_PCM_STAGE_PROC(_qlPcm_stageObjectCoords) {
  (void)primitiveCount;
  const PcmVertexCache& cache = *run->pcm->cache;
  const bool divide =
      (run->pcm->transformFlags & PCM_TRANSFORM_PROJECTIVE) != 0 || (cache.anyGiven & PCM_GIVEN_W) != 0;
  const DWORD first = vertexCount != 0 ? blocks[0].index : 0;
  for (DWORD i = 0; i < vertexCount; ++i) {
    const GLfloat* p = cache.positions[first + i];
    GLfloat* obj = blocks[i].vertex->objCoord;
    if (divide && p[3] != 0.0f) {
      const double reciprocal = 1.0 / static_cast<double>(p[3]);
      for (int k = 0; k < 3; ++k) obj[k] = static_cast<GLfloat>(p[k] * reciprocal);
      obj[3] = 1.0f;
    } else {
      obj[0] = p[0];
      obj[1] = p[1];
      obj[2] = p[2];
      obj[3] = divide ? 0.0f : 1.0f;  // a w of 0 only where w was given
    }
  }
  return 0;
}

// The perspective divide, after clipping (the clipper's new vertices
// included): nDCoord x, y, z and wReciprocal; nDCoord w is left alone.
QL_PCM_STAGE_PROC(_qlPcm_stagePerspectiveDivide) {
  (void)primitiveCount;
  const bool unitW =
      (run->pcm->transformFlags & PCM_TRANSFORM_PROJECTIVE) == 0 && (run->pcm->cache->anyGiven & PCM_GIVEN_W) == 0;
  for (DWORD i = 0; i < vertexCount; ++i) {
    PcmVertex* v = blocks[i].vertex;
    if (unitW) {
      v->wReciprocal = 1.0f;
      v->nDCoord[0] = v->clipCoord[0];
      v->nDCoord[1] = v->clipCoord[1];
      v->nDCoord[2] = v->clipCoord[2];
    } else {
      const GLfloat reciprocal = static_cast<GLfloat>(1.0 / static_cast<double>(v->clipCoord[3]));
      v->wReciprocal = reciprocal;
      for (int k = 0; k < 3; ++k) v->nDCoord[k] = static_cast<GLfloat>(static_cast<double>(v->clipCoord[k]) * reciprocal);
    }
  }
  return 0;
}
