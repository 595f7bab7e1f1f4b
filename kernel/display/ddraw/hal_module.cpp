// The HAL module: its slots, the engine client it drives the engine as, the
// mode words of the current depth and the access protocol every engine
// operation runs under.
#include "ddraw_image.h"

namespace qldd {
namespace {

// The engine client DirectDraw asks for: one that drives the engine.
constexpr std::uint8_t kDirectDrawContextRequest = 1;
// The FIFO credit of a status word, and the least the reload waits for.
constexpr LONG creditOf(ULONG status) { return static_cast<LONG>(status >> 1) - 12; }
constexpr LONG kReloadCredit = 2;
constexpr ULONG kWholeClip = 0x08000800;
// The range of the board's frame buffer in the board record.
constexpr std::size_t kFrameBufferRange = 2;

struct DepthWords {
  std::uint32_t pixelSize;
  std::uint32_t c;
  std::uint32_t b;
};

constexpr DepthWords depthWords(unsigned bitsPerPixel) {
  if (bitsPerPixel == 8) return {48, 0x2000000, 0};
  if (bitsPerPixel == 16) return {64, 0x1000000, 0x20000};
  return {80, 0, 0x70000};
}

}  // namespace

const DdHalDescriptor kHalDescriptor = {"QL Skelvane DirectDraw HAL", 0, sizeof(DdPrivateBlock), queryCaps,
                                        enableModule, invalidateFifo, disableModule, queryHeapCount,
                                        fillHeapList};

void Registers::takeCredit(LONG n) const {
  if (board_.fifoCredit < n) {
    LONG credit = n;
    // At the limit the wait ends as if the credit had come.
    qlp::pollUntil(kFifoPoll, [&] {
      const LONG read = creditOf(this->read(reg::kFifoStatus));
      if (read < n) return false;
      credit = read;
      return true;
    });
    board_.fifoCredit = credit;
  }
  board_.fifoCredit -= n;
}

void waitIdle(BoardInfo& board) {
  if (board.poolInterface != nullptr) board.poolInterface->waitIdle(board.poolInterface->context);
}

LONG unsupported(DdHalModule*, const void*) { return kModuleNotHandled; }

LONG enableModule(DdHalModule& module) {
  module.setupMode = setupMode;
  module.beginAccess = beginAccess;
  module.endAccess = endAccess;
  module.flip = flip;
  module.unsupported0 = unsupported;
  module.blit = blit;  // the blit switch always answers on
  module.updateOverlay = unsupported;
  module.setOverlayPosition = unsupported;
  module.isBusy = isBusy;
  module.flipStatus = flipStatus;
  module.waitVerticalBlank = waitVerticalBlank;
  module.copyFrameBufferRange = copyFrameBufferRange;
  if (module.hwContext != nullptr) return 0;
  HwContextInterface& manager = module.board->hwContext;
  if (manager.allocContext == nullptr) return -1;
  std::uint8_t request = kDirectDrawContextRequest;
  HwContext* context = nullptr;
  if (manager.allocContext(manager.manager, &request, &context) != 0 || context == nullptr) return -1;
  module.hwContext = context;
  return 0;
}

void disableModule(DdHalModule& module) {
  if (module.hwContext != nullptr && module.board != nullptr && module.board->hwContext.freeContext != nullptr) {
    module.board->hwContext.freeContext(module.board->hwContext.manager, module.hwContext);
  }
  module.hwContext = nullptr;
}

void invalidateFifo(DdHalModule& module) { module.board->fifoCredit = 0; }

LONG setupMode(DdHalModule* module) {
  DdPrivateBlock& p = privateOf(*module);
  const DepthWords w = depthWords(module->board->currentMode.bitsPerPixel);
  const std::uint32_t d = w.c | w.b;
  const std::uint32_t e = d | 0x8000;
  p.destinationMode[0] = p.sourceMode[0] = d | 0x4000;
  p.destinationMode[1] = p.sourceMode[1] = e;
  p.fillMode[0] = w.b | 0x50048C0;
  p.fillMode[1] = w.b | 0x50088C0;
  p.copyMode[0] = w.c | 0x304000;
  p.copyMode[1] = w.c | 0x308000;
  p.pixelSize = w.pixelSize;
  return 0;
}

LONG beginAccess(DdHalModule* module) {
  BoardInfo& board = *module->board;
  PoolInterface* pool = board.poolInterface;
  if (pool != nullptr && pool->reserved11 != nullptr) pool->reserved11(pool->context);
  ++module->word0;  // the nesting count
  HwContextInterface& manager = board.hwContext;
  if (manager.currentContext == nullptr || *manager.currentContext != module->hwContext) {
    if (manager.switchContext != nullptr) manager.switchContext(manager.manager, module->hwContext);
    waitIdle(board);
    const Registers regs(board);
    board.fifoCredit = 0;
    regs.takeCredit(kReloadCredit);
    regs.write(reg::kClipLow, 0);
    regs.write(reg::kClipHigh, kWholeClip);
  }
  waitIdle(board);
  return 0;
}

LONG endAccess(DdHalModule* module) {
  if (module->word0 > 0) --module->word0;
  PoolInterface* pool = module->board->poolInterface;
  if (pool != nullptr && pool->reserved12 != nullptr) pool->reserved12(pool->context);
  return 0;
}

LONG isBusy(DdHalModule* module) {
  return (Registers(*module->board).read(reg::kEngineStatus) & reg::kBusy) != 0 ? 1 : 0;
}

void copyFrameBufferRange(DdHalModule* module, MemoryRange* range) {
  HANDLE process = range->process;
  *range = module->board->rangeList[kFrameBufferRange];
  range->process = process;
}

}  // namespace qldd
