// An OpenGL application that defines a function of its own named glFlush
// (nothing forbids it: the name is only taken from the system library when
// the program does not define it). The library's own flush before a swap
// still reaches the current context's driver, never the program's function.
#include <vector>

#include "app/app_machine.h"
#include "qlp/window_system.h"
#include "win32/opengl32.h"
#include "win32/user32.h"

namespace {

int ownFlushes = 0;

}  // namespace

extern "C" void glFlush() { ++ownFlushes; }

namespace {

using qltest::Machine;

TEST_F(Machine, TheSwapsFlushIsTheLibrarysOwnNotTheProgramsGlFlush) {
  HWND window = qlp::createWindow(100, 100, 400, 300);
  HDC dc = GetDC(window);
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  ASSERT_TRUE(SetPixelFormat(dc, 2, &format));
  HGLRC context = wglCreateContext(dc);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, context));

  auto& fake = qltest::FakeIcd::instance();
  fake.clearLogs();
  (void)SwapBuffers(dc);  // the registered display has no swap; the flush goes first all the same
  EXPECT_EQ(fake.glCalls(), (std::vector<qltest::GlCall>{{1, qltest::slotOf("glFlush"), {}}}));
  EXPECT_EQ(ownFlushes, 0);

  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  ASSERT_TRUE(wglDeleteContext(context));
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(window));
}

}  // namespace
