// The hardware module's requests (0x234000 to 0x234020): the DMA pool,
// physical-memory views in the calling process, the frame-buffer BAR, the
// OpenGL settings keys, AGP memory, debug text and the engine-reset flag.
// Statuses are 0 or kernel statuses (the AGP allocation: 0 or 0xFFFFFFFF);
// a buffer shorter than the request needs answers 122.
#include <algorithm>
#include <cstring>

#include "board_ids.h"
#include "ddk/hal.h"
#include "talvor.h"

namespace {

constexpr VP_STATUS kShortBuffer = ERROR_INSUFFICIENT_BUFFER;
constexpr VP_STATUS kNotOurBoard = 0xC0000229u;
constexpr ULONG kPageBytes = 4096;
constexpr char16_t kPhysicalMemory[] = u"\\Device\\PhysicalMemory";
// The count leaves out the terminator, so path arrays are declared one larger, at 256 bytes.
constexpr std::size_t kConfigPathChars = 255;
constexpr std::size_t kDebugTextChars = 511;
constexpr std::size_t kBar2Offset = 0x18;
constexpr std::size_t kBar3Offset = 0x1C;
// In a PCI memory BAR the low four bits carry type and prefetch flags, not address bits:
// 0xE000000C describes the address 0xE0000000.
constexpr ULONG kBarFlagBits = 0xF;

// The bits pass through unchanged, so one return type carries both Win32 codes such as 122 and
// kernel codes such as 0xC0000022.
VP_STATUS statusOf(NTSTATUS status) { return static_cast<VP_STATUS>(status); }

// Copying bytes out needs no alignment from the buffer and gives the handler a record that later
// writes to the output buffer cannot change. The length is not tested here; HardwareIoctlDispatch
// does that before calling a handler.
template <typename Record>
Record inputOf(const VIDEO_REQUEST_PACKET& request) {
  Record record{};
  std::memcpy(&record, request.InputBuffer, sizeof record);
  return record;
}

template <typename Value>
void output(VIDEO_REQUEST_PACKET& request, const Value& value) {
  std::memcpy(request.OutputBuffer, &value, sizeof value);
  request.StatusBlock->Information = sizeof value;
}

// The whole range has to lie inside one allocation; a range that spans two neighbouring ones is
// refused.
bool inAgpAllocation(const TalvorPrivate& mine, std::uint64_t physical, std::uint64_t length) {
  for (const AgpAllocation& allocation : mine.agpAllocations) {
    // Widened before multiplying: 0x100000 pages are 4 GiB, which would wrap to 0 in 32 bits.
    const std::uint64_t bytes = std::uint64_t{allocation.pages} * kPageBytes;
    // A null context marks a free slot. The bounds are compared by subtraction because physical +
    // length could wrap. With two pages (8192 bytes) at 0x10000000, a request at 0x10001000 for
    // 4096 bytes passes (4096 <= 4096), and one for 4097 fails (4096 > 4095).
    if (allocation.physicalContext != nullptr && physical >= allocation.physical && length <= bytes &&
        physical - allocation.physical <= bytes - length) {
      return true;
    }
  }
  return false;
}

VP_STATUS getDmaPool(ModuleHostRecord* host, VIDEO_REQUEST_PACKET& request) {
  output(request, privateOf(host).pool);
  return NO_ERROR;
}

// Maps physical memory of the pool, its window or an AGP allocation into the
// calling process; the answer is the address of the physical byte itself.
VP_STATUS mapPhysical(ModuleHostRecord* host, VIDEO_REQUEST_PACKET& request) {
  MapPhysicalRequest in{};
  std::memcpy(&in, request.InputBuffer, kMapPhysicalInputBytes);
  const std::uint64_t physical = std::uint64_t{in.physicalHigh} << 32 | in.physicalLow;
  // Zero has to be refused before the view size is worked out, since length - 1 would wrap.
  if (in.length == 0) return statusOf(STATUS_INVALID_PARAMETER);
  const TalvorPrivate& mine = privateOf(host);
  // The section opened below stands for physical memory as a whole, and nothing after this point
  // compares the range with anything. A new kind of mappable memory therefore needs its own test
  // here.
  if (!inDmaPool(mine.pool, physical, in.length) && !inAgpAllocation(mine, physical, in.length)) {
    return statusOf(STATUS_ACCESS_DENIED);
  }
  request.StatusBlock->Information = sizeof(void*);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, kPhysicalMemory);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE section = nullptr;
  NTSTATUS status = ZwOpenSection(&section, SECTION_ALL_ACCESS, &attributes);
  if (!NT_SUCCESS(status)) return statusOf(status);
  PVOID object = nullptr;
  status = ObReferenceObjectByHandle(section, SECTION_ALL_ACCESS, nullptr, KernelMode, &object, nullptr);
  if (NT_SUCCESS(status)) {
    PHYSICAL_ADDRESS offset{};
    offset.QuadPart = static_cast<LONGLONG>(physical);
    // The view covers length - 1 bytes from the physical address; the
    // system rounds it to whole pages.
    SIZE_T viewSize = in.length - 1;
    PVOID view = nullptr;
    status = ZwMapViewOfSection(section, NtCurrentProcess(), &view, 0, viewSize, &offset, &viewSize, ViewShare, 0,
                                PAGE_READWRITE | PAGE_WRITECOMBINE);
    if (NT_SUCCESS(status)) {
      // The mapping call may round the offset down and writes the rounded value back, so the
      // difference is added to the view's base. If 0x12345678 is rounded to 0x12345000, the answer
      // is view + 0x678.
      void* address = static_cast<std::uint8_t*>(view) + (physical - static_cast<std::uint64_t>(offset.QuadPart));
      std::memcpy(request.OutputBuffer, &address, sizeof address);
    }
    ObDereferenceObject(object);
  }
  // A mapped view keeps the section alive by itself, so dropping the object reference and the
  // handle leaves the caller's view in place until it is unmapped.
  ZwClose(section);
  return statusOf(status);
}

// The address mapPhysical answered can lie past the start of its view. Unmapping accepts an
// address anywhere inside the view, so the caller hands back what it was given, from the same
// process that mapped it.
VP_STATUS unmapPhysical(VIDEO_REQUEST_PACKET& request) {
  ZwUnmapViewOfSection(NtCurrentProcess(), inputOf<void*>(request));
  return NO_ERROR;
}

// The frame-buffer BAR of the board, as a system physical address.
VP_STATUS getFrameBufferBar(const BoardInfo& board, VIDEO_REQUEST_PACKET& request) {
  request.StatusBlock->Information = sizeof(std::uint32_t);
  std::uint8_t pci[256] = {};
  HalGetBusData(PCIConfiguration, board.pciBus, qlPciSlot(board.pciDevice, 0), pci, sizeof pci);
  std::uint16_t vendor;
  std::uint16_t device;
  std::memcpy(&vendor, pci, sizeof vendor);
  std::memcpy(&device, pci + 2, sizeof device);
  if (vendor != kQlVendorId && device != kQlBoardDeviceId) return kNotOurBoard;
  std::uint32_t low;
  std::uint32_t high;
  std::memcpy(&low, pci + kBar2Offset, sizeof low);
  std::memcpy(&high, pci + kBar3Offset, sizeof high);
  PHYSICAL_ADDRESS busAddress{};
  // BAR2 holds the low half and BAR3 the high half of one 64-bit bus address. The flag bits of the
  // low half go through the translation with it and are masked off afterwards.
  busAddress.QuadPart = static_cast<LONGLONG>(std::uint64_t{high} << 32 | low);
  // Zero asks for a translation in memory space; 1 would mean I/O space.
  ULONG space = 0;
  PHYSICAL_ADDRESS translated{};
  if (!HalTranslateBusAddress(PCIBus, board.pciBus, busAddress, &space, &translated)) {
    return statusOf(STATUS_INSUFFICIENT_RESOURCES);
  }
  const std::uint32_t address = static_cast<std::uint32_t>(translated.QuadPart) & ~kBarFlagBits;
  std::memcpy(request.OutputBuffer, &address, sizeof address);
  return NO_ERROR;
}

// `prefix` + subkey + "\DriverConfig" into `path`; false when too long. A
// part is measured first (no further than one byte past the room left) and
// copied whole.
bool settingsPath(const char* prefix, const char* subkey, char (&path)[kConfigPathChars + 1]) {
  std::size_t length = 0;
  auto append = [&](const char* text) {
    // The room excludes the terminator. At length 250 the room is 5: an eight-character part
    // measures 6, five characters are copied, and the result is false.
    const std::size_t room = kConfigPathChars - length;
    const std::size_t size = strnlen(text, room + 1);
    const std::size_t taken = std::min(size, room);
    std::memcpy(path + length, text, taken);
    length += taken;
    return size <= room;
  };
  // The first part that does not fit ends the chain, so length stays at 255 or less and the
  // terminator below stays inside the array.
  const bool fits = append(prefix) && append(subkey) && append("\\DriverConfig");
  path[length] = '\0';
  return fits;
}

// A setting named "Device0:X" is the device key's value X, for every reader.
constexpr char kDeviceValuePrefix[] = "Device0:";
// The terminator is left out so that strncmp compares just the eight prefix characters;
// "Device0:X" then matches and the name read is "X".
constexpr std::size_t kDeviceValuePrefixChars = sizeof kDeviceValuePrefix - 1;

// An OpenGL setting: the per-user key first, then the machine's; a device
// value from the device key alone.
VP_STATUS readConfig(VIDEO_REQUEST_PACKET& request) {
  const auto in = inputOf<ConfigReadRequest>(request);
  // A null buffer is accepted when its size is zero; with any other size it is refused before a
  // key is read.
  if (in.subkey == nullptr || in.valueName == nullptr || (in.buffer == nullptr && in.bufferSize != 0)) {
    return statusOf(STATUS_INVALID_PARAMETER);
  }
  if (std::strncmp(in.valueName, kDeviceValuePrefix, kDeviceValuePrefixChars) == 0) {
    return statusOf(ReadDeviceKeyValue(RTL_REGISTRY_SERVICES, kDeviceKeyPath, in.valueName + kDeviceValuePrefixChars,
                                       in.buffer, in.bufferSize));
  }
  char userPath[kConfigPathChars + 1];
  char machinePath[kConfigPathChars + 1];
  // Starting from a failure makes a user path that is too long fall through to the machine key.
  // The user prefix and suffix take 43 characters and the machine's 25, so a subkey of 213 to 230
  // characters fits the machine path alone.
  NTSTATUS status = STATUS_OBJECT_NAME_INVALID;
  if (settingsPath("Software\\Quorlane\\QlBrevaneKQ\\", in.subkey, userPath)) {
    status = ReadDeviceKeyValue(RTL_REGISTRY_USER, userPath, in.valueName, in.buffer, in.bufferSize);
  }
  // Any failure of the user key leads here, not just a missing value, and the machine key's status
  // then replaces the user key's.
  if (!NT_SUCCESS(status)) {
    status = settingsPath("QlBrevaneKQ\\", in.subkey, machinePath)
                 ? ReadDeviceKeyValue(RTL_REGISTRY_SERVICES, machinePath, in.valueName, in.buffer, in.bufferSize)
                 : STATUS_OBJECT_NAME_INVALID;
  }
  return statusOf(status);
}

// The slot is not reserved by this call; it counts as free until agpAlloc stores a non-null
// context in it.
AgpAllocation* freeAgpSlot(TalvorPrivate& mine) {
  for (AgpAllocation& allocation : mine.agpAllocations) {
    if (allocation.physicalContext == nullptr) return &allocation;
  }
  return nullptr;
}

// Works in four steps: reserve physical, reserve virtual, commit physical, commit virtual. A
// failure undoes the steps already done in reverse order. The slot is filled after the last step,
// and from then on mapPhysical accepts the range.
VP_STATUS agpAlloc(ModuleHostRecord* host, VIDEO_REQUEST_PACKET& request) {
  TalvorPrivate& mine = privateOf(host);
  const VIDEO_PORT_AGP_SERVICES& agp = mine.agp;
  PVOID extension = host->board->hDriver;
  AgpAllocRequest record = inputOf<AgpAllocRequest>(request);
  // The record goes back to the caller on success and on failure alike. `counted` decides whether
  // its size is reported too: a failed reservation does not report it, a failed commit does.
  auto finish = [&](VP_STATUS status, bool counted) {
    std::memcpy(request.OutputBuffer, &record, sizeof record);
    if (counted) request.StatusBlock->Information = sizeof record;
    return status;
  };
  AgpAllocation* slot = freeAgpSlot(mine);
  // The slot is looked for before anything is reserved, so an allocation that succeeds can be
  // recorded. This return leaves the output buffer untouched.
  if (agp.AgpReservePhysical == nullptr || slot == nullptr) return QL_AGP_FAILED;

  void* physicalContext = nullptr;
  const PHYSICAL_ADDRESS physical = agp.AgpReservePhysical(extension, record.pages, VpWriteCombined, &physicalContext);
  record.physicalAddress = static_cast<std::uint32_t>(physical.QuadPart);
  record.physicalContext = physicalContext;
  if (physicalContext == nullptr) return finish(QL_AGP_FAILED, false);

  void* virtualContext = nullptr;
  record.virtualAddress = agp.AgpReserveVirtual(extension, record.process, physicalContext, &virtualContext);
  record.virtualContext = virtualContext;
  // The physical range is already reserved here, so it is released and its fields cleared, and the
  // caller gets no context that has ceased to exist.
  if (virtualContext == nullptr) {
    agp.AgpReleasePhysical(extension, physicalContext);
    record.physicalAddress = 0;
    record.physicalContext = nullptr;
    return finish(QL_AGP_FAILED, false);
  }

  if (agp.AgpCommitPhysical(extension, physicalContext, record.pages, 0)) {
    if (agp.AgpCommitVirtual(extension, virtualContext, record.pages, 0) != nullptr) {
      *slot = AgpAllocation{record.physicalAddress, record.pages, physicalContext};
      return finish(NO_ERROR, true);
    }
    // Reached when the physical commit worked and the virtual one failed. Pages that were not
    // committed skip this and go straight to the releases below.
    agp.AgpFreePhysical(extension, physicalContext, record.pages, 0);
  }
  // The virtual range was reserved on top of the physical context, so it has to go first.
  agp.AgpReleaseVirtual(extension, virtualContext);
  record.virtualAddress = nullptr;
  record.virtualContext = nullptr;
  agp.AgpReleasePhysical(extension, physicalContext);
  record.physicalAddress = 0;
  record.physicalContext = nullptr;
  return finish(QL_AGP_FAILED, true);
}

VP_STATUS agpFree(ModuleHostRecord* host, VIDEO_REQUEST_PACKET& request) {
  TalvorPrivate& mine = privateOf(host);
  const VIDEO_PORT_AGP_SERVICES& agp = mine.agp;
  if (agp.AgpReservePhysical == nullptr) return QL_AGP_FAILED;
  PVOID extension = host->board->hDriver;
  const auto record = inputOf<AgpFreeRequest>(request);
  agp.AgpFreeVirtual(extension, record.virtualContext, record.pages, 0);
  agp.AgpFreePhysical(extension, record.physicalContext, record.pages, 0);
  agp.AgpReleaseVirtual(extension, record.virtualContext);
  agp.AgpReleasePhysical(extension, record.physicalContext);
  // Emptying the slot makes it available to agpAlloc again and stops mapPhysical from accepting
  // the freed range.
  for (AgpAllocation& allocation : mine.agpAllocations) {
    if (allocation.physicalContext == record.physicalContext) allocation = AgpAllocation{};
  }
  return NO_ERROR;
}

// The input buffer holds a pointer to the text, not the text itself. The scan stops after 511
// characters, and the "%.*s" format prints exactly the measured length, so the text needs no
// terminator within that limit and percent signs in it are not taken as formats.
VP_STATUS debugPrint(VIDEO_REQUEST_PACKET& request) {
  const auto* text = inputOf<const char*>(request);
  if (text != nullptr) {
    std::size_t length = 0;
    while (length < kDebugTextChars && text[length] != '\0') ++length;
    VideoPortDebugPrint(VideoDebugInfo, const_cast<PCHAR>("%.*s"), static_cast<int>(length), text);
  }
  return NO_ERROR;
}

// The flag stays set until this request reads it; the power code raises it when it saves the
// engine state and after a wake from Off or Hibernate. It has to be copied out before it is
// cleared, or the answer would be 0 each time.
VP_STATUS testAndClearResetFlag(BoardInfo& board, VIDEO_REQUEST_PACKET& request) {
  output(request, board.engineResetFlag);
  board.engineResetFlag = 0;
  return NO_ERROR;
}

}  // namespace

// The length test stands in front of the handlers, which copy their records without checking
// sizes. A code that has no request row skips that test, so a new request needs a row as well as a
// case. Codes without a case answer ERROR_INVALID_FUNCTION.
void HardwareIoctlDispatch(ModuleHostRecord* host, VIDEO_REQUEST_PACKET* request) {
  const DWORD code = request->IoControlCode;
  VP_STATUS status = ERROR_INVALID_FUNCTION;
  if (qlRequestRow(code) != nullptr &&
      !qlRequestFits(code, request->InputBufferLength, request->OutputBufferLength)) {
    status = kShortBuffer;
  } else {
    switch (code) {
      case IOCTL_QL_GET_DMA_POOL:
        status = getDmaPool(host, *request);
        break;
      case IOCTL_QL_MAP_PHYSICAL:
        status = mapPhysical(host, *request);
        break;
      case IOCTL_QL_UNMAP_PHYSICAL:
        status = unmapPhysical(*request);
        break;
      case IOCTL_QL_GET_FRAME_BUFFER_BAR:
        status = getFrameBufferBar(*host->board, *request);
        break;
      case IOCTL_QL_READ_CONFIG:
        status = readConfig(*request);
        break;
      case IOCTL_QL_AGP_ALLOC:
        status = agpAlloc(host, *request);
        break;
      case IOCTL_QL_AGP_FREE:
        status = agpFree(host, *request);
        break;
      case IOCTL_QL_DEBUG_PRINT:
        status = debugPrint(*request);
        break;
      case IOCTL_QL_TEST_AND_CLEAR_RESET_FLAG:
        status = testAndClearResetFlag(*host->board, *request);
        break;
      default:
        break;
    }
  }
  request->StatusBlock->Status = status;
}
