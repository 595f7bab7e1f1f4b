// qlmaxhost: the modelling host's stand-in. It loads the graphics-window
// plug-in qloglgfx by name, opens two viewports on the booted display,
// binds the shared context, and draws a few frames (a triangle per viewport
// through the render thread, then the update rectangle and the swap),
// printing per frame and viewport what reached the board; then the pixel
// format, the driver string, the capabilities and the settings file.
//
//   qlmaxhost [--trace FILE] [--configure SCRIPT]
//
// --trace writes the board's decoded stream to FILE. --configure runs the
// "Configure OpenGL" dialog with the clicks of SCRIPT ("click 1004; ok",
// one step a line or separated by ';') and prints the settings file after.
// Exits 0 when every step went through, 1 naming the step that failed, 2 on
// a wrong command line.
#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host_steps.h"
#include "qlp/dialogs.h"
#include "qlp/paths.h"
#include "road.h"
#include "tally.h"
#include "win32/kernel32.h"
#include "win32/messages.h"
#include "win32/modules.h"

namespace {

constexpr unsigned kFrames = 3;
constexpr int kViewports = 2;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int usage() {
  std::fprintf(stderr, "usage: qlmaxhost [--trace FILE] [--configure SCRIPT]\n");
  return 2;
}

int fail(const std::string& step, const std::string& detail) {
  std::fprintf(stderr, "qlmaxhost: step failed: %s: %s\n", step.c_str(), detail.c_str());
  return 1;
}

// One frame of a viewport, drawn on its render thread.
struct Frame {
  // The GL calls draw() makes.
  static constexpr std::uint64_t kGlCalls = 12;
  unsigned frame;
  int viewport;
  GLenum error = GL_NO_ERROR;

  static void draw(void* argument) {
    auto* f = static_cast<Frame*>(argument);
    const float shade = 0.2f * static_cast<float>(f->frame);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.1f, 0.1f, f->viewport == 0 ? 0.3f : 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, shade, 0.0f);
    glVertex2f(-0.8f, -0.8f);
    glColor3f(0.0f, 1.0f, shade);
    glVertex2f(0.8f, -0.8f);
    glColor3f(shade, 0.0f, 1.0f);
    glVertex2f(0.0f, 0.8f);
    glEnd();
    f->error = glGetError();
  }
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  File trace;
  const char* configure = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
      trace.reset(std::fopen(argv[++i], "w"));
      if (trace == nullptr) return fail("open the trace file", std::string("cannot write ") + argv[i]);
    } else if (std::strcmp(argv[i], "--configure") == 0 && i + 1 < argc) {
      configure = argv[++i];
    } else {
      return usage();
    }
  }
  std::vector<qlp::DialogStep> script;
  if (configure != nullptr) {
    std::string error;
    if (!qlp::parseDialogScript(readFile(configure), script, error)) {
      return fail("read the dialog script", std::string(configure) + ": no step \"" + error + "\"");
    }
  }

  qldemo::Road road;
  if (qldemo::StepResult failure = road.prepare()) return fail(failure->step, failure->detail);
  if (road.installedValues() > 0) std::printf("qlmaxhost: the install step wrote %d values\n", road.installedValues());

  std::string error;
  GetGFXWindowProc getGfxWindow = qlmaxhost::loadPlugin("qloglgfx", error);
  if (getGfxWindow == nullptr) return fail("load the plug-in", error);
  HWND host = qlmaxhost::createHostWindow(2 * kWidth + 64, kHeight + 96);
  if (host == nullptr) return fail("create the host window", "CreateWindowExA failed");

  GraphicsWindow* viewports[kViewports] = {};
  for (int v = 0; v < kViewports; ++v) {
    viewports[v] = qlmaxhost::openViewport(getGfxWindow, host, 16 + v * (kWidth + 16), 32, kWidth, kHeight, v + 1);
    if (viewports[v] == nullptr) return fail("open viewport " + std::to_string(v + 1), "GetGFXWindow gave no window");
  }
  viewports[0]->bindSharedContext(viewports[0]);
  for (GraphicsWindow* v : viewports) v->runOnRenderThread(nullptr, nullptr);
  std::printf("qlmaxhost: %d viewports of %d x %d, shared context bound\n", kViewports, kWidth, kHeight);

  qldemo::EscapeTally escapes;
  qldemo::BoardTally board;
  for (unsigned frame = 1; frame <= kFrames; ++frame) {
    for (int v = 0; v < kViewports; ++v) {
      const std::string label = "frame " + std::to_string(frame) + " viewport " + std::to_string(v + 1);
      Frame drawn{frame, v};
      viewports[v]->runOnRenderThread(&Frame::draw, &drawn);
      viewports[v]->clearUpdateRect();
      const RECT whole{0, 0, kWidth, kHeight};
      viewports[v]->addUpdateRect(&whole);
      viewports[v]->swapScreen();
      viewports[v]->runOnRenderThread(nullptr, nullptr);
      if (drawn.error != GL_NO_ERROR) return fail("draw " + label, "GL error " + std::to_string(drawn.error));
      if (qldemo::StepResult failure = qldemo::boardVerdict("execute " + label + " on the board")) {
        return fail(failure->step, failure->detail);
      }
      qldemo::Counts counts;
      counts.glCalls = Frame::kGlCalls;
      escapes.take(counts);
      board.take(counts, trace.get(), label);
      qldemo::printCounts(stdout, label, counts);
      if (counts.executedVertices < 3) {
        return fail("execute " + label, std::to_string(counts.executedVertices) + " of 3 vertices reached the board");
      }
    }
  }

  const HDC dc = GetDC(viewports[0]->getChildWindow());
  const int format = GetPixelFormat(dc);
  PIXELFORMATDESCRIPTOR pfd{};
  DescribePixelFormat(dc, format, sizeof pfd, &pfd);
  ReleaseDC(viewports[0]->getChildWindow(), dc);
  std::printf("qlmaxhost: pixel format %d (flags 0x%08X, %d colour, %d depth, %d stencil bits)\n", format,
              static_cast<unsigned>(pfd.dwFlags), pfd.cColorBits, pfd.cDepthBits, pfd.cStencilBits);
  std::printf("qlmaxhost: driver string \"%s\"\n", viewports[0]->getDriverString());
  std::printf("qlmaxhost: capabilities");
  for (int c = 0; c < 15; ++c) std::printf(" %d", viewports[0]->queryCapability(c));
  std::printf("\n");

  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::string ini = program;
  ini = ini.substr(0, ini.find_last_of("\\/") + 1) + "qloglgfx.ini";
  if (configure != nullptr) {
    qlp::queueDialogScript(script);
    const int result = viewports[0]->configure(host);
    std::printf("qlmaxhost: the dialog \"Configure OpenGL\" ended with %s\n", result == 1 ? "OK" : "Cancel");
  }
  const std::optional<std::string> hostIni = qlp::mapPath(ini);
  std::string text = hostIni ? readFile(*hostIni) : std::string();
  std::printf("qlmaxhost: settings file %s%s\n%s", ini.c_str(), text.empty() ? " (none)" : ":", text.c_str());

  for (int v = 0; v < kViewports; ++v) {
    if (!qlmaxhost::closeViewport(viewports[v])) {
      return fail("close viewport " + std::to_string(v + 1), "its window thread did not end");
    }
  }
  DestroyWindow(host);
  std::printf("qlmaxhost: closed both viewports\n");
  return 0;
}
