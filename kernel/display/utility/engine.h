// The engine as the utility image reaches it: register offsets (from the
// start of the register BAR), register and port access, the bounded waits,
// the command-word format and a writer of command lists into block memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "ddk/eng.h"
#include "ddk/hal.h"
#include "miniport/board_info.h"
#include "qlp/limits.h"
#include "win32/types.h"

namespace qlut {

// Kernel memory of the utility image carries this tag ("QlUt").
inline constexpr ULONG kUtilityTag = 'Q' | 'l' << 8 | 'U' << 16 | 't' << 24;

namespace reg {
// DMA input and write-back.
inline constexpr std::uint32_t kDmaStatus = 0x641100;    // bits 8-15 0xF0 idle, bits 0-7 free input slots
inline constexpr std::uint32_t kDmaKickMode = 0x641C48;  // bit 1: short kick
inline constexpr std::uint32_t kDmaAddress = 0x2C9940;
inline constexpr std::uint32_t kDmaControl = 0x2C9980;
inline constexpr std::uint32_t kWriteBackBase = 0x2D4070;
inline constexpr std::uint32_t kWriteBackStart = 0x2D4074;
inline constexpr std::uint32_t kWriteBackEnd = 0x2D4078;
inline constexpr std::uint32_t kWriteBackDestination = 0x2D407C;  // offset | count << 16 | 1
inline constexpr std::uint32_t kWriteBackData = 0x2D4080;
inline constexpr std::uint32_t kDmaSetupA = 0x2CB01C;
inline constexpr std::uint32_t kDmaSetupB = 0x2CB028;
inline constexpr std::uint32_t kDmaSetupC = 0x2490C0;
inline constexpr std::uint32_t kDmaSetupD = 0x2C9040;
inline constexpr std::uint32_t kDmaSetupE = 0x2C9900;
inline constexpr std::uint32_t kTransferReset = 0x249A00;
// Block transfer.
inline constexpr std::uint32_t kTransferAddress = 0x249A40;
inline constexpr std::uint32_t kTransferOrigin = 0x2499C0;
inline constexpr std::uint32_t kTransferShape = 0x249AC0;
inline constexpr std::uint32_t kTransferStart = 0x249A80;
// Engine control and state.
inline constexpr std::uint32_t kEngineControl = 0xA41000;  // bits 0-1: busy flags
inline constexpr std::uint32_t kEngineStatus = 0xA41400;   // bit 24 DMA busy
inline constexpr std::uint32_t kReadBackMode = 0xA43030;
inline constexpr std::uint32_t kUnitReadBackMode = 0xE43030;
inline constexpr std::uint32_t kTextureStatus = 0x4E1018;
inline constexpr std::uint32_t kResultMask = 0xD22000;
inline constexpr std::uint32_t kResultSelect = 0xD22004;
inline constexpr std::uint32_t kResult = 0xD2201C;

inline constexpr std::uint32_t kIdleMask = 0xFF00;
inline constexpr std::uint32_t kIdleValue = 0xF000;
inline constexpr std::uint32_t kSlotMask = 0xFF;
inline constexpr std::uint32_t kShortKickBit = 0x2;
inline constexpr std::uint32_t kEngineBusyFlags = 0x3;
inline constexpr std::uint32_t kDmaBusy = 1u << 24;
inline constexpr std::uint32_t kReadBackOn = 6;
inline constexpr std::uint32_t kReadBackOff = 4;
}  // namespace reg

// The register aperture of `BoardInfo` lies this far into the register BAR.
inline constexpr std::uintptr_t kApertureOffset = 0x400000;
// The register base (the start of the register BAR's mapping) of a board.
inline std::uint8_t* registerBaseOf(const BoardInfo& board) {
  return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(board.rangeList[3].virtualAddress) -
                                         kApertureOffset);
}
// The posting-delay port.
inline constexpr std::uintptr_t kPostPort = 0x80;

// Waits on the board, each bounded by its own limit.
inline constexpr qlp::PollLimit kIdlePoll{"utility.idle", 1'000'000};
inline constexpr qlp::PollLimit kSlotPoll{"utility.slots", 1'000'000};
// Fence polls before the engine may be overtaken, then polls while trying to.
inline constexpr qlp::PollLimit kFencePoll{"utility.fence", 0x16000001};
inline constexpr qlp::PollLimit kForcedFencePoll{"utility.fenceForced", 1'000'000};
inline constexpr unsigned kPollDelaySteps = 1000;

// The engine's registers through the mapped register BAR.
class Engine {
 public:
  explicit Engine(std::uint8_t* registerBase) : base_(registerBase) {}
  ULONG read(std::uint32_t r) const { return READ_REGISTER_ULONG(at(r)); }
  void write(std::uint32_t r, ULONG value) const { WRITE_REGISTER_ULONG(at(r), value); }
  bool idle() const { return (read(reg::kDmaStatus) & reg::kIdleMask) == reg::kIdleValue; }
  // Reads the posting-delay port once.
  static void postingDelay() { READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(kPostPort)); }
  // A short busy delay between two polls.
  static void pause() {
    for (unsigned i = 0; i < kPollDelaySteps; ++i) asm volatile("" ::: "memory");
  }

 private:
  volatile ULONG* at(std::uint32_t r) const { return reinterpret_cast<volatile ULONG*>(base_ + r); }
  std::uint8_t* base_;
};

// Command words: bits 31-27 the number of data words, bits 23-0 the register.
inline constexpr std::uint32_t kMaxGroupWords = 18;
inline constexpr std::uint32_t kFillerHeader = 0x02EE2338;  // bit 25 with register 0xEE2338
inline constexpr std::uint32_t kSaveFiller = 0x66666666;

constexpr std::uint32_t commandHeader(std::uint32_t count, std::uint32_t r) { return count << 27 | r; }
constexpr std::uint32_t fillerHeader(std::uint32_t words) { return words << 27 | kFillerHeader; }

// Writes command words into a fixed buffer; words that would not fit are
// dropped and remembered, never written past the end.
class CommandWriter {
 public:
  explicit CommandWriter(std::span<std::uint32_t> out) : out_(out) {}

  void word(std::uint32_t value) {
    if (used_ < out_.size()) {
      out_[used_++] = value;
    } else {
      overflow_ = true;
    }
  }
  // One register.
  void put(std::uint32_t r, std::uint32_t value) {
    word(commandHeader(1, r));
    word(value);
  }
  // `count` consecutive registers from `r`, their values from `values` (or
  // all `fill` when null), in headers of at most 18 data words.
  void run(std::uint32_t r, std::uint32_t count, const std::uint32_t* values, std::uint32_t fill = 0) {
    for (std::uint32_t done = 0; done < count;) {
      const std::uint32_t n = count - done < kMaxGroupWords ? count - done : kMaxGroupWords;
      word(commandHeader(n, r + 4 * done));
      for (std::uint32_t i = 0; i < n; ++i) word(values != nullptr ? values[done + i] : fill);
      done += n;
    }
  }
  // A zero word when needed to end on an 8-byte boundary.
  void padTo8() {
    if (used_ % 2 != 0) word(0);
  }

  std::size_t words() const { return used_; }
  std::size_t bytes() const { return used_ * 4; }
  bool overflow() const { return overflow_; }

 private:
  std::span<std::uint32_t> out_;
  std::size_t used_ = 0;
  bool overflow_ = false;
};

// Kernel memory of the utility image, freed unless released.
struct KernelFree {
  void operator()(void* block) const { EngFreeMem(block); }
};
template <typename T>
using KernelPtr = std::unique_ptr<T, KernelFree>;

template <typename T>
KernelPtr<T> allocateZeroed(std::size_t bytes = sizeof(T)) {
  return KernelPtr<T>(static_cast<T*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(bytes), kUtilityTag)));
}

}  // namespace qlut
