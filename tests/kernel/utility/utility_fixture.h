// The utility image on the simulated machine: the real miniport is started,
// a board record's BoardInfo part is built from its board information as the
// display driver builds it (the miniport handle, the register BAR mapped with
// the aperture 4 MB into it), and the image is loaded by name and entered.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "context_manager.h"
#include "ddk/eng.h"
#include "display/utility.h"
#include "kernel/miniport/miniport_fixture.h"
#include "pool.h"
#include "qlp/board/machine.h"
#include "qlp/board/registers.h"
#include "qlp/limits.h"
#include "qlp/loader.h"

namespace qltest {

namespace board = qlp::board;

// The tag of the utility image's kernel memory ("QlUt").
inline constexpr ULONG kUtilityTag = 'Q' | 'l' << 8 | 'U' << 16 | 't' << 24;

// One kick as the board saw it: the address word and the control word.
struct Kick {
  std::uint32_t address;
  std::uint32_t control;
  bool operator==(const Kick&) const = default;
};

class UtilityTest : public MiniportTest {
 protected:
  static constexpr std::uint32_t kRegisterFileBytes = 16u << 20;

  void SetUp() override { startBoard(); }

  void TearDown() override {
    if (image_ != nullptr) qlp::unloadImage(image_);
    image_ = nullptr;
    MiniportTest::TearDown();
  }

  // The miniport started and the record built (no image entered yet).
  void startBoard() {
    ASSERT_EQ(start(), NO_ERROR);
    info_ = boardInfo();
    info_.hDriver = device().handle;
    MemoryRange range{};
    range.physicalAddress = info_.accessRangeList[0].physicalAddress;
    range.length = kRegisterFileBytes;
    range.flags = 0x04;
    MemoryRange mapped{};
    DWORD returned = 0;
    ASSERT_EQ(EngDeviceIoControl(info_.hDriver, IOCTL_QL_MAP_MEMORY, &range, sizeof range, &mapped, sizeof mapped,
                                 &returned),
              0u);
    info_.rangeList[3].virtualAddress = static_cast<std::uint8_t*>(mapped.virtualAddress) + 0x400000;
  }

  PFN_QlUtilsInitInterface entry() {
    if (image_ == nullptr) image_ = qlp::loadImage("qlbkqxut", qlp::ImageKind::Kernel);
    EXPECT_NE(image_, nullptr) << "the utility image is missing";
    if (image_ == nullptr) return nullptr;
    return reinterpret_cast<PFN_QlUtilsInitInterface>(qlp::findSymbol(image_, kQlUtilsEntryName));
  }

  // Enters the image with the record; its answer.
  LONG init() {
    PFN_QlUtilsInitInterface enter = entry();
    if (enter == nullptr) return -99;
    QlUtilsIn in{&info_, 0};
    shutdown_ = nullptr;
    return enter(&in, &shutdown_);
  }

  void initOrFail() {
    ASSERT_EQ(init(), 0);
    hw().clearLog();
  }

  LONG shutdown() {
    BoardInfo* record = &info_;
    return shutdown_ != nullptr ? shutdown_(&record) : -99;
  }

  // The pool and the manager of the entered image.
  PoolInterface& pool() { return *info_.poolInterface; }
  PoolContext& context() { return *info_.poolInterface->context; }
  qlut::ContextManager& manager() { return *static_cast<qlut::ContextManager*>(info_.hwContext.manager); }

  // Slot calls.
  PoolBlock* alloc(ULONG type, ULONG bytes) {
    PoolBlock* block = nullptr;
    return pool().allocBlock(pool().context, type, bytes, &block) == 0 ? block : nullptr;
  }
  void release(PoolBlock* block) { pool().freeBlock(pool().context, block); }
  LONG submit(PoolBlock* block, std::uint32_t length, std::uint32_t offset = 0) {
    const PoolSubmitRequest request{block, length, offset};
    return pool().submitBlock(pool().context, &request);
  }
  void wait(PoolBlock* block) { pool().waitBlock(pool().context, block); }
  std::uint32_t fence() { return qlut::fenceMemory(context()); }

  // Writes words into a block.
  static void put(PoolBlock* block, std::uint32_t offset, const std::vector<std::uint32_t>& words) {
    std::memcpy(block->systemAddress + offset, words.data(), words.size() * 4);
  }
  static std::vector<std::uint32_t> words(const PoolBlock* block, std::uint32_t offset, std::size_t count) {
    std::vector<std::uint32_t> out(count);
    std::memcpy(out.data(), block->systemAddress + offset, count * 4);
    return out;
  }

  static board::Board& hw() { return board::machine().board(0); }

  // The kicks the board was given since its log was last cleared.
  static std::vector<Kick> kicks() {
    std::vector<Kick> out;
    std::uint32_t address = 0;
    for (const board::LogEntry& entry : hw().log()) {
      if (entry.access != board::Access::Write) continue;
      if (entry.offset == board::reg::kDmaAddress) address = entry.value;
      if (entry.offset == board::reg::kDmaControl) out.push_back({address, entry.value});
    }
    return out;
  }

  // The CPU's writes to the registers in [low, high) since the log was cleared.
  static std::vector<board::LogEntry> writesBetween(std::uint32_t low, std::uint32_t high) {
    std::vector<board::LogEntry> out;
    for (const board::LogEntry& entry : hw().log()) {
      if (entry.access == board::Access::Write && entry.offset >= low && entry.offset < high) out.push_back(entry);
    }
    return out;
  }

  static void expectCleanStreams() {
    EXPECT_TRUE(hw().streamFaults().empty()) << hw().streamFaults().front().what;
    EXPECT_TRUE(hw().engineFaults().empty()) << hw().engineFaults().front();
  }

  BoardInfo info_{};
  PFN_QlUtilsShutdown shutdown_ = nullptr;

 private:
  HMODULE image_ = nullptr;
};

}  // namespace qltest
