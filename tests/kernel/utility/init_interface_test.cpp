// The utility image's entry: what it hangs on the board record, the DMA
// set-up it programs, failures at every step, and the shutdown routine.
#include <vector>

#include "escape/ogl_cmd.h"
#include "qlp/kernel.h"
#include "utility_fixture.h"

namespace {

using qltest::UtilityTest;
namespace board = qlp::board;
namespace reg = qlp::board::reg;

// Nothing of the image is left on the record or in kernel memory.
void expectNothingLeft(const BoardInfo& info) {
  EXPECT_EQ(info.poolInterface, nullptr);
  EXPECT_EQ(info.hwContext.currentContext, nullptr);
  EXPECT_EQ(info.hwContext.manager, nullptr);
  EXPECT_EQ(info.hwContext.allocContext, nullptr);
  EXPECT_EQ(info.hwContext.switchContext, nullptr);
  for (const PoolBlock* block : info.dmaBlocks) EXPECT_EQ(block, nullptr);
  EXPECT_EQ(qlp::kernelAllocations(qltest::kUtilityTag), 0u);
}

TEST_F(UtilityTest, TheEntryHangsThePoolTheManagerAndFourBlocksOnTheRecord) {
  hw().clearLog();
  ASSERT_EQ(init(), 0);
  ASSERT_NE(shutdown_, nullptr);
  ASSERT_NE(info_.poolInterface, nullptr);
  const PoolInterface& slots = pool();
  EXPECT_NE(slots.context, nullptr);
  for (auto* slot : {reinterpret_cast<void*>(slots.createPool), reinterpret_cast<void*>(slots.destroyPool),
                     reinterpret_cast<void*>(slots.allocBlock), reinterpret_cast<void*>(slots.freeBlock),
                     reinterpret_cast<void*>(slots.mapBlockToUser), reinterpret_cast<void*>(slots.unmapBlockFromUser),
                     reinterpret_cast<void*>(slots.submitBlockPair), reinterpret_cast<void*>(slots.submitBlock),
                     reinterpret_cast<void*>(slots.waitBlock), reinterpret_cast<void*>(slots.startBlockTransfer),
                     reinterpret_cast<void*>(slots.reserved11), reinterpret_cast<void*>(slots.reserved12),
                     reinterpret_cast<void*>(slots.waitIdle), reinterpret_cast<void*>(slots.reinitDmaEngine),
                     reinterpret_cast<void*>(slots.checkBusy)}) {
    EXPECT_NE(slot, nullptr);
  }
  EXPECT_EQ(slots.reserved11(slots.context), 0);

  // The manager: the current owner starts as the default one.
  ASSERT_NE(info_.hwContext.manager, nullptr);
  EXPECT_EQ(info_.hwContext.currentContext, &manager().current);
  EXPECT_EQ(*info_.hwContext.currentContext, nullptr);
  EXPECT_EQ(manager().pool, info_.poolInterface);
  EXPECT_EQ(manager().board, &info_);
  EXPECT_TRUE(info_.hwContext.allocContext && info_.hwContext.freeContext && info_.hwContext.switchContext &&
              info_.hwContext.releaseManager);

  // Blocks A to D: two write-back blocks of 16 KB, two fenced command blocks
  // of 64 KB in the pool's general pages.
  const PoolContext& pool = context();
  struct Expected {
    ULONG type;
    std::uint32_t pages;
    std::uint8_t fenced;
  };
  const Expected expected[] = {{1, 4, 0}, {1, 4, 0}, {3, 16, 1}, {3, 16, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const PoolBlock* block = info_.dmaBlocks[i];
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->type, expected[i].type);
    EXPECT_EQ(block->pages, expected[i].pages);
    EXPECT_EQ(block->fenced, expected[i].fenced);
    EXPECT_EQ(block->userAddress, nullptr);
    if (block->type == 1) {
      EXPECT_EQ(block->systemAddress, pool.windowAddress + block->windowOffset);
      EXPECT_EQ(block->physicalAddress, pool.windowPhysical + block->windowOffset);
    } else {
      const std::uint64_t page = (block->physicalAddress - pool.poolPhysical) / 4096;
      EXPECT_GE(page, 16u);
      EXPECT_LT(page + block->pages, pool.poolPages);
      EXPECT_EQ(block->systemAddress, pool.poolAddress + page * 4096);
    }
  }

  // The DMA set-up, in order, and nothing else written at the entry.
  const DmaPoolInfo dma = dmaPool();
  const auto window = static_cast<std::uint32_t>(dma.windowPhysical);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> setUp = {
      {0x2D4070, 0},     {0x2D4074, window | 1}, {0x2D4078, (window + 0x10000) | 1}, {0x2CB01C, 0x110},
      {0x2CB028, 0x133}, {0x2490C0, 0x30301},    {0x2C9040, 0xA50},                  {0x2D407C, 0},
      {0x2C9900, 0},     {0x249A00, 0}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> written;
  for (const board::LogEntry& entry : hw().log()) {
    if (entry.access == board::Access::Write) written.emplace_back(entry.offset, entry.value);
  }
  EXPECT_EQ(written, setUp);
  EXPECT_EQ(qlut::fenceMemory(context()), 0u);

  // The shutdown routine takes everything down again.
  EXPECT_EQ(shutdown(), 0);
  expectNothingLeft(info_);
}

TEST_F(UtilityTest, AFailedStepLeavesNoPoolNoManagerAndNoBlocks) {
  // Every kernel allocation of the entry fails in turn, until none is left
  // to fail and the entry succeeds.
  std::size_t failures = 0;
  for (std::size_t step = 0;; ++step) {
    SCOPED_TRACE(step);
    qlp::failKernelAllocations(step, 1);
    const LONG result = init();
    qlp::failKernelAllocations(0, 0);
    if (result == 0) break;
    ++failures;
    EXPECT_EQ(result, -1);
    expectNothingLeft(info_);
    ASSERT_LT(step, 100u);
  }
  // The object, the pool context, two page tables, the fence and ring
  // blocks, the manager, its three blocks, blocks A to D.
  EXPECT_EQ(failures, 14u);
  EXPECT_EQ(shutdown(), 0);
  expectNothingLeft(info_);
}

TEST_F(UtilityTest, WithoutAPoolTheEntryFails) {
  stop();
  qlp::setContiguousPlanner(
      [](std::uint64_t, std::uint64_t) { return qlp::ContiguousPlacement{qlp::ContiguousPlacement::Fail, 0}; });
  startBoard();
  ASSERT_EQ(dmaPool().windowAddress, nullptr);
  EXPECT_EQ(init(), -1);
  expectNothingLeft(info_);
}

class AgpUtilityTest : public UtilityTest {
 protected:
  void SetUp() override {
    board::MachineConfig config;
    config.hostBridgeRevision = 0x22;
    board::setMachineConfig(config);
    startBoard();
    ASSERT_EQ(info_.useAgp, 1);
  }
};

TEST_F(AgpUtilityTest, CommandBlocksComeFromAgpMemory) {
  const std::uint64_t freeBefore = board::machine().agp().freeBytes();
  ASSERT_EQ(init(), 0);
  for (std::size_t i : {kDmaBlockC, kDmaBlockD}) {
    const PoolBlock* block = info_.dmaBlocks[i];
    EXPECT_EQ(board::machine().regionOf(static_cast<board::PhysAddr>(block->physicalAddress), 16 * 4096),
              board::Region::Agp);
    EXPECT_NE(block->agpPhysicalContext, nullptr);
    EXPECT_NE(block->agpVirtualContext, nullptr);
    // The system address is a kernel view of those pages.
    const auto mapping = board::machine().findMapping(block->systemAddress);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->process, 0u);
    EXPECT_EQ(mapping->physical, block->physicalAddress);
  }
  for (std::size_t i : {kDmaBlockA, kDmaBlockB}) {
    EXPECT_EQ(info_.dmaBlocks[i]->systemAddress, context().windowAddress + info_.dmaBlocks[i]->windowOffset);
  }
  PoolBlock* fixed = alloc(kPoolBlockFixed, 1);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->pages, 17u);
  EXPECT_NE(fixed->agpPhysicalContext, nullptr);
  release(fixed);
  EXPECT_EQ(shutdown(), 0);
  EXPECT_EQ(board::machine().agp().freeBytes(), freeBefore);
  expectNothingLeft(info_);
}

TEST_F(AgpUtilityTest, RefusedAgpMemoryFailsTheEntryCleanly) {
  const std::uint64_t freeBefore = board::machine().agp().freeBytes();
  for (qlp::AgpStep step : {qlp::AgpStep::ReservePhysical, qlp::AgpStep::CommitVirtual}) {
    qlp::failNextAgp(step);
    EXPECT_EQ(init(), -1);
    expectNothingLeft(info_);
    EXPECT_EQ(board::machine().agp().freeBytes(), freeBefore);
  }
}

}  // namespace
