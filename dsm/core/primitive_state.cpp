// The primitive-state notifications and their register writers.
#include "core/primitive_state.h"

#include <bit>
#include <iterator>

#include "core/primitive_flush.h"
#include "core/state_writers.h"
#include "saturating_int.h"

namespace {

// Each header word goes out directly before the data it addresses. The writers below pass header
// and value pairs to dsmWriteRun or dsmWriteCall, so a value must follow its own header in the
// list.
constexpr DWORD kLineStippleHeader = 0x08D01200;
constexpr DWORD kLineWidthHeader = 0x08CC0418;
// The point size goes to two registers, and both writers of it send the same value to each.
constexpr DWORD kPointSizeHeaders[] = {0x08CC0410, 0x08CC0414};
constexpr DWORD kOffsetFactorHeader = 0x08C80F4C;
constexpr DWORD kOffsetUnitsHeader = 0x08C80F8C;
// The 32 polygon-stipple rows go out as four groups of eight. The register address moves on by 32
// for each group, so group 3 starts at 0xD01100 + 96 = 0xD01160, with the group header's bit ORed
// in.
constexpr DWORD kStippleRowsRegister = 0xD01100;
constexpr DWORD kStippleGroupHeader = 0x40000000;  // eight data words
constexpr int kStippleGroups = 4;
constexpr int kStippleRowsPerGroup = 8;
constexpr DWORD kStippleGroupStep = 32;

// rasterControlValue.
constexpr DWORD kRasterPolygonStipple = 0x20;
// Many writers share rasterControlValue. Each changes only its own bits in the record's copy and
// then sends the whole word, so a bit set by one writer survives the others.
constexpr DWORD kRasterLineSmooth = 0x100;
constexpr DWORD kRasterWideLines = 0x200;
constexpr DWORD kRasterLineStipple = 0x400;
constexpr DWORD kRasterNicestLines = 0x1000;
constexpr DWORD kRasterSeparateLines = 0x2000;
constexpr DWORD kRasterPointSmooth = 0x10000;
constexpr DWORD kRasterLargePoints = 0x20000;
constexpr DWORD kRasterPolygonOffset = 0x8000000;
// geometryModeValue.
constexpr DWORD kGeometryNicestLines = 0x10;
// The front mode takes bits 31-30 and the back mode bits 29-28. kPolygonModeBits covers exactly
// these four and must change with the shifts.
constexpr int kFrontModeShift = 30;
constexpr int kBackModeShift = 28;
constexpr DWORD kPolygonModeBits = 0xF0000000;
// lineStippleValue.
constexpr DWORD kStippleLineSmooth = 0x1000000;
// The top byte of lineStippleValue survives a new pattern. The line-smooth bit lies in it, so
// glLineStipple does not switch smoothing off.
constexpr DWORD kStippleKeptBits = 0xFF000000;
// vertexModeValue: polygon offset for fill, line and point.
constexpr DWORD kVertexOffsetFill = 0x10000;
constexpr DWORD kVertexOffsetLine = 0x20000;
constexpr DWORD kVertexOffsetPoint = 0x40000;
constexpr DWORD kVertexOffsetBits = kVertexOffsetFill | kVertexOffsetLine | kVertexOffsetPoint;
// polygonEdgeValue, polygonModeFlags, outlinePrimitiveMask.
constexpr DWORD kEdgeAdjusted = 0x4;
constexpr DWORD kPolygonModeLine = 0x1;
constexpr DWORD kOutlinePolygons = 0x200;

// OglHintState::hints: the line-smooth hint's word.
constexpr int kLineSmoothHint = 2;

// While smoothing is on, lines are sent with width 1.0 and points with at most 2.0. Only the
// register word is limited; the record keeps the full value for when smoothing goes off.
constexpr float kSmoothLineWidth = 1.0f;
constexpr float kSmoothPointSize = 2.0f;

// Tests enableWord2 only, so `bit` must be one of the OGL_ENABLE2 bits.
bool enabled(const DsmState& s, DWORD bit) { return (s.ogl->enable.enableWord2 & bit) != 0; }
DWORD word(float value) { return std::bit_cast<DWORD>(value); }

void setBits(DWORD& word, DWORD bits, bool on) { word = on ? word | bits : word & ~bits; }

// A width or size the hardware takes: 1.0 and up, whole, at most maxWidth.
// Answers whether it is above 1.0.
bool hardwareWidth(const DsmPrivateContext* record, float wanted, float& stored) {
  // The answer goes by the wanted width and not by the stored one.
  if (wanted <= 1.0f) {
    stored = 1.0f;
    return false;
  }
  const auto limit = static_cast<float>(record->maxWidth);
  // The limit is compared with the unrounded width. With maxWidth 10, a wanted 12.0 is stored as
  // 10.0.
  stored = limit < wanted ? limit : static_cast<float>(qlSaturatingInt32(static_cast<double>(wanted) + 0.5));
  return true;
}

// Smoothing touches three cached words and the width register, so all four are sent together. The
// smooth hint's code uses this writer too, because the hint decides two of the bits.
void writeLineSmooth(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  float width = r->lineWidthValue;
  if (enabled(s, OGL_ENABLE2_LINE_SMOOTH)) {
    r->rasterControlValue |= kRasterLineSmooth;
    // Any hint other than GL_FASTEST counts as nicest, GL_DONT_CARE included.
    const bool nicest = s.ogl->hint.hints[kLineSmoothHint] != GL_FASTEST;
    setBits(r->rasterControlValue, kRasterNicestLines, nicest);
    setBits(r->geometryModeValue, kGeometryNicestLines, nicest);
    r->lineStippleValue |= kStippleLineSmooth;
    // A smooth line is never a wide one. lineWidthValue stays untouched, since the branch below
    // needs it to bring the wide bit back.
    r->rasterControlValue &= ~kRasterWideLines;
    width = kSmoothLineWidth;
  } else {
    r->rasterControlValue &= ~(kRasterLineSmooth | kRasterNicestLines);
    r->lineStippleValue &= ~kStippleLineSmooth;
    r->geometryModeValue &= ~kGeometryNicestLines;
    // With a stored width of 3.0 the wide bit returns and 3.0 is sent. When all codes are
    // rewritten this runs before writeLineWidth, so the stored width may still be the earlier one;
    // that writer then refreshes it and sends the register again.
    if (r->lineWidthValue > 1.0f) r->rasterControlValue |= kRasterWideLines;
  }
  dsmWriteRun(r, {QL_RASTER_CONTROL_HEADER, r->rasterControlValue, QL_GEOMETRY_MODE_HEADER, r->geometryModeValue,
                  kLineStippleHeader, r->lineStippleValue, kLineWidthHeader, word(width)});
}

// Works from the size writePointSize stored. A stored 5.0 is sent as 2.0 while smoothing is on and
// as 5.0 again once it is off; the large-points bit is left to writePointSize.
void writePointSmooth(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  float size = r->pointSizeValue;
  if (enabled(s, OGL_ENABLE2_POINT_SMOOTH)) {
    r->rasterControlValue |= kRasterPointSmooth;
    if (size > kSmoothPointSize) size = kSmoothPointSize;
  } else {
    r->rasterControlValue &= ~kRasterPointSmooth;
  }
  dsmWriteRun(r, {QL_RASTER_CONTROL_HEADER, r->rasterControlValue, kPointSizeHeaders[0], word(size),
                  kPointSizeHeaders[1], word(size)});
}

void writeLineWidth(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  // hardwareWidth stores the new width in the record, and its answer sets the wide bit. The
  // smoothing test has to come after this, as it overrides both the bit and the width sent.
  setBits(r->rasterControlValue, kRasterWideLines, hardwareWidth(r, s.ogl->line.lineWidth, r->lineWidthValue));
  float width = r->lineWidthValue;
  if (enabled(s, OGL_ENABLE2_LINE_SMOOTH)) {
    width = kSmoothLineWidth;
    r->rasterControlValue &= ~kRasterWideLines;
  }
  dsmWriteRun(r, {QL_RASTER_CONTROL_HEADER, r->rasterControlValue, kLineWidthHeader, word(width)});
}

void writePointSize(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  setBits(r->rasterControlValue, kRasterLargePoints, hardwareWidth(r, s.ogl->point.pointSize, r->pointSizeValue));
  float size = r->pointSizeValue;
  // The same limit as in writePointSmooth, repeated so that the register ends up alike whichever
  // of the two writers ran last.
  if (enabled(s, OGL_ENABLE2_POINT_SMOOTH) && size > kSmoothPointSize) size = kSmoothPointSize;
  dsmWriteRun(r, {QL_RASTER_CONTROL_HEADER, r->rasterControlValue, kPointSizeHeaders[0], word(size),
                  kPointSizeHeaders[1], word(size)});
}

void writeLineStipple(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  const OglLineStipple& stipple = s.ogl->line.lineStipple;
  // The repeat factor is kept as one less in bits 23-16, so 1 to 256 fits a byte. Repeat 3 with
  // pattern 0xF0F0 gives 0x0002F0F0 below the kept byte. The mask stops an odd value from spilling
  // into that byte.
  const auto repeat = static_cast<DWORD>(stipple.repeat - 1) & 0xFF;
  r->lineStippleValue = (r->lineStippleValue & kStippleKeptBits) | repeat << 16 | stipple.pattern;
  dsmWriteRun(r, {kLineStippleHeader, r->lineStippleValue, QL_LINE_MODE_HEADER, QL_LINE_MODE_RESTART});
}

void writeLineStippleEnable(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  if (enabled(s, OGL_ENABLE2_LINE_STIPPLE)) {
    r->rasterControlValue |= kRasterLineStipple;
    // The group stays pending for as long as stippling is enabled, because its word depends on the
    // primitive type drawn next.
    s.di->stateFlags |= QL_STATE_LINE_STIPPLE;
  } else {
    r->rasterControlValue &= ~kRasterLineStipple;
    // The pending flag must be read before the next statement drops it. It tells that the group
    // was active, and so that its per-primitive line bit may still be set in the control word.
    if ((s.di->stateFlags & QL_STATE_LINE_STIPPLE) != 0) r->rasterControlValue &= ~kRasterSeparateLines;
    s.di->stateFlags &= ~QL_STATE_LINE_STIPPLE;
  }
  dsmWriteCall(r, {QL_RASTER_CONTROL_HEADER, r->rasterControlValue});
  dsmWriteRun(r, {QL_LINE_MODE_HEADER, QL_LINE_MODE_RESTART});
}

// GL_POINT 10, GL_LINE 01, GL_FILL 00.
DWORD polygonModeBits(GLenum mode) {
  if (mode == GL_POINT) return 2;
  return mode == GL_LINE ? 1 : 0;
}

void writePolygonMode(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  const GLenum front = s.ogl->polygon.polygonMode[0];
  const GLenum back = s.ogl->polygon.polygonMode[1];
  // Front GL_POINT with back GL_LINE gives 0x80000000 | 0x10000000 = 0x90000000. The lower 28
  // bits, among them the nicest-lines bit, are kept.
  r->geometryModeValue = (r->geometryModeValue & ~kPolygonModeBits) | polygonModeBits(front) << kFrontModeShift |
                         polygonModeBits(back) << kBackModeShift;
  // One face in line mode is enough. The edge word then depends on the primitive type, so its
  // group is marked pending and left to the flush.
  if (front == GL_LINE || back == GL_LINE) {
    r->polygonModeFlags |= kPolygonModeLine;
    r->outlinePrimitiveMask = kOutlinePolygons;
    s.di->stateFlags |= QL_STATE_POLYGON_LINE;
  } else {
    r->polygonModeFlags &= ~kPolygonModeLine;
    r->outlinePrimitiveMask = 0;
    // Leaving line mode puts the edge word back, but only if the group was pending. As with the
    // line stipple, the flag is tested before it is cleared; clearing it first would leave the
    // edge word as the last primitive had it.
    if ((s.di->stateFlags & QL_STATE_POLYGON_LINE) != 0) {
      r->polygonEdgeValue |= kEdgeAdjusted;
      dsmWriteCall(r, {QL_POLYGON_EDGE_HEADER, r->polygonEdgeValue});
    }
    s.di->stateFlags &= ~QL_STATE_POLYGON_LINE;
  }
  dsmSetQuadCodes(s);
  dsmWriteRun(r, {QL_GEOMETRY_MODE_HEADER, r->geometryModeValue});
}

void writePolygonOffset(const DsmState& s) {
  // Factor is element 0 and units element 1. Both are sent whether or not an offset enable is on,
  // so the enable writers need not send them.
  const GLfloat* offset = s.ogl->polygon.polygonOffset;
  dsmWriteRun(s.record, {kOffsetFactorHeader, word(offset[0]), kOffsetUnitsHeader, word(offset[1])});
}

// The three enables of polygon offset; lines and points also tell the
// per-primitive flush (with PGON_OFFSET_FIX).
struct OffsetKind {
  DWORD enable;     // OglEnableState::enableWord2
  DWORD vertexBit;  // vertexModeValue
  DWORD stateFlag;  // DiPublicContext::stateFlags, 0 for none
};
// Fill has no state flag, so its enable changes the two register words and never marks a
// per-primitive group.
constexpr OffsetKind kOffsetFill{OGL_ENABLE2_POLYGON_OFFSET_FILL, kVertexOffsetFill, 0};
constexpr OffsetKind kOffsetLine{OGL_ENABLE2_POLYGON_OFFSET_LINE, kVertexOffsetLine, QL_STATE_LINE_OFFSET};
constexpr OffsetKind kOffsetPoint{OGL_ENABLE2_POLYGON_OFFSET_POINT, kVertexOffsetPoint, QL_STATE_POINT_OFFSET};

// The kind is a template argument so that each instance has the plain signature the row table
// takes. A reference argument needs an object with static storage, which is why the kinds stand at
// namespace scope.
template <const OffsetKind& Kind>
void writePolygonOffsetEnable(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  const bool on = enabled(s, Kind.enable);
  setBits(r->vertexModeValue, Kind.vertexBit, on);
  // One raster bit serves all three enables, so it is worked out from the vertex bits after the
  // line above has updated them. Turning the line offset off while fill is on leaves it set.
  setBits(r->rasterControlValue, kRasterPolygonOffset, (r->vertexModeValue & kVertexOffsetBits) != 0);
  dsmWriteRun(r, {QL_RASTER_CONTROL_HEADER, r->rasterControlValue, r->vertexModeHeader, r->vertexModeValue, 0, 0});
  // Without the feature flag the pending groups are not touched, neither set nor cleared.
  if (Kind.stateFlag != 0 && (r->featureFlags & QL_FEATURE_POLYGON_OFFSET_FIX) != 0) {
    setBits(s.di->stateFlags, Kind.stateFlag, on);
  }
}

// Reads 128 bytes, 32 rows of four. Row 3 of group 2 starts at byte 4 * (2 * 8 + 3) = 76.
void writePolygonStipple(const DsmState& s) {
  const GLubyte* rows = s.ogl->polygonStipple.bits;
  for (int group = 0; group < kStippleGroups; ++group) {
    DWORD* at = dsmCallStart(s.record);
    *at++ = kStippleGroupHeader | (kStippleRowsRegister + kStippleGroupStep * static_cast<DWORD>(group));
    for (int row = 0; row < kStippleRowsPerGroup; ++row) {
      *at++ = _qlTalvorDSM_stippleRowWord(rows + 4 * (group * kStippleRowsPerGroup + row));
    }
    *at++ = 0;
    // Each group is ten words: header, eight rows and a closing zero. cmdPtr moves past them
    // before the next group starts; the batch is ended once, after all four.
    s.record->cmdPtr = at;
  }
  dsmEndBatch(s.record);
}

void writePolygonStippleEnable(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  // Only the enable bit changes here; the pattern is sent by writePolygonStipple alone.
  setBits(r->rasterControlValue, kRasterPolygonStipple, enabled(s, OGL_ENABLE2_POLYGON_STIPPLE));
  dsmWriteRun(r, {QL_RASTER_CONTROL_HEADER, r->rasterControlValue});
}

// By code; the all-code runs the marked writers in code order.
constexpr DsmStateRow kPrimitiveRows[] = {
    {writeLineSmooth, true},                         // 0 GL_LINE_SMOOTH
    {writePointSmooth, true},                        // 1 GL_POINT_SMOOTH
    {nullptr, false},                                // 2 GL_POLYGON_SMOOTH
    {writeLineWidth, true},                          // 3 glLineWidth
    {writeLineStipple, true},                        // 4 glLineStipple
    {writeLineStippleEnable, true},                  // 5 GL_LINE_STIPPLE
    {writePointSize, true},                          // 6 glPointSize
    {writePolygonMode, true},                        // 7 glPolygonMode
    {writePolygonOffset, true},                      // 8 glPolygonOffset
    {writePolygonOffsetEnable<kOffsetFill>, true},   // 9 GL_POLYGON_OFFSET_FILL
    {writePolygonOffsetEnable<kOffsetLine>, true},   // 10 GL_POLYGON_OFFSET_LINE
    {writePolygonOffsetEnable<kOffsetPoint>, true},  // 11 GL_POLYGON_OFFSET_POINT
    {writePolygonStipple, true},                     // 12 glPolygonStipple
    {writePolygonStippleEnable, true},               // 13 GL_POLYGON_STIPPLE
    {writeLineSmooth, false},                        // 14 GL_LINE_SMOOTH_HINT
    {nullptr, false},                                // 15 GL_POINT_SMOOTH_HINT
    {nullptr, false},                                // 16 GL_POLYGON_SMOOTH_HINT
    {nullptr, false},                                // 17 not sent
};
// The code is the index into the table, and DSM_PRIMITIVE_ALL is the first value past its end. A
// new code needs a row at its own position. A writer listed twice, as writeLineSmooth is, should
// be marked once, or the all-code runs it again.
static_assert(std::size(kPrimitiveRows) == DSM_PRIMITIVE_ALL);

}  // namespace

DWORD _qlTalvorDSM_stippleRowWord(const BYTE* row) {
  // Bytes 12 34 56 78 (hex) give 0x12345678. Each byte is widened to DWORD before its shift, as a
  // shift by 24 in int could reach the sign bit.
  return DWORD{row[0]} << 24 | DWORD{row[1]} << 16 | DWORD{row[2]} << 8 | DWORD{row[3]};
}

void _qlTalvorDSM_primitiveStateChanged(INT code) {
  DsmState s;
  // The table, the dirty word and the family bit are all that is particular to this family;
  // marking the code and running its writer are left to dsmNotify.
  dsmNotify(s, QL_DIRTY_PRIMITIVE, &DsmPrivateContext::dirtyPrimitive, kPrimitiveRows, code, DSM_PRIMITIVE_ALL);
}
