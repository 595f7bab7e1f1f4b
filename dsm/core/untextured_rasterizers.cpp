// The untextured post-transform rasterizers: the colour-index and RGBA
// emitters, their polygon-mode wrappers and the polygon outlines.
#include "core/untextured_rasterizers.h"

#include <bit>
#include <cmath>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/fragment_ops.h"
#include "core/selection_words.h"
#include "core/spool.h"
#include "core/state_writers.h"
#include "core/texture_tiling.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

namespace {

DWORD word(float value) { return std::bit_cast<DWORD>(value); }

// The window transform of one run: X is the GL window x minus 0.5, Y is 0.5
// minus the window y (the engine's rows run downward), Z the window depth in
// depth-buffer units; x and y within 1e-5 of a whole number are snapped to
// it.
struct WindowTransform {
  float cx;
  float cy;
  float sx;
  float sy;
  float zs;
  float zo;

  explicit WindowTransform(const DsmPrivateContext& r)
      : cx(static_cast<float>(r.viewportX) + r.viewportHalfWidth - 0.5f),
        cy(static_cast<float>(-r.viewportY) - r.viewportHalfHeight + 0.5f),
        sx(r.viewportHalfWidth),
        sy(-r.viewportHalfHeight),
        zs(r.depthHalfRange * 0.00390625f),
        zo(r.depthCentre * 0.00390625f) {}

  static float snap(float value, float whole) {
    constexpr DWORD kNear = 0x3727C5AC;  // 1e-5
    return word(std::fabs(whole - value)) < kNear ? whole : value;
  }

  void apply(const PcmVertex& v, float out[3]) const {
    const float x = v.nDCoord[0] * sx + cx;
    const float y = v.nDCoord[1] * sy + cy;
    out[0] = snap(x, std::trunc(x + 0.5f));
    out[1] = snap(y, std::trunc(y - 0.5f));
    out[2] = v.nDCoord[2] * zs + zo;
  }
};

// A writer of one rasterizer call: the page test before every group.
struct GroupWriter {
  DsmPrivateContext* record;
  DWORD* at;

  DWORD* group() {
    if (dsmInPageTail(at)) [[unlikely]] {
      at = dsmAdvance(record, at, false);
    }
    return at;
  }
  void put(DWORD header, DWORD value) {
    DWORD* p = group();
    p[0] = header;
    p[1] = value;
    at = p + 2;
  }
  void put3(DWORD header, float a, float b, float c) {
    DWORD* p = group();
    p[0] = header;
    p[1] = word(a);
    p[2] = word(b);
    p[3] = word(c);
    at = p + 4;
  }
  void put4(DWORD header, float a, float b, float c, float d) {
    DWORD* p = group();
    p[0] = header;
    p[1] = word(a);
    p[2] = word(b);
    p[3] = word(c);
    p[4] = word(d);
    at = p + 5;
  }
  // The end group and the padding, and the position stored back.
  void end() {
    put(QL_RASTER_END, 0);
    record->cmdPtr = dsmPadBatch(at);
  }
};

DWORD headerFlags(const PcmPipelineRun* run) {
  return run != nullptr && run->header != nullptr ? run->header->flags : 0;
}

// The engine takes a triangle's, a quad's or a polygon's edge flags, which
// decide the edges it outlines and the vertices it draws as points, from
// its edge-flag register, where the last vertex that brought one left it
// (of this context or another). A run outlined or drawn as points without
// flags of its own has every edge a boundary, and says so first.
void boundaryEdges(DsmPrivateContext* record, GroupWriter& w) {
  const DWORD primitive = record->currentPrimitive;
  const bool flagged = primitive == GL_TRIANGLES || primitive == GL_QUADS || primitive == GL_POLYGON;
  if (flagged && (record->rasterModeWord >> 30) != QL_RASTER_MODE_FILL &&
      (record->vdf & VDF_EDGE_FLAG_PER_VERTEX) == 0) {
    w.put(QL_RASTER_EDGE_FLAG, 1);
  }
}

void setPolygonMode(DsmPrivateContext* record, DWORD mode) {
  record->rasterModeWord = (record->rasterModeWord & 0x3FFFFFFF) | (mode << 30);
}

constexpr const char* kSpoolBegin[10] = {
    "B GL_POINTS\n",    "B GL_LINES\n",          "B GL_LINE_LOOP\n",     "B GL_LINE_STRIP\n", "B GL_TRIANGLES\n",
    "B GL_TRIANGLE_STRIP\n", "B GL_TRIANGLE_FAN\n", "B GL_QUADS\n", "B GL_QUAD_STRIP\n", "B GL_POLYGON\n",
};

void spoolVertex(const DsmPrivateContext* record, const PcmVertex& v, DWORD vdf) {
  const float* c = (vdf & VDF_RGBA_PER_VERTEX) != 0 ? v.color : record->validatedColor;
  _qlTalvorDSM_spoolLine4("C %g %g %g %g\n", c[0], c[1], c[2], c[3]);
  const float q = 1.0f / v.wReciprocal;
  if ((vdf & VDF_TEXTURE_PER_VERTEX) != 0) {
    _qlTalvorDSM_spoolLine4("T %g %g %g %g\n", v.texCoord[0] * q, v.texCoord[1] * q, v.texCoord[2] * q,
                            v.texCoord[3] * q);
  }
  if ((vdf & VDF_W_RECIPROCAL_PER_VERTEX) != 0) {
    _qlTalvorDSM_spoolLine4("V %g %g %g %g\n", v.nDCoord[0], v.nDCoord[1], v.nDCoord[2], q);
  } else {
    _qlTalvorDSM_spoolLine3("V %g %g %g\n", v.nDCoord[0], v.nDCoord[1], v.nDCoord[2]);
  }
}

unsigned countOf(INT vertexCount) { return vertexCount > 0 ? static_cast<unsigned>(vertexCount) : 0; }

// A point the clipper marked outside the view volume (edge flag 0): GL
// discards it whole, and the engine, which draws a point whatever its edge
// flag, never sees it.
bool clippedPoint(const DsmPrivateContext& record, const PcmVertex& v) {
  return record.currentPrimitive == GL_POINTS && (record.vdf & VDF_EDGE_FLAG_PER_VERTEX) != 0 && v.edgeFlag == 0;
}

// The colour-index emitter.
void indexEmitter(DsmPrivateContext* record, unsigned count, PcmVertexPtrBlock* blocks, PcmPipelineRun* run) {
  const WindowTransform transform(*record);
  GroupWriter w{record, record->cmdPtr};
  if ((headerFlags(run) & PCM_PRIM_CONTINUED) == 0) w.put(QL_RASTER_STIPPLE_RESTART, 2);
  w.put(QL_RASTER_MODE, record->rasterModeWord);
  boundaryEdges(record, w);
  w.put(QL_RASTER_BEGIN, record->currentPrimitive);

  const DWORD vdf = record->vdf;
  bool overlay = (record->featureFlags & QL_FEATURE_SOFT_IMAGE_OVERLAY) != 0;
  float overlayIndex = 0.0f;
  if (overlay) {
    IcdContext* context = _qlTalvorDSM_currentContext();
    overlay = context != nullptr && context->ogl != nullptr;
    if (overlay) overlayIndex = static_cast<float>((context->ogl->current.currentIndex & 0xF) * 17);
  }
  for (unsigned i = 0; i < count; ++i) {
    const PcmVertex& v = *blocks[i].vertex;
    if (clippedPoint(*record, v)) continue;
    float index = (vdf & VDF_INDEX_PER_VERTEX) != 0 ? v.colorIndex : record->validatedIndex;
    if ((vdf & VDF_FOG_FACTOR_PER_VERTEX) != 0) {
      DsmFragment fragment{};
      fragment.color[0] = index;
      fragment.values = record->spanValues.values;
      record->spanValues.values[DSM_SPAN_FOG] = v.fogInterpolant;
      dsmFragmentFogFactor(*record, fragment);
      dsmFragmentFog(*record, fragment);
      index = fragment.color[0];
    }
    if (overlay) index = overlayIndex;
    w.put3(QL_RASTER_COLOR3, 0.0f, 0.0f, index + 0.03125f);
    if ((vdf & VDF_EDGE_FLAG_PER_VERTEX) != 0) w.put(QL_RASTER_EDGE_FLAG, v.edgeFlag);
    float xyz[3];
    transform.apply(v, xyz);
    w.put3(QL_RASTER_VERTEX3, xyz[0], xyz[1], xyz[2]);
  }
  w.end();
}

// The fog factor a post-transform vertex carries to the board: GL_LINEAR's
// interpolant is the factor itself; GL_EXP's and GL_EXP2's is a base-2
// exponent (its square for GL_EXP2), which the factor takes the power of
// here, so that the board fogs every equation alike.
// lightingModeValue bits 30-28: the fog equation.
constexpr DWORD kLightingFogBits = 0x70000000;
constexpr DWORD kLightingFogExp = 0x20000000;
constexpr DWORD kLightingFogExp2 = 0x40000000;

float fogFactorOf(const DsmPrivateContext& record, float interpolant) {
  switch (record.lightingModeValue & kLightingFogBits) {
    case kLightingFogExp:
      return static_cast<float>(std::exp2(-std::abs(double{interpolant})));
    case kLightingFogExp2:
      return static_cast<float>(std::exp2(-double{interpolant} * interpolant));
    default:
      return interpolant;
  }
}

// One post-transform vertex, its colours those of `colourOf`.
DWORD* emitVertex(DsmPrivateContext* record, const PcmVertex& v, const PcmVertex& colourOf, DWORD vdf, bool debugTint,
                  DWORD* writePos) {
  GroupWriter w{record, writePos};
  if ((vdf & VDF_SPECULAR_RGB_PER_VERTEX) != 0) {
    const float* specular = colourOf.specularColor;
    w.put3(QL_RASTER_SPECULAR, specular[0], specular[1], specular[2]);
  }
  DWORD fog = 0;
  if ((vdf & VDF_FOG_FACTOR_PER_VERTEX) != 0) {
    const auto bits = std::bit_cast<std::int32_t>(fogFactorOf(*record, v.fogInterpolant));
    fog = bits > std::bit_cast<std::int32_t>(1.0f) ? word(1.0f) : bits < 0 ? 0 : static_cast<DWORD>(bits);
  }
  w.put(QL_RASTER_FOG, fog);
  const float* c = (vdf & VDF_RGBA_PER_VERTEX) != 0 ? colourOf.color : record->validatedColor;
  if (debugTint) {
    w.put4(QL_RASTER_COLOR4, 1.0f, c[1] * 0.5f, c[2] * 0.5f, c[3]);
  } else {
    w.put4(QL_RASTER_COLOR4, c[0], c[1], c[2], c[3]);
  }
  if ((vdf & VDF_TEXTURE_PER_VERTEX) != 0) {
    const float q = 1.0f / v.wReciprocal;
    w.put4(QL_RASTER_TEXCOORD, v.texCoord[0] * q, v.texCoord[1] * q, v.texCoord[2] * q, v.texCoord[3] * q);
  }
  if ((vdf & VDF_EDGE_FLAG_PER_VERTEX) != 0) w.put(QL_RASTER_EDGE_FLAG, v.edgeFlag);
  const float* xyz = v.windowCoord.asFloat;
  if ((vdf & VDF_W_RECIPROCAL_PER_VERTEX) != 0) {
    float wr = v.wReciprocal;
    if (std::bit_cast<std::int32_t>(wr) > 0) wr = 1.0f / wr;
    w.put4(QL_RASTER_VERTEX4, xyz[0] * wr, xyz[1] * wr, xyz[2] * wr, wr);
  } else {
    w.put3(QL_RASTER_VERTEX3, xyz[0], xyz[1], xyz[2]);
  }
  return w.at;
}

}  // namespace

// The RGBA emitter.
void dsmRgbaEmitter(DsmPrivateContext* record, unsigned count, PcmVertexPtrBlock* blocks, PcmPipelineRun* run) {
  const WindowTransform transform(*record);
  for (unsigned i = 0; i < count; ++i) transform.apply(*blocks[i].vertex, blocks[i].vertex->windowCoord.asFloat);

  GroupWriter w{record, record->cmdPtr};
  if ((headerFlags(run) & PCM_PRIM_CONTINUED) == 0) w.put(QL_RASTER_STIPPLE_RESTART, 2);
  w.put(QL_RASTER_MODE, record->rasterModeWord);
  boundaryEdges(record, w);
  const DWORD primitive = record->currentPrimitive;
  const bool grabbing = (record->softwareGeometryReasons & QL_REASON_FRAME_GRAB) != 0;
  if (grabbing && primitive < 10) _qlTalvorDSM_spoolText(kSpoolBegin[primitive]);

  // Filled, a quad goes out as the triangles it is split into; outlined or
  // as points it goes out whole, so that the engine draws its boundary
  // edges and the vertices that begin them, by their edge flags, and no
  // diagonal.
  const bool whole = (record->rasterModeWord >> 30) != QL_RASTER_MODE_FILL;
  const bool quads = primitive == GL_QUADS && !whole;
  const bool quadStrip = primitive == GL_QUAD_STRIP && !whole;
  if (quadStrip) {
    count &= ~1u;
    w.put(QL_RASTER_BEGIN, GL_TRIANGLE_STRIP);
  } else if (quads) {
    count &= ~3u;
  } else {
    w.put(QL_RASTER_BEGIN, primitive);
  }
  const DWORD vdf = record->vdf;
  const bool tint = (record->featureFlags & QL_FEATURE_DEBUG_TINT) != 0;
  // A flat-shaded quad is coloured by its last vertex, but it goes out as
  // two triangles (a fan, or two of a strip) each coloured by its own last
  // vertex: the first one's, the quad's third, takes the colour of the
  // fourth.
  const bool flatQuads = (quads || quadStrip) && (record->rmmf & RMMF_FLAT_SHADE) != 0;
  for (unsigned i = 0; i < count; ++i) {
    if (clippedPoint(*record, *blocks[i].vertex)) continue;
    if (quads && (i & 3) == 0) w.put(QL_RASTER_BEGIN, GL_TRIANGLE_FAN);
    const bool third = quads ? (i & 3) == 2 : (i & 1) == 0 && i >= 2;
    const PcmVertex& colour = flatQuads && third ? *blocks[i + 1].vertex : *blocks[i].vertex;
    w.at = emitVertex(record, *blocks[i].vertex, colour, vdf, tint, w.at);
    if (grabbing) spoolVertex(record, *blocks[i].vertex, vdf);
  }
  if (grabbing) _qlTalvorDSM_spoolText("E\n");
  w.end();
}

namespace {

using Emitter = void (*)(DsmPrivateContext*, unsigned, PcmVertexPtrBlock*, PcmPipelineRun*);

template <Emitter E, DWORD Mode>
void polygonMode(INT vertexCount, PcmVertexPtrBlock* blocks, PcmPipelineRun* run) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  setPolygonMode(record, Mode);
  E(record, countOf(vertexCount), blocks, run);
}

// The strips of a piece that continues or goes on elsewhere, without edge
// flags: the edge from the first vertex to the second belongs to an earlier
// run (a continued piece without vertices draws nothing).
template <Emitter E>
void outlineStrips(DsmPrivateContext* record, unsigned count, PcmVertexPtrBlock* blocks, PcmPipelineRun* run,
                   DWORD flags) {
  if ((flags & PCM_PRIM_CONTINUED) == 0) {
    E(record, count, blocks, run);
  } else if (count >= 1) {
    E(record, count - 1, blocks + 1, run);
    if ((flags & PCM_PRIM_OPEN) == 0) {
      PcmVertexPtrBlock closing[2] = {blocks[count - 1], blocks[0]};
      E(record, 2, closing, run);
    }
  }
}

// The same split where edge flags are 0, through a cursor of its own whose
// header says when the stipple runs on.
template <Emitter E>
void edgeFlagStrips(DsmPrivateContext* record, unsigned count, PcmVertexPtrBlock* blocks, PcmPipelineRun* run,
                    DWORD flags) {
  PcmPrimHeader header = *run->header;
  PcmPipelineRun local = *run;
  local.header = &header;
  unsigned start = (flags & PCM_PRIM_CONTINUED) != 0 ? 1 : 0;
  for (unsigned i = start; i < count; ++i) {
    if (blocks[i].vertex->edgeFlag != 0) continue;
    if (i > start) {
      E(record, i - start + 1, blocks + start, &local);
      header.flags |= PCM_PRIM_CONTINUED;
    }
    start = i + 1;
  }
  if (start < count) {
    E(record, count - start, blocks + start, &local);
    header.flags |= PCM_PRIM_CONTINUED;
    if ((flags & PCM_PRIM_OPEN) == 0) {
      PcmVertexPtrBlock closing[2] = {blocks[count - 1], blocks[0]};
      E(record, 2, closing, &local);
    }
  }
}

using StripsProc = void (*)(DsmPrivateContext*, unsigned, PcmVertexPtrBlock*, PcmPipelineRun*, DWORD);

// The outline of a polygon or line loop piece: a whole one is drawn in line
// mode by the engine; the pieces of one are drawn as line strips.
template <Emitter E, StripsProc Strips>
void outline(INT vertexCount, PcmVertexPtrBlock* blocks, PcmPipelineRun* run) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  const unsigned count = countOf(vertexCount);
  const DWORD flags = headerFlags(run);
  if ((flags & (PCM_PRIM_OPEN | PCM_PRIM_CONTINUED)) == 0) {
    setPolygonMode(record, QL_RASTER_MODE_LINES);
    E(record, count, blocks, run);
    return;
  }
  const DWORD saved = record->currentPrimitive;
  record->currentPrimitive = GL_LINE_STRIP;
  Strips(record, count, blocks, run, flags);
  record->currentPrimitive = saved;
}

}  // namespace

DWORD* dsmEmitRasterVertex(DsmPrivateContext* record, const PcmVertex* vertex, DWORD vdf, bool debugTint,
                           DWORD* writePos) {
  return emitVertex(record, *vertex, *vertex, vdf, debugTint, writePos);
}

DWORD* _qlTalvorDSM_emitRasterVertex(PcmVertex* vertex, DWORD vdfFlags, INT debugTint, DWORD* writePos) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || vertex == nullptr) return writePos;
  return dsmEmitRasterVertex(record, vertex, vdfFlags, debugTint != 0, writePos);
}

void _qlTalvorDSM_indexLightFogPointsLines(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr) indexEmitter(record, countOf(vertexCount), blocks, run);
}
void _qlTalvorDSM_indexLightFogPolygons(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  polygonMode<indexEmitter, QL_RASTER_MODE_FILL>(vertexCount, blocks, run);
}
void _qlTalvorDSM_indexLightFogPolygonLines(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  polygonMode<indexEmitter, QL_RASTER_MODE_LINES>(vertexCount, blocks, run);
}
void _qlTalvorDSM_indexLightFogPolygonPoints(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  polygonMode<indexEmitter, QL_RASTER_MODE_POINTS>(vertexCount, blocks, run);
}
void _qlTalvorDSM_indexLightFogOutline(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  outline<indexEmitter, outlineStrips<indexEmitter>>(vertexCount, blocks, run);
}
void _qlTalvorDSM_indexLightFogOutlineEdgeFlags(INT vertexCount, PcmVertexPtrBlock* blocks, INT,
                                                PcmPipelineRun* run) {
  outline<indexEmitter, edgeFlagStrips<indexEmitter>>(vertexCount, blocks, run);
}

void _qlTalvorDSM_dcRgbaPointsLines(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr) dsmRgbaEmitter(record, countOf(vertexCount), blocks, run);
}
void _qlTalvorDSM_dcRgbaPolygons(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  polygonMode<dsmRgbaEmitter, QL_RASTER_MODE_FILL>(vertexCount, blocks, run);
}
void _qlTalvorDSM_dcRgbaTiledTexture(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount,
                                     PcmPipelineRun* run) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  setPolygonMode(record, QL_RASTER_MODE_FILL);
  _qlTalvorDSM_drawTiledPrimitives(vertexCount, blocks, primitiveCount, run);
}
void _qlTalvorDSM_dcRgbaPolygonLines(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  polygonMode<dsmRgbaEmitter, QL_RASTER_MODE_LINES>(vertexCount, blocks, run);
}
void _qlTalvorDSM_dcRgbaPolygonPoints(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  polygonMode<dsmRgbaEmitter, QL_RASTER_MODE_POINTS>(vertexCount, blocks, run);
}
void _qlTalvorDSM_dcRgbaOutline(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  outline<dsmRgbaEmitter, outlineStrips<dsmRgbaEmitter>>(vertexCount, blocks, run);
}
void _qlTalvorDSM_dcRgbaOutlineEdgeFlags(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  outline<dsmRgbaEmitter, edgeFlagStrips<dsmRgbaEmitter>>(vertexCount, blocks, run);
}
