// Per-fragment and buffer state: the clamps decided on bit patterns, the
// masks that follow the pixel format, the draw buffer resolved against the
// visual and the software colour buffers it allocates on first use.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/ocm_context.h"
#include "core/ogl_fragment.h"
#include "icd/gl_exports.h"
#include "qlp/window_system.h"
#include "state_fixture.h"

namespace {

using icdtest::CountingHeap;
using icdtest::values;
using icdtest::Values;
using Texts = std::vector<std::string>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

class FragmentState : public icdtest::StateTest {};

// A value as the alpha reference and the clear colour take it ([0, 1]) and
// as the clear accumulation takes it ([-1, 1]): decided on the bit pattern,
// so -0 stays -0 and a NaN goes to the end its sign names.
TEST_F(FragmentState, ColourValuesAreClampedOnTheirBitPatterns) {
  struct Case {
    const char* what;
    float value;
    float unit;
    float signedUnit;
  };
  const Case cases[] = {
      {"2", 2.0f, 1.0f, 1.0f},
      {"-0.5", -0.5f, 0.0f, -0.5f},
      {"-0", -0.0f, -0.0f, -0.0f},
      {"0.25", 0.25f, 0.25f, 0.25f},
      {"1", 1.0f, 1.0f, 1.0f},
      {"just above 1", std::bit_cast<float>(0x3F800001u), 1.0f, 1.0f},
      {"-1", -1.0f, 0.0f, -1.0f},
      {"just below -1", std::bit_cast<float>(0xBF800001u), 0.0f, -1.0f},
      {"-2", -2.0f, 0.0f, -1.0f},
      {"a negative denormal", -kDenormal, 0.0f, -kDenormal},
      {"infinity", kInfinity, 1.0f, 1.0f},
      {"-infinity", -kInfinity, 0.0f, -1.0f},
      {"NaN", kNaN, 1.0f, 1.0f},
      {"-NaN", -kNaN, 0.0f, -1.0f},
  };
  // A new function stores the reference with it, -0 over the stored 0.
  glAlphaFunc(GL_LESS, -0.0f);
  EXPECT_EQ(bitsOf(ogl->colorBuffer.alphaRef), 0x80000000u);

  constexpr float kOther = 0.75f;  // set first, so that each value is a change
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glAlphaFunc(GL_LESS, kOther);
    glAlphaFunc(GL_GREATER, c.value);
    EXPECT_EQ(bitsOf(ogl->colorBuffer.alphaRef), bitsOf(c.unit));
    glClearColor(kOther, kOther, kOther, kOther);
    glClearColor(c.value, 0.5f, c.value, 0.5f);
    EXPECT_EQ(bitsOf(ogl->colorBuffer.clearColor[0]), bitsOf(c.unit));
    EXPECT_EQ(bitsOf(ogl->colorBuffer.clearColor[2]), bitsOf(c.unit));
    glClearAccum(kOther, kOther, kOther, kOther);
    glClearAccum(0.5f, c.value, 0.5f, c.value);
    EXPECT_EQ(bitsOf(ogl->accum.clearAccum[1]), bitsOf(c.signedUnit));
    EXPECT_EQ(bitsOf(ogl->accum.clearAccum[3]), bitsOf(c.signedUnit));
    EXPECT_EQ(error(), GL_NO_ERROR);
  }
  glClearAccum(2.0f, -2.0f, 0.5f, -0.5f);
  EXPECT_EQ(values(ogl->accum.clearAccum), (Values{1, -1, 0.5, -0.5}));
}

// The clear depth: clamped and compared in double precision, stored in
// single precision.
TEST_F(FragmentState, TheClearDepthIsClampedAndComparedInDouble) {
  struct Case {
    const char* what;
    double depth;
    float stored;
    bool notified;
  };
  const Case cases[] = {
      {"-3", -3.0, 0.0f, true},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 1.0f, true},
      {"0.25", 0.25, 0.25f, true},
      {"0.25 again", 0.25, 0.25f, false},
      {"2", 2.0, 1.0f, true},
      {"-infinity", -std::numeric_limits<double>::infinity(), 0.0f, true},
      {"0.1", 0.1, 0.1f, true},
      // 0.1 and the stored single-precision 0.1 differ in double precision.
      {"0.1 again", 0.1, 0.1f, true},
      {"the stored single-precision 0.1", double{0.1f}, 0.1f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module().clear();
    glClearDepth(c.depth);
    EXPECT_EQ(error(), GL_NO_ERROR);
    EXPECT_EQ(bitsOf(ogl->depth.clearDepth), bitsOf(c.stored));
    EXPECT_EQ(module().texts(), c.notified ? Texts{"clearValueChanged(2)"} : Texts{});
  }
}

// The stencil values and masks keep to the stencil bits, the clear index and
// the index mask to the colour bits (none of them on 32 bits).
TEST_F(FragmentState, MasksFollowThePixelFormat) {
  struct Case {
    const char* what;
    std::function<void(PIXELFORMATDESCRIPTOR&)> change;
    Values stencil;  // reference 300 and its mask of ~0, reference -4 and mask 0x0F0F, the largest reference,
                     // clear stencil 0x1234, write mask ~0
    Values index;    // clear index 300, 7.9, -1.5, 1e20 and NaN, index mask 0x12345678
  };
  const Case cases[] = {
      {"8 stencil bits, 32 colour bits", [](PIXELFORMATDESCRIPTOR&) {}, {255, 255, 0, 0x0F, 255, 0x34, 255},
       {0, 0, 0, 0, 0, 0}},
      {"24 colour bits", [](PIXELFORMATDESCRIPTOR& f) { f.cColorBits = 24; }, {255, 255, 0, 0x0F, 255, 0x34, 255},
       {300, 7, 0xFFFFFF, 0xFFFFFF, 0, 0x345678}},
      {"8 colour bits, colour index",
       [](PIXELFORMATDESCRIPTOR& f) {
         f.iPixelType = PFD_TYPE_COLORINDEX;
         f.cColorBits = 8;
       },
       {255, 255, 0, 0x0F, 255, 0x34, 255},
       {44, 7, 0xFF, 0xFF, 0, 0x78}},
      {"4 stencil bits", [](PIXELFORMATDESCRIPTOR& f) { f.cStencilBits = 4; }, {15, 15, 0, 0xF, 15, 4, 15},
       {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(useFormat(c.change));
    const OglStencilState& s = ogl->stencil;
    Values stencil;
    glStencilFunc(GL_EQUAL, 300, ~0u);
    stencil.insert(stencil.end(), {double(s.stencilRef), double(s.stencilValueMask)});
    glStencilFunc(GL_EQUAL, -4, 0x0F0F);
    stencil.insert(stencil.end(), {double(s.stencilRef), double(s.stencilValueMask)});
    glStencilFunc(GL_EQUAL, std::numeric_limits<GLint>::max(), 0);
    stencil.push_back(s.stencilRef);
    glClearStencil(0x1234);
    stencil.push_back(s.clearStencil);
    glStencilMask(~0u);
    stencil.push_back(s.stencilWriteMask);
    EXPECT_EQ(stencil, c.stencil);

    Values index;
    for (float value : {300.0f, 7.9f, -1.5f, 1e20f, kNaN}) {
      glClearIndex(value);
      index.push_back(ogl->colorBuffer.clearIndex);
    }
    glIndexMask(0x12345678);
    index.push_back(ogl->colorBuffer.indexMask);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(error(), GL_NO_ERROR);
  }
}

// Each argument against single- and double-buffered, mono and stereo
// visuals, and the auxiliary buffers against their count.
TEST_F(FragmentState, TheDrawBufferIsResolvedAgainstTheVisual) {
  constexpr GLenum kOp = 0x10000 | GL_INVALID_OPERATION;
  constexpr GLenum kEnum = 0x10000 | GL_INVALID_ENUM;
  struct Case {
    GLenum mode;
    GLenum resolved[4];  // single mono, single stereo, double mono, double stereo
  };
  const Case cases[] = {
      {GL_NONE, {GL_NONE, GL_NONE, GL_NONE, GL_NONE}},
      {GL_FRONT_LEFT, {GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT}},
      {GL_FRONT_RIGHT, {kOp, GL_FRONT_RIGHT, kOp, GL_FRONT_RIGHT}},
      {GL_BACK_LEFT, {kOp, kOp, GL_BACK_LEFT, GL_BACK_LEFT}},
      {GL_BACK_RIGHT, {kOp, kOp, kOp, GL_BACK_RIGHT}},
      {GL_FRONT, {GL_FRONT_LEFT, GL_FRONT, GL_FRONT_LEFT, GL_FRONT}},
      {GL_BACK, {kOp, kOp, GL_BACK_LEFT, GL_BACK}},
      {GL_LEFT, {GL_FRONT_LEFT, GL_FRONT_LEFT, GL_LEFT, GL_LEFT}},
      {GL_RIGHT, {kOp, GL_FRONT_RIGHT, kOp, GL_RIGHT}},
      {GL_FRONT_AND_BACK, {GL_FRONT_LEFT, GL_FRONT, GL_LEFT, GL_FRONT_AND_BACK}},
      {GL_AUX0 + 4, {kEnum, kEnum, kEnum, kEnum}},
      {GL_FRONT_LEFT - 1, {kEnum, kEnum, kEnum, kEnum}},
      {GL_DEPTH_BUFFER_BIT, {kEnum, kEnum, kEnum, kEnum}},
  };
  constexpr GLenum kSentinel = 0xBEEF;
  for (int visual = 0; visual < 4; ++visual) {
    const bool stereo = (visual & 1) != 0;
    const bool doubleBuffered = (visual & 2) != 0;
    for (int aux : {0, 2, 4}) {
      SCOPED_TRACE(testing::Message() << (doubleBuffered ? "double" : "single") << (stereo ? " stereo" : " mono")
                                      << ", " << aux << " auxiliary buffers");
      ASSERT_NO_FATAL_FAILURE(useFormat([&](PIXELFORMATDESCRIPTOR& f) {
        f.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubleBuffered ? PFD_DOUBLEBUFFER : 0) |
                    (stereo ? PFD_STEREO : 0);
        f.cAuxBuffers = static_cast<BYTE>(aux);
      }));
      auto check = [&](GLenum mode, GLenum expected) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode);
        _qlOgl_applyDrawBuffer(context, kSentinel, kSentinel);
        glDrawBuffer(mode);
        const bool refused = (expected & 0x10000) != 0;
        EXPECT_EQ(error(), refused ? expected & 0xFFFF : GL_NO_ERROR);
        EXPECT_EQ(ogl->colorBuffer.drawBuffer, refused ? kSentinel : expected);
        EXPECT_EQ(ogl->colorBuffer.drawBufferArg, refused ? kSentinel : mode);
      };
      for (const Case& c : cases) check(c.mode, c.resolved[visual]);
      for (GLenum i = 0; i < 4; ++i) check(GL_AUX0 + i, static_cast<int>(i) < aux ? GL_AUX0 + i : kOp);
    }
  }
}

// What the device lacks is allocated in software: the colour buffers at the
// make-current (again on demand after a resize could not keep them), the
// auxiliary buffers when first named. glDrawBuffer allocates the buffers of
// its resolved buffer still to be allocated and tells the module once.
TEST_F(FragmentState, TheDrawBufferAllocatesTheSoftwareBuffersItNeeds) {
  constexpr DWORD kHardware = DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_DEPTH | DSM_BUFFER_STENCIL | DSM_BUFFER_ACCUM;
  ASSERT_NO_FATAL_FAILURE(useFormat(
      [](PIXELFORMATDESCRIPTOR& f) {
        f.dwFlags |= PFD_STEREO;
        f.cAuxBuffers = 2;
      },
      kHardware));
  const OcmContext& ocm = *context->ocm;
  EXPECT_EQ(ocm.buffersToAllocate, 0x300u);

  // A resize that cannot allocate the software colour buffers again.
  constexpr std::size_t kBufferBytes = std::size_t{4} * 800 * 600;
  CountingHeap::state().failSize = kBufferBytes;
  qlp::moveWindow(window, 0, 0, 800, 600);
  context->diPublic->checkWindowSize();
  EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(ocm.buffersToAllocate, 0x30Eu);

  // While memory is short: refused, nothing stored, the module not told.
  module().clear();
  glDrawBuffer(GL_FRONT_AND_BACK);
  EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(values(ogl->colorBuffer.drawBuffer, ogl->colorBuffer.drawBufferArg), (Values{GL_BACK_LEFT, GL_BACK}));
  EXPECT_EQ(ocm.buffersToAllocate, 0x30Eu);
  EXPECT_EQ(module().texts(), Texts{});
  CountingHeap::state().failSize = 0;

  struct Step {
    GLenum mode;
    GLenum error;
    DWORD toAllocate;  // after the call
    Texts texts;
  };
  const Step steps[] = {
      {GL_FRONT_LEFT, GL_NO_ERROR, 0x30E, {"bufferStateChanged(2)"}},
      {GL_BACK, GL_NO_ERROR, 0x304, {"bufferAllocated(0)", "bufferStateChanged(2)"}},
      {GL_FRONT_AND_BACK, GL_NO_ERROR, 0x300, {"bufferAllocated(0)", "bufferStateChanged(2)"}},
      {GL_RIGHT, GL_NO_ERROR, 0x300, {"bufferStateChanged(2)"}},
      {GL_AUX0 + 1, GL_NO_ERROR, 0x100, {"bufferAllocated(0)", "bufferStateChanged(2)"}},
      {GL_AUX0 + 1, GL_NO_ERROR, 0x100, {}},
      {GL_AUX0 + 2, GL_INVALID_OPERATION, 0x100, {}},
      {GL_AUX0, GL_NO_ERROR, 0, {"bufferAllocated(0)", "bufferStateChanged(2)"}},
  };
  // The descriptor's buffers by allocation bit.
  constexpr DWORD kDescriptorBits[8] = {0x1, 0x4, 0x2, 0x8, 0x100, 0x200, 0x400, 0x800};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << step.mode);
    module().clear();
    glDrawBuffer(step.mode);
    EXPECT_EQ(error(), step.error);
    EXPECT_EQ(ocm.buffersToAllocate, step.toAllocate);
    EXPECT_EQ(module().texts(), step.texts);
    const DiColorBuffers& color = context->diPublic->colorBuffers;
    for (int i = 0; i < 8; ++i) {
      const DWORD bit = kDescriptorBits[i];
      const bool present = (0xE | 0x300) & bit & ~step.toAllocate;
      EXPECT_EQ(CountingHeap::sizeOf(color.buffers[i]), present ? kBufferBytes : 0) << "buffer 0x" << std::hex << bit;
    }
  }
}

}  // namespace
