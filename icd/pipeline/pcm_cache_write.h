// Writing the primitive cache: the float forms behind every attribute and
// vertex call, shared by the immediate entries, glArrayElement, the closing
// vertex of a split line loop and the vertex-block replay; and the table of
// material components with their given bits.
#pragma once

#include <span>

#include "core/icd_internal.h"
#include "gl/gl.h"
#include "icd/icd_context.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_immediate.h"

// The given bits of a back-material component are those of the front one
// shifted up by six.
inline constexpr int PCM_GIVEN_BACK_SHIFT = 6;

// One material component: its glMaterial name, its given bit for the front
// face, the primitive-state bit under which colour material tracks it (0 for
// none), and where it lies in a material.
struct PcmMaterialComponent {
  GLenum pname;
  DWORD frontBit;
  DWORD trackedBit;
  std::span<GLfloat> (*of)(PcmMaterial& material);
};

// In the order of the given bits.
inline constexpr PcmMaterialComponent kPcmMaterialComponents[] = {
    {GL_AMBIENT, PCM_GIVEN_FRONT_AMBIENT, PCM_PRIMSTATE_CM_AMBIENT,
     [](PcmMaterial& m) { return std::span<GLfloat>(m.ambient); }},
    {GL_DIFFUSE, PCM_GIVEN_FRONT_AMBIENT << 1, PCM_PRIMSTATE_CM_DIFFUSE,
     [](PcmMaterial& m) { return std::span<GLfloat>(m.diffuse); }},
    {GL_SPECULAR, PCM_GIVEN_FRONT_AMBIENT << 2, PCM_PRIMSTATE_CM_SPECULAR,
     [](PcmMaterial& m) { return std::span<GLfloat>(m.specular); }},
    {GL_EMISSION, PCM_GIVEN_FRONT_AMBIENT << 3, PCM_PRIMSTATE_CM_EMISSION,
     [](PcmMaterial& m) { return std::span<GLfloat>(m.emission); }},
    {GL_SHININESS, PCM_GIVEN_FRONT_AMBIENT << 4, 0, [](PcmMaterial& m) { return std::span<GLfloat>(&m.shininess, 1); }},
    {GL_COLOR_INDEXES, PCM_GIVEN_FRONT_AMBIENT << 5, 0,
     [](PcmMaterial& m) { return std::span<GLfloat>(m.colorIndexes); }},
};

// The given bits of 0 to 4 texture coordinates, and the coordinates a given
// word says were given (the highest of 0x1000, 0x800, 0x400, 0x200).
inline constexpr DWORD PCM_GIVEN_TEXCOORDS_OF[5] = {0, 0x200, 0x600, 0xE00, 0x1E00};
// The given bits of 2 to 4 coordinates of a position.
inline constexpr DWORD PCM_GIVEN_POSITION_OF[5] = {0, 0, PCM_GIVEN_XY, PCM_GIVEN_XY | PCM_GIVEN_Z,
                                                   PCM_GIVEN_XY | PCM_GIVEN_Z | PCM_GIVEN_W};
constexpr int _qlPcm_texCoordsGiven(DWORD given) {
  for (int n = 4; n > 0; --n) {
    if ((given & PCM_GIVEN_TEXCOORDS_OF[n] & ~PCM_GIVEN_TEXCOORDS_OF[n - 1]) != 0) return n;
  }
  return 0;
}

// The faces glMaterial names, as a mask.
inline constexpr int PCM_FACE_FRONT = 1;
inline constexpr int PCM_FACE_BACK = 2;

// The cache of the calling thread's current context; null without one.
inline PcmVertexCache* _qlPcm_currentCache() {
  IcdContext* context = _qlGlob_currentContext();
  return context != nullptr ? context->pcm->cache : nullptr;
}

// The attribute writers: entry `count`, with its given bits.
inline void _qlPcm_putColor(PcmVertexCache& cache, GLfloat r, GLfloat g, GLfloat b, GLfloat a, DWORD bits) {
  const DWORD entry = cache.count;
  GLfloat* out = cache.colors[entry];
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
  cache.given[entry] |= bits;
}
inline void _qlPcm_putNormal(PcmVertexCache& cache, GLfloat x, GLfloat y, GLfloat z) {
  const DWORD entry = cache.count;
  GLfloat* out = cache.normals[entry];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  cache.given[entry] |= PCM_GIVEN_NORMAL;
}
inline void _qlPcm_putIndex(PcmVertexCache& cache, GLfloat index) {
  const DWORD entry = cache.count;
  cache.indexes[entry] = index;
  cache.given[entry] |= PCM_GIVEN_INDEX;
}
// bits: 0x200, 0x600, 0xE00 or 0x1E00 for 1 to 4 components given.
inline void _qlPcm_putTexCoord(PcmVertexCache& cache, GLfloat s, GLfloat t, GLfloat r, GLfloat q, DWORD bits) {
  const DWORD entry = cache.count;
  GLfloat* out = cache.texCoords[entry];
  out[0] = s;
  out[1] = t;
  out[2] = r;
  out[3] = q;
  cache.given[entry] |= bits;
}
inline void _qlPcm_putEdgeFlag(PcmVertexCache& cache, DWORD flag) {
  const DWORD entry = cache.count;
  cache.edgeFlags[entry] = flag;
  cache.given[entry] |= PCM_GIVEN_EDGE_FLAG;
}
// One material component for the faces of the mask.
inline void _qlPcm_putMaterial(PcmVertexCache& cache, int faces, const PcmMaterialComponent& component,
                               const GLfloat* values) {
  const DWORD entry = cache.count;
  auto put = [&](PcmMaterial& material, DWORD bit) {
    std::span<GLfloat> out = component.of(material);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = values[i];
    cache.given[entry] |= bit;
  };
  if ((faces & PCM_FACE_FRONT) != 0) put(cache.frontMaterials[entry], component.frontBit);
  if ((faces & PCM_FACE_BACK) != 0) put(cache.backMaterials[entry], component.frontBit << PCM_GIVEN_BACK_SHIFT);
}

// Completes entry `count`, whose position is written, and moves on (bits:
// 0x1, 0x3 or 0x7 for 2 to 4 coordinates given); a full cache is flushed.
inline void _qlPcm_appendVertex(IcdContext* context, PcmVertexCache& cache, DWORD bits) {
  const DWORD entry = cache.count;
  cache.count = entry + 1;
  const DWORD given = cache.given[entry] | bits;
  cache.given[entry] = given;
  cache.allGiven &= given;
  cache.anyGiven |= given;
  if (cache.count == PCM_CACHE_ENTRIES) _qlPcm_flushPrimitive(context);
  cache.given[cache.count] = 0;
}

// The position of entry `count`, then the entry completed.
inline void _qlPcm_putVertex(IcdContext* context, PcmVertexCache& cache, GLfloat x, GLfloat y, GLfloat z, GLfloat w,
                             DWORD bits) {
  GLfloat* out = cache.positions[cache.count];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
  _qlPcm_appendVertex(context, cache, bits);
}
