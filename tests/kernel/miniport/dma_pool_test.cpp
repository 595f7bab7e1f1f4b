// The DMA pool (its size from the device key, the allocator steered to an
// aligned block, the write-combined mapping and the 64 KB window), views of
// physical memory in the calling process, and AGP memory.
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "miniport_fixture.h"

namespace {

using qltest::MiniportTest;
namespace board = qlp::board;

// Checks how the miniport gets its DMA memory at start-up and how it lends physical memory to
// processes. The pool tests write the PoolSize value or install a planner that scripts the
// contiguous allocator, then start the image and compare the pool record and the sizes asked for.
// The view tests send map and unmap requests and look at the machine's mappings. The AGP tests do
// the same on a machine whose host bridge turns AGP on. Registry values, planner and machine
// configuration have to be in place before start(), since the pool is allocated there.
constexpr std::uint64_t kMB = 1u << 20;

// What one byte of physical memory holds.
std::uint8_t physicalByte(std::uint64_t physical) {
  std::uint8_t value = 0;
  EXPECT_TRUE(board::machine().readPhysical(static_cast<board::PhysAddr>(physical), &value, 1));
  return value;
}

// The pool and the window are where the record says, and are mapped there.
void expectConsistent(const DmaPoolInfo& pool) {
  // The page count is widened before the multiplication. It must not be zero, because the size is
  // the divisor in the next check, so the test of a failed pool compares the record with zeros
  // instead.
  const std::uint64_t size = std::uint64_t{pool.poolPages} * 4096;
  // The pool is aligned to its own size: a 4 MB pool may start at 0x00C00000 but not at
  // 0x00A00000.
  EXPECT_EQ(pool.poolPhysical % size, 0u);
  EXPECT_EQ(pool.windowPages, 16u);
  // The 16 window pages are 0x10000 bytes and lie wholly before or wholly behind the pool.
  EXPECT_TRUE(pool.windowPhysical + 0x10000 <= pool.poolPhysical || pool.windowPhysical >= pool.poolPhysical + size);
  // Writing the last byte through the mapping and reading it back by physical address shows that
  // the mapping reaches the end of the block and points at the recorded memory.
  pool.poolAddress[size - 1] = 0x5A;
  EXPECT_EQ(physicalByte(pool.poolPhysical + size - 1), 0x5A);
  pool.windowAddress[0xFFFF] = 0xA5;
  EXPECT_EQ(physicalByte(pool.windowPhysical + 0xFFFF), 0xA5);
}

TEST_F(MiniportTest, PoolSizeComesFromTheDeviceKeyAsWholeMegabytes) {
  struct Case {
    // No text means the value is deleted; an empty text is still stored, as a lone NUL.
    std::optional<std::string> text;
    std::uint64_t megabytes;
  };
  // The expected sizes are 4 MB doubled until it reaches the number, and 128 MB at most: 6 gives
  // 8, the leading 12 of "12abc" gives 16, and 200 gives 128. Text without a leading digit gives
  // the smallest size.
  const Case cases[] = {
      {std::nullopt, 4},
      {"6", 8},
      {"8", 8},
      {"0", 4},
      {"200", 128},
      {"128", 128},
      {"", 4},
      // Numbers that would overrun or wrap the doubling, and text that is
      // not all digits.
      {"3000", 128},
      {"4096", 128},
      {"99999999999999999999", 128},
      {"12abc", 16},
      {"abc", 4},
      {"-8", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    // The size is read during start(), so each case stops the miniport before it changes the
    // value.
    stop();
    if (c.text) {
      setText(HKEY_LOCAL_MACHINE, qltest::kDeviceKey, "PoolSize", *c.text);
    } else {
      deleteValue(HKEY_LOCAL_MACHINE, qltest::kDeviceKey, "PoolSize");
    }
    ASSERT_EQ(start(), NO_ERROR);
    const DmaPoolInfo pool = dmaPool();
    EXPECT_EQ(pool.poolPages, c.megabytes * kMB / 4096);
    expectConsistent(pool);
  }
}

TEST_F(MiniportTest, ThePoolIsFoundThroughTheAllocatorsPlacements) {
  using Placement = qlp::ContiguousPlacement;
  const Placement fail{Placement::Fail, 0};
  const Placement anywhere{Placement::Default, 0};
  auto at = [](std::uint32_t physical) { return Placement{Placement::At, physical}; };
  struct Case {
    const char* what;
    const char* poolSize;
    // The plan sees the size asked for and the number of the call, counted from 0.
    std::function<Placement(std::uint64_t bytes, std::size_t call)> plan;
    std::vector<std::uint64_t> asked;  // the allocations asked for, in MB
    std::uint64_t pool;
    std::uint64_t window;
  };
  // With a 4 MB pool the first request is 5 MB and the double block is 8 MB. A double block at
  // 0x00A00000 has its first 4 MB boundary at 0x00C00000, which becomes the pool, and the window
  // takes the block's start. From 0x00BF8000 that boundary is only 0x8000 bytes away, too little
  // for the 0x10000-byte window, so the window goes behind the pool at 0x00C00000 + 0x400000 =
  // 0x01000000. When both requests for a size fail, the next size is tried: 5 and 8, 9 and 16,
  // then 17 and 32.
  const Case cases[] = {
      {"a block at a boundary is kept only as a double block",
       nullptr,
       [&](std::uint64_t bytes, std::size_t) { return bytes == 4 * kMB ? fail : at(0x00800000); },
       {5, 4, 8},
       0x00C00000,
       0x00800000},
      {"a filler moves the next block onto a boundary",
       nullptr,
       [&](std::uint64_t, std::size_t call) {
         // The first block starts at 9 MB, and the filler of 3 MB covers the distance to the
         // boundary at 12 MB. The next block starts at 19 MB, so its boundary at 20 MB leaves
         // exactly 4 MB for the pool and 1 MB in front, where the window goes.
         const Placement plan[] = {at(0x00900000), anywhere, at(0x01300000)};
         return plan[call];
       },
       {5, 3, 5},
       0x01400000,
       0x01300000},
      {"no block with slack: a double block",
       nullptr,
       [&](std::uint64_t bytes, std::size_t) { return bytes == 5 * kMB ? fail : at(0x00A00000); },
       {5, 8},
       0x00C00000,
       0x00A00000},
      {"a pool within 64 KB of its block's start has its window behind it",
       nullptr,
       [&](std::uint64_t bytes, std::size_t) { return bytes == 5 * kMB ? fail : at(0x00BF8000); },
       {5, 8},
       0x00C00000,
       0x01000000},
      {"a filler of no bytes ends the rounds",
       "16",
       [&](std::uint64_t bytes, std::size_t) { return bytes == 17 * kMB ? at(0x01000000) : anywhere; },
       {17, 32},
       0x01000000,
       0x00100000},
      {"failures double the size",
       nullptr,
       [&](std::uint64_t bytes, std::size_t) { return bytes == 32 * kMB ? anywhere : fail; },
       {5, 8, 9, 16, 17, 32},
       0x01000000,
       0x00100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stop();
    if (c.poolSize != nullptr) {
      setText(HKEY_LOCAL_MACHINE, qltest::kDeviceKey, "PoolSize", c.poolSize);
    } else {
      deleteValue(HKEY_LOCAL_MACHINE, qltest::kDeviceKey, "PoolSize");
    }
    std::vector<std::uint64_t> asked;
    qlp::setContiguousPlanner([&](std::uint64_t bytes, std::uint64_t highest) {
      // The highest acceptable address keeps each block below 4 GB.
      EXPECT_EQ(highest, 0xFFFFFFFFu);
      asked.push_back(bytes / kMB);
      EXPECT_EQ(bytes % kMB, 0u);
      // The size has already been appended, so size() - 1 is the zero-based number of this call.
      return c.plan(bytes, asked.size() - 1);
    });
    // Measured after stop() and before start(), so the difference below is what this start took
    // and kept.
    const std::uint64_t freeBefore = board::machine().ram().freeBytes();
    ASSERT_EQ(start(), NO_ERROR);
    EXPECT_EQ(asked, c.asked);
    const DmaPoolInfo pool = dmaPool();
    EXPECT_EQ(pool.poolPhysical, c.pool);
    EXPECT_EQ(pool.windowPhysical, c.window);
    expectConsistent(pool);
    // Fillers go back; only the block stays.
    EXPECT_EQ(freeBefore - board::machine().ram().freeBytes(), asked.back() * kMB);
  }
}

TEST_F(MiniportTest, APoolThatCannotBeHadLeavesTheRecordZero) {
  std::vector<std::uint64_t> asked;
  qlp::setContiguousPlanner([&](std::uint64_t bytes, std::uint64_t) {
    asked.push_back(bytes / kMB);
    return qlp::ContiguousPlacement{qlp::ContiguousPlacement::Fail, 0};
  });
  ASSERT_EQ(start(), NO_ERROR);
  // For each pool size from 4 to 128 MB, one request of the size plus 1 MB and one of twice the
  // size, twelve in all. Start-up still succeeds when they all fail.
  const std::vector<std::uint64_t> expected = {5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 256};
  EXPECT_EQ(asked, expected);
  DmaPoolInfo pool;
  // The fill pattern makes sure that the zeros compared below were written by the request and were
  // not there before.
  std::memset(&pool, 0xEE, sizeof pool);
  const Answer answer = query(IOCTL_QL_GET_DMA_POOL, pool);
  EXPECT_EQ(answer.status, NO_ERROR);
  EXPECT_EQ(answer.information, sizeof pool);
  const DmaPoolInfo zero{};
  EXPECT_EQ(std::memcmp(&pool, &zero, sizeof pool), 0);
}

// One IOCTL_QL_MAP_PHYSICAL in the calling process.
MiniportTest::Answer mapPhysical(std::uint64_t physical, std::uint32_t length, void** address) {
  // The 64-bit address travels as two 32-bit halves. The packet is built here because the
  // fixture's request() is protected and this is a free function; the mapped address comes back in
  // the caller's pointer variable.
  const MapPhysicalRequest in{static_cast<std::uint32_t>(physical), static_cast<std::uint32_t>(physical >> 32),
                              length, 0};
  *address = nullptr;
  STATUS_BLOCK status{};
  VIDEO_REQUEST_PACKET packet{IOCTL_QL_MAP_PHYSICAL, &status, const_cast<MapPhysicalRequest*>(&in), sizeof in,
                              address, sizeof *address};
  qlp::withVideoDevice(qlp::videoDevices()[0].handle,
                       [&](const qlp::VideoDevice& d) { d.callbacks.HwStartIO(d.extension, &packet); });
  return {status.Status, status.Information};
}

std::size_t mappingsOf(std::uint32_t process) {
  std::size_t count = 0;
  // Each comparison adds 0 or 1.
  for (const board::Mapping& mapping : board::machine().mappings()) count += mapping.process == process;
  return count;
}

TEST_F(MiniportTest, PhysicalViewsMapPoolMemoryIntoTheCallingProcess) {
  ASSERT_EQ(start(), NO_ERROR);
  const DmaPoolInfo pool = dmaPool();
  qlp::setCurrentProcess(900);

  void* view = nullptr;
  // The address is 0x10 bytes into a page, so the returned pointer has to carry that offset for
  // the write below to land on the right byte.
  Answer answer = mapPhysical(pool.poolPhysical + 0x2010, 0x2000, &view);
  ASSERT_EQ(answer.status, NO_ERROR);
  EXPECT_EQ(answer.information, sizeof(void*));
  auto mapping = board::machine().findMapping(view);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->process, 900u);
  static_cast<std::uint8_t*>(view)[0] = 0x77;  // the address of the physical byte itself
  EXPECT_EQ(physicalByte(pool.poolPhysical + 0x2010), 0x77);
  EXPECT_EQ(request(IOCTL_QL_UNMAP_PHYSICAL, &view, sizeof view, nullptr, 0).status, NO_ERROR);
  EXPECT_FALSE(board::machine().findMapping(view));

  EXPECT_EQ(mapPhysical(pool.windowPhysical, 0x10000, &view).status, NO_ERROR);
  EXPECT_EQ(request(IOCTL_QL_UNMAP_PHYSICAL, &view, sizeof view, nullptr, 0).status, NO_ERROR);

  // A length of 1 asks the system for an empty view.
  answer = mapPhysical(pool.poolPhysical, 1, &view);
  // The range itself is acceptable and it is the mapping that fails, so the information word still
  // counts the address. The requests refused below report 0.
  EXPECT_EQ(answer.status, 0xC0000001u);
  EXPECT_EQ(answer.information, sizeof(void*));

  // Nothing but the pool, its window and AGP memory is mapped, and never
  // nothing at all.
  const std::uint64_t poolEnd = pool.poolPhysical + std::uint64_t{pool.poolPages} * 4096;
  struct Case {
    const char* what;
    std::uint64_t physical;
    std::uint32_t length;
    NTSTATUS status;
  };
  // The range past the end begins inside the pool, with one page in it and one beyond, so checking
  // the start alone would let it through. The one above 4 GB has the pool's low 32 bits and is
  // refused only if the high half is looked at.
  const Case cases[] = {
      {"no bytes", pool.poolPhysical, 0, STATUS_INVALID_PARAMETER},
      {"system memory", 0x10000000, 0x1000, STATUS_ACCESS_DENIED},
      {"the frame buffer", board::frameBufferBarOf(0), 0x1000, STATUS_ACCESS_DENIED},
      {"past the pool's end", poolEnd - 0x1000, 0x2000, STATUS_ACCESS_DENIED},
      {"above 4 GB", pool.poolPhysical | 0x100000000ull, 0x1000, STATUS_ACCESS_DENIED},
  };
  const std::size_t before = mappingsOf(900);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer = mapPhysical(c.physical, c.length, &view);
    EXPECT_EQ(answer.status, static_cast<VP_STATUS>(c.status));
    EXPECT_EQ(answer.information, 0u);
    // mapPhysical() clears the pointer before the call, so null means that the refused request
    // handed out no address.
    EXPECT_EQ(view, nullptr);
  }
  EXPECT_EQ(mappingsOf(900), before);
  qlp::setCurrentProcess(0);
}

// Runs each test on a machine with the host bridge revision for which the miniport reports AGP in
// use. SetUp() already starts the miniport, so these tests do not call start() themselves.
class AgpTest : public MiniportTest {
 protected:
  void SetUp() override {
    board::MachineConfig config;
    config.hostBridgeRevision = 0x22;
    board::setMachineConfig(config);
    ASSERT_EQ(start(), NO_ERROR);
    ASSERT_EQ(boardInfo().useAgp, 1);
  }

  // One record serves as input and output: the caller fills in pages and process, and the
  // addresses and contexts come back in the same place.
  static Answer alloc(AgpAllocRequest& record) {
    return request(IOCTL_QL_AGP_ALLOC, &record, sizeof record, &record, sizeof record);
  }

  // Freeing takes both addresses and both contexts from the allocation, so the record must be kept
  // unchanged until then.
  static Answer release(const AgpAllocRequest& record) {
    const AgpFreeRequest in{record.pages, record.physicalAddress, record.physicalContext, record.virtualAddress,
                            record.virtualContext};
    return request(IOCTL_QL_AGP_FREE, &in, sizeof in, nullptr, 0);
  }
};

TEST_F(AgpTest, AllocatedAgpMemoryIsMappedAndMappableUntilFreed) {
  const std::uint64_t freeBefore = board::machine().agp().freeBytes();
  AgpAllocRequest record{};
  record.pages = 4;
  record.process = reinterpret_cast<HANDLE>(901);
  const Answer answer = alloc(record);
  ASSERT_EQ(answer.status, NO_ERROR);
  EXPECT_EQ(answer.information, sizeof record);
  EXPECT_EQ(board::machine().regionOf(record.physicalAddress, 4 * 4096), board::Region::Agp);
  EXPECT_NE(record.physicalContext, nullptr);
  EXPECT_NE(record.virtualContext, nullptr);
  auto mapping = board::machine().findMapping(record.virtualAddress);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->process, 901u);
  EXPECT_EQ(board::machine().agp().freeBytes(), freeBefore - 4 * 4096);

  // Its pages can be viewed from another process.
  void* view = nullptr;
  // The view begins one page into the four allocated and spans the other three, ending exactly at
  // the end of the allocation. The byte written through it must appear at offset 0x1000 of the
  // first mapping.
  ASSERT_EQ(mapPhysical(record.physicalAddress + 0x1000, 0x3000, &view).status, NO_ERROR);
  static_cast<std::uint8_t*>(view)[0] = 0x42;
  EXPECT_EQ(static_cast<std::uint8_t*>(record.virtualAddress)[0x1000], 0x42);
  EXPECT_EQ(request(IOCTL_QL_UNMAP_PHYSICAL, &view, sizeof view, nullptr, 0).status, NO_ERROR);

  EXPECT_EQ(release(record).status, NO_ERROR);
  EXPECT_FALSE(board::machine().findMapping(record.virtualAddress));
  EXPECT_EQ(board::machine().agp().freeBytes(), freeBefore);
  // The record still holds the old address, but once the memory is freed the miniport must no
  // longer accept it for a view.
  EXPECT_EQ(mapPhysical(record.physicalAddress, 0x1000, &view).status, static_cast<VP_STATUS>(STATUS_ACCESS_DENIED));
}

TEST_F(AgpTest, AFailedStepGivesEverythingBack) {
  struct Case {
    qlp::AgpStep step;
    ULONG_PTR information;
  };
  // All four failures give the same status. A failed reservation reports no bytes, while a failed
  // commit reports the whole record.
  const Case cases[] = {
      {qlp::AgpStep::ReservePhysical, 0},
      {qlp::AgpStep::ReserveVirtual, 0},
      {qlp::AgpStep::CommitPhysical, sizeof(AgpAllocRequest)},
      {qlp::AgpStep::CommitVirtual, sizeof(AgpAllocRequest)},
  };
  const std::uint64_t freeBefore = board::machine().agp().freeBytes();
  const std::size_t mappingsBefore = board::machine().mappings().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    qlp::failNextAgp(c.step);
    AgpAllocRequest record{};
    record.pages = 2;
    const Answer answer = alloc(record);
    EXPECT_EQ(answer.status, QL_AGP_FAILED);
    EXPECT_EQ(answer.information, c.information);
    EXPECT_EQ(record.physicalAddress, 0u);
    EXPECT_EQ(record.physicalContext, nullptr);
    EXPECT_EQ(record.virtualAddress, nullptr);
    EXPECT_EQ(record.virtualContext, nullptr);
    // Whatever the steps before the failing one had reserved or mapped must be undone, so both the
    // free AGP bytes and the number of mappings return to their starting values.
    EXPECT_EQ(board::machine().agp().freeBytes(), freeBefore);
    EXPECT_EQ(board::machine().mappings().size(), mappingsBefore);
  }
}

}  // namespace
