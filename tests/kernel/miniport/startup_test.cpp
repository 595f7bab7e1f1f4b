// Start-up: driver entry and discovery, the PCI set-up of the host bridge and
// the board, the engine enable, and the miniport under the boot.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "ddk/eng.h"
#include "miniport_fixture.h"
#include "qlp/board/registers.h"
#include "qlp/display.h"
#include "qlp/kernel_display.h"
#include "qlp/limits.h"
#include "qlp/window_system.h"
#include "support/display_reset.h"
#include "support/fake_display_driver.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

namespace {

using qltest::MiniportTest;
namespace board = qlp::board;
namespace reg = qlp::board::reg;

// Index 0 picks the first board, so boardConfig() below reads that board; the second one is
// reached through board::kBoardBus[1].
constexpr std::uint8_t kBoardBus = board::kBoardBus[0];

// Reads configuration space straight from the simulated machine, without the miniport, so a test
// can take a value before start() and compare it afterwards. Offset 0x04 needs width 2: the upper
// half of that dword is the PCI status register, not the command.
std::uint32_t boardConfig(std::uint32_t offset, unsigned width = 4) {
  return board::machine().pciRead(kBoardBus, board::kBoardDevice, 0, offset, width);
}

// The host bridge sits at bus 0, device 0. The function is a parameter because the 0x1166 case
// checks a register of function 1 as well as one of function 0.
std::uint32_t bridgeConfig(std::uint8_t function, std::uint32_t offset) {
  return board::machine().pciRead(0, 0, function, offset, 4);
}

TEST_F(MiniportTest, HostBridgeDecidesAgpAndTheConfigurationWrites) {
  struct Case {
    std::uint16_t vendor;
    std::uint8_t revision;
    std::uint8_t reportedRevision;
    std::uint8_t useAgp;
    bool boardSetUp;
  };
  // Of the three 0x1166 rows, just revision 0x22 turns AGP on; 0x21 below it and 0x80 above it do
  // not, so the choice is no plain "at least 0x22". The reported revision is the real one for
  // 0x1166 alone: 0x8086 gives 0xFF and the unlisted vendor 0.
  const Case cases[] = {
      {0x8086, 0x22, 0xFF, 0, true},
      {0x1166, 0x22, 0x22, 1, true},
      {0x1166, 0x21, 0x21, 0, true},
      {0x1166, 0x80, 0x80, 0, true},
      {0x1234, 0x30, 0x00, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vendor << " rev " << int{c.revision});
    // The miniport of the previous row has to be gone before the machine under it is replaced.
    stop();
    board::MachineConfig config;
    config.hostBridgeVendor = c.vendor;
    config.hostBridgeRevision = c.revision;
    board::setMachineConfig(config);
    // Bridge registers with every bit set show which bits the set-up fixes.
    board::machine().pciSet(0, 0, 0, 0x90, 4, 0xFFFFFFFF);
    if (c.vendor == 0x1166) board::machine().pciSet(0, 0, 1, 0x88, 4, 0xFFFFFFFF);
    // Taken before start(), because the set-up turns on bit 1 of the command. The same value is
    // expected in info.pciCommand, which shows that the miniport records the command before
    // changing it.
    const std::uint16_t command = static_cast<std::uint16_t>(boardConfig(0x04, 2));
    ASSERT_EQ(start(), NO_ERROR);

    const BoardInfo info = boardInfo();
    EXPECT_EQ(info.hostBridgeRevision, c.reportedRevision);
    EXPECT_EQ(info.useAgp, c.useAgp);
    EXPECT_EQ(info.pciCommand, command);
    switch (c.vendor) {
      case 0x8086:
        EXPECT_EQ(bridgeConfig(0, 0xA8), 0x302u);
        // From all ones, 0xFFFFFF1F means that bits 5 to 7 were cleared and the rest kept.
        // Register 0xA8 was not seeded, so its 0x302 comes from the set-up.
        EXPECT_EQ(bridgeConfig(0, 0x90), 0xFFFFFF1Fu);
        break;
      case 0x1166:
        // The final A is binary 1010: bits 0 and 2 were cleared, while bits 1 and 3 kept their
        // seeded ones.
        EXPECT_EQ(bridgeConfig(1, 0x88), 0xFFFFFFFAu);
        EXPECT_EQ(bridgeConfig(0, 0xA8), 0u);
        break;
      default:
        // An unlisted bridge must come through untouched, so the seeded ones are still there.
        EXPECT_EQ(bridgeConfig(0, 0x90), 0xFFFFFFFFu);
        EXPECT_EQ(bridgeConfig(0, 0xA8), 0u);
    }
    // The board: memory space on and dword 0x48 set, or both left alone.
    EXPECT_EQ(boardConfig(0x04, 2), c.boardSetUp ? (command | 0x2u) : command);
    EXPECT_EQ(boardConfig(0x48), c.boardSetUp ? 0x0F000002u : 0u);
  }
}

// The register accesses of one enable with flags 1.
std::vector<board::LogEntry> resetSequence() {
  using board::Access;
  // The tests compare the whole log with this list, so an extra, missing or reordered access
  // fails. The control register reads 0x100 twice and then 0, which makes the enable poll three
  // times before it goes on. Entry 3, the first read of 0x800044, is patched by index in the test
  // below; an entry inserted before it would shift that index.
  return {
      {Access::Read, 4, reg::kEngineStatus, 0},
      {Access::Write, 4, 0xAA0600, 0x01010101},
      {Access::Write, 4, 0x6A0E00, 0x01010101},
      {Access::Read, 4, 0x800044, 0},
      {Access::Write, 4, 0x800044, 0x4200},
      {Access::Write, 4, reg::kEngineControl, 0x100},
      {Access::Read, 4, reg::kEngineControl, 0x100},
      {Access::Read, 4, reg::kEngineControl, 0x100},
      {Access::Read, 4, reg::kEngineControl, 0},
      {Access::Read, 4, reg::kEngineStatus, 0},
      {Access::Read, 4, reg::kFifoStatus, reg::kFifoRoom},
  };
}

// The log is not cleared after start(), so the first comparison also shows that discovery adds no
// register access to those of the enable.
TEST_F(MiniportTest, EnableResetsTheEngineAndStoresTheFifoCredit) {
  ASSERT_EQ(start(), NO_ERROR);
  board::Board& b = board::machine().board(0);
  std::vector<board::LogEntry> expected = resetSequence();
  EXPECT_EQ(b.log(), expected);
  EXPECT_EQ(boardConfig(0x48), 0x0F000002u);  // restored after the reset
  EXPECT_EQ(boardInfo().fifoCredit, static_cast<std::int32_t>(reg::kFifoRoom));

  // A reset request runs the same enable again; 0x800044 keeps its bits.
  b.clearLog();
  EXPECT_EQ(request(IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0).status, NO_ERROR);
  // The first enable left 0x4200 in the register, so the second one reads that instead of 0. The
  // value written stays 0x4200, as the bits are already set.
  expected[3].value = 0x4200;
  EXPECT_EQ(b.log(), expected);
  // So does the video port's reset, which answers FALSE.
  b.clearLog();
  qlp::withVideoDevice(device().handle, [](const qlp::VideoDevice& d) {
    EXPECT_FALSE(d.callbacks.HwResetHw(d.extension, 80, 25));
  });
  EXPECT_EQ(b.log(), expected);
}

TEST_F(MiniportTest, AnEngineThatDoesNotComeBackFailsInitialisation) {
  struct Case {
    const char* what;
    bool resetStuck;
    bool engineStuck;
    const char* limit;
  };
  // Each row breaks one stage and names the limit whose wait must then run out.
  const Case cases[] = {
      {"reset bit never clears", true, false, "miniport.reset"},
      {"engine stays busy", false, true, "miniport.resetIdle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stop();
    board::setMachineConfig({});
    // With the cap at 5 a wait gives up after five tries, which is where the count of five reads
    // below comes from.
    qlp::setLimitCap(5);
    board::Board& b = board::machine().board(0);
    // Changing a copy of the current knobs leaves the others as they are. They must be in place
    // before start(), since the enable runs inside it.
    board::BoardKnobs knobs = b.knobs();
    knobs.resetStuck = c.resetStuck;
    knobs.engineStuck = c.engineStuck;
    b.setKnobs(knobs);

    EXPECT_EQ(start(), ERROR_DEV_NOT_EXIST);
    // A failed initialisation must leave no device behind, not even a half-built one.
    EXPECT_TRUE(qlp::videoDevices().empty());
    EXPECT_EQ(qlp::timeoutCount(c.limit), 1u);
    const auto log = b.log();
    ASSERT_FALSE(log.empty());
    if (c.resetStuck) {
      // Five reads of the reset bit and nothing after them; dword 0x48 stays
      // as the enable wrote it before the reset.
      EXPECT_EQ(log.back(), (board::LogEntry{board::Access::Read, 4, reg::kEngineControl, 0x100}));
      // The access is tested too, because the write that sets the reset bit is logged at the same
      // offset.
      auto resetRead = [](const board::LogEntry& e) {
        return e.offset == reg::kEngineControl && e.access == board::Access::Read;
      };
      EXPECT_EQ(std::count_if(log.begin(), log.end(), resetRead), 5);
      EXPECT_EQ(boardConfig(0x48), 0x0F000001u);
    } else {
      // The first wait gives up and goes on; the one after the reset fails.
      EXPECT_EQ(qlp::timeoutCount("miniport.enableIdle"), 1u);
      EXPECT_EQ(log.back(), (board::LogEntry{board::Access::Read, 4, reg::kEngineStatus, reg::kEngineBusy}));
      // The reset bit did clear here, so the dword has already moved on from 0x0F000001, although
      // the enable fails afterwards.
      EXPECT_EQ(boardConfig(0x48), 0x0F000002u);
    }
    qlp::resetLimits();
  }
}

TEST_F(MiniportTest, FindAdapterRefusesWhatItCannotUse) {
  board::MachineConfig config;
  config.boards = 2;
  board::setMachineConfig(config);
  ASSERT_EQ(start(), NO_ERROR);
  const qlp::VideoDevice first = device(0);
  const qlp::VideoDevice second = device(1);
  // Calls the discovery callback again on a device that start() has already set up. The record is
  // passed by value, so nothing the callback writes to it reaches the next call. The 7 in again
  // must become 0 on refusals as well.
  auto find = [](const qlp::VideoDevice& d, PVOID extension, VIDEO_PORT_CONFIG_INFO info) {
    VP_STATUS status = 0;
    UCHAR again = 7;
    qlp::withVideoDevice(d.handle, [&](const qlp::VideoDevice&) {
      status = d.callbacks.HwFindAdapter(extension, nullptr, nullptr, &info, &again);
    });
    EXPECT_EQ(again, 0);
    return status;
  };
  VIDEO_PORT_CONFIG_INFO config0{};
  config0.Length = sizeof config0;
  config0.SystemIoBusNumber = board::kBoardBus[0];
  config0.AdapterInterfaceType = PCIBus;

  // A record too short to hold what discovery fills, or another bus.
  VIDEO_PORT_CONFIG_INFO shortRecord = config0;
  // The record ends one byte before DriverRegistryPath begins.
  shortRecord.Length = offsetof(VIDEO_PORT_CONFIG_INFO, DriverRegistryPath) - 1;
  EXPECT_EQ(find(first, first.extension, shortRecord), ERROR_INVALID_PARAMETER);
  VIDEO_PORT_CONFIG_INFO isa = config0;
  isa.AdapterInterfaceType = Isa;
  EXPECT_EQ(find(first, first.extension, isa), ERROR_INVALID_PARAMETER);

  // An extension the video port does not know has no access ranges.
  std::vector<std::max_align_t> stranger(first.callbacks.HwDeviceExtensionSize / sizeof(std::max_align_t) + 1);
  // The buffer is as large as a real extension: the extra element makes up for the division
  // rounding down, and max_align_t gives it suitable alignment.
  EXPECT_EQ(find(first, stranger.data(), config0), ERROR_DEV_NOT_EXIST);

  // The second board's register BAR where the first board's is: the claim
  // is refused.
  const std::uint32_t bar0 = board::machine().pciRead(board::kBoardBus[1], 0, 0, 0x10, 4);
  board::machine().pciSet(board::kBoardBus[1], 0, 0, 0x10, 4, board::registerBarOf(0));
  VIDEO_PORT_CONFIG_INFO config1 = config0;
  config1.SystemIoBusNumber = board::kBoardBus[1];
  EXPECT_EQ(find(second, second.extension, config1), ERROR_INVALID_PARAMETER);
  // The BAR goes back to its own address, so that the two boards no longer overlap in the steps
  // that follow.
  board::machine().pciSet(board::kBoardBus[1], 0, 0, 0x10, 4, bar0);

  // The third of the four ranges cannot be mapped: the first two are
  // unmapped again and the claim is released.
  auto registerMappings = [] {
    std::size_t count = 0;
    for (const board::Mapping& m : board::machine().mappings()) {
      count += m.region == board::Region::Registers && m.board == 0;
    }
    return count;
  };
  // The running first device already holds mappings, so the check is for an unchanged count, not
  // for zero.
  const std::size_t mappedBefore = registerMappings();
  // The failure is chosen by physical address, so the ranges mapped before this one still succeed
  // and there is something to undo.
  qlp::setMapMemoryFailure([](std::uint32_t physical, std::uint32_t, std::uint32_t) {
    return physical == board::registerBarOf(0) + 0xA00000;
  });
  EXPECT_EQ(find(first, first.extension, config0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(registerMappings(), mappedBefore);
  VIDEO_ACCESS_RANGE firstBar{};
  firstBar.RangeStart.QuadPart = board::registerBarOf(0);
  firstBar.RangeLength = board::kBarSize;
  // The second device asks for the first board's whole BAR. A claim left over from the failed call
  // would make this conflict, as the overlapping BAR did above.
  EXPECT_EQ(VideoPortVerifyAccessRanges(second.extension, 1, &firstBar), NO_ERROR);
}

TEST_F(MiniportTest, DriverEntryReportsTheDeviceExtensionAndCallbacks) {
  ASSERT_EQ(start(), NO_ERROR);
  const VIDEO_HW_INITIALIZATION_DATA& init = device().callbacks;
  EXPECT_EQ(init.HwInitDataSize, sizeof(VIDEO_HW_INITIALIZATION_DATA));
  EXPECT_EQ(init.AdapterInterfaceType, PCIBus);
  EXPECT_EQ(init.StartingDeviceNumber, 0u);
  EXPECT_EQ(init.HwInterrupt, nullptr);
  EXPECT_EQ(init.HwTimer, nullptr);
  // The casts to const void* let callbacks of different signatures share one list.
  for (const void* callback : {reinterpret_cast<const void*>(init.HwFindAdapter),
                               reinterpret_cast<const void*>(init.HwInitialize),
                               reinterpret_cast<const void*>(init.HwStartIO),
                               reinterpret_cast<const void*>(init.HwResetHw),
                               reinterpret_cast<const void*>(init.HwSetPowerState),
                               reinterpret_cast<const void*>(init.HwGetPowerState),
                               reinterpret_cast<const void*>(init.HwGetVideoChildDescriptor)}) {
    EXPECT_NE(callback, nullptr);
  }
  // A lower bound: the extension has to hold both records but may hold more.
  EXPECT_GE(init.HwDeviceExtensionSize, sizeof(BoardInfo) + sizeof(DmaPoolInfo));
}

// The real miniport under the boot, with a fake display driver sending
// requests through EngDeviceIoControl.
class MiniportBootTest : public ::testing::Test {
 protected:
  // The fake driver is registered before its name is given as the display image, and the kernel
  // display is switched on last, once both names are set.
  void SetUp() override {
    qltest::resetDisplaySystem();
    qltest::registerFakeDisplayDriver("fakedd");
    qlp::setDisplayImages("qlbkqxmp", "fakedd");
    qlp::useKernelDisplay();
  }
  // The kernel is reset first, while the fake driver's image is still registered.
  void TearDown() override {
    qlp::resetKernel();
    qlp::setDisplayImages("", "");
    qlp::unregisterFakeImage("fakedd");
    qlp::resetWindowSystem();
  }
};

TEST_F(MiniportBootTest, TheBootStartsTheMiniportAndTheDisplayDriverReachesIt) {
  HDC dc = GetDC(nullptr);
  DWORD word = 0;
  EXPECT_EQ(ExtEscape(dc, 8, sizeof word, reinterpret_cast<LPCSTR>(&word), 0, nullptr), 1);
  ReleaseDC(nullptr, dc);
  // The fake driver keeps the miniport handle it was given; the requests below are sent through
  // it.
  HANDLE miniport = qltest::fakeDisplayDriver().miniport;
  ASSERT_NE(miniport, nullptr);

  BoardInfo info{};
  DWORD bytes = 0;
  ASSERT_EQ(EngDeviceIoControl(miniport, IOCTL_QL_GET_BOARD_INFO, nullptr, 0, &info, sizeof info, &bytes), 0u);
  EXPECT_EQ(bytes, sizeof info);
  EXPECT_STREQ(info.adapterText, "Quorlane Brevane kq");
  EXPECT_EQ(info.hDriver, qlp::videoDevices()[0].extension);

  ModeRecord modes[16] = {};
  ASSERT_EQ(EngDeviceIoControl(miniport, IOCTL_QL_GET_MODE_TABLE, nullptr, 0, modes, sizeof modes, &bytes), 0u);
  // There is room for 16 records and 12 come back, so the caller learns the number of modes from
  // the byte count.
  EXPECT_EQ(bytes, 12 * sizeof(ModeRecord));
  EXPECT_EQ(EngDeviceIoControl(miniport, IOCTL_QL_GET_MODE_TABLE, nullptr, 0, modes, 100, &bytes),
            static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The count still held the size from the successful call, so 0 shows that the failing request
  // reset it.
  EXPECT_EQ(bytes, 0u);

  // The kernel statuses of the module's requests come back as Win32 errors.
  std::uint8_t flag = 9;
  // Starting from 9, a flag of 0 must have been written by the request.
  EXPECT_EQ(EngDeviceIoControl(miniport, IOCTL_QL_TEST_AND_CLEAR_RESET_FLAG, nullptr, 0, &flag, 1, &bytes), 0u);
  EXPECT_EQ(flag, 0);
  AgpAllocRequest agp{};
  agp.pages = 1;
  EXPECT_EQ(EngDeviceIoControl(miniport, IOCTL_QL_AGP_ALLOC, &agp, sizeof agp, &agp, sizeof agp, &bytes),
            static_cast<DWORD>(ERROR_GEN_FAILURE));  // no AGP on the default host bridge
  EXPECT_EQ(EngDeviceIoControl(miniport, 0x234024, nullptr, 0, nullptr, 0, &bytes),
            static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

}  // namespace
