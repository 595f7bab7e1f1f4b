// Selection and feedback on the real chain: a pick over the demo's scene
// gives GL hit records while nothing of it reaches the board, and the scene
// draws through the device path again afterwards; a triangle fed back
// carries the window's viewport.
#include <vector>

#include "road_fixture.h"
#include "scene.h"

namespace qltest {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

TEST_F(RoadTest, APickOverTheDemosSceneReachesNoBoardAndTheSceneDrawsAfter) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, kWidth, kHeight));
  qldemo::GlCalls gl;
  qldemo::setUpScene(gl, kWidth, kHeight);
  qldemo::drawFrame(gl, 0);
  const board::DrawingCounters drawn = hw().drawingCounters();
  ASSERT_GT(drawn.vertices, 0u);

  std::vector<GLuint> hits(64, 0xEEEEEEEEu);
  glSelectBuffer(static_cast<GLsizei>(hits.size()), hits.data());
  ASSERT_EQ(glRenderMode(GL_SELECT), 0);
  glInitNames();
  glPushName(5);
  qldemo::drawFrame(gl, 1);
  EXPECT_EQ(hw().drawingCounters(), drawn) << "the pick reached the board";
  // One name all along: one record covering the scene, at depths between
  // the patch's bump (window z above 0.3) and the array grid (z 0.2, window
  // z 0.6).
  ASSERT_EQ(glRenderMode(GL_RENDER), 1);
  EXPECT_EQ(hits[0], 1u);
  EXPECT_EQ(hits[3], 5u);
  EXPECT_GE(hits[1], 1288490188u);
  EXPECT_LT(hits[1], hits[2]);
  EXPECT_GT(hits[2], 2576980000u);
  EXPECT_LT(hits[2], 2576981000u);
  EXPECT_EQ(hits[4], 0xEEEEEEEEu);

  qldemo::drawFrame(gl, 2);
  EXPECT_GT(hw().drawingCounters().vertices, drawn.vertices);
  EXPECT_GT(hw().drawingCounters().pixelsWritten, drawn.pixelsWritten);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

TEST_F(RoadTest, ATriangleFedBackInGl3dCarriesTheWindowsCoordinates) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, kWidth, kHeight));
  std::vector<GLfloat> values(16, -7.0f);
  glFeedbackBuffer(static_cast<GLsizei>(values.size()), GL_3D, values.data());
  ASSERT_EQ(glRenderMode(GL_FEEDBACK), 0);
  glBegin(GL_TRIANGLES);
  glVertex3f(-0.5f, -0.5f, 0);
  glVertex3f(0.5f, -0.5f, 0);
  glVertex3f(0, 0.5f, 0.5f);
  glEnd();
  ASSERT_EQ(glRenderMode(GL_RENDER), 11);
  const std::vector<GLfloat> expected{0x703, 3, 80, 60, 0.5f, 240, 60, 0.5f, 160, 180, 0.75f, -7, -7, -7, -7, -7};
  EXPECT_EQ(values, expected);
  drawOneTriangle();
  close(w);
}

}  // namespace
}  // namespace qltest
