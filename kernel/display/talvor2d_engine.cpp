// The engine access protocol of the 2D module: every operation that touches
// engine registers first makes sure the module's hardware context owns the
// engine, and counts its writes against the FIFO credit.
#include "talvor2d.h"

namespace qlnt::t2d {
namespace {

// The credit the reload takes for the standing registers.
constexpr LONG kReloadCredit = 30;

// Where a standing register's value comes from.
enum class Source : std::uint8_t { Fixed, ByteLanes, ClipExtent, PixelSize };

struct StandingRegister {
  std::uint32_t r;
  Source source;
  ULONG value;
};

// The module's standing registers, in the order they are written.
constexpr StandingRegister kStandingRegisters[] = {
    {0x922000, Source::Fixed, 0xFFFFFFFF},
    {0x922004, Source::Fixed, 0},
    {0xA4303C, Source::ByteLanes, 0},
    {0xAA0408, Source::ByteLanes, 0},
    {0xA00818, Source::Fixed, 0},
    {0xAC1000, Source::Fixed, 0},
    {0xAC1004, Source::Fixed, 0},
    {0xA0086C, Source::Fixed, 0},
    {0xA0081C, Source::Fixed, 0},
    {0xA00850, Source::Fixed, 0},
    {0xA00404, Source::Fixed, 0x40},
    {0xA0084C, Source::Fixed, 0xFFFFFFFF},
    {0xA00874, Source::Fixed, 0x707},
    {0xB08044, Source::Fixed, 0xE4E4E4E4},
    {0xB08048, Source::Fixed, 0x1B1B1B1B},
    {0xB08008, Source::Fixed, 0x35},
    {0xB08000, Source::Fixed, 0},
    {0xAC1050, Source::Fixed, 0},
    {0xAC1054, Source::ClipExtent, 0},
    {0xA00858, Source::PixelSize, 0},
};

// The byte-lane word of the depth: 32 bits per pixel, or 8.
constexpr ULONG kByteLanes32 = 0x1B1B1B1B;
constexpr ULONG kByteLanes8 = 0xE4E4E4E4;

}  // namespace

Engine2d::Engine2d(BoardInfo& board)
    : board_(board), base_(static_cast<std::uint8_t*>(board.rangeList[kRangeRegisters].virtualAddress)) {}

void Engine2d::refreshCredit(LONG n) {
  LONG credit = n;
  // At the limit the wait ends as if the credit had come.
  qlp::pollUntil(kFifoPoll, [&] {
    const LONG read = fifoCreditOf(this->read(reg::kFifoStatus));
    if (read < n) return false;
    credit = read;
    return true;
  });
  board_.fifoCredit = credit;
}

void Engine2d::takeCredit(LONG n) {
  if (board_.fifoCredit < n) refreshCredit(n);
  board_.fifoCredit -= n;
}

void waitIdle(BoardInfo& board) {
  if (board.poolInterface != nullptr) board.poolInterface->waitIdle(board.poolInterface->context);
}

void writeStandingRegisters(Engine2d& engine) {
  const BoardInfo& board = engine.board();
  const bool deep = board.currentMode.bitsPerPixel == 32;
  for (const StandingRegister& standing : kStandingRegisters) {
    ULONG value = standing.value;
    switch (standing.source) {
      case Source::Fixed:
        break;
      case Source::ByteLanes:
        value = deep ? kByteLanes32 : kByteLanes8;
        break;
      case Source::ClipExtent:
        value = board.clipExtent;
        break;
      case Source::PixelSize:
        value = board.engineConfig[kPixelSize];
        break;
    }
    engine.write(standing.r, value);
  }
}

void reloadEngineState(Device2dPdev& device) {
  BoardInfo& board = *device.board;
  if (board.hwContext.switchContext != nullptr) board.hwContext.switchContext(board.hwContext.manager, device.context);
  waitIdle(board);
  Engine2d engine(board);
  engine.refreshCredit(kReloadCredit);
  board.fifoCredit -= kReloadCredit;
  writeStandingRegisters(engine);
}

void claimEngine(Device2dPdev& device) {
  const BoardInfo& board = *device.board;
  if (board.hwContext.currentContext == nullptr || *board.hwContext.currentContext != device.context) {
    reloadEngineState(device);
  }
}

}  // namespace qlnt::t2d
