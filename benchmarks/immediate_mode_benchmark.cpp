// Immediate-mode vertices through the whole call structure: the client
// driver's exported gl entry points, the current context's table, the
// device module's entries, into the DMA command buffer; the kernel is a
// stand-in that takes each submitted buffer at once. Beside it, a plain
// loop that stores the same words into a buffer of the same size: the
// figure the entry points are measured against.
//
// Items per second are vertices per second (glColor4ub, glNormal3f and
// glVertex3f per vertex, glBegin(GL_TRIANGLES) and glEnd per 3 x 1000).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dsm/dsm_command.h"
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

namespace {

constexpr int kVertices = 3000;

// A context of the real driver and module, current on this thread.
class Road {
 public:
  Road() {
    qltest::nameClientDriver();
    endpoint_.handle(QLCMD_SUBMIT_DMA_BUFFER, [this](qlp::EscapeCall&) {
      ++submissions_;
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
    window_ = qlp::createWindow(0, 0, 640, 480);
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
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
    FreeLibrary(icd_);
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

  void (*glBegin)(GLenum) = nullptr;
  void (*glEnd)() = nullptr;
  void (*glColor4ub)(GLubyte, GLubyte, GLubyte, GLubyte) = nullptr;
  void (*glNormal3f)(GLfloat, GLfloat, GLfloat) = nullptr;
  void (*glVertex3f)(GLfloat, GLfloat, GLfloat) = nullptr;
  void (*glFlush)() = nullptr;

 private:
  template <typename Proc>
  Proc entry(const char* name) {
    return icd_ != nullptr ? reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(icd_, name))) : nullptr;
  }

  qltest::PrivateMachine machine_;
  qltest::FakeEscapeEndpoint endpoint_;
  std::uint64_t submissions_ = 0;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  HMODULE icd_ = nullptr;
};

void ImmediateModeThroughEntryPoints(benchmark::State& state) {
  Road road;
  if (!road.ready()) {
    state.SkipWithError("no context");
    return;
  }
  for (auto _ : state) {
    road.glBegin(GL_TRIANGLES);
    for (int i = 0; i < kVertices; ++i) {
      float x = static_cast<float>(i);
      road.glColor4ub(static_cast<GLubyte>(i), 0x80, 0x40, 0xFF);
      road.glNormal3f(0.0f, 0.0f, 1.0f);
      road.glVertex3f(x, x, 0.5f);
    }
    road.glEnd();
  }
  road.glFlush();
  state.SetItemsProcessed(state.iterations() * kVertices);
  state.counters["submissions"] = static_cast<double>(road.submissions());
}
BENCHMARK(ImmediateModeThroughEntryPoints);

// The same ten words per vertex stored into a 64 KB buffer, wrapping.
void PlainStoresOfTheSameWords(benchmark::State& state) {
  constexpr std::size_t kWords = QL_DSM_COMMAND_BUFFER_BYTES / sizeof(DWORD);
  std::vector<DWORD> buffer(kWords);
  std::size_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < kVertices; ++i) {
      if (at + 10 > kWords) at = 0;
      DWORD* w = buffer.data() + at;
      float x = static_cast<float>(i);
      DWORD xw;
      std::memcpy(&xw, &x, sizeof xw);
      w[0] = 0x08EE2360;
      w[1] = static_cast<DWORD>(i & 0xFF) << 24 | 0x8040FF;
      w[2] = 0x18CA2080;
      w[3] = 0;
      w[4] = 0;
      w[5] = 0x3F800000;
      w[6] = 0x18CA2200;
      w[7] = xw;
      w[8] = xw;
      w[9] = 0x3F000000;
      at += 10;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(PlainStoresOfTheSameWords);

}  // namespace

BENCHMARK_MAIN();
