// The board's register file as the kernel images reach it through the
// accessors: status registers, twins, reset, timers, knobs.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "board_fixture.h"
#include "board_ids.h"
#include "qlp/board/frame_buffer.h"

namespace qltest {
namespace {

using namespace qlp::board;

using RegisterTest = BoardTest;

// What the other tests take as the resting state. A FIFO status of 2072 is just enough for the
// room check: 2072 >> 1 is 1036, less 12 is 1024. Bit 1 of the kick mode is the one that the
// shortKick knob sets.
TEST_F(RegisterTest, StatusRegistersOfAnIdleBoard) {
  EXPECT_EQ(read(reg::kDmaStatus), 0xF010u);
  EXPECT_EQ(read(reg::kEngineStatus), 0u);
  EXPECT_EQ(read(reg::kEngineControl), 0u);
  EXPECT_GE((read(reg::kFifoStatus) >> 1) - 12, 1024u);
  EXPECT_EQ(read(reg::kDmaKickMode) & 2, 0u);
  EXPECT_EQ(read(reg::kBoardIdentity) >> 16, kQlBoardDeviceId);
  EXPECT_EQ(read(reg::kBoardTag), kQlBoardTagM);
}

// Each case starts from default knobs, changes one, and reads one register, so no setting carries
// over to the next case.
TEST_F(RegisterTest, KnobsChangeWhatTheBoardReports) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*set)(BoardKnobs&);
    std::uint32_t offset;
    // Limits the comparison to the bits the knob governs; the rest of the register may hold
    // anything.
    std::uint32_t mask;
    std::uint32_t expected;
  };
  // Under 0x8700 the texture unit count reads as 0x8000 for none, 0x100 for two and 0x300 for
  // three; the default test below expects 0 for one. 0x4E1018 and 0x8E1018 both show this status.
  const Case cases[] = {
      {"FIFO full", [](BoardKnobs& k) { k.fifoFull = true; }, reg::kFifoStatus, 0xFFFFFFFF, 0},
      {"short kick", [](BoardKnobs& k) { k.shortKick = true; }, reg::kDmaKickMode, 2, 2},
      {"board tag", [](BoardKnobs& k) { k.tag = {'L', '=', 'D', 'I'}; }, reg::kBoardTag, 0xFFFFFFFF, kQlBoardTagL},
      {"engine stuck: status", [](BoardKnobs& k) { k.engineStuck = true; }, reg::kEngineStatus, 1u << 24, 1u << 24},
      {"engine stuck: DMA", [](BoardKnobs& k) { k.engineStuck = true; }, reg::kDmaStatus, 0xFF00, 0},
      {"no texture unit", [](BoardKnobs& k) { k.textureUnits = 0; }, 0x4E1018, 0x8000, 0x8000},
      {"two units", [](BoardKnobs& k) { k.textureUnits = 2; }, 0x8E1018, 0x8700, 0x100},
      {"three units", [](BoardKnobs& k) { k.textureUnits = 3; }, 0x4E1018, 0x8700, 0x300},
      {"unit busy", [](BoardKnobs& k) { k.textureStatusBits = 1u << 21; }, 0x4E1018, 1u << 21, 1u << 21},
      {"32 MB of texture memory", [](BoardKnobs& k) { k.textureMemoryMB = 32; }, 0x922008, 0x180000, 0x180000},
      {"no texture memory", [](BoardKnobs& k) { k.textureMemoryMB = 0; }, 0x4E1018, 0x1C0000, 0},
  };
  for (const Case& c : cases) {
    BoardKnobs knobs;
    c.set(knobs);
    board->setKnobs(knobs);
    EXPECT_EQ(read(c.offset) & c.mask, c.expected) << c.name;
  }
}

TEST_F(RegisterTest, DefaultTextureUnitReportsOneUnitWith16MB) {
  EXPECT_EQ(read(0x8E1018) & 0x8700, 0u);
  EXPECT_GE(read(0x4E1018) & 0x1C0000, 0x100000u);
  // What the mode set writes reads back, with the memory fitted in bits 19-20.
  write(0x922008, 0x3C7A000 | 0x180000);
  // The write set both memory bits, yet only bit 19 comes back: the board puts in its own memory
  // size there and keeps the rest as written. 0x3C7A000 has neither bit set, so the two parts
  // don't overlap.
  EXPECT_EQ(read(0x922008), 0x3C7A000u | 0x80000u);
}

// A register can be written at one offset and read at another. The value goes up before each pair,
// from 0x1001 on, so a value left by an earlier pair can't satisfy a later one.
TEST_F(RegisterTest, WritesReadBackThroughTheirTwins) {
  struct Case {
    std::uint32_t written;
    std::uint32_t readAt;
  };
  const Case cases[] = {
      {0xA00808, 0x920808}, {0xA0080C, 0x92080C}, {0xA00818, 0xAC0818}, {0xA00858, 0xAC0858},
      {0xA00404, 0x920404}, {0xE00404, 0x920404}, {0xE00404, 0xD20404}, {0xA00404, 0xE00404},
      {0xE0081C, 0x92081C}, {0xE0081C, 0xD2081C}, {0xA0084C, 0xD2084C}, {0xE0086C, 0x92086C},
      {0xA00850, 0xD20850}, {0xE00410, 0xD00410}, {0xE0040C, 0xD0040C}, {0xE00874, 0xD20874},
      {0xE00908, 0xD20908}, {0xA00904, 0x920904}, {0xE0093C, 0xD2093C}, {0x90040C, 0xA0040C},
      {0x2D4078, 0x254078}, {0x2CB01C, 0x24B01C}, {0x2C9040, 0x249040}, {0x2CB800, 0x24B800},
      {0xE43030, 0xA43030},
  };
  std::uint32_t value = 0x1000;
  for (const Case& c : cases) {
    ++value;
    write(c.written, value);
    EXPECT_EQ(read(c.readAt), value) << std::hex << c.written << " read at " << c.readAt;
  }
  // Neighbours stay apart.
  write(0xA00808, 1);
  // If the two offsets shared storage, this 2 would replace the 1 just written and the next check
  // would fail.
  write(0xA0080C, 2);
  EXPECT_EQ(read(0x920808), 1u);
  EXPECT_EQ(read(0x92080C), 2u);
  EXPECT_EQ(read(0xE00874), read(0xD20874));
  // 0xE00874 and 0xD20874 are twins, but 0xA00874 is not one of them, although 0xA00850 does show
  // at 0xD20850. The pairing goes by register, not by address range.
  write(0xA00874, 0x707);
  EXPECT_NE(read(0xD20874), 0x707u);
}

// A register's first write finds the units that decode it; every later
// write still reaches them.
TEST_F(RegisterTest, EveryWriteReachesTheUnitsThatDecodeTheRegister) {
  struct Case {
    const char* name;
    std::uint32_t written;
    std::uint32_t shownAt;  // the vertex unit's output register that shows it
  };
  const Case cases[] = {
      {"colour", 0xCA2100, 0xEE220C},
      {"normal", 0xCA2084, 0xEE2204},
      {"texture coordinate", 0xCA3044, 0xEE2220},
  };
  for (const Case& c : cases) {
    // Three different values, the floats 0.5, 0.25 and 0.75, so that the second and third writes
    // are seen to arrive and not just the first.
    for (std::uint32_t value : {0x3F000000u, 0x3E800000u, 0x3F400000u}) {
      write(c.written, value);
      EXPECT_EQ(board->peek(c.shownAt), value) << c.name;
    }
  }
  // The frame buffer's colour tables: each data word goes to the next entry.
  write(reg::kColorTableIndex, 5);
  for (std::uint32_t value : {0x111111u, 0x222222u, 0x333333u}) write(reg::kColorTableData, value);
  const auto table = board->frameBuffer().colourTable(0);
  EXPECT_EQ(table[5], 0x111111u);
  EXPECT_EQ(table[6], 0x222222u);
  EXPECT_EQ(table[7], 0x333333u);
}

// resetReads is the number of reads that still show bit 0x100 after it is written. With the stuck
// knob set the bit stays, whatever resetReads says.
TEST_F(RegisterTest, ResetBitClearsItselfUnlessStuck) {
  struct Case {
    unsigned resetReads;
    bool stuck;
    int readsShowingReset;  // -1: never clears
  };
  const Case cases[] = {{0, false, 0}, {2, false, 2}, {5, false, 5}, {2, true, -1}};
  for (const Case& c : cases) {
    BoardKnobs knobs;
    knobs.resetReads = c.resetReads;
    knobs.resetStuck = c.stuck;
    board->setKnobs(knobs);
    write(reg::kEngineControl, 0x100 | 3);
    // Counts the reads that show the bit and gives up at 100, which stands for "never clears" and
    // matches the -1 in the table.
    int shown = 0;
    while (shown < 100 && (read(reg::kEngineControl) & 0x100) != 0) ++shown;
    EXPECT_EQ(shown, c.readsShowingReset < 0 ? 100 : c.readsShowingReset) << c.resetReads;
    EXPECT_EQ(read(reg::kEngineControl) & 3, 3u) << "software flags are kept";
    // Leaves the control register at 0 before the next case sets its own knobs.
    write(reg::kEngineControl, 0);
  }
}

// The mode set's clock check: unpack the count and scale it by the clock
// setting; the result must lie within half a percent of 1,000,000.
std::uint32_t measuredClock(std::uint32_t pll, std::uint32_t b) {
  // The count comes as four bytes with six bits in the top of each, and the shifts close the gaps:
  // 0x04080C10 holds 1, 2, 3 and 4 and gives 1 << 18 | 2 << 12 | 3 << 6 | 4 = 270532. The low two
  // bits of the upper three bytes must be zero, or they are or-ed into the field below.
  const std::uint32_t c = ((((b & 0xFF0000FF) >> 2 | (b & 0xFF0000)) >> 2 | (b & 0xFF00)) >> 2 | (b & 0xFC)) >> 2;
  // Integer arithmetic from left to right, truncating at each division. For 0x411 the factor is 18
  // / 5 * 25 / 90 = 1, so the result is the count itself, apart from rounding.
  return c * ((pll & 0xFF) + 1) / (((pll >> 8) & 0xFF) + 1) * 25 / 90;
}

TEST_F(RegisterTest, TimerGivesTheClockCountTheModeSetExpects) {
  const std::uint32_t targets[] = {0x411, 0x309,  0x408, 0x308, 0x407, 0x708, 0xC11, 0x607, 0x1413,
                                   0xC08, 0x504,  0x503, 0x603, 0x1008, 0x804, 0x803};
  for (std::uint32_t target : targets) {
    // The setting is read back and that value is used for the scaling, as the clock check works
    // from the register. The count is cleared before the timer starts and read after the timer
    // shows 0.
    write(reg::kPixelClock, target | 0x430000);
    const std::uint32_t a = read(reg::kPixelClock);
    write(reg::kClockCount, 0);
    write(reg::kTimer, 1000000);
    EXPECT_EQ(read(reg::kTimer), 0u);
    const std::uint32_t f = measuredClock(a, read(reg::kClockCount));
    EXPECT_GE(f, 995000u) << std::hex << target;
    EXPECT_LE(f, 1005000u) << std::hex << target;
  }
}

TEST_F(RegisterTest, ClockKnobsGiveABadCountOrADeadTimer) {
  write(reg::kPixelClock, 0x430411);
  BoardKnobs knobs;
  // With setting 0x411 the scaling gives this number back exactly, because it divides by 5:
  // 1234565 * 18 / 5 = 4444434, and 4444434 * 25 / 90 = 1234565.
  knobs.clockCount = 1234565;
  board->setKnobs(knobs);
  write(reg::kTimer, 1000000);
  EXPECT_EQ(read(reg::kTimer), 0u);
  EXPECT_EQ(measuredClock(0x430411, read(reg::kClockCount)), 1234565u);

  // A count of 0 does not mean that zero is reported: the board then works out the count from the
  // clock setting, which gives 1000000 below. The stuck timer keeps the value it was loaded with.
  knobs.clockCount = 0;
  knobs.timerStuck = true;
  board->setKnobs(knobs);
  write(reg::kTimer, 1000000);
  EXPECT_EQ(read(reg::kTimer), 1000000u);
  EXPECT_EQ(measuredClock(0x430411, read(reg::kClockCount)), 1000000u);
}

TEST_F(RegisterTest, ScanLineAdvancesThroughDisplayAndBlank) {
  // The display size, each part less one: 768 lines in the high half and 1024 pixels in units of
  // four in the low half, 0x02FF00FF.
  write(0x80005C, (768 - 1) << 16 | (1024 / 4 - 1));
  bool sawDisplay = false;
  bool sawBlank = false;
  std::uint32_t previous = read(reg::kScanLine);
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t now = read(reg::kScanLine);
    // Bits 12 and 13 tell display (2) from blank, and the low 12 bits are the line. Each read must
    // differ from the one before, and 200 reads must pass through both states.
    const std::uint32_t field = (now >> 12) & 3;
    const std::uint32_t line = now & 0xFFF;
    EXPECT_NE(now, previous);
    if (field == 2) {
      sawDisplay = true;
      EXPECT_LT(line, 768u);
    } else {
      sawBlank = true;
      EXPECT_GE(line, 768u);
    }
    previous = now;
  }
  EXPECT_TRUE(sawDisplay && sawBlank);
}

// 0xD22004 selects the result that 0xD2201C shows. At first a write reaches the selected one, so
// results 0 to 2 hold 0x10 to 0x12; after 255 is written to 0xD22000, a single write of 0 clears
// all eight.
TEST_F(RegisterTest, ResultsAreSelectedAndClearedTogether) {
  for (std::uint32_t i = 0; i < 3; ++i) {
    write(0xD22004, i);
    write(0xD2201C, 0x10 + i);
  }
  write(0xD22004, 1);
  EXPECT_EQ(read(0xD2201C), 0x11u);
  write(0xD22000, 255);
  write(0xD2201C, 0);
  for (std::uint32_t i = 0; i < 8; ++i) {
    write(0xD22004, i);
    EXPECT_EQ(read(0xD2201C), 0u) << i;
  }
}

// Parts are numbered from the low end. Byte 2 of 0x11223344 is 0x22 and its upper half is 0x1122;
// storing 0xAB in byte 1 gives 0x1122AB44, and 0xCDEF in the upper half then gives 0xCDEFAB44.
TEST_F(RegisterTest, ByteAndWordAccessesReachPartsOfARegister) {
  write(0xA00820, 0x11223344);
  EXPECT_EQ(READ_REGISTER_UCHAR(reinterpret_cast<volatile UCHAR*>(at(0xA00820)) + 2), 0x22);
  EXPECT_EQ(READ_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(at(0xA00820)) + 1), 0x1122);
  WRITE_REGISTER_UCHAR(reinterpret_cast<volatile UCHAR*>(at(0xA00820)) + 1, 0xAB);
  WRITE_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(at(0xA00820)) + 1, 0xCDEF);
  EXPECT_EQ(read(0xA00820), 0xCDEFAB44u);
  // The busy bit seen through a byte read.
  board->setHold(true);
  put(0, fenceEntry(0, 1));
  kick(0, 64);
  // Byte 3 of the status holds bits 24 to 31, so busy bit 24 reads as 1 here. The hold set before
  // the kick keeps the engine from finishing first.
  EXPECT_EQ(READ_REGISTER_UCHAR(reinterpret_cast<volatile UCHAR*>(at(reg::kEngineStatus)) + 3), 1);
}

TEST_F(RegisterTest, EveryOffsetReadsAValue) {
  // What a user-mode register read may name: any offset of the register file.
  for (std::uint32_t offset : {0x000101u, 0x3FFFFCu, 0x7FFFFEu, 0xFFFFFCu}) {
    // The write goes to the aligned register that contains the offset, so the unaligned read below
    // has a known value to find.
    write(offset & ~3u, 0);
    EXPECT_EQ(board->read32(offset), 0u) << std::hex << offset;
  }
  EXPECT_EQ(board->read32(0x1000000), 0u);   // the screen window, not yet modelled
  EXPECT_EQ(board->read32(0xFFFFFFFE), 0u);  // beyond the BAR
}

TEST_F(RegisterTest, RegisterRangeIsReachedOnlyThroughTheAccessors) {
  auto found = machine->findMapping(const_cast<ULONG*>(at(0xA41000)));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->region, Region::Registers);
  // A mapping that starts inside the BAR addresses from its own start.
  auto* high = static_cast<volatile ULONG*>(machine->map(board->registerBar() + 0xA00000, 0x100000));
  ASSERT_NE(high, nullptr);
  // The pointer counts in ULONGs, so the byte offset is divided by 4. The mapping starts at
  // 0xA00000, which makes this register 0xA00808, read back through its twin.
  WRITE_REGISTER_ULONG(high + 0x808 / 4, 0x5150880);
  EXPECT_EQ(read(0x920808), 0x5150880u);
  EXPECT_TRUE(machine->unmap(const_cast<ULONG*>(high)));
  // Memory that is no register range is plain memory to the accessors.
  ULONG plain = 5;
  WRITE_REGISTER_ULONG(&plain, READ_REGISTER_ULONG(&plain) + 1);
  EXPECT_EQ(plain, 6u);
}

TEST_F(RegisterTest, PlainDereferenceOfTheRegisterRangeFaults) {
  // In this style gtest runs the test again in a fresh process instead of just forking, which
  // suits a program that may have other threads. The volatile pointer keeps the unused read from
  // being dropped.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  volatile ULONG* status = at(reg::kDmaStatus);
  EXPECT_DEATH((void)*status, "");
}

// Each thread has its own block of 16 registers, 0x100 apart, so the final values don't depend on
// how the threads interleave.
TEST_F(RegisterTest, ConcurrentAccessesKeepEveryWrite) {
  constexpr int kThreads = 4;
  constexpr std::uint32_t kWrites = 2000;
  board->clearLog();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      const std::uint32_t offset = 0xB00000 + 0x100 * t;
      for (std::uint32_t i = 0; i < kWrites; ++i) {
        write(offset + 4 * (i % 16), i);
        (void)read(reg::kDmaStatus);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    // Register 15 is last written at i = 1999, as 1999 % 16 = 15. This holds because kWrites is a
    // multiple of 16.
    EXPECT_EQ(read(0xB00000 + 0x100 * t + 4 * 15), kWrites - 1);
  }
  // Each pass makes one write and one read, 2 * 4 * 2000 = 16000 entries. It is a lower bound,
  // since the reads just above are accesses too.
  EXPECT_GE(board->log().size(), std::size_t{2} * kThreads * kWrites);
}

}  // namespace
}  // namespace qltest
