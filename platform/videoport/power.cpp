// The video port's power requests and child enumeration: what the platform
// asks of a started device's power and child callbacks, and the board's
// power loss behind an adapter that has gone down.
#include <mutex>

#include "qlp/board/machine.h"
#include "videoport/videoport_internal.h"

namespace qlp {
namespace videoport {
namespace {

// Indices asked before the adapter's own, at most.
constexpr ULONG kMaxChildren = 32;

}  // namespace

// Rebuilds the list from nothing, so a repeated call leaves no stale children. Only
// ERROR_MORE_DATA records a child; another status skips that index, and ERROR_NO_MORE_DEVICES ends
// the numbered search early.
void enumerateChildren(Device& device) {
  PVIDEO_HW_GET_CHILD_DESCRIPTOR describe = device.callbacks.HwGetVideoChildDescriptor;
  device.children.clear();
  if (describe == nullptr) return;
  auto ask = [&](ULONG index) {
    VideoChild child{index, ChildOther, 0, std::vector<std::uint8_t>(kChildDescriptorBytes, 0)};
    VIDEO_CHILD_ENUM_INFO info{sizeof(VIDEO_CHILD_ENUM_INFO), kChildDescriptorBytes, index, 0, device.extension};
    ULONG unused = 0;
    const VP_STATUS status =
        describe(device.extension, &info, &child.type, child.descriptor.data(), &child.id, &unused);
    if (status == ERROR_MORE_DATA) device.children.push_back(std::move(child));
    return status;
  };
  for (ULONG index = 1; index <= kMaxChildren; ++index) {
    if (ask(index) == ERROR_NO_MORE_DEVICES) break;
  }
  // The adapter's own id is asked last and outside the loop, so an early end of the numbered
  // search does not skip it.
  ask(kAdapterChildId);
}

}  // namespace videoport

std::vector<VideoChild> videoChildren(HANDLE handle) {
  std::vector<VideoChild> children;
  // The copy is made while withVideoDevice holds the device's lock. An unknown handle never runs
  // the lambda and gives an empty list.
  withVideoDevice(handle, [&](const VideoDevice&) { children = videoport::deviceOfHandle(handle)->children; });
  return children;
}

VP_STATUS requestVideoPower(HANDLE handle, ULONG childId, VIDEO_POWER_STATE state) {
  videoport::Device* device = videoport::deviceOfHandle(handle);
  if (device == nullptr) return ERROR_INVALID_HANDLE;
  VP_STATUS status = ERROR_INVALID_FUNCTION;
  {
    std::lock_guard serialised(device->serialised);
    const VIDEO_HW_INITIALIZATION_DATA& callbacks = device->callbacks;
    if (callbacks.HwGetPowerState == nullptr || callbacks.HwSetPowerState == nullptr) return status;
    VIDEO_POWER_MANAGEMENT power{sizeof(VIDEO_POWER_MANAGEMENT), 0, static_cast<ULONG>(state)};
    status = callbacks.HwGetPowerState(device->extension, childId, &power);
    // The set callback runs only after the get callback has accepted the state for this child.
    if (status != NO_ERROR) return status;
    // The get callback received this same structure and may have changed it, so the requested
    // state is written again.
    power.PowerState = static_cast<ULONG>(state);
    status = callbacks.HwSetPowerState(device->extension, childId, &power);
  }
  // Power is cut only after the miniport has agreed and its lock is released. Off and hibernate
  // both take the board down, but the companion loses power only for off; a request for a child
  // other than the adapter cuts nothing.
  const bool down = state == VideoPowerOff || state == VideoPowerHibernate;
  if (status == NO_ERROR && childId == kAdapterChildId && down) {
    board::Machine& machine = board::machine();
    machine.board(device->board).powerLoss();
    if (state == VideoPowerOff && machine.companion() != nullptr) machine.companion()->powerLoss();
  }
  return status;
}

}  // namespace qlp
