// qlmaxhost: the modelling host's stand-in. It loads the graphics-window
// plug-in qloglgfx by name, opens two viewports on the booted display,
// binds the shared context, makes a texture through the second viewport,
// and draws a few frames of the host's scene in each viewport (camera,
// light, material, clear, strip, triangles, polyline, text, marker,
// textured quad, face list; the view turning per frame), printing per frame
// and viewport what reached the board and the result of a pick of the
// polyline; then the pixel format, the driver string, the capabilities and
// the settings file.
//
//   qlmaxhost [--trace FILE] [--configure SCRIPT] [--picture DIR]
//
// --trace writes the board's decoded stream to FILE. --picture writes each
// viewport's read-back (slot 29) of the last frame as DIR/viewportN.png.
// --configure runs the
// "Configure OpenGL" dialog with the clicks of SCRIPT ("click 1004; ok",
// one step a line or separated by ';'; a file of them, or the steps
// themselves when no such file exists) and prints the settings file after.
// Exits 0 when every step went through, 1 naming the step that failed, 2 on
// a wrong command line.
#include <GL/gl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "host_steps.h"
#include "picture.h"
#include "host_scene.h"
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

constexpr char kUsage[] =
    "usage: qlmaxhost [--trace FILE] [--configure SCRIPT|list] [--picture DIR]\n"
    "  --trace FILE          write the board's decoded stream to FILE\n"
    "  --configure SCRIPT    run the \"Configure OpenGL\" dialog with the steps of SCRIPT (click ID, ok,\n"
    "                        cancel; one a line or separated by ';'), then print the settings file;\n"
    "                        SCRIPT is a file of steps, or the steps themselves when no such file exists\n"
    "  --configure list      print the dialog's controls by id and label\n"
    "  --picture DIR         write each viewport's last frame as DIR/viewport1.png and DIR/viewport2.png\n"
    "                        (DIR is made when it is not there)\n";

// The settings file as text: bytes that do not print are escaped (line
// ends kept), and a last line without its end is ended.
std::string printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if (lineEnd || c == '\t' || (byte >= 0x20 && byte < 0x7F)) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

int fail(const std::string& step, const std::string& detail) { return qlprogram::stepFailed("qlmaxhost", step, detail); }

// The GL error of a viewport's render thread.
struct ErrorCheck {
  GLenum error = GL_NO_ERROR;
  static void run(void* argument) { static_cast<ErrorCheck*>(argument)->error = glGetError(); }
};

// A viewport's read-back as a picture: the host bitmap's BGRA rows, bottom
// first, become RGB rows, top first.
std::string writeViewportPicture(GraphicsWindow* viewport, const std::string& path) {
  int size = 0;
  viewport->readFrameBuffer(nullptr, &size);
  std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(size > 40 ? size : 40));
  if (viewport->readFrameBuffer(bitmap.data(), &size) == 0) return "the read-back was refused";
  qlpicture::Picture picture;
  picture.width = viewport->getWidth();
  picture.height = viewport->getHeight();
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = bitmap.data() + 40 + static_cast<std::size_t>(picture.height - 1 - y) *
                                                       static_cast<std::size_t>(picture.width) * 4;
    for (int x = 0; x < picture.width; ++x) {
      std::uint8_t* out = picture.rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                                static_cast<std::size_t>(x)) * 3;
      out[0] = row[4 * x + 2];
      out[1] = row[4 * x + 1];
      out[2] = row[4 * x];
    }
  }
  return qlpicture::writePng(path, picture);
}

// The file's bytes; nullopt when it cannot be opened.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  qlprogram::CommandLine line("qlmaxhost", kUsage,
                              {{"--trace", "a FILE"}, {"--configure", "a SCRIPT or list"}, {"--picture", "a DIR"}});
  if (const std::optional<int> exit = line.parse(argc, argv)) return *exit;
  const std::string tracePath = line.value("--trace");
  const std::string configureText = line.value("--configure");
  const std::string picturesText = line.value("--picture");
  const char* configure = line.has("--configure") ? configureText.c_str() : nullptr;
  const char* pictures = line.has("--picture") ? picturesText.c_str() : nullptr;
  const bool listControls = configure != nullptr && configureText == "list";
  std::vector<qlp::DialogStep> script;
  if (configure != nullptr && !listControls) {
    // A file of steps, or, when the value names nothing there, the steps
    // themselves.
    std::error_code error;
    if (std::filesystem::is_directory(configure, error)) {
      return fail("read the dialog script", configureText + ": is a directory");
    }
    const bool file = std::filesystem::exists(configure, error);
    const std::optional<std::string> text = file ? readFile(configure) : configureText;
    if (!text) return fail("read the dialog script", configureText + ": cannot be read");
    std::string unknown;
    if (!qlp::parseDialogScript(*text, script, unknown)) {
      return fail("read the dialog script",
                  configureText + (file ? ": " : ": not a file, and not steps: ") + "unknown step \"" + unknown + "\"");
    }
  }
  if (line.has("--trace")) {
    if (const std::string why = qlprogram::checkOutputFile(tracePath); !why.empty()) {
      return fail("open the trace file", "--trace " + tracePath + ": " + why);
    }
  }
  if (pictures != nullptr) {
    if (const std::string why = qlprogram::makeOutputDirectory(picturesText); !why.empty()) {
      return fail("write the pictures", "--picture " + picturesText + ": " + why);
    }
  }
  File trace;
  if (line.has("--trace")) {
    trace.reset(std::fopen(tracePath.c_str(), "w"));
    if (trace == nullptr) {
      return fail("open the trace file", "cannot write " + tracePath + " (" + std::strerror(errno) + ")");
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

  // The quad's texture, made through the second viewport and shared.
  const qlmaxhost::Scene scene;
  const std::vector<std::uint8_t> checker = qlmaxhost::checkerBitmap(16, 16);
  GfxTexture texture = viewports[1]->createTexture(checker.data());
  if (texture == nullptr) return fail("make the texture", "createTexture gave no texture");
  std::printf("qlmaxhost: a 16 x 16 texture made through viewport 2\n");

  std::printf("qlmaxhost: per frame and viewport, what reached the kernel and the board (the plug-in's gl calls, made "
              "on its render threads, are not counted)\n");
  qldemo::EscapeTally escapes;
  qldemo::BoardTally board;
  for (unsigned frame = 1; frame <= kFrames; ++frame) {
    for (int v = 0; v < kViewports; ++v) {
      const std::string label = "frame " + std::to_string(frame) + " viewport " + std::to_string(v + 1);
      qlmaxhost::drawScene(viewports[v], scene, frame, texture, kWidth, kHeight);
      ErrorCheck check;
      viewports[v]->runOnRenderThread(&ErrorCheck::run, &check);
      viewports[v]->runOnRenderThread(nullptr, nullptr);
      if (check.error != GL_NO_ERROR) return fail("draw " + label, "GL error " + std::to_string(check.error));
      if (qldemo::StepResult failure = qldemo::boardVerdict("execute " + label + " on the board")) {
        return fail(failure->step, failure->detail);
      }
      qldemo::Counts counts;
      counts.glCallsCounted = false;
      escapes.take(counts);
      board.take(counts, trace.get(), label);
      qldemo::printCounts(stdout, label, counts);
      if (counts.executedVertices < 3) {
        return fail("execute " + label, std::to_string(counts.executedVertices) + " vertices reached the board");
      }
      int x = 0, y = 0;
      const int hit = qlmaxhost::pickPolyline(viewports[v], scene, frame, &x, &y);
      std::printf("  pick at (%d, %d): %s\n", x, y, hit != 0 ? "the polyline is hit" : "nothing hit");
      if (hit == 0) return fail("pick " + label, "the polyline was not hit at its own vertex");
    }
  }
  if (pictures != nullptr) {
    for (int v = 0; v < kViewports; ++v) {
      const std::string path = std::string(pictures) + "/viewport" + std::to_string(v + 1) + ".png";
      const std::string failure = writeViewportPicture(viewports[v], path);
      if (!failure.empty()) return fail("write " + path, failure);
      std::printf("qlmaxhost: viewport %d's read-back written to %s\n", v + 1, path.c_str());
    }
  }
  viewports[0]->deleteTexture(texture);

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
    const std::size_t runsBefore = qlp::dialogRuns().size();
    qlp::queueDialogScript(script);
    const int result = viewports[0]->configure(host);
    const std::vector<qlp::DialogRun> runs = qlp::dialogRuns();
    if (runs.size() == runsBefore) return fail("run the dialog \"Configure OpenGL\"", "the dialog did not open");
    const qlp::DialogRun& run = runs.back();
    if (listControls) {
      std::printf("qlmaxhost: the dialog \"%s\" has these controls:\n", run.title.c_str());
      const std::vector<qlp::ControlState>& states = run.states.front();
      for (const qlp::ControlLabel& control : run.controls) {
        const qlp::ControlState state = qlp::controlState(states, control.id);
        std::printf("  %d \"%s\"%s%s\n", control.id, control.text.c_str(),
                    control.kind == qlp::ControlKind::CheckBox || control.kind == qlp::ControlKind::RadioButton
                        ? (state.checked ? " checked" : " clear")
                        : "",
                    state.enabled ? "" : " disabled");
      }
    }
    std::printf("qlmaxhost: the dialog \"Configure OpenGL\" ended with %s\n", result == 1 ? "OK" : "Cancel");
    if (!run.refusedSteps.empty()) {
      std::string why;
      for (const std::string& refused : run.refusedSteps) why += (why.empty() ? "" : "; ") + refused;
      return fail("run the dialog script " + configureText, why);
    }
  }
  const std::optional<std::string> hostIni = qlp::mapPath(ini);
  const std::string text = hostIni ? readFile(*hostIni).value_or(std::string()) : std::string();
  std::printf("qlmaxhost: settings file %s%s\n%s", ini.c_str(), text.empty() ? " (none)" : ":",
              printable(text).c_str());

  for (int v = 0; v < kViewports; ++v) {
    if (!qlmaxhost::closeViewport(viewports[v])) {
      return fail("close viewport " + std::to_string(v + 1), "its window thread did not end");
    }
  }
  DestroyWindow(host);
  std::printf("qlmaxhost: closed both viewports\n");
  if (const std::string why = qlprogram::finishOutputFile(trace.release(), tracePath); !why.empty()) {
    return fail("write the trace file", why);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return 1;
  return 0;
}
