// The video port: discovery of the boards for a miniport, access ranges and
// their claims, bus data, mappings, the device key, debug output and the
// accessors; and the device requests that reach the miniport.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>

#include "ddk/eng.h"
#include "ddk/hal.h"
#include "kernel/kernel_internal.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"
#include "qlp/system.h"
#include "videoport/videoport_internal.h"
#include "win32/advapi32.h"

namespace qlp {
namespace videoport {
namespace {

// Runs a miniport against the machine's boards and answers the services it calls back for.
// VideoPortInitialize makes a device for each free board, lists it, then calls the miniport's
// callbacks; the services find that device again by its extension pointer, while outside callers
// find it by handle once it has started. The state mutex guards the device list, the claims and
// the mapping failure hook, and is held only briefly. Each device's own lock serialises calls into
// the miniport. Services called from within a callback take the state mutex, so a device lock must
// never be waited for while the state mutex is held.
constexpr char kDefaultService[] = "QlBrevaneKQ";
// Handles are this base plus 16 for each board, counted from one: board 0 gets 0x7D000010 and
// board 1 gets 0x7D000020.
constexpr std::uintptr_t kDeviceHandleBase = 0x7D000000;
constexpr std::uint32_t kExtensionTag = 0x78507056;  // "VpPx"

struct State {
  std::mutex mutex;
  std::vector<std::unique_ptr<Device>> devices;
  MapMemoryFailure mapFailure;
};

// Never deleted, so the list and its mutex outlive the destructors that run at exit.
State& state() {
  static State& s = *new State;
  return s;
}

// Finds devices that have not started as well, because the miniport already calls the services
// from its find and initialise callbacks. The pointer is used after the mutex is dropped, so it
// holds only as long as the device stays in the list.
Device* deviceOfExtension(PVOID extension) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& device : s.devices) {
    if (device->extension == extension && extension != nullptr) return device.get();
  }
  return nullptr;
}

std::string serviceOf(PVOID registryPath) {
  auto* path = static_cast<PUNICODE_STRING>(registryPath);
  if (path == nullptr || path->Buffer == nullptr || path->Length == 0) return kDefaultService;
  // Length counts bytes, and a UTF-16 unit takes two of them.
  std::string text = kernel::narrow(path->Buffer, path->Length / 2);
  std::size_t slash = text.find_last_of('\\');
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  // A path that ends in a backslash leaves no name after it and falls back to the default, as a
  // missing path does.
  return name.empty() ? std::string(kDefaultService) : name;
}

// For service Foo and device number 0 this gives SYSTEM\CurrentControlSet\Services\Foo\Device0,
// relative to HKEY_LOCAL_MACHINE. Reads and writes of registry parameters both go through it, so
// they meet at the same key.
std::string deviceKeyOf(const Device& device) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + device.service + "\\Device" + std::to_string(device.number);
}

// Ranges are half open, so neighbours do not collide: 0x1000 with length 0x1000 ends where 0x2000
// begins. Ports and memory are separate spaces and never overlap. The ends are computed in 64
// bits, so a range that reaches the top of 32-bit memory does not wrap.
bool overlaps(const VIDEO_ACCESS_RANGE& a, const VIDEO_ACCESS_RANGE& b) {
  if ((a.RangeInIoSpace != 0) != (b.RangeInIoSpace != 0)) return false;
  const std::int64_t aStart = a.RangeStart.QuadPart;
  const std::int64_t bStart = b.RangeStart.QuadPart;
  return aStart < bStart + static_cast<std::int64_t>(b.RangeLength) &&
         bStart < aStart + static_cast<std::int64_t>(a.RangeLength);
}

// The memory BARs of a board: index and length.
constexpr struct {
  unsigned bar;
  std::uint32_t length;
} kBoardBars[] = {{0, board::kBarSize}, {2, board::kBarSize}};

}  // namespace

Device* deviceOfHandle(HANDLE handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& device : s.devices) {
    // A device still being initialised, or about to be dropped after a failure, has no usable
    // handle yet.
    if (device->started && handleOf(*device) == handle) return device.get();
  }
  return nullptr;
}

// Derived from the board index alone, so nothing has to be stored. It stays unique because
// VideoPortInitialize refuses a board that a started device already drives.
HANDLE handleOf(const Device& device) {
  return reinterpret_cast<HANDLE>(kDeviceHandleBase + 16 * (device.board + 1));
}

}  // namespace videoport

// The hook is consulted before each memory mapping, with the start, the length and the process; a
// true result makes the mapping fail. An empty function removes it.
void setMapMemoryFailure(MapMemoryFailure failure) {
  auto& s = videoport::state();
  std::lock_guard lock(s.mutex);
  s.mapFailure = std::move(failure);
}

// Returns a snapshot. The extension pointers in it stay valid only until the video port is reset.
std::vector<VideoDevice> videoDevices() {
  auto& s = videoport::state();
  std::lock_guard lock(s.mutex);
  std::vector<VideoDevice> out;
  for (auto& device : s.devices) {
    if (device->started) {
      out.push_back(VideoDevice{videoport::handleOf(*device), device->extension, device->number, device->board,
                                device->callbacks});
    }
  }
  return out;
}

// Holds the device's lock during the call, so no request or power callback runs in the miniport
// meanwhile. Returns false, without calling, for an unknown or unstarted device.
bool withVideoDevice(HANDLE handle, const std::function<void(const VideoDevice&)>& call) {
  videoport::Device* device = videoport::deviceOfHandle(handle);
  if (device == nullptr) return false;
  std::lock_guard serialised(device->serialised);
  call(VideoDevice{handle, device->extension, device->number, device->board, device->callbacks});
  return true;
}

namespace kernel {

void resetVideoPort() {
  auto& s = videoport::state();
  std::vector<std::unique_ptr<videoport::Device>> devices;
  {
    std::lock_guard lock(s.mutex);
    // Taking the whole list out under the mutex makes later lookups fail at once; the extensions
    // are then released without holding it.
    devices.swap(s.devices);
    s.mapFailure = nullptr;
  }
  for (auto& device : devices) release(device->extension);
  resetAgp();
}

}  // namespace kernel
}  // namespace qlp

using qlp::videoport::Device;
using qlp::videoport::deviceOfExtension;
using qlp::videoport::state;

namespace {

// Walks the bytes of a configuration-space access on the device's bus:
// `each(machine, bus, slot, index, offset)` for every byte inside the 256
// bytes of the function; the number of bytes, 0 for a refused access.
template <class Each>
ULONG busBytes(PVOID extension, BUS_DATA_TYPE type, ULONG slotNumber, PVOID buffer, ULONG offset, ULONG length,
               Each&& each) {
  Device* device = deviceOfExtension(extension);
  if (device == nullptr || type != PCIConfiguration || buffer == nullptr || offset >= 256) return 0;
  qlp::board::Machine& machine = qlp::board::machine();
  // The low five bits of a PCI slot number are the device. The function bits above them are
  // dropped, and function 0 is the one accessed.
  const auto slot = static_cast<std::uint8_t>(slotNumber & 0x1F);
  if (!machine.pciPresent(device->bus, slot, 0)) return 0;
  // An access that runs past the end is shortened, not refused: offset 250 with length 16 moves 6
  // bytes. The offset is already known to be below 256, so the subtraction cannot wrap.
  const ULONG count = std::min<ULONG>(length, 256 - offset);
  for (ULONG i = 0; i < count; ++i) each(machine, device->bus, slot, i, offset + i);
  return count;
}

}  // namespace

extern "C" {

// Offers each board to the miniport in turn and keeps those for which both the find and initialise
// callbacks succeed. A board that fails is dropped and the next is tried, so one started device is
// enough for success.
ULONG VideoPortInitialize(PVOID argument1, PVOID argument2, PVIDEO_HW_INITIALIZATION_DATA init, PVOID hwContext) {
  (void)argument1;
  if (init == nullptr || init->HwInitDataSize < sizeof(VIDEO_HW_INITIALIZATION_DATA) ||
      init->HwFindAdapter == nullptr || init->HwInitialize == nullptr || init->HwStartIO == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (init->AdapterInterfaceType != PCIBus) return ERROR_DEV_NOT_EXIST;
  const std::string service = qlp::videoport::serviceOf(argument2);
  qlp::board::Machine& machine = qlp::board::machine();
  VP_STATUS firstFailure = ERROR_DEV_NOT_EXIST;
  bool anyStarted = false;
  // Advances only when a device starts, so a failed board leaves no gap: if the first of two
  // boards fails, the second still gets the starting number.
  ULONG number = init->StartingDeviceNumber;
  for (unsigned index = 0; index < machine.boardCount(); ++index) {
    qlp::board::Board& board = machine.board(index);
    auto device = std::make_unique<Device>();
    device->board = index;
    device->bus = board.bus();
    device->slot = board.device();
    device->number = number;
    device->service = service;
    device->callbacks = *init;
    // A miniport may ask for no extension space, but the pointer is also the key by which services
    // find the device, so at least one byte is allocated.
    device->extension = qlp::kernel::allocate(std::max<ULONG>(init->HwDeviceExtensionSize, 1),
                                              qlp::videoport::kExtensionTag, true);
    if (device->extension == nullptr) continue;
    // Ownership moves into the list below; this plain pointer keeps the device reachable and stays
    // valid because the list holds pointers, not the devices themselves.
    Device* offered = device.get();
    {
      std::lock_guard lock(state().mutex);
      // A board another device already drives is not offered again.
      bool taken = std::any_of(state().devices.begin(), state().devices.end(),
                               [index](const auto& d) { return d->started && d->board == index; });
      if (taken) {
        qlp::kernel::release(device->extension);
        continue;
      }
      // The device must be listed before the callbacks run, or the services they call would not
      // recognise its extension.
      state().devices.push_back(std::move(device));
    }
    VIDEO_PORT_CONFIG_INFO config{};
    config.Length = sizeof config;
    config.SystemIoBusNumber = offered->bus;
    config.AdapterInterfaceType = PCIBus;
    config.SystemMemorySize = qlp::board::kRamSize;
    UCHAR again = 0;
    std::u16string argument;
    VP_STATUS status;
    BOOLEAN initialised = FALSE;
    {
      std::lock_guard serialised(offered->serialised);
      status = init->HwFindAdapter(offered->extension, hwContext, argument.data(), &config, &again);
      // Initialisation is tried only after a successful find, and children are asked for only
      // after a successful initialisation, all under one hold of the device's lock.
      if (status == NO_ERROR) initialised = init->HwInitialize(offered->extension);
      if (initialised) qlp::videoport::enumerateChildren(*offered);
    }
    if (status == NO_ERROR && initialised) {
      std::lock_guard lock(state().mutex);
      // From here on the handle resolves and the board counts as taken.
      offered->started = true;
      anyStarted = true;
      ++number;
      continue;
    }
    // Keeps the first status that a find callback reports. When only the initialise callback
    // fails, the status is NO_ERROR and the result stays ERROR_DEV_NOT_EXIST.
    if (firstFailure == ERROR_DEV_NOT_EXIST && status != NO_ERROR) firstFailure = status;
    std::unique_ptr<Device> dropped;
    {
      std::lock_guard lock(state().mutex);
      auto it = std::find_if(state().devices.begin(), state().devices.end(),
                             [offered](const auto& d) { return d.get() == offered; });
      // Unlisting the device also withdraws any ranges it claimed. The extension is released after
      // the mutex is dropped, when no lookup can find it any more.
      dropped = std::move(*it);
      state().devices.erase(it);
    }
    qlp::kernel::release(dropped->extension);
  }
  return anyStarted ? NO_ERROR : firstFailure;
}

VP_STATUS VideoPortGetAccessRanges(PVOID extension, ULONG, PVOID, ULONG numAccessRanges, PVIDEO_ACCESS_RANGE ranges,
                                   PVOID, PVOID, PULONG slot) {
  Device* device = deviceOfExtension(extension);
  if (device == nullptr) return ERROR_DEV_NOT_EXIST;
  constexpr ULONG kCount = std::size(qlp::videoport::kBoardBars);
  // The caller must have room for both ranges; nothing is written when it has not.
  if (numAccessRanges < kCount || ranges == nullptr) return ERROR_MORE_DATA;
  qlp::board::Machine& machine = qlp::board::machine();
  for (ULONG i = 0; i < kCount; ++i) {
    // Base address registers are four bytes each from offset 0x10 of configuration space, so
    // indices 0 and 2 are read at 0x10 and 0x18.
    const std::uint32_t bar =
        machine.pciRead(device->bus, device->slot, 0, 0x10 + 4 * qlp::videoport::kBoardBars[i].bar, 4);
    ranges[i] = VIDEO_ACCESS_RANGE{};
    // The low four bits of a memory base register are flags, not address: 0xE0000008 describes a
    // range at 0xE0000000.
    ranges[i].RangeStart.QuadPart = bar & ~0xFu;
    ranges[i].RangeLength = qlp::videoport::kBoardBars[i].length;
    ranges[i].RangeVisible = 1;
  }
  if (slot != nullptr) *slot = device->slot;
  return NO_ERROR;
}

// Checks the ranges against the claims of other devices only; the caller's earlier claims and
// overlaps within its own list do not count.
VP_STATUS VideoPortVerifyAccessRanges(PVOID extension, ULONG count, PVIDEO_ACCESS_RANGE ranges) {
  Device* device = deviceOfExtension(extension);
  if (device == nullptr || (count > 0 && ranges == nullptr)) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(state().mutex);
  for (ULONG i = 0; i < count; ++i) {
    for (const auto& other : state().devices) {
      if (other.get() == device) continue;
      for (const VIDEO_ACCESS_RANGE& claimed : other->claims) {
        // Overlap is allowed only when both sides declare the range shareable.
        if (qlp::videoport::overlaps(ranges[i], claimed) &&
            (ranges[i].RangeShareable == 0 || claimed.RangeShareable == 0)) {
          return ERROR_INVALID_PARAMETER;
        }
      }
    }
  }
  // Reached only when no range conflicts, so a refusal leaves the earlier claims as they were. The
  // new list replaces the old one, and a count of zero gives up all claims.
  device->claims.assign(ranges, ranges + count);
  return NO_ERROR;
}

ULONG VideoPortGetBusData(PVOID extension, BUS_DATA_TYPE type, ULONG slotNumber, PVOID buffer, ULONG offset,
                          ULONG length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  return busBytes(extension, type, slotNumber, buffer, offset, length,
                  [out](qlp::board::Machine& machine, auto bus, std::uint8_t slot, ULONG i, ULONG at) {
                    // Reading one byte at a time lets an access start and end at any offset,
                    // without regard to alignment.
                    out[i] = static_cast<std::uint8_t>(machine.pciRead(bus, slot, 0, at, 1));
                  });
}

ULONG VideoPortSetBusData(PVOID extension, BUS_DATA_TYPE type, ULONG slotNumber, PVOID buffer, ULONG offset,
                          ULONG length) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  return busBytes(extension, type, slotNumber, buffer, offset, length,
                  [in](qlp::board::Machine& machine, auto bus, std::uint8_t slot, ULONG i, ULONG at) {
                    machine.pciWrite(bus, slot, 0, at, 1, in[i]);
                  });
}

// For I/O space the result is the port number itself in pointer form, meant for the port accessors
// and not to be dereferenced. Memory addresses must fit in 32 bits.
PVOID VideoPortGetDeviceBase(PVOID extension, PHYSICAL_ADDRESS address, ULONG length, UCHAR inIoSpace) {
  if (deviceOfExtension(extension) == nullptr || length == 0) return nullptr;
  if ((inIoSpace & VIDEO_MEMORY_SPACE_IO) != 0) {
    if (address.QuadPart < 0 || address.QuadPart > 0xFFFF) return nullptr;
    return reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(address.QuadPart));
  }
  if (address.QuadPart < 0 || address.QuadPart > 0xFFFFFFFFll) return nullptr;
  const auto start = static_cast<qlp::board::PhysAddr>(address.QuadPart);
  qlp::MapMemoryFailure failure;
  {
    std::lock_guard lock(state().mutex);
    // The hook is copied so that it can be called without the mutex; one that calls back into the
    // video port would otherwise lock it twice.
    failure = state().mapFailure;
  }
  if (failure && failure(start, length, 0)) return nullptr;
  return qlp::board::machine().map(start, length);
}

void VideoPortFreeDeviceBase(PVOID extension, PVOID mapped) {
  if (deviceOfExtension(extension) == nullptr) return;
  if (qlp::board::Machine* machine = qlp::board::runningMachine()) {
    auto mapping = machine->findMapping(mapped);
    // Only the exact start of a mapping with process 0 is accepted. An address inside a mapping,
    // or a view made for a process, is left alone.
    if (mapping && mapping->process == 0 && mapping->address == mapped) machine->unmap(mapped);
  }
}

// The last argument works both ways: it carries the process handle in and the mapped address out.
// On failure it still holds the handle, and the length is never changed.
VP_STATUS VideoPortMapMemory(PVOID extension, PHYSICAL_ADDRESS physical, PULONG length, PULONG inIoSpace,
                             PVOID* virtualAddress) {
  if (deviceOfExtension(extension) == nullptr || length == nullptr || inIoSpace == nullptr ||
      virtualAddress == nullptr || *length == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  // Must be read before the address is stored, since both share the same variable.
  const std::uint32_t process = qlp::kernel::processOfHandle(*virtualAddress);
  if ((*inIoSpace & VIDEO_MEMORY_SPACE_IO) != 0) {
    if (physical.QuadPart < 0 || physical.QuadPart > 0xFFFF) return ERROR_INVALID_PARAMETER;
    *virtualAddress = reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(physical.QuadPart));
    return NO_ERROR;
  }
  if (physical.QuadPart < 0 || physical.QuadPart > 0xFFFFFFFFll) return ERROR_INVALID_PARAMETER;
  const auto start = static_cast<std::uint32_t>(physical.QuadPart);
  qlp::MapMemoryFailure failure;
  {
    std::lock_guard lock(state().mutex);
    failure = state().mapFailure;
  }
  if (failure && failure(start, *length, process)) return ERROR_INVALID_PARAMETER;
  void* address = qlp::board::machine().map(start, *length, process);
  if (address == nullptr) return ERROR_INVALID_PARAMETER;
  *virtualAddress = address;
  return NO_ERROR;
}

VP_STATUS VideoPortUnmapMemory(PVOID extension, PVOID virtualAddress, HANDLE processHandle) {
  if (deviceOfExtension(extension) == nullptr) return ERROR_INVALID_PARAMETER;
  // I/O space is addressed by port number; nothing was mapped.
  if (reinterpret_cast<std::uintptr_t>(virtualAddress) <= 0xFFFF) return NO_ERROR;
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return ERROR_INVALID_PARAMETER;
  auto mapping = machine->findMapping(virtualAddress);
  // The caller must give the start of the view and the process it was made for; an address inside
  // the view, or another process's handle, is refused.
  if (!mapping || mapping->address != virtualAddress ||
      mapping->process != qlp::kernel::processOfHandle(processHandle)) {
    return ERROR_INVALID_PARAMETER;
  }
  machine->unmap(virtualAddress);
  return NO_ERROR;
}

// The routine is called only when the value exists, and its status becomes the result. The data
// lives in a local string, so the routine must copy whatever it wants to keep.
VP_STATUS VideoPortGetRegistryParameters(PVOID extension, PWSTR name, UCHAR, PMINIPORT_GET_REGISTRY_ROUTINE routine,
                                         PVOID context) {
  Device* device = deviceOfExtension(extension);
  if (device == nullptr || name == nullptr || routine == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD type = REG_NONE;
  std::string bytes;
  if (!qlp::kernel::readValue(HKEY_LOCAL_MACHINE, qlp::videoport::deviceKeyOf(*device), qlp::kernel::narrow(name),
                              type, bytes)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::string data = qlp::kernel::kernelValueBytes(type, bytes);
  return routine(extension, context, name, data.data(), static_cast<ULONG>(data.size()));
}

VP_STATUS VideoPortSetRegistryParameters(PVOID extension, PWSTR name, PVOID data, ULONG length) {
  Device* device = deviceOfExtension(extension);
  if (device == nullptr || name == nullptr || (length > 0 && data == nullptr)) return ERROR_INVALID_PARAMETER;
  qlp::SystemAccess system;  // the kernel writes as the system
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, qlp::videoport::deviceKeyOf(*device).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return ERROR_INVALID_PARAMETER;
  }
  // The value is stored as REG_BINARY whatever the bytes represent, since the caller passes no
  // type.
  LONG status = RegSetValueExA(key, qlp::kernel::narrow(name).c_str(), 0, REG_BINARY,
                               static_cast<const BYTE*>(data), length);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

void VideoPortDebugPrint(VIDEO_DEBUG_LEVEL, PCHAR message, ...) {
  va_list args;
  va_start(args, message);
  qlp::kernel::printBounded(nullptr, message, args);
  va_end(args);
}

// Returns at once, so a miniport's delays cost no time and cannot be relied on for pacing.
void VideoPortStallExecution(ULONG) {}

UCHAR VideoPortReadRegisterUchar(volatile UCHAR* r) { return READ_REGISTER_UCHAR(r); }
USHORT VideoPortReadRegisterUshort(volatile USHORT* r) { return READ_REGISTER_USHORT(r); }
ULONG VideoPortReadRegisterUlong(volatile ULONG* r) { return READ_REGISTER_ULONG(r); }
void VideoPortWriteRegisterUchar(volatile UCHAR* r, UCHAR v) { WRITE_REGISTER_UCHAR(r, v); }
void VideoPortWriteRegisterUshort(volatile USHORT* r, USHORT v) { WRITE_REGISTER_USHORT(r, v); }
void VideoPortWriteRegisterUlong(volatile ULONG* r, ULONG v) { WRITE_REGISTER_ULONG(r, v); }
// Port pointers carry a port number, as VideoPortGetDeviceBase and VideoPortMapMemory return it
// for I/O space.
UCHAR VideoPortReadPortUchar(PUCHAR p) { return READ_PORT_UCHAR(p); }
USHORT VideoPortReadPortUshort(PUSHORT p) { return READ_PORT_USHORT(p); }
ULONG VideoPortReadPortUlong(PULONG p) { return READ_PORT_ULONG(p); }
void VideoPortWritePortUchar(PUCHAR p, UCHAR v) { WRITE_PORT_UCHAR(p, v); }
void VideoPortWritePortUshort(PUSHORT p, USHORT v) { WRITE_PORT_USHORT(p, v); }
void VideoPortWritePortUlong(PULONG p, ULONG v) { WRITE_PORT_ULONG(p, v); }

}  // extern "C"
