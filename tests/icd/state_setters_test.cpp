// The per-fragment, buffer and rasterization setters through the exported
// entry points: what each stores, the error it records, and the device
// module slot it calls or the state change it marks, only on a change; their
// refusal between glBegin and glEnd; the apply functions through which
// glPopAttrib restores them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/ogl_fragment.h"
#include "core/ogl_rasterization.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_state_change.h"
#include "state_fixture.h"

namespace {

using Codes = std::set<DWORD>;
using Texts = std::vector<std::string>;
using icdtest::values;
using icdtest::Values;

// NaN compares false with everything, so it separates a check written as "refuse unless above 0"
// from one written as "refuse if at or below 0". The point size row expects GL_INVALID_VALUE for
// it, and only the first form gives that.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Used with both signs in the line width rows. Minus infinity is refused like -1, while plus
// infinity is above 0, so it is stored as it is and notified; the setter puts no upper limit on
// the width.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// One step of a sequence, not a case that stands alone. What a row expects depends on the values
// left by earlier rows: "alpha func again" expects silence only because the row before it has just
// stored GL_LESS and 0.5. A row inserted, removed or moved can therefore change what the next row
// on the same state must expect.
struct Row {
  // Names the row in the failure trace; nothing else tells one row from another there.
  const char* what;
  // Makes a single GL call through the exported entry point, so argument checks, clamping and
  // masking all run before the value reaches the context.
  std::function<void()> call;
  // The refusal rows sit at the edges of what is accepted: GL_NEVER - 1 and GL_ALWAYS + 1 for the
  // alpha function, and 0x0208, one past GL_ALWAYS, for the stencil function. GL_LESS + 0x100 has
  // the low byte of a real depth function, so a check of that byte alone would let it through.
  // GL_RIGHT is a real buffer name that a mono format lacks, hence GL_INVALID_OPERATION and not
  // GL_INVALID_ENUM.
  GLenum error;
  // Reads straight from the context and not through glGet, so a fault in the query code can
  // neither hide nor cause a failure here.
  std::function<Values(const OglContext&)> read;
  // The value after the setter's own adjustment, not the argument. With 8 stencil bits,
  // glStencilMask(0x10F) leaves 0x0F and glClearStencil(0x105) leaves 5. For a refused call it
  // repeats what the last accepted row stored, which shows that the refusal came before any write.
  // The denormal is written as double{1.0e-40f} because the double literal 1.0e-40 is a different
  // number from the float the context holds.
  Values stored;
  // Empty means the module must not be called at all. Whether there is a change is judged on the
  // adjusted value, not on the argument: factor 1000 clamps to 255 and notifies, then factor 256
  // also clamps to 255 and must be silent. In the same way a clear accum alpha of 7 clamps to the
  // 1 already stored.
  Texts texts;   // the module's slot calls
  // Being a set, it shows which changes were marked but not how often or in what order. Culling
  // and front face rows fill this and leave texts empty, while polygon mode rows fill both.
  Codes marked;  // the state changes marked
};
// Builds the reader for a row from a list of context members. The members must be written through
// the name c, the lambda's parameter, and the variadic form lets several pass with their commas.
// An array member yields one value per element, so c.scissor.scissorBox is matched by four numbers
// and c.colorBuffer.colorMask by four flags in stored order: glColorMask(1, 0, 1, 0) reads back as
// 1, 1, 0, 0.
#define QL_READ(...) [](const OglContext& c) { return values(__VA_ARGS__); }

// In order: each row starts from the state the rows before it left, on the
// harness's format (double-buffered RGBA of 32 colour bits, 8 stencil bits,
// no auxiliary buffers, every buffer in hardware).
const Row kRows[] = {
    // Alpha test.
    {"alpha func", [] { glAlphaFunc(GL_LESS, 0.5f); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.alphaFunc, c.colorBuffer.alphaRef), {GL_LESS, 0.5}, {"fragmentStateChanged(0)"}, {}},
    {"alpha func again", [] { glAlphaFunc(GL_LESS, 0.5f); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.alphaFunc, c.colorBuffer.alphaRef), {GL_LESS, 0.5}, {}, {}},
    {"only the function", [] { glAlphaFunc(GL_GREATER, 0.5f); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.alphaFunc, c.colorBuffer.alphaRef), {GL_GREATER, 0.5}, {"fragmentStateChanged(0)"}, {}},
    {"only the reference", [] { glAlphaFunc(GL_GREATER, 0.25f); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.alphaFunc, c.colorBuffer.alphaRef), {GL_GREATER, 0.25}, {"fragmentStateChanged(0)"}, {}},
    {"alpha func below GL_NEVER", [] { glAlphaFunc(GL_NEVER - 1, 0.75f); }, GL_INVALID_ENUM,
     QL_READ(c.colorBuffer.alphaFunc, c.colorBuffer.alphaRef), {GL_GREATER, 0.25}, {}, {}},
    {"alpha func above GL_ALWAYS", [] { glAlphaFunc(GL_ALWAYS + 1, 0.75f); }, GL_INVALID_ENUM,
     QL_READ(c.colorBuffer.alphaFunc, c.colorBuffer.alphaRef), {GL_GREATER, 0.25}, {}, {}},
    // Blending: separate sets of source and destination factors.
    {"blend func", [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.blendSrc, c.colorBuffer.blendDst), {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
     {"fragmentStateChanged(2)"}, {}},
    {"blend func again", [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.blendSrc, c.colorBuffer.blendDst), {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {}, {}},
    {"the last factors of each set", [] { glBlendFunc(GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_DST_ALPHA); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.blendSrc, c.colorBuffer.blendDst), {GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_DST_ALPHA},
     {"fragmentStateChanged(2)"}, {}},
    {"source colour as a destination factor", [] { glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_COLOR); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.blendSrc, c.colorBuffer.blendDst), {GL_DST_COLOR, GL_ONE_MINUS_SRC_COLOR},
     {"fragmentStateChanged(2)"}, {}},
    {"source colour as a source factor", [] { glBlendFunc(GL_SRC_COLOR, GL_ZERO); }, GL_INVALID_ENUM,
     QL_READ(c.colorBuffer.blendSrc, c.colorBuffer.blendDst), {GL_DST_COLOR, GL_ONE_MINUS_SRC_COLOR}, {}, {}},
    {"saturate as a destination factor", [] { glBlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE); }, GL_INVALID_ENUM,
     QL_READ(c.colorBuffer.blendSrc, c.colorBuffer.blendDst), {GL_DST_COLOR, GL_ONE_MINUS_SRC_COLOR}, {}, {}},
    {"destination colour as a destination factor", [] { glBlendFunc(GL_ONE, GL_DST_COLOR); }, GL_INVALID_ENUM,
     QL_READ(c.colorBuffer.blendSrc, c.colorBuffer.blendDst), {GL_DST_COLOR, GL_ONE_MINUS_SRC_COLOR}, {}, {}},
    // Logic op and depth function.
    {"logic op", [] { glLogicOp(GL_XOR); }, GL_NO_ERROR, QL_READ(c.colorBuffer.logicOp), {GL_XOR},
     {"fragmentStateChanged(4)"}, {}},
    {"logic op again", [] { glLogicOp(GL_XOR); }, GL_NO_ERROR, QL_READ(c.colorBuffer.logicOp), {GL_XOR}, {}, {}},
    {"GL_SET", [] { glLogicOp(GL_SET); }, GL_NO_ERROR, QL_READ(c.colorBuffer.logicOp), {GL_SET},
     {"fragmentStateChanged(4)"}, {}},
    {"past GL_SET", [] { glLogicOp(GL_SET + 1); }, GL_INVALID_ENUM, QL_READ(c.colorBuffer.logicOp), {GL_SET}, {}, {}},
    {"depth func", [] { glDepthFunc(GL_LEQUAL); }, GL_NO_ERROR, QL_READ(c.depth.depthFunc), {GL_LEQUAL},
     {"fragmentStateChanged(7)"}, {}},
    {"depth func again", [] { glDepthFunc(GL_LEQUAL); }, GL_NO_ERROR, QL_READ(c.depth.depthFunc), {GL_LEQUAL}, {}, {}},
    {"depth func not a function", [] { glDepthFunc(GL_LESS + 0x100); }, GL_INVALID_ENUM, QL_READ(c.depth.depthFunc),
     {GL_LEQUAL}, {}, {}},
    // Scissor box: not clamped.
    {"scissor", [] { glScissor(-5, -6, 4000, 0); }, GL_NO_ERROR, QL_READ(c.scissor.scissorBox), {-5, -6, 4000, 0},
     {"fragmentStateChanged(19)"}, {}},
    {"scissor again", [] { glScissor(-5, -6, 4000, 0); }, GL_NO_ERROR, QL_READ(c.scissor.scissorBox),
     {-5, -6, 4000, 0}, {}, {}},
    {"only the height", [] { glScissor(-5, -6, 4000, 1); }, GL_NO_ERROR, QL_READ(c.scissor.scissorBox),
     {-5, -6, 4000, 1}, {"fragmentStateChanged(19)"}, {}},
    {"negative width", [] { glScissor(0, 0, -1, 1); }, GL_INVALID_VALUE, QL_READ(c.scissor.scissorBox),
     {-5, -6, 4000, 1}, {}, {}},
    {"negative height", [] { glScissor(0, 0, 1, -1); }, GL_INVALID_VALUE, QL_READ(c.scissor.scissorBox),
     {-5, -6, 4000, 1}, {}, {}},
    // Stencil.
    {"stencil func", [] { glStencilFunc(GL_EQUAL, 3, 0xF0); }, GL_NO_ERROR,
     QL_READ(c.stencil.stencilFunc, c.stencil.stencilRef, c.stencil.stencilValueMask), {GL_EQUAL, 3, 0xF0},
     {"fragmentStateChanged(16)"}, {}},
    {"stencil func again", [] { glStencilFunc(GL_EQUAL, 3, 0xF0); }, GL_NO_ERROR,
     QL_READ(c.stencil.stencilFunc, c.stencil.stencilRef, c.stencil.stencilValueMask), {GL_EQUAL, 3, 0xF0}, {}, {}},
    {"a mask that is the same within the stencil bits", [] { glStencilFunc(GL_EQUAL, 3, 0xFF0F0); }, GL_NO_ERROR,
     QL_READ(c.stencil.stencilFunc, c.stencil.stencilRef, c.stencil.stencilValueMask), {GL_EQUAL, 3, 0xF0}, {}, {}},
    {"stencil func not a function", [] { glStencilFunc(0x0208, 1, 1); }, GL_INVALID_ENUM,
     QL_READ(c.stencil.stencilFunc, c.stencil.stencilRef, c.stencil.stencilValueMask), {GL_EQUAL, 3, 0xF0}, {}, {}},
    {"stencil op", [] { glStencilOp(GL_ZERO, GL_INVERT, GL_DECR); }, GL_NO_ERROR, QL_READ(c.stencil.stencilOps),
     {GL_ZERO, GL_INVERT, GL_DECR}, {"fragmentStateChanged(17)"}, {}},
    {"stencil op again", [] { glStencilOp(GL_ZERO, GL_INVERT, GL_DECR); }, GL_NO_ERROR, QL_READ(c.stencil.stencilOps),
     {GL_ZERO, GL_INVERT, GL_DECR}, {}, {}},
    {"only the last op", [] { glStencilOp(GL_ZERO, GL_INVERT, GL_REPLACE); }, GL_NO_ERROR,
     QL_READ(c.stencil.stencilOps), {GL_ZERO, GL_INVERT, GL_REPLACE}, {"fragmentStateChanged(17)"}, {}},
    {"a bad third op", [] { glStencilOp(GL_KEEP, GL_INCR, GL_DECR + 1); }, GL_INVALID_ENUM,
     QL_READ(c.stencil.stencilOps), {GL_ZERO, GL_INVERT, GL_REPLACE}, {}, {}},
    {"a logic op other than GL_INVERT", [] { glStencilOp(GL_KEEP, GL_XOR, GL_KEEP); }, GL_INVALID_ENUM,
     QL_READ(c.stencil.stencilOps), {GL_ZERO, GL_INVERT, GL_REPLACE}, {}, {}},
    // Draw buffer: the argument is always stored, the resolved buffer
    // notified when it changes.
    {"draw buffer", [] { glDrawBuffer(GL_FRONT); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.drawBuffer, c.colorBuffer.drawBufferArg), {GL_FRONT_LEFT, GL_FRONT},
     {"bufferStateChanged(2)"}, {}},
    {"left", [] { glDrawBuffer(GL_LEFT); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.drawBuffer, c.colorBuffer.drawBufferArg), {GL_LEFT, GL_LEFT}, {"bufferStateChanged(2)"},
     {}},
    {"front left named directly", [] { glDrawBuffer(GL_FRONT_LEFT); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.drawBuffer, c.colorBuffer.drawBufferArg), {GL_FRONT_LEFT, GL_FRONT_LEFT},
     {"bufferStateChanged(2)"}, {}},
    {"front again, resolving to what is stored", [] { glDrawBuffer(GL_FRONT); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.drawBuffer, c.colorBuffer.drawBufferArg), {GL_FRONT_LEFT, GL_FRONT}, {}, {}},
    {"a right buffer on a mono format", [] { glDrawBuffer(GL_RIGHT); }, GL_INVALID_OPERATION,
     QL_READ(c.colorBuffer.drawBuffer, c.colorBuffer.drawBufferArg), {GL_FRONT_LEFT, GL_FRONT}, {}, {}},
    {"not a buffer", [] { glDrawBuffer(GL_DEPTH_BUFFER_BIT); }, GL_INVALID_ENUM,
     QL_READ(c.colorBuffer.drawBuffer, c.colorBuffer.drawBufferArg), {GL_FRONT_LEFT, GL_FRONT}, {}, {}},
    // Clear values.
    {"clear accum", [] { glClearAccum(0.5f, -0.5f, 0.0f, 1.0f); }, GL_NO_ERROR, QL_READ(c.accum.clearAccum),
     {0.5, -0.5, 0, 1}, {"clearValueChanged(0)"}, {}},
    {"clear accum again", [] { glClearAccum(0.5f, -0.5f, 0.0f, 1.0f); }, GL_NO_ERROR, QL_READ(c.accum.clearAccum),
     {0.5, -0.5, 0, 1}, {}, {}},
    {"clamped to what is stored", [] { glClearAccum(0.5f, -0.5f, 0.0f, 7.0f); }, GL_NO_ERROR,
     QL_READ(c.accum.clearAccum), {0.5, -0.5, 0, 1}, {}, {}},
    {"clear color", [] { glClearColor(0.25f, 0.5f, 0.75f, 1.0f); }, GL_NO_ERROR, QL_READ(c.colorBuffer.clearColor),
     {0.25, 0.5, 0.75, 1}, {"clearValueChanged(1)"}, {}},
    {"clear color again", [] { glClearColor(0.25f, 0.5f, 0.75f, 1.0f); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.clearColor), {0.25, 0.5, 0.75, 1}, {}, {}},
    {"clear depth", [] { glClearDepth(0.5); }, GL_NO_ERROR, QL_READ(c.depth.clearDepth), {0.5},
     {"clearValueChanged(2)"}, {}},
    {"clear depth again", [] { glClearDepth(0.5); }, GL_NO_ERROR, QL_READ(c.depth.clearDepth), {0.5}, {}, {}},
    {"clear index on 32 colour bits", [] { glClearIndex(300.0f); }, GL_NO_ERROR, QL_READ(c.colorBuffer.clearIndex),
     {0}, {}, {}},
    {"clear stencil", [] { glClearStencil(5); }, GL_NO_ERROR, QL_READ(c.stencil.clearStencil), {5},
     {"clearValueChanged(4)"}, {}},
    {"clear stencil the same within the stencil bits", [] { glClearStencil(0x105); }, GL_NO_ERROR,
     QL_READ(c.stencil.clearStencil), {5}, {}, {}},
    // Write masks: the colour mask kept red, blue, green, alpha.
    {"color mask", [] { glColorMask(1, 0, 1, 0); }, GL_NO_ERROR, QL_READ(c.colorBuffer.colorMask), {1, 1, 0, 0},
     {"bufferStateChanged(0)"}, {}},
    {"color mask the same by other true values", [] { glColorMask(2, 0, 0x80, 0); }, GL_NO_ERROR,
     QL_READ(c.colorBuffer.colorMask), {1, 1, 0, 0}, {}, {}},
    {"only alpha", [] { glColorMask(1, 0, 1, 1); }, GL_NO_ERROR, QL_READ(c.colorBuffer.colorMask), {1, 1, 0, 1},
     {"bufferStateChanged(0)"}, {}},
    {"depth mask", [] { glDepthMask(0); }, GL_NO_ERROR, QL_READ(c.depth.depthWriteMask), {0},
     {"fragmentStateChanged(9)"}, {}},
    {"depth mask by another true value", [] { glDepthMask(0x40); }, GL_NO_ERROR, QL_READ(c.depth.depthWriteMask), {1},
     {"fragmentStateChanged(9)"}, {}},
    {"depth mask again", [] { glDepthMask(1); }, GL_NO_ERROR, QL_READ(c.depth.depthWriteMask), {1}, {}, {}},
    {"index mask on 32 colour bits", [] { glIndexMask(0x1234); }, GL_NO_ERROR, QL_READ(c.colorBuffer.indexMask), {0},
     {}, {}},
    {"stencil mask", [] { glStencilMask(0x10F); }, GL_NO_ERROR, QL_READ(c.stencil.stencilWriteMask), {0x0F},
     {"fragmentStateChanged(10)"}, {}},
    {"stencil mask again", [] { glStencilMask(0x0F); }, GL_NO_ERROR, QL_READ(c.stencil.stencilWriteMask), {0x0F}, {},
     {}},
    // Point size and line width: not above 0 is refused (a NaN is not).
    {"point size", [] { glPointSize(2.5f); }, GL_NO_ERROR, QL_READ(c.point.pointSize), {2.5},
     {"primitiveStateChanged(6)"}, {}},
    {"point size again", [] { glPointSize(2.5f); }, GL_NO_ERROR, QL_READ(c.point.pointSize), {2.5}, {}, {}},
    {"point size 0", [] { glPointSize(0.0f); }, GL_INVALID_VALUE, QL_READ(c.point.pointSize), {2.5}, {}, {}},
    {"point size -0", [] { glPointSize(-0.0f); }, GL_INVALID_VALUE, QL_READ(c.point.pointSize), {2.5}, {}, {}},
    {"point size NaN", [] { glPointSize(kNaN); }, GL_INVALID_VALUE, QL_READ(c.point.pointSize), {2.5}, {}, {}},
    {"a denormal point size", [] { glPointSize(1.0e-40f); }, GL_NO_ERROR, QL_READ(c.point.pointSize),
     {double{1.0e-40f}}, {"primitiveStateChanged(6)"}, {}},
    {"line width", [] { glLineWidth(3.0f); }, GL_NO_ERROR, QL_READ(c.line.lineWidth), {3},
     {"primitiveStateChanged(3)"}, {}},
    {"line width again", [] { glLineWidth(3.0f); }, GL_NO_ERROR, QL_READ(c.line.lineWidth), {3}, {}, {}},
    {"line width -1", [] { glLineWidth(-1.0f); }, GL_INVALID_VALUE, QL_READ(c.line.lineWidth), {3}, {}, {}},
    {"line width -infinity", [] { glLineWidth(-kInfinity); }, GL_INVALID_VALUE, QL_READ(c.line.lineWidth), {3}, {},
     {}},
    {"line width infinity", [] { glLineWidth(kInfinity); }, GL_NO_ERROR, QL_READ(c.line.lineWidth),
     {double{kInfinity}}, {"primitiveStateChanged(3)"}, {}},
    // Line stipple: the factor clamped to [1, 255].
    {"line stipple", [] { glLineStipple(3, 0x00FF); }, GL_NO_ERROR,
     QL_READ(c.line.lineStipple.pattern, c.line.lineStipple.repeat), {0xFF, 3}, {"primitiveStateChanged(4)"}, {}},
    {"line stipple again", [] { glLineStipple(3, 0x00FF); }, GL_NO_ERROR,
     QL_READ(c.line.lineStipple.pattern, c.line.lineStipple.repeat), {0xFF, 3}, {}, {}},
    {"factor 0", [] { glLineStipple(0, 0x00FF); }, GL_NO_ERROR,
     QL_READ(c.line.lineStipple.pattern, c.line.lineStipple.repeat), {0xFF, 1}, {"primitiveStateChanged(4)"}, {}},
    {"a negative factor", [] { glLineStipple(-7, 0x00FF); }, GL_NO_ERROR,
     QL_READ(c.line.lineStipple.pattern, c.line.lineStipple.repeat), {0xFF, 1}, {}, {}},
    {"factor 1000", [] { glLineStipple(1000, 0x00FF); }, GL_NO_ERROR,
     QL_READ(c.line.lineStipple.pattern, c.line.lineStipple.repeat), {0xFF, 255}, {"primitiveStateChanged(4)"}, {}},
    {"factor 256", [] { glLineStipple(256, 0x00FF); }, GL_NO_ERROR,
     QL_READ(c.line.lineStipple.pattern, c.line.lineStipple.repeat), {0xFF, 255}, {}, {}},
    {"only the pattern", [] { glLineStipple(255, 0xF0F0); }, GL_NO_ERROR,
     QL_READ(c.line.lineStipple.pattern, c.line.lineStipple.repeat), {0xF0F0, 255}, {"primitiveStateChanged(4)"},
     {}},
    // Culling and the front face: marked, not notified.
    {"cull face", [] { glCullFace(GL_FRONT); }, GL_NO_ERROR, QL_READ(c.polygon.cullFaceMode), {GL_FRONT}, {},
     {PCM_CHANGE_CULL_FACE}},
    {"cull face again", [] { glCullFace(GL_FRONT); }, GL_NO_ERROR, QL_READ(c.polygon.cullFaceMode), {GL_FRONT}, {}, {}},
    {"cull both faces", [] { glCullFace(GL_FRONT_AND_BACK); }, GL_NO_ERROR, QL_READ(c.polygon.cullFaceMode),
     {GL_FRONT_AND_BACK}, {}, {PCM_CHANGE_CULL_FACE}},
    {"cull GL_LEFT", [] { glCullFace(GL_LEFT); }, GL_INVALID_ENUM, QL_READ(c.polygon.cullFaceMode),
     {GL_FRONT_AND_BACK}, {}, {}},
    {"front face", [] { glFrontFace(GL_CW); }, GL_NO_ERROR, QL_READ(c.polygon.frontFace), {GL_CW}, {},
     {PCM_CHANGE_FRONT_FACE}},
    {"front face again", [] { glFrontFace(GL_CW); }, GL_NO_ERROR, QL_READ(c.polygon.frontFace), {GL_CW}, {}, {}},
    {"front face not a sense", [] { glFrontFace(GL_CCW + 1); }, GL_INVALID_ENUM, QL_READ(c.polygon.frontFace), {GL_CW},
     {}, {}},
    // Polygon modes: notified, then marked.
    {"polygon mode of the front", [] { glPolygonMode(GL_FRONT, GL_LINE); }, GL_NO_ERROR,
     QL_READ(c.polygon.polygonMode), {GL_LINE, GL_FILL}, {"primitiveStateChanged(7)"}, {PCM_CHANGE_POLYGON_MODE}},
    {"both, only the back changing", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, GL_NO_ERROR,
     QL_READ(c.polygon.polygonMode), {GL_LINE, GL_LINE}, {"primitiveStateChanged(7)"}, {PCM_CHANGE_POLYGON_MODE}},
    {"both again", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, GL_NO_ERROR, QL_READ(c.polygon.polygonMode),
     {GL_LINE, GL_LINE}, {}, {}},
    {"the back", [] { glPolygonMode(GL_BACK, GL_POINT); }, GL_NO_ERROR, QL_READ(c.polygon.polygonMode),
     {GL_LINE, GL_POINT}, {"primitiveStateChanged(7)"}, {PCM_CHANGE_POLYGON_MODE}},
    {"a bad face", [] { glPolygonMode(GL_LEFT, GL_FILL); }, GL_INVALID_ENUM, QL_READ(c.polygon.polygonMode),
     {GL_LINE, GL_POINT}, {}, {}},
    {"a bad mode", [] { glPolygonMode(GL_FRONT, GL_FILL + 1); }, GL_INVALID_ENUM, QL_READ(c.polygon.polygonMode),
     {GL_LINE, GL_POINT}, {}, {}},
    // Polygon offset: any values.
    {"polygon offset", [] { glPolygonOffset(1.0f, 1.0f); }, GL_NO_ERROR, QL_READ(c.polygon.polygonOffset), {1, 1},
     {"primitiveStateChanged(8)"}, {}},
    {"polygon offset again", [] { glPolygonOffset(1.0f, 1.0f); }, GL_NO_ERROR, QL_READ(c.polygon.polygonOffset),
     {1, 1}, {}, {}},
    {"only the units", [] { glPolygonOffset(1.0f, -2.0f); }, GL_NO_ERROR, QL_READ(c.polygon.polygonOffset), {1, -2},
     {"primitiveStateChanged(8)"}, {}},
};

// Adds nothing to the shared fixture; it gives these tests a suite name of their own. Googletest
// builds a new fixture object for each test, so state set by one test is not meant to be seen by
// the next.
class StateSetters : public icdtest::StateTest {};

// Runs the whole table in one test because the rows build on each other; splitting them into
// separate tests would lose the state that the "again" rows rely on. The checks are EXPECT and not
// ASSERT, so the run goes on after a failure, but later rows on the same state may then fail as a
// result. Look at the first failing row before the others.
TEST_F(StateSetters, EverySetterStoresAndNotifiesOnlyOnAChange) {
  for (const Row& row : kRows) {
    // Lives until the end of the loop body, so it labels each of the four checks below with the
    // row's name.
    SCOPED_TRACE(row.what);
    // Both records are emptied before the call, so what is found afterwards comes from this row
    // alone. Without this, a silent "again" row would still see the change made by the row before
    // it.
    forgetMarks();
    module().clear();
    row.call();
    // An error must not carry over to the next row: "blend func" expects GL_NO_ERROR right after a
    // row that records GL_INVALID_ENUM.
    EXPECT_EQ(error(), row.error);
    // Checked for silent rows too, as a store can be due without a notification. In "front again,
    // resolving to what is stored" the resolved buffer stays GL_FRONT_LEFT while the argument goes
    // from GL_FRONT_LEFT to GL_FRONT; only this line can tell that the argument was kept.
    EXPECT_EQ(row.read(*ogl), row.stored);
    // Compares the full list, so an extra, repeated or misplaced slot call fails as surely as an
    // absent one.
    EXPECT_EQ(module().texts(), row.texts);
    // An unexpected mark fails as well: a row with an empty set requires that the setter marked
    // nothing.
    EXPECT_EQ(marked(), row.marked);
  }
}

// The state the setters own, as bytes.
std::vector<unsigned char> setterState(const OglContext& c) {
  // The groups are laid end to end in a fixed order, so two results can be compared directly. The
  // copy takes in padding and the bits of floats, which suits comparing one context with itself at
  // two moments; two separate contexts could differ in padding alone.
  std::vector<unsigned char> bytes;
  // Takes the group by reference so that sizeof below gives the size of the whole structure,
  // whatever its type.
  auto add = [&bytes](const auto& group) {
    // Any object may be read through unsigned char, so this view needs no knowledge of the group's
    // members, and a member added to one of these groups is covered without a change here.
    const auto* first = reinterpret_cast<const unsigned char*>(&group);
    bytes.insert(bytes.end(), first, first + sizeof group);
  };
  // A setter that writes to a group not listed here could change it between glBegin and glEnd
  // without being noticed, so a new group needs a line of its own.
  add(c.colorBuffer);
  add(c.depth);
  add(c.stencil);
  add(c.scissor);
  add(c.accum);
  add(c.point);
  add(c.line);
  add(c.polygon);
  // Included although the stipple has no row in the table above; glPolygonStipple is among the
  // calls made between glBegin and glEnd.
  add(c.polygonStipple);
  return bytes;
}

// Between glBegin and glEnd each setter records GL_INVALID_OPERATION before
// any check of its arguments, and changes, notifies and marks nothing (the
// stipple is not even unpacked).
TEST_F(StateSetters, BetweenBeginAndEndNothingChanges) {
  // Static so that the lambda below can use it without a capture.
  static const GLubyte pattern[OGL_STIPPLE_BYTES] = {};
  // Several setters appear twice, once with good arguments and once with arguments that are
  // refused in their own right. Outside glBegin, glScissor(1, 2, -3, 4) would record
  // GL_INVALID_VALUE and glAlphaFunc(0, 0.5f) GL_INVALID_ENUM; here both must give
  // GL_INVALID_OPERATION, which proves that the begin check comes first. A new setter belongs in
  // this list too.
  const std::function<void()> calls[] = {
      [] { glAlphaFunc(GL_LESS, 0.5f); },
      [] { glAlphaFunc(0, 0.5f); },
      [] { glBlendFunc(GL_ONE, GL_ONE); },
      [] { glBlendFunc(GL_SRC_COLOR, GL_SRC_ALPHA_SATURATE); },
      [] { glLogicOp(GL_XOR); },
      [] { glDepthFunc(GL_NEVER); },
      [] { glScissor(1, 2, 3, 4); },
      [] { glScissor(1, 2, -3, 4); },
      [] { glStencilFunc(GL_NEVER, 1, 1); },
      [] { glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO); },
      [] { glDrawBuffer(GL_FRONT); },
      [] { glDrawBuffer(GL_AUX0); },
      [] { glClearAccum(1, 1, 1, 1); },
      [] { glClearColor(1, 1, 1, 1); },
      [] { glClearDepth(0.0); },
      [] { glClearIndex(1.0f); },
      [] { glClearStencil(1); },
      [] { glColorMask(0, 0, 0, 0); },
      [] { glDepthMask(0); },
      [] { glIndexMask(0); },
      [] { glStencilMask(0); },
      [] { glPointSize(2.0f); },
      [] { glPointSize(-2.0f); },
      [] { glLineWidth(2.0f); },
      [] { glLineStipple(2, 0x0F0F); },
      [] { glCullFace(GL_FRONT); },
      [] { glFrontFace(GL_CW); },
      [] { glPolygonMode(GL_FRONT, GL_POINT); },
      [] { glPolygonMode(GL_LEFT, 0); },
      [] { glPolygonStipple(pattern); },
      [] { glPolygonOffset(2.0f, 2.0f); },
  };
  // One snapshot serves all the calls, since none of them may change anything. If one does, the
  // calls after it fail the comparison as well, so the lowest index reported is the one to look
  // at.
  const std::vector<unsigned char> before = setterState(*ogl);
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    // The calls have no names, so the trace gives the position in the list, counted from 0: 0 and
    // 1 are the glAlphaFunc calls, 4 is glLogicOp.
    SCOPED_TRACE(i);
    // The begin state is held for the one call only and dropped before anything is checked. In
    // OpenGL glGetError is itself not allowed between glBegin and glEnd, so an error should be
    // read only after the state is left.
    insideBegin(true);
    calls[i]();
    insideBegin(false);
    EXPECT_EQ(error(), GL_INVALID_OPERATION);
    // Compared inside EXPECT_TRUE, so a failure says only that some byte changed, not which group
    // it belongs to.
    EXPECT_TRUE(setterState(*ogl) == before);
    // Neither record is emptied in this test, so it relies on the fixture starting with no slot
    // calls and no marks.
    EXPECT_EQ(module().texts(), Texts{});
    EXPECT_EQ(marked(), Codes{});
  }
}

// The apply functions take checked values: they store and notify or mark
// as the entry points do on a change, and nothing when the value is there.
TEST_F(StateSetters, ApplyFunctionsStoreAndNotifyOnlyOnAChange) {
  // Static, like the colour below, so that lambdas without captures can use them. Only the first
  // two bytes are given; the language sets the rest to 0.
  static const GLubyte pattern[OGL_STIPPLE_BYTES] = {0x12, 0x34};
  // Shared by the clear accum and clear color cases. The components lie within [0, 1] and are
  // exact in float, so they compare equal to the double literals expected.
  static const GLfloat color[4] = {0.5f, 0.25f, 0.0f, 1.0f};
  // Like Row, but the call takes the context directly and there is no error field: no case may
  // record an error, which is checked once after the loop.
  struct Apply {
    const char* what;
    std::function<void(IcdContext*)> apply;
    std::function<Values(const OglContext&)> read;
    Values stored;
    Texts texts;
    Codes marked;
  };
  // Each case works on a value no other case touches, so their order does not matter, but the
  // value applied must differ from the one the fixture starts with or the first pass would be
  // silent. The values go in without the entry points' adjustment: clear index 9 is stored as 9,
  // while glClearIndex(300.0f) on this format leaves 0. Polygon mode sets only the back, so
  // GL_FILL in front is the starting value left alone.
  const Apply applies[] = {
      {"alpha func", [](IcdContext* c) { _qlOgl_applyAlphaFunc(c, GL_EQUAL, 0.5f); },
       QL_READ(c.colorBuffer.alphaFunc, c.colorBuffer.alphaRef), {GL_EQUAL, 0.5}, {"fragmentStateChanged(0)"}, {}},
      {"blend func", [](IcdContext* c) { _qlOgl_applyBlendFunc(c, GL_ONE, GL_ONE); },
       QL_READ(c.colorBuffer.blendSrc, c.colorBuffer.blendDst), {GL_ONE, GL_ONE}, {"fragmentStateChanged(2)"}, {}},
      {"logic op", [](IcdContext* c) { _qlOgl_applyLogicOp(c, GL_AND); }, QL_READ(c.colorBuffer.logicOp), {GL_AND},
       {"fragmentStateChanged(4)"}, {}},
      {"depth func", [](IcdContext* c) { _qlOgl_applyDepthFunc(c, GL_GEQUAL); }, QL_READ(c.depth.depthFunc),
       {GL_GEQUAL}, {"fragmentStateChanged(7)"}, {}},
      {"scissor", [](IcdContext* c) { _qlOgl_applyScissor(c, 1, 2, 3, 4); }, QL_READ(c.scissor.scissorBox),
       {1, 2, 3, 4}, {"fragmentStateChanged(19)"}, {}},
      {"stencil func", [](IcdContext* c) { _qlOgl_applyStencilFunc(c, GL_LESS, 7, 0x3); },
       QL_READ(c.stencil.stencilFunc, c.stencil.stencilRef, c.stencil.stencilValueMask), {GL_LESS, 7, 3},
       {"fragmentStateChanged(16)"}, {}},
      {"stencil op", [](IcdContext* c) { _qlOgl_applyStencilOp(c, GL_INCR, GL_KEEP, GL_KEEP); },
       QL_READ(c.stencil.stencilOps), {GL_INCR, GL_KEEP, GL_KEEP}, {"fragmentStateChanged(17)"}, {}},
      {"clear accum", [](IcdContext* c) { _qlOgl_applyClearAccum(c, color); }, QL_READ(c.accum.clearAccum),
       {0.5, 0.25, 0, 1}, {"clearValueChanged(0)"}, {}},
      {"clear color", [](IcdContext* c) { _qlOgl_applyClearColor(c, color); }, QL_READ(c.colorBuffer.clearColor),
       {0.5, 0.25, 0, 1}, {"clearValueChanged(1)"}, {}},
      {"clear depth", [](IcdContext* c) { _qlOgl_applyClearDepth(c, 0.25); }, QL_READ(c.depth.clearDepth), {0.25},
       {"clearValueChanged(2)"}, {}},
      {"clear index", [](IcdContext* c) { _qlOgl_applyClearIndex(c, 9); }, QL_READ(c.colorBuffer.clearIndex), {9},
       {"clearValueChanged(3)"}, {}},
      {"clear stencil", [](IcdContext* c) { _qlOgl_applyClearStencil(c, 2); }, QL_READ(c.stencil.clearStencil), {2},
       {"clearValueChanged(4)"}, {}},
      {"color mask", [](IcdContext* c) { _qlOgl_applyColorMask(c, 0, 1, 0, 1); }, QL_READ(c.colorBuffer.colorMask),
       {0, 0, 1, 1}, {"bufferStateChanged(0)"}, {}},
      {"index mask", [](IcdContext* c) { _qlOgl_applyIndexMask(c, 0x77); }, QL_READ(c.colorBuffer.indexMask), {0x77},
       {"bufferStateChanged(1)"}, {}},
      {"depth mask", [](IcdContext* c) { _qlOgl_applyDepthMask(c, 0); }, QL_READ(c.depth.depthWriteMask), {0},
       {"fragmentStateChanged(9)"}, {}},
      {"stencil mask", [](IcdContext* c) { _qlOgl_applyStencilMask(c, 0x3); }, QL_READ(c.stencil.stencilWriteMask),
       {3}, {"fragmentStateChanged(10)"}, {}},
      {"point size", [](IcdContext* c) { _qlOgl_applyPointSize(c, 4.0f); }, QL_READ(c.point.pointSize), {4},
       {"primitiveStateChanged(6)"}, {}},
      {"line width", [](IcdContext* c) { _qlOgl_applyLineWidth(c, 4.0f); }, QL_READ(c.line.lineWidth), {4},
       {"primitiveStateChanged(3)"}, {}},
      {"line stipple", [](IcdContext* c) { _qlOgl_applyLineStipple(c, 9, 0xAAAA); },
       QL_READ(c.line.lineStipple.pattern, c.line.lineStipple.repeat), {0xAAAA, 9}, {"primitiveStateChanged(4)"}, {}},
      {"cull face", [](IcdContext* c) { _qlOgl_applyCullFace(c, GL_FRONT); }, QL_READ(c.polygon.cullFaceMode),
       {GL_FRONT}, {}, {PCM_CHANGE_CULL_FACE}},
      {"front face", [](IcdContext* c) { _qlOgl_applyFrontFace(c, GL_CW); }, QL_READ(c.polygon.frontFace), {GL_CW}, {},
       {PCM_CHANGE_FRONT_FACE}},
      {"polygon mode", [](IcdContext* c) { _qlOgl_applyPolygonMode(c, GL_BACK, GL_LINE); },
       QL_READ(c.polygon.polygonMode), {GL_FILL, GL_LINE}, {"primitiveStateChanged(7)"}, {PCM_CHANGE_POLYGON_MODE}},
      {"polygon offset", [](IcdContext* c) { _qlOgl_applyPolygonOffset(c, 0.5f, 3.0f); },
       QL_READ(c.polygon.polygonOffset), {0.5, 3}, {"primitiveStateChanged(8)"}, {}},
  };
  for (const Apply& a : applies) {
    SCOPED_TRACE(a.what);
    // The first pass makes the change, the second applies the same value again. The stored value
    // must be the same after both, while the notification and the mark belong to the first alone.
    for (bool again : {false, true}) {
      // Emptied on each pass, not once per case, or the second pass would find what the first one
      // recorded.
      forgetMarks();
      module().clear();
      a.apply(context);
      EXPECT_EQ(a.read(*ogl), a.stored);
      EXPECT_EQ(module().texts(), again ? Texts{} : a.texts);
      EXPECT_EQ(marked(), again ? Codes{} : a.marked);
    }
  }
  // One check covers the whole loop, because a recorded GL error stays until it is read.
  EXPECT_EQ(error(), GL_NO_ERROR);

  // The draw buffer: the argument always, the resolved buffer notified on a
  // change; nothing is allocated.
  module().clear();
  // The resolved buffer comes first, then the argument as the application gave it. This call moves
  // the resolved buffer to GL_FRONT_LEFT and so accounts for the one notification expected below.
  _qlOgl_applyDrawBuffer(context, GL_FRONT_LEFT, GL_FRONT);
  // The resolved buffer is the same as before and only the argument differs, so this must store
  // without notifying.
  _qlOgl_applyDrawBuffer(context, GL_FRONT_LEFT, GL_FRONT_AND_BACK);
  // The argument read back is the second call's, which shows that it is written even when the
  // resolved buffer stays the same. The parentheses around the expected values keep the comma
  // inside the braces from splitting the macro's arguments.
  EXPECT_EQ(values(ogl->colorBuffer.drawBuffer, ogl->colorBuffer.drawBufferArg),
            (Values{GL_FRONT_LEFT, GL_FRONT_AND_BACK}));
  EXPECT_EQ(module().texts(), Texts{"bufferStateChanged(2)"});

  // The stipple: every time.
  module().clear();
  // Applied twice with the same bytes: unlike the cases above, the second call must notify again,
  // as no comparison with the stored pattern is expected.
  _qlOgl_applyPolygonStipple(context, pattern);
  _qlOgl_applyPolygonStipple(context, pattern);
  // The bytes must arrive in the order given, so the pattern passed in is already in the layout
  // the context keeps.
  EXPECT_EQ(std::memcmp(ogl->polygonStipple.bits, pattern, OGL_STIPPLE_BYTES), 0);
  // Two entries for two calls. If the apply function were changed to skip an equal pattern, this
  // list would shrink to one and the test would fail.
  EXPECT_EQ(module().texts(), (Texts{"primitiveStateChanged(12)", "primitiveStateChanged(12)"}));
}

}  // namespace
