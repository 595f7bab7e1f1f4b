// The 2D module's modes and its engine access: the mode lookup, the mode set
// as the board sees it (clock ramp, clock check, timing, engine set-up,
// colour table, cursor planes), the device key's switches, engine resets and
// re-initialisation, the offscreen areas, the access protocol, drawing to
// every buffer, and the board's memory map and hardware enable.
#include <functional>
#include <iterator>
#include <set>

#include "display_fixture.h"
#include "talvor2d.h"

namespace qltest {
namespace {

using board::LogEntry;
namespace t2d = qlnt::t2d;

// The fields are width, height, bits per pixel and refresh rate. Some tests pass a mode word to
// setMode instead; for the 32-bit mode below at 75 Hz the lookup gives 0x0108.
constexpr Mode k1024x768x8{1024, 768, 8, 75};
constexpr Mode k1024x768x32{1024, 768, 32, 75};
// The value each clock check writes to 0x80009C. It is also the count that clock entry 0 measures
// when the clock is exact.
constexpr std::uint32_t kTimerTicks = 1000000;

// The tests call the 2D module through the device's ops table or BoardInfo's function pointers,
// then read the simulated board's log. Most checks are on which values reached a register and in
// what order, so the log has to be cleared just before the step under test.
class ModeTest : public DisplayDriverTest {
 protected:
  // Sets a mode through slot 1 with the log cleared first.
  void setMode(DHPDEV pdev, ULONG word) {
    hw().clearLog();
    deviceOf(pdev).ops.setMode(&deviceOf(pdev), word);
  }
  // Answers a mode word, or -1 when no mode fits. The low byte picks the size and depth, the high
  // byte the rate.
  static LONG findMode(DHPDEV pdev, ULONG width, ULONG height, ULONG bits, ULONG refresh) {
    return deviceOf(pdev).ops.findMode(&deviceOf(pdev), width, height, bits, refresh);
  }
  // The number of clock checks the last mode set made.
  static std::size_t clockChecks() { return valuesWritten(0x80009C).size(); }
};

TEST_F(ModeTest, FindModeTakesTheFirstRateAtOrAboveTheOneAsked) {
  DHPDEV pdev = enablePdev(k1024x768x32);
  ASSERT_NE(pdev, nullptr);
  struct Case {
    ULONG width, height, bits, refresh;
    LONG word;
  };
  // For 1280x1024x8, 72 gives 0x0103 and 73 moves on to 0x0203, while 100 is above every rate and
  // gives -1. A rate of 0 is not treated as a low rate: it gives 0x0203, whereas 1 at 640x480
  // gives the first rate, 0x0000.
  const Case cases[] = {
      {1280, 1024, 8, 100, -1},     {1280, 1024, 8, 0, 0x0203},  {1280, 1024, 8, 72, 0x0103},
      {1280, 1024, 8, 73, 0x0203},  {640, 480, 8, 60, 0x0000},   {640, 480, 8, 1, 0x0000},
      {1024, 768, 32, 75, 0x0108},  {1600, 1200, 32, 61, 0x010B}, {1024, 768, 16, 75, -1},
      {1152, 864, 8, 75, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findMode(pdev, c.width, c.height, c.bits, c.refresh), c.word)
        << c.width << "x" << c.height << "x" << c.bits << "@" << c.refresh;
  }
  close(pdev);
}

// The registers of the display controller (cursor data and colour-table data
// are counted apart).
std::vector<LogEntry> displayWrites() {
  std::vector<LogEntry> out;
  for (const LogEntry& e : DisplayDriverTest::writes()) {
    // The range ends just before 0x800100, which is therefore named on its own. The two data
    // registers are dropped because each takes 256 writes per mode set and would bury the sequence
    // being compared.
    const bool display = (e.offset >= 0x800000 && e.offset < 0x800100) || e.offset == 0x800100;
    if (display && e.offset != 0x800008 && e.offset != 0x800024) out.push_back(e);
  }
  return out;
}

// Builds a four-byte write, so that whole log entries can be compared and a wrong access size
// fails as well as a wrong value.
LogEntry w(std::uint32_t offset, std::uint32_t value) { return {board::Access::Write, 4, offset, value}; }

TEST_F(ModeTest, ModeSetProgramsClockTimingAndEngineAt1024x768) {
  struct Case {
    Mode mode;
    std::uint32_t depth;          // 0x800100
    std::uint32_t memory;         // 0x922008
    std::uint32_t bufferMode;     // 0xA43E48
    std::uint32_t clipExtent;
    std::uint32_t words[10];      // BoardInfo 432..468
  };
  const Case cases[] = {
      {k1024x768x8, 0, 0x3CFA000, 0x2004000, 0x064404B0,
       {0x4000, 0x2004000, 0x2304000, 0x2004000, 0x50048C0, 0x50040C0, 0x5004480, 0x5004AC0, 0x2004A00, 48}},
      {k1024x768x32, 0x70, 0x4CFA000, 0x74000, 0x05040400,
       {0x74000, 0x74000, 0x304000, 0x74000, 0x50748C0, 0x50740C0, 0x5074480, 0x5074AC0, 0x74A00, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.bits);
    // Each case needs a fresh driver: the fill of the whole clip extent checked below belongs to
    // the first mode set.
    restartDriver();
    DHPDEV pdev = enablePdev(c.mode);
    ASSERT_NE(pdev, nullptr);
    // The mode set keeps the register bits under 0xFFFF8180 and sets 0xC841B, so the expected
    // value has to be worked out from the register before enableSurface changes it.
    const std::uint32_t modeControl = (hw().peek(0x800044) & 0xFFFF8180) | 0xC841B;
    hw().clearLog();
    // enablePdev has not set the mode yet; the mode set happens here, and so the log is cleared
    // just above.
    ASSERT_NE(enableSurface(pdev), nullptr);

    std::vector<LogEntry> expected = {
        w(0x800040, 0x2000000), w(0x800050, 0x426F7F), w(0x800050, 0x42373F), w(0x800050, 0x421B1F),
        w(0x800050, 0x420D0F),  w(0x800050, 0x430607), w(0x800098, 0),        w(0x80009C, kTimerTicks),
        w(0x800044, modeControl), w(0x80004C, 12),     w(0x800080, 0x800000), w(0x800048, 0),
        w(0x800018, 0xFF),      w(0x80003C, 0),        w(0x800100, c.depth),  w(0x80005C, 0x02FF00FF),
        w(0x800060, 0x2B1703),  w(0x800064, 0x909012F), w(0x800068, 0x1B0200),
    };
    // At 32 bits the colour table is loaded inside the mode set, ahead of the closing writes. At 8
    // bits it is loaded after them, with the surface's palette, as the push below the tail shows.
    if (c.mode.bits == 32) expected.push_back(w(0x800020, 0));
    const std::vector<LogEntry> tail = {w(0x800040, 0), w(0x800004, 0), w(0x800004, 0x80808080), w(0x800010, 0),
                                        w(0x80000C, 0xFFFFFF)};
    expected.insert(expected.end(), tail.begin(), tail.end());
    // At 8 bits per pixel the surface's palette follows, all 256 entries.
    if (c.mode.bits == 8) expected.push_back(w(0x800020, 0x40000000));
    EXPECT_EQ(displayWrites(), expected);

    // The cursor data is cleared with 256 zero writes.
    EXPECT_EQ(valuesWritten(0x800008), std::vector<std::uint32_t>(256, 0));
    const std::vector<std::uint32_t> colours = valuesWritten(0x800024);
    if (c.mode.bits == 32) {
      ASSERT_EQ(colours.size(), 256u);
      // At 32 bits the table is a straight ramp, entry i holding i in all four bytes: 1 gives
      // 0x01010101 and 255 gives 0xFFFFFFFF.
      EXPECT_EQ(colours[1], 0x01010101u);
      EXPECT_EQ(colours[255], 0xFFFFFFFFu);
    } else {
      // At 8 bits the colours come from the surface's palette, so the number of writes is checked
      // and not their values.
      EXPECT_EQ(colours.size(), 256u);
    }
    EXPECT_EQ(valuesWritten(0x922008), std::vector<std::uint32_t>{c.memory});
    EXPECT_EQ(valuesWritten(0x2CB800), std::vector<std::uint32_t>{0x80000});
    // The last configuration word shifted down by four: 48 gives 3 at 8 bits, 80 gives 5 at 32
    // bits.
    EXPECT_EQ(valuesWritten(0xA43E40), std::vector<std::uint32_t>{c.words[9] >> 4});
    EXPECT_EQ(valuesWritten(0xA43E48), std::vector<std::uint32_t>{c.bufferMode});
    EXPECT_EQ(valuesWritten(0xA43E4C), std::vector<std::uint32_t>{c.bufferMode | 0x8000});
    EXPECT_EQ(valuesWritten(0x921200), std::vector<std::uint32_t>{c.depth});
    EXPECT_EQ(valuesWritten(0x400000), std::vector<std::uint32_t>{0});  // cursor off
    // The screen cleared, then the whole clip extent (the first mode set).
    const std::vector<std::uint32_t> fills = {0x04000300, c.clipExtent};
    EXPECT_EQ(valuesWritten(0xB24800), fills);
    const BoardInfo& info = infoOf(pdev);
    EXPECT_EQ(info.modeNumber, pdevOf(pdev).modeWord);
    EXPECT_EQ(info.currentMode.width, 1024);
    EXPECT_EQ(info.clipExtent, c.clipExtent);
    for (std::size_t i = 0; i < std::size(c.words); ++i) EXPECT_EQ(info.engineConfig[i], c.words[i]) << i;
    // Slots 11, 13 and 17 are there at 32 bits per pixel only.
    const DeviceOps2D& ops = deviceOf(pdev).ops;
    const bool deep = c.mode.bits == 32;
    EXPECT_EQ(ops.gradientFill != nullptr, deep);
    EXPECT_EQ(ops.blendScreenToScreenAlpha != nullptr, deep);
    EXPECT_EQ(ops.blendMemoryToScreenAlpha != nullptr, deep);
    EXPECT_NE(ops.blendScreenToScreenKey, nullptr);
    // The palette's writes take one credit each.
    EXPECT_EQ(info.fifoCredit, t2d::fifoCreditOf(board::reg::kFifoRoom) - (deep ? 0 : 257));
    close(pdev);
  }
}

// The ramp: the start doubled while both factors are below 128, then halved
// while both are above the target's N and M, then the target.
TEST_F(ModeTest, ClockRampsFromTheStartDownToTheTarget) {
  DHPDEV pdev = enablePdev(k1024x768x8);
  ASSERT_NE(pdev, nullptr);
  struct Case {
    ULONG word;  // the mode word that selects the clock entry
    unsigned entry;
    std::vector<std::uint32_t> clock;
  };
  const Case cases[] = {
      {0x0000, 0, {0x422CA1, 0x421550, 0x420A27, 0x430411}},
      // The ramp goes on while both are above the target's own N (5) and
      // M (10): the last step, 5 and 13, is still taken.
      {0x0100, 1, {0x4257DB, 0x422B6D, 0x421536, 0x420A1A, 0x42040C, 0x430309}},
      {0x0102, 7, {0x426F7F, 0x42373F, 0x421B1F, 0x420D0F, 0x430607}},
      {0x0302, 9, {0x42CF8F, 0x426747, 0x423323, 0x421911, 0x430C08}},
      {0x0004, 14, {0x428747, 0x424323, 0x422111, 0x431008}},
      {0x0005, 15, {0x42B363, 0x425931, 0x422C18, 0x42150B, 0x420A05, 0x430804}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    setMode(pdev, c.word);
    EXPECT_EQ(valuesWritten(0x800050), c.clock);
    // With an exact clock one check is enough, so the ramp is written once and can be compared
    // whole.
    EXPECT_EQ(clockChecks(), 1u);
    const t2d::ClockEntry& entry = t2d::kClockTable[c.entry];
    const std::vector<std::uint32_t> timing(std::begin(entry.timing), std::end(entry.timing));
    // at(0) throws if the register was never written, where an index would read past the end of an
    // empty vector.
    const std::vector<std::uint32_t> written = {valuesWritten(0x800060).at(0), valuesWritten(0x800064).at(0),
                                                valuesWritten(0x800068).at(0)};
    EXPECT_EQ(written, timing);
  }
  close(pdev);
}

TEST_F(ModeTest, ClockCheckAcceptsHalfAPercentAndOtherwiseTries21Times) {
  DHPDEV pdev = enablePdev(k1024x768x8);
  ASSERT_NE(pdev, nullptr);
  // Clock entry 0 measures the count itself (M / N x 25 / 90 = 1).
  struct Case {
    std::uint32_t count;
    std::size_t checks;
  };
  // Half a percent of 1000000 is 5000, and the limits themselves pass: 995000 and 1005000 take one
  // check, while 994995 and 1005005 use up all 21.
  const Case cases[] = {{1000000, 1}, {995000, 1}, {1005000, 1}, {994995, 21}, {1005005, 21}, {1, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The knobs are read, changed and written back, so the board's other settings stay as they
    // were.
    board::BoardKnobs knobs = hw().knobs();
    knobs.clockCount = c.count;
    hw().setKnobs(knobs);
    setMode(pdev, 0x0000);
    EXPECT_EQ(clockChecks(), c.checks);
    // Each try repeats the whole ramp. Entry 0's ramp has four writes, so a clock that never fits
    // gives 4 x 21 = 84.
    EXPECT_EQ(valuesWritten(0x800050).size(), 4 * c.checks);
    // Whatever the clock measured, the mode set goes on.
    EXPECT_EQ(valuesWritten(0x80005C), std::vector<std::uint32_t>{0x01DF009F});
  }
  close(pdev);
}

TEST_F(ModeTest, MeasuredClockUnpacksTheCountAndScalesIt) {
  // The count, 6 bits a byte in bits 2-7 of each byte.
  auto pack = [](std::uint32_t count) {
    std::uint32_t packed = 0;
    for (unsigned i = 0; i < 4; ++i) packed |= ((count >> (6 * i)) & 0x3F) << (8 * i + 2);
    return packed;
  };
  // Clock word 0x430411 has M 18 and N 5, and 18 / 5 x 25 / 90 is exactly 1, so the count comes
  // back unscaled.
  EXPECT_EQ(t2d::measuredClock(0x430411, pack(1000000)), 1000000u);
  // The largest count that four groups of six bits can hold.
  EXPECT_EQ(t2d::measuredClock(0x430411, pack(0xFFFFFF)), 0xFFFFFFu);
  // 3150000 x 8 / 7 is 3600000, and x 25 / 90 brings that to 1000000.
  EXPECT_EQ(t2d::measuredClock(0x430607, pack(3150000)), 1000000u);  // M 8, N 7
  EXPECT_EQ(t2d::measuredClock(0x430607, pack(0)), 0u);
}

TEST_F(ModeTest, DeadTimerAndFullFifoAreWaitedForBoundedly) {
  // The display is opened while the board still works, so the timeouts counted below come from the
  // one mode set that follows.
  DHPDEV pdev = open(k1024x768x32);
  // Short limits keep the test quick and give the exact number of polls to expect.
  qlp::setLimit(t2d::kClockTimerPoll.name, kShortLimit);
  qlp::setLimit(t2d::kFifoPoll.name, kShortLimit);
  board::BoardKnobs knobs = hw().knobs();
  knobs.timerStuck = true;
  knobs.fifoFull = true;
  hw().setKnobs(knobs);
  setMode(pdev, pdevOf(pdev).modeWord);
  // One timeout and one limit's worth of reads: a timer that never finishes ends the clock check
  // at once, unlike a wrong count, which is tried 21 times.
  EXPECT_EQ(qlp::timeoutCount(t2d::kClockTimerPoll.name), 1u);
  EXPECT_EQ(readsOf(0x80009C), kShortLimit);
  // At least one, because every group of writes that needs credit may run into the full FIFO
  // again.
  EXPECT_GE(qlp::timeoutCount(t2d::kFifoPoll.name), 1u);
  EXPECT_EQ(valuesWritten(0x400000), std::vector<std::uint32_t>{0});  // the mode set ran to its end
}

TEST_F(ModeTest, OffscreenAreasAreWhatTheModeLeavesFree) {
  DHPDEV pdev = enablePdev(k1024x768x8);
  ASSERT_NE(pdev, nullptr);
  struct Area {
    // alignX is in pixels and comes to four bytes at both depths: 4 pixels at 8 bits, 1 pixel at
    // 32.
    std::uint8_t kind, usage, alignX;
    // pitch and offset are in bytes, the other four in pixels. At 640x480x32 the strip at x 640
    // therefore starts at offset 640 x 4 = 2560.
    std::uint32_t pitch, offset, x, y, width, height;
  };
  struct Case {
    const char* what;
    ULONG word;
    bool drawAll;
    std::vector<Area> areas;
  };
  // At 1024x768x8 the space is 1600x1200 with a pitch of 2048. To the right of the screen 1600 -
  // 1024 = 576 columns stay free over the full height; below it 1200 - 768 = 432 rows do. The
  // third area repeats the first one 0x1000000 bytes further on, and its usage drops to 0 when
  // drawing goes to all buffers. The last three modes leave nothing free.
  const Case cases[] = {
      {"1024x768x8", 0x0102, false,
       {{4, 0x70, 4, 2048, 1024, 1024, 0, 576, 1200},
        {5, 0x70, 4, 2048, 768 * 2048, 0, 768, 1024, 432},
        {0x86, 0x70, 4, 2048, 0x1000000 + 1024, 1024, 0, 576, 1200}}},
      {"1024x768x8 drawing to all buffers", 0x0102, true,
       {{4, 0x70, 4, 2048, 1024, 1024, 0, 576, 1200},
        {5, 0x70, 4, 2048, 768 * 2048, 0, 768, 1024, 432},
        {0x86, 0, 4, 2048, 0x1000000 + 1024, 1024, 0, 576, 1200}}},
      {"640x480x32", 0x0006, false,
       {{4, 0x70, 1, 8192, 2560, 640, 0, 640, 1024},
        {5, 0x70, 1, 8192, 480 * 8192, 0, 480, 640, 544},
        {0x86, 0x70, 1, 8192, 0x1000000 + 2560, 640, 0, 640, 1024}}},
      {"1600x1200x8", 0x0105, false, {}},
      {"1280x1024x32", 0x0209, false, {}},
      {"1600x1024x32", 0x000A, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written in every case, FALSE included, so that the TRUE of one case does not carry over into
    // the next. The mode set reads the switch again each time.
    setDeviceText("DrawAllGdiBuffers", c.drawAll ? "TRUE" : "FALSE");
    setMode(pdev, c.word);
    const BoardInfo& info = infoOf(pdev);
    // An ASSERT, because a wrong count would make the loop below compare entries that this mode
    // set did not fill.
    ASSERT_EQ(info.offscreenAreaCount, c.areas.size());
    for (std::size_t i = 0; i < c.areas.size(); ++i) {
      SCOPED_TRACE(i);
      const OffscreenArea& got = info.offscreenAreas[i];
      const Area& e = c.areas[i];
      EXPECT_EQ(got.kind, e.kind);
      EXPECT_EQ(got.usage, e.usage);
      EXPECT_EQ(got.zero, 0);
      EXPECT_EQ(got.alignX, e.alignX);
      EXPECT_EQ(got.alignY, 1);
      EXPECT_EQ(got.pitch, e.pitch);
      EXPECT_EQ(got.offset, e.offset);
      EXPECT_EQ(got.x, e.x);
      EXPECT_EQ(got.y, e.y);
      EXPECT_EQ(got.width, e.width);
      EXPECT_EQ(got.height, e.height);
    }
  }
  close(pdev);
}

TEST_F(ModeTest, DeviceKeySwitchesChangeTheModeSet) {
  DHPDEV pdev = enablePdev(k1024x768x32);
  ASSERT_NE(pdev, nullptr);
  // The stereo cases capture this reference, so the PDEV has to stay open until the loop is over.
  BoardInfo& info = infoOf(pdev);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    ULONG word;
    // The one register the case is about and the first value the mode set writes to it; word436 is
    // the destination mode word that goes with it.
    std::uint32_t r;
    std::uint32_t value;
    std::uint32_t word436;
  };
  // TwelveBitGdi takes effect at 32 bits and 1600 wide: 0x50 replaces 0x70 there, while the
  // narrower and the 8-bit mode keep their usual depth values. Stereo is the reverse: it is taken
  // up at 1024 wide and 32 bits, and refused at 8 bits or 1600 wide.
  const Case cases[] = {
      {"plain 1600 wide", [] {}, 0x000B, 0x800100, 0x70, 0x74000},
      {"twelve-bit GDI 1600 wide", [] { setDeviceText("TwelveBitGdi", "TRUE"); }, 0x000B, 0x800100, 0x50, 0x54000},
      {"twelve-bit GDI narrower", [] { setDeviceText("TwelveBitGdi", "TRUE"); }, 0x0009, 0x800100, 0x70, 0x74000},
      {"twelve-bit GDI at 8 bits", [] { setDeviceText("TwelveBitGdi", "TRUE"); }, 0x0005, 0x800100, 0, 0x2004000},
      {"draw all GDI buffers", [] { setDeviceText("DrawAllGdiBuffers", "TRUE"); }, 0x0108, 0xA43E4C, 0x7C000,
       0x7C000},
      {"pro video debugging", [] { setDeviceText("DebugProVideo", "TRUE"); }, 0x0108, 0x800044,
       (0x4000 & 0xFFFF8180) | 0xC841B | 0x200, 0x74000},
      {"genlock", [] { setDeviceText("ActivateGenlock", "TRUE"); }, 0x0108, 0x800048, 0x1000000, 0x74000},
      {"stereo", [&info] { info.stereoEnabled = 1; }, 0x0108, 0x800048, 0x60000000, 0x74000},
      {"stereo at 8 bits", [&info] { info.stereoEnabled = 1; }, 0x0102, 0x800048, 0, 0x2004000},
      {"stereo 1600 wide", [&info] { info.stereoEnabled = 1; }, 0x000B, 0x800048, 0, 0x74000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All four switches are removed and stereo is turned off before each case, so that a case sees
    // no setting but its own.
    for (const char* name : {"TwelveBitGdi", "DrawAllGdiBuffers", "DebugProVideo", "ActivateGenlock"}) {
      deleteDeviceValue(name);
    }
    info.stereoEnabled = 0;
    // Gives the kept bits a known start. 0x4000 lies outside the mask 0xFFFF8180, so it is not
    // carried over and the debugging case expects 0xC861B.
    hw().poke(0x800044, 0x4000);
    c.arrange();
    setMode(pdev, c.word);
    EXPECT_EQ(valuesWritten(c.r).at(0), c.value);
    EXPECT_EQ(info.engineConfig[t2d::kDestinationMode], c.word436);
    // Bit 0x8000 of the destination mode marks drawing to all buffers: 0x7C000 has it, 0x74000 has
    // not. The flag in BoardInfo must agree with it.
    EXPECT_EQ(info.drawAllGdiBuffers, (c.word436 & 0x8000) != 0 ? 1u : 0u);
  }
  close(pdev);
}

TEST_F(ModeTest, OldDmaAllocationSwitchDecidesAgp) {
  DHPDEV pdev = enablePdev(k1024x768x32);
  ASSERT_NE(pdev, nullptr);
  BoardInfo& info = infoOf(pdev);
  struct Case {
    const char* value;  // null: absent
    std::uint8_t before, after;
  };
  // Read with the current value's negation as the default: a value that is
  // neither 'T' nor 'F' keeps what was there.
  const Case cases[] = {{nullptr, 0, 0}, {nullptr, 1, 1}, {"TRUE", 1, 0},
                        {"FALSE", 0, 1}, {"xyz", 0, 0},   {"xyz", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "absent");
    if (c.value != nullptr) {
      setDeviceText("USE_OLD_DMA_ALLOC", c.value);
    } else {
      deleteDeviceValue("USE_OLD_DMA_ALLOC");
    }
    // Set just before the mode set, which takes the current value as its starting point.
    info.useAgp = c.before;
    setMode(pdev, 0x0108);
    EXPECT_EQ(info.useAgp, c.after);
  }
  close(pdev);
}

TEST_F(ModeTest, EngineResetIsFollowedAndTheScreenClearedOnlyWhenAsked) {
  // The image is registered and named before the display is opened, but it is not bound until the
  // first forwarded escape below, so the first half of the test runs without it.
  registerFakeOpenGlImage("fakeogl");
  setDeviceText("OpenGL.DriverName", "fakeogl");
  DHPDEV pdev = open(k1024x768x32);
  BoardInfo& info = infoOf(pdev);

  // Without the OpenGL extension the reset stays flagged.
  hw().poke(0xA41000, 0x2);
  setMode(pdev, 0x0108);
  EXPECT_EQ(valuesWritten(0x2CB01C), std::vector<std::uint32_t>{0x110});  // the DMA set-up again
  EXPECT_EQ(info.engineResetFlag, 1);
  EXPECT_EQ(hw().peek(0xA41000) & 0x2, 0x2u);
  // The same mode again: the screen is cleared, the clip extent is not.
  EXPECT_EQ(valuesWritten(0xB24800), std::vector<std::uint32_t>{0x04000300});

  // With it, it hears of the reset, and the flags are cleared; bit 0 asks
  // for the whole clip extent.
  EXPECT_EQ(escape(pdev, 4352), 7u);
  // Both flags at once: bit 1 reports the reset, bit 0 asks for the clip extent.
  hw().poke(0xA41000, 0x3);
  setMode(pdev, 0x0108);
  ASSERT_EQ(fakeOpenGlImage().modeChanges.size(), 1u);
  EXPECT_EQ(fakeOpenGlImage().modeChanges[0].engineReset, 1);
  EXPECT_EQ(fakeOpenGlImage().modeChanges[0].board, &recordOf(pdev));
  EXPECT_EQ(info.engineResetFlag, 0);
  EXPECT_EQ(hw().peek(0xA41000) & 0x3, 0u);
  const std::vector<std::uint32_t> fills = {0x04000300, 0x05040400};
  EXPECT_EQ(valuesWritten(0xB24800), fills);

  // With the flags cleared, a further mode set reports no reset and leaves the DMA set-up alone,
  // so a reset is handled once.
  setMode(pdev, 0x0108);
  EXPECT_EQ(fakeOpenGlImage().modeChanges.back().engineReset, 0);
  EXPECT_TRUE(valuesWritten(0x2CB01C).empty());
  close(pdev);
  // Withdrawn after the PDEV is closed, as in HelperImageTest's TearDown.
  qlp::unregisterFakeImage("fakeogl");
}

// Asks for a re-initialisation from inside the OpenGL extension's mode-change
// entry, as an engine recovery during a mode set would.
void reinitFromModeChange(BoardRecord* board) {
  // Everything needed is reached from the board record: the active PDEV's device and the mode
  // number of the last mode set.
  board->info.pfnReinitEngine(&board->info.activePdev->device2d, board->info.modeNumber);
}

TEST_F(ModeTest, ReinitialisationSetsTheModeWithoutTheClockOnceAtATime) {
  registerFakeOpenGlImage("fakeogl");
  setDeviceText("OpenGL.DriverName", "fakeogl");
  DHPDEV pdev = open(k1024x768x32);
  BoardInfo& info = infoOf(pdev);
  auto reinit = info.pfnReinitEngine;
  ASSERT_NE(reinit, nullptr);

  hw().clearLog();
  reinit(&deviceOf(pdev), 0x0108);
  // With no engine flag set, the clock ramp and both fills are left out, but the timing is still
  // written, so the mode is set again without clearing the picture.
  EXPECT_TRUE(valuesWritten(0x800050).empty());
  EXPECT_TRUE(valuesWritten(0xB24800).empty());
  EXPECT_EQ(valuesWritten(0x80005C), std::vector<std::uint32_t>{0x02FF00FF});
  // The guard must be back at 0 after the call; left set, it would block every later
  // re-initialisation.
  EXPECT_EQ(info.reinitGuard, 0u);
  // Bit 0 of the engine flags asks for the clock and the screen.
  hw().poke(0xA41000, 0x1);
  hw().clearLog();
  reinit(&deviceOf(pdev), 0x0108);
  EXPECT_EQ(valuesWritten(0x800050).back(), 0x430607u);
  // Two fills: the screen and the whole clip extent.
  EXPECT_EQ(valuesWritten(0xB24800).size(), 2u);

  // A re-initialisation asked for during one is not run again.
  EXPECT_EQ(escape(pdev, 4352), 7u);
  fakeOpenGlImage().onModeChange = reinitFromModeChange;
  hw().clearLog();
  reinit(&deviceOf(pdev), 0x0108);
  // 0x80005C is written once per mode set, so a nested run would show a second value here, and a
  // second mode change below.
  EXPECT_EQ(valuesWritten(0x80005C).size(), 1u);
  EXPECT_EQ(fakeOpenGlImage().modeChanges.size(), 1u);
  // Taken out before the close, so that the hook cannot run again later in the test.
  fakeOpenGlImage().onModeChange = nullptr;
  close(pdev);
  qlp::unregisterFakeImage("fakeogl");
}

// The utility image's calls as the access protocol makes them, with the
// board log's length when each returned.
struct ProtocolCalls {
  LONG (*switchContext)(void*, HwContext*) = nullptr;
  LONG (*waitIdle)(PoolContext*) = nullptr;
  std::vector<std::pair<std::string, std::size_t>> calls;
};
// A global, because the hooks are plain function pointers and cannot carry any state of their own.
ProtocolCalls g_protocol;

LONG recordSwitch(void* manager, HwContext* context) {
  // The real switch runs first, so the log length recorded next already includes the switch's own
  // accesses.
  const LONG answer = g_protocol.switchContext(manager, context);
  g_protocol.calls.emplace_back("switch", DisplayDriverTest::hw().log().size());
  return answer;
}
LONG recordWait(PoolContext* pool) {
  const LONG answer = g_protocol.waitIdle(pool);
  g_protocol.calls.emplace_back("wait", DisplayDriverTest::hw().log().size());
  return answer;
}

TEST_F(ModeTest, AnotherOwnerOfTheEngineMakesTheModuleReloadItsState) {
  struct Case {
    Mode mode;
    std::uint32_t lanes, clip, pixelSize;
  };
  // lanes changes with the depth. clip and pixelSize are the clip extent and the last
  // configuration word that the 1024x768 mode set leaves in BoardInfo.
  const Case cases[] = {{k1024x768x8, 0xE4E4E4E4, 0x064404B0, 48}, {k1024x768x32, 0x1B1B1B1B, 0x05040400, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.bits);
    DHPDEV pdev = open(c.mode);
    BoardInfo& info = infoOf(pdev);
    HwContext* other = nullptr;
    std::uint8_t flags = 1;
    ASSERT_EQ(info.hwContext.allocContext(info.hwContext.manager, &flags, &other), 0);
    // Makes another context current, so that the module has to take the engine back on its next
    // access.
    info.hwContext.switchContext(info.hwContext.manager, other);
    // The real functions are saved before the hooks go in; otherwise the recorders would have
    // nothing to call.
    g_protocol = ProtocolCalls{info.hwContext.switchContext, info.poolInterface->waitIdle, {}};
    info.hwContext.switchContext = recordSwitch;
    info.poolInterface->waitIdle = recordWait;

    setMode(pdev, pdevOf(pdev).modeWord);
    // The real functions go back in before the checks, so an ASSERT that ends the test early
    // leaves no hook behind.
    info.hwContext.switchContext = g_protocol.switchContext;
    info.poolInterface->waitIdle = g_protocol.waitIdle;
    EXPECT_EQ(*info.hwContext.currentContext, deviceOf(pdev).context);
    // Switch, wait, then the credit and the standing registers in order.
    ASSERT_GE(g_protocol.calls.size(), 2u);
    EXPECT_EQ(g_protocol.calls[0].first, "switch");
    EXPECT_EQ(g_protocol.calls[1].first, "wait");
    const std::vector<LogEntry> log = hw().log();
    // The log index where the wait returned: the next entry has to be the FIFO read that renews
    // the credit.
    std::size_t at = g_protocol.calls[1].second;
    ASSERT_LT(at, log.size());
    EXPECT_EQ(log[at].access, board::Access::Read);
    EXPECT_EQ(log[at].offset, 0xA41440u);
    while (at < log.size() && log[at].access == board::Access::Read && log[at].offset == 0xA41440) ++at;
    // The order counts as well as the values: the log must hold these twenty writes one after
    // another, with no other access between them.
    const std::vector<LogEntry> standing = {
        w(0x922000, 0xFFFFFFFF), w(0x922004, 0),   w(0xA4303C, c.lanes),     w(0xAA0408, c.lanes),
        w(0xA00818, 0),          w(0xAC1000, 0),   w(0xAC1004, 0),           w(0xA0086C, 0),
        w(0xA0081C, 0),          w(0xA00850, 0),   w(0xA00404, 0x40),        w(0xA0084C, 0xFFFFFFFF),
        w(0xA00874, 0x707),      w(0xB08044, 0xE4E4E4E4), w(0xB08048, 0x1B1B1B1B), w(0xB08008, 0x35),
        w(0xB08000, 0),          w(0xAC1050, 0),   w(0xAC1054, c.clip),      w(0xA00858, c.pixelSize),
    };
    ASSERT_LE(at + standing.size(), log.size());
    EXPECT_EQ(std::vector<LogEntry>(log.begin() + static_cast<std::ptrdiff_t>(at),
                                    log.begin() + static_cast<std::ptrdiff_t>(at + standing.size())),
              standing);
    // Freed once the module's own context is current again, as checked above.
    info.hwContext.freeContext(info.hwContext.manager, other);

    // The module's own context current: no reload.
    g_protocol.calls.clear();
    info.hwContext.switchContext = recordSwitch;
    setMode(pdev, pdevOf(pdev).modeWord);
    info.hwContext.switchContext = g_protocol.switchContext;
    // Only the switch is hooked this time; an empty list shows that the module did not switch
    // contexts when it already owned the engine.
    EXPECT_TRUE(g_protocol.calls.empty());
    close(pdev);
  }
}

TEST_F(ModeTest, FifoCreditIsReadAgainOnlyWhenAGroupNeedsMore) {
  DHPDEV pdev = open(k1024x768x32);
  BoardInfo& info = infoOf(pdev);
  // The engine object works on the credit kept in BoardInfo, so the test can set info.fifoCredit
  // directly and read back what is left.
  t2d::Engine2d engine(info);
  const LONG room = t2d::fifoCreditOf(board::reg::kFifoRoom);
  struct Case {
    LONG credit, group;
    std::size_t reads;
    LONG left;
  };
  // With 3 left and 5 wanted, one read raises the credit to the full room and 5 are taken from it;
  // the old 3 are not added. With exactly 5 left for a group of 5 nothing is read, and 0 remains.
  const Case cases[] = {{3, 5, 1, room - 5}, {0, 1, 1, room - 1}, {10, 5, 0, 5}, {5, 5, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.credit);
    info.fifoCredit = c.credit;
    hw().clearLog();
    engine.takeCredit(c.group);
    EXPECT_EQ(readsOf(0xA41440), c.reads);
    EXPECT_EQ(info.fifoCredit, c.left);
  }
  // A FIFO that never has room is given up at the limit, as if it had.
  qlp::setLimit(t2d::kFifoPoll.name, kShortLimit);
  board::BoardKnobs knobs = hw().knobs();
  knobs.fifoFull = true;
  hw().setKnobs(knobs);
  info.fifoCredit = 0;
  hw().clearLog();
  engine.takeCredit(4);
  EXPECT_EQ(readsOf(0xA41440), kShortLimit);
  EXPECT_EQ(qlp::timeoutCount(t2d::kFifoPoll.name), 1u);
  // The group of 4 counts as granted and used up, so the credit ends at 0 and not at -4.
  EXPECT_EQ(info.fifoCredit, 0);
}

TEST_F(ModeTest, DrawingToAllBuffersChangesTheModeWordsOnce) {
  DHPDEV pdev = open(k1024x768x32);
  BoardInfo& info = infoOf(pdev);
  PDev& p = pdevOf(pdev);
  // Kept to show that the switch also changes the copy routine in the ops table, and puts the same
  // one back when it is turned off.
  auto copy = deviceOf(pdev).ops.copyMemoryToScreen;
  const std::vector<std::uint32_t> before(std::begin(info.engineConfig), std::end(info.engineConfig));
  hw().clearLog();
  info.pfnSetDrawAllGdiBuffers(&p, 1);
  EXPECT_EQ(info.drawAllGdiBuffers, 1u);
  EXPECT_EQ(info.gdiBufferFlags & 1, 1);
  EXPECT_NE(deviceOf(pdev).ops.copyMemoryToScreen, copy);
  for (std::size_t i = 0; i < 10; ++i) {
    // The copy mode and the pixel size are the two words of the ten that stay as they were.
    const bool marked = i != t2d::kCopyMode && i != t2d::kPixelSize;
    EXPECT_EQ(info.engineConfig[i], before[i] | (marked ? 0x8000u : 0u)) << i;
  }
  // 0x74000 with the bit 0x8000 added.
  EXPECT_EQ(valuesWritten(0xA00804), std::vector<std::uint32_t>{0x7C000});
  EXPECT_EQ(valuesWritten(0xA0080C), std::vector<std::uint32_t>{0x74000});
  EXPECT_EQ(valuesWritten(0xA00858), std::vector<std::uint32_t>{80});  // the standing registers

  hw().clearLog();
  // Any value other than 0 means on. Since drawing to all buffers is on already, nothing is
  // written to the board.
  info.pfnSetDrawAllGdiBuffers(&p, 2);
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(info.engineConfig[t2d::kDestinationMode], before[t2d::kDestinationMode] | 0x8000);

  info.pfnSetDrawAllGdiBuffers(&p, 0);
  // The whole array is compared, so turning the switch off must take the bit out of every word
  // that had it and change no other.
  EXPECT_EQ(std::vector<std::uint32_t>(std::begin(info.engineConfig), std::end(info.engineConfig)), before);
  EXPECT_EQ(deviceOf(pdev).ops.copyMemoryToScreen, copy);
  EXPECT_EQ(info.gdiBufferFlags & 1, 0);
}

TEST_F(ModeTest, WriteCombiningOfTheFrameBufferFollowsTheDeviceKey) {
  struct Case {
    const char* value;  // null: absent
    std::uint8_t flags;
  };
  // Write combining is the bit 0x40 of the third range's flags: 0x41 with it, 0x01 without. It is
  // on when the value is absent, and a lone "F" is enough to turn it off.
  const Case cases[] = {{nullptr, 0x41}, {"TRUE", 0x41}, {"FALSE", 0x01}, {"F", 0x01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "absent");
    restartDriver();
    // Set between the restart and enablePdev, because the ranges are set up while the PDEV is
    // being enabled.
    if (c.value != nullptr) setDeviceText("DD_WRITE_COMBINE", c.value);
    DHPDEV pdev = enablePdev(k1024x768x32);
    ASSERT_NE(pdev, nullptr);
    const BoardInfo& info = infoOf(pdev);
    EXPECT_EQ(info.rangeList[0].flags, 0x01);
    EXPECT_EQ(info.rangeList[1].flags, 0x04);
    EXPECT_EQ(info.rangeList[2].flags, c.flags);
    EXPECT_EQ(info.rangeList[3].flags, 0x04);
    close(pdev);
  }
}

TEST_F(ModeTest, HardwareEnableSetsTheBoardUpAndAFailedResetIsReported) {
  DHPDEV pdev = enablePdev(k1024x768x32);
  ASSERT_NE(pdev, nullptr);
  BoardInfo& info = infoOf(pdev);
  board::Machine& machine = board::machine();
  // Enabling the PDEV has already set the hardware up, so this first group checks the result
  // without a further call.
  EXPECT_EQ(machine.pciRead(info.pciBus, info.pciDevice, 0, 0x48, 4), 0x0F000002u);
  EXPECT_NE(hw().peek(0x800044) & 0x4000, 0u);
  EXPECT_EQ(hw().peek(0xAA0600), 0x01010101u);
  EXPECT_EQ(hw().peek(0x6A0E00), 0x01010101u);

  // With a reset: 0x100 to the engine control, waited for.
  hw().clearLog();
  // The second argument asks for the engine reset.
  EXPECT_EQ(t2d::Talvor2dEnableHardware(&info, 1), 0);
  EXPECT_EQ(valuesWritten(0xA41000), std::vector<std::uint32_t>{0x100});
  // After a reset that ends, the configuration word is back at its working value, 0x0F000002; the
  // failing reset below leaves 0x0F000001.
  EXPECT_EQ(machine.pciRead(info.pciBus, info.pciDevice, 0, 0x48, 4), 0x0F000002u);
  // A reset that never ends fails after its polls; the configuration word
  // stays as set for the reset.
  qlp::setLimit(t2d::kResetPoll.name, kShortLimit);
  board::BoardKnobs knobs = hw().knobs();
  knobs.resetStuck = true;
  hw().setKnobs(knobs);
  EXPECT_EQ(t2d::Talvor2dEnableHardware(&info, 1), -1);
  EXPECT_EQ(qlp::timeoutCount(t2d::kResetPoll.name), 1u);
  EXPECT_EQ(machine.pciRead(info.pciBus, info.pciDevice, 0, 0x48, 4), 0x0F000001u);
  close(pdev);
}

}  // namespace
}  // namespace qltest
