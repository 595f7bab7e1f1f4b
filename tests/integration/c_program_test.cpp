// GL programs written in C on the road: the example program, and C calls
// set against the same calls made from C++.
#include "c_program.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qlp/board/registers.h"
#include "road_fixture.h"

// examples/triangle.c, built with its main under this name.
extern "C" int qlTriangleMain(void);

namespace qltest {
namespace {

Group vertex3f(float x, float y, float z) { return {0xCA2200, {bitsOf(x), bitsOf(y), bitsOf(z)}}; }

// The register writes the board executed from `from` on, without their
// places in the stream and without the stamps written back as each buffer
// retires (they count buffers).
std::vector<std::pair<std::uint32_t, std::uint32_t>> writesFrom(std::size_t from) {
  const auto writes = board::machine().board(0).executedWrites();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::size_t i = from; i < writes.size(); ++i) {
    if (writes[i].reg != board::reg::kWriteBackData) out.emplace_back(writes[i].reg, writes[i].value);
  }
  return out;
}

// The example runs every step of a GL program, its smooth triangle's corners
// (colour, then position) reach the board in order, and it leaves no window
// behind.
TEST_F(RoadTest, TheCExampleDrawsItsTriangleOnTheBoard) {
  ASSERT_EQ(qlTriangleMain(), 0);
  EXPECT_TRUE(inOrder(hw().executedWrites(),
                      {color3f(1.0f, 0.0f, 0.0f), vertex3f(-0.5f, -0.5f, 0.0f), color3f(0.0f, 1.0f, 0.0f),
                       vertex3f(0.5f, -0.5f, 0.0f), color3f(0.0f, 0.0f, 1.0f), vertex3f(0.0f, 0.5f, 0.0f)}));
  EXPECT_GE(escapesOf(QLCMD_SUBMIT_DMA_BUFFER), 1u);
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  EXPECT_EQ(qlp::stackingOrder().size(), 1u) << "only the desktop is left";
}

// The same sequence compiled as C and as C++ puts the same words on the board
// (the write-back stamps that retire each buffer aside), and the calls that
// answer pointers give C the very pointers they give C++.
TEST_F(RoadTest, ACProgramPassesAndReadsWhatACppProgramDoes) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 64, 48, 320, 240));
  qlSceneCalls();  // the first draw also carries the state it validates
  const std::size_t start = hw().executedWrites().size();
  qlCScene();
  const std::size_t middle = hw().executedWrites().size();
  const auto fromC = writesFrom(start);
  qlSceneCalls();
  const auto fromCpp = writesFrom(middle);
  ASSERT_FALSE(fromC.empty());
  EXPECT_EQ(fromC, fromCpp);
  EXPECT_TRUE(inOrder(hw().executedWrites(), {color3f(0.125f, 0.625f, 0.875f), vertex3f(-0.75f, -0.25f, 0.5f),
                                               color3f(0.875f, 0.125f, 0.375f), vertex3f(0.625f, -0.5f, -0.25f),
                                               color3f(0.5f, 0.75f, 0.0625f), vertex3f(0.0f, 0.875f, 0.125f)}));

  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS}) {
    EXPECT_EQ(qlCGetString(name), glGetString(name)) << name;
  }
  const PROC extension = qlCGetProcAddress("glPolygonOffsetEXT");
  EXPECT_NE(extension, nullptr);
  EXPECT_EQ(extension, wglGetProcAddress("glPolygonOffsetEXT"));
  EXPECT_EQ(qlCGetCurrentContext(), w.context);
  EXPECT_EQ(qlCGetCurrentDC(), w.dc);

  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

// A C program names every extension the driver offers, and passes their
// enumerants, from the installed header alone: each name GL_EXTENSIONS lists
// is defined there (and no other), and the driver takes the header's values.
TEST_F(RoadTest, ACProgramHasTheEnumerantsOfTheOfferedExtensions) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 64, 48, 320, 240));
  std::set<std::string> offered;
  std::istringstream words(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  for (std::string word; words >> word;) offered.insert(word);
  std::set<std::string> named;
  for (const char* const* name = qlCExtensionNames; *name != nullptr; ++name) named.insert(*name);
  EXPECT_EQ(named, offered);

  for (const GLenum* capability = qlCExtensionCapabilities; *capability != 0; ++capability) {
    SCOPED_TRACE(*capability);
    glEnable(*capability);
    EXPECT_EQ(glIsEnabled(*capability), GLboolean{GL_TRUE});
    glDisable(*capability);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
  for (const QlCParameter* parameter = qlCExtensionTexParameters; parameter->pname != 0; ++parameter) {
    SCOPED_TRACE(parameter->pname);
    glTexParameteri(GL_TEXTURE_2D, parameter->pname, parameter->value);
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, parameter->pname, &value);
    EXPECT_EQ(value, parameter->value);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
  for (const GLenum* query = qlCExtensionQueries; *query != 0; ++query) {
    GLint value = 0;
    glGetIntegerv(*query, &value);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << *query;
  }
  GLint lighting = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, qlCTextureLighting.pname, &lighting);
  EXPECT_EQ(lighting, qlCTextureLighting.value);

  // Blue, green, red, alpha in; blue, green, red back.
  const GLubyte bgra[] = {0x10, 0x20, 0x30, 0xFF, 0xC0, 0x80, 0x40, 0xFF};
  GLubyte bgr[6] = {};
  qlCBgraRoundTrip(bgra, 2, bgr);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_EQ(std::vector<GLubyte>(bgr, bgr + 6), (std::vector<GLubyte>{0x10, 0x20, 0x30, 0xC0, 0x80, 0x40}));
  close(w);
}

}  // namespace
}  // namespace qltest
