// The machine's boot end to end with the real images: the board on the bus,
// the miniport started, the display driver enabled in the registry's mode,
// the utility image bound through the helper table installation wrote.
#include <gtest/gtest.h>

#include <vector>

#include "display/board_record.h"
#include "display/pdev.h"
#include "qlp/board/machine.h"
#include "qlp/display.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/window_system.h"
#include "support/display_mode.h"
#include "support/display_reset.h"
#include "support/fake_helper_images.h"
#include "win32/advapi32.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

namespace qltest {
namespace {

class DisplayBootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDisplaySystem();
    qlp::setDisplayImages("", "");
    qlp::useKernelDisplay();
  }
  void TearDown() override {
    qlp::resetKernel();
    qlp::resetWindowSystem();
  }

  // An escape on a DC of the desktop: the display boots at the first.
  static int escapeOnDesktop(int code, DWORD word) {
    HDC dc = GetDC(nullptr);
    const int answer = ExtEscape(dc, code, sizeof word, reinterpret_cast<LPCSTR>(&word), 0, nullptr);
    ReleaseDC(nullptr, dc);
    return answer;
  }
};

TEST_F(DisplayBootTest, BootEnablesTheRealDriverInTheRegistrysModeWithTheUtilityBound) {
  struct Case {
    DWORD bits;
    std::uint32_t depth;  // 0x800100
  };
  const Case cases[] = {{8, 0}, {32, 0x70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    installHelperTable();
    qltest::setDisplayMode(1024, 768, c.bits, 75);
    EXPECT_EQ(escapeOnDesktop(QUERYESCSUPPORT, QLESC_RELOAD_OPENGL), 1);

    ASSERT_NE(qlp::displayDevice(), nullptr);
    SURFOBJ* primary = qlp::primarySurface();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->iType, STYPE_DEVICE);
    EXPECT_EQ(primary->sizlBitmap.cx, 1024);
    EXPECT_EQ(primary->sizlBitmap.cy, 768);
    EXPECT_EQ(qlp::screenSize().cx, 1024);
    const PDev& pdev = *reinterpret_cast<PDev*>(primary->dhpdev);
    EXPECT_EQ(pdev.bitsPerPixel, c.bits);
    EXPECT_EQ(pdev.refreshRate, 75);
    EXPECT_EQ(pdev.hdev, qlp::displayDevice());
    const BoardInfo& info = pdev.board->info;
    EXPECT_EQ(info.activePdev, &pdev);
    EXPECT_EQ(info.hDriver, qlp::videoDevices().at(0).handle);
    // The utility image is bound: its pool and its four blocks are there.
    ASSERT_NE(info.poolInterface, nullptr);
    for (const PoolBlock* block : info.dmaBlocks) EXPECT_NE(block, nullptr);
    EXPECT_NE(info.pfnQlUtilsShutdown, nullptr);
    // The first escape bound the kernel OpenGL extension, which refuses an
    // OpenGL packet shorter than its header.
    EXPECT_NE(pdev.board->openGlImage, nullptr);
    EXPECT_EQ(escapeOnDesktop(OPENGL_CMD, 1), 0);

    // The mode as the board saw it: the clock ramp of 1024 x 768 at 75 Hz,
    // the display size and timing.
    std::vector<std::uint32_t> clock;
    std::vector<std::uint32_t> depth;
    std::vector<std::uint32_t> size;
    for (const qlp::board::LogEntry& e : qlp::board::machine().board(0).log()) {
      if (e.access != qlp::board::Access::Write) continue;
      if (e.offset == 0x800050) clock.push_back(e.value);
      if (e.offset == 0x800100) depth.push_back(e.value);
      if (e.offset == 0x80005C || (e.offset >= 0x800060 && e.offset <= 0x800068)) size.push_back(e.value);
    }
    const std::vector<std::uint32_t> ramp = {0x426F7F, 0x42373F, 0x421B1F, 0x420D0F, 0x430607};
    EXPECT_EQ(clock, ramp);
    EXPECT_EQ(depth, std::vector<std::uint32_t>{c.depth});
    const std::vector<std::uint32_t> timing = {0x02FF00FF, 0x2B1703, 0x909012F, 0x1B0200};
    EXPECT_EQ(size, timing);

    // The next case boots a fresh machine.
    qlp::resetKernel();
    qlp::board::shutdownMachine();
    qlp::useKernelDisplay();
  }
}

TEST_F(DisplayBootTest, BootFailsWithoutTheUtilityImage) {
  HelperTable table;
  table.utilityName = "nosuchut";
  installHelperTable(table);
  EXPECT_EQ(escapeOnDesktop(QUERYESCSUPPORT, QLESC_RELOAD_OPENGL), 0);
  EXPECT_EQ(qlp::displayDevice(), nullptr);
}

}  // namespace
}  // namespace qltest
