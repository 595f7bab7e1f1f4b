// Enabling the hardware: the engine is waited for, reset when asked, and its
// FIFO credit stored. Every wait is bounded by a poll limit.
#include "qlp/limits.h"
#include "talvor.h"

namespace {

using namespace talvor_reg;

// The wait for the engine before anything is touched has no failure result:
// at its limit enabling goes on.
constexpr qlp::PollLimit kIdleBeforeEnable{"miniport.enableIdle", 1000000};
constexpr qlp::PollLimit kResetPoll{"miniport.reset", 1000};
constexpr qlp::PollLimit kIdleAfterReset{"miniport.resetIdle", 1000};

constexpr ULONG kModeControlEnable = 1u << 9;
constexpr ULONG kModeControlAlways = 1u << 14;
constexpr ULONG kConfig48Select = 0x7;
constexpr ULONG kConfig48Reset = 0x1;

}  // namespace

bool waitEngineIdle(const BoardInfo& board, const qlp::PollLimit& limit) {
  return qlp::pollUntil(limit, [&] { return (readRegister(board, kEngineStatus) & kEngineBusy) == 0; });
}

LONG TalvorHwEnable(BoardInfo* board, ULONG flags) {
  const bool anyFlag = flags != 0;
  if ((flags & kEnableRedoPci) != 0) {
    std::uint8_t revision = 0;
    TalvorHwSetupPci(board->pciBus, board->pciDevice, board->pciCommand,
                     (flags & kEnableReset) != 0 ? &revision : nullptr);
  }
  if (anyFlag) waitEngineIdle(*board, kIdleBeforeEnable);

  writeRegister(*board, kEnableWordA, kEnableWordValue);
  writeRegister(*board, kEnableWordB, kEnableWordValue);

  ULONG mode = readRegister(*board, kModeControl) | kModeControlAlways;
  mode = anyFlag ? mode | kModeControlEnable : mode & ~kModeControlEnable;
  writeRegister(*board, kModeControl, mode);

  const ULONG config48 = pciConfigRead(board->pciBus, board->pciDevice, 0, kBoardConfigWord48);
  if ((config48 & kConfig48Select) != kConfig48Reset) {
    pciConfigWrite(board->pciBus, board->pciDevice, 0, kBoardConfigWord48,
                   (config48 & ~kConfig48Select) | kConfig48Reset);
  }

  if (anyFlag) {
    writeRegister(*board, kEngineControl, kEngineReset);
    // A reset that never ends leaves dword 0x48 as written above.
    if (!qlp::pollUntil(kResetPoll, [&] { return (readRegister(*board, kEngineControl) & kEngineReset) == 0; })) {
      return -1;
    }
  }
  pciConfigWrite(board->pciBus, board->pciDevice, 0, kBoardConfigWord48, config48);
  if (!waitEngineIdle(*board, kIdleAfterReset)) return -1;
  board->fifoCredit = static_cast<std::int32_t>(readRegister(*board, kFifoStatus));
  return 0;
}
