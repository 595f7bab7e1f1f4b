// The device I/O control requests of the miniport: their codes, their
// records, and the one table of codes with their input and output sizes.
//
// The standard video requests (0x2304xx) and the private 0x2320xx requests
// answer Win32 error numbers; the 0x234xxx requests answer 0 or a kernel
// status, and the AGP allocation 0 or 0xFFFFFFFF. A record word that holds an
// address, a handle or a reservation context is pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "ddk/video_ioctl.h"
#include "miniport/board_info.h"
#include "win32/types.h"

// Private requests served by the miniport's own request routine.
inline constexpr DWORD IOCTL_QL_GET_BOARD_INFO = 0x00232000;
inline constexpr DWORD IOCTL_QL_GET_MODE_TABLE = 0x00232004;
inline constexpr DWORD IOCTL_QL_MAP_MEMORY = 0x00232008;
inline constexpr DWORD IOCTL_QL_UNMAP_MEMORY = 0x0023200C;
inline constexpr DWORD IOCTL_QL_READ_REGISTRY = 0x00232010;
inline constexpr DWORD IOCTL_QL_WRITE_REGISTRY = 0x00232014;
// Private requests served by the hardware module.
inline constexpr DWORD IOCTL_QL_GET_DMA_POOL = 0x00234000;
inline constexpr DWORD IOCTL_QL_MAP_PHYSICAL = 0x00234004;
inline constexpr DWORD IOCTL_QL_UNMAP_PHYSICAL = 0x00234008;
inline constexpr DWORD IOCTL_QL_GET_FRAME_BUFFER_BAR = 0x0023400C;
inline constexpr DWORD IOCTL_QL_READ_CONFIG = 0x00234010;
inline constexpr DWORD IOCTL_QL_AGP_ALLOC = 0x00234014;
inline constexpr DWORD IOCTL_QL_AGP_FREE = 0x00234018;
inline constexpr DWORD IOCTL_QL_DEBUG_PRINT = 0x0023401C;
inline constexpr DWORD IOCTL_QL_TEST_AND_CLEAR_RESET_FLAG = 0x00234020;

// The status of a failed AGP allocation.
inline constexpr DWORD QL_AGP_FAILED = 0xFFFFFFFFu;

// The size of one mode description, the second word of the mode count.
inline constexpr ULONG QL_MODE_INFORMATION_BYTES = 80;

// IOCTL_QL_GET_DMA_POOL: the pool and its cached window.
struct DmaPoolInfo {
  std::uint64_t poolPhysical;    // aligned to the pool size
  std::uint64_t windowPhysical;  // the 64 KB cached window
  std::uint8_t* poolAddress;     // system address (write-combined mapping)
  std::uint8_t* windowAddress;   // system address (cached mapping)
  std::uint32_t poolPages;       // 4 KB pages
  std::uint32_t windowPages;     // 16
};

// IOCTL_QL_MAP_PHYSICAL input; the output is the address of the physical byte
// in the calling process (a void*).
struct MapPhysicalRequest {
  std::uint32_t physicalLow;
  std::uint32_t physicalHigh;
  std::uint32_t length;  // bytes
  std::uint32_t unused;
};
// The words the miniport reads of it.
inline constexpr std::size_t kMapPhysicalInputBytes = offsetof(MapPhysicalRequest, unused);

// IOCTL_QL_AGP_ALLOC input and output; the sender fills the first two words.
struct AgpAllocRequest {
  std::uint32_t pages;            // 4 KB each
  HANDLE process;                 // receives the virtual view; null = system space
  std::uint32_t physicalAddress;  // out: AGP aperture address, low part
  void* physicalContext;          // out: physical reservation
  void* virtualAddress;           // out: in that process
  void* virtualContext;           // out: virtual reservation
};

// IOCTL_QL_AGP_FREE input: the contexts IOCTL_QL_AGP_ALLOC returned.
struct AgpFreeRequest {
  std::uint32_t pages;
  std::uint32_t unused;  // the utility image passes the physical address here
  void* physicalContext;
  void* unused2;         // ... and the system address here
  void* virtualContext;
};

// IOCTL_QL_READ_CONFIG input (kernel callers only): the value `valueName` of
// the OpenGL settings key `subkey` (per-user key first, then the machine's)
// into `buffer`; a name "Device0:X" reads the device key's value X instead.
struct ConfigReadRequest {
  const char* subkey;
  const char* valueName;
  void* buffer;
  std::uint32_t bufferSize;
};

// IOCTL_QL_READ_REGISTRY and IOCTL_QL_WRITE_REGISTRY input: this header, the
// UTF-16 value name of `nameChars` units (its NUL included), and for a write
// the `dataSize` data bytes.
struct RegistryRequestHeader {
  std::uint32_t nameChars;
  std::uint32_t dataSize;  // 0 for a read
};

// The input size of a registry request, in 64 bits so that nothing wraps.
constexpr std::uint64_t qlRegistryRequestBytes(std::uint32_t nameChars, std::uint32_t dataSize) {
  return sizeof(RegistryRequestHeader) + 2 * std::uint64_t{nameChars} + dataSize;
}

// How a request's buffer is sized.
enum class QlBufferShape : std::uint8_t {
  None,        // not used
  AtLeast,     // at least `size` bytes
  Records,     // records of `size` bytes: input a non-zero multiple; output
               // at least the input (map) or one record per entry served
  NamedValue,  // a RegistryRequestHeader and what it names, exactly
  Any,         // any length (the value read)
};

struct QlRequestRow {
  DWORD code;
  const char* name;
  QlBufferShape input;
  std::size_t inputSize;
  QlBufferShape output;
  std::size_t outputSize;
};

// The table of requests, in the order the request routine tests them:
//   X(code, input shape, input size, output shape, output size)
// clang-format off
#define QL_MINIPORT_REQUEST_TABLE(X) \
  X(IOCTL_VIDEO_QUERY_AVAIL_MODES,      None,       0,                           None,    0) \
  X(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES,  None,       0,                           AtLeast, sizeof(VIDEO_NUM_MODES)) \
  X(IOCTL_VIDEO_QUERY_CURRENT_MODE,     None,       0,                           None,    0) \
  X(IOCTL_VIDEO_SET_CURRENT_MODE,       AtLeast,    sizeof(ULONG),               None,    0) \
  X(IOCTL_VIDEO_RESET_DEVICE,           None,       0,                           None,    0) \
  X(IOCTL_QL_GET_BOARD_INFO,            None,       0,                           AtLeast, sizeof(BoardInfo)) \
  X(IOCTL_QL_GET_MODE_TABLE,            None,       0,                           Records, sizeof(ModeRecord)) \
  X(IOCTL_QL_MAP_MEMORY,                Records,    sizeof(MemoryRange),         Records, sizeof(MemoryRange)) \
  X(IOCTL_QL_UNMAP_MEMORY,              Records,    sizeof(MemoryRange),         None,    0) \
  X(IOCTL_QL_READ_REGISTRY,             NamedValue, sizeof(RegistryRequestHeader), Any,   0) \
  X(IOCTL_QL_WRITE_REGISTRY,            NamedValue, sizeof(RegistryRequestHeader), None,  0) \
  X(IOCTL_QL_GET_DMA_POOL,              None,       0,                           AtLeast, sizeof(DmaPoolInfo)) \
  X(IOCTL_QL_MAP_PHYSICAL,              AtLeast,    kMapPhysicalInputBytes,      AtLeast, sizeof(void*)) \
  X(IOCTL_QL_UNMAP_PHYSICAL,            AtLeast,    sizeof(void*),               None,    0) \
  X(IOCTL_QL_GET_FRAME_BUFFER_BAR,      None,       0,                           AtLeast, sizeof(std::uint32_t)) \
  X(IOCTL_QL_READ_CONFIG,               AtLeast,    sizeof(ConfigReadRequest),   None,    0) \
  X(IOCTL_QL_AGP_ALLOC,                 AtLeast,    sizeof(AgpAllocRequest),     AtLeast, sizeof(AgpAllocRequest)) \
  X(IOCTL_QL_AGP_FREE,                  AtLeast,    sizeof(AgpFreeRequest),      None,    0) \
  X(IOCTL_QL_DEBUG_PRINT,               AtLeast,    sizeof(const char*),         None,    0) \
  X(IOCTL_QL_TEST_AND_CLEAR_RESET_FLAG, None,       0,                           AtLeast, sizeof(std::uint8_t))
// clang-format on

inline constexpr QlRequestRow kQlRequestTable[] = {
#define QL_REQUEST_ROW(code, in, inSize, out, outSize) \
  {code, #code, QlBufferShape::in, inSize, QlBufferShape::out, outSize},
    QL_MINIPORT_REQUEST_TABLE(QL_REQUEST_ROW)
#undef QL_REQUEST_ROW
};

// The row of a request code, or null for a code the miniport does not serve.
constexpr const QlRequestRow* qlRequestRow(DWORD code) {
  for (const QlRequestRow& row : kQlRequestTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Whether a buffer of `bytes` meets a fixed minimum (AtLeast; None and Any
// take anything). Records and NamedValue are judged by the request itself.
constexpr bool qlMeetsMinimum(QlBufferShape shape, std::size_t size, std::size_t bytes) {
  return shape != QlBufferShape::AtLeast || bytes >= size;
}

// Whether a request's buffers meet the table's fixed minimums; false for a
// code the table does not list.
constexpr bool qlRequestFits(DWORD code, std::size_t inputBytes, std::size_t outputBytes) {
  const QlRequestRow* row = qlRequestRow(code);
  return row != nullptr && qlMeetsMinimum(row->input, row->inputSize, inputBytes) &&
         qlMeetsMinimum(row->output, row->outputSize, outputBytes);
}

static_assert(sizeof(MapPhysicalRequest) == 16);
static_assert(kMapPhysicalInputBytes == 12);
static_assert(sizeof(RegistryRequestHeader) == 8);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DmaPoolInfo) == 32);
static_assert(offsetof(DmaPoolInfo, poolAddress) == 16);
static_assert(offsetof(DmaPoolInfo, windowAddress) == 20);
static_assert(offsetof(DmaPoolInfo, poolPages) == 24);
static_assert(offsetof(DmaPoolInfo, windowPages) == 28);
static_assert(sizeof(AgpAllocRequest) == 24);
static_assert(offsetof(AgpAllocRequest, process) == 4);
static_assert(offsetof(AgpAllocRequest, physicalAddress) == 8);
static_assert(offsetof(AgpAllocRequest, physicalContext) == 12);
static_assert(offsetof(AgpAllocRequest, virtualAddress) == 16);
static_assert(offsetof(AgpAllocRequest, virtualContext) == 20);
static_assert(sizeof(AgpFreeRequest) == 20);
static_assert(offsetof(AgpFreeRequest, physicalContext) == 8);
static_assert(offsetof(AgpFreeRequest, virtualContext) == 16);
static_assert(sizeof(ConfigReadRequest) == 16);
static_assert(offsetof(ConfigReadRequest, bufferSize) == 12);
#endif
