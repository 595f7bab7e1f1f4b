// GL state through every deliverable to the board: the state notifications
// and the validated groups reach the board before the geometry they govern,
// and the kernel clips to the scissor box.
#include "road_fixture.h"

namespace qltest {
namespace {

// A frame with the depth test (GL_LEQUAL), the scissor test, one positional
// light and a blended triangle: the depth, blend and light groups precede
// the triangle on the board, the checker passes, and the kernel's clip
// rectangle is the scissor box within the window.
TEST_F(RoadTest, StateGroupsPrecedeTheTriangleAndTheScissorClips) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 64, 48, 320, 240));
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glScissor(10, 20, 100, 50);
  glEnable(GL_SCISSOR_TEST);
  const GLfloat diffuse[4] = {0.5f, 0.25f, 0.125f, 1.0f};
  const GLfloat position[4] = {1.0f, 2.0f, 3.0f, 1.0f};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  glBegin(GL_TRIANGLES);
  glColor4f(1.0f, 0.5f, 0.25f, 0.5f);
  glNormal3f(0.0f, 0.0f, 1.0f);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.0f, -0.5f);
  glVertex2f(-0.25f, 0.0f);
  glEnd();
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

  const DsmPrivateContext* record = privateRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->depthStencilMaskValue & 0x70000000, 0x30000000u);  // GL_LEQUAL
  EXPECT_EQ(record->fragmentEnableValue & 0x240, 0x240u);              // depth test, blending
  EXPECT_EQ(record->blendValue & 0x7FF, 0x245u);
  EXPECT_NE(record->geometryModeValue & 0x20, 0u);  // lighting
  const std::vector<Group> groups = {
      {0xD21120, {record->depthStencilMaskValue}},
      {0xD21110, {record->blendValue}},
      {0xE00404, {record->fragmentEnableValue}},
      // Light 0's position, then its diffuse red, green and blue: the light
      // block's groups write every 32 bytes.
      {0xC90120, {bitsOf(1.0f)}},
      {0xC90140, {bitsOf(2.0f)}},
      {0xC90160, {bitsOf(3.0f)}},
      {0xC90060, {bitsOf(0.5f)}},
      {0xC90080, {bitsOf(0.25f)}},
      {0xC900A0, {bitsOf(0.125f)}},
      {0xCB0020, {GL_TRIANGLES}},
      {0xCA3100, {bitsOf(1.0f), bitsOf(0.5f), bitsOf(0.25f), bitsOf(0.5f)}},
      {0xCA2080, {bitsOf(0.0f), bitsOf(0.0f), bitsOf(1.0f)}},
      vertex2f(-0.5f, -0.5f),
      vertex2f(0.0f, -0.5f),
      vertex2f(-0.25f, 0.0f),
      {0xCA0800, {0xDEADBEEF}},
  };
  EXPECT_TRUE(inOrder(hw().executedWrites(), groups));

  // The scissor box (10, 20, 100, 50), y upwards from the window's bottom
  // edge, in screen coordinates: left 74, top 218, right 174, bottom 268.
  EXPECT_EQ(lastExecuted(0xE00900), std::uint32_t{74} << 16 | 218);
  EXPECT_EQ(lastExecuted(0xE00904), std::uint32_t{174} << 16 | 268);
  EXPECT_EQ(record->windowClippedAway, 0);
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

}  // namespace
}  // namespace qltest
