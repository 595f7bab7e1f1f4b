/*
 * Plays the driver's side of the video port's start-up against one record shared by the whole
 * process. Registering empties that record and offers a DriverEntry symbol; the entry hands a
 * table of callbacks to VideoPortInitialize, and the callbacks append what they are given to the
 * record and answer from the fields a test has set. A test therefore registers first and sets its
 * answers afterwards, since registering wipes both.
 */
#include "fake_miniport.h"

#include "qlp/loader.h"

namespace qltest {
namespace {

FakeMiniport& record() {
  // Allocated once and never deleted, so the record can still be used while static objects are
  // being destroyed.
  static FakeMiniport& r = *new FakeMiniport;
  return r;
}

VP_STATUS findAdapter(PVOID extension, PVOID, PWSTR, PVIDEO_PORT_CONFIG_INFO config, PUCHAR) {
  FakeMiniport& r = record();
  r.configs.push_back(*config);
  r.extensions.push_back(extension);
  // Six entries are offered to the port, but only the first two are recorded and claimed. The same
  // call fills in slot, which the configuration read below needs.
  std::vector<VIDEO_ACCESS_RANGE> ranges(6);
  ULONG slot = 0;
  VP_STATUS status = VideoPortGetAccessRanges(extension, 0, nullptr, 6, ranges.data(), nullptr, nullptr, &slot);
  if (status != NO_ERROR) return status;
  ranges.resize(2);
  r.ranges.push_back(ranges);
  std::array<std::uint8_t, 256> bytes{};
  VideoPortGetBusData(extension, PCIConfiguration, slot, bytes.data(), 0, 256);
  r.pci.push_back(bytes);
  // The test's failure comes after the recording and before the claim, so a refused board is still
  // logged but holds no ranges.
  if (r.findStatus != NO_ERROR) return r.findStatus;
  if (VideoPortVerifyAccessRanges(extension, 2, ranges.data()) != NO_ERROR) return ERROR_INVALID_PARAMETER;
  return NO_ERROR;
}

BOOLEAN initialize(PVOID) { return record().initializeResult; }

BOOLEAN startIo(PVOID extension, PVIDEO_REQUEST_PACKET request) {
  FakeMiniport& r = record();
  r.requests.push_back(request->IoControlCode);
  // Set before serve runs, so that serve can overwrite either field; r.handled is read after it.
  request->StatusBlock->Status = NO_ERROR;
  request->StatusBlock->Information = 0;
  if (r.serve) r.serve(extension, *request);
  return r.handled;
}

VP_STATUS powerCall(char call, ULONG child, PVIDEO_POWER_MANAGEMENT power) {
  FakeMiniport& r = record();
  r.powerCalls.push_back({call, child, power->PowerState});
  const auto& answer = call == 'G' ? r.getPower : r.setPower;
  return answer ? answer(child, power->PowerState) : NO_ERROR;
}

VP_STATUS getPower(PVOID, ULONG child, PVIDEO_POWER_MANAGEMENT power) { return powerCall('G', child, power); }
VP_STATUS setPower(PVOID, ULONG child, PVIDEO_POWER_MANAGEMENT power) { return powerCall('S', child, power); }

VP_STATUS childDescriptor(PVOID, PVIDEO_CHILD_ENUM_INFO info, PVIDEO_CHILD_TYPE type, PUCHAR descriptor, PULONG id,
                          PULONG) {
  FakeMiniport& r = record();
  r.childCalls.push_back(*info);
  return r.child ? r.child(*info, type, descriptor, id) : ERROR_NO_MORE_DEVICES;
}

}  // namespace

FakeMiniport& fakeMiniport() { return record(); }

ULONG fakeMiniportDriverEntry(PVOID driverObject, PVOID registryPath) {
  VIDEO_HW_INITIALIZATION_DATA init{};
  init.HwInitDataSize = sizeof init;
  init.AdapterInterfaceType = PCIBus;
  init.HwFindAdapter = findAdapter;
  init.HwInitialize = initialize;
  init.HwStartIO = startIo;
  init.HwGetPowerState = getPower;
  init.HwSetPowerState = setPower;
  init.HwGetVideoChildDescriptor = childDescriptor;
  init.HwDeviceExtensionSize = 64;
  ULONG status = VideoPortInitialize(driverObject, registryPath, &init, nullptr);
  record().driverEntryResult = status;
  return status;
}

void registerFakeMiniport(const std::string& name) {
  // Assigning into the same object keeps references from fakeMiniport() valid while dropping old
  // callbacks.
  record() = FakeMiniport{};
  qlp::registerFakeImage(name, qlp::FakeImage{[](std::string_view symbol) -> void* {
                           if (symbol == "DriverEntry") return reinterpret_cast<void*>(&fakeMiniportDriverEntry);
                           return nullptr;
                         }});
}

}  // namespace qltest
