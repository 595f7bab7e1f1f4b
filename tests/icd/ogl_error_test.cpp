// GL errors: the first error stays until glGetError reads it, whoever
// records it.
#include <gtest/gtest.h>

#include <functional>

#include "core/ogl_clear.h"
#include "core/ogl_error.h"
#include "dlist/dlm_command.h"
#include "icd/ogl_context.h"
#include "icd_harness.h"

namespace {

using icdtest::Worker;

// Each test starts with a fresh context that is current on the test's own thread.
class GlErrors : public icdtest::DriverTest {
 protected:
  void SetUp() override {
    icdtest::DriverTest::SetUp();
    context = create();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(context));
  }
  // The reverse of SetUp: the context is released before it is destroyed, and the base class comes
  // last.
  void TearDown() override {
    release(context);
    destroy(context);
    icdtest::DriverTest::TearDown();
  }

  IcdContext* context = nullptr;
};

// Every way an error is recorded keeps the first one pending.
TEST_F(GlErrors, TheFirstErrorStaysUntilItIsRead) {
  struct Recorder {
    const char* who;
    std::function<void(GLenum)> record;
  };
  // The second recorder captures this because it goes through the context's own function pointer;
  // the other two take no context.
  const Recorder recorders[] = {
      {"the client driver", [](GLenum code) { _qlOgl_setError(code); }},
      {"the device module's service", [this](GLenum code) { context->diPublic->setError(code); }},
      {"a list's error command", [](GLenum code) { SetErrorCommand(code).execute(nullptr); }},
  };
  for (const Recorder& r : recorders) {
    r.record(GL_INVALID_ENUM);
    r.record(GL_INVALID_VALUE);
    EXPECT_EQ(context->ogl->pendingError, GLenum{GL_INVALID_ENUM}) << r.who;
    EXPECT_EQ(_qlOgl_getError(), GLenum{GL_INVALID_ENUM}) << r.who;
    // Reading clears the error, and the GL_INVALID_VALUE recorded second was dropped, not queued.
    // The next error is then recorded as usual.
    EXPECT_EQ(_qlOgl_getError(), GLenum{GL_NO_ERROR}) << r.who;
    r.record(GL_OUT_OF_MEMORY);
    EXPECT_EQ(_qlOgl_getError(), GLenum{GL_OUT_OF_MEMORY}) << r.who;
  }
}

TEST_F(GlErrors, AnErrorTheModuleRecordsInsideASlotIsPending) {
  // The error is recorded while the clear is still running, so nothing that follows in the clear
  // may wipe it.
  module().onCall("clear", [this](const qltest::DsmCall&) { context->diPublic->setError(GL_OUT_OF_MEMORY); });
  _qlOgl_clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(_qlOgl_getError(), GLenum{GL_OUT_OF_MEMORY});
}

TEST_F(GlErrors, GlGetErrorBetweenBeginAndEndRecordsAndAnswersNothing) {
  _qlOgl_setError(GL_INVALID_VALUE);
  // The flag is set directly, so no glBegin is needed.
  context->diPublic->stateFlags |= DI_STATE_IN_BEGIN;
  EXPECT_EQ(_qlOgl_getError(), GLenum{GL_NO_ERROR});
  context->diPublic->stateFlags &= ~DI_STATE_IN_BEGIN;
  EXPECT_EQ(_qlOgl_getError(), GLenum{GL_INVALID_VALUE});  // still the first

  context->diPublic->stateFlags |= DI_STATE_IN_BEGIN;
  // With nothing pending, the refused call's own GL_INVALID_OPERATION is kept and can be read once
  // the flag is cleared.
  _qlOgl_getError();
  context->diPublic->stateFlags &= ~DI_STATE_IN_BEGIN;
  EXPECT_EQ(_qlOgl_getError(), GLenum{GL_INVALID_OPERATION});
}

// The error goes to the calling thread's context, never to the one the
// mirrors name.
TEST_F(GlErrors, AnErrorGoesToTheCallingThreadsContext) {
  IcdContext* other = create();
  Worker thread;
  ASSERT_TRUE(thread.run([&] { return makeCurrent(other); }));
  // The mirrors must name the first context here, or the checks below could not tell routing by
  // thread from routing by mirror.
  ASSERT_EQ(_qlOgl_context.load(), context->ogl);  // the mirrors stay with the first
  thread.run([] { _qlOgl_setError(GL_STACK_OVERFLOW); });
  EXPECT_EQ(other->ogl->pendingError, GLenum{GL_STACK_OVERFLOW});
  EXPECT_EQ(context->ogl->pendingError, GLenum{GL_NO_ERROR});
  EXPECT_EQ(thread.run([] { return _qlOgl_getError(); }), GLenum{GL_STACK_OVERFLOW});
  // The context is current on the worker, so it is released there before this thread destroys it.
  thread.run([&] { release(other); });
  EXPECT_TRUE(destroy(other));
}

TEST_F(GlErrors, TheTableHoldsGlGetError) {
  // The table is looked up by position, so the entry is checked at its fixed number.
  constexpr int kGetErrorSlot = 261;
  EXPECT_EQ(context->glob->procTable.slots[kGetErrorSlot], reinterpret_cast<IcdProc>(&_qlOgl_getError));
}

}  // namespace
