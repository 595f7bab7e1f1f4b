// The batch of a flushed primitive: one header per triangle, quad, strip
// member or fan member, or one for a whole point set, line set, line strip,
// line loop or polygon; then the vertex data the batch adds, and the run.
#include "pipeline/pcm_hand_off.h"

#include <atomic>

namespace {

std::atomic<PcmHandOffObserver> g_observer{nullptr};

// The headers of one GL primitive type: the fewest vertices it draws with,
// and for the kinds cut into members the vertices each takes and the stride
// between them (0 for the kinds one header holds whole).
struct BatchShape {
  DWORD minimum;
  DWORD perMember;
  DWORD stride;
};
// clang-format off
constexpr BatchShape kShapes[PCM_GL_PRIMITIVES] = {
    {1, 0, 0},  // GL_POINTS
    {2, 0, 0},  // GL_LINES
    {2, 0, 0},  // GL_LINE_LOOP
    {2, 0, 0},  // GL_LINE_STRIP
    {3, 3, 3},  // GL_TRIANGLES
    {3, 3, 1},  // GL_TRIANGLE_STRIP
    {3, 3, 2},  // GL_TRIANGLE_FAN: fan blocks V(j+1), V0, V(j+2)
    {4, 4, 4},  // GL_QUADS
    {4, 4, 2},  // GL_QUAD_STRIP: quad-strip blocks V(2j), V(2j+1), V(2j+3), V(2j+2) in fours
    {3, 0, 0},  // GL_POLYGON
};
// clang-format on

// The members of a batch of v vertices, and the vertices they use.
DWORD memberCount(DWORD type, DWORD v) {
  switch (type) {
    case GL_TRIANGLES: return v / 3;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN: return v - 2;
    case GL_QUADS: return v / 4;
    case GL_QUAD_STRIP: return v / 2 - 1;
    default: return 1;
  }
}

}  // namespace

void _qlPcm_flushToPipeline(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  const PcmVertexCache& cache = *pcm->cache;
  PcmHandOffObserver observer = g_observer.load(std::memory_order_relaxed);
  if (observer != nullptr) observer(context, cache);

  const DWORD type = cache.primitive;
  if (type >= PCM_GL_PRIMITIVES) return;
  const BatchShape shape = kShapes[type];
  DWORD v = cache.count;
  if (v < shape.minimum) return;

  const DWORD kind = PCM_PRIM_KIND_OF_MODE[type];
  PcmPrimHeader* headers = pcm->primHeaders;
  DWORD count = 1;
  if (shape.perMember == 0) {
    if (type == GL_LINES) v &= ~DWORD{1};
    DWORD flags = kind;
    if ((type == GL_LINE_STRIP || type == GL_POLYGON) && cache.continued != 0) flags |= PCM_PRIM_CONTINUED;
    headers[0] = PcmPrimHeader{pcm->sequentialBlocks, v, type, flags, 0};
  } else {
    count = memberCount(type, v);
    PcmVertexPtrBlock* from = type == GL_TRIANGLE_FAN    ? pcm->fanBlocks
                              : type == GL_QUAD_STRIP    ? pcm->quadStripBlocks
                                                         : pcm->sequentialBlocks;
    // Quad-strip member j starts at block 2j: vertices 2j, 2j + 1, 2j + 3,
    // 2j + 2 for even j, and for odd j (across two fours) 2j + 1, 2j,
    // 2j + 2, 2j + 3, the reversed winding that 0x800 makes up for.
    const bool alternate = type == GL_TRIANGLE_STRIP || type == GL_QUAD_STRIP;
    for (DWORD j = 0; j < count; ++j) {
      DWORD flags = kind;
      if (alternate && (j & 1) != 0) flags |= PCM_PRIM_REVERSED;
      headers[j] = PcmPrimHeader{from + j * shape.stride, shape.perMember, type, flags, 0};
    }
    // The vertices the members use.
    if (type == GL_TRIANGLES) v = 3 * count;
    if (type == GL_QUADS) v = 4 * count;
    if (type == GL_QUAD_STRIP) v = 2 * count + 2;
  }
  if ((type == GL_LINE_LOOP || type == GL_POLYGON) && cache.loopPending != 0) headers[0].flags |= PCM_PRIM_OPEN;

  const DWORD any = cache.anyGiven;
  DWORD data = pcm->baseVertexData;
  if ((any & (PCM_GIVEN_RGB | PCM_GIVEN_ALPHA)) != 0 && (pcm->mode & PCM_MODE_RGBA) != 0) {
    data |= VDF_RGBA_PER_VERTEX;
  } else if ((any & PCM_GIVEN_INDEX) != 0 && (pcm->mode & PCM_MODE_COLOR_INDEX) != 0) {
    data |= VDF_INDEX_PER_VERTEX;
  }
  // Edge flags mark the boundary edges of independent triangles, quads and
  // polygons; strips, fans and quad strips draw every edge whatever flags
  // they were given. A batch that gave no edge flag takes the current one:
  // a false one hides the edges of its polygons as a given one does.
  constexpr DWORD kFlagged = PCM_PRIM_TRIANGLES | PCM_PRIM_QUADS | PCM_PRIM_POLYGON;
  const bool edgeFlags = (any & PCM_GIVEN_EDGE_FLAG) != 0 || context->ogl->current.currentEdgeFlag == 0;
  if (edgeFlags && (headers[0].flags & kFlagged) != 0) data |= VDF_EDGE_FLAG_PER_VERTEX;
  if ((any & PCM_GIVEN_W) != 0 && (pcm->features & PCM_FEATURE_TEXCOORDS) != 0) data |= VDF_W_RECIPROCAL_PER_VERTEX;
  pcm->vertexData = data;
  pcm->addedVertexData = data & ~pcm->baseVertexData;

  PcmPrimHeader* first = headers;
  _qlPcm_runPipeline(v, pcm->sequentialBlocks, count, &first);
}

PcmHandOffObserver _qlPcm_observeHandOff(PcmHandOffObserver observer) { return g_observer.exchange(observer); }
