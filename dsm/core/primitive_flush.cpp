// The per-primitive flush: each pending group rewritten from its shadow
// words for the primitive about to be drawn, in a fixed order.
#include "core/primitive_flush.h"

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"
#include "texture/texture_validation.h"

namespace {

constexpr DWORD kConstColorHeader = 0x08CB0038;

constexpr DWORD kRasterLinesBit = 0x2000;       // rasterControlValue: separate line segments
constexpr DWORD kGeometryBlendBit = 0x100;      // geometryModeValue
constexpr DWORD kGeometryLightingBit = 0x20;    // geometryModeValue: lighting
constexpr DWORD kGeometryTexLightBit = 0x1000;  // geometryModeValue: texture lighting
constexpr DWORD kConstColorBlendBit = 0x20;     // constColorControl
constexpr DWORD kPolygonEdgeBit = 0x4;          // polygonEdgeValue: filled polygon edges
constexpr DWORD kOutlinePolygons = 0x200;       // outlinePrimitiveMask: the polygon mode is GL_LINE
constexpr DWORD kFragmentTexLightBit = 0x2000000;
constexpr DWORD kVertexModeLineOffset = 0x20000;
constexpr DWORD kVertexModePointOffset = 0x40000;

// GL numbers GL_POINTS 0, GL_LINES 1, GL_LINE_LOOP 2, GL_LINE_STRIP 3 and GL_TRIANGLES 4, so a
// mode below this value is a point or line primitive.
constexpr GLenum kFirstTrianglePrimitive = GL_TRIANGLES;

// The words that depend on the primitive type: the raster control's line
// bit for separate line segments, and the polygon edge word's bit, clear
// only for an outlined GL_POLYGON.
bool separateLines(GLenum mode) { return mode == GL_LINES; }
bool filledEdges(const DsmPrivateContext* record, GLenum mode) {
  return mode != GL_POLYGON || (record->outlinePrimitiveMask & kOutlinePolygons) == 0;
}

// Needs lighting on in the geometry mode, an active texture and a GL context before the texture
// environment's mode is asked. A null ogl answers false here, so callers may pass di->ogl
// unchecked.
bool textureLightingOn(const DsmPrivateContext* record, const OglContext* ogl) {
  if ((record->geometryModeValue & kGeometryLightingBit) == 0 || record->textureActive == 0 || ogl == nullptr) {
    return false;
  }
  return dsmPrelightMode(ogl->texture.texEnvLightingMode);
}

// Texture lighting asks for software geometry only where the separate
// specular colour needs it.
void flushTextureLighting(DsmPrivateContext* record, DiPublicContext* di) {
  const bool on = textureLightingOn(record, di->ogl);
  if (on) {
    record->geometryModeValue |= kGeometryTexLightBit;
    record->fragmentEnableValue |= kFragmentTexLightBit;
  } else {
    record->geometryModeValue &= ~kGeometryTexLightBit;
    record->fragmentEnableValue &= ~kFragmentTexLightBit;
  }
  // Called whether lighting is on or off: passing false is how the reason is withdrawn once the
  // condition no longer holds.
  dsmSoftwareGeometryReason(record, di, QL_REASON_TEXTURE_LIGHTING,
                            on && (record->featureFlags & QL_FEATURE_SEPARATE_SPECULAR) != 0);
  dsmWriteGroup1(record, QL_GEOMETRY_MODE_HEADER, record->geometryModeValue);
  dsmWriteGroup1(record, QL_FRAGMENT_ENABLE_HEADER, record->fragmentEnableValue);
}

// The vertex-mode word for the primitive: points and lines drop their
// polygon-offset bit when only the other kind's offset is pending.
DWORD vertexModeFor(const DsmPrivateContext* record, DWORD pending, GLenum mode) {
  // Edits a copy, so the shadow word keeps both offset bits for later polygons. GL's polygon
  // offset is meant for polygons drawn as lines or points, not for real line and point primitives.
  // With a value of 0x60000 and QL_STATE_LINE_OFFSET pending, GL_LINES gets 0x40000, while
  // GL_TRIANGLES gets 0x60000.
  DWORD v = record->vertexModeValue;
  if (mode >= kFirstTrianglePrimitive) return v;
  if (mode != GL_POINTS && (pending & QL_STATE_LINE_OFFSET) != 0) return v & ~kVertexModeLineOffset;
  if (mode == GL_POINTS && (pending & QL_STATE_POINT_OFFSET) != 0) return v & ~kVertexModePointOffset;
  return v;
}

}  // namespace

// Works from a snapshot of the pending flags, so clearing bits in di->stateFlags along the way
// doesn't change which later blocks run. The blend, geometry restore and texture lighting flags
// are cleared once written. The stipple, polygon edge and offset flags stay set, because their
// words depend on the mode and must be worked out again for the next primitive.
void dsmFlushPrimitiveState(DsmPrivateContext* record, DiPublicContext* di, DWORD mask, GLenum mode) {
  const DWORD pending = mask & di->stateFlags;

  if ((pending & QL_STATE_LINE_STIPPLE) != 0) {
    if (separateLines(mode)) {
      record->rasterControlValue |= kRasterLinesBit;
    } else {
      record->rasterControlValue &= ~kRasterLinesBit;
    }
    dsmWriteGroup1(record, QL_RASTER_CONTROL_HEADER, record->rasterControlValue);
    dsmWriteGroup1(record, QL_LINE_MODE_HEADER, QL_LINE_MODE_RESTART);
  }

  if ((pending & QL_STATE_BLEND_REGISTERS) != 0) {
    if ((record->colorFormatCode & record->blendFeatureBits) != 0) {
      record->geometryModeValue |= kGeometryBlendBit;
      // kConstColorBlendBit and kGeometryLightingBit are both 0x20, so this mask copies the
      // lighting bit across without a shift. Changing either constant alone would break the copy.
      record->constColorControl =
          (record->constColorControl & ~kConstColorBlendBit) | (record->geometryModeValue & kConstColorBlendBit);
    } else {
      record->geometryModeValue &= ~kGeometryBlendBit;
      record->constColorControl &= ~kConstColorBlendBit;
    }
    dsmWriteGroup1(record, QL_GEOMETRY_MODE_HEADER, record->geometryModeValue);
    dsmWriteGroup1(record, kConstColorHeader, record->constColorControl);
    di->stateFlags &= ~QL_STATE_BLEND_REGISTERS;
  }

  if ((pending & QL_STATE_POLYGON_LINE) != 0) {
    if (filledEdges(record, mode)) {
      record->polygonEdgeValue |= kPolygonEdgeBit;
    } else {
      record->polygonEdgeValue &= ~kPolygonEdgeBit;
    }
    dsmWriteGroup1(record, QL_POLYGON_EDGE_HEADER, record->polygonEdgeValue);
  }

  // Runs after the blend block, so the geometry mode resent here already holds the new blend bit,
  // and before the texture lighting and offset blocks, which replace some of these words. Moved
  // after the offset block, it would put the full vertex mode back over the one adjusted for the
  // primitive.
  if ((pending & QL_STATE_GEOMETRY_RESTORE) != 0) {
    dsmWriteGroup1(record, QL_GEOMETRY_MODE_HEADER, record->geometryModeValue);
    dsmWriteGroup1(record, QL_LIGHTING_MODE_HEADER, record->lightingModeValue);
    dsmWriteGroup1(record, QL_FRAGMENT_ENABLE_HEADER, record->fragmentEnableValue);
    dsmWriteCall(record, {record->vertexModeHeader, record->vertexModeValue, 0, 0});
    for (DWORD header : QL_GEOMETRY_CLEAR_HEADERS) dsmWriteGroup1(record, header, 0);
    di->stateFlags &= ~QL_STATE_GEOMETRY_RESTORE;
  }

  if ((pending & QL_STATE_TEXTURE_LIGHTING) != 0) {
    flushTextureLighting(record, di);
    di->stateFlags &= ~QL_STATE_TEXTURE_LIGHTING;
  }

  if ((pending & (QL_STATE_POINT_OFFSET | QL_STATE_LINE_OFFSET)) != 0) {
    dsmWriteCall(record, {record->vertexModeHeader, vertexModeFor(record, pending, mode), 0, 0});
    dsmWriteGroup1(record, QL_RASTER_CONTROL_HEADER, record->rasterControlValue);
  }

  // Reached even when nothing was pending, so each call ends the batch.
  dsmEndBatch(record);
}

// Compares the bits left in the shadow words by the last flush with what this mode needs, changing
// nothing. With stipple pending after GL_LINES, GL_LINE_STRIP answers true; another GL_LINES does
// not on that account.
bool dsmPrimitiveGroupsStale(const DsmPrivateContext* record, const DiPublicContext* di, GLenum mode) {
  const DWORD pending = di->stateFlags & QL_STATE_BY_PRIMITIVE_TYPE;
  if ((pending & QL_STATE_LINE_STIPPLE) != 0 &&
      ((record->rasterControlValue & kRasterLinesBit) != 0) != separateLines(mode)) {
    return true;
  }
  return (pending & QL_STATE_POLYGON_LINE) != 0 &&
         ((record->polygonEdgeValue & kPolygonEdgeBit) != 0) != filledEdges(record, mode);
}

// Entry point for callers without a record at hand; does nothing when the current record, context
// or its public part is missing.
void _qlTalvorDSM_flushPrimitiveState(DWORD mask, GLenum mode) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr || context->diPublic == nullptr) return;
  dsmFlushPrimitiveState(record, context->diPublic, mask, mode);
}
