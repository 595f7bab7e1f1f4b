// The machine's monitor and power transitions on the road: the boot reads
// the monitor's identification block, a device bitmap keeps its pixels
// across a Hibernate, and OpenGL comes back after a Hibernate once the wake
// has set the mode again.
#include <cstring>

#include "display/pdev.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/drawing_objects.h"
#include "qlp/gdi_draw.h"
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

// The display leaves the board before a Hibernate: a device bitmap in
// video memory moves to a DIB with its pixels, and back into video memory
// (DirectDraw's heaps) when the display returns.
TEST_F(RoadTest, ADeviceBitmapKeepsItsPixelsAcrossAHibernate) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  constexpr std::uint32_t kColour = 0x336699;
  qlp::gdi::Bitmap bitmap(64, 48);
  ASSERT_TRUE(bitmap.device());
  const DeviceSurface& kept = *reinterpret_cast<const DeviceSurface*>(bitmap.surface()->dhsurf);
  ASSERT_EQ(kept.kind, kSurfaceOffscreen);
  qlp::Brush brush(kColour);
  RECTL whole{0, 0, 64, 48};
  POINTL none{0, 0};
  qlp::gdi::bitBlt(bitmap.surface(), nullptr, nullptr, nullptr, nullptr, &whole, &none, &none, brush.object(), &none,
                   0xF0F0);

  ASSERT_EQ(qlp::sleepDisplay(VideoPowerHibernate), NO_ERROR);
  ASSERT_EQ(kept.kind, kSurfaceDib) << "punted";
  const auto* row = static_cast<const std::uint8_t*>(kept.dib->pvScan0) + 17 * kept.dib->lDelta;
  std::uint32_t punted = 0;
  std::memcpy(&punted, row + 4 * 9, 4);
  EXPECT_EQ(punted & 0xFFFFFF, kColour);

  ASSERT_EQ(qlp::requestVideoPower(bootedMiniport(), qlp::kAdapterChildId, VideoPowerOn), NO_ERROR);
  ASSERT_EQ(qlp::wakeDisplay(), NO_ERROR);
  EXPECT_EQ(kept.kind, kSurfaceOffscreen) << "back in video memory";
  RECTL to{100, 100, 164, 148};
  qlp::gdi::bitBlt(qlp::primarySurface(), bitmap.surface(), nullptr, nullptr, nullptr, &to, &none, nullptr, nullptr,
                   nullptr, 0xCCCC);
  const board::ScanOut shown = hw().scanOut();
  EXPECT_EQ(shown.at(100, 100), kColour);
  EXPECT_EQ(shown.at(163, 147), kColour);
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
