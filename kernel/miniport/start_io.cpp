// The request routine: the standard video requests and the private 0x2320xx
// requests (board information, the mode table, memory mappings, the device
// key); every other code goes to the hardware module. Statuses are Win32
// error numbers; every request is reported handled.
#include <algorithm>
#include <cstring>

#include "miniport.h"
#include "miniport/requests.h"

namespace {

// The standard requests (0x2304xx) and the private ones of this routine
// (0x2320xx); the hardware module serves the rest.
constexpr DWORD kRangeMask = 0xFFFFFF00u;
// Compared after the low byte is masked off: 0x00230404 belongs to this range, while 0x00232104
// masks to 0x00232100 and goes to the module.
constexpr DWORD kStandardRange = 0x00230400;
constexpr DWORD kPrivateRange = 0x00232000;

// The division is exact only for lengths that isRecordList has accepted, so callers test that
// first.
std::size_t recordsOf(const VIDEO_REQUEST_PACKET& request) {
  return request.InputBufferLength / sizeof(MemoryRange);
}

bool isRecordList(ULONG bytes) { return bytes != 0 && bytes % sizeof(MemoryRange) == 0; }

// Counts one mode per nonzero refresh rate of each valid record: two valid records with three
// rates and one rate give 4. The output length is not tested here; MiniportStartIO calls this only
// after qlRequestFits has accepted it.
VP_STATUS queryModeCount(const BoardInfo& board, VIDEO_REQUEST_PACKET& request) {
  ULONG count = 0;
  for (std::size_t i = 0; i < board.modeCount; ++i) {
    const ModeRecord& mode = board.modeTable[i];
    if ((mode.flags & kModeValid) == 0) continue;
    count += static_cast<ULONG>(std::count_if(std::begin(mode.refreshRates), std::end(mode.refreshRates),
                                              [](std::uint8_t rate) { return rate != 0; }));
  }
  const VIDEO_NUM_MODES modes{count, QL_MODE_INFORMATION_BYTES};
  std::memcpy(request.OutputBuffer, &modes, sizeof modes);
  request.StatusBlock->Information = sizeof modes;
  return NO_ERROR;
}

VP_STATUS getBoardInfo(const BoardInfo& board, VIDEO_REQUEST_PACKET& request) {
  // The same sum that DriverEntry reserves for the board at the end of the extension, so the two
  // must change together.
  const std::size_t size = kBoardInfoCommonBytes + boundModule().perBoardBytes;
  std::memcpy(request.OutputBuffer, &board, size);
  request.StatusBlock->Information = size;
  return NO_ERROR;
}

// Returns whole valid records packed together, one per table entry, and not one per refresh rate
// as queryModeCount counts them.
VP_STATUS getModeTable(const BoardInfo& board, VIDEO_REQUEST_PACKET& request) {
  auto* out = static_cast<std::byte*>(request.OutputBuffer);
  std::size_t written = 0;
  for (std::size_t i = 0; i < board.modeCount; ++i) {
    const ModeRecord& mode = board.modeTable[i];
    if ((mode.flags & kModeValid) == 0) continue;
    // The subtraction cannot wrap, since written grows only after this test has passed. With room
    // for two of three valid records, two are copied and the request still fails with a length of
    // 0.
    if (request.OutputBufferLength - written < sizeof(ModeRecord)) {
      request.StatusBlock->Information = 0;
      return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(out + written, &mode, sizeof mode);
    written += sizeof mode;
  }
  request.StatusBlock->Information = written;
  return NO_ERROR;
}

// The mappings the map request made are kept, so that the unmap request
// takes back only those.
bool remember(MiniportDeviceExtension& header, void* address, HANDLE process) {
  for (MappedRange& slot : header.mapped) {
    // A null address marks a free slot, so only mappings with a real address may be recorded.
    if (slot.address == nullptr) {
      slot = MappedRange{address, process};
      return true;
    }
  }
  // All 256 slots are taken; mapOne then undoes the mapping.
  return false;
}

bool forget(MiniportDeviceExtension& header, void* address, HANDLE process) {
  for (MappedRange& slot : header.mapped) {
    // Both must match, because the same virtual address can be in use in two processes. A null
    // address with a null process would match a free slot, so callers have to leave out null
    // addresses.
    if (slot.address == address && slot.process == process) {
      slot = MappedRange{};
      return true;
    }
  }
  return false;
}

// An address that is not on record is silently ignored, so repeating an unmap does nothing. The
// physical address and length of the range play no part.
void unmapOne(PVOID extension, MiniportDeviceExtension& header, const MemoryRange& range) {
  if (forget(header, range.virtualAddress, range.process)) {
    VideoPortUnmapMemory(extension, range.virtualAddress, range.process);
  }
}

// Maps one range for the map request: only memory the board owns.
bool mapOne(PVOID extension, MiniportDeviceExtension& header, MemoryRange& range) {
  if ((range.flags & kMemoryRangeIoSpace) != 0 ||
      !boundModule().ownsRange(&header.host, range.physicalAddress, range.length)) {
    return false;
  }
  PHYSICAL_ADDRESS physical{};
  physical.QuadPart = range.physicalAddress;
  // The length and memory space go in as local copies because the video port may change them; the
  // caller's range is written only on success.
  ULONG length = range.length;
  ULONG space = (range.flags & kMemoryRangeWriteCombined) != 0 ? VIDEO_MEMORY_SPACE_P6CACHE : VIDEO_MEMORY_SPACE_MEMORY;
  // The video port reads the process from the address word.
  PVOID address = range.process;
  if (VideoPortMapMemory(extension, physical, &length, &space, &address) != NO_ERROR) return false;
  // A mapping that is not recorded could not be taken back by an unmap request, so it is undone at
  // once.
  if (!remember(header, address, range.process)) {
    VideoPortUnmapMemory(extension, address, range.process);
    return false;
  }
  range.length = length;
  range.virtualAddress = address;
  return true;
}

VP_STATUS mapMemory(PVOID extension, VIDEO_REQUEST_PACKET& request) {
  if (!isRecordList(request.InputBufferLength) || request.OutputBufferLength < request.InputBufferLength) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  MiniportDeviceExtension& header = *headerOf(extension);
  // The input and output may be the same buffer, which memmove allows. From here on the work is
  // done on the output copy.
  std::memmove(request.OutputBuffer, request.InputBuffer, request.InputBufferLength);
  auto* ranges = static_cast<MemoryRange*>(request.OutputBuffer);
  const std::size_t count = recordsOf(request);
  for (std::size_t i = 0; i < count; ++i) {
    // Drops whatever address the caller sent, so a range that fails to map comes back with null.
    ranges[i].virtualAddress = nullptr;
    if (!mapOne(extension, header, ranges[i])) {
      // All or nothing: when the third range fails, i is 2 and ranges 0 and 1 are unmapped again.
      // The reported length stays at the 0 that MiniportStartIO set.
      for (std::size_t j = 0; j < i; ++j) {
        unmapOne(extension, header, ranges[j]);
        ranges[j].virtualAddress = nullptr;
      }
      return ERROR_INVALID_PARAMETER;
    }
  }
  request.StatusBlock->Information = request.InputBufferLength;
  return NO_ERROR;
}

VP_STATUS unmapMemory(PVOID extension, VIDEO_REQUEST_PACKET& request) {
  if (!isRecordList(request.InputBufferLength)) return ERROR_INSUFFICIENT_BUFFER;
  MiniportDeviceExtension& header = *headerOf(extension);
  const auto* ranges = static_cast<const MemoryRange*>(request.InputBuffer);
  for (std::size_t i = 0; i < recordsOf(request); ++i) {
    if (ranges[i].virtualAddress != nullptr) unmapOne(extension, header, ranges[i]);
  }
  // A well-formed list succeeds even when some or all of its entries were not on record.
  return NO_ERROR;
}

// The value name of a registry request, when the input is exactly the header,
// the name and `dataSize` bytes, and the name ends in its NUL.
VP_STATUS registryName(const VIDEO_REQUEST_PACKET& request, bool withData, WCHAR*& name, std::byte*& data,
                       std::uint32_t& dataSize) {
  if (request.InputBufferLength < sizeof(RegistryRequestHeader)) return ERROR_INSUFFICIENT_BUFFER;
  RegistryRequestHeader header;
  // Copied out once, so the length test and the offsets below use the same values.
  std::memcpy(&header, request.InputBuffer, sizeof header);
  // A read carries no data, so its dataSize field is ignored and the input must end right after
  // the name.
  dataSize = withData ? header.dataSize : 0;
  // The length must match exactly: with 5 name characters and 4 data bytes, 14 bytes follow the
  // header.
  if (qlRegistryRequestBytes(header.nameChars, dataSize) != request.InputBufferLength) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  auto* bytes = static_cast<std::byte*>(request.InputBuffer);
  name = reinterpret_cast<WCHAR*>(bytes + sizeof header);
  // nameChars includes the NUL. Zero is tested first, because the index would otherwise fall
  // before the name.
  if (header.nameChars == 0 || name[header.nameChars - 1] != 0) return ERROR_INVALID_PARAMETER;
  data = bytes + sizeof header + 2 * std::size_t{header.nameChars};
  return NO_ERROR;
}

// Called back by VideoPortGetRegistryParameters with the request as context. The value is
// delivered whole or not at all; when it does not fit, Information stays 0.
VP_STATUS copyRegistryValue(PVOID, PVOID context, PWSTR, PVOID data, ULONG length) {
  auto& request = *static_cast<VIDEO_REQUEST_PACKET*>(context);
  if (request.OutputBufferLength < length) return ERROR_INSUFFICIENT_BUFFER;
  if (length != 0) std::memcpy(request.OutputBuffer, data, length);
  request.StatusBlock->Information = length;
  return NO_ERROR;
}

VP_STATUS readRegistry(PVOID extension, VIDEO_REQUEST_PACKET& request) {
  WCHAR* name = nullptr;
  std::byte* data = nullptr;
  std::uint32_t size = 0;
  if (VP_STATUS status = registryName(request, false, name, data, size); status != NO_ERROR) return status;
  // FALSE asks for the value as plain data and not as a file name.
  return VideoPortGetRegistryParameters(extension, name, FALSE, copyRegistryValue, &request);
}

VP_STATUS writeRegistry(PVOID extension, VIDEO_REQUEST_PACKET& request) {
  WCHAR* name = nullptr;
  std::byte* data = nullptr;
  std::uint32_t size = 0;
  if (VP_STATUS status = registryName(request, true, name, data, size); status != NO_ERROR) return status;
  // The name and data point into the input buffer, so that buffer must stay untouched until the
  // call returns.
  return VideoPortSetRegistryParameters(extension, name, data, size);
}

}  // namespace

BOOLEAN MiniportStartIO(PVOID extension, PVIDEO_REQUEST_PACKET request) {
  MiniportDeviceExtension* header = headerOf(extension);
  const BoardInfo& board = *header->board;
  request->StatusBlock->Status = NO_ERROR;
  // The handlers and the module start from a length of 0, and the failure paths here rely on it
  // instead of clearing it themselves.
  request->StatusBlock->Information = 0;
  const DWORD code = request->IoControlCode;
  // Mode queries and mode sets are served only by a module that offers them.
  if (code == IOCTL_VIDEO_QUERY_AVAIL_MODES || code == IOCTL_VIDEO_QUERY_CURRENT_MODE) {
    ModuleModeProc validate = header->host.validateMode;
    request->StatusBlock->Status = validate != nullptr ? validate(&header->host, request) : ERROR_INVALID_FUNCTION;
    return TRUE;
  }
  if (code == IOCTL_VIDEO_SET_CURRENT_MODE) {
    ModuleModeProc set = header->host.setMode;
    request->StatusBlock->Status = set != nullptr ? set(&header->host, request) : ERROR_INVALID_FUNCTION;
    return TRUE;
  }
  if ((code & kRangeMask) != kStandardRange && (code & kRangeMask) != kPrivateRange) {
    // The module gets the request itself, so any status or length other than the defaults above
    // has to come from it.
    boundModule().request(&header->host, request);
    return TRUE;
  }
  VP_STATUS status = ERROR_INVALID_FUNCTION;
  if (!qlRequestFits(code, request->InputBufferLength, request->OutputBufferLength)) {
    // A code that has a row but arrives with unsuitable lengths is told apart from one that is
    // unknown.
    status = qlRequestRow(code) != nullptr ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_FUNCTION;
  } else {
    switch (code) {
      case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES:
        status = queryModeCount(board, *request);
        break;
      case IOCTL_VIDEO_RESET_DEVICE:
        // The status stays 0 whatever the engine does.
        boundModule().enable(header->board, kEnableReset);
        status = NO_ERROR;
        break;
      case IOCTL_QL_GET_BOARD_INFO:
        status = getBoardInfo(board, *request);
        break;
      case IOCTL_QL_GET_MODE_TABLE:
        status = getModeTable(board, *request);
        break;
      case IOCTL_QL_MAP_MEMORY:
        status = mapMemory(extension, *request);
        break;
      case IOCTL_QL_UNMAP_MEMORY:
        status = unmapMemory(extension, *request);
        break;
      case IOCTL_QL_READ_REGISTRY:
        status = readRegistry(extension, *request);
        break;
      case IOCTL_QL_WRITE_REGISTRY:
        status = writeRegistry(extension, *request);
        break;
      // A code that passes the length check but has no case keeps ERROR_INVALID_FUNCTION.
      default:
        break;
    }
  }
  request->StatusBlock->Status = status;
  return TRUE;
}
