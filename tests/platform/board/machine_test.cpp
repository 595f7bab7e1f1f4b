// The machine: the board on the PCI bus, configuration through the ports,
// physical memory and its host mappings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board_ids.h"
#include "ddk/hal.h"
#include "qlp/board/machine.h"

namespace qltest {
namespace {

using namespace qlp::board;

// The HAL port routines take pointers, so the port number itself travels as the pointer's value;
// it is a number in disguise and must not be dereferenced.
PUCHAR port(std::uint16_t number) { return reinterpret_cast<PUCHAR>(static_cast<std::uintptr_t>(number)); }

// Configuration mechanism one: the address goes to 0xCF8, then the dword comes from 0xCFC. Bus 1,
// device 0, function 0, offset 0x10 gives 0x80010010. The mask drops the two low offset bits, so
// offset 0x0E reads the dword at 0x0C. The address stays latched afterwards, and later accesses to
// the data port use it.
ULONG configRead(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t offset) {
  WRITE_PORT_ULONG(reinterpret_cast<PULONG>(port(0xCF8)),
                   0x80000000u | bus << 16 | device << 11 | function << 8 | (offset & 0xFC));
  return READ_PORT_ULONG(reinterpret_cast<PULONG>(port(0xCFC)));
}

// Writes a whole dword, so a caller that means one narrow field also writes its neighbours: a
// command word written at 0x04 puts zeros to the status half above it.
void configWrite(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t offset, ULONG value) {
  WRITE_PORT_ULONG(reinterpret_cast<PULONG>(port(0xCF8)),
                   0x80000000u | bus << 16 | device << 11 | function << 8 | (offset & 0xFC));
  WRITE_PORT_ULONG(reinterpret_cast<PULONG>(port(0xCFC)), value);
}

TEST(Machine, BoardOnTheBusShowsItsIdsAndBars) {
  const std::uint8_t bus = kBoardBus[0];
  EXPECT_EQ(configRead(bus, kBoardDevice, 0, 0x00), kQlBoardPciId);
  const ULONG bar0 = configRead(bus, kBoardDevice, 0, 0x10);
  const ULONG bar2 = configRead(bus, kBoardDevice, 0, 0x18);
  // A 32 MiB BAR decodes the top seven address bits, and the mask keeps just those for the
  // comparison with the base.
  EXPECT_EQ(bar0 & 0xFE000000u, registerBarOf(0));
  EXPECT_EQ(bar2 & 0xFE000000u, frameBufferBarOf(0));
  // Bits 4 to 24 lie below the BAR's size and must read zero; the low four are type flags, which
  // this mask leaves out.
  EXPECT_EQ(bar0 & 0x01FFFFF0u, 0u);
  EXPECT_EQ(configRead(bus, kBoardDevice, 0, 0x1C), 0u);  // BAR3: high part
  // The shift drops the revision byte and leaves the class code: 0x03 display controller, 0x80
  // other, interface 0.
  EXPECT_EQ(configRead(bus, kBoardDevice, 0, 0x08) >> 8, 0x038000u);

  // A BAR answers all ones with its size; its base stays.
  configWrite(bus, kBoardDevice, 0, 0x10, 0xFFFFFFFF);
  // The size is the complement plus one: ~0xFE000000 + 1 = 0x02000000, 32 MiB.
  EXPECT_EQ(configRead(bus, kBoardDevice, 0, 0x10), 0xFE000000u);
  // Ends the sizing probe; without this write the register would go on answering with the size
  // mask instead of the base.
  configWrite(bus, kBoardDevice, 0, 0x10, bar0);
  EXPECT_EQ(configRead(bus, kBoardDevice, 0, 0x10), bar0);

  // The command word and dword 0x48 take writes; the ids do not.
  configWrite(bus, kBoardDevice, 0, 0x04, 0x2);
  // The command word is the low half of this dword; the status half above it is masked off.
  EXPECT_EQ(configRead(bus, kBoardDevice, 0, 0x04) & 0xFFFF, 0x2u);
  configWrite(bus, kBoardDevice, 0, 0x48, 0x0F000002);
  EXPECT_EQ(configRead(bus, kBoardDevice, 0, 0x48), 0x0F000002u);
  configWrite(bus, kBoardDevice, 0, 0x00, 0);
  EXPECT_EQ(configRead(bus, kBoardDevice, 0, 0x00), kQlBoardPciId);

  // Narrow reads of the data port, and absent devices.
  WRITE_PORT_ULONG(reinterpret_cast<PULONG>(port(0xCF8)), 0x80000000u | bus << 16);
  // Dword 0 is latched, so 0xCFE picks its upper half, the device id, and 0xCFC its lowest byte,
  // the low byte of the vendor id.
  EXPECT_EQ(READ_PORT_USHORT(reinterpret_cast<PUSHORT>(port(0xCFE))), kQlBoardDeviceId);
  EXPECT_EQ(READ_PORT_UCHAR(port(0xCFC)), kQlVendorId & 0xFF);
  // With no device there to answer, a configuration read gives all ones, on a bus in use as well
  // as beside the board.
  EXPECT_EQ(configRead(0, 5, 0, 0x00), 0xFFFFFFFFu);
  EXPECT_EQ(configRead(1, 1, 0, 0x00), 0xFFFFFFFFu);
  (void)READ_PORT_UCHAR(port(0x80));  // the posting delay answers anything
}

// The address here has bit 31 clear, so the data port must not reach the board even though the bus
// number is right. The address register itself still reads back what was written.
TEST(Machine, ConfigurationCyclesNeedTheEnableBit) {
  WRITE_PORT_ULONG(reinterpret_cast<PULONG>(port(0xCF8)), static_cast<ULONG>(kBoardBus[0]) << 16);
  EXPECT_EQ(READ_PORT_ULONG(reinterpret_cast<PULONG>(port(0xCFC))), 0xFFFFFFFFu);
  EXPECT_EQ(READ_PORT_ULONG(reinterpret_cast<PULONG>(port(0xCF8))), static_cast<ULONG>(kBoardBus[0]) << 16);
}

TEST(Machine, HostBridgeFollowsItsKnobs) {
  // One bridge to imitate, whether it answers at function 1, and one dword that must take writes.
  // The vendor 0x8086 stands in two rows because two of its offsets are checked.
  struct Case {
    std::uint16_t vendor;
    std::uint8_t revision;
    bool secondFunction;
    std::uint8_t writableFunction;
    std::uint8_t writableOffset;
  };
  const Case cases[] = {
      {0x1166, 0x21, true, 1, 0x88},
      {0x1166, 0x22, true, 1, 0x88},
      {0x8086, 0x03, false, 0, 0xA8},
      {0x8086, 0x03, false, 0, 0x90},
      {0x10B9, 0x01, false, 0, 0x40},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.hostBridgeVendor = c.vendor;
    config.hostBridgeRevision = c.revision;
    setMachineConfig(config);
    EXPECT_EQ(configRead(0, 0, 0, 0x00) & 0xFFFF, c.vendor);
    EXPECT_EQ(configRead(0, 0, 0, 0x08) & 0xFF, c.revision);
    // A missing function reads as all ones, so the comparison turns presence into a bool to match
    // against the row.
    EXPECT_EQ(configRead(0, 0, 1, 0x00) != 0xFFFFFFFFu, c.secondFunction) << std::hex << c.vendor;
    configWrite(0, 0, c.writableFunction, c.writableOffset, 0x302);
    EXPECT_EQ(configRead(0, 0, c.writableFunction, c.writableOffset), 0x302u) << std::hex << c.vendor;
  }
}

TEST(Machine, SecondBoardByKnob) {
  EXPECT_EQ(machine().boardCount(), 1u);
  MachineConfig config;
  config.boards = 2;
  setMachineConfig(config);
  // Taken after the configuration is set, so that the reference is to the machine with two boards.
  Machine& m = machine();
  ASSERT_EQ(m.boardCount(), 2u);
  EXPECT_EQ(configRead(kBoardBus[1], kBoardDevice, 0, 0x00), kQlBoardPciId);
  EXPECT_EQ(configRead(kBoardBus[1], kBoardDevice, 0, 0x10) & 0xFE000000u, registerBarOf(1));

  auto* first = static_cast<volatile ULONG*>(m.map(registerBarOf(0), 0x1000000));
  auto* second = static_cast<volatile ULONG*>(m.map(registerBarOf(1), 0x1000000));
  ASSERT_TRUE(first != nullptr && second != nullptr);
  // The pointer counts ULONGs, so the byte offset is divided by four. Different values go to the
  // same register of each board, which would show a write landing on the wrong one.
  WRITE_REGISTER_ULONG(first + 0xA00808 / 4, 1);
  WRITE_REGISTER_ULONG(second + 0xA00808 / 4, 2);
  EXPECT_EQ(m.board(0).peek(0xA00808), 1u);
  EXPECT_EQ(m.board(1).peek(0xA00808), 2u);
  // The one register write is all the second board logged: neither the first board's write nor the
  // configuration reads appear here.
  EXPECT_EQ(m.board(1).log().size(), 1u);
}

// Three views of the same pages must agree: a kernel mapping starting 0x10 bytes in, a mapping of
// process 42 from the start, and physical reads and writes. Byte 0x10 is therefore kernel[0] and
// process[4], and byte 0x1000 is kernel[0x3FC] and process[0x400].
TEST(Machine, MappingsOfOneRangeShareTheirBytes) {
  Machine& m = machine();
  const auto at = m.ram().allocate(0x3000);
  ASSERT_TRUE(at.has_value());
  auto* kernel = static_cast<std::uint32_t*>(m.map(*at + 0x10, 0x2000));
  auto* process = static_cast<std::uint32_t*>(m.map(*at, 0x3000, 42));
  ASSERT_TRUE(kernel != nullptr && process != nullptr);
  kernel[0] = 0xCAFE;
  EXPECT_EQ(process[4], 0xCAFEu);
  std::uint32_t word = 0xBEEF;
  ASSERT_TRUE(m.writePhysical(*at + 0x1000, &word, 4));
  EXPECT_EQ(process[0x1000 / 4], 0xBEEFu);
  EXPECT_EQ(kernel[(0x1000 - 0x10) / 4], 0xBEEFu);

  // The frame buffer, second buffer included.
  auto* frame = static_cast<std::uint8_t*>(m.map(frameBufferBarOf(0) + kSecondBufferOffset, 0x1000));
  ASSERT_NE(frame, nullptr);
  frame[5] = 0x7F;
  std::uint8_t byte = 0;
  ASSERT_TRUE(m.readPhysical(frameBufferBarOf(0) + kSecondBufferOffset + 5, &byte, 1));
  EXPECT_EQ(byte, 0x7F);

  // What the mapping table tells about host ranges.
  auto found = m.findMapping(kernel + 100);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->physical, *at + 0x10);
  EXPECT_EQ(found->process, 0u);
  EXPECT_TRUE(m.overlapsKernelMapping(kernel, 4));
  // Overlap is judged by host addresses: the process's view shares physical pages with the
  // kernel's but is a host range of its own.
  EXPECT_FALSE(m.overlapsKernelMapping(process + 0x2800 / 4, 4));
  EXPECT_EQ(m.findMapping(process)->process, 42u);
  // Unmapping needs the exact address that map returned; a pointer further in is refused and
  // leaves the mapping in place.
  EXPECT_FALSE(m.unmap(kernel + 1));
  EXPECT_TRUE(m.unmap(kernel));
  EXPECT_FALSE(m.findMapping(kernel).has_value());
  EXPECT_FALSE(m.overlapsKernelMapping(kernel, 4));
}

// Which host ranges touch a kernel mapping (any byte of its pages) or the
// bytes of another process's mapping, for ranges at every edge of several
// mappings, judged against a plain look at each mapping in turn.
TEST(Machine, RangesAtTheEdgesOfMappingsOverlapWhatTheyTouch) {
  Machine& m = machine();
  const auto at = m.ram().allocate(0x8000);
  ASSERT_TRUE(at.has_value());
  struct Made {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t process;
  };
  // The rows share physical pages between owners, and vary in shape: a kernel range that starts
  // and ends inside pages, whole pages, a piece within one page, a whole kernel page, and 0x20
  // bytes across a page boundary (0x5FF0 to 0x6010).
  const Made made[] = {{0x10, 0x2000, 0}, {0x0, 0x3000, 7}, {0x1100, 0x100, 8}, {0x4000, 0x1000, 0}, {0x5FF0, 0x20, 7}};
  std::vector<void*> mapped;
  for (const Made& one : made) {
    mapped.push_back(m.map(*at + one.offset, one.length, one.process));
    ASSERT_NE(mapped.back(), nullptr);
  }
  // The reference answer. Ranges are half open, so ones that merely meet do not touch. A kernel
  // mapping counts by whole pages: from X + 0x10 for 0x2000 bytes it ends at X + 0x2010 and rounds
  // to X up to X + 0x3000. Other mappings count by their exact bytes, and only when a process is
  // given; a null process asks about kernel mappings alone.
  const auto touches = [&](std::uintptr_t start, std::size_t length, const std::uint32_t* process) {
    for (const Mapping& mapping : m.mappings()) {
      const auto low = reinterpret_cast<std::uintptr_t>(mapping.address);
      const std::uintptr_t high = low + mapping.length;
      const std::uintptr_t pageLow = low & ~std::uintptr_t{0xFFF};
      const std::uintptr_t pageHigh = (high + 0xFFF) & ~std::uintptr_t{0xFFF};
      if (mapping.process == 0 && start < pageHigh && pageLow < start + length) return true;
      if (process != nullptr && mapping.process != *process && start < high && low < start + length) return true;
    }
    return false;
  };
  // Process 9 owns none of the mappings, so each of them is another's; asking for process 0 still
  // counts kernel pages.
  const std::uint32_t processes[] = {0, 7, 8, 9};
  for (void* address : mapped) {
    const Mapping mapping = *m.findMapping(address);
    const auto low = reinterpret_cast<std::uintptr_t>(mapping.address);
    const std::uintptr_t high = low + mapping.length;
    const std::uintptr_t pageLow = low & ~std::uintptr_t{0xFFF};
    const std::uintptr_t pageHigh = (high + 0xFFF) & ~std::uintptr_t{0xFFF};
    // Each edge is tried with the byte before it. From low - 1, a length of 1 stops just short of
    // the mapping while 0x10 reaches into it. The addresses are only compared, never read.
    for (std::uintptr_t edge : {pageLow - 1, pageLow, low - 1, low, high - 1, high, pageHigh - 1, pageHigh}) {
      for (std::size_t length : {std::size_t{1}, std::size_t{0x10}, std::size_t{0x2000}}) {
        const auto* start = reinterpret_cast<const void*>(edge);
        SCOPED_TRACE(testing::Message() << "range " << start << " + " << length << " near the mapping of process "
                                        << mapping.process << " at " << mapping.address);
        EXPECT_EQ(m.overlapsKernelMapping(start, length), touches(edge, length, nullptr));
        for (std::uint32_t process : processes) {
          EXPECT_EQ(m.overlapsMappingNotOf(start, length, process), touches(edge, length, &process))
              << "asked for process " << process;
        }
      }
    }
  }
  for (void* address : mapped) EXPECT_TRUE(m.unmap(address));
  m.ram().free(*at);
}

TEST(Machine, RangesOutsideOneRegionAreNotMapped) {
  Machine& m = machine();
  EXPECT_EQ(m.map(kRamBase + kRamSize - 0x1000, 0x2000), nullptr);  // runs off RAM
  EXPECT_EQ(m.map(0x30000000, 0x1000), nullptr);                     // a hole
  EXPECT_EQ(m.map(kAgpBase, 0), nullptr);
  // The region's last page still maps: a range may end exactly at the region's end.
  EXPECT_NE(m.map(kAgpBase + kAgpSize - 0x1000, 0x1000), nullptr);
  std::uint32_t word = 0;
  // The range would run past 4 GiB, and must be refused before any copying, since word holds four
  // bytes and eight are asked for.
  EXPECT_FALSE(m.readPhysical(0xFFFFFFFC, &word, 8));
  // Registers are not plain memory: a physical write cannot reach them, though the frame buffer
  // can be read this way.
  EXPECT_FALSE(m.writePhysical(registerBarOf(0), &word, 4));
}

TEST(Machine, ContiguousAllocatorHonoursAlignmentAndBound) {
  PageAllocator& ram = machine().ram();
  const auto first = ram.allocate(1);
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(*first, kRamFirstAllocatable);
  // A request for one byte takes a whole page.
  EXPECT_EQ(ram.runSize(*first), 0x1000u);

  const std::uint64_t size = 8u << 20;
  // Asks for 9 MiB aligned to 8 MiB, so that the size is not itself a multiple of the alignment.
  const auto aligned = ram.allocate(size + (1u << 20), size);
  ASSERT_TRUE(aligned.has_value());
  EXPECT_EQ(*aligned % size, 0u);

  // Nothing fits below a bound that the runs already fill.
  EXPECT_FALSE(ram.allocate(0x1000, 0x1000, kRamFirstAllocatable + 0xFFF).has_value());
  EXPECT_FALSE(ram.allocate(kRamSize).has_value());
  // The address lies inside the aligned run, so a fixed request there must fail.
  EXPECT_FALSE(ram.allocateAt(*aligned + 0x1000, 0x1000));

  // A freed run is handed out again.
  EXPECT_TRUE(ram.free(*first));
  EXPECT_FALSE(ram.free(*first));
  EXPECT_EQ(ram.allocate(0x1000), first);
  EXPECT_TRUE(ram.allocateAt(0x10000000, 0x1000));
  // Taken are the first page again, 9 MiB and the page at 0x10000000, 0x902000 bytes in all; the
  // refused requests must have cost nothing.
  EXPECT_EQ(ram.freeBytes(), kRamSize - kRamFirstAllocatable - 0x1000 - size - (1u << 20) - 0x1000);

  const auto agp = machine().agp().allocate(17 * 0x1000);
  ASSERT_TRUE(agp.has_value());
  EXPECT_EQ(machine().regionOf(*agp, 17 * 0x1000), Region::Agp);
}

// A register address resolves to what its mapping says now: after an unmap
// it resolves to nothing, and a new mapping at the same host address (the
// host usually hands the freed range out again) to the new registers, even
// right after the old one was looked up.
TEST(Machine, RegisterAddressesFollowTheirMappings) {
  Machine& m = machine();
  Board* board = nullptr;
  std::uint32_t offset = 0;
  auto* first = static_cast<volatile ULONG*>(m.map(registerBarOf(0) + 0x100, 0x1000));
  ASSERT_NE(first, nullptr);
  // Offsets count from the BAR, not from the mapping: 0x100 plus one ULONG is 0x104.
  ASSERT_TRUE(m.resolveRegister(first + 1, &board, &offset));
  EXPECT_EQ(board, &m.board(0));
  EXPECT_EQ(offset, 0x104u);
  EXPECT_FALSE(m.resolveCompanion(first + 1, &offset));
  ASSERT_TRUE(m.unmap(const_cast<ULONG*>(first)));
  // The old pointer serves only as a key to look up and is not read through.
  EXPECT_FALSE(m.resolveRegister(first + 1, &board, &offset));
  auto* second = static_cast<volatile ULONG*>(m.map(registerBarOf(0) + 0x2100, 0x1000));
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(m.resolveRegister(second + 1, &board, &offset));
  EXPECT_EQ(offset, 0x2104u);
  ASSERT_TRUE(m.unmap(const_cast<ULONG*>(second)));
  auto* third = static_cast<volatile ULONG*>(m.map(registerBarOf(0) + 0xA00800, 0x1000));
  ASSERT_NE(third, nullptr);
  ASSERT_TRUE(m.resolveRegister(third + 2, &board, &offset));
  EXPECT_EQ(offset, 0xA00808u);
  WRITE_REGISTER_ULONG(third + 2, 7);
  EXPECT_EQ(m.board(0).peek(0xA00808), 7u);
  ASSERT_TRUE(m.unmap(const_cast<ULONG*>(third)));
}

// The shutdown happens with a mapping still in place and a register changed, so both must be gone.
// runningMachine shows that nothing runs without starting a machine, so it has to be asked before
// machine() brings up a new one.
TEST(Machine, ShutdownUnmapsAndTheNextUseStartsAfresh) {
  machine().board(0).poke(0xA00808, 5);
  void* mapped = machine().map(kRamFirstAllocatable, 0x1000);
  ASSERT_NE(mapped, nullptr);
  shutdownMachine();
  EXPECT_EQ(runningMachine(), nullptr);
  EXPECT_EQ(machine().board(0).peek(0xA00808), 0u);
  EXPECT_FALSE(machine().findMapping(mapped).has_value());
}

}  // namespace
}  // namespace qltest
