// Lit geometry with the depth test on, through every deliverable to the
// board.
#include <cmath>
#include <numbers>

#include "road_fixture.h"

namespace qltest {
namespace {

Group normal3f(float x, float y, float z) { return {0xCA2080, {bitsOf(x), bitsOf(y), bitsOf(z)}}; }
Group vertex3f(float x, float y, float z) { return {0xCA2200, {bitsOf(x), bitsOf(y), bitsOf(z)}}; }

// A disc as the demo draws it: GL_LIGHT0 placed, lighting and the colour
// material on, a normal per vertex, the depth test on and cleared. No GL
// error; the device has the depth buffer, so no software buffer is made;
// the disc's groups, normals included, reach the board in order.
TEST_F(RoadTest, ALitDiscWithTheDepthTestReachesTheBoard) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, 320, 240));
  glEnable(GL_DEPTH_TEST);
  const GLfloat direction[4] = {0.4f, 0.6f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, direction);
  glEnable(GL_LIGHT0);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_LIGHTING);
  glEnable(GL_COLOR_MATERIAL);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  constexpr int kSegments = 8;
  std::vector<Group> groups;
  glBegin(GL_TRIANGLE_FAN);
  glColor3f(1.0f, 1.0f, 1.0f);
  glNormal3f(0.0f, 0.0f, 1.0f);
  glVertex3f(0.0f, 0.0f, 0.0f);
  groups.insert(groups.end(), {color3f(1.0f, 1.0f, 1.0f), normal3f(0.0f, 0.0f, 1.0f), vertex3f(0.0f, 0.0f, 0.0f)});
  for (int segment = 0; segment <= kSegments; ++segment) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(segment) / kSegments;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float shade = static_cast<float>(segment) / kSegments;
    glColor3f(shade, 0.5f, 1.0f - shade);
    glNormal3f(0.6f * c, 0.6f * s, 0.8f);
    glVertex3f(0.5f * c, 0.5f * s, 0.0f);
    groups.insert(groups.end(),
                  {color3f(shade, 0.5f, 1.0f - shade), normal3f(0.6f * c, 0.6f * s, 0.8f), vertex3f(0.5f * c, 0.5f * s, 0.0f)});
  }
  glEnd();
  glFinish();

  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  const OglContext* ogl = glState();
  ASSERT_NE(ogl, nullptr);
  EXPECT_EQ(ogl->enable.enableWord2 & OGL_ENABLE2_DEPTH_TEST, OGL_ENABLE2_DEPTH_TEST);
  const DiPublicContext* di = icdMirror<DiPublicContext>("_qlDi_publicContext");
  ASSERT_NE(di, nullptr);
  for (void* buffer : di->ancillaryBuffers.buffers) EXPECT_EQ(buffer, nullptr);  // no software buffer
  EXPECT_TRUE(inOrder(hw().executedWrites(), groups));
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

}  // namespace
}  // namespace qltest
