// The fragment-state notifications, their register writers, and the
// occlusion and visibility results.
#include "core/fragment_state.h"

#include <bit>
#include <iterator>

#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/primitive_flush.h"
#include "core/register_image.h"
#include "core/state_writers.h"
#include "saturating_int.h"

namespace {

// Turns changes of the GL fragment state into register values for the board and keeps the
// occlusion and visibility results. A notification code selects a row of kFragmentRows. The
// register writers change their own bits in a copy held by the private record and send the whole
// word after its header, because several of them share a register; the fog colour and coefficients
// are sent without a copy. Scissor changes and test results go through escapes instead. The
// visibility test builds on the occlusion result and stores one byte per test in the context's
// visibility buffer.
constexpr DWORD kAlphaTestHeader = 0x08D21128;
constexpr DWORD kBlendHeader = 0x08D21110;
constexpr DWORD kDepthStencilMaskHeader = 0x08D21120;
constexpr DWORD kStencilHeader = 0x08D21124;
constexpr DWORD kFogColorHeader = 0x08D21134;
constexpr DWORD kFogModeHeader = 0x08E00408;
constexpr DWORD kFogCoefficientsHeader = 0x28C80E18;  // five data words

// fragmentEnableValue.
constexpr DWORD kEnableDither = 0x4;
constexpr DWORD kEnableBlend = 0x40;  // blending or a logic operation
constexpr DWORD kEnableDepthTest = 0x200;
constexpr DWORD kEnableStencilTest = 0x400;
constexpr DWORD kEnableAlphaTest = 0x10000;
constexpr DWORD kEnableFog = 0x400000;
// blendFeatureBits.
constexpr DWORD kFeatureBlend = 0x1;
constexpr DWORD kFeatureAlphaTest = 0x2;
// blendValue: bits 10-8 the operation, 7-4 the source factor, 3-0 the
// destination factor or the logic operation.
constexpr DWORD kBlendOperationBits = 0x700;
constexpr DWORD kBlendOperationBlend = 0x200;
constexpr DWORD kBlendSourceBits = 0xF0;
constexpr DWORD kBlendDestinationBits = 0xF;
// The low four bits of GL_COPY (0x1503), the same coding setLogicOp uses.
constexpr DWORD kLogicOpCopy = 3;
// alphaTestValue: bits 18-16 the function, 15-0 the reference.
constexpr DWORD kAlphaKeptBits = 0xFFF80000;
// This is 255 * 256, an 8-bit alpha with eight fraction bits: 1.0 becomes 0xFF00 and 0.5 becomes
// 0x7F80.
constexpr double kAlphaReferenceScale = 65280.0;
// depthStencilMaskValue.
constexpr DWORD kDepthFunctionBits = 0x70000000;
constexpr DWORD kDepthWrites = 0x100000;
constexpr DWORD kStencilWriteBits = 0xFF;
// stencilValue.
constexpr DWORD kStencilFunctionBits = 0x7FFFF;    // function, value mask and reference
constexpr int kStencilOpShifts[3] = {28, 24, 20};  // fail, depth fail, depth pass
// rasterControlValue: colour-index dithering.
constexpr DWORD kRasterIndexDither = 0x10000000;
// On and off have separate bits; writeDither leaves exactly one of them set for a colour-index
// visual.
constexpr DWORD kRasterIndexNoDither = 0x40000000;
// lightingModeValue bits 30-28 and fogModeValue bits 5-4: the fog equation.
constexpr DWORD kLightingFogBits = 0x70000000;
constexpr DWORD kFogModeBits = 0x30;

// enableWord2: the occlusion and the visibility test.
constexpr DWORD kResultTests = OGL_ENABLE2_OCCLUSION_TEST | OGL_ENABLE2_VISIBILITY_TEST;

void setBits(DWORD& word, DWORD bits, bool on) { word = on ? word | bits : word & ~bits; }
bool enabled2(const DsmState& s, DWORD bit) { return (s.ogl->enable.enableWord2 & bit) != 0; }
DWORD word(float value) { return std::bit_cast<DWORD>(value); }

void writeAlphaFunc(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  const OglColorBufferState& color = s.ogl->colorBuffer;
  const DWORD reference = qlSaturatingUint32(static_cast<double>(color.alphaRef) * kAlphaReferenceScale) & 0xFFFF;
  // GL numbers its comparisons from 0x0200 to 0x0207, so the low three bits are the code.
  // GL_GREATER (0x0204) with reference 0.5 gives 4 << 16 | 0x7F80 = 0x47F80.
  r->alphaTestValue = (r->alphaTestValue & kAlphaKeptBits) | (color.alphaFunc & 7) << 16 | reference;
  dsmWriteRun(r, {kAlphaTestHeader, r->alphaTestValue});
}

void writeAlphaTestEnable(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  // The change to blendFeatureBits below is not sent here; this flag is raised along with it, as
  // in writeBlendLogicOp.
  s.di->stateFlags |= QL_STATE_BLEND_REGISTERS;
  const bool on = enabled2(s, OGL_ENABLE2_ALPHA_TEST);
  setBits(r->fragmentEnableValue, kEnableAlphaTest, on);
  setBits(r->blendFeatureBits, kFeatureAlphaTest, on);
  dsmWriteRun(r, {QL_FRAGMENT_ENABLE_HEADER, r->fragmentEnableValue});
}

// The blend factors' codes; -1 where a factor cannot stand on that side.
struct BlendFactor {
  GLenum factor;
  int source;
  int destination;
};
// The fragment's own colour can weight only the destination, and the stored colour only the
// source.
constexpr BlendFactor kBlendFactors[] = {
    {GL_ZERO, 0, 0},
    {GL_ONE, 1, 1},
    {GL_SRC_COLOR, -1, 2},
    {GL_ONE_MINUS_SRC_COLOR, -1, 3},
    {GL_SRC_ALPHA, 4, 4},
    {GL_ONE_MINUS_SRC_ALPHA, 5, 5},
    {GL_DST_ALPHA, 6, 6},
    {GL_ONE_MINUS_DST_ALPHA, 7, 7},
    {GL_DST_COLOR, 8, -1},
    {GL_ONE_MINUS_DST_COLOR, 9, -1},
    {GL_SRC_ALPHA_SATURATE, 10, -1},
};

// A factor's code into its field; a factor without one leaves the field.
void setFactor(DWORD& value, GLenum factor, int BlendFactor::*side, int shift) {
  for (const BlendFactor& f : kBlendFactors) {
    if (f.factor != factor || f.*side < 0) continue;
    // GL_SRC_ALPHA as source and GL_ONE_MINUS_SRC_ALPHA as destination give 0x40 and 0x5; with
    // kBlendOperationBlend the low eleven bits become 0x245.
    value = (value & ~(DWORD{0xF} << shift)) | static_cast<DWORD>(f.*side) << shift;
    return;
  }
}

void setLogicOp(DsmPrivateContext* r, DWORD op) {
  // A zero operation field stands for a logic operation. GL's codes run from 0x1500 to 0x150F, so
  // the low four bits suffice: GL_XOR (0x1506) gives 6.
  r->blendValue = (r->blendValue & ~(kBlendOperationBits | kBlendSourceBits | kBlendDestinationBits)) | (op & 0xF);
}

void writeBlendLogicOp(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  const OglColorBufferState& color = s.ogl->colorBuffer;
  if (r->visualType == QL_VISUAL_COLOR_INDEX) {
    const bool on = enabled2(s, OGL_ENABLE2_INDEX_LOGIC_OP);
    setLogicOp(r, on ? color.logicOp : kLogicOpCopy);
    setBits(r->fragmentEnableValue, kEnableBlend, on);
  } else if (enabled2(s, OGL_ENABLE2_COLOR_LOGIC_OP)) {
    // The logic operation takes precedence over blending, as GL requires; GL_BLEND is not looked
    // at here.
    setLogicOp(r, color.logicOp);
    r->fragmentEnableValue |= kEnableBlend;
  } else {
    s.di->stateFlags |= QL_STATE_BLEND_REGISTERS;
    if (enabled2(s, OGL_ENABLE2_BLEND)) {
      r->fragmentEnableValue |= kEnableBlend;
      r->blendFeatureBits |= kFeatureBlend;
      r->blendValue = (r->blendValue & ~kBlendOperationBits) | kBlendOperationBlend;
      // The factors are read afresh whenever blending is on, so a glBlendFunc made while it was
      // off takes effect at the next enable.
      setFactor(r->blendValue, color.blendSrc, &BlendFactor::source, 4);
      setFactor(r->blendValue, color.blendDst, &BlendFactor::destination, 0);
    } else {
      r->fragmentEnableValue &= ~kEnableBlend;
      r->blendFeatureBits &= ~kFeatureBlend;
    }
  }
  dsmWriteRun(r, {kBlendHeader, r->blendValue, QL_FRAGMENT_ENABLE_HEADER, r->fragmentEnableValue});
}

// Depth writers need a depth buffer, stencil writers a stencil buffer;
// without one nothing changes and nothing is sent (the next make-current
// sends it all again). The board tests depth and stencil on both paths:
// with its geometry acceleration off it still draws the device module's
// window-coordinate vertices through them.
bool depthBuffer(const DsmState& s) { return s.record->depthBits != 0; }
bool stencilBuffer(const DsmState& s) { return s.record->stencilBits != 0; }

void writeDepthFunc(const DsmState& s) {
  if (!depthBuffer(s)) return;
  DsmPrivateContext* r = s.record;
  // The word also holds the bits of writeDepthMask and writeStencilMask, which must survive.
  // GL_LEQUAL (0x0203) becomes 0x30000000.
  r->depthStencilMaskValue = (r->depthStencilMaskValue & ~kDepthFunctionBits) | (s.ogl->depth.depthFunc & 7) << 28;
  dsmWriteRun(r, {kDepthStencilMaskHeader, r->depthStencilMaskValue});
}

void writeDepthTestEnable(const DsmState& s) {
  if (!depthBuffer(s)) return;
  DsmPrivateContext* r = s.record;
  setBits(r->fragmentEnableValue, kEnableDepthTest, enabled2(s, OGL_ENABLE2_DEPTH_TEST));
  dsmWriteRun(r, {QL_FRAGMENT_ENABLE_HEADER, r->fragmentEnableValue});
}

void writeDepthMask(const DsmState& s) {
  if (!depthBuffer(s)) return;
  DsmPrivateContext* r = s.record;
  setBits(r->depthStencilMaskValue, kDepthWrites, s.ogl->depth.depthWriteMask != 0);
  dsmWriteRun(r, {kDepthStencilMaskHeader, r->depthStencilMaskValue});
}

void writeStencilMask(const DsmState& s) {
  if (!stencilBuffer(s)) return;
  DsmPrivateContext* r = s.record;
  r->depthStencilMaskValue = (r->depthStencilMaskValue & ~kStencilWriteBits) | (s.ogl->stencil.stencilWriteMask & 0xFF);
  dsmWriteRun(r, {kDepthStencilMaskHeader, r->depthStencilMaskValue});
}

void writeStencilFunc(const DsmState& s) {
  if (!stencilBuffer(s)) return;
  DsmPrivateContext* r = s.record;
  const OglStencilState& stencil = s.ogl->stencil;
  // The function goes to bits 18-16, the value mask to 15-8 and the reference to 7-0;
  // writeStencilOp owns fields above them. GL_EQUAL with mask 0xFF and reference 1 gives 0x2FF01.
  // A reference outside 0 to 255 is cut to its low eight bits, not clamped.
  r->stencilValue = (r->stencilValue & ~kStencilFunctionBits) | (stencil.stencilFunc & 7) << 16 |
                    (stencil.stencilValueMask & 0xFF) << 8 | (static_cast<DWORD>(stencil.stencilRef) & 0xFF);
  dsmWriteRun(r, {kStencilHeader, r->stencilValue});
}

// The stencil operations' codes.
struct StencilOp {
  GLenum op;
  DWORD code;
};
constexpr StencilOp kStencilOps[] = {{GL_ZERO, 0}, {GL_KEEP, 1}, {GL_REPLACE, 2},
                                     {GL_INCR, 3}, {GL_DECR, 4}, {GL_INVERT, 5}};

void writeStencilOp(const DsmState& s) {
  if (!stencilBuffer(s)) return;
  DsmPrivateContext* r = s.record;
  // An operation that is not in the table leaves its field as it was. GL_KEEP, GL_KEEP and
  // GL_REPLACE give 1 << 28 | 1 << 24 | 2 << 20 = 0x11200000.
  for (int i = 0; i < 3; ++i) {
    for (const StencilOp& op : kStencilOps) {
      if (op.op != s.ogl->stencil.stencilOps[i]) continue;
      r->stencilValue = (r->stencilValue & ~(DWORD{7} << kStencilOpShifts[i])) | op.code << kStencilOpShifts[i];
    }
  }
  dsmWriteRun(r, {kStencilHeader, r->stencilValue});
}

void writeStencilTestEnable(const DsmState& s) {
  if (!stencilBuffer(s)) return;
  DsmPrivateContext* r = s.record;
  setBits(r->fragmentEnableValue, kEnableStencilTest, enabled2(s, OGL_ENABLE2_STENCIL_TEST));
  dsmWriteRun(r, {QL_FRAGMENT_ENABLE_HEADER, r->fragmentEnableValue});
}

void writeDither(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  const bool on = enabled2(s, OGL_ENABLE2_DITHER);
  setBits(r->fragmentEnableValue, kEnableDither, on);
  // An RGBA visual leaves rasterControlValue unchanged, though the word is sent below in either
  // case.
  if (r->visualType == QL_VISUAL_COLOR_INDEX) {
    setBits(r->rasterControlValue, kRasterIndexDither, on);
    setBits(r->rasterControlValue, kRasterIndexNoDither, !on);
  }
  dsmWriteRun(r, {QL_RASTER_CONTROL_HEADER, r->rasterControlValue, QL_FRAGMENT_ENABLE_HEADER, r->fragmentEnableValue});
}

DWORD fogChannel(float c) { return qlSaturatingUint32(static_cast<double>(c) * 255.0 + 0.5) & 0xFF; }

void writeFogColor(const DsmState& s) {
  // Packed as red, green and blue from bit 23 down, without the fog alpha. GL_FOG is not
  // consulted, so the colour is sent even while fog is off.
  const GLfloat* c = s.ogl->fog.fogColor;
  dsmWriteRun(s.record, {kFogColorHeader, fogChannel(c[0]) << 16 | fogChannel(c[1]) << 8 | fogChannel(c[2])});
}

// The fog equations: the bits of lightingModeValue and fogModeValue and the
// coefficients of the exponential ones (the linear one's come from start
// and end).
struct FogEquation {
  GLenum mode;
  DWORD lightingBits;
  DWORD modeBits;
  float c2;     // the second coefficient
  float c4Top;  // c4 = c4Top / density
  float c5Per;  // c5 = density * c5Per
};
constexpr FogEquation kFogEquations[] = {
    {GL_LINEAR, 0x10000000, 0x10, 0.0f, 0.0f, 0.0f},
    {GL_EXP, 0x20000000, 0x20, std::bit_cast<float>(0x437F5B66u), 177.0f, std::bit_cast<float>(0x3FB8AA3Bu)},
    {GL_EXP2, 0x40000000, 0x30, std::bit_cast<float>(0x417FADA6u), std::bit_cast<float>(0x4154DDBCu),
     std::bit_cast<float>(0x3F99BE61u)},
};

void fogCoefficients(const FogEquation& eq, const OglFogState& fog, float c[5]) {
  if (eq.mode != GL_LINEAR) {
    c[0] = 0.0f;
    c[1] = eq.c2;
    c[2] = 0.0f;
    // Must come before c[3], which tests it: a density of 0 makes c[4] 0, and the division by the
    // density is then skipped.
    c[4] = fog.fogDensity * eq.c5Per;
    c[3] = c[4] == 0.0f ? 0.0f : eq.c4Top / fog.fogDensity;
    return;
  }
  const float start = fog.fogStart;
  const float end = fog.fogEnd;
  if (end > start) {
    // The slope falls from start to end: 10 and 20 give -1 / 10 = -0.1.
    c[0] = 1.0f, c[1] = 0.0f, c[2] = start, c[3] = end, c[4] = -1.0f / (end - start);
  } else if (end == start) {
    // Equal limits would divide by zero, so the slope is 0.
    c[0] = 0.0f, c[1] = 0.0f, c[2] = start, c[3] = end, c[4] = 0.0f;
  } else {
    // Reversed limits are sent in ascending order, and the first two values and the slope's sign
    // turn round with them: start 20 and end 10 give c[2] = 10, c[3] = 20 and a slope of 0.1.
    c[0] = 0.0f, c[1] = 1.0f, c[2] = end, c[3] = start, c[4] = -1.0f / (end - start);
  }
}

void writeFog(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  if (r->visualType == QL_VISUAL_COLOR_INDEX) return;
  const FogEquation* equation = nullptr;
  for (const FogEquation& eq : kFogEquations) {
    if (eq.mode == s.ogl->fog.fogMode) equation = &eq;
  }
  // An unknown fog mode is treated like disabled fog. fogModeValue keeps its old bits, which are
  // replaced when fog is next switched on.
  if ((s.ogl->enable.enableWord1 & OGL_ENABLE1_FOG) == 0 || equation == nullptr) {
    r->lightingModeValue &= ~kLightingFogBits;
    r->fragmentEnableValue &= ~kEnableFog;
    dsmWriteRun(r, {QL_LIGHTING_MODE_HEADER, r->lightingModeValue, QL_FRAGMENT_ENABLE_HEADER, r->fragmentEnableValue});
    return;
  }
  r->lightingModeValue = (r->lightingModeValue & ~kLightingFogBits) | equation->lightingBits;
  r->fogModeValue = (r->fogModeValue & ~kFogModeBits) | equation->modeBits;
  r->fragmentEnableValue |= kEnableFog;
  float c[5];
  fogCoefficients(*equation, s.ogl->fog, c);
  dsmWriteCall(r, {kFogCoefficientsHeader, word(c[0]), word(c[1]), word(c[2]), word(c[3]), word(c[4]),
                   QL_LIGHTING_MODE_HEADER, r->lightingModeValue, QL_FRAGMENT_ENABLE_HEADER, r->fragmentEnableValue});
  dsmWriteRun(r, {kFogModeHeader, r->fogModeValue});
}

void writeScissorBox(const DsmState& s) {
  const GLint* box = s.ogl->scissor.scissorBox;
  _qlTalvorDSM_escSetScissorBox(box[0], box[1], box[2], box[3]);
}

void writeScissorEnable(const DsmState& s) {
  // Passes the masked bit itself, so the argument is 0 or that bit, not 0 or 1.
  _qlTalvorDSM_escSetScissorEnable(s.ogl->enable.enableWord0 & OGL_ENABLE0_SCISSOR_TEST);
}

void refresh(DsmPrivateContext* r) { r->occlusionResult = _qlTalvorDSM_escReadOcclusionResult(); }

// Switching on resets the result for a fresh test. Switching off must fetch it into the record,
// because _qlTalvorDSM_getOcclusionResult asks the board only while a test is enabled and
// otherwise returns the stored value.
void occlusionTestChanged(const DsmState& s) {
  if (enabled2(s, OGL_ENABLE2_OCCLUSION_TEST)) {
    _qlTalvorDSM_escResetOcclusionResult();
  } else {
    refresh(s.record);
  }
}

// The next result byte of the visibility buffer, or the overflow byte when
// the buffer is full.
GLubyte* nextVisibilitySlot(OglContext* ogl) {
  // Each success uses up one byte. A missing buffer, a negative count or a full buffer sets
  // visibilityOverflow and gives null, with the count unchanged, so callers must check.
  if (ogl->visibilityBuffer != nullptr && ogl->visibilityCount >= 0 && ogl->visibilityCount < ogl->visibilitySize) {
    return &ogl->visibilityBuffer[ogl->visibilityCount++];
  }
  ogl->visibilityOverflow = 1;
  return nullptr;
}

// Enabling rewinds the buffer and clears the overflow mark and the old result. Disabling ends the
// last test and stores its bit, so two glNextVisibilityTestQL calls in between yield three bytes
// if the buffer has room.
void visibilityTestChanged(const DsmState& s) {
  OglContext* ogl = s.ogl;
  if (enabled2(s, OGL_ENABLE2_VISIBILITY_TEST)) {
    _qlTalvorDSM_escResetOcclusionResult();
    ogl->visibilityOverflow = 0;
    ogl->visibilityCount = 0;
    s.record->occlusionResult = 0;
    return;
  }
  refresh(s.record);
  if (GLubyte* slot = nextVisibilitySlot(ogl)) *slot = static_cast<GLubyte>(s.record->occlusionResult & 1);
}

void nextVisibilityTest(const DsmState& s) {
  // Without a free slot the result is not read either. With one, the call stores the result's low
  // bit there and clears the record's copy.
  if (GLubyte* slot = nextVisibilitySlot(s.ogl)) _qlTalvorDSM_getOcclusionResult(slot);
}

// By code; the all-code runs the marked writers in code order.
constexpr DsmStateRow kFragmentRows[] = {
    {writeAlphaFunc, true},          // 0 glAlphaFunc
    {writeAlphaTestEnable, true},    // 1 GL_ALPHA_TEST
    {writeBlendLogicOp, true},       // 2 glBlendFunc
    {writeBlendLogicOp, false},      // 3 GL_BLEND
    {writeBlendLogicOp, false},      // 4 glLogicOp
    {writeBlendLogicOp, false},      // 5 GL_COLOR_LOGIC_OP
    {writeBlendLogicOp, false},      // 6 GL_INDEX_LOGIC_OP
    {writeDepthFunc, true},          // 7 glDepthFunc
    {writeDepthTestEnable, true},    // 8 GL_DEPTH_TEST
    {writeDepthMask, true},          // 9 glDepthMask
    {writeStencilMask, true},        // 10 glStencilMask
    {writeDither, true},             // 11 GL_DITHER
    {writeFogColor, true},           // 12 fog colour
    {nullptr, false},                // 13 fog index
    {writeFog, true},                // 14 fog mode, density, start, end
    {writeFog, false},               // 15 GL_FOG
    {writeStencilFunc, true},        // 16 glStencilFunc
    {writeStencilOp, true},          // 17 glStencilOp
    {writeStencilTestEnable, true},  // 18 GL_STENCIL_TEST
    {writeScissorBox, true},         // 19 glScissor
    {writeScissorEnable, true},      // 20 GL_SCISSOR_TEST
    {nullptr, false},                // 21 GL_FOG_HINT
    {occlusionTestChanged, true},    // 22 the occlusion test
    {visibilityTestChanged, false},  // 23 the visibility test
    {nextVisibilityTest, false},     // 24 glNextVisibilityTestQL
};
// A row's position is its code, so a code without a writer still needs its row. Codes 3 to 6 and
// 15 are unmarked because rows 2 and 14 already run the same writers; running row 23 again would
// rewind the buffer or append a byte.
static_assert(std::size(kFragmentRows) == DSM_FRAGMENT_ALL);

}  // namespace

void _qlTalvorDSM_fragmentStateChanged(INT code) {
  DsmState s;
  dsmNotify(s, QL_DIRTY_FRAGMENT, &DsmPrivateContext::dirtyFragment, kFragmentRows, code, DSM_FRAGMENT_ALL);
}

// Fetches the result whether or not a test is enabled and, unlike _qlTalvorDSM_getOcclusionResult,
// does not clear it.
void _qlTalvorDSM_refreshOcclusionResult() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr) refresh(record);
}

void _qlTalvorDSM_getOcclusionResult(GLubyte* result) {
  DsmState s;
  if (!dsmCurrentState(s)) return;
  if ((s.ogl->enable.enableWord2 & kResultTests) != 0) refresh(s.record);
  if (result != nullptr) *result = static_cast<GLubyte>(s.record->occlusionResult & 1);
  // Reading uses the result up: with both tests off, a second call returns 0. A null pointer still
  // clears it.
  s.record->occlusionResult = 0;
}
