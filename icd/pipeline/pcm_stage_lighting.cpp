// The lighting stages: the lit RGBA colour or colour index of every vertex
// of a run, as OpenGL 1.1 lights it, in the lighting space validation chose.
// The specular power of a shininess above 1 comes from a 32-segment table
// per face, rebuilt only when the shininess changes; terms below the
// table's threshold are dropped.
#include <bit>
#include <cmath>
#include <cstdint>

#include "pipeline/pcm_context.h"
#include "pipeline/pcm_stages.h"

namespace {

constexpr std::int32_t kOnePattern = 0x3f800000;  // 1.0f

float dot3(const GLfloat* a, const GLfloat* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// v scaled to unit length, (0, 0, 0) when its squared length is not
// positive; answers the length before.
float normalizeInPlace(GLfloat* v) {
  const float s = dot3(v, v);
  if (s > 0.0f) {
    const float length = std::sqrt(s);
    const float reciprocal = 1.0f / length;
    for (int k = 0; k < 3; ++k) v[k] *= reciprocal;
    return length;
  }
  v[0] = v[1] = v[2] = 0.0f;
  return 0.0f;
}

// Components above 1 give 1; those not above 0 (a NaN included) give 0.
GLfloat clampUnit(GLfloat value) {
  if (value > 1.0f) return 1.0f;
  return value > 0.0f ? value : 0.0f;
}

void buildSpecularTable(PcmSpecularTable& table, GLfloat s) {
  table.shininess = s;
  if (std::bit_cast<std::int32_t>(s) <= kOnePattern) {
    table.threshold = 0.0f;
    return;
  }
  const float t = std::pow(2.0f, -std::log2(512.0f) / s);
  table.threshold = t;
  table.scale = 32.0f / (1.0f - t);
  table.offset = -table.scale * t;
  const float h = 1.0f / table.scale;
  float x0 = t;
  for (int k = 0; k < PCM_SPECULAR_SEGMENTS; ++k) {
    const float x1 = x0 + h;
    const float p0 = std::pow(x0, s);
    const float p1 = std::pow(x1, s);
    table.slopes[k] = (p1 - p0) / h;
    table.intercepts[k] = (x1 * p0 - x0 * p1) / h;
    x0 = x1;
  }
}

// The specular power of x = N·H (already clamped below at 0); false when
// there is no term.
bool specularPower(const PcmSpecularTable& table, float x, float* f) {
  const float s = table.shininess;
  if (x < table.threshold) return false;
  if (x == 0.0f) {
    *f = s == 0.0f ? 1.0f : 0.0f;
    return true;
  }
  if (std::bit_cast<std::int32_t>(s) <= kOnePattern) {
    if (s == 0.0f) {
      *f = 1.0f;
    } else if (s == 1.0f) {
      *f = x;
    } else {
      *f = std::pow(x, s);
    }
    return true;
  }
  int k = static_cast<int>(x * table.scale + table.offset);
  if (k < 0) {
    *f = 0.0f;
    return true;
  }
  if (k > PCM_SPECULAR_SEGMENTS - 1) k = PCM_SPECULAR_SEGMENTS - 1;
  *f = table.slopes[k] * x + table.intercepts[k];
  return true;
}

// What one vertex is lit with: the face's material and table, the normal,
// the vertex position in the lighting space.
struct Face {
  bool back;
  const PcmMaterial* material;
  DWORD givenShift;  // PCM_GIVEN_FRONT_AMBIENT or PCM_GIVEN_BACK_AMBIENT
  PcmSpecularTable* table;
  bool colorMaterial;
};

Face faceOf(const PcmContext* pcm, const OglContext* ogl) {
  const bool back = (pcm->lightingState & PCM_LIGHTING_TWO_SIDED) != 0 && (pcm->mode & PCM_MODE_FRONT_RUN) == 0;
  Face face{back,
            back ? &ogl->lighting.base.backMaterial : &ogl->lighting.base.frontMaterial,
            back ? PCM_GIVEN_BACK_AMBIENT : PCM_GIVEN_FRONT_AMBIENT,
            back ? const_cast<PcmSpecularTable*>(&pcm->specularTableBack)
                 : const_cast<PcmSpecularTable*>(&pcm->specularTableFront),
            false};
  face.colorMaterial = (pcm->cache->anyGiven & (PCM_GIVEN_RGB | PCM_GIVEN_ALPHA)) != 0 &&
                       (pcm->features & PCM_FEATURE_COLOR_MATERIAL) != 0 &&
                       (pcm->primitiveState & (back ? PCM_PRIMSTATE_CM_BACK : PCM_PRIMSTATE_CM_FRONT)) != 0;
  return face;
}

// The material of one vertex: the face's, with the components given per
// vertex, then the colour-material replacements.
PcmMaterial vertexMaterial(const Face& face, const PcmContext* pcm, DWORD k) {
  const PcmVertexCache& cache = *pcm->cache;
  PcmMaterial m = *face.material;
  const DWORD any = cache.anyGiven;
  const PcmMaterial& given = face.back ? cache.backMaterials[k] : cache.frontMaterials[k];
  auto copy4 = [](GLfloat* to, const GLfloat* from) {
    for (int c = 0; c < 4; ++c) to[c] = from[c];
  };
  if ((any & (face.givenShift << 0)) != 0) copy4(m.ambient, given.ambient);
  if ((any & (face.givenShift << 1)) != 0) copy4(m.diffuse, given.diffuse);
  if ((any & (face.givenShift << 2)) != 0) copy4(m.specular, given.specular);
  if ((any & (face.givenShift << 3)) != 0) copy4(m.emission, given.emission);
  if ((any & (face.givenShift << 4)) != 0) m.shininess = given.shininess;
  if ((any & (face.givenShift << 5)) != 0) {
    for (int c = 0; c < 3; ++c) m.colorIndexes[c] = given.colorIndexes[c];
  }
  if (face.colorMaterial) {
    const GLfloat* color = cache.colors[k];
    const DWORD state = pcm->primitiveState;
    if ((state & PCM_PRIMSTATE_CM_EMISSION) != 0) copy4(m.emission, color);
    if ((state & PCM_PRIMSTATE_CM_AMBIENT) != 0) copy4(m.ambient, color);
    if ((state & PCM_PRIMSTATE_CM_DIFFUSE) != 0) copy4(m.diffuse, color);
    if ((state & PCM_PRIMSTATE_CM_SPECULAR) != 0) copy4(m.specular, color);
  }
  return m;
}

// The normal of vertex i (negated for the back).
void normalOf(const PcmContext* pcm, const OglContext* ogl, const PcmVertex* v, DWORD k, bool back, GLfloat* n) {
  const bool raw = (pcm->lightingState & PCM_LIGHTING_EYE_SPACE) == 0 &&
                   (pcm->features & (PCM_FEATURE_NORMALIZE | PCM_FEATURE_RESCALE)) == 0;
  const GLfloat* source;
  if ((pcm->cache->anyGiven & PCM_GIVEN_NORMAL) != 0) {
    source = raw ? pcm->cache->normals[k] : v->processedNormal;
  } else {
    source = raw ? ogl->current.currentNormal : pcm->currentEyeNormal;
  }
  const float sign = back ? -1.0f : 1.0f;
  for (int c = 0; c < 3; ++c) n[c] = sign * source[c];
}

// One light's geometry at a vertex: L, and the attenuation and spot factor;
// false when a spot light leaves the vertex outside its cone.
bool lightAt(const OglContext* ogl, int i, const GLfloat* position, GLfloat* l, float* factor) {
  const OglLightDerived& light = ogl->lightDerived[i];
  const DWORD bit = DWORD{1} << i;
  float d = 0.0f;
  if ((ogl->localLightMask & bit) == 0) {
    for (int c = 0; c < 3; ++c) l[c] = light.position[c];
  } else {
    _qlPcm_lightVector(light.position, position, l);
    d = normalizeInPlace(l);
  }
  *factor = 1.0f;
  if ((ogl->attenuatedLightMask & bit) != 0) {
    const float a = (light.quadraticAttenuation * d + light.linearAttenuation) * d + light.constantAttenuation;
    if (a > 0.0f) *factor = 1.0f / a;
  }
  if ((ogl->spotLightMask & bit) != 0) {
    const float sd = -dot3(light.spotDirection, l);
    if (!(sd >= light.spotCosCutoff)) return false;
    *factor *= std::pow(sd, ogl->lighting.lights[i].spotExponent);
  }
  return true;
}

// The half vector of light i at a vertex.
void halfVector(const PcmContext* pcm, const OglContext* ogl, int i, const GLfloat* l, const GLfloat* position,
                GLfloat* h) {
  const bool local = (pcm->lightingState & PCM_LIGHTING_LOCAL_VIEWER) != 0;
  if (!local && (ogl->localLightMask & (DWORD{1} << i)) == 0) {
    for (int c = 0; c < 3; ++c) h[c] = ogl->lightDerived[i].halfVector[c];
    return;
  }
  GLfloat v[3];
  if (local) {
    _qlPcm_lightVector(ogl->lightingViewer, position, v);
    normalizeInPlace(v);
  } else {
    for (int c = 0; c < 3; ++c) v[c] = ogl->lightingViewer[c];
  }
  for (int c = 0; c < 3; ++c) h[c] = l[c] + v[c];
  normalizeInPlace(h);
}

const GLfloat* positionOf(const PcmContext* pcm, const PcmVertex* v) {
  return (pcm->lightingState & PCM_LIGHTING_EYE_SPACE) != 0 ? v->eyeCoord : v->objCoord;
}

}  // namespace

void _qlPcm_lightVector(const GLfloat* p, const GLfloat* q, GLfloat* out) {
  const bool pPoint = p[3] != 0.0f;
  const bool qPoint = q[3] != 0.0f;
  for (int c = 0; c < 3; ++c) {
    if (pPoint == qPoint) {
      out[c] = p[c] - q[c];
    } else if (pPoint) {
      out[c] = -q[c];
    } else {
      out[c] = p[c];
    }
  }
}

QL_PCM_STAGE_PROC(_qlPcm_stageLightRgba) {
  (void)primitiveCount;
  PcmContext* pcm = run->pcm;
  const OglContext* ogl = run->icd->ogl;
  const Face face = faceOf(pcm, ogl);
  const GLfloat* sceneAmbient = ogl->lighting.model.lightModelAmbient;
  const bool separate = (pcm->vertexData & VDF_SPECULAR_RGB_PER_VERTEX) != 0;
  const DWORD first = vertexCount != 0 ? blocks[0].index : 0;
  for (DWORD i = 0; i < vertexCount; ++i) {
    PcmVertex* v = blocks[i].vertex;
    const DWORD k = first + i;
    const PcmMaterial m = vertexMaterial(face, pcm, k);
    if (m.shininess != face.table->shininess) buildSpecularTable(*face.table, m.shininess);
    GLfloat n[3];
    normalOf(pcm, ogl, v, k, face.back, n);
    const GLfloat* position = positionOf(pcm, v);
    float c[3];
    float s[3] = {0, 0, 0};
    for (int j = 0; j < 3; ++j) c[j] = m.emission[j] + m.ambient[j] * sceneAmbient[j];
    for (DWORD lights = ogl->enabledLightMask, li = 0; lights != 0; lights >>= 1, ++li) {
      if ((lights & 1) == 0) continue;
      const int light = static_cast<int>(li);
      GLfloat l[3];
      float factor;
      if (!lightAt(ogl, light, position, l, &factor)) continue;
      const OglLight& gl = ogl->lighting.lights[light];
      for (int j = 0; j < 3; ++j) c[j] += m.ambient[j] * gl.ambient[j] * factor;
      const float nl = dot3(n, l);
      if (!(nl > 0.0f)) continue;
      for (int j = 0; j < 3; ++j) c[j] += m.diffuse[j] * gl.diffuse[j] * nl * factor;
      GLfloat h[3];
      halfVector(pcm, ogl, light, l, position, h);
      float x = dot3(n, h);
      if (!(x > 0.0f)) x = 0.0f;
      float f;
      if (specularPower(*face.table, x, &f)) {
        for (int j = 0; j < 3; ++j) s[j] += m.specular[j] * gl.specular[j] * f * factor;
      }
    }
    if (separate) {
      for (int j = 0; j < 3; ++j) v->specularColor[j] = clampUnit(s[j]);
    } else {
      for (int j = 0; j < 3; ++j) c[j] += s[j];
    }
    for (int j = 0; j < 3; ++j) v->color[j] = clampUnit(c[j]);
    v->color[3] = clampUnit(m.diffuse[3]);
  }
  return 0;
}

QL_PCM_STAGE_PROC(_qlPcm_stageLightIndex) {
  (void)primitiveCount;
  PcmContext* pcm = run->pcm;
  const OglContext* ogl = run->icd->ogl;
  Face face = faceOf(pcm, ogl);
  face.colorMaterial = false;
  const DWORD first = vertexCount != 0 ? blocks[0].index : 0;
  for (DWORD i = 0; i < vertexCount; ++i) {
    PcmVertex* v = blocks[i].vertex;
    const DWORD k = first + i;
    const PcmMaterial m = vertexMaterial(face, pcm, k);
    const float am = m.colorIndexes[0], dm = m.colorIndexes[1], sm = m.colorIndexes[2];
    const float shininess = m.shininess;
    const float t = shininess > 0.0f ? std::pow(2.0f, -std::log2(8192.0f) / shininess) : 0.0f;
    GLfloat n[3];
    normalOf(pcm, ogl, v, k, face.back, n);
    const GLfloat* position = positionOf(pcm, v);
    float diffuse = 0.0f;
    float specular = 0.0f;
    for (DWORD lights = ogl->enabledLightMask, li = 0; lights != 0; lights >>= 1, ++li) {
      if ((lights & 1) == 0) continue;
      const int light = static_cast<int>(li);
      GLfloat l[3];
      float factor;
      if (!lightAt(ogl, light, position, l, &factor)) continue;
      const float nl = dot3(n, l);
      if (!(nl > 0.0f)) continue;
      const OglLight& gl = ogl->lighting.lights[light];
      const float dl = 0.3f * gl.diffuse[0] + 0.59f * gl.diffuse[1] + 0.11f * gl.diffuse[2];
      const float sl = 0.3f * gl.specular[0] + 0.59f * gl.specular[1] + 0.11f * gl.specular[2];
      diffuse += dl * nl * factor;
      GLfloat h[3];
      halfVector(pcm, ogl, light, l, position, h);
      float x = dot3(n, h);
      if (!(x > 0.0f)) x = 0.0f;
      if (x >= t) {
        float f;
        if (x == 0.0f) {
          f = shininess == 0.0f ? 1.0f : 0.0f;
        } else if (shininess == 0.0f) {
          f = 1.0f;
        } else if (shininess == 1.0f) {
          f = x;
        } else {
          f = std::pow(x, shininess);
        }
        specular += sl * f * factor;
      }
    }
    if (specular > 1.0f) specular = 1.0f;
    float index = am + specular * (sm - am) + (1.0f - specular) * diffuse * (dm - am);
    if (index >= sm) index = sm;
    v->colorIndex = index;
  }
  return 0;
}
