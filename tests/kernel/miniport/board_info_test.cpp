// The board information the miniport records at discovery, and the
// standard display values it writes under the device key.
#include <cstring>
#include <string>

#include "board_ids.h"
#include "ddk/hal.h"
#include "miniport_fixture.h"
#include "qlp/board/registers.h"

namespace {

using qltest::MiniportTest;
namespace board = qlp::board;

// Starts the miniport on the simulated machine and compares what it recorded with the machine's
// own constants. The tests read two results: the record returned by the board information request,
// and the values left in the registry under each device key. Discovery runs inside start(), so a
// test that wants two boards sets the machine configuration first, and boardInfo(), device() and
// dmaPool() work only afterwards.
TEST_F(MiniportTest, DiscoveryFillsTheBoardInformation) {
  ASSERT_EQ(start(), NO_ERROR);
  const BoardInfo info = boardInfo();

  EXPECT_EQ(info.boardIndex, 0);
  EXPECT_EQ(info.pciBus, board::kBoardBus[0]);
  EXPECT_EQ(info.pciDevice, board::kBoardDevice);
  EXPECT_EQ(info.busType, PCIBus);
  EXPECT_EQ(info.pciId, kQlBoardPciId);
  EXPECT_EQ(info.hDriver, device().extension);
  EXPECT_STREQ(info.adapterText, "Quorlane Brevane kq");
  EXPECT_STREQ(info.chipTypeText, "Proprietary");
  EXPECT_STREQ(info.dacTypeText, "Integrated");
  // The memory size is kept in units of 4096 bytes: 0x1200 * 0x1000 = 0x1200000, the byte count
  // expected in the registry below.
  EXPECT_EQ(info.memorySize, 0x1200);
  EXPECT_EQ(info.modeNumber, 0x0100);  // byte 46 = 0, byte 47 = 1

  // Sixteen mode slots, the first twelve valid.
  EXPECT_EQ(info.modeCount, 16);
  EXPECT_EQ(info.modeCapacity, 16);
  ASSERT_NE(info.modeTable, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(info.modeTable[i].flags, i < 12 ? kModeValid : 0) << i;

  // The register aperture in four mapped ranges; the two BARs claimed.
  const std::uint32_t registers = board::registerBarOf(0);
  // The four ranges follow each other without a gap: 8 + 2 + 1 + 5 MB cover the first 16 MB of the
  // 32 MB register BAR.
  const struct {
    std::uint32_t physical;
    std::uint32_t length;
  } ranges[] = {{registers, 8u << 20}, {registers + 0x800000, 2u << 20}, {registers + 0xA00000, 1u << 20},
                {registers + 0xB00000, 5u << 20}};
  ASSERT_EQ(info.rangeCount, 4);
  EXPECT_EQ(info.rangeCapacity, 4);
  ASSERT_NE(info.ranges, nullptr);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info.rangeList[i].physicalAddress, ranges[i].physical);
    EXPECT_EQ(info.rangeList[i].length, ranges[i].length);
    EXPECT_EQ(info.rangeList[i].flags, 0x04);
    EXPECT_EQ(info.rangeList[i].process, nullptr);
    // Looking the virtual address up in the machine shows that the range is really mapped, and to
    // the physical address the record names.
    auto mapping = board::machine().findMapping(info.rangeList[i].virtualAddress);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->physical, ranges[i].physical);
  }
  // Register R is reached through the range that holds it.
  auto* range2 = static_cast<std::uint8_t*>(info.rangeList[2].virtualAddress);
  // Range 2 starts at 0xA00000, so this pointer reaches register 0xA41440.
  auto* fifo = reinterpret_cast<volatile ULONG*>(range2 + 0x41440);
  EXPECT_EQ(READ_REGISTER_ULONG(fifo), board::reg::kFifoRoom);

  ASSERT_EQ(info.accessRangeCount, 2);
  EXPECT_EQ(info.accessRangeCapacity, 2);
  EXPECT_EQ(info.accessRangeList[0].physicalAddress, board::registerBarOf(0));
  EXPECT_EQ(info.accessRangeList[1].physicalAddress, board::frameBufferBarOf(0));
  for (const MemoryRange& bar : info.accessRangeList) {
    EXPECT_EQ(bar.length, 32u << 20);
    EXPECT_EQ(bar.flags, 0);
  }

  // What the other images write is still zero.
  EXPECT_EQ(info.pdevRefs, 0u);
  EXPECT_EQ(info.registerWindow, nullptr);
  EXPECT_EQ(info.poolInterface, nullptr);
  EXPECT_EQ(info.dmaBlocks[0], nullptr);
  EXPECT_EQ(info.pdevCount, 0);
  EXPECT_EQ(info.engineResetFlag, 0);
}

TEST_F(MiniportTest, ASecondBoardGetsTheNextIndexAndItsOwnDevice) {
  board::MachineConfig config;
  config.boards = 2;
  board::setMachineConfig(config);
  ASSERT_EQ(start(), NO_ERROR);
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const BoardInfo info = boardInfo(i);
    EXPECT_EQ(info.boardIndex, i);
    EXPECT_EQ(info.pciBus, board::kBoardBus[i]);
    EXPECT_EQ(info.hDriver, device(i).extension);
    EXPECT_EQ(info.accessRangeList[0].physicalAddress, board::registerBarOf(i));
    EXPECT_EQ(info.rangeList[3].physicalAddress, board::registerBarOf(i) + 0xB00000);
    EXPECT_NE(dmaPool(i).poolPages, 0u);
  }
  EXPECT_NE(dmaPool(0).poolPhysical, dmaPool(1).poolPhysical);
  // The next driver entry of the loaded image counts from 0 again.
  qlp::resetKernel();
  ASSERT_EQ(start(), NO_ERROR);
  EXPECT_EQ(boardInfo(0).boardIndex, 0);
  EXPECT_EQ(boardInfo(1).boardIndex, 1);
}

TEST_F(MiniportTest, DiscoveryWritesTheStandardDisplayValues) {
  board::MachineConfig config;
  config.boards = 2;
  board::setMachineConfig(config);
  ASSERT_EQ(start(), NO_ERROR);
  for (const char* key : {qltest::kDeviceKey, "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device1"}) {
    SCOPED_TRACE(key);
    const struct {
      const char* name;
      // The expected bytes contain NULs, so they are held as a std::string with a length. The
      // memory size is built with an explicit 4, because a plain literal would end at its first
      // byte.
      std::string bytes;
    } values[] = {
        {"HardwareInformation.AdapterString", qltest::utf16("Quorlane Brevane kq")},
        {"HardwareInformation.ChipType", qltest::utf16("Proprietary")},
        {"HardwareInformation.DacType", qltest::utf16("Integrated")},
        {"HardwareInformation.MemorySize", std::string("\x00\x00\x20\x01", 4)},  // 0x1200000
    };
    for (const auto& value : values) {
      DWORD type = 0;
      // valueOf() gives an empty string and leaves type at 0 when the value is missing, so a value
      // that was not written fails both checks.
      EXPECT_EQ(valueOf(HKEY_LOCAL_MACHINE, key, value.name, &type), value.bytes) << value.name;
      EXPECT_EQ(type, REG_BINARY) << value.name;
    }
  }
}

}  // namespace
