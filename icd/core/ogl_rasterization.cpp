// Point, line and polygon rasterization state.
#include "core/ogl_rasterization.h"

#include <algorithm>
#include <iterator>

#include "core/ogl_command.h"
#include "core/ogl_queries.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_state_change.h"

namespace {

// Carries point, line and polygon settings from a client call into the context's stored state. An
// entry point fetches the command context, refuses a bad argument with a recorded error before
// touching any state, saves the owed attribute group and only then calls its apply function. The
// apply functions check nothing themselves, so a caller that skips the entry point must bring
// values already in range. Initial values are written directly, without a call to the device
// module or the vertex pipeline.
constexpr GLint kMinStippleRepeat = 1;
constexpr GLint kMaxStippleRepeat = 255;
constexpr GLint kStippleSide = 32;
// One bit per pixel: 32 / 8 = 4 bytes a row, and 32 such rows make the 128 bytes of a stored
// pattern.
constexpr GLint kStippleRowBytes = kStippleSide / 8;

void primitiveChanged(IcdContext* context, DsmPrimitiveCode code) { context->dsmPublic->primitiveStateChanged(code); }

bool polygonFace(GLenum face) { return face == GL_FRONT || face == GL_BACK || face == GL_FRONT_AND_BACK; }

// A point size or line width: refused unless above 0 (a NaN is not).
bool positive(GLfloat value) { return value > 0.0f; }

}  // namespace

// Assigns whole structures, so the order of the braces must follow the order of the fields.
// Nothing is compared or notified here.
void _qlOgl_initRasterizationDefaults(OglContext* ogl) {
  ogl->point = OglPointState{1.0f};
  ogl->line = OglLineState{1.0f, {0xFFFF, 1}};
  ogl->polygon = OglPolygonState{GL_BACK, GL_CCW, {GL_FILL, GL_FILL}, {0.0f, 0.0f}};
  std::fill(std::begin(ogl->polygonStipple.bits), std::end(ogl->polygonStipple.bits), GLubyte{0xFF});
}

// ---------------------------------------------------------------------------
// Points and lines.

void _qlOgl_pointSize(GLfloat size) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (!positive(size)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  // The save comes before the apply because the saved group must hold the values from before this
  // command. A refused size has returned by now and causes no save.
  _qlOgl_saveOwedGroup(context->ogl, GL_POINT_BIT);
  _qlOgl_applyPointSize(context, size);
}

void _qlOgl_applyPointSize(IcdContext* context, GLfloat size) {
  if (_qlOgl_storeChanged(context->ogl->point.pointSize, size)) primitiveChanged(context, DSM_PRIMITIVE_POINT_SIZE);
}

void _qlOgl_lineWidth(GLfloat width) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (!positive(width)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_LINE_BIT);
  _qlOgl_applyLineWidth(context, width);
}

void _qlOgl_applyLineWidth(IcdContext* context, GLfloat width) {
  if (_qlOgl_storeChanged(context->ogl->line.lineWidth, width)) primitiveChanged(context, DSM_PRIMITIVE_LINE_WIDTH);
}

void _qlOgl_lineStipple(GLint factor, GLushort pattern) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_saveOwedGroup(context->ogl, GL_LINE_BIT);
  // A factor out of range is clamped, not refused: 0 is stored as 1 and 300 as 255, with no error
  // recorded.
  _qlOgl_applyLineStipple(context, std::clamp(factor, kMinStippleRepeat, kMaxStippleRepeat), pattern);
}

void _qlOgl_applyLineStipple(IcdContext* context, GLint factor, GLushort pattern) {
  OglLineStipple& stipple = context->ogl->line.lineStipple;
  bool changed = _qlOgl_storeChanged(stipple.pattern, pattern);
  // The |= evaluates its right side even when the pattern has already changed. A short-circuiting
  // || would then leave the new repeat unstored.
  changed |= _qlOgl_storeChanged(stipple.repeat, factor);
  if (changed) primitiveChanged(context, DSM_PRIMITIVE_LINE_STIPPLE);
}

// ---------------------------------------------------------------------------
// Polygons.

void _qlOgl_cullFace(GLenum mode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (!polygonFace(mode)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_POLYGON_BIT);
  _qlOgl_applyCullFace(context, mode);
}

void _qlOgl_applyCullFace(IcdContext* context, GLenum mode) {
  if (_qlOgl_storeChanged(context->ogl->polygon.cullFaceMode, mode)) _qlPcm_markDirty(context, PCM_CHANGE_CULL_FACE);
}

void _qlOgl_frontFace(GLenum mode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (mode != GL_CW && mode != GL_CCW) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_POLYGON_BIT);
  _qlOgl_applyFrontFace(context, mode);
}

void _qlOgl_applyFrontFace(IcdContext* context, GLenum mode) {
  if (_qlOgl_storeChanged(context->ogl->polygon.frontFace, mode)) _qlPcm_markDirty(context, PCM_CHANGE_FRONT_FACE);
}

void _qlOgl_polygonMode(GLenum face, GLenum mode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // The test relies on GL_POINT, GL_LINE and GL_FILL being consecutive values, so the range holds
  // exactly these three.
  if (!polygonFace(face) || mode < GL_POINT || mode > GL_FILL) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_POLYGON_BIT);
  _qlOgl_applyPolygonMode(context, face, mode);
}

void _qlOgl_applyPolygonMode(IcdContext* context, GLenum face, GLenum mode) {
  GLenum (&modes)[2] = context->ogl->polygon.polygonMode;
  bool changed = false;
  // Slot 0 is the front face and slot 1 the back. GL_FRONT passes only the first test, GL_BACK
  // only the second, and GL_FRONT_AND_BACK passes both, so one call can change two slots but
  // notifies once.
  if (face != GL_BACK) changed |= _qlOgl_storeChanged(modes[0], mode);
  if (face != GL_FRONT) changed |= _qlOgl_storeChanged(modes[1], mode);
  if (!changed) return;
  primitiveChanged(context, DSM_PRIMITIVE_POLYGON_MODE);
  _qlPcm_markDirty(context, PCM_CHANGE_POLYGON_MODE);
}

void _qlOgl_polygonStipple(const GLubyte* mask) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // The device module unpacks the client's pattern under the current unpack
  // state into a tightly packed 32 x 32 bitmap.
  GLubyte pattern[OGL_STIPPLE_BYTES] = {};
  // The cast only fits the client's const pointer into the image record, which serves for both
  // directions.
  DsmPixelImage source{};
  source.data = const_cast<GLubyte*>(mask);
  source.width = kStippleSide;
  source.height = kStippleSide;
  source.format = GL_COLOR_INDEX;
  source.type = GL_BITMAP;
  // Copying the source gives both sides the same size, format and type. Only the destination gets
  // a pixel and row size, which describe the packed local buffer.
  DsmPixelImage destination = source;
  destination.data = pattern;
  destination.pixelBytes = 1;
  destination.rowBytes = kStippleRowBytes;
  context->dsmPublic->unpackPolygonStipple(&source, &destination);
  // The unpack went into a local buffer, so the stored pattern is still the old one when the group
  // is saved.
  _qlOgl_saveOwedGroup(context->ogl, GL_POLYGON_STIPPLE_BIT);
  _qlOgl_applyPolygonStipple(context, pattern);
}

void _qlOgl_getPolygonStipple(GLubyte* mask) {
  IcdContext* context = _qlOgl_queryContext(mask);
  if (context == nullptr) return;
  // Only reads the state, so it needs neither the attribute save nor a notification.
  context->dsmPublic->packPolygonStipple(context->ogl->polygonStipple.bits, mask);
}

void _qlOgl_applyPolygonStipple(IcdContext* context, const GLubyte* pattern) {
  // Not compared: every pattern reaches the device.
  std::copy(pattern, pattern + OGL_STIPPLE_BYTES, context->ogl->polygonStipple.bits);
  primitiveChanged(context, DSM_PRIMITIVE_POLYGON_STIPPLE);
}

void _qlOgl_polygonOffset(GLfloat factor, GLfloat units) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_saveOwedGroup(context->ogl, GL_POLYGON_BIT);
  _qlOgl_applyPolygonOffset(context, factor, units);
}

void _qlOgl_applyPolygonOffset(IcdContext* context, GLfloat factor, GLfloat units) {
  const GLfloat offset[2] = {factor, units};
  // Both values are compared and stored as one pair, so a change of either gives a single
  // notification.
  if (_qlOgl_storeChanged(context->ogl->polygon.polygonOffset, offset)) {
    primitiveChanged(context, DSM_PRIMITIVE_POLYGON_OFFSET);
  }
}
