// The lighting stages: the lit RGBA colour or colour index of every vertex
// of a run, as OpenGL 1.1 lights it, in the lighting space validation chose.
// The specular power of a shininess above 1 comes from a 32-segment table
// per face, rebuilt only when the shininess changes; terms below the
// table's threshold are dropped. Infinite lights that are no spot lights,
// with an infinite viewer, one material for the run and no vertex at
// infinity, take a fast path that skips the light geometry.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "pipeline/pcm_context.h"
#include "pipeline/pcm_lanes.h"
#include "pipeline/pcm_stages.h"

namespace {

constexpr std::int32_t kOnePattern = 0x3f800000;  // 1.0f

struct Vec3 {
  float x, y, z;
};

[[gnu::always_inline]] inline Vec3 load3(const GLfloat* p) { return {p[0], p[1], p[2]}; }
[[gnu::always_inline]] inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
[[gnu::always_inline]] inline Vec3 operator*(Vec3 a, float f) { return {a.x * f, a.y * f, a.z * f}; }
[[gnu::always_inline]] inline Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
[[gnu::always_inline]] inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// v scaled to unit length, (0, 0, 0) when its squared length is not
// positive; *length is the length before.
[[gnu::always_inline]] inline Vec3 unit(Vec3 v, float* length) {
  const float s = dot(v, v);
  if (!(s > 0.0f)) {
    *length = 0.0f;
    return {0.0f, 0.0f, 0.0f};
  }
  *length = std::sqrt(s);
  const float reciprocal = 1.0f / *length;
  return {v.x * reciprocal, v.y * reciprocal, v.z * reciprocal};
}
[[gnu::always_inline]] inline Vec3 unit(Vec3 v) {
  float length;
  return unit(v, &length);
}

[[gnu::always_inline]] inline Vec3 lightVector(const GLfloat* p, const GLfloat* q) {
  const bool pPoint = p[3] != 0.0f;
  const bool qPoint = q[3] != 0.0f;
  if (pPoint == qPoint) return {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  if (pPoint) return {-q[0], -q[1], -q[2]};
  return {p[0], p[1], p[2]};
}

// Components above 1 give 1; those not above 0 (a NaN included) give 0.
GLfloat clampUnit(GLfloat value) {
  const GLfloat lower = value > 0.0f ? value : 0.0f;
  return lower > 1.0f ? 1.0f : lower;
}
void store3(GLfloat* to, Vec3 v) {
  to[0] = clampUnit(v.x);
  to[1] = clampUnit(v.y);
  to[2] = clampUnit(v.z);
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

void keepTableFor(PcmSpecularTable& table, GLfloat s) {
  if (s != table.shininess) buildSpecularTable(table, s);
}

// The specular power of x = N·H (already clamped below at 0); false when
// there is no term.
[[gnu::always_inline]] inline bool specularPower(const PcmSpecularTable& table, float x, float* f) {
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
  // The segment: the last for x at or past the table's end (N·H of a
  // normal not of unit length may be far above 1, or not a number), so that
  // the conversion never leaves the int range.
  const float at = x * table.scale + table.offset;
  if (at <= -1.0f) {
    *f = 0.0f;
    return true;
  }
  const int k = at < static_cast<float>(PCM_SPECULAR_SEGMENTS - 1) ? static_cast<int>(at) : PCM_SPECULAR_SEGMENTS - 1;
  *f = table.slopes[k] * x + table.intercepts[k];
  return true;
}

// The face a run is lit with: its material, the given-component bits of
// its per-vertex materials, its specular table, and whether colour material
// applies to it.
struct Face {
  bool back;
  const PcmMaterial* material;
  DWORD givenShift;  // PCM_GIVEN_FRONT_AMBIENT or PCM_GIVEN_BACK_AMBIENT
  PcmSpecularTable* table;
  bool colorMaterial;
};

Face faceOf(PcmContext* pcm, const OglContext* ogl) {
  const bool back = (pcm->lightingState & PCM_LIGHTING_TWO_SIDED) != 0 && (pcm->mode & PCM_MODE_FRONT_RUN) == 0;
  Face face{back, back ? &ogl->lighting.base.backMaterial : &ogl->lighting.base.frontMaterial,
            back ? PCM_GIVEN_BACK_AMBIENT : PCM_GIVEN_FRONT_AMBIENT,
            back ? &pcm->specularTableBack : &pcm->specularTableFront, false};
  face.colorMaterial = (pcm->cache->anyGiven & (PCM_GIVEN_RGB | PCM_GIVEN_ALPHA)) != 0 &&
                       (pcm->features & PCM_FEATURE_COLOR_MATERIAL) != 0 &&
                       (pcm->primitiveState & (back ? PCM_PRIMSTATE_CM_BACK : PCM_PRIMSTATE_CM_FRONT)) != 0;
  return face;
}

// Whether some component of the face's material is given per vertex.
bool materialGiven(const Face& face, const PcmVertexCache& cache) {
  return (cache.anyGiven & (face.back ? PCM_GIVEN_BACK_MATERIAL : PCM_GIVEN_FRONT_MATERIAL)) != 0;
}

void copy4(GLfloat* to, const GLfloat* from) {
  for (int c = 0; c < 4; ++c) to[c] = from[c];
}

// The material of cache entry k: the face's, with the components given per
// vertex, then the colour-material replacements.
PcmMaterial vertexMaterial(const Face& face, const PcmContext* pcm, DWORD k) {
  const PcmVertexCache& cache = *pcm->cache;
  PcmMaterial m = *face.material;
  const DWORD any = cache.anyGiven;
  const PcmMaterial& given = face.back ? cache.backMaterials[k] : cache.frontMaterials[k];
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

// Where the normals and positions of a run's vertices come from: object
// space with neither normalisation nor rescaling reads the normals as given.
struct Sources {
  bool perVertexNormals;
  bool rawNormals;
  bool eyeSpace;
  float sign;  // -1 for the back
  bool atInfinity;  // a vertex may lie at infinity: its position's w says
};

Sources sourcesOf(const PcmContext* pcm, const Face& face) {
  const bool eye = (pcm->lightingState & PCM_LIGHTING_EYE_SPACE) != 0;
  return {(pcm->cache->anyGiven & PCM_GIVEN_NORMAL) != 0,
          !eye && (pcm->features & (PCM_FEATURE_NORMALIZE | PCM_FEATURE_RESCALE)) == 0, eye,
          face.back ? -1.0f : 1.0f, _qlPcm_verticesAtInfinity(pcm)};
}

Vec3 normalOf(const Sources& sources, const PcmContext* pcm, const OglContext* ogl, const PcmVertex* v, DWORD k) {
  const GLfloat* n;
  if (sources.perVertexNormals) {
    n = sources.rawNormals ? pcm->cache->normals[k] : v->processedNormal;
  } else {
    n = sources.rawNormals ? ogl->current.currentNormal : pcm->currentEyeNormal;
  }
  return {sources.sign * n[0], sources.sign * n[1], sources.sign * n[2]};
}

const GLfloat* positionOf(const Sources& sources, const PcmVertex* v) {
  return sources.eyeSpace ? v->eyeCoord : v->objCoord;
}

// One enabled light as a run uses it, with the products of the material's
// colours and its own (kept per run where the material is one for the run).
struct RunLight {
  const OglLightDerived* derived;
  const OglLight* light;
  const GLfloat* direction;  // at infinity: the direction as given, w 0
  bool local;
  bool attenuated;
  bool spot;
  bool tabledHalf;  // at infinity with an infinite viewer: the derived half vector
  Vec3 ambient;
  Vec3 diffuse;
  Vec3 specular;
};

struct RunLights {
  int count = 0;
  RunLight list[OGL_MAX_LIGHTS];

  RunLights(const PcmContext* pcm, const OglContext* ogl) {
    const bool localViewer = (pcm->lightingState & PCM_LIGHTING_LOCAL_VIEWER) != 0;
    for (int i = 0; i < OGL_MAX_LIGHTS; ++i) {
      const DWORD bit = DWORD{1} << i;
      if ((ogl->enabledLightMask & bit) == 0) continue;
      RunLight& light = list[count++];
      light.derived = &ogl->lightDerived[i];
      light.light = &ogl->lighting.lights[i];
      light.direction = ogl->lightDirections[i];
      light.local = (ogl->localLightMask & bit) != 0;
      light.attenuated = (ogl->attenuatedLightMask & bit) != 0;
      light.spot = (ogl->spotLightMask & bit) != 0;
      light.tabledHalf = !light.local && !localViewer;
    }
  }
  void multiply(const PcmMaterial& m) {
    for (int i = 0; i < count; ++i) {
      RunLight& light = list[i];
      light.ambient = load3(m.ambient) * load3(light.light->ambient);
      light.diffuse = load3(m.diffuse) * load3(light.light->diffuse);
      light.specular = load3(m.specular) * load3(light.light->specular);
    }
  }
};

// What both RGBA forms prepare for a run: the face's specular table for
// the run's shininess, the enabled lights with their products with the
// run's material, and the material's emission plus its ambient times the
// scene's ambient.
struct RgbaRun {
  PcmSpecularTable& table;
  RunLights lights;
  const PcmMaterial& material;
  Vec3 sceneAmbient;
  Vec3 base;

  RgbaRun(PcmContext* pcm, const OglContext* ogl, const Face& face)
      : table(*face.table),
        lights(pcm, ogl),
        material(*face.material),
        sceneAmbient(load3(ogl->lighting.model.lightModelAmbient)) {
    keepTableFor(table, material.shininess);
    lights.multiply(material);
    base = load3(material.emission) + load3(material.ambient) * sceneAmbient;
  }
};

// Whether a vertex's position in the lighting space lies at infinity (read
// only where one may: the eye coordinates are not made otherwise).
[[gnu::always_inline]] inline bool atInfinity(const Sources& sources, const GLfloat* position) {
  return sources.atInfinity && position[3] == 0.0f;
}

// L of a light at a vertex, and its attenuation and spot factor; false when
// a spot light leaves the vertex outside its cone. A light at infinity
// lies along its direction from every vertex but one at infinity, from
// which GL's L is the difference of their directions.
[[gnu::always_inline]] inline bool lightAt(const RunLight& light, const GLfloat* position, bool vertexAtInfinity,
                                           Vec3* l, float* factor) {
  const OglLightDerived& derived = *light.derived;
  float d = 0.0f;
  if (light.local) {
    *l = unit(lightVector(derived.position, position), &d);
  } else {
    *l = vertexAtInfinity ? unit(lightVector(light.direction, position)) : load3(derived.position);
  }
  *factor = 1.0f;
  if (light.attenuated) {
    const float a = (derived.quadraticAttenuation * d + derived.linearAttenuation) * d + derived.constantAttenuation;
    if (a > 0.0f) *factor = 1.0f / a;
  }
  if (light.spot) {
    const float sd = -dot(load3(derived.spotDirection), *l);
    if (!(sd >= derived.spotCosCutoff)) return false;
    *factor *= std::pow(sd, light.light->spotExponent);
  }
  return true;
}

// The viewer direction at a vertex: towards the local viewer, or the
// derived unit direction.
[[gnu::always_inline]] inline Vec3 viewerAt(const PcmContext* pcm, const OglContext* ogl, const GLfloat* position) {
  if ((pcm->lightingState & PCM_LIGHTING_LOCAL_VIEWER) != 0) return unit(lightVector(ogl->lightingViewer, position));
  return load3(ogl->lightingViewer);
}

// N·H clamped below at 0; the derived half vector holds for a vertex that
// is not at infinity.
[[gnu::always_inline]] inline float halfCosine(const RunLight& light, Vec3 n, Vec3 l, Vec3 viewer,
                                               bool vertexAtInfinity) {
  const Vec3 h = light.tabledHalf && !vertexAtInfinity ? load3(light.derived->halfVector) : unit(l + viewer);
  const float x = dot(n, h);
  return x > 0.0f ? x : 0.0f;
}

// The RGBA lighting of a run's vertices, a chunk at a time: the vertices'
// inputs first, then light by light a pass for the light geometry and one
// for the terms, which adds each vertex's terms in the order of the lights
// as a vertex-by-vertex loop would. The fast form serves infinite lights
// that are no spot lights, with an infinite viewer, per-vertex normals, no
// per-vertex material, no separate specular colour and no vertex at
// infinity: L is the light's
// direction, H its half vector, and there is neither attenuation nor a spot
// factor, which leaves every sum as the general form makes it.
constexpr DWORD kChunk = 64;

template <bool kFast>
void lightRgba(PcmContext* pcm, const OglContext* ogl, const Face& face, DWORD vertexCount,
               const PcmVertexPtrBlock* blocks) {
  const Sources sources = sourcesOf(pcm, face);
  const bool separate = (pcm->vertexData & VDF_SPECULAR_RGB_PER_VERTEX) != 0;
  const bool localViewer = (pcm->lightingState & PCM_LIGHTING_LOCAL_VIEWER) != 0;
  const bool perVertexMaterial = face.colorMaterial || materialGiven(face, *pcm->cache);
  const bool perVertexShininess = (pcm->cache->anyGiven & (face.givenShift << 4)) != 0;
  RgbaRun run(pcm, ogl, face);
  const Vec3 sceneAmbient = run.sceneAmbient;
  PcmSpecularTable& table = run.table;
  const RunLights& lights = run.lights;
  const PcmMaterial& runMaterial = run.material;
  const Vec3 runBase = run.base;

  PcmMaterial materials[kChunk];
  Vec3 normals[kChunk], viewers[kChunk], sums[kChunk], speculars[kChunk], toLight[kChunk];
  const GLfloat* positions[kChunk];
  float factors[kChunk];
  float cosines[kChunk];  // N·H clamped at 0, -1 where there is no specular term
  bool inside[kChunk];
  for (DWORD start = 0; start < vertexCount; start += kChunk) {
    const DWORD count = vertexCount - start < kChunk ? vertexCount - start : kChunk;
    const PcmVertexPtrBlock* chunk = blocks + start;
    for (DWORD j = 0; j < count; ++j) {
      const PcmVertex* v = chunk[j].vertex;
      const DWORD k = chunk[j].index;
      normals[j] = normalOf(sources, pcm, ogl, v, k);
      positions[j] = positionOf(sources, v);
      sums[j] = runBase;
      speculars[j] = {0.0f, 0.0f, 0.0f};
      if (perVertexMaterial) {
        const PcmMaterial& m = materials[j] = vertexMaterial(face, pcm, k);
        sums[j] = load3(m.emission) + load3(m.ambient) * sceneAmbient;
      }
      if (!kFast) {
        viewers[j] = localViewer ? unit(lightVector(ogl->lightingViewer, positions[j])) : load3(ogl->lightingViewer);
      }
    }
    for (int li = 0; li < lights.count; ++li) {
      const RunLight& light = lights.list[li];
      if (!kFast) {
        for (DWORD j = 0; j < count; ++j) {
          inside[j] = lightAt(light, positions[j], atInfinity(sources, positions[j]), &toLight[j], &factors[j]);
        }
      }
      for (DWORD j = 0; j < count; ++j) {
        const Vec3 l = kFast ? load3(light.derived->position) : toLight[j];
        const float factor = kFast ? 1.0f : factors[j];
        if (!kFast && !inside[j]) continue;
        Vec3 ambient = light.ambient, diffuse = light.diffuse;
        if (perVertexMaterial) {
          ambient = load3(materials[j].ambient) * load3(light.light->ambient);
          diffuse = load3(materials[j].diffuse) * load3(light.light->diffuse);
        }
        const Vec3 n = normals[j];
        sums[j] = sums[j] + ambient * factor;
        cosines[j] = -1.0f;
        const float nl = dot(n, l);
        if (!(nl > 0.0f)) continue;
        sums[j] = sums[j] + diffuse * nl * factor;
        cosines[j] = halfCosine(light, n, l, kFast ? Vec3{} : viewers[j], !kFast && atInfinity(sources, positions[j]));
      }
      // The specular terms of the vertices lit from the front (N·H >= 0).
      for (DWORD j = 0; j < count; ++j) {
        if (!(cosines[j] >= 0.0f) || (!kFast && !inside[j])) continue;
        Vec3 specular = light.specular;
        if (perVertexMaterial) {
          specular = load3(materials[j].specular) * load3(light.light->specular);
          if (perVertexShininess) keepTableFor(table, materials[j].shininess);
        }
        float f;
        if (specularPower(table, cosines[j], &f)) {
          speculars[j] = speculars[j] + specular * f * (kFast ? 1.0f : factors[j]);
        }
      }
    }
    for (DWORD j = 0; j < count; ++j) {
      PcmVertex* v = chunk[j].vertex;
      if (separate) {
        store3(v->specularColor, speculars[j]);
      } else {
        sums[j] = sums[j] + speculars[j];
      }
      store3(v->color, sums[j]);
      v->color[3] = clampUnit(perVertexMaterial ? materials[j].diffuse[3] : runMaterial.diffuse[3]);
    }
  }
}

using Group = PcmFloatGroup;
using Mask = PcmMaskGroup;

// a where c holds, else b, lane by lane.
[[gnu::always_inline]] inline Group pickLanes(const Mask& c, const Group& a, const Group& b) { return c != 0 ? a : b; }

// clampUnit lane by lane.
[[gnu::always_inline]] inline Group clampLanes(const Group& value) {
  const Group lower = pickLanes(value > 0.0f, value, pcmSplat(0.0f));
  return pickLanes(lower > 1.0f, pcmSplat(1.0f), lower);
}

// The specular terms of one light over a group of lanes, added where N·H
// is at least 0 and specularPower gives a term, with its power: for a
// shininess the table serves, its segment lane by lane; for 0 and 1 the
// power by selection; for the others specularPower vertex by vertex.
[[gnu::always_inline]] inline void specularLanes(const PcmSpecularTable& table, const Group& cosine, DWORD count,
                                                 const float (&term)[3], Group (&specular)[3]) {
  const float s = table.shininess;
  Mask used;
  Group f;
  if (std::bit_cast<std::int32_t>(s) > kOnePattern && table.threshold > 0.0f) {
    // No N·H of 0 reaches the table: its threshold is above 0.
    used = (cosine >= 0.0f) & ~(cosine < table.threshold);
    // Bounded before the conversion, as specularPower does.
    const Group at = cosine * table.scale + table.offset;
    const Group last = pcmSplat(static_cast<float>(PCM_SPECULAR_SEGMENTS - 1));
    const Group bounded = pickLanes(at > -1.0f, pickLanes(at < last, at, last), pcmSplat(-1.0f));
    const Mask k = __builtin_convertvector(bounded, Mask);
    const Mask below = k < 0;
    const Mask segment = below != 0 ? Mask{} : k;
    float slope[kPcmLanes];
    float intercept[kPcmLanes];
    pcmFillGroup(slope, [&](DWORD j) QL_PCM_INLINE { return table.slopes[segment[j]]; });
    pcmFillGroup(intercept, [&](DWORD j) QL_PCM_INLINE { return table.intercepts[segment[j]]; });
    Group slopes, intercepts;
    std::memcpy(&slopes, slope, sizeof slopes);
    std::memcpy(&intercepts, intercept, sizeof intercepts);
    f = pickLanes(below, pcmSplat(0.0f), slopes * cosine + intercepts);
  } else if (s == 0.0f || s == 1.0f) {
    used = (cosine >= 0.0f) & ~(cosine < table.threshold);
    f = s == 0.0f ? pcmSplat(1.0f) : pickLanes(cosine == 0.0f, pcmSplat(0.0f), cosine);
  } else {
    for (DWORD j = 0; j < kPcmLanes; ++j) {
      used[j] = 0;
      f[j] = 0.0f;
      float power = 0.0f;
      if (j < count && cosine[j] >= 0.0f && specularPower(table, cosine[j], &power)) {
        used[j] = -1;
        f[j] = power;
      }
    }
  }
  #pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) specular[c] = pickLanes(used, specular[c] + term[c] * f * 1.0f, specular[c]);
}

// The normals of a group's lanes: sign times from(j) where j < count, as
// normalOf gives them; zeros in the unused lanes.
template <typename From>
[[gnu::always_inline]] inline void gatherNormals(Group (&n)[3], DWORD count, float sign, From&& from) {
  static constexpr GLfloat kNoNormal[3] = {0.0f, 0.0f, 0.0f};
  const GLfloat* lanes[kPcmLanes];
  for (DWORD j = 0; j < kPcmLanes; ++j) lanes[j] = j < count ? from(j) : kNoNormal;
  #pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    float values[kPcmLanes];
    pcmFillGroup(values, [&](DWORD j) QL_PCM_INLINE { return (j < count ? sign : 0.0f) * lanes[j][c]; });
    std::memcpy(&n[c], values, sizeof values);
  }
}

// The processed normals of a group's vertices, read a quad at a time (the
// fourth float is the next field of the record, and unused).
[[gnu::always_inline]] inline void gatherProcessedNormals(Group (&n)[3], DWORD count, float sign,
                                                          const PcmVertexPtrBlock* group) {
  static constexpr GLfloat kNoNormal[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  Group columns[4];
  pcmLoadGroups([&](DWORD j) QL_PCM_INLINE { return j < count ? group[j].vertex->processedNormal : kNoNormal; },
                columns);
  Group signs;
  for (DWORD j = 0; j < kPcmLanes; ++j) signs[j] = j < count ? sign : 0.0f;
  #pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) n[c] = signs * columns[c];
}

// The fast form with one material for the run, in lanes: a group of
// kPcmLanes vertices at a time, every component of the normals, sums and
// specular sums in a vector of its own, so that the ambient, diffuse and
// half-vector terms of a light are vector instructions over the group. Each
// lane does the operations of lightRgba<true>, in its order, selecting
// where that form skips; the specular powers are looked up vertex by vertex
// as there.
void lightRgbaLanes(PcmContext* pcm, const OglContext* ogl, const Face& face, DWORD vertexCount,
                    const PcmVertexPtrBlock* blocks) {
  const Sources sources = sourcesOf(pcm, face);
  const bool separate = (pcm->vertexData & VDF_SPECULAR_RGB_PER_VERTEX) != 0;
  RgbaRun run(pcm, ogl, face);
  const PcmSpecularTable& table = run.table;
  const RunLights& lights = run.lights;
  const Vec3 runBase = run.base;
  const GLfloat alpha = clampUnit(run.material.diffuse[3]);

  const GLfloat* runNormal = sources.rawNormals ? ogl->current.currentNormal : pcm->currentEyeNormal;
  const PcmVertexCache& cache = *pcm->cache;
  pcmLanes([&]() QL_PCM_INLINE {
    for (DWORD start = 0; start < vertexCount; start += kPcmLanes) {
      const DWORD count = vertexCount - start < kPcmLanes ? vertexCount - start : kPcmLanes;
      const PcmVertexPtrBlock* group = blocks + start;
      Group n[3];
      // normalOf, its source chosen once for the group.
      if (sources.perVertexNormals && sources.rawNormals) {
        gatherNormals(n, count, sources.sign, [&](DWORD j) QL_PCM_INLINE { return cache.normals[group[j].index]; });
      } else if (sources.perVertexNormals) {
        gatherProcessedNormals(n, count, sources.sign, group);
      } else {
        gatherNormals(n, count, sources.sign, [&](DWORD) QL_PCM_INLINE { return runNormal; });
      }
      Group sum[3] = {pcmSplat(runBase.x), pcmSplat(runBase.y), pcmSplat(runBase.z)};
      Group specular[3] = {pcmSplat(0.0f), pcmSplat(0.0f), pcmSplat(0.0f)};
      for (int li = 0; li < lights.count; ++li) {
        const RunLight& light = lights.list[li];
        const Vec3 l = load3(light.derived->position);
        const Vec3 h = load3(light.derived->halfVector);
        const float ambient[3] = {light.ambient.x * 1.0f, light.ambient.y * 1.0f, light.ambient.z * 1.0f};
        const float diffuse[3] = {light.diffuse.x, light.diffuse.y, light.diffuse.z};
        const Group nl = n[0] * l.x + n[1] * l.y + n[2] * l.z;
        const Group x = n[0] * h.x + n[1] * h.y + n[2] * h.z;
        const Mask lit = nl > 0.0f;
        #pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
          const Group unlit = sum[c] + ambient[c];
          sum[c] = pickLanes(lit, unlit + diffuse[c] * nl * 1.0f, unlit);
        }
        const Group cosine = pickLanes(lit, pickLanes(x > 0.0f, x, pcmSplat(0.0f)), pcmSplat(-1.0f));
        const float term[3] = {light.specular.x, light.specular.y, light.specular.z};
        specularLanes(table, cosine, count, term, specular);
      }
      if (!separate) {
        #pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) sum[c] = sum[c] + specular[c];
      }
      #pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        sum[c] = clampLanes(sum[c]);
        specular[c] = clampLanes(specular[c]);
      }
      const Group colors[4] = {sum[0], sum[1], sum[2], pcmSplat(alpha)};
      PcmFloatQuad quads[kPcmLanes];
      pcmGroupsToQuads(colors, quads);
      for (DWORD j = 0; j < count; ++j) {
        PcmVertex* v = group[j].vertex;
        if (separate) {
          #pragma GCC unroll 3
          for (int c = 0; c < 3; ++c) v->specularColor[c] = specular[c][j];
        }
        pcmStoreQuad(v->color, quads[j]);
      }
    }
  });
}

// The colour-index threshold of shininess s: t^s = 1/8192.
float indexThreshold(float s) { return s > 0.0f ? std::pow(2.0f, -std::log2(8192.0f) / s) : 0.0f; }

// The brightness of a light colour.
float brightness(const GLfloat* color) { return 0.3f * color[0] + 0.59f * color[1] + 0.11f * color[2]; }

}  // namespace

void _qlPcm_lightVector(const GLfloat* p, const GLfloat* q, GLfloat* out) {
  const Vec3 v = lightVector(p, q);
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

bool _qlPcm_verticesAtInfinity(const PcmContext* pcm) {
  if ((pcm->transformFlags & PCM_TRANSFORM_MODELVIEW_PROJECTIVE) != 0) return true;
  const PcmVertexCache& cache = *pcm->cache;
  if ((cache.anyGiven & PCM_GIVEN_W) == 0) return false;
  const DWORD count = cache.count < PCM_CACHE_ENTRIES ? cache.count : PCM_CACHE_ENTRIES;
  for (DWORD k = 0; k < count; ++k) {
    if (cache.positions[k][3] == 0.0f) return true;
  }
  return false;
}

bool _qlPcm_fastLighting(const PcmContext* pcm) {
  const DWORD any = pcm->cache->anyGiven;
  // L is the light's direction except from a vertex at infinity.
  return (pcm->lightingState & (PCM_LIGHTING_POSITIONAL | PCM_LIGHTING_LOCAL_VIEWER | PCM_LIGHTING_SEPARATE_SPECULAR |
                                PCM_LIGHTING_SPOT)) == 0 &&
         (any & PCM_GIVEN_NORMAL) != 0 && (any & PCM_GIVEN_MATERIALS) == 0 && !_qlPcm_verticesAtInfinity(pcm);
}

QL_PCM_STAGE_PROC(_qlPcm_stageLightRgba) {
  (void)primitiveCount;
  PcmContext* pcm = run->pcm;
  const OglContext* ogl = run->icd->ogl;
  const Face face = faceOf(pcm, ogl);
  if (_qlPcm_fastLighting(pcm)) {
    if (!face.colorMaterial && !materialGiven(face, *pcm->cache)) {
      lightRgbaLanes(pcm, ogl, face, vertexCount, blocks);
    } else {
      lightRgba<true>(pcm, ogl, face, vertexCount, blocks);
    }
  } else {
    lightRgba<false>(pcm, ogl, face, vertexCount, blocks);
  }
  return 0;
}

QL_PCM_STAGE_PROC(_qlPcm_stageLightIndex) {
  (void)primitiveCount;
  PcmContext* pcm = run->pcm;
  const OglContext* ogl = run->icd->ogl;
  Face face = faceOf(pcm, ogl);
  face.colorMaterial = false;
  const Sources sources = sourcesOf(pcm, face);
  const bool perVertexMaterial = materialGiven(face, *pcm->cache);
  const bool perVertexShininess = (pcm->cache->anyGiven & (face.givenShift << 4)) != 0;
  RunLights lights(pcm, ogl);
  float dl[OGL_MAX_LIGHTS];
  float sl[OGL_MAX_LIGHTS];
  for (int li = 0; li < lights.count; ++li) {
    dl[li] = brightness(lights.list[li].light->diffuse);
    sl[li] = brightness(lights.list[li].light->specular);
  }
  PcmMaterial m = *face.material;
  float t = indexThreshold(m.shininess);
  for (DWORD i = 0; i < vertexCount; ++i) {
    PcmVertex* v = blocks[i].vertex;
    const DWORD k = blocks[i].index;
    if (perVertexMaterial) {
      m = vertexMaterial(face, pcm, k);
      if (perVertexShininess) t = indexThreshold(m.shininess);
    }
    const float am = m.colorIndexes[0], dm = m.colorIndexes[1], sm = m.colorIndexes[2];
    const float shininess = m.shininess;
    const Vec3 n = normalOf(sources, pcm, ogl, v, k);
    const GLfloat* position = positionOf(sources, v);
    const bool infinite = atInfinity(sources, position);
    const Vec3 viewer = viewerAt(pcm, ogl, position);
    float diffuse = 0.0f;
    float specular = 0.0f;
    for (int li = 0; li < lights.count; ++li) {
      const RunLight& light = lights.list[li];
      Vec3 l;
      float factor;
      if (!lightAt(light, position, infinite, &l, &factor)) continue;
      const float nl = dot(n, l);
      if (!(nl > 0.0f)) continue;
      diffuse += dl[li] * nl * factor;
      const float x = halfCosine(light, n, l, viewer, infinite);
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
        specular += sl[li] * f * factor;
      }
    }
    if (specular > 1.0f) specular = 1.0f;
    float index = am + specular * (sm - am) + (1.0f - specular) * diffuse * (dm - am);
    if (index >= sm) index = sm;
    v->colorIndex = index;
  }
  return 0;
}
