// The companion VGA controller on the bus, its two ways in (the VGA ports
// and its BAR1 through the accessors), and power loss on the board.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "ddk/hal.h"
#include "ddk/kernel.h"
#include "ddk/videoport.h"
#include "qlp/board/machine.h"

namespace {

namespace board = qlp::board;

TEST(Companion, SitsOnBusZeroAndAnswersThroughPortsAndItsBar) {
  board::Machine& m = board::machine();
  ASSERT_NE(m.companion(), nullptr);
  EXPECT_EQ(m.pciRead(0, board::kCompanionDevice, 0, 0, 4), 0x00BC1013u);
  EXPECT_EQ(m.pciRead(0, board::kCompanionDevice, 0, 4, 2) & 3, 3u);
  EXPECT_EQ(m.pciRead(0, board::kCompanionDevice, 0, 0x14, 4), board::kCompanionBar1);

  PHYSICAL_ADDRESS bar{};
  bar.QuadPart = board::kCompanionBar1;
  auto* view = static_cast<volatile UCHAR*>(MmMapIoSpace(bar, board::kCompanionBar1Size, MmNonCached));
  ASSERT_NE(view, nullptr);
  WRITE_REGISTER_UCHAR(view + 2, 0x67);  // port 0x3C2
  EXPECT_EQ(m.readPort(0x3CC, 1), 0x67u);
  // A word to the index port sets the index and the register after it.
  m.writePort(0x3D4, 2, 0x5F11);
  EXPECT_EQ(m.companion()->crtc(0x11), 0x5F);
  WRITE_REGISTER_UCHAR(view + 0x14, 0x11);  // 0x3D4
  EXPECT_EQ(READ_REGISTER_UCHAR(view + 0x15), 0x5F);
  EXPECT_EQ(READ_REGISTER_UCHAR(view + 0x100), 0xFF);  // beyond the ports

  // With its I/O space off the ports read all ones; with memory off the BAR.
  m.pciWrite(0, board::kCompanionDevice, 0, 4, 2, 0x0002);
  EXPECT_EQ(m.readPort(0x3CC, 1), 0xFFu);
  EXPECT_EQ(READ_REGISTER_UCHAR(view + 0xC), 0x67);
  m.pciWrite(0, board::kCompanionDevice, 0, 4, 2, 0x0000);
  EXPECT_EQ(READ_REGISTER_UCHAR(view + 0xC), 0xFF);
  MmUnmapIoSpace(const_cast<UCHAR*>(view), board::kCompanionBar1Size);
}

TEST(Companion, AttributePortAlternatesAndThePaletteSourceEndsAnAccess) {
  board::Machine& m = board::machine();
  for (std::uint8_t i = 0; i < 3; ++i) {
    m.writePort(0x3C0, 1, i);
    m.writePort(0x3C0, 1, 0x10 + i);
    m.writePort(0x3C0, 1, i | 0x20);
  }
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ(m.companion()->attribute(i), 0x10 + i);
  // Reading the status sends the port back to its index.
  m.writePort(0x3C0, 1, 5);
  m.readPort(0x3DA, 1);
  m.writePort(0x3C0, 1, 6);
  m.writePort(0x3C0, 1, 0x66);
  EXPECT_EQ(m.companion()->attribute(5), 0);
  EXPECT_EQ(m.companion()->attribute(6), 0x66);
}

TEST(Companion, AbsentControllerLeavesTheBusAndThePorts) {
  board::MachineConfig config;
  config.companion = false;
  board::setMachineConfig(config);
  board::Machine& m = board::machine();
  EXPECT_EQ(m.companion(), nullptr);
  EXPECT_FALSE(m.pciPresent(0, board::kCompanionDevice, 0));
  EXPECT_EQ(m.readPort(0x3DA, 1), 0xFFu);
  PHYSICAL_ADDRESS bar{};
  bar.QuadPart = board::kCompanionBar1;
  EXPECT_EQ(MmMapIoSpace(bar, board::kCompanionBar1Size, MmNonCached), nullptr);
}

TEST(Companion, PowerLossClearsTheRegistersOfTheBoardButKeepsTheFrameBuffer) {
  board::Machine& m = board::machine();
  board::Board& b = m.board(0);
  b.poke(0xAC1000, 0x1234);
  b.poke(0xA41000, 3);
  auto* pixels = static_cast<std::uint32_t*>(m.map(b.frameBufferBar(), 4096));
  ASSERT_NE(pixels, nullptr);
  pixels[10] = 0xCAFEF00D;
  m.writePort(0x3C2, 1, 0x67);
  b.powerLoss();
  EXPECT_EQ(b.peek(0xAC1000), 0u);
  EXPECT_EQ(b.read32(0xA41000), 0u);
  EXPECT_EQ(pixels[10], 0xCAFEF00Du);
  EXPECT_EQ(m.companion()->miscOutput(), 0x67);  // a device of its own
  m.companion()->powerLoss();
  EXPECT_EQ(m.companion()->miscOutput(), 0);
  m.unmap(pixels);
}

// The DDC service refuses what cannot hold a block and writes nothing then.
TEST(Companion, MonitorReadNeedsACompleteTableAndAWholeBlock) {
  auto line = [](PVOID, UCHAR) {};
  auto high = [](PVOID) -> BOOLEAN { return TRUE; };
  auto wait = [](PVOID) {};
  I2C_FNC_TABLE table{sizeof table, line, line, high, high, wait, nullptr};
  std::array<UCHAR, 128> block;
  block.fill(0xCD);
  EXPECT_FALSE(VideoPortDDCMonitorHelper(nullptr, &table, block.data(), 127));
  I2C_FNC_TABLE missing = table;
  missing.ReadDataLine = nullptr;
  EXPECT_FALSE(VideoPortDDCMonitorHelper(nullptr, &missing, block.data(), 128));
  I2C_FNC_TABLE shortTable = table;
  shortTable.Size = 8;
  EXPECT_FALSE(VideoPortDDCMonitorHelper(nullptr, &shortTable, block.data(), 128));
  // Lines that always read high: no slave acknowledges.
  EXPECT_FALSE(VideoPortDDCMonitorHelper(nullptr, &table, block.data(), 128));
  for (UCHAR b : block) ASSERT_EQ(b, 0xCD);
}

}  // namespace
