// Flips and the beam: showing a surface, whether the flip is done, waiting
// for the vertical blank and reading the scan line.
#include "ddraw_image.h"

namespace qldd {
namespace {

constexpr ULONG kCopyLogic = 3;
constexpr ULONG kShowFront = 2;
constexpr ULONG kShowSecond = 3;
constexpr ULONG kInDisplay = 2;
constexpr ULONG kDisplayBit = 1u << 13;

constexpr ULONG lineOf(ULONG beam) { return beam & 0xFFF; }
constexpr ULONG fieldOf(ULONG beam) { return beam >> 12 & 3; }

}  // namespace

LONG flip(DdHalModule* module, const DdSurfaceDescription*, const DdSurfaceDescription* target) {
  const Access access(*module);
  DdPrivateBlock& p = privateOf(*module);
  const Registers regs(*module->board);
  if (target->x != 0 || target->y != 0) {
    // The target is copied to the second buffer's origin, which is shown.
    regs.takeCredit(8);
    regs.write(reg::kReadMode, p.sourceMode[bufferOf(*target)]);
    regs.write(reg::kDrawMode, p.sourceMode[1]);
    regs.write(reg::kLogicOp, kCopyLogic);
    regs.write(reg::kRectPosition, 0);
    regs.write(reg::kCopySource, target->x << 16 | (target->y & kRowMask));
    regs.write(reg::kCopySize, target->width << 16 | target->height);
    regs.write(reg::kVerticalSync, 1);
    regs.write(reg::kShownBuffer, kShowSecond);
  } else {
    regs.takeCredit(2);
    regs.write(reg::kVerticalSync, 1);
    regs.write(reg::kShownBuffer, kShowFront);
  }
  const ULONG beam = regs.read(reg::kScanLine);
  p.flipLine = lineOf(beam);
  p.flipField = fieldOf(beam);
  p.flipPending = 1;
  return 0;
}

LONG flipStatus(DdHalModule* module) {
  DdPrivateBlock& p = privateOf(*module);
  if (p.flipPending == 0) return 0;
  const ULONG beam = Registers(*module->board).read(reg::kScanLine);
  const ULONG field = fieldOf(beam);
  const ULONG line = lineOf(beam);
  const bool blankEnded = p.flipField > 0 && p.flipField < field;
  const bool movedOn = p.flipField == kInDisplay && field == kInDisplay && p.flipLine < line;
  if (blankEnded || movedOn) {
    p.flipPending = 0;
    return 0;
  }
  p.flipField = field;
  p.flipLine = line;
  return 1;
}

// Mode 0: the line while the beam is in the display, else -1. Modes 1 and
// 2: wait for the next vertical blank; mode 2 then also for the display
// again. Both waits are bounded.
LONG waitVerticalBlank(DdHalModule* module, ULONG mode) {
  BoardInfo& board = *module->board;
  waitIdle(board);
  const Registers regs(board);
  if (mode == 0) {
    const ULONG beam = regs.read(reg::kScanLine);
    return fieldOf(beam) == kInDisplay ? static_cast<LONG>(lineOf(beam)) : -1;
  }
  regs.write(reg::kVerticalSync, 1);
  qlp::pollUntil(kEnginePoll, [&] { return (regs.read(reg::kEngineStatus) & reg::kBusy) == 0; });
  if (mode == 2) qlp::pollUntil(kBlankPoll, [&] { return (regs.read(reg::kScanLine) & kDisplayBit) != 0; });
  return -1;
}

}  // namespace qldd
