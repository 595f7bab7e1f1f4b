// The power and child-device callbacks. Until the power states and the
// monitor channel are served, the board is always on: the On state is
// accepted for every child and any other refused, and no child is reported.
#include "miniport.h"

namespace {

constexpr VP_STATUS kStateNotSupported = 1164;
constexpr VP_STATUS kNoMoreChildren = 1248;

VP_STATUS onlyOn(PVIDEO_POWER_MANAGEMENT power) {
  return power != nullptr && power->PowerState == VideoPowerOn ? NO_ERROR : kStateNotSupported;
}

}  // namespace

VP_STATUS MiniportGetPowerState(PVOID, ULONG, PVIDEO_POWER_MANAGEMENT power) { return onlyOn(power); }

VP_STATUS MiniportSetPowerState(PVOID, ULONG, PVIDEO_POWER_MANAGEMENT power) { return onlyOn(power); }

VP_STATUS MiniportGetChildDescriptor(PVOID, PVIDEO_CHILD_ENUM_INFO, PVIDEO_CHILD_TYPE, PUCHAR, PULONG, PULONG) {
  return kNoMoreChildren;
}
