// An OpenGL application: it opens a window, chooses and sets a pixel format,
// creates a context, makes it current and draws a triangle, and the calls
// reach the client driver the display names.
#include <vector>

#include "app/app_machine.h"
#include "qlp/window_system.h"
#include "win32/opengl32.h"
#include "win32/user32.h"

namespace {

using qltest::FakeIcd;
using qltest::GlCall;
using qltest::Machine;
using qltest::slotOf;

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
  // Both registered formats offer 32 colour and 24 depth bits, more than the 24 and 16 requested;
  // only format 2 has PFD_DOUBLEBUFFER, so the answer must be 2.
  int format = ChoosePixelFormat(dc, &request);
  ASSERT_EQ(format, 2);
  // The format has to be on the device context before wglCreateContext, which needs one set.
  ASSERT_TRUE(SetPixelFormat(dc, format, &request));
  EXPECT_EQ(GetPixelFormat(dc), 2);

  HGLRC context = wglCreateContext(dc);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, context));

  // The viewport takes its size from the window, so the 400 by 300 given to createWindow must come
  // back as the client area for the expected glViewport arguments to match.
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
  // Read while the context is still current, and kept for the comparison at the end.
  GLenum error = glGetError();

  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  glClear(GL_COLOR_BUFFER_BIT);  // no context: goes nowhere
  ASSERT_TRUE(wglDeleteContext(context));
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(window));

  using qltest::argWord;
  // Arguments are compared as 64-bit words, so floats go through argWord; slotOf gives -1 for a
  // name not in the table.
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
  // The whole log is compared, so order and count matter: the glClear made without a context would
  // show up as a twelfth entry.
  EXPECT_EQ(FakeIcd::instance().glCalls(), expected);
  // The application must get back the value the fake returns for this slot, not a real GL error
  // code.
  EXPECT_EQ(error, qltest::slotResult<GLenum>(slotOf("glGetError")));
}

}  // namespace
