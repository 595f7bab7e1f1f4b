// A context made current on the harness's window, for the tests of the GL
// state commands: the error a command recorded, the state changes it marked,
// and the flag that says the context is between glBegin and glEnd.
#pragma once

#include <gtest/gtest.h>

#include <set>

#include "icd/ogl_context.h"
#include "icd_harness.h"
#include "pipeline/pcm_context.h"

namespace icdtest {

class StateTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    context = create();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(context));
    ogl = context->ogl;
    forgetMarks();
    module().clear();
  }
  void TearDown() override {
    if (context != nullptr) {
      release(context);
      destroy(context);
    }
    DriverTest::TearDown();
  }

  // The error recorded since the last call; it is cleared.
  GLenum error() {
    GLenum code = ogl->pendingError;
    ogl->pendingError = GL_NO_ERROR;
    return code;
  }
  // The state-change codes marked since the last forgetMarks.
  std::set<DWORD> marked() const {
    std::set<DWORD> codes;
    for (DWORD code = 0; code < PCM_CHANGE_CODES; ++code) {
      if ((context->pcm->changesMarked[code / 32] >> (code % 32) & 1) != 0) codes.insert(code);
    }
    return codes;
  }
  // Whether a change is pending for validation, as the device module sees it.
  bool dirty() const { return (context->diPublic->stateFlags & DI_STATE_DIRTY) != 0; }
  void forgetMarks() {
    *context->pcm = PcmContext{};
    context->diPublic->stateFlags &= ~DI_STATE_DIRTY;
  }
  void insideBegin(bool inside) {
    DWORD& flags = context->diPublic->stateFlags;
    flags = inside ? flags | DI_STATE_IN_BEGIN : flags & ~DI_STATE_IN_BEGIN;
  }

  IcdContext* context = nullptr;
  OglContext* ogl = nullptr;
};

}  // namespace icdtest
