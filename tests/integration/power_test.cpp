// The machine's monitor and power transitions on the road: the boot reads
// the monitor's identification block, and OpenGL comes back after a
// Hibernate once the wake has set the mode again.
#include "road_fixture.h"

namespace qltest {
namespace {

HANDLE bootedMiniport() {
  for (const qlp::VideoDevice& device : qlp::videoDevices()) {
    if (device.board == 0) return device.handle;
  }
  return nullptr;
}

// An escape that reaches the kernel OpenGL extension and nothing more.
int askOpenGlSupport(HDC dc) {
  const DWORD asked = OPENGL_CMD;
  return ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0, nullptr);
}

TEST_F(RoadTest, TheBootReadTheMonitorsBlock) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  const std::vector<qlp::VideoChild> children = qlp::videoChildren(bootedMiniport());
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].type, ChildMonitor);
  const board::Edid edid = board::defaultEdid();
  EXPECT_TRUE(std::equal(edid.begin(), edid.end(), children[0].descriptor.begin()));
  EXPECT_EQ(children[1].type, ChildVideoChip);
}

// Across a Hibernate the board loses its registers; the wake restores the
// engine state, and OpenGL escapes answer busy until the display driver's
// mode set has run again. Then a triangle reaches the board as before.
TEST_F(RoadTest, OpenGlAnswersAgainAfterTheWakesModeSet) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 64, 48, 320, 240));
  triangle(1.0f, 0.5f, 0.25f, -0.5f, -0.5f);
  glFinish();
  ASSERT_TRUE(everyEscapeSucceeded());
  EXPECT_EQ(askOpenGlSupport(w.dc), 1);

  ASSERT_EQ(qlp::sleepDisplay(VideoPowerHibernate), NO_ERROR);
  EXPECT_EQ(hw().peek(0xA00858), 0u) << "the board kept its registers";
  // The adapter back On, the display not yet: the engine waits for a mode
  // set.
  ASSERT_EQ(qlp::requestVideoPower(bootedMiniport(), qlp::kAdapterChildId, VideoPowerOn), NO_ERROR);
  EXPECT_EQ(askOpenGlSupport(w.dc), QLESC_BUSY);

  ASSERT_EQ(qlp::wakeDisplay(), NO_ERROR);
  EXPECT_EQ(hw().peek(0xA41000) & 3, 0u);
  EXPECT_EQ(askOpenGlSupport(w.dc), 1);
  const std::size_t seen = escapes().size();
  hw().clearLog();
  triangle(0.25f, 1.0f, 0.5f, 0.0f, 0.0f);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(inOrder(hw().executedWrites(), triangleGroups(0.25f, 1.0f, 0.5f, 0.0f, 0.0f)));
  const std::vector<SeenEscape> all = escapes();
  for (std::size_t i = seen; i < all.size(); ++i) {
    EXPECT_TRUE(all[i].ok) << "escape " << all[i].code << " (sub-command " << all[i].subCommand << ") answered "
                           << all[i].answer;
  }
  close(w);
}

}  // namespace
}  // namespace qltest
