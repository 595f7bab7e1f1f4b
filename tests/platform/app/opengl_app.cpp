// An OpenGL application: it opens a window, chooses and sets a pixel format,
// creates a context, makes it current and draws a triangle, and the calls
// reach the client driver the display names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qlp/display.h"
#include "qlp/registry.h"
#include "qlp/window_system.h"
#include "support/fake_icd.h"
#include "win32/advapi32.h"
#include "win32/gdi32.h"
#include "win32/opengl32.h"
#include "win32/user32.h"

namespace {

using qltest::FakeIcd;
using qltest::GlCall;

int slotOf(std::string_view name) {
  for (const OcmProcEntry& entry : kOcmProcEntries) {
    if (entry.name == name) return entry.slot;
  }
  return -1;
}

// What the system has in place before the application runs: a display
// whose driver names its client driver, two pixel formats, the registry
// entry of the client driver, and the client driver itself.
class Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlapp-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    ::setenv("QL_ROOT", (directory_ + "/c").c_str(), 1);
    qlp::setRegistryFile(directory_ + "/registry.qlr");

    qlp::registerEscapeEndpoint([](qlp::EscapeCall& call) {
      if (call.code != OPENGL_GETINFO || call.output.size() < 532) return 0;
      const std::uint32_t versions[2] = {2, 1};
      std::memcpy(call.output.data(), versions, sizeof versions);
      std::memcpy(call.output.data() + 8, u"qlbkqxnt", sizeof u"qlbkqxnt");
      return 1;
    });
    qlp::registerPixelFormatAnswerer({[](int index, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
                                        if (pfd == nullptr) return 2;
                                        if (index < 1 || index > 2 || bytes < sizeof *pfd) return 0;
                                        *pfd = PIXELFORMATDESCRIPTOR{};
                                        pfd->nSize = sizeof *pfd;
                                        pfd->nVersion = 1;
                                        pfd->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
                                        if (index == 2) pfd->dwFlags |= PFD_DOUBLEBUFFER;
                                        pfd->cColorBits = 32;
                                        pfd->cDepthBits = 24;
                                        return 2;
                                      },
                                      nullptr});
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char image[] = "qlappicd";
    ASSERT_EQ(RegSetValueExA(key, "qlbkqxnt", 0, REG_SZ, reinterpret_cast<const BYTE*>(image), sizeof image),
              ERROR_SUCCESS);
    RegCloseKey(key);
    FakeIcd::instance().install("qlappicd");
  }

  void TearDown() override {
    qlp::registerEscapeEndpoint({});
    qlp::registerPixelFormatAnswerer({});
    qlp::setRegistryFile("");
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

 private:
  std::string directory_;
};

TEST_F(Machine, ApplicationDrawsThroughTheClientDriver) {
  HWND window = qlp::createWindow(100, 100, 400, 300);
  ASSERT_NE(window, nullptr);
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);

  PIXELFORMATDESCRIPTOR request{};
  request.nSize = sizeof request;
  request.nVersion = 1;
  request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  request.iPixelType = PFD_TYPE_RGBA;
  request.cColorBits = 24;
  request.cDepthBits = 16;
  int format = ChoosePixelFormat(dc, &request);
  ASSERT_EQ(format, 2);
  ASSERT_TRUE(SetPixelFormat(dc, format, &request));
  EXPECT_EQ(GetPixelFormat(dc), 2);

  HGLRC context = wglCreateContext(dc);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, context));

  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  glViewport(0, 0, client.right, client.bottom);
  glClearColor(0.0f, 0.0f, 0.25f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_TRIANGLES);
  glColor3f(1.0f, 0.0f, 0.0f);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.5f, -0.5f);
  glVertex2f(0.0f, 0.5f);
  glEnd();
  glFlush();
  GLenum error = glGetError();

  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  glClear(GL_COLOR_BUFFER_BIT);  // no context: goes nowhere
  ASSERT_TRUE(wglDeleteContext(context));
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(window));

  using qltest::argWord;
  auto call = [](const char* name, std::vector<std::uint64_t> args) { return GlCall{1, slotOf(name), args}; };
  const std::vector<GlCall> expected = {
      call("glViewport", {0, 0, 400, 300}),
      call("glClearColor", {argWord(0.0f), argWord(0.0f), argWord(0.25f), argWord(1.0f)}),
      call("glClear", {GL_COLOR_BUFFER_BIT}),
      call("glBegin", {GL_TRIANGLES}),
      call("glColor3f", {argWord(1.0f), argWord(0.0f), argWord(0.0f)}),
      call("glVertex2f", {argWord(-0.5f), argWord(-0.5f)}),
      call("glVertex2f", {argWord(0.5f), argWord(-0.5f)}),
      call("glVertex2f", {argWord(0.0f), argWord(0.5f)}),
      call("glEnd", {}),
      call("glFlush", {}),
      call("glGetError", {}),
  };
  EXPECT_EQ(FakeIcd::instance().glCalls(), expected);
  EXPECT_EQ(error, qltest::slotResult<GLenum>(slotOf("glGetError")));
}

}  // namespace
