// A board on the bus as the kernel images see it: the register range mapped
// and reached through the accessors, a 64 KB write-back window and a command
// block in RAM, the DMA set-up registers written as the pool does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ddk/hal.h"
#include "qlp/board/machine.h"
#include "qlp/board/registers.h"

namespace qltest {

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace qlp::board;
    machine = &qlp::board::machine();
    board = &machine->board(0);
    registers = static_cast<volatile ULONG*>(machine->map(board->registerBar(), reg::kRegisterFileSize));
    ASSERT_NE(registers, nullptr);
    auto windowAt = machine->ram().allocate(0x10000, 0x10000);
    auto blockAt = machine->ram().allocate(0x10000, 0x10000);
    ASSERT_TRUE(windowAt && blockAt);
    window = *windowAt;
    block = *blockAt;
    windowHost = static_cast<std::uint32_t*>(machine->map(window, 0x10000));
    blockHost = static_cast<std::uint32_t*>(machine->map(block, 0x10000));
    ASSERT_TRUE(windowHost != nullptr && blockHost != nullptr);
    write(reg::kWriteBackStart, window | 1);
    write(reg::kWriteBackEnd, (window + 0x10000) | 1);
    write(reg::kWriteBackDestination, 0);
  }

  volatile ULONG* at(std::uint32_t offset) { return registers + offset / 4; }
  ULONG read(std::uint32_t offset) { return READ_REGISTER_ULONG(at(offset)); }
  void write(std::uint32_t offset, ULONG value) { WRITE_REGISTER_ULONG(at(offset), value); }

  // Puts words into the command block at a byte offset; returns the offset
  // after them.
  std::uint32_t put(std::uint32_t offset, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t word : words) {
      blockHost[offset / 4] = word;
      offset += 4;
    }
    return offset;
  }
  std::uint32_t put(std::uint32_t offset, const std::vector<std::uint32_t>& words) {
    for (std::uint32_t word : words) {
      blockHost[offset / 4] = word;
      offset += 4;
    }
    return offset;
  }

  // Starts a transfer as the pool's kick does: the address word five times,
  // then the control word.
  void kickAt(qlp::board::PhysAddr page, std::uint32_t offset, std::uint32_t length) {
    for (int i = 0; i < 5; ++i) write(qlp::board::reg::kDmaAddress, (page & ~0xFFFu) | 1);
    write(qlp::board::reg::kDmaControl, ((length & ~7u) << 16 | offset) | 3);
  }
  void kick(std::uint32_t offset, std::uint32_t length) { kickAt(block, offset, length); }

  // A ring fence entry: the fence word at `fenceOffset` of the window gets `n`.
  static std::vector<std::uint32_t> fenceEntry(std::uint32_t fenceOffset, std::uint32_t n) {
    std::vector<std::uint32_t> words = {0x082D407C, fenceOffset | 0x40001, 0x082D4080, n, 0x5AEE2338};
    words.insert(words.end(), 11, 0);
    return words;
  }

  qlp::board::Machine* machine = nullptr;
  qlp::board::Board* board = nullptr;
  volatile ULONG* registers = nullptr;
  qlp::board::PhysAddr window = 0;
  qlp::board::PhysAddr block = 0;
  std::uint32_t* windowHost = nullptr;
  std::uint32_t* blockHost = nullptr;
};

}  // namespace qltest
