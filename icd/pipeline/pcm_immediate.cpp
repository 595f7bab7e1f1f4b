// The software vertex path's glBegin and glEnd, and the cache operations:
// the flushes, completion, the current values, the entry copies and the
// colour-material apply.
#include "pipeline/pcm_immediate.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "core/icd_internal.h"
#include "core/ogl_command.h"
#include "core/ogl_error.h"
#include "pipeline/pcm_cache_write.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_hand_off.h"
#include "saturating_int.h"

namespace {

// The given bits completion looks at: x and y, normal, colour, index, s,
// edge flag and every material component. z, w, alpha, t, r and q need no
// completion: an entry that lacks them holds their defaults.
constexpr DWORD kCompletionMask = 0x3FFE319;

// What an entry holds after completion, for the groups the batch gave: the
// whole group (colour with alpha, all four texture coordinates).
DWORD completedGroups(DWORD anyGiven) {
  DWORD bits = anyGiven & (PCM_GIVEN_NORMAL | PCM_GIVEN_INDEX | PCM_GIVEN_EDGE_FLAG | PCM_GIVEN_MATERIALS);
  if ((anyGiven & (PCM_GIVEN_RGB | PCM_GIVEN_ALPHA)) != 0) bits |= PCM_GIVEN_RGB | PCM_GIVEN_ALPHA;
  if ((anyGiven & PCM_GIVEN_TEXCOORDS) != 0) bits |= PCM_GIVEN_TEXCOORDS;
  return bits;
}

template <typename T>
void assign(T& to, const T& from) {
  if constexpr (std::is_array_v<T>) {
    std::copy(std::begin(from), std::end(from), std::begin(to));
  } else {
    to = from;
  }
}

void assign(std::span<GLfloat> to, std::span<const GLfloat> from) { std::copy(from.begin(), from.end(), to.begin()); }

// Completion of one group in entries 0 to last: entry 0 from the current
// value when it lacks the group, every later entry from the one before.
template <typename At, typename Current>
void completeGroup(const PcmVertexCache& cache, DWORD bit, DWORD last, At at, const Current& current) {
  if ((cache.given[0] & bit) == 0) assign(at(0), current);
  for (DWORD k = 1; k <= last; ++k) {
    if ((cache.given[k] & bit) == 0) assign(at(k), at(k - 1));
  }
}

// The material of a face: the front one, or the back one.
PcmMaterial& faceMaterial(OglContext* ogl, int face) {
  return face == PCM_FACE_FRONT ? ogl->lighting.base.frontMaterial : ogl->lighting.base.backMaterial;
}
PcmMaterial* cacheMaterials(PcmVertexCache& cache, int face) {
  return face == PCM_FACE_FRONT ? cache.frontMaterials : cache.backMaterials;
}
DWORD givenBit(const PcmMaterialComponent& component, int face) {
  return face == PCM_FACE_FRONT ? component.frontBit : component.frontBit << PCM_GIVEN_BACK_SHIFT;
}
// The primitive-state bit of a face's colour material.
DWORD trackedFace(int face) { return face == PCM_FACE_FRONT ? PCM_PRIMSTATE_CM_FRONT : PCM_PRIMSTATE_CM_BACK; }
constexpr int kFaces[] = {PCM_FACE_FRONT, PCM_FACE_BACK};

// Whether colour material, as features and primitiveState say, tracks the
// component of the face.
bool tracks(DWORD features, DWORD primitiveState, const PcmMaterialComponent& component, int face) {
  return (features & PCM_FEATURE_COLOR_MATERIAL) != 0 && (primitiveState & trackedFace(face)) != 0 &&
         (primitiveState & component.trackedBit) != 0;
}

// The colour into the components colour material tracks.
void trackColor(OglContext* ogl, DWORD features, DWORD primitiveState, const GLfloat* color) {
  for (int face : kFaces) {
    for (const PcmMaterialComponent& component : kPcmMaterialComponents) {
      if (tracks(features, primitiveState, component, face)) {
        assign(component.of(faceMaterial(ogl, face)), std::span<const GLfloat>(color, 4));
      }
    }
  }
}

// The last entry that holds anything: the entry being filled when it has
// attributes, else the last vertex; false when there is none.
bool lastEntry(const PcmVertexCache& cache, DWORD& last) {
  if (cache.given[cache.count] != 0) {
    last = cache.count;
    return true;
  }
  if (cache.count == 0) return false;
  last = cache.count - 1;
  return true;
}

// The current values from entry b, for the groups the batch gave.
void updateCurrentValuesFrom(IcdContext* context, DWORD b) {
  PcmVertexCache& cache = *context->pcm->cache;
  OglContext* ogl = context->ogl;
  OglCurrentState& current = ogl->current;
  const DWORD any = cache.anyGiven;
  const DWORD features = context->pcm->features;
  const DWORD primitiveState = context->pcm->primitiveState;
  if ((any & PCM_GIVEN_NORMAL) != 0) assign(current.currentNormal, cache.normals[b]);
  if ((any & (PCM_GIVEN_RGB | PCM_GIVEN_ALPHA)) != 0) {
    assign(current.currentColor, cache.colors[b]);
    trackColor(ogl, features, primitiveState, current.currentColor);
  }
  if ((any & PCM_GIVEN_INDEX) != 0) current.currentIndex = qlSaturatingInt32(cache.indexes[b]);
  if ((any & PCM_GIVEN_TEXCOORDS) != 0) assign(current.currentTexCoord, cache.texCoords[b]);
  if ((any & PCM_GIVEN_EDGE_FLAG) != 0) current.currentEdgeFlag = static_cast<BYTE>(cache.edgeFlags[b]);
  if ((any & PCM_GIVEN_MATERIALS) == 0) return;
  for (int face : kFaces) {
    for (const PcmMaterialComponent& component : kPcmMaterialComponents) {
      if ((any & givenBit(component, face)) == 0 || tracks(features, primitiveState, component, face)) continue;
      assign(component.of(faceMaterial(ogl, face)), component.of(cacheMaterials(cache, face)[b]));
    }
  }
}

// Back to no entries: count, the first given word and both masks.
void resetEntries(PcmVertexCache& cache) {
  cache.count = 0;
  cache.given[0] = 0;
  cache.allGiven = 0xFFFFFFFF;
  cache.anyGiven = 0;
}

// Back to the empty cache with no primitive.
void resetAll(PcmVertexCache& cache) {
  resetEntries(cache);
  cache.primitive = PCM_NO_PRIMITIVE;
  cache.ended = 0;
  cache.open = 0;
  cache.continued = 0;
  cache.loopPending = 0;
}

// What a full cache keeps: its last `kept` entries, moved to the entries
// from `first` on (none: the cache starts afresh). Each keeps the groups
// completion gave it, so that the next batch does not fill them again from
// values that have moved on.
void keepLast(PcmVertexCache& cache, DWORD first, DWORD n, DWORD kept) {
  if (kept == 0) {
    resetEntries(cache);
    return;
  }
  const DWORD completed = completedGroups(cache.anyGiven);
  for (DWORD k = 0; k < kept; ++k) {
    _qlPcm_copyCacheEntry(cache, n - kept + k, first + k);
    cache.given[first + k] |= completed;
  }
  cache.count = first + kept;
}

// The first vertex of a line loop that a full cache splits, kept to close
// the loop at glEnd: with what entry 0 holds after completion, and the
// current values for what the batch did not give.
void saveLoopVertex(IcdContext* context) {
  PcmVertexCache& cache = *context->pcm->cache;
  OglContext* ogl = context->ogl;
  const OglCurrentState& current = ogl->current;
  PcmSavedVertex& saved = cache.savedLoopVertex;
  const DWORD given = cache.given[0] | completedGroups(cache.anyGiven);
  assign(saved.position, cache.positions[0]);
  assign(saved.normal, (given & PCM_GIVEN_NORMAL) != 0 ? cache.normals[0] : current.currentNormal);
  assign(saved.color, (given & PCM_GIVEN_RGB) != 0 ? cache.colors[0] : current.currentColor);
  saved.index = (given & PCM_GIVEN_INDEX) != 0 ? cache.indexes[0] : static_cast<GLfloat>(current.currentIndex);
  assign(saved.texCoord, (given & PCM_GIVEN_S) != 0 ? cache.texCoords[0] : current.currentTexCoord);
  saved.edgeFlag = (given & PCM_GIVEN_EDGE_FLAG) != 0 ? cache.edgeFlags[0] : current.currentEdgeFlag;
  saved.frontMaterial = ogl->lighting.base.frontMaterial;
  saved.backMaterial = ogl->lighting.base.backMaterial;
  for (int face : kFaces) {
    PcmMaterial& to = face == PCM_FACE_FRONT ? saved.frontMaterial : saved.backMaterial;
    for (const PcmMaterialComponent& component : kPcmMaterialComponents) {
      if ((given & givenBit(component, face)) != 0) {
        assign(component.of(to), component.of(cacheMaterials(cache, face)[0]));
      }
    }
  }
  saved.given = given;
}

// The saved first vertex again, through the float writers, to close a split
// line loop.
void resubmitLoopVertex(IcdContext* context) {
  PcmVertexCache& cache = *context->pcm->cache;
  PcmSavedVertex v = cache.savedLoopVertex;
  const DWORD g = v.given;
  if ((g & PCM_GIVEN_ALPHA) != 0) {
    _qlPcm_putColor(cache, v.color[0], v.color[1], v.color[2], v.color[3], PCM_GIVEN_RGB | PCM_GIVEN_ALPHA);
  } else if ((g & PCM_GIVEN_RGB) != 0) {
    _qlPcm_putColor(cache, v.color[0], v.color[1], v.color[2], 1.0f, PCM_GIVEN_RGB);
  }
  if ((g & PCM_GIVEN_NORMAL) != 0) _qlPcm_putNormal(cache, v.normal[0], v.normal[1], v.normal[2]);
  if ((g & PCM_GIVEN_INDEX) != 0) _qlPcm_putIndex(cache, v.index);
  if ((g & PCM_GIVEN_EDGE_FLAG) != 0) _qlPcm_putEdgeFlag(cache, v.edgeFlag);
  if ((g & PCM_GIVEN_TEXCOORDS) != 0) {
    const int n = _qlPcm_texCoordsGiven(g);
    _qlPcm_putTexCoord(cache, v.texCoord[0], n > 1 ? v.texCoord[1] : 0.0f, n > 2 ? v.texCoord[2] : 0.0f,
                       n > 3 ? v.texCoord[3] : 1.0f, PCM_GIVEN_TEXCOORDS_OF[n]);
  }
  for (int face : kFaces) {
    PcmMaterial& from = face == PCM_FACE_FRONT ? v.frontMaterial : v.backMaterial;
    for (const PcmMaterialComponent& component : kPcmMaterialComponents) {
      if ((g & givenBit(component, face)) != 0) _qlPcm_putMaterial(cache, face, component, component.of(from).data());
    }
  }
  const GLfloat* p = v.position;
  if ((g & PCM_GIVEN_W) != 0) {
    _qlPcm_putVertex(context, cache, p[0], p[1], p[2], p[3], PCM_GIVEN_XY | PCM_GIVEN_Z | PCM_GIVEN_W);
  } else if ((g & PCM_GIVEN_Z) != 0) {
    _qlPcm_putVertex(context, cache, p[0], p[1], p[2], 1.0f, PCM_GIVEN_XY | PCM_GIVEN_Z);
  } else {
    _qlPcm_putVertex(context, cache, p[0], p[1], 0.0f, 1.0f, PCM_GIVEN_XY);
  }
}

}  // namespace

void _qlPcm_softwareBegin(GLenum mode) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DiPublicContext* di = context->diPublic;
  // A change since the Begin was installed: the validating Begin takes the
  // call, and hands it to whichever Begin the state now asks for.
  if ((di->stateFlags & DI_STATE_DIRTY) != 0) {
    di->begin(mode);
    return;
  }
  if (_qlOgl_insideBegin(context)) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return;
  }
  if (mode > GL_POLYGON) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  PcmVertexCache& cache = *context->pcm->cache;
  // Attributes or stray vertices cached outside glBegin and glEnd.
  if (cache.anyGiven != 0 || cache.ended != 0 || cache.given[0] != 0) _qlPcm_flushCache(context);
  di->stateFlags |= DI_STATE_IN_BEGIN;
  cache.currentCapacity = cache.capacity[mode];
  cache.primitive = mode;
  cache.open = 1;
  cache.continued = 0;
}

void _qlPcm_end() {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  if (!_qlOgl_insideBegin(context)) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return;
  }
  PcmVertexCache& cache = *context->pcm->cache;
  // Set before a split line loop's closing vertex goes in, so that a full
  // cache it causes knows the primitive is ending.
  cache.ended = 1;
  if (cache.loopPending != 0) {
    if (cache.primitive == GL_POLYGON) {
      cache.loopPending = 0;
    } else {
      resubmitLoopVertex(context);
    }
  }
  _qlPcm_flushCache(context);
  context->diPublic->stateFlags &= ~DI_STATE_IN_BEGIN;
}

void _qlPcm_flushCache(IcdContext* context) {
  PcmVertexCache& cache = *context->pcm->cache;
  // Attributes given after the last vertex count for the batch's masks.
  const DWORD pending = cache.given[cache.count];
  if (pending != 0) {
    cache.anyGiven |= pending;
    cache.allGiven &= pending;
    if (cache.count < PCM_CACHE_ENTRIES) cache.given[cache.count + 1] = 0;
  }
  const bool kept = cache.open != 0 && cache.ended == 0;
  if (((cache.allGiven ^ cache.anyGiven) & kCompletionMask) != 0) {
    _qlPcm_completeVertices(context);
    // Vertices the cache keeps (a flush inside glBegin) hold what completion
    // gave them: the current values move on to the attributes given since.
    if (kept) {
      const DWORD completed = completedGroups(cache.anyGiven);
      for (DWORD k = 0; k < cache.count; ++k) cache.given[k] |= completed;
    }
  }
  if (_qlOgl_insideBegin(context) && cache.ended != 0) _qlPcm_flushToPipeline(context);
  if (cache.loopPending != 0 && cache.ended != 0) {
    cache.loopPending = 0;
    // The closing vertex of a split line loop does not become current.
    if (cache.primitive == GL_LINE_STRIP && cache.count > 0) {
      cache.count -= 1;
      cache.given[cache.count] = 0;
    }
  }
  _qlPcm_updateCurrentValues(context);
  if (!kept) resetAll(cache);
}

void _qlPcm_flushPrimitive(IcdContext* context) {
  PcmVertexCache& cache = *context->pcm->cache;
  if (cache.open == 0 || cache.primitive >= static_cast<DWORD>(PCM_GL_PRIMITIVES)) {
    // Stray vertices outside glBegin/glEnd: dropped as any flush outside a
    // primitive drops them, so the cache never grows past its entries;
    // their attributes still become current.
    _qlPcm_flushCache(context);
    return;
  }
  const DWORD n = cache.count;
  if (cache.allGiven != cache.anyGiven) _qlPcm_completeVertices(context);
  // Hands the batch over, takes the current values as if it held its first
  // `used` entries, and keeps its last `kept`.
  auto split = [context, &cache, n](DWORD used, DWORD kept) {
    _qlPcm_flushToPipeline(context);
    cache.count = used;
    _qlPcm_updateCurrentValues(context);
    keepLast(cache, 0, n, kept);
  };
  switch (cache.primitive) {
    case GL_POINTS:
      split(n, 0);
      break;
    case GL_LINES:
      split(n & ~DWORD{1}, n & 1);
      break;
    case GL_LINE_LOOP:
      cache.loopPending = 1;
      cache.primitive = GL_LINE_STRIP;
      _qlPcm_flushToPipeline(context);
      _qlPcm_updateCurrentValues(context);
      saveLoopVertex(context);
      keepLast(cache, 0, n, 1);
      break;
    case GL_LINE_STRIP:
      if (cache.ended != 0) {
        // The closing vertex of a split line loop filled the cache: nothing
        // goes on, and the vertex before it gives the current values.
        _qlPcm_flushToPipeline(context);
        updateCurrentValuesFrom(context, n - 2);
        resetEntries(cache);
      } else {
        split(n, 1);
      }
      break;
    case GL_TRIANGLES:
      split(n - n % 3, n % 3);
      break;
    case GL_TRIANGLE_STRIP:
      // 254 triangles: an even count, so the two kept vertices keep the
      // winding.
      split(n - 2, 2);
      break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
      // The centre (the polygon's first vertex) stays in entry 0; the
      // current values wait for the end.
      if (cache.primitive == GL_POLYGON) cache.loopPending = 1;
      _qlPcm_flushToPipeline(context);
      keepLast(cache, 1, n, 1);
      break;
    case GL_QUADS:
      split(n - n % 4, n % 4);
      break;
    case GL_QUAD_STRIP:
      split(n - n % 2 - 2, 2 + n % 2);
      break;
    default:
      break;
  }
  cache.continued = 1;
  cache.given[cache.count] = 0;
}

void _qlPcm_completeVertices(IcdContext* context) {
  PcmVertexCache& cache = *context->pcm->cache;
  OglContext* ogl = context->ogl;
  const OglCurrentState& current = ogl->current;
  DWORD last;
  if (!lastEntry(cache, last)) return;
  const DWORD any = cache.anyGiven;
  if ((any & PCM_GIVEN_NORMAL) != 0) {
    completeGroup(cache, PCM_GIVEN_NORMAL, last, [&](DWORD k) -> GLfloat(&)[3] { return cache.normals[k]; },
                  current.currentNormal);
  }
  if ((any & (PCM_GIVEN_RGB | PCM_GIVEN_ALPHA)) != 0) {
    completeGroup(cache, PCM_GIVEN_RGB, last, [&](DWORD k) -> GLfloat(&)[4] { return cache.colors[k]; },
                  current.currentColor);
  }
  if ((any & PCM_GIVEN_INDEX) != 0) {
    completeGroup(cache, PCM_GIVEN_INDEX, last, [&](DWORD k) -> GLfloat& { return cache.indexes[k]; },
                  static_cast<GLfloat>(current.currentIndex));
  }
  if ((any & PCM_GIVEN_TEXCOORDS) != 0) {
    completeGroup(cache, PCM_GIVEN_S, last, [&](DWORD k) -> GLfloat(&)[4] { return cache.texCoords[k]; },
                  current.currentTexCoord);
  }
  if ((any & PCM_GIVEN_EDGE_FLAG) != 0) {
    completeGroup(cache, PCM_GIVEN_EDGE_FLAG, last, [&](DWORD k) -> DWORD& { return cache.edgeFlags[k]; },
                  static_cast<DWORD>(current.currentEdgeFlag));
  }
  if ((any & PCM_GIVEN_MATERIALS) == 0) return;
  for (int face : kFaces) {
    PcmMaterial* materials = cacheMaterials(cache, face);
    PcmMaterial& currentMaterial = faceMaterial(ogl, face);
    for (const PcmMaterialComponent& component : kPcmMaterialComponents) {
      const DWORD bit = givenBit(component, face);
      if ((any & bit) == 0) continue;
      completeGroup(cache, bit, last, [&](DWORD k) { return component.of(materials[k]); },
                    component.of(currentMaterial));
    }
  }
}

void _qlPcm_updateCurrentValues(IcdContext* context) {
  const PcmVertexCache& cache = *context->pcm->cache;
  DWORD last;
  if (cache.anyGiven == 0 || !lastEntry(cache, last)) return;
  updateCurrentValuesFrom(context, last);
}

void _qlPcm_copyCacheEntry(PcmVertexCache& cache, DWORD from, DWORD to) {
  assign(cache.positions[to], cache.positions[from]);
  assign(cache.normals[to], cache.normals[from]);
  assign(cache.colors[to], cache.colors[from]);
  cache.indexes[to] = cache.indexes[from];
  assign(cache.texCoords[to], cache.texCoords[from]);
  cache.frontMaterials[to] = cache.frontMaterials[from];
  cache.backMaterials[to] = cache.backMaterials[from];
  cache.edgeFlags[to] = cache.edgeFlags[from];
  cache.given[to] = cache.given[from];
}

void _qlPcm_copyFanCentre(IcdContext* context, DWORD to) {
  PcmVertexCache& cache = *context->pcm->cache;
  if (cache.primitive == GL_TRIANGLE_FAN) _qlPcm_copyCacheEntry(cache, 0, to);
}

void _qlPcm_applyColorMaterial(IcdContext* context, DWORD features, DWORD primitiveState) {
  _qlPcm_flushCache(context);
  OglContext* ogl = context->ogl;
  trackColor(ogl, features, primitiveState, ogl->current.currentColor);
}
