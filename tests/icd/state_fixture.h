// A context made current on the harness's window, for the tests of the GL
// state commands: the error a command recorded, the state changes it marked,
// and the flag that says the context is between glBegin and glEnd.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <type_traits>
#include <vector>

#include "icd/ogl_context.h"
#include "icd_harness.h"
#include "pipeline/pcm_context.h"

namespace icdtest {

// State values as one list of numbers, arrays element by element.
using Values = std::vector<double>;

template <typename T>
void appendValues(Values& out, const T& value) {
  if constexpr (std::is_array_v<T>) {
    for (const auto& element : value) appendValues(out, element);
  } else {
    out.push_back(static_cast<double>(value));
  }
}

template <typename... T>
Values values(const T&... parts) {
  Values out;
  (appendValues(out, parts), ...);
  return out;
}

// The dirty words as state changes left them, with the context's mode. They
// equal a set of state-change codes when marking those codes, and nothing
// else, leaves the same words.
struct Marks {
  PcmDirtyWords words;
  DWORD mode;
};

inline bool operator==(const Marks& marks, const std::set<DWORD>& codes) {
  PcmDirtyWords expected{};
  for (DWORD code : codes) _qlPcm_recordChange(expected, marks.mode, code);
  return marks.words == expected;
}

inline void PrintTo(const Marks& marks, std::ostream* out) {
  const PcmDirtyWords& w = marks.words;
  const DWORD values[] = {w.dirtyEnables,       w.dirtyPrimitive,  w.dirtyTexture,   w.dirtyTransform,
                          w.dirtyLightFlags,    w.dirtySetup,      w.dirtyComposite, w.lightGeometryDirty,
                          w.lightColorDirty,    w.clipPlaneDirty,  w.deferredSetup,  w.arrayDirty};
  *out << "{";
  for (DWORD value : values) {
    char text[16];
    std::snprintf(text, sizeof text, " 0x%X", static_cast<unsigned>(value));
    *out << text;
  }
  *out << " }";
}

class StateTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    start();
  }
  void TearDown() override {
    stop();
    DriverTest::TearDown();
  }

  // The fixture's context replaced by one of the harness's format changed
  // so, on a device that provides those buffers, made current.
  void useFormat(const std::function<void(PIXELFORMATDESCRIPTOR&)>& change,
                 DWORD hardware = qltest::FakeDeviceModule::kAllHardwareBuffers) {
    stop();
    format = rgbaFormat();
    change(format);
    module().setHardwareBuffers(hardware);
    start();
  }

  // The error recorded since the last call; it is cleared.
  GLenum error() {
    GLenum code = ogl->pendingError;
    ogl->pendingError = GL_NO_ERROR;
    return code;
  }
  // The dirty words the state changes since the last forgetMarks left,
  // compared with Codes{...}.
  Marks marked() const { return Marks{context->pcm->dirty, context->pcm->mode}; }
  // Whether a change is pending for validation, as the device module sees it.
  bool dirty() const { return (context->diPublic->stateFlags & DI_STATE_DIRTY) != 0; }
  void forgetMarks() {
    context->pcm->dirty = PcmDirtyWords{};
    context->pcm->validationPending = 0;
    context->diPublic->stateFlags &= ~DI_STATE_DIRTY;
  }
  void insideBegin(bool inside) {
    DWORD& flags = context->diPublic->stateFlags;
    flags = inside ? flags | DI_STATE_IN_BEGIN : flags & ~DI_STATE_IN_BEGIN;
  }
  // The error a call records outside glBegin/glEnd and the one it records
  // between them.
  void expectErrors(const std::function<void()>& call, GLenum outside, GLenum inside) {
    call();
    EXPECT_EQ(error(), outside) << "outside glBegin/glEnd";
    insideBegin(true);
    call();
    insideBegin(false);
    EXPECT_EQ(error(), inside) << "between glBegin and glEnd";
  }

  IcdContext* context = nullptr;
  OglContext* ogl = nullptr;

 private:
  // A context of the current format made current, nothing marked or told.
  void start() {
    context = create();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(context));
    ogl = context->ogl;
    forgetMarks();
    module().clear();
  }
  void stop() {
    if (context == nullptr) return;
    release(context);
    destroy(context);
    context = nullptr;
  }
};

}  // namespace icdtest
