// A display list of coloured strips on the real chain: called in GL_FEEDBACK
// it fills the feedback buffer as the same calls made immediately do, and
// compiled and executed it gives the immediate run's buffer too. Each run
// starts from a fresh context of its own window.
#include "road_fixture.h"
#include "support/dl_differential.h"

namespace qltest {
namespace {

TEST_F(RoadTest, AListOfColouredStripsFeedsBackAsTheImmediateCalls) {
  GlWindow w;
  DlArms arms;
  arms.freshContext = [&](bool) {
    if (w.context != nullptr) close(w);
    ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, 320, 240));
  };
  const DlRow strips{"coloured strips", [] {
                       for (int strip = 0; strip < 3; ++strip) {
                         glBegin(GL_TRIANGLE_STRIP);
                         for (int v = 0; v < 6; ++v) {
                           glColor3f(0.25f * static_cast<float>(strip), 0.125f * static_cast<float>(v), 1.0f);
                           glVertex2f(-0.75f + 0.25f * static_cast<float>(v), -0.5f + 0.4f * static_cast<float>(strip) +
                                                                                  0.2f * static_cast<float>(v % 2));
                         }
                         glEnd();
                       }
                     }};
  dlCompareArms(strips, arms);
  std::vector<GLfloat> fed(512, 0);
  glFeedbackBuffer(static_cast<GLsizei>(fed.size()), GL_4D_COLOR_TEXTURE, fed.data());
  glRenderMode(GL_FEEDBACK);
  strips.calls();
  // Three strips of four triangles: each a polygon token, its count and
  // three vertices of 12 values.
  EXPECT_EQ(glRenderMode(GL_RENDER), 3 * 4 * (2 + 3 * 12));
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

}  // namespace
}  // namespace qltest
