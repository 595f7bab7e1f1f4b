// The display tab on the real chain: qltab, the program, checks options and
// applies them to this machine's registry; the next context of this process
// takes them up in the extension (the pixel formats' swap), the client driver
// (its settings table) and the device module (how GL_QUADS go out).
#include <cstdlib>
#include <string>

#include "icd/env_table.h"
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

}  // namespace
}  // namespace qltest
