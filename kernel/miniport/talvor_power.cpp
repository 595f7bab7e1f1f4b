// The Talvor module's power operation: the monitor's power register, and
// the adapter's low bit with the register state saved on the way down to
// Off or Hibernate and restored on the way up.
#include "talvor.h"

namespace {

using namespace talvor_reg;

// Values of the monitor's power register.
constexpr ULONG kMonitorOn = 12;
constexpr ULONG kMonitorStandBy = 13;
constexpr ULONG kMonitorSuspend = 14;
constexpr ULONG kMonitorOff = 15;
constexpr ULONG kMonitorFallback = 0;

// The enable flags of a wake: from Off the PCI set-up is redone and the
// companion programmed; from Hibernate the engine is reset as at start-up.
constexpr ULONG kWakeFromOff = kEnableRedoPci;
constexpr ULONG kWakeFromHibernate = kEnableRedoPci | kEnableReset;

void setMonitorPower(const BoardInfo& board, ChildPowerEntry& entry, ULONG state) {
  ULONG value = kMonitorOn;
  ULONG recorded = state;
  switch (state) {
    case VideoPowerOn:
    case VideoPowerHibernate:
      break;
    case VideoPowerStandBy:
      value = kMonitorStandBy;
      break;
    case VideoPowerSuspend:
      value = kMonitorSuspend;
      break;
    case VideoPowerOff:
      value = kMonitorOff;
      break;
    case kFallbackState:
      value = kMonitorFallback;
      break;
    default:
      recorded = VideoPowerOn;
      break;
  }
  writeRegister(board, kMonitorPower, value);
  entry.state = static_cast<std::uint8_t>(recorded);
}

void setAdapterPower(BoardInfo& board, ModuleHostRecord& host, ChildPowerEntry& entry, ULONG state) {
  const bool low = state == VideoPowerStandBy || state == VideoPowerSuspend || state == VideoPowerOff;
  const ULONG mode = readRegister(board, kModeControl);
  writeRegister(board, kModeControl, low ? mode | kAdapterLow : mode & ~kAdapterLow);
  const ULONG before = entry.state;
  TalvorSaveArea& saved = privateOf(&host).saved;
  if (state == VideoPowerOff || state == VideoPowerHibernate) {
    waitEngineIdle(board, kPowerIdle);
    board.engineResetFlag = 1;
    TalvorHwSaveState(board, saved);
    waitEngineIdle(board, kPowerIdle);
  } else if (!low) {
    state = VideoPowerOn;
    if (before == VideoPowerSuspend) {
      TalvorHwEnable(&board, 0);
    } else if (before == VideoPowerOff || before == VideoPowerHibernate) {
      TalvorHwEnable(&board, before == VideoPowerOff ? kWakeFromOff : kWakeFromHibernate);
      TalvorHwRestoreState(board, saved);
      writeRegister(board, kEngineControl, readRegister(board, kEngineControl) | kEngineWoken);
      board.engineResetFlag = 1;
      waitEngineIdle(board, kPowerIdle);
    }
  }
  entry.state = static_cast<std::uint8_t>(state);
}

}  // namespace

LONG TalvorHwSetPower(ModuleHostRecord* host, ChildPowerEntry* entry, ULONG state) {
  if (entry->kind == kChildMonitor) {
    setMonitorPower(*host->board, *entry, state);
  } else {
    setAdapterPower(*host->board, *host, *entry, state);
  }
  return 0;
}
