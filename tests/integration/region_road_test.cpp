// Buffer regions on the real chain: a rectangle of the back buffer and of
// the depth buffer saved with glReadBufferRegion, drawn over, and written
// back with glDrawBufferRegion comes back pixel for pixel, and nothing
// outside it changes.
#include "icd/icd_extensions.h"
#include "qlp/board/frame_buffer.h"
#include "road_fixture.h"

namespace qltest {
namespace {

template <typename Proc>
Proc extension(const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

TEST_F(RoadTest, ABufferRegionComesBackPixelForPixel) {
  constexpr int kWidth = 160;
  constexpr int kHeight = 120;
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 24, 24, kWidth, kHeight));
  const auto newRegion = extension<PFN_glNewBufferRegion>("glNewBufferRegion");
  const auto readRegion = extension<PFN_glReadBufferRegion>("glReadBufferRegion");
  const auto drawRegion = extension<PFN_glDrawBufferRegion>("glDrawBufferRegion");
  const auto deleteRegion = extension<PFN_glDeleteBufferRegion>("glDeleteBufferRegion");
  ASSERT_NE(newRegion, nullptr);
  ASSERT_NE(readRegion, nullptr);

  // The planes of the window, row by row from its top.
  auto planes = [&] {
    glFinish();
    std::vector<std::uint32_t> values;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const auto sx = static_cast<std::uint32_t>(w.rect.left + x);
        const auto sy = static_cast<std::uint32_t>(w.rect.top + y);
        values.push_back(hw().frameBuffer().colourPixel(1, sx, sy));
        values.push_back(hw().frameBuffer().depthStencil(sx, sy));
      }
    }
    return values;
  };
  // A scene: a clear and a triangle with depth.
  glEnable(GL_DEPTH_TEST);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClearDepth(0.75);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBegin(GL_TRIANGLES);
  glColor3f(0.0f, 1.0f, 0.0f);
  glVertex3f(-0.9f, -0.9f, 0.2f);
  glColor3f(1.0f, 1.0f, 0.0f);
  glVertex3f(0.9f, -0.5f, -0.4f);
  glVertex3f(0.0f, 0.9f, 0.0f);
  glEnd();
  const std::vector<std::uint32_t> before = planes();

  BufferRegion* back = newRegion(1);
  BufferRegion* depth = newRegion(2);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(depth, nullptr);
  // A rectangle in window coordinates, y from the bottom.
  constexpr int kX = 20, kY = 30, kW = 96, kH = 50;
  readRegion(back, kX, kY, kW, kH);
  readRegion(depth, kX, kY, kW, kH);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClearDepth(0.25);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const std::vector<std::uint32_t> cleared = planes();
  drawRegion(back, kX, kY, kW, kH, kX, kY);
  drawRegion(depth, kX, kY, kW, kH, kX, kY);
  const std::vector<std::uint32_t> after = planes();

  std::size_t restored = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int glY = kHeight - 1 - y;
      const bool inside = x >= kX && x < kX + kW && glY >= kY && glY < kY + kH;
      const std::size_t at = 2 * (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x));
      for (std::size_t plane = 0; plane < 2; ++plane) {
        ASSERT_EQ(after[at + plane], inside ? before[at + plane] : cleared[at + plane])
            << "pixel " << x << ", " << glY << (plane == 0 ? " colour" : " depth");
      }
      restored += inside && before[at] != cleared[at] ? 1 : 0;
    }
  }
  EXPECT_EQ(restored, std::size_t{kW} * kH);
  deleteRegion(back);
  deleteRegion(depth);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  EXPECT_TRUE(everyEscapeSucceeded());
  close(w);
}

}  // namespace
}  // namespace qltest
