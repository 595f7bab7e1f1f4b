// The power and child-device callbacks of the generic layer: the two power
// entries (adapter and monitor) answered from their supported-state masks
// and handed to the module's power operation, and the children: the monitor,
// whose identification block is read over the module's monitor channel,
// and the video chip itself.
#include <iterator>

#include "miniport.h"

namespace {

constexpr VP_STATUS kStateNotSupported = 1164;
constexpr VP_STATUS kMoreChildren = ERROR_MORE_DATA;
constexpr VP_STATUS kNoMoreChildren = ERROR_NO_MORE_DEVICES;
constexpr ULONG kMonitorIndex = 1;

ModuleHostRecord& hostOf(PVOID extension) { return headerOf(extension)->host; }

ChildPowerEntry* entryWithId(ModuleHostRecord& host, ULONG id) {
  for (ChildPowerEntry& entry : host.children) {
    if (entry.id == id && entry.supportedStates != 0) return &entry;
  }
  return nullptr;
}

ChildPowerEntry* entryOfKind(ModuleHostRecord& host, std::uint8_t kind) {
  for (ChildPowerEntry& entry : host.children) {
    if (entry.kind == kind && entry.supportedStates != 0) return &entry;
  }
  return nullptr;
}

// The mask bits a requested state is served by; 0 for an unknown state.
std::uint8_t maskOf(ULONG state) {
  switch (state) {
    case VideoPowerOn:
      return kStateOn;
    case VideoPowerStandBy:
      return kStateStandBy | kStateFallback;
    case VideoPowerSuspend:
      return kStateSuspend;
    case VideoPowerOff:
      return kStateOff;
    case VideoPowerHibernate:
      return kStateHibernate;
    default:
      return 0;
  }
}

bool monitorChannelComplete(const MonitorChannelOps& ops) {
  return ops.writeClock != nullptr && ops.writeData != nullptr && ops.readClock != nullptr &&
         ops.readData != nullptr && ops.waitVsync != nullptr;
}

// Reads the monitor's block into the descriptor, never past its size.
void readMonitor(PVOID extension, ModuleHostRecord& host, PUCHAR descriptor, ULONG size) {
  if (host.readMonitor != nullptr) {
    host.readMonitor(&host, descriptor, size);
    return;
  }
  const MonitorChannelOps& ops = host.monitor;
  if (!monitorChannelComplete(ops)) return;
  if (ops.begin != nullptr) ops.begin(&host);
  // The operations may have been replaced at the begin.
  I2C_FNC_TABLE lines{sizeof(I2C_FNC_TABLE), host.monitor.writeClock, host.monitor.writeData,
                      host.monitor.readClock, host.monitor.readData,  host.monitor.waitVsync, nullptr};
  const bool read = VideoPortDDCMonitorHelper(extension, &lines, descriptor, size) != FALSE;
  if (host.monitor.end != nullptr) host.monitor.end(&host, read ? descriptor : nullptr);
}

}  // namespace

VP_STATUS MiniportGetPowerState(PVOID extension, ULONG childId, PVIDEO_POWER_MANAGEMENT power) {
  ChildPowerEntry* entry = entryWithId(hostOf(extension), childId);
  const std::uint8_t mask = power != nullptr ? maskOf(power->PowerState) : 0;
  if (entry == nullptr || mask == 0) return ERROR_INVALID_PARAMETER;
  return (entry->supportedStates & mask) != 0 ? NO_ERROR : kStateNotSupported;
}

VP_STATUS MiniportSetPowerState(PVOID extension, ULONG childId, PVIDEO_POWER_MANAGEMENT power) {
  ModuleHostRecord& host = hostOf(extension);
  ChildPowerEntry* entry = entryWithId(host, childId);
  if (entry == nullptr || power == nullptr) return ERROR_INVALID_PARAMETER;
  ULONG state = power->PowerState;
  if (state == VideoPowerStandBy && (entry->supportedStates & kStateStandBy) == 0 &&
      (entry->supportedStates & kStateFallback) != 0) {
    state = kFallbackState;
  }
  if (host.setPower != nullptr) return host.setPower(&host, entry, state) != 0 ? kStateNotSupported : NO_ERROR;
  entry->state = static_cast<std::uint8_t>(state);
  return NO_ERROR;
}

VP_STATUS MiniportGetChildDescriptor(PVOID extension, PVIDEO_CHILD_ENUM_INFO info, PVIDEO_CHILD_TYPE type,
                                     PUCHAR descriptor, PULONG childId, PULONG) {
  if (info == nullptr || type == nullptr || childId == nullptr) return ERROR_INVALID_PARAMETER;
  ModuleHostRecord& host = hostOf(extension);
  switch (info->ChildIndex) {
    case kMonitorIndex: {
      ChildPowerEntry* monitor = entryOfKind(host, kChildMonitor);
      if (monitor == nullptr) return kNoMoreChildren;
      *type = ChildMonitor;
      *childId = monitor->id;
      readMonitor(extension, host, descriptor, descriptor != nullptr ? info->ChildDescriptorSize : 0);
      monitor->flags |= kChildIdentified;
      return kMoreChildren;
    }
    case kAdapterId:
      *type = ChildVideoChip;
      *childId = kAdapterId;
      return kMoreChildren;
    default:
      return kNoMoreChildren;
  }
}
