// glClear, glAccum, glFinish and glFlush: the order of their checks, the
// software buffers they allocate first, and what reaches the device module.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ocm_context.h"
#include "core/ogl_clear.h"
#include "core/ogl_error.h"
#include "icd/ogl_context.h"
#include "icd_harness.h"

namespace {

using icdtest::CountingHeap;
using Texts = std::vector<std::string>;

// The harness's format (double-buffered RGBA, depth, stencil, accumulation)
// on a device that has the colour buffers and depth in hardware: stencil
// and accumulation are software buffers.
constexpr DWORD kHardware = DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_BACK_LEFT | DSM_BUFFER_DEPTH;

// Drives the core entry points on a context that each test creates with start(), so a test can
// change the format and the hardware buffers first. What reaches the device is read back as texts
// from the recording module, and errors through _qlOgl_getError.
class ClearAndFlush : public icdtest::DriverTest {
 protected:
  void TearDown() override {
    // Tests that loop over cases destroy their context themselves and reset the pointer, so
    // nothing is released twice here. The context has to go before the base class takes down what
    // it was created on.
    if (context != nullptr) {
      release(context);
      destroy(context);
    }
    icdtest::DriverTest::TearDown();
  }

  void start(DWORD hardware = kHardware) {
    // Set before create(), so that the new context already counts the buffers missing from this
    // mask as software buffers.
    module().setHardwareBuffers(hardware);
    context = create();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(context));
    // Drops whatever creation and binding recorded, so a test's expected texts begin with its own
    // first call.
    module().clear();
  }
  void insideBegin(bool inside) {
    // Sets the flag directly instead of calling glBegin, so no primitive is started and nothing
    // extra reaches the module.
    DWORD& flags = context->diPublic->stateFlags;
    flags = inside ? flags | DI_STATE_IN_BEGIN : flags & ~DI_STATE_IN_BEGIN;
  }

  IcdContext* context = nullptr;
};

// The rows that break two rules fix the order. A bad bit between glBegin and glEnd gives
// GL_INVALID_OPERATION, so that check comes before the mask; a bad bit while selecting gives
// GL_INVALID_VALUE, so the mask comes before the render mode.
TEST_F(ClearAndFlush, TheChecksOfGlClearInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(PIXELFORMATDESCRIPTOR&)> format;
    GLbitfield mask;
    GLenum renderMode;
    bool insideBegin;
    GLenum error;
    Texts texts;
  };
  auto same = [](PIXELFORMATDESCRIPTOR&) {};
  const Case cases[] = {
      {"between glBegin and glEnd", same, GL_COLOR_BUFFER_BIT, GL_RENDER, true, GL_INVALID_OPERATION, {}},
      {"a bad bit between glBegin and glEnd", same, 0x1, GL_RENDER, true, GL_INVALID_OPERATION, {}},
      {"nothing", same, 0, GL_RENDER, false, GL_NO_ERROR, {}},
      {"a bit outside the four", same, 0x1, GL_RENDER, false, GL_INVALID_VALUE, {}},
      {"a bit outside the four when selecting", same, 0x1, GL_SELECT, false, GL_INVALID_VALUE, {}},
      {"colour when selecting", same, GL_COLOR_BUFFER_BIT, GL_SELECT, false, GL_NO_ERROR, {}},
      {"colour in feedback", same, GL_COLOR_BUFFER_BIT, GL_FEEDBACK, false, GL_NO_ERROR, {}},
      {"colour", same, GL_COLOR_BUFFER_BIT, GL_RENDER, false, GL_NO_ERROR, {"clear(16384)"}},
      {"depth without a depth buffer", [](PIXELFORMATDESCRIPTOR& f) { f.cDepthBits = 0; }, GL_DEPTH_BUFFER_BIT,
       GL_RENDER, false, GL_NO_ERROR, {}},
      {"colour and depth without a depth buffer", [](PIXELFORMATDESCRIPTOR& f) { f.cDepthBits = 0; },
       GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_RENDER, false, GL_NO_ERROR, {"clear(16384)"}},
      {"depth in hardware", same, GL_DEPTH_BUFFER_BIT, GL_RENDER, false, GL_NO_ERROR, {"clear(256)"}},
  };
  for (const Case& c : cases) {
    // Rebuilt for each row, because the row's change would otherwise carry over into the next
    // context.
    format = icdtest::rgbaFormat();
    c.format(format);
    start();
    context->ogl->renderMode = c.renderMode;
    insideBegin(c.insideBegin);
    _qlOgl_clear(c.mask);
    // glGetError is itself an error between glBegin and glEnd, so the flag is cleared before the
    // error is read.
    insideBegin(false);
    EXPECT_EQ(_qlOgl_getError(), c.error) << c.what;
    EXPECT_EQ(module().texts(), c.texts) << c.what;
    release(context);
    destroy(context);
    // Keeps TearDown from destroying the last row's context again.
    context = nullptr;
  }
}

TEST_F(ClearAndFlush, TheSoftwareBuffersAreAllocatedOnceInOneCallAndReportedInOrder) {
  // Depth is left out of the hardware buffers as well, so depth, stencil and accumulation are all
  // software buffers.
  start(DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_BACK_LEFT);
  _qlOgl_clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // Both buffers are announced before the single clear, whose mask is 256 + 1024 = 1280.
  EXPECT_EQ(module().texts(), (Texts{"bufferAllocated(1)", "bufferAllocated(2)", "clear(1280)"}));
  const DiAncillaryBuffers& buffers = context->diPublic->ancillaryBuffers;
  // A buffer's slot is its notice number less one: bufferAllocated(1) fills buffers[0], and the
  // untouched buffers[2] is the accumulation buffer.
  EXPECT_NE(buffers.buffers[0], nullptr);
  EXPECT_NE(buffers.buffers[1], nullptr);
  EXPECT_EQ(buffers.buffers[2], nullptr);
  // Each allocated buffer gives up its bit, which is what keeps the next clear from allocating it
  // again.
  EXPECT_EQ(context->ocm->buffersToAllocate, DWORD{DSM_BUFFER_ACCUM});

  module().clear();
  _qlOgl_clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  EXPECT_EQ(module().texts(), Texts{"clear(1280)"});

  // All four: only the accumulation buffer is left to allocate.
  module().clear();
  _qlOgl_clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
  // The mask is 16384 + 256 + 1024 + 512 = 18176.
  EXPECT_EQ(module().texts(), (Texts{"bufferAllocated(3)", "clear(18176)"}));
  EXPECT_EQ(context->ocm->buffersToAllocate, 0u);
  EXPECT_EQ(_qlOgl_getError(), GLenum{GL_NO_ERROR});
}

TEST_F(ClearAndFlush, AllThreeAreReportedAccumulationFirst) {
  start(DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_BACK_LEFT);
  _qlOgl_clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
  EXPECT_EQ(module().texts(),
            (Texts{"bufferAllocated(3)", "bufferAllocated(1)", "bufferAllocated(2)", "clear(1792)"}));
}

TEST_F(ClearAndFlush, ABufferThatCannotBeAllocatedClearsNothing) {
  start();
  // One byte per pixel of the 640 by 480 window: 307200 bytes.
  CountingHeap::state().failSize = std::size_t{640} * 480;  // the 8-bit stencil buffer
  _qlOgl_clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // Colour needs no software buffer, yet it is not cleared either: allocation comes before the
  // module is called, and its failure ends the whole call.
  EXPECT_TRUE(module().texts().empty());
  EXPECT_EQ(_qlOgl_getError(), GLenum{GL_OUT_OF_MEMORY});
  // The bit stays set after a failure, so the next clear tries the allocation again, as the second
  // half shows.
  EXPECT_NE(context->ocm->buffersToAllocate & DSM_BUFFER_STENCIL, 0u);

  CountingHeap::state().failSize = 0;
  _qlOgl_clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  EXPECT_EQ(module().texts(), (Texts{"bufferAllocated(2)", "clear(17408)"}));
}

// The rows give the order: glBegin state, then a format without a usable accumulation buffer, then
// the operation, then the render mode. A bad operation is therefore still GL_INVALID_ENUM in
// feedback, but GL_INVALID_OPERATION on a format without the buffer.
TEST_F(ClearAndFlush, TheChecksOfGlAccumInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(PIXELFORMATDESCRIPTOR&)> format;
    GLenum op;
    GLenum renderMode;
    bool insideBegin;
    GLenum error;
    Texts texts;
  };
  auto same = [](PIXELFORMATDESCRIPTOR&) {};
  // No red bits are enough for the format to count as having no accumulation buffer; the other
  // accumulation fields stay as they were.
  auto noAccum = [](PIXELFORMATDESCRIPTOR& f) { f.cAccumRedBits = 0; };
  auto colorIndex = [](PIXELFORMATDESCRIPTOR& f) { f.iPixelType = PFD_TYPE_COLORINDEX, f.cColorBits = 8; };
  const Case cases[] = {
      {"between glBegin and glEnd", same, GL_ACCUM, GL_RENDER, true, GL_INVALID_OPERATION, {}},
      {"no accumulation buffer", noAccum, GL_RETURN, GL_RENDER, false, GL_INVALID_OPERATION, {}},
      {"no accumulation buffer and a bad op", noAccum, 0x105, GL_RENDER, false, GL_INVALID_OPERATION, {}},
      {"colour index", colorIndex, GL_ACCUM, GL_RENDER, false, GL_INVALID_OPERATION, {}},
      {"an op past GL_ADD", same, 0x105, GL_RENDER, false, GL_INVALID_ENUM, {}},
      {"an op before GL_ACCUM", same, 0xFF, GL_RENDER, false, GL_INVALID_ENUM, {}},
      {"a bad op in feedback", same, 0x105, GL_FEEDBACK, false, GL_INVALID_ENUM, {}},
      {"in feedback", same, GL_LOAD, GL_FEEDBACK, false, GL_NO_ERROR, {}},
      {"GL_ADD", same, GL_ADD, GL_RENDER, false, GL_NO_ERROR, {"bufferAllocated(3)", "accum(260, 0.5)"}},
      {"GL_MULT, with a value out of range", same, GL_MULT, GL_RENDER, false, GL_NO_ERROR,
       {"bufferAllocated(3)", "accum(259, 7.5)"}},
  };
  for (const Case& c : cases) {
    format = icdtest::rgbaFormat();
    c.format(format);
    start(DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_BACK_LEFT);
    context->ogl->renderMode = c.renderMode;
    insideBegin(c.insideBegin);
    // The 7.5 must arrive at the module as it is: the value is not clamped on the way.
    _qlOgl_accum(c.op, c.op == GL_MULT ? 7.5f : 0.5f);
    insideBegin(false);
    EXPECT_EQ(_qlOgl_getError(), c.error) << c.what;
    // Rows with an error, and the feedback row, expect no bufferAllocated either, so the buffer is
    // allocated only after all checks have passed.
    EXPECT_EQ(module().texts(), c.texts) << c.what;
    release(context);
    destroy(context);
    context = nullptr;
  }
}

TEST_F(ClearAndFlush, TheAccumulationBufferIsAllocatedOnce) {
  start(DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_BACK_LEFT);
  _qlOgl_accum(GL_LOAD, 1.0f);
  _qlOgl_accum(GL_RETURN, 1.0f);
  // GL_LOAD is 257 and GL_RETURN 258. The first call allocates the buffer and the second finds it
  // there.
  EXPECT_EQ(module().texts(), (Texts{"bufferAllocated(3)", "accum(257, 1)", "accum(258, 1)"}));
}

TEST_F(ClearAndFlush, FinishAndFlushGoToTheModule) {
  start();
  _qlOgl_finish();
  _qlOgl_flush();
  EXPECT_EQ(module().texts(), (Texts{"finish", "flush"}));
  module().clear();
  // Between glBegin and glEnd both calls are refused before the module hears of them.
  insideBegin(true);
  _qlOgl_finish();
  _qlOgl_flush();
  insideBegin(false);
  EXPECT_TRUE(module().texts().empty());
  EXPECT_EQ(_qlOgl_getError(), GLenum{GL_INVALID_OPERATION});
}

TEST_F(ClearAndFlush, TheTableHoldsTheFour) {
  start();
  // The table holds procedures under one common type, so the entry points are cast to it before
  // they can be compared.
  const std::pair<int, IcdProc> slots[] = {
      {203, reinterpret_cast<IcdProc>(&_qlOgl_clear)},
      {213, reinterpret_cast<IcdProc>(&_qlOgl_accum)},
      {216, reinterpret_cast<IcdProc>(&_qlOgl_finish)},
      {217, reinterpret_cast<IcdProc>(&_qlOgl_flush)},
  };
  for (auto [slot, procedure] : slots) EXPECT_EQ(context->glob->procTable.slots[slot], procedure) << slot;
}

}  // namespace
