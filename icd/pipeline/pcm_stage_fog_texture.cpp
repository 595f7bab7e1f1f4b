// The fog, texture-generation and texture-matrix stages. Fog only scales an
// eye distance: the device module turns the interpolant into the factor
// (GL_LINEAR gives the factor itself, GL_EXP and GL_EXP2 a base-2
// exponent). Eye-linear generation reads the object coordinates as given
// through the planes validation carried through the modelview. The texture matrix is
// applied by its classification.
#include <bit>
#include <cmath>
#include <cstdint>

#include "pipeline/pcm_context.h"
#include "pipeline/pcm_stages.h"

namespace {

// The texGenModes bits of each of S, T, R, Q: object-linear, eye-linear,
// sphere map.
struct GeneratedCoordinate {
  DWORD objectLinear;
  DWORD eyeLinear;
  DWORD sphereMap;
};
constexpr GeneratedCoordinate kGenerated[4] = {
    {PCM_TEXGEN_S_OBJECT, PCM_TEXGEN_S_EYE, PCM_TEXGEN_S_SPHERE},
    {PCM_TEXGEN_T_OBJECT, PCM_TEXGEN_T_EYE, PCM_TEXGEN_T_SPHERE},
    {PCM_TEXGEN_R_OBJECT, PCM_TEXGEN_R_EYE, 0},
    {PCM_TEXGEN_Q_OBJECT, PCM_TEXGEN_Q_EYE, 0},
};
constexpr DWORD generatedBits(int c) { return kGenerated[c].objectLinear | kGenerated[c].eyeLinear | kGenerated[c].sphereMap; }
constexpr DWORD kAnyGenerated = generatedBits(0) | generatedBits(1) | generatedBits(2) | generatedBits(3);

double dot4(const GLfloat* plane, const GLfloat* p) {
  return static_cast<double>(plane[0]) * p[0] + static_cast<double>(plane[1]) * p[1] +
         static_cast<double>(plane[2]) * p[2] + static_cast<double>(plane[3]) * p[3];
}

// The sphere-map S and T of a vertex from its eye position and normal,
// whichever way the primitive faces (the reflection is the same for the
// normal reversed).
void sphereMap(const GLfloat* eye, const GLfloat* normal, double* s, double* t) {
  const double n[3] = {normal[0], normal[1], normal[2]};
  double u[3] = {eye[0], eye[1], eye[2]};
  const double lengthSquared = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
  if (lengthSquared > 0.0) {
    const double reciprocal = 1.0 / std::sqrt(lengthSquared);
    for (double& value : u) value *= reciprocal;
  } else {
    u[0] = u[1] = u[2] = 0.0;
  }
  const double nu = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
  double r[3];
  for (int k = 0; k < 3; ++k) r[k] = u[k] - 2.0 * nu * n[k];
  const double m = 2.0 * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0) * (r[2] + 1.0));
  if (m == 0.0) {
    *s = *t = 0.5;
    return;
  }
  *s = r[0] / m + 0.5;
  *t = r[1] / m + 0.5;
}

constexpr std::uint32_t kOnePattern = 0x3f800000u;

// The texture matrix by its classification; in and out may not overlap.
void applyTextureMatrix(const OglMatrix& matrix, const GLfloat* in, GLfloat* out) {
  const GLfloat* m = matrix.m;
  const double s = in[0], t = in[1], r = in[2], q = in[3];
  const bool unitQ = std::bit_cast<std::uint32_t>(in[3]) == kOnePattern;
  double result[4];
  if ((matrix.flags & OGL_MAT_IDENTITY) != 0) {
    for (int k = 0; k < 4; ++k) out[k] = in[k];
    return;
  }
  if ((matrix.flags & OGL_MAT_DIAGONAL) != 0) {
    result[0] = m[0] * s;
    result[1] = m[5] * t;
    result[2] = m[10] * r;
    result[3] = m[15] * q;
  } else if ((matrix.flags & OGL_MAT_AXIS_ROTATION) != 0) {
    for (int k = 0; k < 3; ++k) result[k] = m[k] * s + m[4 + k] * t + m[8 + k] * r;
    result[3] = m[15] * q;
  } else if ((matrix.flags & OGL_MAT_TRANSLATION) != 0) {
    if (unitQ) {
      result[0] = m[0] * s + m[12];
      result[1] = m[5] * t + m[13];
      result[2] = m[10] * r + m[14];
      result[3] = m[15];
    } else {
      result[0] = m[0] * s + m[12] * q;
      result[1] = m[5] * t + m[13] * q;
      result[2] = m[10] * r + m[14] * q;
      result[3] = m[15] * q;
    }
  } else if (unitQ) {
    for (int k = 0; k < 4; ++k) result[k] = m[k] * s + m[4 + k] * t + m[8 + k] * r + m[12 + k];
  } else {
    for (int k = 0; k < 4; ++k) result[k] = m[k] * s + m[4 + k] * t + m[8 + k] * r + m[12 + k] * q;
  }
  for (int k = 0; k < 4; ++k) out[k] = static_cast<GLfloat>(result[k]);
}

// The texture-matrix pass; OverW divides by the clip w where w varies, for
// the module's rasterizers only: feedback and the raster position take the
// coordinates themselves.
template <bool OverW>
void textureMatrixPass(DWORD vertexCount, PcmVertexPtrBlock* blocks, PcmPipelineRun* run) {
  const PcmContext* pcm = run->pcm;
  const PcmVertexCache& cache = *pcm->cache;
  const OglContext* ogl = run->icd->ogl;
  const OglMatrix& matrix = *ogl->textureTop;
  const DWORD modes = pcm->texGenModes;
  // Not given per vertex: the current coordinates hold for the batch. Given:
  // each cache entry holds all four, those a call left out 0 and 1, and
  // those of the vertices before the first call the current ones (a batch
  // whose calls give two keeps the r and q a vertex had before them).
  const GLfloat* constant =
      (cache.anyGiven & PCM_GIVEN_TEXCOORDS) == 0 ? ogl->current.currentTexCoord : nullptr;
  const bool divide = OverW && (pcm->mode & PCM_MODE_RENDER) != 0 &&
                      ((pcm->transformFlags & PCM_TRANSFORM_PROJECTIVE) != 0 || (cache.anyGiven & PCM_GIVEN_W) != 0);
  const DWORD first = vertexCount != 0 ? blocks[0].index : 0;
  for (DWORD i = 0; i < vertexCount; ++i) {
    PcmVertex* v = blocks[i].vertex;
    const GLfloat* source = constant != nullptr ? constant : cache.texCoords[first + i];
    GLfloat in[4];
    if ((modes & kAnyGenerated) == 0) {
      for (int k = 0; k < 4; ++k) in[k] = source[k];
    } else {
      for (int c = 0; c < 4; ++c) in[c] = (modes & generatedBits(c)) != 0 ? v->texCoord[c] : source[c];
    }
    applyTextureMatrix(matrix, in, v->texCoord);
    if (divide) {
      const GLfloat w = v->clipCoord[3];
      if (w != 0.0f) {
        const GLfloat reciprocal = static_cast<GLfloat>(1.0 / static_cast<double>(w));
        v->wReciprocal = reciprocal;
        for (GLfloat& c : v->texCoord) c = static_cast<GLfloat>(static_cast<double>(c) * reciprocal);
      } else {
        v->wReciprocal = 0.0f;
      }
    }
  }
}

}  // namespace

QL_PCM_STAGE_PROC(_qlPcm_stageFogLinear) {
  (void)primitiveCount;
  const OglContext* ogl = run->icd->ogl;
  const double scale = ogl->fogScale;
  const double end = ogl->fog.fogEnd;
  for (DWORD i = vertexCount; i-- > 0;) {
    PcmVertex* v = blocks[i].vertex;
    v->fogInterpolant = static_cast<GLfloat>(scale * (end - std::fabs(static_cast<double>(v->eyeCoord[2]))));
  }
  return 0;
}

QL_PCM_STAGE_PROC(_qlPcm_stageFogExp) {
  (void)primitiveCount;
  const double scale = run->icd->ogl->fogScale;
  for (DWORD i = vertexCount; i-- > 0;) {
    PcmVertex* v = blocks[i].vertex;
    v->fogInterpolant = static_cast<GLfloat>(scale * v->eyeCoord[2]);
  }
  return 0;
}

QL_PCM_STAGE_PROC(_qlPcm_stageTexGen) {
  (void)primitiveCount;
  const PcmContext* pcm = run->pcm;
  const OglContext* ogl = run->icd->ogl;
  const DWORD modes = pcm->texGenModes;
  const PcmVertexCache& cache = *pcm->cache;
  const bool perVertexNormals = (cache.anyGiven & PCM_GIVEN_NORMAL) != 0;
  for (DWORD i = 0; i < vertexCount; ++i) {
    PcmVertex* v = blocks[i].vertex;
    // The object coordinates as given (z 0 and w 1 where they were not):
    // the linear generations take w as it is, not the point it stands for.
    const GLfloat* object = cache.positions[blocks[i].index];
    bool sphereDone = false;
    double sphere[2] = {0.5, 0.5};
    for (int c = 0; c < 4; ++c) {
      const GeneratedCoordinate& g = kGenerated[c];
      if ((modes & g.objectLinear) != 0) {
        v->texCoord[c] = static_cast<GLfloat>(dot4(ogl->texture.texGen[c].objectPlane, object));
      } else if ((modes & g.eyeLinear) != 0) {
        v->texCoord[c] = static_cast<GLfloat>(dot4(ogl->objectTexGenPlanes[c], object));
      } else if ((modes & g.sphereMap) != 0) {
        if (!sphereDone) {
          const GLfloat* normal = perVertexNormals ? v->processedNormal : pcm->currentEyeNormal;
          sphereMap(v->eyeCoord, normal, &sphere[0], &sphere[1]);
          sphereDone = true;
        }
        v->texCoord[c] = static_cast<GLfloat>(sphere[c]);
      }
    }
  }
  return 0;
}

QL_PCM_STAGE_PROC(_qlPcm_stageTextureMatrix) {
  (void)primitiveCount;
  textureMatrixPass<false>(vertexCount, blocks, run);
  return 0;
}

QL_PCM_STAGE_PROC(_qlPcm_stageTextureMatrixOverW) {
  (void)primitiveCount;
  textureMatrixPass<true>(vertexCount, blocks, run);
  return 0;
}
