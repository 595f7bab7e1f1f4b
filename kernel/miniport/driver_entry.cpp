// Driver entry and adapter discovery: the module is bound, the video port is
// given the callbacks, and each board it offers is identified, claimed,
// mapped, recorded in the device key and initialised.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "miniport.h"

namespace {

// Also the starting result in DriverEntry, so a module that lists no bus types ends with this
// error.
constexpr ULONG kBindFailed = ERROR_DEV_NOT_EXIST;
// The configuration record must reach through the fields discovery uses.
constexpr ULONG kConfigInfoMinimum = offsetof(VIDEO_PORT_CONFIG_INFO, DriverRegistryPath);
constexpr ULONG kMaxAccessRanges = 6;
constexpr std::size_t kAreaAlignment = 16;
constexpr ULONG kMaxTransfer = 4096;
// Texts written to the device key: at most this many characters and a NUL.
constexpr std::size_t kMaxInfoChars = 127;
constexpr unsigned kMemorySizeShift = 12;

ULONG g_boardCounter;

// Rounds up to a multiple of 16, so that each area of the device extension starts aligned: 1 and
// 16 give 16, 17 gives 32, and 0 stays 0.
constexpr std::size_t alignUp(std::size_t bytes) {
  return (bytes + kAreaAlignment - 1) / kAreaAlignment * kAreaAlignment;
}

std::size_t privateOffset() { return alignUp(sizeof(MiniportDeviceExtension)); }
// Depends on privateBytes, so it holds only after TalvorBind has filled the descriptor.
// DriverEntry sizes the extension with it and MiniportFindAdapter places the board by it, so both
// must get the same answer.
std::size_t boardOffset() { return privateOffset() + alignUp(boundModule().privateBytes); }

LONG MapModuleRanges(PVOID extension, MemoryRange* ranges, ULONG count) {
  for (ULONG i = 0; i < count; ++i) {
    PHYSICAL_ADDRESS physical{};
    physical.QuadPart = ranges[i].physicalAddress;
    const UCHAR inIoSpace = (ranges[i].flags & kMemoryRangeIoSpace) != 0 ? 1 : 0;
    ranges[i].virtualAddress = VideoPortGetDeviceBase(extension, physical, ranges[i].length, inIoSpace);
    if (ranges[i].virtualAddress == nullptr) {
      for (ULONG j = 0; j < i; ++j) {
        VideoPortFreeDeviceBase(extension, ranges[j].virtualAddress);
        // Cleared so that a later UnmapModuleRanges over the same list does not free this range
        // again.
        ranges[j].virtualAddress = nullptr;
      }
      return -1;
    }
  }
  return 0;
}

// Skips null entries and clears the freed ones, so it can run on a partly mapped list, or twice on
// the same one.
void UnmapModuleRanges(PVOID extension, MemoryRange* ranges, ULONG count) {
  for (ULONG i = 0; i < count; ++i) {
    if (ranges[i].virtualAddress != nullptr) VideoPortFreeDeviceBase(extension, ranges[i].virtualAddress);
    ranges[i].virtualAddress = nullptr;
  }
}

bool busTypeServed(INTERFACE_TYPE type) {
  const MiniportModuleDescriptor& module = boundModule();
  return std::find(module.busTypes, module.busTypes + module.busTypeCount, type) !=
         module.busTypes + module.busTypeCount;
}

// Writes a text of BoardInfo under the device key, widened with its NUL.
void writeInfoText(PVOID extension, const char16_t* name, const char* text) {
  WCHAR wide[kMaxInfoChars + 1] = {};
  std::size_t length = 0;
  // A null text leaves the length at 0 and is written as an empty string; a longer one is cut at
  // 127 characters, which leaves the last zeroed unit as its NUL.
  for (; text != nullptr && text[length] != '\0' && length < kMaxInfoChars; ++length) {
    // The unsigned cast keeps high bytes from being sign-extended: 0xE9 becomes 0x00E9.
    wide[length] = static_cast<unsigned char>(text[length]);
  }
  WCHAR valueName[64] = {};
  // Copies without the NUL, which the zeroed array supplies. There is no bounds check: a name must
  // stay below 64 characters (the longest here has 33).
  std::char_traits<char16_t>::copy(valueName, name, std::char_traits<char16_t>::length(name));
  VideoPortSetRegistryParameters(extension, valueName, wide, static_cast<ULONG>((length + 1) * sizeof(WCHAR)));
}

void writeDeviceInfo(PVOID extension, const BoardInfo& board) {
  writeInfoText(extension, u"HardwareInformation.AdapterString", board.adapterText);
  writeInfoText(extension, u"HardwareInformation.ChipType", board.chipTypeText);
  writeInfoText(extension, u"HardwareInformation.DacType", board.dacTypeText);
  // The board counts memory in units of 4096 bytes: 0x2000 units are written as 0x2000000 bytes,
  // 32 MB.
  ULONG memory = static_cast<ULONG>(board.memorySize) << kMemorySizeShift;
  WCHAR name[] = u"HardwareInformation.MemorySize";
  VideoPortSetRegistryParameters(extension, name, &memory, sizeof memory);
}

}  // namespace

// One descriptor, shared by reference: DriverEntry fills it and the callbacks read it, so a change
// to it affects every board.
MiniportModuleDescriptor& boundModule() {
  static MiniportModuleDescriptor descriptor;
  return descriptor;
}

VP_STATUS MiniportFindAdapter(PVOID extension, PVOID, PWSTR, PVIDEO_PORT_CONFIG_INFO config, PUCHAR again) {
  if (again != nullptr) *again = FALSE;
  // The length is tested before the bus type is read, as a short record may not reach that far.
  if (config == nullptr || config->Length < kConfigInfoMinimum || !busTypeServed(config->AdapterInterfaceType)) {
    return ERROR_INVALID_PARAMETER;
  }
  MiniportDeviceExtension* header = headerOf(extension);
  auto* bytes = static_cast<std::byte*>(extension);
  // The module's operations receive the board or the host record, not the extension, so these
  // pointers must be in place before the first of them is called.
  header->board = reinterpret_cast<BoardInfo*>(bytes + boardOffset());
  header->host.board = header->board;
  header->host.privateArea = bytes + privateOffset();
  BoardInfo& board = *header->board;
  // The counter moves on only after a board is mapped, so a refused board leaves its index to the
  // next one.
  board.boardIndex = static_cast<std::uint8_t>(g_boardCounter);
  board.pciBus = static_cast<std::uint8_t>(config->SystemIoBusNumber);
  board.pciDevice = 0;
  board.busType = static_cast<std::uint8_t>(config->AdapterInterfaceType);
  board.pciId = 0;
  board.pdevRefs = 0;
  board.hDriver = extension;

  const MiniportModuleDescriptor& module = boundModule();
  if (config->AdapterInterfaceType == PCIBus) {
    VIDEO_ACCESS_RANGE offered[kMaxAccessRanges] = {};
    ULONG slot = 0;
    if (VideoPortGetAccessRanges(extension, 0, nullptr, kMaxAccessRanges, offered, nullptr, nullptr, &slot) !=
        NO_ERROR) {
      return ERROR_DEV_NOT_EXIST;
    }
    // Zeroed first, so bytes that the bus read does not deliver reach identify as 0.
    std::uint8_t pci[256] = {};
    VideoPortGetBusData(extension, PCIConfiguration, slot, pci, 0, sizeof pci);
    board.pciDevice = static_cast<std::uint8_t>(slot);
    // PCI configuration space begins with the vendor ID, followed by the device ID.
    std::memcpy(&board.pciId, pci, sizeof board.pciId);
    if (module.identify(&board, pci) != 0) {
      // A call with no ranges gives up what the video port holds claimed for this board.
      VideoPortVerifyAccessRanges(extension, 0, nullptr);
      return ERROR_INVALID_PARAMETER;
    }
  }

  VIDEO_ACCESS_RANGE claim[kMaxAccessRanges] = {};
  // Limits the loop to the size of the claim array, whatever count the board record carries.
  const ULONG claimed = std::min<ULONG>(board.accessRangeCount, kMaxAccessRanges);
  for (ULONG i = 0; i < claimed; ++i) {
    const MemoryRange& range = board.accessRanges[i];
    claim[i].RangeStart.QuadPart = range.physicalAddress;
    claim[i].RangeLength = range.length;
    claim[i].RangeInIoSpace = (range.flags & kMemoryRangeIoSpace) != 0;
    // The flag has the opposite sense to the field: a range with no flags set is claimed as
    // visible, unshared memory.
    claim[i].RangeVisible = (range.flags & kMemoryRangeHidden) == 0;
    claim[i].RangeShareable = (range.flags & kMemoryRangeShareable) != 0;
  }
  if (VideoPortVerifyAccessRanges(extension, claimed, claim) != NO_ERROR) return ERROR_INVALID_PARAMETER;
  if (module.mapRanges(&board) != 0) {
    // The claim was already granted, so it has to be released when mapping fails.
    VideoPortVerifyAccessRanges(extension, 0, nullptr);
    return ERROR_INVALID_PARAMETER;
  }
  ++g_boardCounter;
  writeDeviceInfo(extension, board);

  // This routine writes to the configuration record only from here on, once nothing can fail any
  // more.
  config->Master = TRUE;
  config->DmaWidth = Width32Bits;
  config->DmaSpeed = DmaSpeedCompatible;
  config->bMapBuffers = TRUE;
  config->NeedPhysicalAddresses = TRUE;
  config->DemandMode = FALSE;
  config->MaximumTransferLength = kMaxTransfer;
  config->NumberOfPhysicalBreaks = 0;
  config->ScatterGather = FALSE;
  return NO_ERROR;
}

BOOLEAN MiniportInitialize(PVOID extension) {
  MiniportDeviceExtension* header = headerOf(extension);
  const MiniportModuleDescriptor& module = boundModule();
  if (module.enable(header->board, kEnableReset) != 0) return FALSE;
  // Set before initialize, which receives the same host record. The other entries keep a zero
  // state mask, and the lookups in the power callbacks skip those.
  header->host.children[0] = kAdapterEntry;
  header->host.children[1] = kMonitorEntry;
  module.initialize(&header->host);
  module.postInitialize(&header->host);
  return TRUE;
}

// FALSE tells the video port that the adapter was not put into text mode here, which leaves that
// step to the system.
BOOLEAN MiniportResetHw(PVOID extension, ULONG, ULONG) {
  boundModule().enable(headerOf(extension)->board, kEnableReset);
  return FALSE;
}

extern "C" __attribute__((visibility("default"))) ULONG DriverEntry(PVOID driverObject, PVOID registryPath) {
  MiniportModuleDescriptor& module = boundModule();
  module = MiniportModuleDescriptor{};
  const MiniportHostServices services{MapModuleRanges, UnmapModuleRanges};
  if (TalvorBind(services, module) != 0) return kBindFailed;

  VIDEO_HW_INITIALIZATION_DATA init{};
  init.HwInitDataSize = sizeof init;
  init.HwFindAdapter = MiniportFindAdapter;
  init.HwInitialize = MiniportInitialize;
  init.HwStartIO = MiniportStartIO;
  init.HwResetHw = MiniportResetHw;
  init.HwSetPowerState = MiniportSetPowerState;
  init.HwGetPowerState = MiniportGetPowerState;
  init.HwGetVideoChildDescriptor = MiniportGetChildDescriptor;
  // Computed after the bind, because both module sizes come from the descriptor. The last two
  // terms are the length that getBoardInfo later copies out.
  init.HwDeviceExtensionSize =
      static_cast<ULONG>(boardOffset() + kBoardInfoCommonBytes + module.perBoardBytes);
  init.StartingDeviceNumber = 0;

  g_boardCounter = 0;
  ULONG result = kBindFailed;
  for (ULONG i = 0; i < module.busTypeCount; ++i) {
    init.AdapterInterfaceType = module.busTypes[i];
    const ULONG status = VideoPortInitialize(driverObject, registryPath, &init, nullptr);
    // NO_ERROR is 0, so the minimum reports success as soon as one bus type registers: 87 then 0
    // gives 0. The first status replaces the initial failure code, which could otherwise be the
    // smaller one.
    result = i == 0 ? status : std::min(result, status);
  }
  return result;
}
