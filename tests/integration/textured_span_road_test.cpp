// The software-textured road: on a board without its texture unit, a
// textured quad is drawn by the device module itself and reaches the board
// as the span unit's words, one colour word a pixel.
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "qlp/board/frame_buffer.h"
#include "road_fixture.h"
#include "support/span_reader.h"

namespace qltest {
namespace {

class TexturedSpanRoad : public RoadTest {
 protected:
  void SetUp() override {
    fitWithoutTextureUnit();
    RoadTest::SetUp();
  }
};

constexpr int kWindow = 96;
constexpr int kCorner = 16;  // the quad's lower left corner, in pixels (x and y)
constexpr int kSide = 64;    // and its side
constexpr int kBlock = kSide / 2;

// The 2 x 2 texture's texels as R, G, B, A bytes, row t = 0 first.
constexpr std::uint8_t kTexels[4][4] = {
    {0xFF, 0x00, 0x00, 0xFF}, {0x00, 0xC0, 0x00, 0x80}, {0x00, 0x00, 0xFF, 0x40}, {0x20, 0x40, 0x60, 0xFF}};

// A texel as the span unit's colour word: a << 24 | r << 16 | g << 8 | b.
std::uint32_t colourWord(const std::uint8_t* t) {
  return std::uint32_t{t[3]} << 24 | std::uint32_t{t[0]} << 16 | std::uint32_t{t[1]} << 8 | t[2];
}

// The quad's pixels as GL's point sampling gives them: (column, row,
// colour word), rows upward from the window's bottom, each 32 x 32 block in
// its texel's colour; in column order.
std::vector<std::tuple<int, int, std::uint32_t>> expectedPixels() {
  std::vector<std::tuple<int, int, std::uint32_t>> pixels;
  for (int x = kCorner; x < kCorner + kSide; ++x) {
    for (int y = kCorner; y < kCorner + kSide; ++y) {
      const int texel = (y - kCorner) / kBlock * 2 + (x - kCorner) / kBlock;
      pixels.emplace_back(x, y, colourWord(kTexels[texel]));
    }
  }
  return pixels;
}

TEST_F(TexturedSpanRoad, AQuadTexturedWithoutTheTextureUnitReachesTheBoardAsSpansOfItsTexels) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, kWindow, kWindow));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWindow, 0, kWindow, -1, 1);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glColor3f(0.5f, 0.5f, 0.5f);  // GL_REPLACE leaves nothing of it
  glFinish();
  hw().clearLog();

  const float a = kCorner;
  const float b = kCorner + kSide;
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(a, a);
  glTexCoord2f(1, 0);
  glVertex2f(b, a);
  glTexCoord2f(1, 1);
  glVertex2f(b, b);
  glTexCoord2f(0, 1);
  glVertex2f(a, b);
  glEnd();
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

  const std::vector<board::RegWrite> writes = hw().executedWrites();
  // Neither the vertex path nor the post-transform packets drew it.
  for (const board::RegWrite& write : writes) {
    ASSERT_NE(write.reg, 0xCB0020u) << "a begin word reached the board";
    ASSERT_NE(write.reg, 0xCA2200u) << "a vertex reached the board";
  }
  std::vector<std::tuple<int, int, std::uint32_t>> seen;
  for (const SpanPixel& p : spanPixels(writes)) seen.emplace_back(p.x, p.y, p.color);
  const std::size_t sent = seen.size();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a pixel was sent twice";
  EXPECT_EQ(sent, std::size_t{kSide * kSide});
  EXPECT_EQ(seen, expectedPixels());
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());

  glDeleteTextures(1, &name);
  close(w);
}

// Window pixel (x, y), y upwards, of the back buffer of the window at
// (32, 32).
std::uint32_t backPixel(int x, int y) {
  return board::machine().board(0).frameBuffer().colourPixel(1, static_cast<std::uint32_t>(32 + x),
                                                             static_cast<std::uint32_t>(32 + kWindow - 1 - y)) &
         0xFFFFFF;
}

std::vector<std::pair<int, int>> pixelsOf(std::uint32_t colour) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < kWindow; ++y) {
    for (int x = 0; x < kWindow; ++x) {
      if (backPixel(x, y) == colour) out.emplace_back(x, y);
    }
  }
  return out;
}

void slantedQuad(bool textured) {
  glBegin(GL_QUADS);
  const float corners[4][2] = {{10.5f, 12.25f}, {83.0f, 20.75f}, {70.25f, 88.5f}, {14.75f, 60.0f}};
  for (const auto& corner : corners) {
    if (textured) glTexCoord2f(0.5f, 0.5f);
    glVertex3f(corner[0], corner[1], 0.25f);
  }
  glEnd();
}

// The same quad drawn by the board's rasterizer (untextured) and then by
// the device module as spans (a white texel under GL_MODULATE) under
// GL_EQUAL: the span pixels are the rasterizer's, at the same depth.
TEST_F(TexturedSpanRoad, SpanPixelsCoverAndMatchTheDepthsOfTheRasterizersPixels) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, kWindow, kWindow));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWindow, 0, kWindow, -1, 1);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glColor3ub(0x20, 0x40, 0x60);
  slantedQuad(false);
  glFinish();
  const std::vector<std::pair<int, int>> hardware = pixelsOf(0x204060);
  ASSERT_GT(hardware.size(), 2000u);

  const std::uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glDepthFunc(GL_EQUAL);
  glColor3ub(0xA0, 0x80, 0x10);
  hw().clearLog();
  slantedQuad(true);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_EQ(spanPixels(hw().executedWrites()).size(), hardware.size());
  EXPECT_EQ(pixelsOf(0xA08010), hardware);
  EXPECT_TRUE(pixelsOf(0x204060).empty());
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());

  glDeleteTextures(1, &name);
  close(w);
}

}  // namespace
}  // namespace qltest
