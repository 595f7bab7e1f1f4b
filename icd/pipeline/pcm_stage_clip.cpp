// The clip stages (slots 21 to 24). Each walks the primitives of its run
// and reports in the first header's clipResult how many leading primitives
// pass unchanged (n > 0), how many share an outside plane and are dropped
// (n < 0), or that the first one straddles a plane and was clipped (0, with
// the header now describing what is left; -1 when nothing is).
//
// The clip of one primitive visits the enabled user planes and then the
// view-volume planes, only those some vertex lies outside of. Points are
// marked (edge flag 0) and separate lines are cut in place; every other
// kind is clipped as a doubly linked vertex list, one plane at a time, and
// handed on as a new array of vertex pointers (polygonal kinds as a
// GL_POLYGON). New vertices lie on the plane with their attributes
// interpolated linearly in clip coordinates; everything a clip makes comes
// from the clip scratch, which the runner resets after the primitive is
// drawn.
#include <cstdint>
#include <cstring>

#include "core/ogl_error.h"
#include "icd/dsm_interface.h"
#include "pipeline/pcm_clip_codes.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_stages.h"

// One entry of the vertex list of a primitive being clipped.
struct PcmClipNode {
  PcmVertex* vertex;
  PcmClipNode* next;
  PcmClipNode* previous;
};

namespace {

constexpr DWORD kKindBits = 0x3FF;
constexpr DWORD kLineKinds = PCM_PRIM_LINES | PCM_PRIM_LINE_STRIP | PCM_PRIM_LINE_LOOP;
constexpr int kPlanes = 6;

// A clip ran out of memory (scratch and pool 1 both).
constexpr int kOutOfMemory = -2;

// What a clip needs of its batch, settled once per clipped primitive.
struct ClipSetup {
  PcmContext* pcm;
  const OglContext* ogl;
  bool homogeneous;         // clip coordinates carry w; else every w is 1
  bool userPlanes;          // new vertices get user-plane codes too
  bool perspectiveTexture;  // texture coordinates are interpolated over w
  bool flat;
  DWORD kind;       // the primitive's kind bit
  DWORD addedData;  // attribute groups a new vertex takes beyond the batch's
};

// One plane: its bit in vClipCodes (view volume) or mClipCodes (user), and
// which plane of its kind it is.
struct Plane {
  DWORD bit;
  bool user;
  int index;
};

bool outside(const PcmVertex* v, const Plane& plane) {
  return ((plane.user ? v->mClipCodes : v->vClipCodes) & plane.bit) != 0;
}

template <typename T>
T* carve(PcmContext* pcm, std::size_t count) {
  return static_cast<T*>(_qlPcm_scratchAlloc(pcm, count * sizeof(T), alignof(T)));
}

// The edge parameters along the edge from a to b (primitive order) where it
// meets the plane; +-0 denominators give 0.
GLfloat _qlPcm_clipEdgeHomogeneous(const PcmVertex* a, const PcmVertex* b, int plane) {
  const int axis = plane >> 1;
  const double ca = a->clipCoord[axis];
  const double cb = b->clipCoord[axis];
  const double wa = a->clipCoord[3];
  const double wb = b->clipCoord[3];
  double numerator;
  double denominator;
  if ((plane & 1) == 0) {  // c = -w
    numerator = -ca - wa;
    denominator = (cb - ca) + (wb - wa);
  } else {  // c = w
    numerator = ca - wa;
    denominator = (ca - cb) + (wb - wa);
  }
  if (denominator == 0.0) return 0.0f;
  return static_cast<GLfloat>(numerator / denominator);
}

GLfloat _qlPcm_clipEdgeAffine(const PcmVertex* a, const PcmVertex* b, int plane) {
  const int axis = plane >> 1;
  const double ca = a->clipCoord[axis];
  const double cb = b->clipCoord[axis];
  const double bound = (plane & 1) == 0 ? -1.0 : 1.0;
  // One end is inside and the other outside, so the ends differ.
  return static_cast<GLfloat>((bound - ca) / (cb - ca));
}

GLfloat _qlPcm_clipEdgeUserPlane(const PcmVertex* a, const PcmVertex* b, const GLfloat* plane) {
  auto value = [plane](const PcmVertex* v) {
    const GLfloat* c = v->clipCoord;
    return static_cast<double>(plane[0]) * c[0] + static_cast<double>(plane[1]) * c[1] +
           static_cast<double>(plane[2]) * c[2] + static_cast<double>(plane[3]) * c[3];
  };
  const double da = value(a);
  const double change = value(b) - da;
  if (change == 0.0) return 0.0f;
  return static_cast<GLfloat>(-da / change);
}

}  // namespace

void _qlPcm_interpolateVertex(const PcmVertex* a, const PcmVertex* b, PcmVertex* out, GLfloat t, DWORD vertexData,
                              bool perspectiveTexture) {
  // A parameter at or below zero takes the first end, and so does one that
  // is not a number (an end with no number, or at infinity), whatever its
  // sign bit: the sign of such a value depends only on how it was formed.
  if (!(t > 0.0f)) {
    *out = *a;
    return;
  }
  if (t >= 1.0f) {
    *out = *b;
    return;
  }
  const double s = t;
  auto lerp = [s](double from, double to) { return static_cast<GLfloat>(from + s * (to - from)); };
  for (int k = 0; k < 4; ++k) out->clipCoord[k] = lerp(a->clipCoord[k], b->clipCoord[k]);
  const GLfloat w = out->clipCoord[3];
  if ((vertexData & VDF_TEXTURE_PER_VERTEX) != 0) {
    if (perspectiveTexture) {
      // The coordinates are held over w: interpolate them undivided, then
      // divide by the new w.
      const double overA = a->wReciprocal != 0.0f ? 1.0 / static_cast<double>(a->wReciprocal) : 1.0;
      const double overB = b->wReciprocal != 0.0f ? 1.0 / static_cast<double>(b->wReciprocal) : 1.0;
      for (int k = 0; k < 4; ++k) {
        const double value = a->texCoord[k] * overA + s * (b->texCoord[k] * overB - a->texCoord[k] * overA);
        out->texCoord[k] = static_cast<GLfloat>(w != 0.0f ? value / w : value);
      }
    } else {
      for (int k = 0; k < 4; ++k) out->texCoord[k] = lerp(a->texCoord[k], b->texCoord[k]);
    }
  }
  if ((vertexData & VDF_SPECULAR_RGB_PER_VERTEX) != 0) {
    for (int k = 0; k < 3; ++k) out->specularColor[k] = lerp(a->specularColor[k], b->specularColor[k]);
  }
  if ((vertexData & VDF_FOG_FACTOR_PER_VERTEX) != 0) out->fogInterpolant = lerp(a->fogInterpolant, b->fogInterpolant);
  if ((vertexData & VDF_RGBA_PER_VERTEX) != 0) {
    for (int k = 0; k < 4; ++k) out->color[k] = lerp(a->color[k], b->color[k]);
  }
  if ((vertexData & VDF_INDEX_PER_VERTEX) != 0) out->colorIndex = lerp(a->colorIndex, b->colorIndex);
  if ((vertexData & VDF_W_RECIPROCAL_PER_VERTEX) != 0) {
    out->wReciprocal = w != 0.0f ? static_cast<GLfloat>(1.0 / static_cast<double>(w)) : 0.0f;
  }
}

namespace {

// The vertex where the edge from a to b (primitive order) meets the plane,
// into out (zero-filled by the caller), with its codes. Under flat shading
// a vertex made on a line takes the colour of the edge's second vertex, the
// one a flat line is drawn with.
void makeVertex(const ClipSetup& setup, const Plane& plane, const PcmVertex* a, const PcmVertex* b, PcmVertex* out) {
  GLfloat t;
  if (plane.user) {
    t = _qlPcm_clipEdgeUserPlane(a, b, setup.ogl->clipSpacePlanes[plane.index]);
  } else if (setup.homogeneous) {
    t = _qlPcm_clipEdgeHomogeneous(a, b, plane.index);
  } else {
    t = _qlPcm_clipEdgeAffine(a, b, plane.index);
  }
  _qlPcm_interpolateVertex(a, b, out, t, setup.pcm->vertexData | setup.addedData, setup.perspectiveTexture);
  out->vClipCodes =
      setup.homogeneous ? pcm_codes::codesAgainstW(out->clipCoord) : pcm_codes::codesAtUnitW<true>(out->clipCoord);
  if (setup.userPlanes) out->mClipCodes = pcm_codes::planeCodes(setup.ogl, out->clipCoord);
  if (setup.flat && (setup.kind & kLineKinds) != 0) {
    std::memcpy(out->color, b->color, sizeof out->color);
    out->colorIndex = b->colorIndex;
  }
}

// The vertex list of one primitive: a ring of nodes from head, and the free
// nodes. When the free nodes run out, more are carved.
struct ClipList {
  PcmClipNode* head = nullptr;
  DWORD length = 0;
  PcmClipNode* free = nullptr;
  DWORD grow = 0;  // nodes carved at a time
};

PcmClipNode* takeNode(PcmContext* pcm, ClipList& list) {
  if (list.free == nullptr) {
    PcmClipNode* nodes = carve<PcmClipNode>(pcm, list.grow);
    if (nodes == nullptr) return nullptr;
    for (DWORD i = 0; i < list.grow; ++i) nodes[i].next = i + 1 < list.grow ? &nodes[i + 1] : nullptr;
    list.free = nodes;
  }
  PcmClipNode* node = list.free;
  list.free = node->next;
  return node;
}

// The new vertex into the list after the node; false without memory.
bool insertAfter(const ClipSetup& setup, ClipList& list, PcmClipNode* at, PcmVertex* vertex) {
  if (vertex == nullptr) return false;
  PcmClipNode* node = takeNode(setup.pcm, list);
  if (node == nullptr) return false;
  node->vertex = vertex;
  node->previous = at;
  node->next = at->next;
  at->next->previous = node;
  at->next = node;
  ++list.length;
  return true;
}

// The vertex where the segment from the node to its successor crosses the
// plane, with the edge flag, into the list after the node; false without
// memory.
bool insertCrossing(const ClipSetup& setup, ClipList& list, const Plane& plane, PcmClipNode* at, DWORD edgeFlag) {
  auto* v = static_cast<PcmVertex*>(_qlPcm_scratchCalloc(setup.pcm, sizeof(PcmVertex), alignof(PcmVertex)));
  if (v == nullptr) return false;
  makeVertex(setup, plane, at->vertex, at->next->vertex, v);
  v->edgeFlag = edgeFlag;
  return insertAfter(setup, list, at, v);
}

void removeNode(ClipList& list, PcmClipNode* node) {
  if (--list.length == 0) {
    list.head = nullptr;
  } else {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    if (list.head == node) list.head = node->next;
  }
  node->next = list.free;
  list.free = node;
}

// The list of the header's vertices in block order, with as many free nodes
// again plus six; false without memory.
bool _qlPcm_clipListBuild(PcmContext* pcm, const PcmPrimHeader* header, ClipList& list) {
  const DWORD n = header->numVertices;
  list.grow = n + 6;
  PcmClipNode* nodes = carve<PcmClipNode>(pcm, 2 * static_cast<std::size_t>(n) + 6);
  if (nodes == nullptr) return false;
  for (DWORD i = 0; i < n; ++i) {
    nodes[i].vertex = header->blocks[i].vertex;
    nodes[i].next = &nodes[i + 1 < n ? i + 1 : 0];
    nodes[i].previous = &nodes[i > 0 ? i - 1 : n - 1];
  }
  list.head = n > 0 ? nodes : nullptr;
  list.length = n;
  for (DWORD i = n; i < 2 * n + 6; ++i) nodes[i].next = i + 1 < 2 * n + 6 ? &nodes[i + 1] : nullptr;
  list.free = &nodes[n];
  return true;
}

// What is left of the list, as the header's new blocks; false without
// memory. A polygonal primitive becomes a GL_POLYGON.
bool _qlPcm_clipListOutput(PcmContext* pcm, PcmPrimHeader* header, const ClipList& list) {
  header->numVertices = list.length;
  if (list.length == 0) return true;
  PcmVertexPtrBlock* blocks = carve<PcmVertexPtrBlock>(pcm, list.length);
  if (blocks == nullptr) return false;
  const PcmClipNode* node = list.head;
  for (DWORD i = 0; i < list.length; ++i, node = node->next) blocks[i] = PcmVertexPtrBlock{node->vertex, 0};
  header->blocks = blocks;
  if ((header->flags & PCM_PRIM_POLYGONAL) != 0) {
    header->mode = GL_POLYGON;
    header->flags = (header->flags & ~kKindBits) | PCM_PRIM_POLYGON;
  }
  return true;
}

// Points: those outside keep their place with edge flag 0, which the
// rasterizer skips.
void clipPoints(const ClipSetup& setup, PcmPrimHeader* header) {
  for (DWORD i = 0; i < header->numVertices; ++i) {
    PcmVertex* v = header->blocks[i].vertex;
    if (v->vClipCodes != 0 || (setup.userPlanes && v->mClipCodes != 0)) {
      v->edgeFlag = 0;
      setup.pcm->vertexData |= VDF_EDGE_FLAG_PER_VERTEX;
    }
  }
}

// Separate lines, segment by segment: an outside end is moved onto the
// plane; a segment wholly outside gets edge flag 0 on its first vertex and
// is not drawn.
void clipLines(const ClipSetup& setup, PcmPrimHeader* header, const Plane* planes, int planeCount) {
  for (int p = 0; p < planeCount; ++p) {
    const Plane& plane = planes[p];
    for (DWORD i = 0; i + 1 < header->numVertices; i += 2) {
      PcmVertex* a = header->blocks[i].vertex;
      PcmVertex* b = header->blocks[i + 1].vertex;
      if (a->edgeFlag == 0) continue;  // already dropped
      const bool aOut = outside(a, plane);
      const bool bOut = outside(b, plane);
      if (aOut && bOut) {
        a->edgeFlag = 0;
        setup.pcm->vertexData |= VDF_EDGE_FLAG_PER_VERTEX;
      } else if (aOut || bOut) {
        PcmVertex moved{};
        makeVertex(setup, plane, a, b, &moved);
        PcmVertex* target = aOut ? a : b;
        moved.edgeFlag = target->edgeFlag;
        *target = moved;
      }
    }
  }
}

// An open list (a line strip): a segment leaving the plane ends at a new
// vertex from which no segment starts; one entering starts at a new vertex
// with the edge flag of the outside vertex it replaces.
bool clipOpen(const ClipSetup& setup, ClipList& list, const Plane& plane) {
  PcmClipNode* current = list.head;
  const DWORD n = list.length;
  for (DWORD i = 0; i + 1 < n; ++i) {
    PcmClipNode* next = current->next;
    const bool aOut = outside(current->vertex, plane);
    const bool bOut = outside(next->vertex, plane);
    if (!aOut && bOut) {
      if (!insertCrossing(setup, list, plane, current, 0)) return false;
      setup.pcm->vertexData |= VDF_EDGE_FLAG_PER_VERTEX;
    } else if (aOut) {
      if (!bOut) {
        if (!insertCrossing(setup, list, plane, current, current->vertex->edgeFlag)) return false;
      }
      removeNode(list, current);
    }
    current = next;
  }
  if (outside(current->vertex, plane)) removeNode(list, current);
  return true;
}

// A closed list (a line loop or a polygonal primitive), the last vertex
// joined to the first. The first vertex goes only after the closing edge
// was handled.
bool clipClosed(const ClipSetup& setup, ClipList& list, const Plane& plane) {
  const bool polygonal = (setup.kind & PCM_PRIM_POLYGONAL) != 0;
  PcmClipNode* first = list.head;
  PcmClipNode* current = first;
  const DWORD n = list.length;
  bool dropFirst = false;
  for (DWORD i = 0; i < n; ++i) {
    PcmClipNode* next = current->next;
    const bool aOut = outside(current->vertex, plane);
    const bool bOut = outside(next->vertex, plane);
    if (!aOut && bOut) {
      // A polygon's edge along the plane is a boundary edge; a loop's
      // segment outside is not drawn.
      if (!insertCrossing(setup, list, plane, current, polygonal ? 1 : 0)) return false;
      if (!polygonal) setup.pcm->vertexData |= VDF_EDGE_FLAG_PER_VERTEX;
    } else if (aOut) {
      if (!bOut) {
        if (!insertCrossing(setup, list, plane, current, current->vertex->edgeFlag)) return false;
      }
      if (current == first) {
        dropFirst = true;
      } else {
        removeNode(list, current);
      }
    }
    current = next;
  }
  if (dropFirst) removeNode(list, first);
  return true;
}

// The block of the vertex whose colour a flat-shaded primitive of the kind
// is drawn with: the third vertex of a triangle, the fourth of a quad (the
// quad-strip blocks of odd members start one vertex on), the first of a
// polygon.
DWORD provokingBlock(DWORD flags) {
  switch (flags & kKindBits) {
    case PCM_PRIM_QUADS: return 3;
    case PCM_PRIM_QUAD_STRIP_QUAD: return (flags & PCM_PRIM_REVERSED) != 0 ? 3 : 2;
    case PCM_PRIM_POLYGON: return 0;
    default: return 2;
  }
}

// Clips one primitive against the user planes of userCodes and then the
// view-volume planes of viewCodes: 0, or kOutOfMemory.
int clipPrimitive(const ClipSetup& setup, PcmPrimHeader* header, DWORD viewCodes, DWORD userCodes) {
  PcmContext* pcm = setup.pcm;
  if ((pcm->vertexData & VDF_EDGE_FLAG_PER_VERTEX) == 0) {
    for (DWORD i = 0; i < header->numVertices; ++i) header->blocks[i].vertex->edgeFlag = 1;
  }
  Plane planes[2 * kPlanes];
  int planeCount = 0;
  for (int j = 0; j < kPlanes; ++j) {
    const DWORD bit = DWORD{1} << (PCM_CLIP_USER_SHIFT + j);
    if ((userCodes & bit) != 0) planes[planeCount++] = Plane{bit, true, j};
  }
  for (int k = 0; k < kPlanes; ++k) {
    const DWORD bit = DWORD{1} << k;
    if ((viewCodes & bit) != 0) planes[planeCount++] = Plane{bit, false, k};
  }

  if (setup.kind == PCM_PRIM_POINTS) {
    clipPoints(setup, header);
    return 0;
  }
  if (setup.kind == PCM_PRIM_LINES) {
    clipLines(setup, header, planes, planeCount);
    return 0;
  }

  ClipList list;
  if (!_qlPcm_clipListBuild(pcm, header, list)) return kOutOfMemory;
  const bool polygonal = (setup.kind & PCM_PRIM_POLYGONAL) != 0;
  GLfloat flatColor[4] = {};
  GLfloat flatIndex = 0;
  if (setup.flat && polygonal) {
    const PcmVertex* provoking = header->blocks[provokingBlock(header->flags)].vertex;
    std::memcpy(flatColor, provoking->color, sizeof flatColor);
    flatIndex = provoking->colorIndex;
  }
  const bool open = setup.kind == PCM_PRIM_LINE_STRIP;
  for (int p = 0; p < planeCount && list.length != 0; ++p) {
    const bool done = open ? clipOpen(setup, list, planes[p]) : clipClosed(setup, list, planes[p]);
    if (!done) return kOutOfMemory;
  }
  if (setup.flat && polygonal && list.length != 0) {
    std::memcpy(list.head->vertex->color, flatColor, sizeof flatColor);
    list.head->vertex->colorIndex = flatIndex;
  }
  return _qlPcm_clipListOutput(pcm, header, list) ? 0 : kOutOfMemory;
}

// The classification of a run and the clip of its first primitive when it
// straddles. Planes: the user planes are enabled (their codes are read and
// made); Homogeneous: always in clip coordinates, else only when the batch
// carries w.
template <bool Planes, bool Homogeneous>
int clipStage(DWORD primitiveCount, PcmPipelineRun* run) {
  PcmPrimHeader* first = run->header;
  std::int32_t n = first->clipResult;
  DWORD viewAny = 0;
  DWORD viewAll = 0xFFFF;
  DWORD userAny = 0;
  DWORD userAll = Planes ? 0xFFFF : 0;
  for (DWORD p = 0; p < primitiveCount; ++p) {
    const PcmPrimHeader& header = first[p];
    for (DWORD i = 0; i < header.numVertices; ++i) {
      const PcmVertex* v = header.blocks[i].vertex;
      viewAny |= v->vClipCodes;
      viewAll &= v->vClipCodes;
      if constexpr (Planes) {
        userAny |= v->mClipCodes;
        userAll &= v->mClipCodes;
      }
    }
    const DWORD any = viewAny | userAny;
    const bool sharedOutside = Planes ? viewAll != 0 && userAll != 0 : viewAll != 0;
    if (n == 0 && any != 0 && viewAll == 0 && userAll == 0) break;
    if (any == 0 && n >= 0) {
      ++n;
    } else if (sharedOutside && n <= 0) {
      --n;
    } else {
      break;
    }
    first->clipResult = n;
  }
  if (n != 0) return 0;

  PcmContext* pcm = run->pcm;
  const bool givenW = (pcm->cache->anyGiven & PCM_GIVEN_W) != 0;
  // Feedback gives every vertex's texture coordinates, texturing on or off;
  // the texture stage divides them by w for the module's rasterizers only.
  const bool feedback = (pcm->primitiveState & PCM_PRIMSTATE_FEEDBACK) != 0;
  const ClipSetup setup{
      pcm,
      run->icd->ogl,
      Homogeneous || givenW,
      Planes,
      (pcm->features & PCM_FEATURE_TEXCOORDS) != 0 && (pcm->mode & PCM_MODE_RENDER) != 0 &&
          (run->icd->dsmPublic->deviceFlags & DSM_DEVICE_DIVIDES_W) == 0 &&
          ((pcm->transformFlags & PCM_TRANSFORM_PROJECTIVE) != 0 || givenW),
      (pcm->primitiveState & PCM_PRIMSTATE_FLAT) != 0,
      first->flags & kKindBits,
      feedback ? VDF_TEXTURE_PER_VERTEX : DWORD{0},
  };
  // The codes of the first primitive alone.
  DWORD viewCodes = 0;
  DWORD userCodes = 0;
  for (DWORD i = 0; i < first->numVertices; ++i) {
    viewCodes |= first->blocks[i].vertex->vClipCodes;
    if constexpr (Planes) userCodes |= first->blocks[i].vertex->mClipCodes;
  }
  if (clipPrimitive(setup, first, viewCodes, userCodes) == kOutOfMemory) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    first->clipResult = -static_cast<std::int32_t>(primitiveCount);
    return 0;
  }
  first->clipResult = first->numVertices != 0 ? 0 : -1;
  return 0;
}

}  // namespace

// Slot 21: the view volume, homogeneous; 22: homogeneous when the batch
// carries w; 23 and 24: the same with the user planes first.
#define QL_PCM_CLIP_STAGE(name, planes, homogeneous)            \
  QL_PCM_STAGE_PROC(name) {                                     \
    (void)vertexCount;                                          \
    (void)blocks;                                               \
    return clipStage<planes, homogeneous>(primitiveCount, run); \
  }

QL_PCM_CLIP_STAGE(_qlPcm_stageClipVolumeProjective, false, true)
QL_PCM_CLIP_STAGE(_qlPcm_stageClipVolume, false, false)
QL_PCM_CLIP_STAGE(_qlPcm_stageClipPlanesProjective, true, true)
QL_PCM_CLIP_STAGE(_qlPcm_stageClipPlanes, true, false)
