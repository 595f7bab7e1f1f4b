// A mini host for the plug-in's tests: the fake client driver as the
// system's OpenGL driver, a table of pixel formats, the plug-in's resources
// under a module of the test, and the host's main window on the test's
// thread.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config_dialog.h"
#include "entry.h"
#include "gfx_process.h"
#include "gfx_window.h"
#include "host_steps.h"
#include "qlp/display.h"
#include "qlp/loader.h"
#include "qlp/messages.h"
#include "qlp/opengl.h"
#include "support/client_driver_name.h"
#include "support/fake_icd.h"
#include "support/pixel_format_answer.h"
#include "support/private_machine.h"
#include "win32/gdi32.h"
#include "win32/kernel32.h"

namespace qlgfx::testing {

inline const HMODULE kPluginModule = reinterpret_cast<HMODULE>(0x6600);
inline constexpr char kFakeDriver[] = "qlfakegfxicd";

// The dispatch slot of a GL command.
inline int slotOf(std::string_view name) {
  for (const OcmProcEntry& entry : kOcmProcEntries) {
    if (entry.name == name) return entry.slot;
  }
  return -1;
}

// A candidate format: window, OpenGL, double-buffered RGBA, 24 depth bits.
inline PIXELFORMATDESCRIPTOR goodFormat(DWORD extraFlags = 0) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | extraFlags;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 24;
  return pfd;
}

inline std::string iniHostPath() { return qltest::currentMachine().root() + "/qloglgfx.ini"; }

inline void writeIni(const std::string& text) {
  std::filesystem::create_directories(qltest::currentMachine().root());
  std::ofstream(iniHostPath(), std::ios::binary) << text;
}

inline std::string iniText() {
  std::ifstream in(iniHostPath(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class GfxHost : public ::testing::Test {
 protected:
  void SetUp() override {
    qlp::resetOpenGl();
    resetGfxProcess();
    fake.install(kFakeDriver);
    fake.showsData = true;
    qlhost::takeAsserts();
    fake.strings = {{GL_VENDOR, "Fake"}, {GL_VERSION, "1.1"}, {GL_EXTENSIONS, ""}};
    ASSERT_TRUE(qltest::nameClientDriver(kFakeDriver));
    qlp::registerEscapeEndpoint([](qlp::EscapeCall& call) {
      if (call.code != OPENGL_GETINFO || call.output.size() < 8 + 18) return 0;
      const std::uint32_t versions[2] = {2, 1};
      std::memcpy(call.output.data(), versions, sizeof versions);
      const std::u16string name = u"qlbkqxnt";
      std::memcpy(call.output.data() + 8, name.data(), (name.size() + 1) * 2);
      return 1;
    });
    formats = qltest::answerPixelFormats({goodFormat(PFD_SWAP_COPY)});
    DllMain(kPluginModule, DLL_PROCESS_ATTACH, nullptr);
    threadsBefore = qlmaxhost::threadCount();
    host = qlmaxhost::createHostWindow(800, 600);
    ASSERT_NE(host, nullptr);
  }

  void TearDown() override {
    for (GraphicsWindow* w : open) {
      if (w != nullptr) qlmaxhost::closeViewport(w);
    }
    EXPECT_TRUE(qlmaxhost::waitForThreads(threadsBefore));
    EXPECT_EQ(qlhost::takeAsserts(), std::vector<qlhost::HostAssert>{}) << "unexpected host assertions";
    qlp::holdPaintMessages(false);
    DestroyWindow(host);
    PostQuitMessage(0);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
    }
    DllMain(kPluginModule, DLL_PROCESS_DETACH, nullptr);
    qlp::resetOpenGl();
    qlp::registerEscapeEndpoint({});
    qlp::registerPixelFormatAnswerer({});
    qlp::unregisterFakeImage(kFakeDriver);
    fake.uninstall();
  }

  // Opens a viewport; the fixture closes it unless the test does.
  OglGfxWindow* openWindow(int x = 0, int y = 0, int width = 400, int height = 300) {
    GraphicsWindow* w = qlmaxhost::openViewport(&GetGFXWindow, host, x, y, width, height,
                                                static_cast<int>(open.size()) + 1);
    open.push_back(w);
    return static_cast<OglGfxWindow*>(w);
  }

  // The first window with its context current (op 65), traced from here.
  OglGfxWindow* openDrawing(int width = 400, int height = 300) {
    OglGfxWindow* w = openWindow(0, 0, width, height);
    w->bindSharedContext(w);
    startTrace(w);
    return w;
  }

  void close(OglGfxWindow* window) {
    for (GraphicsWindow*& w : open) {
      if (w == window) w = nullptr;
    }
    ASSERT_TRUE(qlmaxhost::closeViewport(window));
  }

  // Runs on the window's render thread and waits for it.
  template <class F>
  static void onRenderThread(OglGfxWindow* window, F&& f) {
    using Function = std::remove_reference_t<F>;
    window->runOnRenderThread([](void* argument) { (*static_cast<Function*>(argument))(); }, &f);
    window->runOnRenderThread(nullptr, nullptr);
  }

  // Waits until the window's render thread is idle, then its trace since
  // the last `startTrace` (or the start).
  std::vector<std::string> trace(OglGfxWindow* window) {
    window->runOnRenderThread(nullptr, nullptr);
    return fake.glTrace(window->renderThreadId());
  }
  // Waits until idle and forgets every call so far.
  void startTrace(OglGfxWindow* window) {
    window->runOnRenderThread(nullptr, nullptr);
    fake.clearLogs();
  }

  std::vector<std::string> calls(std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& c : fake.driverCalls()) {
      if (c.starts_with(prefix)) found.push_back(c);
    }
    return found;
  }

  qltest::FakeIcd& fake = qltest::FakeIcd::instance();
  std::shared_ptr<qltest::PixelFormatLog> formats;
  HWND host = nullptr;
  int threadsBefore = 0;
  std::vector<GraphicsWindow*> open;
};

// Expected trace text: a call with its arguments already written down.
inline std::string call(std::string_view name, std::initializer_list<std::string> args) {
  std::string text(name);
  text += '(';
  bool first = true;
  for (const std::string& a : args) {
    text += (first ? "" : ", ") + a;
    first = false;
  }
  return text + ')';
}
// An enum argument, a number argument, and data behind a pointer.
inline std::string E(unsigned value) { return qltest::argText(static_cast<GLenum>(value)); }
template <class T>
std::string A(T value) {
  return qltest::argText(value);
}
inline std::string floats(std::initializer_list<float> values) {
  std::string text = "[";
  bool first = true;
  for (float v : values) {
    text += (first ? "" : " ") + qltest::argText(v);
    first = false;
  }
  return text + "]";
}

// The opcodes of the records queued since the last flush.
inline std::vector<std::uint32_t> queuedOps(OglGfxWindow* w) {
  std::vector<std::uint32_t> ops;
  const auto buffer = w->queue().buffer(w->queue().writeIndex());
  for (std::uint32_t at = 0; at < w->queue().writePosition();) {
    std::uint32_t op, size;
    std::memcpy(&op, buffer.data() + at, 4);
    std::memcpy(&size, buffer.data() + at + 4, 4);
    ops.push_back(op);
    at += size;
  }
  return ops;
}

}  // namespace qlgfx::testing
