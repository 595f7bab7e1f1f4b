// glClear and glAccum through every deliverable to the board's frame buffer:
// the module packs the clear values and names the rectangle, the kernel
// clears and accumulates within the window's clip.
#include "qlp/board/frame_buffer.h"
#include "road_fixture.h"

namespace qltest {
namespace {

constexpr int kLeft = 64;
constexpr int kTop = 48;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Probe {
  int x, y;
  bool inBox;  // within the scissor box (10, 20, 100, 50)
};
constexpr Probe kProbes[] = {
    {10, 20, true}, {109, 69, true}, {50, 40, true}, {9, 20, false}, {10, 19, false}, {110, 69, false}, {200, 200, false},
};

// With the scissor test on, a colour and depth clear fills the scissor box
// with the packed values and leaves the rest of the window; accumulation
// then loads the box, a clear of the whole window paints it over, and the
// return brings the first colour back into the box alone, halved by GL_MULT.
TEST_F(RoadTest, ClearAndAccumulationChangeTheFrameBufferWithinTheScissorBox) {
  // The window's back buffer and depth word at window pixel (x, y), y
  // upwards from the window's bottom row.
  const auto backPixel = [](int x, int y) {
    return hw().frameBuffer().colourPixel(1, static_cast<std::uint32_t>(kLeft + x),
                                          static_cast<std::uint32_t>(kTop + kHeight - 1 - y));
  };
  const auto depthWord = [](int x, int y) {
    return hw().frameBuffer().depthStencil(static_cast<std::uint32_t>(kLeft + x),
                                           static_cast<std::uint32_t>(kTop + kHeight - 1 - y));
  };
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClearDepth(0.5);
  glScissor(10, 20, 100, 50);
  glEnable(GL_SCISSOR_TEST);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFinish();
  const DsmPrivateContext* record = privateRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->clearColorValue, 0xFFFF7F00u);
  for (const Probe& p : kProbes) {
    SCOPED_TRACE(::testing::Message() << "at " << p.x << ", " << p.y);
    EXPECT_EQ(backPixel(p.x, p.y) & 0xFFFFFF, p.inBox ? 0xFF7F00u : 0u);
    EXPECT_EQ(depthWord(p.x, p.y) != 0, p.inBox);
  }
  const std::uint32_t depth = depthWord(50, 40);

  glAccum(GL_LOAD, 1.0f);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  EXPECT_EQ(backPixel(50, 40) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(backPixel(200, 200) & 0xFFFFFF, 0x0000FFu);
  glEnable(GL_SCISSOR_TEST);
  glAccum(GL_MULT, 0.5f);
  glAccum(GL_RETURN, 1.0f);
  glFinish();
  for (const Probe& p : kProbes) {
    SCOPED_TRACE(::testing::Message() << "at " << p.x << ", " << p.y);
    if (p.inBox) {
      // Red 1.0 and green 0.5 halved: 0x7F and 0x3F, give or take the
      // rounding of the accumulation's fixed point.
      const std::uint32_t pixel = backPixel(p.x, p.y);
      EXPECT_NEAR(static_cast<int>(pixel >> 16 & 0xFF), 0x7F, 1);
      EXPECT_NEAR(static_cast<int>(pixel >> 8 & 0xFF), 0x3F, 1);
      EXPECT_EQ(pixel & 0xFF, 0u);
    } else {
      EXPECT_EQ(backPixel(p.x, p.y) & 0xFFFFFF, 0x0000FFu);
    }
  }
  EXPECT_EQ(depthWord(50, 40), depth) << "a colour clear keeps the depth";
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

}  // namespace
}  // namespace qltest
