// The device module as an application reaches it: the system library loads
// qlicd (the OpenGLDrivers value names it), qlicd loads qlbkqxdx, the
// scripted escape endpoint stands for the kernel and keeps every batch the
// module submits. The test calls qlicd's exported gl entry points, which go
// through the current context's table to the module's entries once the
// client driver's Begin has chosen the device path.
//
// The program holds none of the driver's or the module's code, so every
// reference to their exported data binds to the one copy in qlicd.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsm/dsm_private_context.h"
#include "gl/procs.h"
#include "icd/dsm_interface.h"
#include "qlp/board/stream.h"
#include "qlp/display.h"
#include "qlp/opengl.h"
#include "qlp/window_system.h"
#include "support/client_driver_name.h"
#include "support/fake_escape_endpoint.h"
#include "support/pixel_format_answer.h"
#include "win32/advapi32.h"
#include "win32/kernel32.h"
#include "win32/opengl32.h"
#include "win32/user32.h"

namespace loadedtest {

using qlp::board::RegWrite;

inline PIXELFORMATDESCRIPTOR rgbaFormat() {
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.cRedBits = 8;
  format.cRedShift = 16;
  format.cGreenBits = 8;
  format.cGreenShift = 8;
  format.cBlueBits = 8;
  format.cDepthBits = 24;
  format.cStencilBits = 8;
  return format;
}

inline PIXELFORMATDESCRIPTOR colorIndexFormat() {
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_COLORINDEX;
  format.cColorBits = 8;
  format.cDepthBits = 24;
  return format;
}

// qlicd's exported gl entry points of the vertex part, in the shape of the
// immediate table (the driver's own entries 117 to 121 are not exported).
inline DsmImmediateTable exportedEntries(HMODULE icd) {
  DsmImmediateTable table{};
#define QL_LOADED_ENTRY_GL(name) \
  table.name = reinterpret_cast<decltype(table.name)>(reinterpret_cast<void (*)()>(GetProcAddress(icd, #name)));
#define QL_LOADED_ENTRY_PRIV(name)
#define QL_LOADED_ENTRY(index, slot, kind, returnType, name, params, args) QL_LOADED_ENTRY_##kind(name)
  QL_OCM_VERTEX_RECORD(QL_LOADED_ENTRY)
#undef QL_LOADED_ENTRY
#undef QL_LOADED_ENTRY_PRIV
#undef QL_LOADED_ENTRY_GL
  return table;
}

// One context made current in its own window.
class LoadedModuleTest : public ::testing::Test {
 protected:
  using Settings = std::map<std::string, std::string>;

  void SetUp() override {
    qlp::resetOpenGl();
    qlp::resetWindowSystem();
    ASSERT_TRUE(qltest::nameClientDriver());
    endpoint = std::make_unique<qltest::FakeEscapeEndpoint>();
  }

  void TearDown() override {
    stop();
    qlp::registerPixelFormatAnswerer({});
    endpoint.reset();
    qlp::resetWindowSystem();
  }

  // A context with these settings and this pixel format, current, with the
  // device path installed by a first glBegin and glEnd; what that wrote is
  // flushed and forgotten.
  void start(const Settings& settings = {}, PIXELFORMATDESCRIPTOR format = rgbaFormat()) {
    ASSERT_NO_FATAL_FAILURE(open(settings, format));
    gl.glBegin(GL_TRIANGLES);
    gl.glEnd();
    // The client driver's Begin validated and chose the module's path.
    ASSERT_NE(services->load(), nullptr);
    ASSERT_NE(services->load()->stateFlags & DI_STATE_DEVICE_PATH, 0u);
    mark();
  }

  // A context with these settings and this pixel format, current; nothing
  // drawn yet.
  void open(const Settings& settings = {}, PIXELFORMATDESCRIPTOR format = rgbaFormat()) {
    endpoint->clearSettings();
    for (const auto& [name, value] : settings) endpoint->setUserSetting(name, value);
    qltest::answerPixelFormat(format);
    window = qlp::createWindow(0, 0, 640, 480);
    dc = GetDC(window);
    ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
    context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    icd = LoadLibraryA("qlicd");
    ASSERT_NE(icd, nullptr);
    gl = exportedEntries(icd);
    glFlush = reinterpret_cast<void (*)()>(GetProcAddress(icd, "glFlush"));
    mirror = reinterpret_cast<std::atomic<DsmPrivateContext*>*>(
        reinterpret_cast<void*>(GetProcAddress(icd, "_qlDsm_privateContext")));
    services = reinterpret_cast<std::atomic<DiPublicContext*>*>(
        reinterpret_cast<void*>(GetProcAddress(icd, "_qlDi_publicContext")));
    ASSERT_NE(glFlush, nullptr);
    ASSERT_NE(mirror, nullptr);
    ASSERT_NE(services, nullptr);
    ASSERT_NE(record(), nullptr);
  }

  // The context and its window go; the driver is unloaded.
  void stop() {
    if (context != nullptr) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(context);
      context = nullptr;
    }
    if (icd != nullptr) {
      FreeLibrary(icd);
      icd = nullptr;
    }
    qlp::resetOpenGl();
    if (window != nullptr) {
      ReleaseDC(window, dc);
      qlp::destroyWindow(window);
      window = nullptr;
    }
  }

  // The current context's private record.
  DsmPrivateContext* record() const { return mirror->load(); }

  // A gl entry point the client driver exports, by name.
  template <typename Proc>
  Proc entry(const char* name) {
    auto proc = reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(icd, name)));
    EXPECT_NE(proc, nullptr) << name;
    return proc;
  }

  // Submits what is pending and forgets every batch so far.
  void mark() {
    glFlush();
    endpoint->clearRecords();
  }

  // Where the calls of a batch began: at every group, except that End
  // writes its end pair and the vertex-mode group as one call.
  static std::vector<std::size_t> callStarts(const std::vector<DWORD>& batch) {
    constexpr DWORD kEndHeader = 0x08CA0800;
    std::vector<std::size_t> starts;
    bool afterEnd = false;
    for (std::size_t i = 0; i < batch.size(); i += 1 + qlp::board::headerCount(batch[i])) {
      if (batch[i] == 0) continue;
      if (!afterEnd) starts.push_back(i);
      afterEnd = batch[i] == kEndHeader;
    }
    return starts;
  }

  // Submits what is pending; the register writes of every batch since the
  // mark, after the engine's rules and the page-tail rule were checked.
  std::vector<RegWrite> drawn() {
    glFlush();
    qlp::board::StreamChecker checker;
    std::vector<RegWrite> writes;
    for (const auto& batch : endpoint->batches()) {
      checker.kick(batch);
      std::vector<std::size_t> calls = callStarts(batch);
      for (const auto& fault : qlp::board::checkPageTail(batch, 0, calls)) {
        ADD_FAILURE() << fault.word << ": " << fault.what;
      }
      for (RegWrite write : qlp::board::decode(batch)) {
        write.word = 0;
        writes.push_back(write);
      }
    }
    checker.idle();
    for (const auto& fault : checker.faults()) ADD_FAILURE() << fault.word << ": " << fault.what;
    return writes;
  }

  std::unique_ptr<qltest::FakeEscapeEndpoint> endpoint;
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;
  HMODULE icd = nullptr;
  DsmImmediateTable gl{};
  void (*glFlush)() = nullptr;
  std::atomic<DsmPrivateContext*>* mirror = nullptr;
  std::atomic<DiPublicContext*>* services = nullptr;  // the client driver's mirror of the services
};

}  // namespace loadedtest
