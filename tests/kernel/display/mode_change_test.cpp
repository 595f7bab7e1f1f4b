// Display-mode changes on the booted display with the real images: a new
// PDEV in the new mode, the old one gone, the device values read again; a
// change that fails leaves the old mode working.
#include <gtest/gtest.h>

#include <vector>

#include "display/board_record.h"
#include "display/pdev.h"
#include "qlp/board/machine.h"
#include "qlp/display.h"
#include "qlp/display_settings.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/window_system.h"
#include "support/display_mode.h"
#include "support/display_reset.h"
#include "support/fake_helper_images.h"
#include "win32/advapi32.h"
#include "win32/display_settings.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

namespace qltest {
namespace {

constexpr char kProfile[] =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlBrevaneKQ\\Device0";
// The register whose value follows the depth and TwelveBitGdi at a mode set.
constexpr std::uint32_t kDepthRegister = 0x800100;

class ModeChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDisplaySystem();
    qlp::setDisplayImages("", "");
    qlp::useKernelDisplay();
    installHelperTable();
    setDisplayMode(1600, 1200, 32, 75);
  }
  void TearDown() override {
    qlp::failKernelAllocations(0, 0);
    qlp::resetKernel();
    qlp::resetWindowSystem();
  }

  static int caps(int index) {
    HDC dc = GetDC(GetDesktopWindow());
    const int value = GetDeviceCaps(dc, index);
    ReleaseDC(GetDesktopWindow(), dc);
    return value;
  }
  static const PDev& shown() { return *reinterpret_cast<const PDev*>(qlp::primarySurface()->dhpdev); }
  static LONG changeDepth(DWORD bits, DWORD flags = CDS_UPDATEREGISTRY) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL;
    mode.dmBitsPerPel = bits;
    return ChangeDisplaySettingsA(&mode, flags);
  }
  static DWORD storedDepth() {
    HKEY key = nullptr;
    DWORD bits = 0;
    DWORD size = sizeof bits;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProfile, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegQueryValueExA(key, "DefaultSettings.BitsPerPel", nullptr, nullptr, reinterpret_cast<LPBYTE>(&bits), &size);
      RegCloseKey(key);
    }
    return bits;
  }
  static bool escapesAnswered() {
    HDC dc = GetDC(nullptr);
    const DWORD query = QLESC_RELOAD_OPENGL;
    const int answer = ExtEscape(dc, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), 0, nullptr);
    ReleaseDC(nullptr, dc);
    return answer == 1;
  }
  static std::vector<std::uint32_t> depthWrites() {
    std::vector<std::uint32_t> out;
    for (const qlp::board::LogEntry& e : qlp::board::machine().board(0).log()) {
      if (e.access == qlp::board::Access::Write && e.offset == kDepthRegister) out.push_back(e.value);
    }
    return out;
  }
};

TEST_F(ModeChangeTest, ANewPdevTakesTheModeAndReadsTheDeviceValuesAgain) {
  // GetDeviceCaps boots the display.
  EXPECT_EQ(caps(HORZRES), 1600);
  EXPECT_EQ(caps(VERTRES), 1200);
  EXPECT_EQ(caps(BITSPIXEL), 32);
  ASSERT_NE(qlp::primarySurface(), nullptr);
  setDeviceText("TwelveBitGdi", "TRUE");
  qlp::board::machine().board(0).clearLog();

  EXPECT_EQ(changeDepth(8), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(shown().bitsPerPixel, 8u);
  EXPECT_EQ(shown().older, nullptr);  // the old PDEV is gone
  EXPECT_EQ(shown().board->info.activePdev, &shown());
  EXPECT_EQ(caps(BITSPIXEL), 8);
  EXPECT_EQ(caps(HORZRES), 1600);
  EXPECT_EQ(storedDepth(), 8u);
  EXPECT_TRUE(escapesAnswered());

  EXPECT_EQ(changeDepth(32), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(shown().bitsPerPixel, 32u);
  EXPECT_EQ(storedDepth(), 32u);
  // At 32 bits and 1600 wide the driver now takes up TwelveBitGdi.
  EXPECT_EQ(depthWrites(), (std::vector<std::uint32_t>{0, 0x50}));
  EXPECT_TRUE(escapesAnswered());

  // The same mode again changes nothing; without CDS_UPDATEREGISTRY the
  // registry keeps its mode.
  qlp::board::machine().board(0).clearLog();
  EXPECT_EQ(changeDepth(32), DISP_CHANGE_SUCCESSFUL);
  EXPECT_TRUE(depthWrites().empty());
  EXPECT_EQ(changeDepth(8, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(storedDepth(), 32u);

  const std::vector<qlp::DisplayChange> changes = qlp::displayChanges();
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].bitsPerPel, 8u);
  EXPECT_EQ(changes[0].width, 1600u);
  EXPECT_EQ(changes[0].flags, CDS_UPDATEREGISTRY);
  EXPECT_EQ(changes[1].bitsPerPel, 32u);
  EXPECT_EQ(changes[3].flags, 0u);
}

TEST_F(ModeChangeTest, AChangeThatFailsKeepsTheOldMode) {
  ASSERT_EQ(caps(BITSPIXEL), 32);
  EXPECT_EQ(changeDepth(16), DISP_CHANGE_BADMODE);  // the board has no such mode
  qlp::failDisplayChanges(1);
  EXPECT_EQ(changeDepth(8), DISP_CHANGE_FAILED);
  EXPECT_EQ(shown().bitsPerPixel, 32u);
  EXPECT_EQ(storedDepth(), 32u);

  // Allocations failing anywhere in the change: every failure leaves the old
  // PDEV on the screen, answering.
  int failures = 0;
  for (std::size_t skip = 0; skip < 64; ++skip) {
    SCOPED_TRACE(skip);
    qlp::failKernelAllocations(skip, 1);
    const LONG answer = changeDepth(8);
    qlp::failKernelAllocations(0, 0);
    if (answer == DISP_CHANGE_SUCCESSFUL) break;
    ++failures;
    EXPECT_EQ(answer, DISP_CHANGE_FAILED);
    EXPECT_EQ(shown().bitsPerPixel, 32u);
    EXPECT_EQ(shown().older, nullptr);
    EXPECT_EQ(shown().board->info.activePdev, &shown());
    EXPECT_EQ(caps(BITSPIXEL), 32);
    EXPECT_EQ(storedDepth(), 32u);
    EXPECT_TRUE(escapesAnswered());
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(shown().bitsPerPixel, 8u);
}

TEST_F(ModeChangeTest, WithoutADisplayDriverTheRegistryHoldsTheMode) {
  qlp::setDisplayBoot(nullptr);
  EXPECT_EQ(caps(BITSPIXEL), 32);
  EXPECT_EQ(changeDepth(16), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(storedDepth(), 16u);
  EXPECT_EQ(caps(BITSPIXEL), 16);
  EXPECT_EQ(caps(HORZRES), 1600);
  EXPECT_EQ(qlp::primarySurface(), nullptr);
  qlp::useKernelDisplay();
}

}  // namespace
}  // namespace qltest
