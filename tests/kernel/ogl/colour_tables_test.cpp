// The display unit's colour tables on the board: gamma ramps, the recovery
// table of 8-bit RGBA pixels, the user colour table, the reload request and
// its answers, the set-up at every mode, and the stereo sync.
#include "escape/escape_send.h"
#include "kx_fixture.h"
#include "qlp/board/frame_buffer.h"

namespace qltest {
namespace {

// The tests change settings in the registry, have them read by a boot or a reload request, and
// then look at the board itself: its colour tables and the log of register writes. A setting that
// is changed without either step does not reach the tables.
class ColourTablesTest : public KxWindowTest {
 protected:
  static std::array<std::uint32_t, 256> table(std::size_t n) { return hw().frameBuffer().colourTable(n); }
  // The value is in hundredths: 200 stands for a gamma of 2, which raises a channel to the power
  // 0.5.
  static void setGamma(const char* name, DWORD value) {
    writeSetting(HKEY_CURRENT_USER, kUserSettings, name, REG_DWORD, &value, sizeof value);
  }
  // The value the CPU last wrote to a register, or -1 for none.
  static std::int64_t lastWrite(std::uint32_t offset) {
    // Wider than a register, so that -1 cannot be mistaken for a written 0xFFFFFFFF. The whole log
    // is walked and later writes replace earlier ones.
    std::int64_t value = -1;
    for (const board::LogEntry& e : hw().log()) {
      if (e.access == board::Access::Write && e.offset == offset) value = e.value;
    }
    return value;
  }
  template <DWORD SubCommand>
  static int send() {
    // A device context of the whole screen is enough for these requests; it is released once the
    // answer has been taken.
    HDC desktop = GetDC(nullptr);
    QlHeaderOnlyPacket packet{};
    const int answer = qlSendOglCmd<SubCommand>(desktop, packet).answer;
    ReleaseDC(nullptr, desktop);
    return answer;
  }
};

TEST_F(ColourTablesTest, GammaRampsComeFromTheSettingsAndSaturate) {
  ASSERT_TRUE(boot(1280, 1024, 32));
  // Gamma 1 everywhere: every table is the identity ramp.
  for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(table(n)[64], 0x404040u) << n;
  setGamma("GammaRed", 200);
  setGamma("GammaBlue", 0);
  ASSERT_EQ(send<QLCMD_RELOAD_COLOR_SETTINGS>(), 1);
  // pow(0.25098, 0.5) x 255 = 127.7; a gamma of 0 keeps its channel a byte.
  EXPECT_EQ(table(1)[64], 0x7F4000u);
  EXPECT_EQ(table(2)[64], 0x7F4000u);
  // Full intensity survives even the gamma of 0, while entry 254 just below it is already 0 in
  // blue.
  EXPECT_EQ(table(1)[255], 0xFFFFFFu);
  EXPECT_EQ(table(1)[254] & 0xFF, 0u);
  EXPECT_EQ(table(0)[64], 0x404040u) << "GammaAffectGdi missing: the identity";
  setUserSetting("GammaAffectGdi", "TRUE");
  ASSERT_EQ(send<QLCMD_RELOAD_COLOR_SETTINGS>(), 1);
  EXPECT_EQ(table(0)[64], 0x7F4000u);
  EXPECT_EQ(lastWrite(0x800104), 113);
  EXPECT_EQ(lastWrite(0x800108), 82);
}

TEST_F(ColourTablesTest, AUserColourTableReplacesTheRampsAndTheReloadAnswersMinusOne) {
  ASSERT_TRUE(boot(1280, 1024, 32));
  // Three ramps of 256 entries, red, green and blue, each entry with its value in the high byte;
  // 768 entries of 16 bits make the 1536 bytes passed below.
  std::vector<std::uint16_t> ramps(768);
  for (std::size_t i = 0; i < 256; ++i) {
    ramps[i] = static_cast<std::uint16_t>((255 - i) << 8);
    ramps[256 + i] = static_cast<std::uint16_t>(i << 8);
    ramps[512 + i] = static_cast<std::uint16_t>(7 << 8);
  }
  HDC desktop = GetDC(nullptr);
  ASSERT_EQ(ExtEscape(desktop, 17003, 1536, reinterpret_cast<LPCSTR>(ramps.data()), 0, nullptr), 1);
  ReleaseDC(nullptr, desktop);
  // A gamma change that must not show: the user's table stays in force, and entry 10 still reads
  // 255 - 10 = 245, 10 and 7.
  setGamma("GammaRed", 200);
  EXPECT_EQ(send<QLCMD_RELOAD_COLOR_SETTINGS>(), -1);
  for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(table(n)[10], 245u << 16 | 10 << 8 | 7) << n;
}

TEST_F(ColourTablesTest, TheReloadArmsTheHardwareAccumulationAgain) {
  ASSERT_TRUE(boot(1280, 1024, 32));
  ASSERT_EQ(send<QLCMD_RELOAD_COLOR_SETTINGS>(), 1);
  // Still 0 after a reload, as the setting that arms the accumulation has not been made yet.
  EXPECT_EQ(kx().accumulationTiles, 0u);
  setUserSetting("ACCUM_AUTO_RETURN", "TRUE");
  ASSERT_EQ(send<QLCMD_RELOAD_COLOR_SETTINGS>(), 1);
  // 1280 / 256 across, 1024 / 256 down, placed in texture memory.
  EXPECT_EQ(kx().accumulationTiles, 20u);
  EXPECT_EQ(kx().textures.tables->accumulation.count, 20u);
}

TEST_F(ColourTablesTest, EightBitRgbaPixelsGoThroughTheRecoveryTable) {
  ASSERT_TRUE(boot(1024, 768, 8));
  // ColorRecovery missing counts as off here: the recovery table.
  EXPECT_EQ(lastWrite(0x800104), 1);
  // The index is a pixel of three bits red, three green and two blue: 0x1C has all the green bits
  // set and 0x03 all the blue ones.
  EXPECT_EQ(table(1)[0xFF], 0xFCFCFFu);
  EXPECT_EQ(table(1)[0x1C], 0x00FC00u);
  EXPECT_EQ(table(1)[0x03], 0x0000FFu);
  setGamma("GammaGreen", 200);
  ASSERT_EQ(send<QLCMD_RELOAD_COLOR_SETTINGS>(), 1);
  EXPECT_EQ(table(1)[0x04], 0x005F00u) << "green 36: pow(0.14118, 0.5) x 255";
  // With it on: the gamma ramp.
  setUserSetting("ColorRecovery", "TRUE");
  ASSERT_EQ(send<QLCMD_RELOAD_COLOR_SETTINGS>(), 1);
  EXPECT_EQ(lastWrite(0x800104), 129);
  // The green gamma of 200 set above still applies: 0x40 becomes 0x7F in green and stays 0x40 in
  // red and blue.
  EXPECT_EQ(table(1)[0x40], 0x407F40u);
}

TEST_F(ColourTablesTest, EveryModeSetsUpItsWindowIdentifiersTablesAndOverlay) {
  struct Case {
    const char* name;
    DWORD width;
    DWORD height;
    DWORD bits;
    std::vector<std::uint32_t> types;      // 0x921204 on
    std::vector<std::uint32_t> displayed;  // 0x921304 on
    std::int64_t recovery;                 // 0x800104
  };
  const Case cases[] = {
      {"8 bpp", 1024, 768, 8, {0, 0x100, 0x100, 0x108, 0x108}, {2, 3, 2, 3, 2}, 1},
      {"32 bpp 1600 wide", 1600, 1200, 32, {0x170, 0x250, 0x250}, {3, 3, 2}, 113},
      {"32 bpp", 1280, 1024, 32, {0x170, 0x170, 0x25C, 0x25C, 0x174}, {3, 2, 3, 2, 3}, 113},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(boot(c.width, c.height, c.bits)) << c.name;
    // The index runs over types and is used for displayed as well, so a case must list equally
    // many of both.
    for (std::size_t i = 0; i < c.types.size(); ++i) {
      EXPECT_EQ(lastWrite(0x921204 + 4 * static_cast<std::uint32_t>(i)), c.types[i]) << c.name << " " << i;
      EXPECT_EQ(lastWrite(0x921304 + 4 * static_cast<std::uint32_t>(i)), c.displayed[i]) << c.name << " " << i;
    }
    EXPECT_EQ(lastWrite(0x800104), c.recovery) << c.name;
    EXPECT_EQ(lastWrite(0x921148), 0x10000) << c.name;
    EXPECT_EQ(lastWrite(0x800140), 67) << c.name;
    const auto overlay = table(3);
    EXPECT_TRUE(std::all_of(overlay.begin(), overlay.end(), [](std::uint32_t e) { return e == 0xFFFFFF; })) << c.name;
    // The whole screen's overlay and identifiers cleared.
    bool overlay0 = false;
    bool ids = false;
    for (const board::PixelOperation& op : hw().frameBuffer().operations()) {
      // Only an operation from the corner (0, 0) over the full mode size counts; a clear of part
      // of the screen does not.
      const bool screen = op.x == 0 && op.y == 0 && op.width == c.width && op.height == c.height;
      overlay0 |= screen && op.plane == board::Plane::Overlay;
      ids |= screen && op.plane == board::Plane::WindowId;
    }
    EXPECT_TRUE(overlay0 && ids) << c.name;
    // The next mode has to start from nothing. The log goes too, or lastWrite() could answer with
    // a value of the mode before.
    qlp::resetKernel();
    qlp::resetWindowSystem();
    hw().clearLog();
  }
}

TEST_F(ColourTablesTest, StereoIsSetUpWhereTheScreenAllowsIt) {
  struct Case {
    const char* name;
    DWORD width;
    DWORD height;
    const char* stereo;
    const char* genlock;
    int answer;
    std::uint32_t mask;  // of 0x800048: bits 24 and 29, and 30 where stereo sets it
    std::uint32_t bits;
  };
  // A wanted stereo sets bits 29 and 30 (0x60000000). On the wide screen the request answers 1 and
  // bit 29 stays clear; bit 30 is left out of the mask there. Genlock alone sets bit 24.
  const Case cases[] = {
      {"wanted", 1280, 1024, "TRUE", "FALSE", 0, 0x61000000, 0x60000000},
      {"wanted on a wide screen", 1600, 1200, "TRUE", "FALSE", 1, 0x21000000, 0},
      {"not wanted, genlock", 1280, 1024, "FALSE", "TRUE", 0, 0x21000000, 0x1000000},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(boot(c.width, c.height, 32)) << c.name;
    // The settings are made after the boot, so the set-up request has to read them itself.
    setUserSetting("StereoSyncEnabled", c.stereo);
    setUserSetting("ActivateGenlock", c.genlock);
    EXPECT_EQ(send<QLCMD_SETUP_STEREO>(), c.answer) << c.name;
    EXPECT_EQ(hw().peek(0x800048) & c.mask, c.bits) << c.name;
    // Bit 29 of the expected word doubles as the expected stereo state: 0x60000000 gives 1, the
    // other two cases 0.
    EXPECT_EQ(info().stereoEnabled, c.bits >> 29 & 1) << c.name;
    qlp::resetKernel();
    qlp::resetWindowSystem();
  }
}

}  // namespace
}  // namespace qltest
