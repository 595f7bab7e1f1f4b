// Power states: the supported states of the adapter and the monitor, the
// registers a change writes, and the engine's register state saved before
// the board loses its power and restored when it comes back.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "miniport/talvor_engine_state.h"
#include "miniport_fixture.h"
#include "qlp/limits.h"

namespace {

using qltest::MiniportTest;
namespace board = qlp::board;

constexpr ULONG kAdapter = 0xFFFFFFFF;
constexpr ULONG kMonitor = 1;
// The status with which getPower turns down a state it knows but does not support. An unknown
// state gets ERROR_INVALID_PARAMETER instead, and setPower carries out even the states refused
// here.
constexpr VP_STATUS kRefused = 1164;
constexpr std::uint32_t kModeControl = 0x800044;
constexpr std::uint32_t kMonitorPower = 0x80004C;
constexpr std::uint32_t kEngineControl = 0xA41000;

// Drives power requests against a simulated board and judges them by its access log and register
// contents. The usual path is to poke values, send the adapter down, clear the log, bring the
// adapter up and compare. The order matters: the log holds both directions unless it is cleared
// between them, and reading the reset flag also clears it.
class PowerTest : public MiniportTest {
 protected:
  // As the platform asks: the state queried, then set; the board loses its
  // power behind an adapter that went Off or into Hibernate.
  static VP_STATUS request(ULONG child, VIDEO_POWER_STATE state, unsigned boardIndex = 0) {
    return qlp::requestVideoPower(device(boardIndex).handle, child, state);
  }

  static board::Board& hw(unsigned index = 0) { return board::machine().board(index); }

  // The CPU's writes to one register since the log was cleared.
  static std::vector<std::uint32_t> writesTo(std::uint32_t r, unsigned index = 0) {
    // Keeps the order and the repeats of the log, so a caller can compare a whole sequence, pick
    // the first or last write, or count them. An empty result means the register was not written.
    std::vector<std::uint32_t> values;
    for (const board::LogEntry& e : hw(index).log()) {
      if (e.access == board::Access::Write && e.offset == r) values.push_back(e.value);
    }
    return values;
  }

  static std::uint8_t resetFlag(unsigned index = 0) {
    // Starts at a value that is neither 0 nor 1, so a query that leaves the output alone cannot
    // pass for a real answer.
    std::uint8_t flag = 0xFF;
    EXPECT_EQ(query(IOCTL_QL_TEST_AND_CLEAR_RESET_FLAG, flag, index).status, NO_ERROR);
    return flag;
  }

  // The registers the save reads, learnt from a first round trip.
  std::vector<std::uint32_t> learnSavedRegisters() {
    // With the log emptied here and read before the wake below, only the reads of the power-down
    // are collected. A read made for some other purpose than saving is collected too, which is one
    // reason the callers also need notRestoredInPlace.
    hw().clearLog();
    EXPECT_EQ(request(kAdapter, VideoPowerHibernate), NO_ERROR);
    // A set drops repeated reads and sorts the offsets; the sorted order is what later lets a test
    // use binary_search on the returned vector.
    std::set<std::uint32_t> read;
    for (const board::LogEntry& e : hw().log()) {
      if (e.access == board::Access::Read) read.insert(e.offset);
    }
    EXPECT_EQ(request(kAdapter, VideoPowerOn), NO_ERROR);
    // The wake has raised the flag. Taking it here leaves it at 0, so a test that calls this
    // helper can tell its own wake from this one.
    EXPECT_EQ(resetFlag(), 1);
    return {read.begin(), read.end()};
  }

  // The shift binds tighter than the XOR, so only the top digit depends on the board. Offset
  // 0xAC1000 gives 0x51AC1000 on board 0 and 0x41AC1000 on board 1. Different offsets give
  // different values, so a word restored to the wrong register or the wrong board shows up.
  static std::uint32_t pattern(std::uint32_t r, unsigned index) { return 0x51000000u ^ r ^ index << 28; }
};

// The registers a restore does not write back from their own saved words:
// those saved only, the unit areas and lists 9 to 11 (written back as
// texture-unit records, or whole in mode 2 only), list 7's first word (it
// goes to 0x901204), the result register, and the geometry run's words that
// the restore writes twice from words 128 to 135, with the engine status
// and the mode control the enable writes.
std::set<std::uint32_t> notRestoredInPlace() {
  using namespace qlengine;
  // Single registers that belong to none of the groups added below. Leaving a register out of this
  // set makes the restore tests demand its old value at its old address.
  std::set<std::uint32_t> out = {0xA41400, kModeControl, 0xD2201C, 0xA41900, 0xAA0404, 0xA43038, 0xA4303C, 0xA43040};
  auto add = [&](std::span<const RegGroup> groups) {
    for (const RegGroup& g : groups) {
      // A group is a run of consecutive 32-bit registers, so a group of 3 read at R adds R, R + 4
      // and R + 8.
      for (std::uint32_t i = 0; i < g.count; ++i) out.insert(g.read + 4 * i);
    }
  };
  // Covers 32 words, from 0xA43100 to 0xA4317C.
  for (std::uint32_t i = 0; i < 32; ++i) out.insert(0xA43100 + 4 * i);
  out.insert(kG6[0].read);
  // Only the tail of this list is left out; the entries before kG8Restored stay under test. One
  // register is added for each entry, without expanding a count as add does.
  for (std::size_t i = kG8Restored; i < kG8Last; ++i) out.insert(kG8[i].read);
  add(kG9);
  add(kG10);
  for (std::size_t bank = 0; bank < kBanks; ++bank) {
    add(bankGroups(bank));
    for (int d : kBankSecondOrder) {
      // The shared word is skipped here, so this loop does not exclude it from the comparison.
      if (d != kBankSharedWord) out.insert(bankSecondRegister(bank, d));
    }
  }
  for (std::uint32_t word = 120; word < kGeometryRunWords; ++word) out.insert(kGeometryRun + 4 * word);
  return out;
}

// Runs the whole state table under three forms of the SupportStandby value. For each state it
// checks the answer to the query apart from the effect of the set, since a refused state can still
// be set. Monitor and adapter requests must each write their own register and leave the other's
// alone.
TEST_F(PowerTest, SupportedStatesAndTheRegistersEachStateWrites) {
  struct Expect {
    ULONG state;
    VP_STATUS adapter;        // without SupportStandby
    VP_STATUS monitor;        // no monitor block read
    std::uint32_t monitorValue;
    bool adapterLow;          // 0x800044 bit 14
  };
  // The monitor value climbs from 12 for On to 15 for Off, and Hibernate writes 12 again, the same
  // as On. Hibernate likewise leaves the adapter bit clear, although it is a deeper state than
  // Suspend.
  const Expect table[] = {
      {VideoPowerOn, NO_ERROR, NO_ERROR, 12, false},
      {VideoPowerStandBy, NO_ERROR, kRefused, 13, true},
      {VideoPowerSuspend, NO_ERROR, kRefused, 14, true},
      {VideoPowerOff, kRefused, NO_ERROR, 15, true},
      {VideoPowerHibernate, NO_ERROR, NO_ERROR, 12, false},
  };
  // The cast gives all three elements one type; a bare nullptr beside string literals would stop
  // the compiler from deducing the list. A missing value is expected to act like FALSE.
  for (const char* standby : {"TRUE", "FALSE", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(standby != nullptr ? standby : "missing");
    // The driver is stopped before the knobs and the registry value change, so that the start
    // below runs with the new settings.
    stop();
    board::CompanionKnobs knobs;
    knobs.monitor = false;
    board::machine().companion()->setKnobs(knobs);
    if (standby != nullptr) {
      setText(HKEY_LOCAL_MACHINE, qltest::kDeviceKey, "SupportStandby", standby);
    } else {
      deleteValue(HKEY_LOCAL_MACHINE, qltest::kDeviceKey, "SupportStandby");
    }
    ASSERT_EQ(start(), NO_ERROR);
    const bool offAccepted = standby != nullptr && standby[0] == 'T';
    for (const Expect& e : table) {
      SCOPED_TRACE(e.state);
      // Off is the one state whose answer depends on the setting: kRefused from the table becomes
      // NO_ERROR under TRUE. The other rows hold for all three forms.
      const VP_STATUS adapter = e.state == VideoPowerOff && offAccepted ? NO_ERROR : e.adapter;
      EXPECT_EQ(getPower(kAdapter, e.state), adapter);
      EXPECT_EQ(getPower(kMonitor, e.state), e.monitor);

      hw().clearLog();
      EXPECT_EQ(setPower(kMonitor, e.state), NO_ERROR);
      // Comparing with a one-element vector also proves that the register is written exactly once.
      EXPECT_EQ(writesTo(kMonitorPower), std::vector<std::uint32_t>{e.monitorValue});
      EXPECT_TRUE(writesTo(kModeControl).empty());

      hw().clearLog();
      EXPECT_EQ(setPower(kAdapter, e.state), NO_ERROR);
      const std::vector<std::uint32_t> mode = writesTo(kModeControl);
      ASSERT_FALSE(mode.empty());
      // Only the first write is judged, because a change may write this register more than once.
      // Mask 0x4000 is bit 14.
      EXPECT_EQ((mode.front() & 0x4000) != 0, e.adapterLow);
      EXPECT_TRUE(writesTo(kMonitorPower).empty());
      // Brings the adapter back to On, so that each row starts from the same state instead of from
      // the one before.
      EXPECT_EQ(setPower(kAdapter, VideoPowerOn), NO_ERROR);
    }
    // Unknown children and states.
    for (ULONG state : {0u, 6u, 9u}) {
      // On to Hibernate are 1 to 5 in the platform's enumeration, so 0 lies just below the
      // accepted range and 6 just above it.
      EXPECT_EQ(getPower(kAdapter, state), static_cast<VP_STATUS>(ERROR_INVALID_PARAMETER)) << state;
    }
    EXPECT_EQ(getPower(7, VideoPowerOn), static_cast<VP_STATUS>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(setPower(7, VideoPowerOn), static_cast<VP_STATUS>(ERROR_INVALID_PARAMETER));
    // A state the monitor does not know writes 12 and counts as On.
    hw().clearLog();
    EXPECT_EQ(setPower(kMonitor, 9), NO_ERROR);
    EXPECT_EQ(writesTo(kMonitorPower), std::vector<std::uint32_t>{12});
  }
}

// Fills each saved register with its own pattern, takes the adapter down and up, and compares.
// Hibernate and Off run the same engine checks but differ in the companion VGA, which keeps its
// contents through Hibernate and is cleared and programmed again around Off.
TEST_F(PowerTest, OffAndHibernateRestoreTheEngineAcrossThePowerLoss) {
  struct Case {
    VIDEO_POWER_STATE down;
    bool companionProgrammed;  // enable flags 2; flags 3 leave it alone
  };
  const std::set<std::uint32_t> excluded = notRestoredInPlace();
  for (const Case c : {Case{VideoPowerHibernate, false}, Case{VideoPowerOff, true}}) {
    SCOPED_TRACE(c.down);
    stop();
    // The request helper queries a state before it sets it, and Off is refused by the query unless
    // this value is TRUE.
    setText(HKEY_LOCAL_MACHINE, qltest::kDeviceKey, "SupportStandby", "TRUE");
    ASSERT_EQ(start(), NO_ERROR);
    const std::vector<std::uint32_t> saved = learnSavedRegisters();

    // Every register of the shared groups is among them.
    for (std::span<const qlengine::RegGroup> groups :
         {std::span<const qlengine::RegGroup>(qlengine::kG1), std::span<const qlengine::RegGroup>(qlengine::kG4),
          std::span<const qlengine::RegGroup>(qlengine::kG7), std::span<const qlengine::RegGroup>(qlengine::kG11),
          std::span<const qlengine::RegGroup>(qlengine::kG14)}) {
      for (const qlengine::RegGroup& g : groups) {
        // Looks up the last register of each group, so a save that stopped short of the group's
        // full count would fail here.
        EXPECT_TRUE(std::binary_search(saved.begin(), saved.end(), g.read + 4 * (g.count - 1))) << std::hex << g.read;
      }
    }

    for (std::uint32_t r : saved) hw().poke(r, pattern(r, 0));
    std::map<std::uint32_t, std::uint32_t> before;
    // Read back in a second pass, once all the pokes are done. The expected value is what the
    // board then holds, which need not be the raw pattern.
    for (std::uint32_t r : saved) before[r] = hw().peek(r);
    board::CompanionVga& vga = *board::machine().companion();
    board::machine().writePort(0x3C2, 1, 0x12);
    // Shows that the flag is down before the power-down, so the 1 read after the wake must come
    // from that wake.
    EXPECT_EQ(resetFlag(), 0);

    ASSERT_EQ(request(kAdapter, c.down), NO_ERROR);
    // Proves that the power was really lost. If the board kept its registers, the comparisons
    // below would pass even with no restore at all.
    EXPECT_EQ(hw().peek(0xAC1000), 0u) << "the board kept its registers";
    EXPECT_EQ(vga.miscOutput(), c.down == VideoPowerOff ? 0x00 : 0x12);
    ASSERT_EQ(request(kAdapter, VideoPowerOn), NO_ERROR);

    std::size_t checked = 0;
    for (std::uint32_t r : saved) {
      if (excluded.count(r) != 0) continue;
      EXPECT_EQ(hw().peek(r), before[r]) << std::hex << r;
      ++checked;
    }
    // Guards against an empty comparison: if the learnt list shrank or the exclusions grew too
    // far, the loop above would pass while checking little.
    EXPECT_GT(checked, 400u);
    // This word is saved from one address and written back to another, so it is checked at its
    // target instead of in the loop.
    EXPECT_EQ(hw().peek(qlengine::kG6FirstTarget), before[qlengine::kG6[0].read]);
    EXPECT_EQ(hw().peek(kEngineControl) & 3, 3u);
    EXPECT_EQ(resetFlag(), 1);
    // The second read gives 0 because the first one cleared the flag.
    EXPECT_EQ(resetFlag(), 0);

    if (c.companionProgrammed) {
      EXPECT_EQ(vga.miscOutput(), 0x67);
      const std::uint8_t attributes[] = {0x00, 0x02, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                         0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
      // The array position is the register index. The index is streamed as an int because a
      // std::uint8_t would print as a character.
      for (std::uint8_t i = 0; i < std::size(attributes); ++i) EXPECT_EQ(vga.attribute(i), attributes[i]) << int{i};
      const std::uint8_t crtc[] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
                                   0x00, 0x01, 0xE0, 0x9C, 0xAE, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF, 0x19};
      for (std::uint8_t i = 0; i < std::size(crtc); ++i) EXPECT_EQ(vga.crtc(i), crtc[i]) << int{i};
      const std::uint8_t sequencer[] = {0x00, 0x03, 0x00, 0x00, 0x02};
      for (std::uint8_t i = 0; i < std::size(sequencer); ++i) EXPECT_EQ(vga.sequencer(i), sequencer[i]) << int{i};
    } else {
      EXPECT_EQ(vga.miscOutput(), 0x12);
    }
  }
}

// The registers are learnt on board 0 and used for both, while the patterns differ by board.
TEST_F(PowerTest, TwoBoardsKeepTheirOwnSavedState) {
  board::MachineConfig config;
  config.boards = 2;
  board::setMachineConfig(config);
  ASSERT_EQ(start(), NO_ERROR);
  const std::vector<std::uint32_t> saved = learnSavedRegisters();
  const std::set<std::uint32_t> excluded = notRestoredInPlace();
  std::map<std::uint32_t, std::uint32_t> before[2];
  for (unsigned index : {0u, 1u}) {
    for (std::uint32_t r : saved) hw(index).poke(r, pattern(r, index));
    for (std::uint32_t r : saved) before[index][r] = hw(index).peek(r);
  }
  // Both boards go down before either comes back. If they shared one save area, board 1's save
  // would overwrite board 0's, and board 0 would wake with patterns starting with 4 instead of 5.
  ASSERT_EQ(request(kAdapter, VideoPowerHibernate, 0), NO_ERROR);
  ASSERT_EQ(request(kAdapter, VideoPowerHibernate, 1), NO_ERROR);
  ASSERT_EQ(request(kAdapter, VideoPowerOn, 0), NO_ERROR);
  ASSERT_EQ(request(kAdapter, VideoPowerOn, 1), NO_ERROR);
  for (unsigned index : {0u, 1u}) {
    for (std::uint32_t r : saved) {
      if (excluded.count(r) == 0) {
        EXPECT_EQ(hw(index).peek(r), before[index][r]) << index << " " << std::hex << r;
      }
    }
  }
}

// The saved mode and configuration words choose the unit areas written back
// before the base area; each area shows by its first word, written to
// 0xC80C00.
TEST_F(PowerTest, PerUnitRestoreWritesTheAreasTheModeChooses) {
  // Tags poked into the first word of each area, so that the values written on wake spell out
  // which areas were chosen and in what order. Units 0 to 3 carry 0xA0 to 0xA3.
  constexpr std::uint32_t kBase = 0xB9;
  constexpr std::uint32_t kExtra = 0xBA;
  struct Case {
    std::uint32_t mode;
    std::uint32_t s;  // configuration bits 26-27
    bool c;           // bit 23
    std::uint32_t k;  // bits 24-25
    std::vector<std::uint32_t> areas;
    bool wholeLists = false;
  };
  // The areas are compared as a sequence, so order counts: mode 5 with s = 1 must write unit 2
  // before unit 0. The base area comes last in each row, and it stands alone where the mode
  // chooses no other area.
  const Case cases[] = {
      {1, 2, false, 0, {0xA0, 0xA1, kBase}},
      {4, 0, false, 0, {kBase}},
      {7, 3, true, 0, {0xA0, 0xA1, 0xA2, kBase}},
      {2, 0, true, 1, {0xA1, kBase}, true},
      {2, 2, false, 0, {0xA0, kBase}, true},
      {2, 2, true, 0, {kBase}},
      {3, 1, false, 0, {0xA0, kBase}},
      {3, 0, false, 0, {0xA1, kBase}},
      {3, 0, true, 0, {kBase}},
      {5, 2, true, 0, {0xA0, 0xA1, kBase}},
      {5, 0, false, 0, {0xA1, 0xA2, kBase}},
      {5, 1, false, 0, {0xA2, 0xA0, kBase}},
      {5, 3, false, 0, {0xA0, 0xA1, kBase}},
      {6, 1, false, 0, {kExtra, 0xA2, kBase}},
      {9, 2, true, 0, {kExtra, 0xA1, kBase}},
      {6, 0, false, 0, {kBase}},
      {8, 1, true, 0, {0xA0, kBase}},
      {8, 0, false, 0, {0xA3, 0xA2, kBase}},
      {8, 1, false, 0, {0xA3, 0xA2, 0xA0, kBase}},
      {8, 2, true, 0, {0xA0, 0xA1, 0xA3, kBase}},
      {8, 3, false, 0, {0xA0, 0xA1, kBase}},
      {8, 0, true, 0, {kBase}},
      {10, 3, true, 0, {kBase}},
  };
  ASSERT_EQ(start(), NO_ERROR);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " s " << c.s << " c " << c.c << " k " << c.k);
    // The tags are poked afresh for each case, because the wake of the previous case has written
    // to the board since.
    for (std::uint32_t unit = 0; unit < qlengine::kBanks; ++unit) hw().poke(qlengine::kBankBases[unit], 0xA0 + unit);
    hw().poke(qlengine::kG9[0].read, kBase);
    hw().poke(qlengine::kG10[0].read, kExtra);
    hw().poke(qlengine::kTextureMode, c.mode);
    // For s = 2 with c and k clear the word is 0x08000000; for s = 0 with c set and k = 1 it is
    // 0x01800000.
    hw().poke(qlengine::kTextureConfig, c.s << 26 | (c.c ? 1u : 0u) << 23 | c.k << 24);
    ASSERT_EQ(request(kAdapter, VideoPowerHibernate), NO_ERROR);
    // Cleared after the power-down, so that only the writes of the wake are compared.
    hw().clearLog();
    ASSERT_EQ(request(kAdapter, VideoPowerOn), NO_ERROR);
    EXPECT_EQ(writesTo(0xC80C00), c.areas);
    // Lists 9 and 11 go back to their own registers in mode 2 only.
    EXPECT_EQ(writesTo(qlengine::kG10[0].write), c.wholeLists ? std::vector<std::uint32_t>{kExtra}
                                                              : std::vector<std::uint32_t>{});
  }
}

TEST_F(PowerTest, UnitAreaFlagsChooseTheRegistersOfEachPiece) {
  // Unit 0's area under mode 1 with one unit, each choice taken one way and
  // then the other; its words show by values of their own.
  constexpr std::uint32_t kWord14 = 0xE14;  // to 0xC80C34 when near, else word 15 to 0xC80C38
  constexpr std::uint32_t kWord15 = 0xE15;
  constexpr std::uint32_t kWord42 = 0xE42;  // the fourth word to 0xCA3100 when wide
  constexpr std::uint32_t kWord51 = 0xE51;  // the fourth word to 0xCA3200 when wide
  struct Case {
    std::uint32_t config;
    bool near;
    bool wideMiddle;
    std::uint32_t enable;
    bool wideTail;
  };
  // Bit 26 alone sets s to 1, which selects a single unit. The second word is 0x84222200: the same
  // bit 26 plus unit 0's bits 31, 21, 17, 13 and 9. These are flipped together, so this test shows
  // their joint effect and not which bit drives which piece.
  const Case cases[] = {
      {1u << 26, true, false, 0, false},
      {1u << 26 | 1u << 13 | 1u << 9 | 1u << 21 | 1u << 31 | 1u << 17, false, true, 1, true},
  };
  // Searches all the writes to a register, because the base area can write the same one with a
  // value of its own. This works only while the marker words are distinct from anything else
  // written there.
  auto wrote = [](std::uint32_t r, std::uint32_t value) {
    const std::vector<std::uint32_t> values = writesTo(r);
    return std::find(values.begin(), values.end(), value) != values.end();
  };
  ASSERT_EQ(start(), NO_ERROR);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.config);
    hw().poke(0xC80C34, kWord14);
    hw().poke(0xC80C38, kWord15);
    hw().poke(qlengine::bankSecondRegister(0, 7), kWord42);
    hw().poke(qlengine::bankSecondRegister(0, 3), kWord51);
    hw().poke(qlengine::kTextureMode, 1);
    hw().poke(qlengine::kTextureConfig, c.config);
    ASSERT_EQ(request(kAdapter, VideoPowerHibernate), NO_ERROR);
    hw().clearLog();
    ASSERT_EQ(request(kAdapter, VideoPowerOn), NO_ERROR);
    EXPECT_EQ(wrote(0xC80C34, kWord14), c.near);
    EXPECT_EQ(wrote(0xC80C38, kWord15), !c.near);
    // Offset 0x0C past 0xCA3100 is the fourth word of that run, which a narrow write does not
    // reach; 0xCA320C is the same word of the next run.
    EXPECT_EQ(wrote(0xCA310C, kWord42), c.wideMiddle);
    EXPECT_EQ(wrote(0xCA320C, kWord51), c.wideTail);
    // The unit's area is written before the base area, so the first write is the unit's.
    EXPECT_EQ(writesTo(0xCA0400).front(), c.enable);
  }
}

TEST_F(PowerTest, EachUnitTakesItsOwnBitOfEveryFlagGroup) {
  // Unit u owns bit (top - u) of each four-bit group of the configuration
  // word: enable 31-28, first near 13-10. Modes 5 and 8 with s = 0 and c
  // clear write units 1, 2 and units 3, 2 before the base area.
  struct Case {
    std::uint32_t mode;
    std::uint32_t config;
    std::vector<std::uint32_t> enables;  // 0xCA0400 of the two units
    std::vector<std::uint32_t> pieces;   // 0xC80C34 (near) or 0xC80C38
  };
  // In the first row bit 30 is 31 - 1 and bit 12 is 13 - 1, both unit 1's. Unit 1 is written
  // first, so it shows enable 1 and 0xC80C38, while unit 2 shows 0 and 0xC80C34. Mode 8 writes
  // unit 3 first, and its bits are 28 and 10.
  const Case cases[] = {
      {5, 1u << 30 | 1u << 12, {1, 0}, {0xC80C38, 0xC80C34}},
      {5, 1u << 29 | 1u << 11, {0, 1}, {0xC80C34, 0xC80C38}},
      {8, 1u << 28 | 1u << 10, {1, 0}, {0xC80C38, 0xC80C34}},
      {8, 1u << 29 | 1u << 11, {0, 1}, {0xC80C34, 0xC80C38}},
      {8, 1u << 31 | 1u << 13, {0, 0}, {0xC80C34, 0xC80C34}},  // unit 0's bits only
  };
  ASSERT_EQ(start(), NO_ERROR);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " config " << std::hex << c.config);
    hw().poke(qlengine::kTextureMode, c.mode);
    hw().poke(qlengine::kTextureConfig, c.config);
    ASSERT_EQ(request(kAdapter, VideoPowerHibernate), NO_ERROR);
    hw().clearLog();
    ASSERT_EQ(request(kAdapter, VideoPowerOn), NO_ERROR);
    std::vector<std::uint32_t> pieces;
    // Walks the log directly, because two separate calls of writesTo would lose the order between
    // the two registers.
    for (const board::LogEntry& e : hw().log()) {
      if (e.access == board::Access::Write && (e.offset == 0xC80C34 || e.offset == 0xC80C38)) {
        pieces.push_back(e.offset);
      }
    }
    const std::vector<std::uint32_t> enables = writesTo(0xCA0400);
    // Must hold before the first two elements are sliced off below; with fewer writes the
    // iterators would run past the end. The third write belongs to the base area and is not
    // compared.
    ASSERT_EQ(enables.size(), 3u) << "two units and the base area";
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(std::vector<std::uint32_t>(enables.begin(), enables.begin() + 2), c.enables);
    EXPECT_EQ(std::vector<std::uint32_t>(pieces.begin(), pieces.begin() + 2), c.pieces);
  }
}

TEST_F(PowerTest, SuspendWakesWithoutResetOrRestore) {
  ASSERT_EQ(start(), NO_ERROR);
  hw().poke(0xAC1000, 0x1234);
  // Cleared once before both requests, so the checks below cover the way down as well as the way
  // up.
  hw().clearLog();
  ASSERT_EQ(request(kAdapter, VideoPowerSuspend), NO_ERROR);
  ASSERT_EQ(request(kAdapter, VideoPowerOn), NO_ERROR);
  EXPECT_TRUE(writesTo(0xAC1000).empty());
  // Engine control may be written or not; what counts is that no write sets bit 8.
  for (std::uint32_t value : writesTo(kEngineControl)) EXPECT_EQ(value & 0x100, 0u);
  EXPECT_EQ(hw().peek(kModeControl) & 0x200, 0u);  // enabled with no flag
  EXPECT_EQ(resetFlag(), 0);
}

TEST_F(PowerTest, ColourLookupIsResetOnlyWhenTheTextureStatusAsksForIt) {
  struct Case {
    std::uint32_t statusBits;
    std::size_t entries;
  };
  // Bit 13 asks for the reset and bit 23 cancels it. The two-bit field at bit 16 lets it happen at
  // 0 and 3 and stops it at 2.
  for (const Case c : {Case{1u << 13, 256}, Case{0, 0}, Case{1u << 13 | 1u << 23, 0}, Case{1u << 13 | 2u << 16, 0},
                       Case{1u << 13 | 3u << 16, 256}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.statusBits);
    stop();
    ASSERT_EQ(start(), NO_ERROR);
    // The knobs are read, changed in one field and set again, so the other settings of the board
    // keep their values.
    board::BoardKnobs knobs = hw().knobs();
    knobs.textureStatusBits = c.statusBits;
    hw().setKnobs(knobs);
    ASSERT_EQ(request(kAdapter, VideoPowerHibernate), NO_ERROR);
    hw().clearLog();
    ASSERT_EQ(request(kAdapter, VideoPowerOn), NO_ERROR);
    const std::vector<std::uint32_t> entries = writesTo(0x4E1408);
    EXPECT_EQ(entries.size(), c.entries);
    if (c.entries != 0) {
      // All 256 entries go through one register, so they show as repeated writes to it; the last
      // is 255 << 8, or 0xFF00.
      EXPECT_EQ(entries.back(), 255u << 8);
      EXPECT_EQ(writesTo(0x4E101C).back(), 0u);
    }
  }
}

TEST_F(PowerTest, AnEngineThatStaysBusyIsSavedAndRestoredAnyway) {
  // Short limits make both idle waits give up soon; with the engine stuck, they can end in no
  // other way.
  qlp::setLimit("miniport.powerIdle", 5);
  qlp::setLimit("miniport.enableIdle", 5);
  ASSERT_EQ(start(), NO_ERROR);
  hw().poke(0xAC1000, 0x4321);
  board::BoardKnobs knobs = hw().knobs();
  // Set after the start, so that only the power requests meet the busy engine.
  knobs.engineStuck = true;
  hw().setKnobs(knobs);
  ASSERT_EQ(request(kAdapter, VideoPowerHibernate), NO_ERROR);
  EXPECT_EQ(request(kAdapter, VideoPowerOn), NO_ERROR);
  EXPECT_EQ(hw().peek(0xAC1000), 0x4321u);
  // Shows that the waits did run out, at least twice over the two requests, and that the
  // power-down and wake went on regardless.
  EXPECT_GE(qlp::timeoutCount("miniport.powerIdle"), 2u);
}

}  // namespace
