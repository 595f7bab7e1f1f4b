// The DMA pool: one physically contiguous block below 4 GB whose pool part is
// aligned to its size, mapped write-combined, with a 64 KB cached window in
// the same allocation.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "decimal_text.h"
#include "talvor.h"

namespace {

constexpr std::uint64_t kMegabyte = 1u << 20;
constexpr std::uint64_t kMinPoolBytes = 4 * kMegabyte;
constexpr std::uint64_t kMaxPoolBytes = 128 * kMegabyte;
constexpr std::uint64_t kMaxPoolMegabytes = kMaxPoolBytes / kMegabyte;
constexpr std::uint64_t kSlack = kMegabyte;
constexpr std::uint64_t kFillerMask = 0xF00000;  // whole megabytes, modulo 16 MB
constexpr std::size_t kFillerRounds = 64;
constexpr std::uint64_t kWindowBytes = 64 * 1024;
constexpr std::uint32_t kPageBytes = 4096;
constexpr std::int64_t kBelow4G = 0xFFFFFFFFll;
constexpr ULONG kPoolSizeBuffer = 256;

// The pool size in bytes that a PoolSize text of megabytes asks for: the
// leading decimal digits, at most 128 MB, rounded up to a power of two of at
// least 4 MB.
std::uint64_t poolBytesOf(const char* text) {
  const std::uint64_t wanted = qlLeadingDecimal(text, kMaxPoolMegabytes) * kMegabyte;
  std::uint64_t size = kMinPoolBytes;
  while (size < wanted) size *= 2;
  return size;
}

PVOID allocateContiguous(std::uint64_t bytes) {
  PHYSICAL_ADDRESS highest{};
  highest.QuadPart = kBelow4G;
  return MmAllocateContiguousMemory(static_cast<SIZE_T>(bytes), highest);
}

std::uint64_t physicalOf(PVOID address) { return static_cast<std::uint64_t>(MmGetPhysicalAddress(address).QuadPart); }

PVOID mapIoSpace(std::uint64_t physical, std::uint64_t bytes, MEMORY_CACHING_TYPE caching) {
  PHYSICAL_ADDRESS address{};
  address.QuadPart = static_cast<LONGLONG>(physical);
  return MmMapIoSpace(address, static_cast<SIZE_T>(bytes), caching);
}

// Steers the contiguous allocator to a block holding an S-aligned run of S
// bytes: a block of S + 1 MB whose S boundary falls in its first megabyte is
// kept; otherwise a filler up to the next boundary moves the allocator on.
PVOID findAlignedBlock(std::uint64_t size) {
  PVOID fillers[kFillerRounds] = {};
  std::size_t fillerCount = 0;
  PVOID block = nullptr;
  for (std::size_t round = 0; round < kFillerRounds; ++round) {
    PVOID candidate = allocateContiguous(size + kSlack);
    if (candidate == nullptr) break;
    const std::uint64_t r = physicalOf(candidate) % size;
    if (r >= size - kSlack) {
      block = candidate;
      break;
    }
    MmFreeContiguousMemory(candidate);
    // A filler of no bytes would move nothing.
    const std::uint64_t fillerBytes = (size - r) & kFillerMask;
    if (fillerBytes == 0) break;
    PVOID filler = allocateContiguous(fillerBytes);
    if (filler == nullptr) break;
    fillers[fillerCount++] = filler;
  }
  for (std::size_t i = 0; i < fillerCount; ++i) MmFreeContiguousMemory(fillers[i]);
  return block;
}

// One attempt with a pool of `size` bytes; false leaves the record untouched.
bool allocatePool(std::uint64_t size, DmaPoolInfo& pool) {
  PVOID block = findAlignedBlock(size);
  if (block == nullptr) block = allocateContiguous(2 * size);
  if (block == nullptr) return false;
  const std::uint64_t blockPhysical = physicalOf(block);
  const std::uint64_t poolPhysical = blockPhysical + size - blockPhysical % size;
  auto* poolAddress = static_cast<std::uint8_t*>(mapIoSpace(poolPhysical, size, MmWriteCombined));
  if (poolAddress == nullptr) {
    MmFreeContiguousMemory(block);
    return false;
  }
  const std::uint64_t windowPhysical =
      poolPhysical - blockPhysical >= kWindowBytes ? blockPhysical : poolPhysical + size;
  auto* windowAddress = static_cast<std::uint8_t*>(mapIoSpace(windowPhysical, kWindowBytes, MmCached));
  if (windowAddress == nullptr) {
    MmUnmapIoSpace(poolAddress, static_cast<SIZE_T>(size));
    MmFreeContiguousMemory(block);
    return false;
  }
  pool.poolPhysical = poolPhysical;
  pool.windowPhysical = windowPhysical;
  pool.poolAddress = poolAddress;
  pool.windowAddress = windowAddress;
  pool.poolPages = static_cast<std::uint32_t>(size / kPageBytes);
  pool.windowPages = static_cast<std::uint32_t>(kWindowBytes / kPageBytes);
  return true;
}

}  // namespace

void AllocateDmaPool(ModuleHostRecord* host) {
  DmaPoolInfo& pool = privateOf(host).pool;
  pool = DmaPoolInfo{};
  char text[kPoolSizeBuffer] = {};
  const NTSTATUS found = ReadDeviceKeyValue(RTL_REGISTRY_SERVICES, kDeviceKeyPath, "PoolSize", text, sizeof text);
  text[sizeof text - 1] = '\0';
  std::uint64_t size = NT_SUCCESS(found) ? poolBytesOf(text) : kMinPoolBytes;
  for (;;) {
    if (allocatePool(size, pool)) return;
    if (size >= kMaxPoolBytes) return;
    size *= 2;
  }
}
