// The image's entry on the board record, the settings reader, the engine's
// set-up for OpenGL, the variant code and accumulation tiles by mode, and the
// mode changes the display driver reports.
#include <array>

#include "kx_fixture.h"
#include "textures.h"

namespace qltest {
namespace {

// Enters the OpenGL extension through fp14_init on PDEVs of a simulated board and compares the
// state it leaves and the registers it writes with expected values. Settings, board knobs and the
// mode have to be in place before entry, because entry reads them; a test that counts writes
// clears the hardware log just before the step it measures. Tests that use open() enter the image
// by hand, while openBound() lets the display driver do it on the first escape. The mode-change
// tests need that binding, since they go through the device's setMode operation and then look at
// the same board state.
constexpr Mode k1024x768x32{1024, 768, 32, 75};
constexpr Mode k1280x1024x8{1280, 1024, 8, 75};
constexpr Mode k1280x1024x32{1280, 1024, 32, 75};
constexpr Mode k1600x1200x8{1600, 1200, 8, 75};
constexpr Mode k1600x1200x32{1600, 1200, 32, 75};

class ImageEntryTest : public KxDriverTest {
 protected:
  // Enters the image again for the PDEV's board, as the display driver does.
  static ULONG enter(DHPDEV pdev, OglEntries& entries) {
    // The two null pointers stand where the registry callbacks go; entry answers 1 without them
    // when texture units and the DMA blocks it needs are present.
    OglHelperIn in{&recordOf(pdev), nullptr, nullptr};
    return fp14_init(&in, &entries);
  }
  static ULONG enter(DHPDEV pdev) {
    OglEntries entries{};
    return enter(pdev, entries);
  }
  // The accelerator count the engine set-up wrote last.
  static std::uint32_t acceleratorsWritten() {
    // The log may hold several set-ups, so the last write counts. No write gives 0, which no test
    // expects as a count, so a skipped set-up fails the comparison.
    const std::vector<std::uint32_t> counts = valuesWritten(0xEE233C);
    return counts.empty() ? 0 : counts.back();
  }
};

TEST_F(ImageEntryTest, EntryStartsOnTheBoardRecordAndSetsTheEngineUpForOpenGl) {
  DHPDEV pdev = open(k1280x1024x32);
  BoardInfo& info = infoOf(pdev);
  // Values that differ from the expected 1, 0 and 0 below, so the checks prove that entry resets
  // these fields rather than finding them right already.
  info.overlayFrontIndex = 7;
  info.oglWindowCount = 3;
  info.oglEntryWord = 9;
  hw().clearLog();
  OglEntries entries{};
  // These addresses are not callable, so the test holds only if entry stores the callbacks without
  // calling them.
  OglHelperIn in{&recordOf(pdev), reinterpret_cast<PFN_MiniportReadRegistry>(0x1234),
                 reinterpret_cast<PFN_MiniportWriteRegistry>(0x5678)};
  EXPECT_EQ(fp14_init(&in, &entries), 1u);

  // The base lies 0x400000 below the mapped window so that full register offsets can be added to
  // it: 0x643C00 lands 0x243C00 bytes into the window.
  EXPECT_EQ(info.registerBase, info.registerWindow - 0x400000);
  EXPECT_EQ(info.textureWindow, static_cast<std::uint8_t*>(info.rangeList[1].virtualAddress) + 0x380000);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.pfnReadRegistry), 0x1234u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.pfnWriteRegistry), 0x5678u);
  EXPECT_EQ(info.overlayFrontIndex, 1u);
  EXPECT_EQ(info.overlayBufferSelect, 15u);
  EXPECT_EQ(info.oglWindowCount, 0u);
  EXPECT_EQ(info.oglEntryWord, 0u);
  EXPECT_EQ(info.fifoCredit, 0);
  EXPECT_EQ(kx(pdev).record, &recordOf(pdev));
  EXPECT_EQ(kx(pdev).textures.units, 1u);
  // Every slot but none is filled.
  EXPECT_NE(entries.pfnDescribePixelFormat, nullptr);
  EXPECT_NE(entries.pfnSetPixelFormat, nullptr);
  EXPECT_NE(entries.pfnSwapBuffers, nullptr);
  EXPECT_NE(entries.pfnEscape, nullptr);
  EXPECT_NE(entries.pfnInUse, nullptr);
  EXPECT_NE(entries.pfnModeChanged, nullptr);

  // The engine: started, four geometry accelerators on the first board with
  // the tag "M=DI", its mode word; then the tables and stereo.
  EXPECT_EQ(valuesWritten(0x643C00), std::vector<std::uint32_t>{0});
  EXPECT_EQ(valuesWritten(0xEE233C), std::vector<std::uint32_t>{4});
  EXPECT_EQ(valuesWritten(0xCB0038), std::vector<std::uint32_t>{3});
  EXPECT_EQ(valuesWritten(0xEE231C), std::vector<std::uint32_t>{4});
  EXPECT_EQ(valuesWritten(0x800140), std::vector<std::uint32_t>{67});
  EXPECT_EQ(valuesWritten(0x800048).size(), 1u);
}

TEST_F(ImageEntryTest, EntryReadsTheTimeoutAndTextureDmaSettings) {
  DHPDEV pdev = open(k1024x768x32);
  struct Case {
    const char* doTimeout;  // null: missing
    const char* tmDma;
    std::uint32_t timeoutFlag;
    bool dmaTransfers;
  };
  // DO_TIMEOUT is off unless its text starts with a capital T, so "Tx" turns it on and "true" does
  // not. TM_DMA is on unless its text starts with F, so "no" leaves it on.
  const Case cases[] = {
      {nullptr, nullptr, 0, true}, {"TRUE", "FALSE", 1, false}, {"true", "F", 0, false}, {"Tx", "no", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doTimeout ? c.doTimeout : "-") + "/" + (c.tmDma ? c.tmDma : "-"));
    // Removes the value from the user's and the machine's key alike, so a null case finds nothing
    // left by an earlier one.
    clearSetting("DO_TIMEOUT");
    clearSetting("TM_DMA");
    if (c.doTimeout != nullptr) setMachineSetting("DO_TIMEOUT", c.doTimeout);
    if (c.tmDma != nullptr) setUserSetting("TM_DMA", c.tmDma);
    // The PDEV stays the same for the whole loop, so the changing results show that the settings
    // are read again at each entry.
    enter(pdev);
    EXPECT_EQ(infoOf(pdev).doTimeout, c.timeoutFlag);
    EXPECT_EQ(kx(pdev).textures.dmaTransfers, c.dmaTransfers);
  }
}

TEST_F(ImageEntryTest, EntryRefusesWithoutTheUtilitysBlocksAndLeavesTheTableAlone) {
  DHPDEV pdev = open(k1024x768x32);
  BoardInfo& info = infoOf(pdev);
  struct Case {
    std::size_t block;
    bool starts;
  };
  // Blocks A, C and D are required; entry still succeeds when B is missing.
  const Case cases[] = {{kDmaBlockA, false}, {kDmaBlockB, true}, {kDmaBlockC, false}, {kDmaBlockD, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    PoolBlock* kept = info.dmaBlocks[c.block];
    info.dmaBlocks[c.block] = nullptr;
    OglEntries entries{};
    // A pattern other than zero tells a table that was left alone from one that a refused entry
    // cleared.
    std::memset(&entries, 0x5A, sizeof entries);
    OglEntries before = entries;
    const ULONG answer = enter(pdev, entries);
    // The block goes back before the checks, so the next case lacks just its own block.
    info.dmaBlocks[c.block] = kept;
    if (c.starts) {
      EXPECT_EQ(answer, 1u);
      EXPECT_EQ(entries.pfnEscape, &qlkx::OglEscape);
    } else {
      EXPECT_EQ(answer, 0u);
      EXPECT_EQ(std::memcmp(&entries, &before, sizeof entries), 0);
    }
  }
}

TEST_F(ImageEntryTest, VariantCodeAndAccumulationTilesFollowTheModeAndTheTextureUnits) {
  struct Case {
    Mode mode;
    unsigned units;
    const char* autoReturn;
    std::uint32_t variant;
    ULONG answer;
    std::array<std::uint32_t, 3> tiles;  // count, texture width and height; 0s: none
  };
  // The expected codes add up from 9: 1 more for 32 bits per pixel, 1 more for having texture
  // units, however many, and 2 more for 1600x1200. So 1600x1200x32 with one unit is 9 + 1 + 1 + 2
  // = 13. Tiles appear here only with the setting on, a unit present, 32 bits and a mode below
  // 1600x1200. Their counts equal the screen area in 256x256 squares: 5 by 4 is 20 for 1280x1024,
  // and 4 by 3 is 12 for 1024x768.
  const Case cases[] = {
      {k1600x1200x8, 0, nullptr, 11, 0, {}},
      {k1600x1200x8, 1, nullptr, 12, 1, {}},
      {k1280x1024x8, 1, "TRUE", 10, 1, {}},
      {k1280x1024x8, 0, nullptr, 9, 0, {}},
      {k1600x1200x32, 1, "TRUE", 13, 1, {}},
      {k1600x1200x32, 0, nullptr, 12, 0, {}},
      {k1280x1024x32, 1, "TRUE", 11, 1, {20, 2048, 1024}},
      {k1280x1024x32, 0, "TRUE", 10, 0, {}},
      {k1280x1024x32, 3, "FALSE", 11, 1, {}},
      {k1024x768x32, 2, "TRUE", 11, 1, {12, 1024, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode.width) + "x" + std::to_string(c.mode.bits) + " units " +
                 std::to_string(c.units));
    setTextureUnits(c.units);
    clearSetting("ACCUM_AUTO_RETURN");
    if (c.autoReturn != nullptr) setUserSetting("ACCUM_AUTO_RETURN", c.autoReturn);
    DHPDEV pdev = open(c.mode);
    // Without texture units entry answers 0, yet the variant code is still expected to be written.
    EXPECT_EQ(enter(pdev), c.answer);
    EXPECT_EQ(infoOf(pdev).hardwareVariant, c.variant);
    EXPECT_EQ(kx(pdev).accumulationTiles, c.tiles[0]);
    if (c.tiles[0] != 0) {
      const qlkx::AccumulationTiles& tiles = kx(pdev).textures.tables->accumulation;
      EXPECT_EQ(tiles.count, c.tiles[0]);
      EXPECT_EQ(tiles.width, c.tiles[1]);
      EXPECT_EQ(tiles.height, c.tiles[2]);
    }
    close(pdev);
  }
}

TEST_F(ImageEntryTest, TextureMemoryStartsFromWhatTheUnitsReserve) {
  board::BoardKnobs knobs = hw().knobs();
  knobs.textureUnits = 2;
  knobs.reservedTextureBlocks[0] = {0x3, 0, 0, 0};
  knobs.reservedTextureBlocks[1] = {0, 0, 0, 0x80000001};
  hw().setKnobs(knobs);
  DHPDEV pdev = open(k1024x768x32);
  hw().clearLog();
  ASSERT_EQ(enter(pdev), 1u);
  const qlkx::TextureManager& tm = kx(pdev).textures;
  EXPECT_EQ(tm.units, 2u);
  EXPECT_EQ(tm.unitMask, 3u);
  const qlkx::BlockMap& map = tm.tables->blocks;
  // The reservations of both units are joined over 128 blocks. Word 0 with 0x3 takes blocks 0 and
  // 1; word 3 with 0x80000001 takes 96 + 0 and 96 + 31, that is 96 and 127. This leaves 124
  // blocks, or 248 halves.
  EXPECT_EQ(map.availableCount, 124u);
  EXPECT_EQ(map.freeHalves, 248u);
  for (unsigned b : {0u, 1u, 96u, 127u}) EXPECT_FALSE(qlkx::hasBit(map.available, b)) << b;
  for (unsigned b : {2u, 64u, 95u, 126u}) EXPECT_TRUE(qlkx::hasBit(map.available, b)) << b;
  // Every descriptor cleared, for both units, inside the bracket.
  const std::vector<std::uint32_t> commands = valuesWritten(0x4E101C);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 30u), 256);
  EXPECT_EQ(commands.front(), 2u);
  EXPECT_EQ(commands.back(), 0u);
  EXPECT_EQ(valuesWritten(0x4E2008), (std::vector<std::uint32_t>{3, 3}));
  EXPECT_EQ(valuesWritten(0x2C9040), (std::vector<std::uint32_t>{0xA70, 0xA50}));
  EXPECT_EQ(valuesWritten(0x4E1140), std::vector<std::uint32_t>{0});
  // Without usable texture memory there is no unit.
  knobs.textureMemoryMB = 0;
  hw().setKnobs(knobs);
  // The knobs still name two units, but with no texture memory a new entry has to bring the count
  // down from 2 to 0 and refuse.
  ASSERT_EQ(enter(pdev), 0u);
  EXPECT_EQ(kx(pdev).textures.units, 0u);
}

TEST_F(ImageEntryTest, GeometryAcceleratorsComeFromTheSettingOrTheBoardsIdentity) {
  DHPDEV pdev = open(k1024x768x32);
  struct Setting {
    const char* numGa;
    std::uint32_t accelerators;
  };
  // The number is held between 1 and 6: "9" becomes 6, "0" and "-2" become 1. Text that is no
  // number also gives 1 and does not fall back to the board's identity, which would give 4 here.
  const Setting settings[] = {{"0", 1}, {"9", 6}, {"3", 3}, {"-2", 1}, {"x", 1}, {"6", 6}};
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.numGa);
    setUserSetting("NUM_GA", s.numGa);
    hw().clearLog();
    enter(pdev);
    EXPECT_EQ(acceleratorsWritten(), s.accelerators);
    // This register takes the index of the last accelerator, one less than the count.
    EXPECT_EQ(valuesWritten(0xCB0038), std::vector<std::uint32_t>{s.accelerators - 1});
  }
  // The setting would win over the board's identity, so it has to go before the second half of the
  // test.
  clearSetting("NUM_GA");

  // Without the setting: the board's identity, and for the first board its
  // tag.
  struct Identity {
    std::uint16_t deviceId;
    std::array<char, 4> tag;
    std::uint32_t accelerators;
  };
  // With the first device id the tag decides: M gives 4, L gives 2, X gives 6. The other ids fix
  // the count themselves; the second one carries an L tag and still gives 6, and the fourth an M
  // tag and still gives 2.
  const Identity identities[] = {
      {kQlBoardDeviceIds[0], {'M', '=', 'D', 'I'}, 4}, {kQlBoardDeviceIds[0], {'L', '=', 'D', 'I'}, 2},
      {kQlBoardDeviceIds[0], {'X', '=', 'D', 'I'}, 6}, {kQlBoardDeviceIds[1], {'L', '=', 'D', 'I'}, 6},
      {kQlBoardDeviceIds[2], {'M', '=', 'D', 'I'}, 4}, {kQlBoardDeviceIds[3], {'M', '=', 'D', 'I'}, 2},
  };
  const board::MachineConfig original = board::machineConfig();
  for (const Identity& id : identities) {
    SCOPED_TRACE(id.deviceId);
    // The device id is changed while the driver is stopped, and the tag is set before openBound(),
    // because binding runs the engine set-up that reads it.
    stopDriver();
    board::MachineConfig config = original;
    config.boardDeviceIds[0] = id.deviceId;
    board::setMachineConfig(config);
    startDriver(1, linkedHelperTable());
    board::BoardKnobs knobs = hw().knobs();
    knobs.tag = id.tag;
    hw().setKnobs(knobs);
    DHPDEV bound = openBound(k1024x768x32);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(acceleratorsWritten(), id.accelerators);
  }
  // Puts the saved configuration back and leaves a driver running just as SetUp started it.
  stopDriver();
  board::setMachineConfig(original);
  startDriver(1, linkedHelperTable());
}

TEST_F(ImageEntryTest, SettingsComeFromTheUsersKeyFirstAndAreJudgedByTheirFirstLetter) {
  DHPDEV pdev = open(k1024x768x32);
  const BoardInfo& info = infoOf(pdev);
  struct Case {
    const char* user;  // null: missing
    const char* machine;
    bool byDefault;
    bool on;
  };
  // The first letter can only move a flag away from its default: T turns on a flag that is off, F
  // turns off one that is on, and other text such as "yes" or "true" leaves the default. The
  // machine's key counts only when the user's key has no value.
  const Case cases[] = {
      {nullptr, nullptr, false, false}, {nullptr, nullptr, true, true},  {"TRUE", "FALSE", false, true},
      {nullptr, "TRUE", false, true},   {"FALSE", "TRUE", false, false}, {"FALSE", nullptr, true, false},
      {"Fast", nullptr, true, false},   {"yes", nullptr, true, true},    {"yes", nullptr, false, false},
      {"true", nullptr, false, false},  {"", nullptr, true, true},       {"", "TRUE", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user ? c.user : "-") + "/" + (c.machine ? c.machine : "-") +
                 (c.byDefault ? " on" : " off"));
    clearSetting("SomeFlag");
    if (c.user != nullptr) setUserSetting("SomeFlag", c.user);
    if (c.machine != nullptr) setMachineSetting("SomeFlag", c.machine);
    EXPECT_EQ(qlkx::ReadConfigFlag(info, "SomeFlag", c.byDefault), c.on);
  }

  // Numbers by their form; missing or unreadable ones are nothing.
  using qlkx::Setting;
  // This setting is read as hexadecimal with or without the 0x prefix, so "0x12" is 18.
  setUserSetting("OverlayBackColor", "ff00aa");
  EXPECT_EQ(qlkx::readNumber(info, Setting::OverlayBackColor), 0xFF00AAu);
  setUserSetting("OverlayBackColor", "0x12");
  EXPECT_EQ(qlkx::readNumber(info, Setting::OverlayBackColor), 0x12u);
  setUserSetting("OverlayBackColor", "zz");
  EXPECT_EQ(qlkx::readNumber(info, Setting::OverlayBackColor), std::nullopt);
  const DWORD gamma = 250;
  writeSetting(HKEY_CURRENT_USER, kUserSettings, "GammaRed", REG_DWORD, &gamma, sizeof gamma);
  EXPECT_EQ(qlkx::readNumber(info, Setting::GammaRed), 250u);
  EXPECT_EQ(qlkx::readNumber(info, Setting::GammaGreen), std::nullopt);
  // NUM_GA is read into 12 bytes: a longer text is cut to 11 characters.
  setUserSetting("NUM_GA", "000000000003");
  // The text has twelve characters; the cut keeps its eleven zeros and drops the 3, so the result
  // is 0 and not 3.
  EXPECT_EQ(qlkx::readNumber(info, Setting::NumGa), 0u);
}

TEST_F(ImageEntryTest, EachBoardKeepsItsOwnState) {
  restartDriver(2, linkedHelperTable());
  DHPDEV first = openBound(k1280x1024x8, 0);
  DHPDEV second = openBound(k1600x1200x32, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two PDEVs on one record would make the comparisons of separate state below meaningless.
  ASSERT_NE(&recordOf(first), &recordOf(second));
  EXPECT_EQ(kx(first).record, &recordOf(first));
  EXPECT_EQ(kx(second).record, &recordOf(second));
  EXPECT_EQ(infoOf(first).hardwareVariant, 10u);
  EXPECT_EQ(infoOf(second).hardwareVariant, 13u);
  // A register write on the second board's surface reaches that board.
  hw(0).clearLog();
  hw(1).clearLog();
  // The input of this escape is a register offset followed by the value to write.
  const std::uint32_t write[] = {0x500000, 0x77};
  EXPECT_EQ(escapeWith(second, 17002, write, sizeof write, nullptr, 0), 1u);
  EXPECT_EQ(valuesWritten(0x500000, 1), std::vector<std::uint32_t>{0x77});
  EXPECT_TRUE(valuesWritten(0x500000, 0).empty());
  // A mode change of one board leaves the other's alone.
  deviceOf(first).ops.setMode(&deviceOf(first), 0x0105);
  // The code moves from 10 to 12, the value that the mode table above gives for 1600x1200x8 with
  // texture units.
  EXPECT_EQ(infoOf(first).hardwareVariant, 12u);
  EXPECT_EQ(infoOf(second).hardwareVariant, 13u);
}

class ModeChangeTest : public ImageEntryTest {
 protected:
  // Clears the log first, so the checks that follow see the writes of this one mode change.
  void setMode(DHPDEV pdev, ULONG word) {
    hw().clearLog();
    deviceOf(pdev).ops.setMode(&deviceOf(pdev), word);
  }
};

TEST_F(ModeChangeTest, EngineResetSetsTheEngineUpAgainAndReprogramsTheWindowIdentifiers) {
  DHPDEV pdev = openBound(k1024x768x32);
  BoardInfo& info = infoOf(pdev);
  // Two windows hold slots 6 (8-8-8) and 9 (4-4-4 stereo).
  info.windowIdSlots[6] = qlkx::kSlotInUse | qlkx::kSlot888;
  info.windowIdSlots[9] = qlkx::kSlotInUse | qlkx::kSlot444 | qlkx::kSlotStereo;
  info.windowIdSlots[11] = qlkx::kSlot888;  // not in use

  // A descriptor that holds the upper half of block 5.
  qlkx::TextureTables& tables = *kx(pdev).textures.tables;
  // Builds by hand the links that a resident texture has: the descriptor marks block 5 in its
  // upper-half mask, the block's upper 16 bits name descriptor 200, and the free count drops by
  // one. The three have to agree, or the eviction could not restore them.
  auto holdBlock = [&] {
    tables.descriptors[200].occupancy = 1;
    tables.descriptors[200].patterns[0] = 1;
    tables.descriptors[200].blockCount = 1;
    tables.descriptors[200].upperBlocks[0] = 1u << 5;
    tables.blocks.halves[5] = (200u << 4) << 16 | 0xFFFF;
    --tables.blocks.freeHalves;
  };
  holdBlock();
  // Adds back the half just taken, giving the count that eviction must restore.
  const std::uint32_t freeHalves = tables.blocks.freeHalves + 1;

  hw().poke(0xA41000, 0x2);  // the engine was reset
  setMode(pdev, 0x0108);
  EXPECT_EQ(valuesWritten(0x643C00).size(), 1u);
  // A slot's register lies at 0x921200 plus four times its number, with a second word 0x100
  // higher: slot 6 is 0x921218 and slot 9 is 0x921224. Slot 11 would be 0x92122C, which stays
  // unwritten because the slot is not in use.
  EXPECT_EQ(valuesWritten(0x921218), std::vector<std::uint32_t>{0x170});
  EXPECT_EQ(valuesWritten(0x921224), std::vector<std::uint32_t>{0x218});
  EXPECT_EQ(valuesWritten(0x921318), std::vector<std::uint32_t>{2});
  EXPECT_EQ(valuesWritten(0x921324), std::vector<std::uint32_t>{2});
  EXPECT_TRUE(valuesWritten(0x92122C).empty());
  // Every texture was evicted: the descriptor let its block go.
  EXPECT_EQ(tables.descriptors[200].blockCount, 0u);
  // 0xFFFF marks a free half, so all ones means that both halves of the block are free.
  EXPECT_EQ(tables.blocks.halves[5], 0xFFFFFFFFu);
  EXPECT_EQ(tables.blocks.freeHalves, freeHalves);
  EXPECT_EQ(info.hardwareVariant, 11u);
  // Takes the block again, so the next mode change has something it could wrongly evict.
  holdBlock();

  // Without a reset only the display tables are set up again; an 8-bpp mode
  // has fewer slots.
  setMode(pdev, 0x0102);
  // The reset bit is not poked again, so the absence of writes also shows that the earlier reset
  // was used up.
  EXPECT_TRUE(valuesWritten(0x643C00).empty());
  EXPECT_TRUE(valuesWritten(0x921218).empty());
  EXPECT_EQ(tables.descriptors[200].blockCount, 1u) << "textures stay without an engine reset";
  EXPECT_EQ(valuesWritten(0x800140), std::vector<std::uint32_t>{67});
  EXPECT_EQ(info.hardwareVariant, 10u);

  // Without texture units the variant code keeps the entry's value.
  setTextureUnits(0);
  hw().poke(0xA41000, 0x2);
  setMode(pdev, 0x0108);
  EXPECT_EQ(kx(pdev).textures.units, 1u) << "the units are learnt once";
  // Changing the knob had no effect on the learnt count, so the test clears the count itself to
  // reach the case without units.
  kx(pdev).textures.units = 0;
  setMode(pdev, 0x0108);
  // The same mode word gives 11 with a unit; without one the extra 1 is missing, as in the table
  // row for 1280x1024x32 with no units.
  EXPECT_EQ(info.hardwareVariant, 10u);
}

TEST_F(ModeChangeTest, TilesAreGivenBackBeforeTheyAreAskedForAgain) {
  setUserSetting("ACCUM_AUTO_RETURN", "TRUE");
  DHPDEV pdev = openBound(k1024x768x32);
  const qlkx::TextureTables& tables = *kx(pdev).textures.tables;
  ASSERT_EQ(kx(pdev).accumulationTiles, 12u);
  // Taken while the tiles are held, so a second allocation without a release would show as a lower
  // count.
  const std::uint32_t freeHalves = tables.blocks.freeHalves;
  // Covers both ways through a mode change: after an engine reset, which evicts the textures, and
  // without one, where they stay resident.
  for (const bool reset : {true, false}) {
    if (reset) hw().poke(0xA41000, 0x2);
    setMode(pdev, 0x0108);
    EXPECT_EQ(kx(pdev).accumulationTiles, 12u);
    // One accumulation texture, with as many blocks as before.
    std::size_t records = 0;
    for (const qlkx::TextureRecord* head : tables.buckets) {
      // Accumulation textures belong to no process, so the owner id picks them out while each
      // bucket's chain is walked.
      for (const qlkx::TextureRecord* r = head; r != nullptr; r = r->next) records += r->processId == qlkx::kNoProcess;
    }
    EXPECT_EQ(records, 1u);
    EXPECT_EQ(tables.blocks.freeHalves, freeHalves);
  }
}

}  // namespace
}  // namespace qltest
