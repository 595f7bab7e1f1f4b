// The display tab on the real chain: qltab, the program, checks options and
// applies them to this machine's registry; the next context of this process
// takes them up in the extension (the pixel formats' swap), the client driver
// (its settings table) and the device module (how GL_QUADS go out); the
// extension re-arms its hardware accumulation when told to reload.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "escape/escape_send.h"
#include "icd/env_table.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/loader.h"
#include "qlp/registry.h"
#include "road_fixture.h"
#include "tab_program.h"

namespace qltest {
namespace {

using TabRoadTest = RoadTest;

std::string lightingSpace() {
  HMODULE icd = qlp::loadImage("qlicd", qlp::ImageKind::User);
  const auto* table = static_cast<const OglEnvEntry*>(qlp::findSymbol(icd, "_qlOgl_envTable"));
  const char* value = table != nullptr ? qlEnvValue(table[QL_ENV_QLOGL_LIGHTING_SPACE]) : nullptr;
  std::string text = value != nullptr ? value : "<unset>";
  qlp::unloadImage(icd);
  return text;
}

// The primitive codes of the begin groups the board ran since `from`.
std::vector<std::uint32_t> beginsSince(std::size_t from) {
  std::vector<std::uint32_t> codes;
  const std::vector<board::RegWrite> writes = board::machine().board(0).executedWrites();
  for (std::size_t i = from; i < writes.size(); ++i) {
    if (writes[i].reg == 0xCB0020) codes.push_back(writes[i].value);
  }
  return codes;
}

TEST_F(TabRoadTest, OptionsAppliedByTheTabReachTheNextContext) {
  const ProgramRun on = qltab(
      "Options check 'Quad Strips to Tri Strips' on check 'Fast Buffer Swaps' on check 'Object Space Lighting' on "
      "apply");
  ASSERT_EQ(on.status, 0) << on.output;

  auto drawQuads = [this](GlWindow& w) -> std::vector<std::uint32_t> {
    const std::size_t before = hw().executedWrites().size();
    glBegin(GL_QUADS);
    for (int i = 0; i < 8; ++i) glVertex2f(0.1f * static_cast<float>(i % 4), 0.1f * static_cast<float>(i / 4));
    glEnd();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    (void)w;
    return beginsSince(before);
  };

  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 10, 10, 200, 150));
  PIXELFORMATDESCRIPTOR format{};
  ASSERT_GT(DescribePixelFormat(w.dc, GetPixelFormat(w.dc), sizeof format, &format), 0);
  EXPECT_TRUE(format.dwFlags & PFD_SWAP_EXCHANGE);
  EXPECT_FALSE(format.dwFlags & PFD_SWAP_COPY);
  EXPECT_EQ(lightingSpace(), "OC");
  // A fan for every quad: one begin, and another after every fourth vertex.
  EXPECT_EQ(drawQuads(w), (std::vector<std::uint32_t>{6, 6, 6}));
  EXPECT_TRUE(boardClean());
  close(w);

  const ProgramRun off = qltab("Options check 'Quad Strips to Tri Strips' off check 'Fast Buffer Swaps' off apply");
  ASSERT_EQ(off.status, 0) << off.output;
  ASSERT_NO_FATAL_FAILURE(open(w, 10, 10, 200, 150));
  ASSERT_GT(DescribePixelFormat(w.dc, GetPixelFormat(w.dc), sizeof format, &format), 0);
  EXPECT_TRUE(format.dwFlags & PFD_SWAP_COPY);
  EXPECT_EQ(drawQuads(w), (std::vector<std::uint32_t>{7}));
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

// ---- glAccum with "Hardware Accumulation" ----

// A step of an accumulation case: the colour buffer painted (a quad of
// four corner colours over the window, or a clear to grey), an
// accumulation operation, a clear of the accumulation buffer to a colour,
// or the scissor box on the window's lower left part or off.
struct AccumStep {
  enum Kind { Paint, Grey, Accum, ClearAccum, Scissor } kind;
  GLenum op = 0;
  std::array<float, 3> v{};
};
AccumStep paint(int corners) { return {AccumStep::Paint, 0, {static_cast<float>(corners), 0, 0}}; }
AccumStep grey(float v) { return {AccumStep::Grey, 0, {v, v, v}}; }
AccumStep accum(GLenum op, float value) { return {AccumStep::Accum, op, {value, 0, 0}}; }
AccumStep clearAccum(float r, float g, float b) { return {AccumStep::ClearAccum, 0, {r, g, b}}; }
AccumStep scissor(bool on) { return {AccumStep::Scissor, 0, {on ? 1.0f : 0.0f, 0, 0}}; }

struct AccumCase {
  const char* name;
  std::vector<AccumStep> steps;
};

// Corner colours (lower left, lower right, upper right, upper left); the
// third quad stays below 0.6, so that 1.5 times it stays in range; the
// fourth is black.
constexpr std::array<std::array<std::array<float, 3>, 4>, 4> kCorners = {{
    {{{0.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.0f}, {0.2f, 1.0f, 0.4f}, {0.6f, 0.3f, 1.0f}}},
    {{{0.9f, 0.1f, 0.5f}, {0.1f, 0.8f, 0.2f}, {0.5f, 0.5f, 0.5f}, {0.3f, 0.0f, 0.7f}}},
    {{{0.1f, 0.5f, 0.3f}, {0.55f, 0.0f, 0.2f}, {0.0f, 0.35f, 0.55f}, {0.4f, 0.2f, 0.05f}}},
    {},
}};

// Each case keeps every accumulated value within [-1, 1], where GL 1.1
// defines the results; the values of the operations themselves go past
// the colour range.
const AccumCase kAccumCases[] = {
    {"load and return", {paint(0), accum(GL_LOAD, 1.0f), grey(0.0f), accum(GL_RETURN, 1.0f)}},
    {"motion blur: four greys, a clear, a black quad, the return",
     {grey(0.2f), accum(GL_LOAD, 0.25f), grey(0.4f), accum(GL_ACCUM, 0.25f), grey(0.6f), accum(GL_ACCUM, 0.25f),
      grey(0.8f), accum(GL_ACCUM, 0.25f), grey(0.0f), paint(3), accum(GL_RETURN, 1.0f)}},
    {"four frames blurred",
     {grey(0.2f), paint(0), accum(GL_LOAD, 0.25f), grey(0.4f), accum(GL_ACCUM, 0.25f), grey(0.6f),
      accum(GL_ACCUM, 0.25f), grey(0.8f), paint(1), accum(GL_ACCUM, 0.25f), grey(0.0f), accum(GL_RETURN, 1.0f)}},
    {"weights reaching 1, returned twice with drawing between",
     {paint(0), accum(GL_LOAD, 0.5f), paint(1), accum(GL_ACCUM, 0.25f), paint(2), accum(GL_ACCUM, 0.25f),
      accum(GL_RETURN, 1.0f), paint(0), accum(GL_RETURN, 1.0f)}},
    {"accumulated from a cleared buffer, above 1",
     {clearAccum(0, 0, 0), paint(2), accum(GL_ACCUM, 1.5f), grey(1.0f), accum(GL_RETURN, 1.0f)}},
    {"multiplied and returned above 1",
     {paint(1), accum(GL_LOAD, 1.0f), accum(GL_MULT, 0.5f), accum(GL_RETURN, 2.0f), paint(0),
      accum(GL_RETURN, 3.0f)}},
    {"the colour buffer kept by every operation but the return",
     {paint(0), accum(GL_LOAD, 0.25f), accum(GL_ACCUM, 0.25f), accum(GL_ADD, 0.25f), accum(GL_MULT, 0.5f)}},
    {"one picture accumulated twice",
     {paint(1), accum(GL_LOAD, 0.25f), accum(GL_ACCUM, 0.5f), accum(GL_ACCUM, 0.25f), grey(0.0f),
      accum(GL_RETURN, 1.0f)}},
    {"added", {paint(0), accum(GL_LOAD, 0.5f), accum(GL_ADD, 0.25f), accum(GL_RETURN, 1.0f)}},
    {"added below 0", {paint(1), accum(GL_LOAD, 1.0f), accum(GL_ADD, -0.25f), accum(GL_RETURN, 1.0f)}},
    {"added to a cleared buffer", {clearAccum(0, 0, 0), accum(GL_ADD, 0.25f), paint(0), accum(GL_RETURN, 1.0f)}},
    {"loaded below 0", {paint(0), accum(GL_LOAD, -0.5f), paint(1), accum(GL_ACCUM, 1.0f), accum(GL_RETURN, 1.0f)}},
    {"accumulated below 0", {paint(1), accum(GL_LOAD, 1.0f), paint(0), accum(GL_ACCUM, -0.5f), accum(GL_RETURN, 1.0f)}},
    {"multiplied below 0, returned below 0",
     {paint(0), accum(GL_LOAD, 0.5f), accum(GL_MULT, -1.0f), grey(0.5f), accum(GL_RETURN, -2.0f)}},
    {"returned below 0", {paint(1), accum(GL_LOAD, 1.0f), accum(GL_RETURN, -1.0f)}},
    {"returned at a half, then whole", {paint(1), accum(GL_LOAD, 1.0f), accum(GL_RETURN, 0.5f), accum(GL_RETURN, 1.0f)}},
    {"cleared between", {paint(0), accum(GL_LOAD, 1.0f), clearAccum(0, 0, 0), paint(1), accum(GL_ACCUM, 0.5f),
                          accum(GL_RETURN, 1.0f)}},
    {"cleared to a colour", {clearAccum(0.25f, 0.5f, 0.75f), paint(2), accum(GL_ACCUM, 0.25f), accum(GL_RETURN, 1.0f)}},
    {"cleared below 0",
     {clearAccum(-0.25f, -0.5f, 0.25f), accum(GL_ADD, 0.5f), grey(1.0f), accum(GL_RETURN, 1.0f)}},
    {"scissored", {paint(0), accum(GL_LOAD, 1.0f), scissor(true), paint(1), accum(GL_LOAD, 0.5f), accum(GL_ACCUM, 0.25f),
                   scissor(false), accum(GL_RETURN, 1.0f)}},
    {"scissored load after an accumulation below 0",
     {paint(1), accum(GL_LOAD, 1.0f), paint(0), accum(GL_ACCUM, -0.5f), scissor(true), paint(2), accum(GL_LOAD, 0.5f),
      scissor(false), accum(GL_RETURN, 1.0f)}},
    {"scissored clear after a load",
     {paint(0), accum(GL_LOAD, 1.0f), scissor(true), clearAccum(0.25f, 0.5f, 0.75f), scissor(false),
      accum(GL_RETURN, 1.0f)}},
};

constexpr int kAccumWidth = 48;
constexpr int kAccumHeight = 32;

std::size_t operationsOf(const AccumCase& c) {
  return static_cast<std::size_t>(std::count_if(c.steps.begin(), c.steps.end(), [](const AccumStep& s) {
    return s.kind == AccumStep::Accum || s.kind == AccumStep::ClearAccum;
  }));
}

// The window's pixels (RGB, bottom row first) after each case.
std::vector<std::vector<GLubyte>> accumulationCases() {
  std::vector<std::vector<GLubyte>> out;
  for (const AccumCase& c : kAccumCases) {
    glDisable(GL_SCISSOR_TEST);
    glScissor(5, 3, 20, 17);
    glClearAccum(0, 0, 0, 0);
    glClear(GL_ACCUM_BUFFER_BIT);
    for (const AccumStep& s : c.steps) {
      switch (s.kind) {
        case AccumStep::Paint: {
          const auto& corners = kCorners[static_cast<std::size_t>(s.v[0])];
          const int at[4][2] = {{0, 0}, {kAccumWidth, 0}, {kAccumWidth, kAccumHeight}, {0, kAccumHeight}};
          glBegin(GL_QUADS);
          for (int k = 0; k < 4; ++k) {
            glColor3fv(corners[static_cast<std::size_t>(k)].data());
            glVertex2i(at[k][0], at[k][1]);
          }
          glEnd();
          break;
        }
        case AccumStep::Grey:
          glClearColor(s.v[0], s.v[1], s.v[2], 1.0f);
          glClear(GL_COLOR_BUFFER_BIT);
          break;
        case AccumStep::Accum:
          glAccum(s.op, s.v[0]);
          break;
        case AccumStep::ClearAccum:
          glClearAccum(s.v[0], s.v[1], s.v[2], 0.0f);
          glClear(GL_ACCUM_BUFFER_BIT);
          break;
        case AccumStep::Scissor:
          (s.v[0] != 0.0f ? glEnable : glDisable)(GL_SCISSOR_TEST);
          break;
      }
    }
    std::vector<GLubyte> pixels(static_cast<std::size_t>(kAccumWidth) * kAccumHeight * 3);
    glReadPixels(0, 0, kAccumWidth, kAccumHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    out.push_back(std::move(pixels));
  }
  return out;
}

std::size_t textureCopies() {
  const std::vector<board::PixelOperation> operations = board::machine().board(0).frameBuffer().operations();
  return static_cast<std::size_t>(std::count_if(operations.begin(), operations.end(), [](const auto& o) {
    return o.unit == board::PixelUnit::TextureCopy;
  }));
}

class TabAccumulationRoad : public BothPathsRoad {};

// Every case once with the option off (the kernel's buffer in memory), then
// with "Hardware Accumulation" checked and applied by the tab and the
// extension told to reload, as the tab tells the display it runs on: each
// pixel within one step of a byte per accumulation operation.
TEST_P(TabAccumulationRoad, HardwareAccumulationGivesTheSoftwareBuffersPixels) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 40, 40, kAccumWidth, kAccumHeight));
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, kAccumWidth, 0, kAccumHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  hw().frameBuffer().clearOperations();
  const std::vector<std::vector<GLubyte>> off = accumulationCases();
  EXPECT_EQ(textureCopies(), 0u) << "the option is off";

  const ProgramRun on = qltab("Options check 'Hardware Accumulation' on apply");
  ASSERT_EQ(on.status, 0) << on.output;
  HDC desktop = GetDC(nullptr);
  QlOglCmd<QLCMD_RELOAD_COLOR_SETTINGS>::Packet reload{};
  EXPECT_TRUE(qlSendOglCmd<QLCMD_RELOAD_COLOR_SETTINGS>(desktop, reload).ok);
  ReleaseDC(nullptr, desktop);
  const std::vector<std::vector<GLubyte>> hardware = accumulationCases();
  EXPECT_GT(textureCopies(), 0u) << "the accumulation ran on the engine";

  ASSERT_EQ(hardware.size(), off.size());
  for (std::size_t k = 0; k < off.size(); ++k) {
    SCOPED_TRACE(kAccumCases[k].name);
    const int steps = static_cast<int>(operationsOf(kAccumCases[k]));
    std::size_t wrong = 0;
    std::size_t first = off[k].size();
    for (std::size_t i = 0; i < off[k].size(); ++i) {
      if (std::abs(int{hardware[k][i]} - int{off[k][i]}) > steps) {
        ++wrong;
        first = std::min(first, i);
      }
    }
    EXPECT_EQ(wrong, 0u) << "first at pixel " << first / 3 % kAccumWidth << ", " << first / 3 / kAccumWidth
                         << " channel " << first % 3 << ": " << int{hardware[k][std::min(first, off[k].size() - 1)]}
                         << " with the option, " << int{off[k][std::min(first, off[k].size() - 1)]} << " without";
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, TabAccumulationRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

}  // namespace
}  // namespace qltest
