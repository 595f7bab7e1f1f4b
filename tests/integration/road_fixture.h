// The road as an application sees it, on a fresh machine: the install step
// has written the registry in use, nothing is faked, and every escape is
// recorded with its answer. A case assumes a fresh process (the system
// OpenGL library keeps its client driver for the life of the process); run
// through ctest, each case has one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "display/pdev.h"
#include "display/utility.h"
#include "dsm/dsm_private_context.h"
#include "escape/ogl_cmd.h"
#include "icd/ogl_context.h"
#include "install.h"
#include "qlp/board/machine.h"
#include "qlp/board/stream.h"
#include "qlp/display.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/loader.h"
#include "qlp/window_system.h"
#include "win32/gdi32.h"
#include "win32/kernel32.h"
#include "win32/opengl32.h"
#include "win32/user32.h"

namespace qltest {

namespace board = qlp::board;

// The images the road loads by name.
inline constexpr const char* kRoadImages[] = {"qlbkqxmp", "qlbkqxnt", "qlbkqxut", "qlbkqxkx", "qlicd", "qlbkqxdx"};

// One escape as the application's side sent it.
struct SeenEscape {
  HDC dc;
  int code;
  DWORD subCommand;  // of OPENGL_CMD, else 0
  int answer;
  bool ok;  // by the sub-command's rule; other escapes answer 1
};

// A window with its DC, pixel format and context.
// Per round of a test of several threads, the pixels of a square read back
// that were none of the colours the round allows (-1: the drawing thread
// could not start), and the first of them as 0xRRGGBB.
struct WrongRounds {
  explicit WrongRounds(int rounds) : wrong(std::size_t(rounds), 0), first(std::size_t(rounds), 0) {}
  void notStarted(int round) { wrong[std::size_t(round)] = -1; }
  void pixel(int round, const std::uint8_t* rgba) {
    if (wrong[std::size_t(round)]++ == 0) {
      first[std::size_t(round)] = std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[1]} << 8 | rgba[2];
    }
  }
  // How many rounds went wrong; the first eight of them said in `said`.
  int count(std::string& said) const {
    int rounds = 0;
    std::ostringstream out;
    for (std::size_t round = 0; round < wrong.size(); ++round) {
      if (wrong[round] == 0) continue;
      if (rounds++ < 8) {
        out << " round " << round << ": " << wrong[round] << " pixels, the first 0x" << std::hex << first[round]
            << std::dec << ";";
      }
    }
    said = out.str();
    return rounds;
  }
  std::vector<int> wrong;
  std::vector<std::uint32_t> first;
};

struct GlWindow {
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;
  RECT rect{};
};

// One command group as it reaches the board: consecutive writes from `reg`.
struct Group {
  std::uint32_t reg;
  std::vector<std::uint32_t> values;
};

inline std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The vertex-path groups of glColor3f and glVertex2f.
inline Group color3f(float r, float g, float b) { return {0xCA2100, {bitsOf(r), bitsOf(g), bitsOf(b)}}; }
inline Group vertex2f(float x, float y) { return {0xCA2200, {bitsOf(x), bitsOf(y), bitsOf(0.0f)}}; }

// A square from -half to half each way with the whole texture on it.
inline void texturedSquare(float half) {
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(-half, -half);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(half, -half);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2f(half, half);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2f(-half, half);
  glEnd();
}

class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool used = false;
    if (used) GTEST_SKIP() << "each road case needs a fresh process (run it through ctest)";
    used = true;
    const qlinstall::InstallResult installed = qlinstall::install();
    ASSERT_TRUE(installed.ok()) << "the install step failed";
    observer_ = qlp::observeEscapes([this](const qlp::EscapeRecord& record) {
      SeenEscape seen{record.dc, record.code, 0, record.answer, record.answer == 1};
      if (record.code == OPENGL_CMD && record.input.size() >= sizeof(OglCmdHeader)) {
        OglCmdHeader header;
        std::memcpy(&header, record.input.data(), sizeof header);
        seen.subCommand = header.subCommand;
        const QlOglCmdRow* row = qlOglCmdRow(header.subCommand);
        DWORD asked = 0;
        if (row != nullptr && row->rule == QlEscapeRule::Count &&
            record.input.size() >= sizeof(QlLayerPalettePacket)) {
          QlLayerPalettePacket packet;
          std::memcpy(&packet, record.input.data(), sizeof packet);
          asked = packet.count;
        }
        seen.ok = row != nullptr && qlEscapeSucceeded(row->rule, record.answer, asked);
      }
      std::lock_guard lock(mutex_);
      escapes_.push_back(seen);
    });
  }

  void TearDown() override { qlp::stopObservingEscapes(observer_); }

  std::vector<SeenEscape> escapes() {
    std::lock_guard lock(mutex_);
    return escapes_;
  }

  // Every escape so far answered success, each at its first sending.
  ::testing::AssertionResult everyEscapeSucceeded() {
    for (const SeenEscape& e : escapes()) {
      if (!e.ok) {
        return ::testing::AssertionFailure()
               << "escape " << e.code << " (sub-command " << e.subCommand << ") answered " << e.answer;
      }
    }
    return ::testing::AssertionSuccess();
  }
  std::size_t escapesOf(DWORD subCommand) {
    std::size_t count = 0;
    for (const SeenEscape& e : escapes()) count += e.code == OPENGL_CMD && e.subCommand == subCommand;
    return count;
  }

  // Boots the display as its first user does; the display driver answers
  // the query for its reload escape itself.
  static void bootDisplay() {
    HDC desktop = GetDC(nullptr);
    const DWORD query = QLESC_RELOAD_OPENGL;
    EXPECT_EQ(ExtEscape(desktop, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), 0, nullptr), 1);
    ReleaseDC(nullptr, desktop);
    ASSERT_NE(qlp::primarySurface(), nullptr) << "the display did not boot";
  }

  // The application's steps up to a current context: a window at the given
  // rectangle, its DC, a double-buffered RGBA format (or colour-index, which
  // a palettized display offers), a context.
  static void open(GlWindow& w, int x, int y, int width, int height, BYTE pixelType = PFD_TYPE_RGBA) {
    ASSERT_NO_FATAL_FAILURE(openWindow(w, x, y, width, height, pixelType));
    w.context = wglCreateContext(w.dc);
    ASSERT_NE(w.context, nullptr) << "wglCreateContext failed, error " << GetLastError();
    ASSERT_TRUE(wglMakeCurrent(w.dc, w.context));
  }

  // The steps before the context: the window, its DC and its pixel format.
  static void openWindow(GlWindow& w, int x, int y, int width, int height, BYTE pixelType = PFD_TYPE_RGBA) {
    w.window = qlp::createWindow(x, y, width, height);
    ASSERT_NE(w.window, nullptr);
    w.rect = RECT{x, y, x + width, y + height};
    w.dc = GetDC(w.window);
    ASSERT_NE(w.dc, nullptr);
    PIXELFORMATDESCRIPTOR request{};
    request.nSize = sizeof request;
    request.nVersion = 1;
    request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    request.iPixelType = pixelType;
    request.cColorBits = pixelType == PFD_TYPE_RGBA ? 24 : 8;
    request.cDepthBits = 16;
    const int format = ChoosePixelFormat(w.dc, &request);
    ASSERT_GT(format, 0) << "no pixel format";
    PIXELFORMATDESCRIPTOR chosen{};
    ASSERT_GT(DescribePixelFormat(w.dc, format, sizeof chosen, &chosen), 0);
    ASSERT_TRUE(chosen.dwFlags & PFD_DOUBLEBUFFER);
    ASSERT_EQ(chosen.iPixelType, pixelType);
    ASSERT_TRUE(SetPixelFormat(w.dc, format, &chosen));
  }

  // The display booted, a window `a` at (32, 32) and `b` at (200, 32),
  // `side` pixels square each, `a`'s context current and `b`'s (current
  // nowhere) sharing its lists and textures.
  static void openSharing(GlWindow& a, GlWindow& b, int side) {
    ASSERT_NO_FATAL_FAILURE(bootDisplay());
    ASSERT_NO_FATAL_FAILURE(open(a, 32, 32, side, side));
    ASSERT_NO_FATAL_FAILURE(openWindow(b, 200, 32, side, side));
    b.context = wglCreateContext(b.dc);
    ASSERT_NE(b.context, nullptr);
    ASSERT_TRUE(wglShareLists(a.context, b.context));
  }

  // The second window of openSharing (its context current nowhere) and then
  // `a` closed; every escape succeeded and the board is clean.
  void closeSharing(GlWindow& b, GlWindow& a) {
    EXPECT_TRUE(wglDeleteContext(b.context));
    EXPECT_EQ(ReleaseDC(b.window, b.dc), 1);
    EXPECT_TRUE(qlp::destroyWindow(b.window));
    b = GlWindow{};
    EXPECT_TRUE(everyEscapeSucceeded());
    EXPECT_TRUE(boardClean());
    close(a);
  }

  // `body` in a context made for the window `w` (opened without one) and
  // deleted after it; no GL error is left.
  static void inFreshContext(GlWindow& w, const std::function<void()>& body) {
    w.context = wglCreateContext(w.dc);
    ASSERT_NE(w.context, nullptr);
    ASSERT_TRUE(wglMakeCurrent(w.dc, w.context));
    body();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(wglDeleteContext(w.context));
    w.context = nullptr;
  }

  // Back the way it came.
  static void close(GlWindow& w) {
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(wglDeleteContext(w.context));
    EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
    EXPECT_TRUE(qlp::destroyWindow(w.window));
    w = GlWindow{};
  }

  // The triangle of the road, in one colour.
  static void triangle(float r, float g, float b, float x, float y) {
    glBegin(GL_TRIANGLES);
    glColor3f(r, g, b);
    glVertex2f(x, y);
    glVertex2f(x + 0.5f, y);
    glVertex2f(x + 0.25f, y + 0.5f);
    glEnd();
  }
  static std::vector<Group> triangleGroups(float r, float g, float b, float x, float y) {
    return {color3f(r, g, b), vertex2f(x, y), vertex2f(x + 0.5f, y), vertex2f(x + 0.25f, y + 0.5f)};
  }

  // One triangle drawn and finished: no GL error, a DMA buffer submitted,
  // the triangle's groups executed in order, every escape answered success,
  // the board clean.
  void drawOneTriangle() {
    const std::size_t submitsBefore = escapesOf(QLCMD_SUBMIT_DMA_BUFFER);
    triangle(1.0f, 0.5f, 0.25f, -0.5f, -0.5f);
    glFinish();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_GT(escapesOf(QLCMD_SUBMIT_DMA_BUFFER), submitsBefore);
    EXPECT_TRUE(inOrder(hw().executedWrites(), triangleGroups(1.0f, 0.5f, 0.25f, -0.5f, -0.5f)));
    EXPECT_TRUE(everyEscapeSucceeded());
    EXPECT_TRUE(boardClean());
  }
  // The same, whole: the begin pair (GL_TRIANGLES), the groups, the end pair.
  static std::vector<Group> wholeTriangleGroups(float r, float g, float b, float x, float y) {
    std::vector<Group> groups{{0xCB0020, {GL_TRIANGLES}}};
    for (const Group& group : triangleGroups(r, g, b, x, y)) groups.push_back(group);
    groups.push_back({0xCA0800, {0xDEADBEEF}});
    return groups;
  }

  static board::Board& hw() { return board::machine().board(0); }

  // The board fitted without its texture unit (before the machine boots):
  // textured primitives are drawn by the device module's software-textured
  // rasterizers.
  static void fitWithoutTextureUnit() {
    board::BoardKnobs knobs = hw().knobs();
    knobs.textureUnits = 0;
    hw().setKnobs(knobs);
  }

  // Whether the groups occur in `writes` in this order (other writes may lie
  // between groups, not inside one).
  static ::testing::AssertionResult inOrder(const std::vector<board::RegWrite>& writes,
                                            const std::vector<Group>& groups) {
    std::size_t at = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const Group& group = groups[g];
      bool found = false;
      for (; at + group.values.size() <= writes.size() && !found; ++at) {
        found = true;
        for (std::size_t i = 0; i < group.values.size() && found; ++i) {
          found = writes[at + i].reg == group.reg + 4 * i && writes[at + i].value == group.values[i];
        }
      }
      if (!found) return ::testing::AssertionFailure() << "group " << g << " (register " << std::hex << group.reg
                                                       << ") is missing or out of order";
      at += group.values.size() - 1;
    }
    return ::testing::AssertionSuccess();
  }

  // The checker's and the engine's verdict on everything the board executed.
  static ::testing::AssertionResult boardClean() {
    const auto streamFaults = hw().streamFaults();
    if (!streamFaults.empty()) {
      return ::testing::AssertionFailure() << "stream fault at word " << streamFaults.front().word << ": "
                                           << streamFaults.front().what;
    }
    const auto engineFaults = hw().engineFaults();
    if (!engineFaults.empty()) return ::testing::AssertionFailure() << "engine fault: " << engineFaults.front();
    if (hw().droppedEntries() != 0) return ::testing::AssertionFailure() << "the board's log overflowed";
    return ::testing::AssertionSuccess();
  }

  // The last value the executed stream wrote to a register (or `none`).
  static std::uint32_t lastExecuted(std::uint32_t reg, std::uint32_t none = 0xDEADBEEF) {
    std::uint32_t value = none;
    for (const board::RegWrite& write : hw().executedWrites()) {
      if (write.reg == reg) value = write.value;
    }
    return value;
  }

  // What the client driver's mirror `symbol` (a std::atomic<T*>) holds, or
  // null.
  template <typename T>
  static T* icdMirror(const char* symbol) {
    HMODULE icd = qlp::loadImage("qlicd", qlp::ImageKind::User);
    if (icd == nullptr) return nullptr;
    auto* mirror = static_cast<std::atomic<T*>*>(qlp::findSymbol(icd, symbol));
    T* value = mirror != nullptr ? mirror->load() : nullptr;
    qlp::unloadImage(icd);
    return value;
  }

  // The device module's private record of the one context in use (the
  // client driver mirrors it while a single context is current).
  static DsmPrivateContext* privateRecord() { return icdMirror<DsmPrivateContext>("_qlDsm_privateContext"); }

  // The GL state of the one context in use (mirrored as the private record).
  static OglContext* glState() { return icdMirror<OglContext>("_qlOgl_context"); }

  static BoardInfo& boardInfo() {
    SURFOBJ* primary = qlp::primarySurface();
    return reinterpret_cast<PDev*>(primary->dhpdev)->board->info;
  }

 private:
  std::mutex mutex_;
  std::vector<SeenEscape> escapes_;
  int observer_ = 0;
};

// A road case on both paths: the board's geometry, and the device module's
// own with the board's geometry acceleration off, where the board receives
// window coordinates. Instantiate with ::testing::Values(Path::Hardware,
// Path::Software) and BothPathsRoad::name; a case of a table on both paths
// takes OnPathRoad<std::tuple<Path, Case>>.
enum class Path { Hardware, Software };

// The path the device module takes in contexts made from now on.
inline void usePath(Path path) {
  if (path == Path::Software) {
    setenv("QLOGLINT_DSM_DISABLE_ACCELERATION", "1", 1);
  } else {
    unsetenv("QLOGLINT_DSM_DISABLE_ACCELERATION");
  }
}

template <typename Param>
class OnPathRoad : public RoadTest, public ::testing::WithParamInterface<Param> {
 protected:
  static Path pathOf(Path path) { return path; }
  template <typename Case>
  static Path pathOf(const std::tuple<Path, Case>& param) {
    return std::get<0>(param);
  }
  void SetUp() override {
    usePath(pathOf(this->GetParam()));
    RoadTest::SetUp();
  }
  void TearDown() override {
    RoadTest::TearDown();
    usePath(Path::Hardware);
  }
};

class BothPathsRoad : public OnPathRoad<Path> {
 public:
  static std::string name(const ::testing::TestParamInfo<Path>& info) { return pathName(info.param); }
  static std::string pathName(Path path) { return path == Path::Hardware ? "Hardware" : "Software"; }
};

}  // namespace qltest
