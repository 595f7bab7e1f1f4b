// The benchmarks' road: a context of the real client driver and device
// module, current on the calling thread, the kernel a stand-in that takes
// each submitted buffer at once (and keeps no record of it); the driver's
// exported entries by name.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "escape/ogl_cmd.h"
#include "gl/gl.h"
#include "qlp/display.h"
#include "qlp/opengl.h"
#include "qlp/window_system.h"
#include "support/client_driver_name.h"
#include "support/fake_escape_endpoint.h"
#include "support/pixel_format_answer.h"
#include "support/private_machine.h"
#include "win32/kernel32.h"
#include "win32/opengl32.h"
#include "win32/user32.h"

namespace qlbench {

// A context of the real driver and module, current on this thread; or,
// without `current`, only the machine, the kernel's stand-in and the pixel
// format for contexts that others make.
class Road {
 public:
  // A window of `width` x `height` pixels.
  explicit Road(bool current = true, int width = 640, int height = 480) {
    qltest::nameClientDriver();
    endpoint_.handle(QLCMD_SUBMIT_DMA_BUFFER, [this](qlp::EscapeCall& call) {
      ++submissions_;
      QlSubmitDmaBufferPacket packet{};
      if (call.input.size() >= sizeof packet) {
        std::memcpy(&packet, call.input.data(), sizeof packet);
        submittedBytes_ += packet.bufferBytes;
      }
      // The kernel keeps nothing of a buffer it took: nor does the stand-in
      // keep its record of the escapes, which would grow without end.
      endpoint_.clearRecords();
      return 1;
    });
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cRedBits = 8;
    format.cGreenBits = 8;
    format.cBlueBits = 8;
    format.cDepthBits = 24;
    qltest::answerPixelFormat(format);
    if (!current) return;
    window_ = qlp::createWindow(0, 0, width, height);
    dc_ = GetDC(window_);
    SetPixelFormat(dc_, 1, nullptr);
    context_ = wglCreateContext(dc_);
    wglMakeCurrent(dc_, context_);
    icd_ = LoadLibraryA("qlicd");
    glBegin = entry<decltype(glBegin)>("glBegin");
    glEnd = entry<decltype(glEnd)>("glEnd");
    glColor4ub = entry<decltype(glColor4ub)>("glColor4ub");
    glNormal3f = entry<decltype(glNormal3f)>("glNormal3f");
    glVertex3f = entry<decltype(glVertex3f)>("glVertex3f");
    glFlush = entry<decltype(glFlush)>("glFlush");
    // The first Begin validates and installs the module's entries.
    glBegin(GL_TRIANGLES);
    glEnd();
    glFlush();
  }
  ~Road() {
    if (context_ != nullptr) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(context_);
    }
    if (icd_ != nullptr) FreeLibrary(icd_);
    qlp::resetOpenGl();
    qlp::registerPixelFormatAnswerer({});
    qlp::resetWindowSystem();
  }
  Road(const Road&) = delete;
  Road& operator=(const Road&) = delete;

  bool ready() const {
    return context_ != nullptr && glBegin != nullptr && glEnd != nullptr && glColor4ub != nullptr &&
           glNormal3f != nullptr && glVertex3f != nullptr && glFlush != nullptr;
  }
  std::uint64_t submissions() const { return submissions_; }
  // The bytes of the command buffers submitted so far.
  std::uint64_t submittedBytes() const { return submittedBytes_; }
  // The stand-in's answer to an escape of the kernel's.
  void handle(DWORD subCommand, std::function<int(qlp::EscapeCall&)> handler) {
    endpoint_.handle(subCommand, std::move(handler));
  }

  void (*glBegin)(GLenum) = nullptr;
  void (*glEnd)() = nullptr;
  void (*glColor4ub)(GLubyte, GLubyte, GLubyte, GLubyte) = nullptr;
  void (*glNormal3f)(GLfloat, GLfloat, GLfloat) = nullptr;
  void (*glVertex3f)(GLfloat, GLfloat, GLfloat) = nullptr;
  void (*glFlush)() = nullptr;

  // An exported entry of the client driver, or null.
  template <typename Proc>
  Proc entry(const char* name) {
    return icd_ != nullptr ? reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(icd_, name))) : nullptr;
  }

 private:

  qltest::PrivateMachine machine_;
  qltest::FakeEscapeEndpoint endpoint_;
  std::uint64_t submissions_ = 0;
  std::uint64_t submittedBytes_ = 0;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  HMODULE icd_ = nullptr;
};

// immediate_mode_benchmark's vertices: glBegin(GL_TRIANGLES), then per
// vertex glColor4ub, glNormal3f and glVertex3f, then glEnd.
inline void immediateTriangles(Road& road, int vertices) {
  road.glBegin(GL_TRIANGLES);
  for (int i = 0; i < vertices; ++i) {
    const float x = static_cast<float>(i);
    road.glColor4ub(static_cast<GLubyte>(i), 0x80, 0x40, 0xFF);
    road.glNormal3f(0.0f, 0.0f, 1.0f);
    road.glVertex3f(x, x, 0.5f);
  }
  road.glEnd();
}

}  // namespace qlbench
