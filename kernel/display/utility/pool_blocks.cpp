// The pool's blocks: creating and destroying the pool, giving out blocks in
// 4 KB pages by type (first fit in the pool or the write-back window, the
// fixed blocks from the top, or AGP memory), freeing them, and mapping them
// into the calling process.
#include <algorithm>
#include <optional>

#include "miniport/requests.h"
#include "pool.h"

namespace qlut {
namespace {

constexpr std::uint32_t kWindowBytes = 0x10000;
constexpr std::uint32_t kMaxWindowPages = kWindowBytes / kPageBytes;
constexpr std::uint32_t kWriteBackEnable = 1;
constexpr std::uint32_t kFenceDestination = 4u << 16 | 1;  // four bytes, valid
constexpr std::uint32_t kFenceEntryFiller = 11;

DWORD request(const PoolContext& pool, DWORD code, void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
  DWORD returned = 0;
  return EngDeviceIoControl(pool.driver, code, in, static_cast<DWORD>(inBytes), out, static_cast<DWORD>(outBytes),
                            &returned);
}

// The first run of `pages` free entries in [from, end).
std::optional<std::uint32_t> firstFit(std::uint8_t* const* table, std::uint32_t from, std::uint32_t end,
                                      std::uint64_t pages) {
  if (from > end) return std::nullopt;
  if (pages == 0) return from;
  std::uint64_t run = 0;
  for (std::uint32_t i = from; i < end; ++i) {
    run = table[i] != nullptr ? 0 : run + 1;
    if (run == pages) return static_cast<std::uint32_t>(i + 1 - pages);
  }
  return std::nullopt;
}

// The highest run of `pages` free entries in [from, end); for no pages, the
// highest taken entry. A candidate run is checked from its lowest entry up:
// a taken entry rules out every higher candidate that holds it, so the next
// one ends just below it (the fixed blocks are taken from the top, and a
// search passes each of them in one step, not page by page).
std::optional<std::uint32_t> highestFit(std::uint8_t* const* table, std::uint32_t from, std::uint32_t end,
                                        std::uint64_t pages) {
  if (pages == 0) {
    for (std::uint32_t i = end; i-- > from;) {
      if (table[i] != nullptr) return i;
    }
    return std::nullopt;
  }
  for (std::uint64_t top = end; top >= std::uint64_t{from} + pages;) {
    const std::uint64_t low = top - pages;
    std::uint64_t i = low;
    while (i < top && table[i] == nullptr) ++i;
    if (i == top) return static_cast<std::uint32_t>(low);
    top = i;
  }
  return std::nullopt;
}

void takeRun(std::uint8_t** table, std::uint32_t first, std::uint64_t pages, std::uint8_t* owner) {
  std::fill(table + first, table + first + pages, owner);
}

// Frees the entries of a block's run that still name it.
void releaseRun(std::uint8_t** table, std::uint32_t tablePages, const std::uint8_t* base, const PoolBlock& block) {
  const auto first = static_cast<std::uint64_t>(block.systemAddress - base) / kPageBytes;
  const std::uint64_t end = std::min<std::uint64_t>(first + block.pages, tablePages);
  for (std::uint64_t i = first; i < end && table[i] == block.systemAddress; ++i) table[i] = nullptr;
}

bool allocateAgp(const PoolContext& pool, PoolBlock& block, std::uint64_t pages) {
  AgpAllocRequest record{};
  record.pages = static_cast<std::uint32_t>(pages);
  record.process = nullptr;  // system space
  const DWORD status = request(pool, IOCTL_QL_AGP_ALLOC, &record, sizeof record, &record, sizeof record);
  if (status != 0 || record.physicalContext == nullptr) return false;
  block.physicalAddress = record.physicalAddress;
  block.agpPhysicalContext = record.physicalContext;
  block.systemAddress = static_cast<std::uint8_t*>(record.virtualAddress);
  block.agpVirtualContext = record.virtualContext;
  return true;
}

void freeAgp(const PoolContext& pool, const PoolBlock& block) {
  AgpFreeRequest record{};
  record.pages = block.pages;
  record.unused = static_cast<std::uint32_t>(block.physicalAddress);
  record.physicalContext = block.agpPhysicalContext;
  record.unused2 = block.systemAddress;
  record.virtualContext = block.agpVirtualContext;
  request(pool, IOCTL_QL_AGP_FREE, &record, sizeof record, nullptr, 0);
}

// A run of the pool (types 0, 2 and 3) or of the window (type 1).
bool allocatePages(PoolContext& pool, PoolBlock& block, std::uint64_t pages) {
  std::optional<std::uint32_t> first;
  if (block.type == kPoolBlockWriteBack) {
    first = firstFit(pool.windowTable, 0, pool.windowPages, pages);
    if (!first) return false;
    block.windowOffset = *first * kPageBytes;
    block.systemAddress = pool.windowAddress + block.windowOffset;
    block.physicalAddress = pool.windowPhysical + block.windowOffset;
    takeRun(pool.windowTable, *first, pages, block.systemAddress);
    return true;
  }
  if (block.type == kPoolBlockFixed) {
    first = highestFit(pool.poolTable, kGeneralFirstPage, pool.poolPages, pages);
  } else if (pool.poolPages > kGeneralFirstPage) {
    // The first 16 pages and the last page are never given to these types.
    first = firstFit(pool.poolTable, kGeneralFirstPage, pool.poolPages - 1, pages);
  }
  if (!first) return false;
  const std::uint64_t offset = std::uint64_t{*first} * kPageBytes;
  block.systemAddress = pool.poolAddress + offset;
  block.physicalAddress = pool.poolPhysical + offset;
  takeRun(pool.poolTable, *first, pages, block.systemAddress);
  return true;
}

void fillFenceEntries(PoolContext& pool) {
  std::uint8_t* ring = pool.ringBlock->systemAddress;
  const std::uint32_t entry[kRingEntryWords] = {
      commandHeader(1, reg::kWriteBackDestination), pool.fenceBlock->windowOffset | kFenceDestination,
      commandHeader(1, reg::kWriteBackData), kUnusedFence, fillerHeader(kFenceEntryFiller)};
  for (std::uint32_t i = 0; i < kRingEntries; ++i) std::memcpy(ring + i * kRingEntryBytes, entry, sizeof entry);
}

}  // namespace

void programDmaSetup(PoolContext& pool, bool readKickMode) {
  const Engine engine(pool.registerBase);
  const auto window = static_cast<std::uint32_t>(pool.windowPhysical);
  const struct {
    std::uint32_t r;
    std::uint32_t value;
  } setup[] = {
      {reg::kWriteBackBase, 0},
      {reg::kWriteBackStart, window | kWriteBackEnable},
      {reg::kWriteBackEnd, (window + kWindowBytes) | kWriteBackEnable},
      {reg::kDmaSetupA, 0x110},
      {reg::kDmaSetupB, 0x133},
      {reg::kDmaSetupC, 0x30301},
      {reg::kDmaSetupD, 0xA50},
      {reg::kWriteBackDestination, 0},
  };
  for (const auto& write : setup) engine.write(write.r, write.value);
  if (readKickMode) pool.shortKick = (engine.read(reg::kDmaKickMode) & reg::kShortKickBit) != 0;
  engine.write(reg::kDmaSetupE, 0);
  engine.write(reg::kTransferReset, 0);
}

PoolContext* createPool(BoardInfo* board) {
  KernelPtr<PoolContext> pool = allocateZeroed<PoolContext>();
  if (!pool) return nullptr;
  pool->driver = board->hDriver;
  pool->nextFence = 1;
  pool->registerBase = registerBaseOf(*board);
  pool->useAgp = &board->useAgp;
  pool->fixedBlockPages = kFixedBlockPages;

  DmaPoolInfo info{};
  if (request(*pool, IOCTL_QL_GET_DMA_POOL, nullptr, 0, &info, sizeof info) != 0 || info.windowAddress == nullptr) {
    return nullptr;
  }
  pool->poolAddress = info.poolAddress;
  pool->poolPhysical = info.poolPhysical;
  pool->poolPages = info.poolAddress != nullptr ? info.poolPages : 0;
  pool->windowAddress = info.windowAddress;
  pool->windowPhysical = info.windowPhysical;
  pool->windowPages = std::min(info.windowPages, kMaxWindowPages);

  pool->poolTable = static_cast<std::uint8_t**>(
      EngAllocMem(FL_ZERO_MEMORY, std::max<ULONG>(pool->poolPages, 1) * sizeof(std::uint8_t*), kUtilityTag));
  pool->windowTable = static_cast<std::uint8_t**>(
      EngAllocMem(FL_ZERO_MEMORY, kMaxWindowPages * sizeof(std::uint8_t*), kUtilityTag));
  if (pool->poolTable == nullptr || pool->windowTable == nullptr ||
      allocBlock(pool.get(), kPoolBlockWriteBack, kFenceBlockBytes, &pool->fenceBlock) != 0 ||
      allocBlock(pool.get(), kPoolBlockCommand, kRingBlockBytes, &pool->ringBlock) != 0) {
    destroyPool(pool.release());
    return nullptr;
  }
  setFenceMemory(*pool, 0);
  pool->fenceRingIndex = 0;
  pool->indirectRingIndex = 0;
  pool->transferRunning = 0;
  programDmaSetup(*pool, true);
  fillFenceEntries(*pool);
  return pool.release();
}

LONG destroyPool(PoolContext* pool) {
  if (pool == nullptr) return 0;
  freeBlock(pool, pool->ringBlock);
  freeBlock(pool, pool->fenceBlock);
  EngFreeMem(pool->poolTable);
  EngFreeMem(pool->windowTable);
  EngFreeMem(pool);
  return 0;
}

LONG allocBlock(PoolContext* pool, ULONG type, ULONG bytes, PoolBlock** out) {
  if (type >= kPoolBlockTypes || out == nullptr) return 1;
  std::uint64_t pages = (std::uint64_t{bytes} + kPageBytes - 1) / kPageBytes;
  // A fixed block is 17 pages; a caller asking for more would overrun it.
  if (type == kPoolBlockFixed) {
    if (pages > pool->fixedBlockPages) return 1;
    pages = pool->fixedBlockPages;
  }
  KernelPtr<PoolBlock> block = allocateZeroed<PoolBlock>();
  if (!block) return 1;
  block->type = type;
  block->fenced = type == kPoolBlockFixed || type == kPoolBlockCommand ? 1 : 0;
  const bool agp = type != kPoolBlockWriteBack && *pool->useAgp != 0;
  if (agp ? !allocateAgp(*pool, *block, pages) : !allocatePages(*pool, *block, pages)) return 1;
  block->pages = static_cast<std::uint32_t>(pages);
  *out = block.release();
  return 0;
}

LONG freeBlock(PoolContext* pool, PoolBlock* block) {
  if (block == nullptr) return 0;
  waitBlock(pool, block);
  if (block->type == kPoolBlockWriteBack) {
    releaseRun(pool->windowTable, pool->windowPages, pool->windowAddress, *block);
  } else if (block->agpPhysicalContext != nullptr) {
    freeAgp(*pool, *block);
  } else {
    releaseRun(pool->poolTable, pool->poolPages, pool->poolAddress, *block);
  }
  EngFreeMem(block);
  return 0;
}

LONG mapBlockToUser(PoolContext* pool, PoolBlock* block) {
  // One view per block: a second mapping would lose the first.
  if (block->userAddress != nullptr) return 1;
  MapPhysicalRequest in{};
  in.physicalLow = static_cast<std::uint32_t>(block->physicalAddress);
  in.physicalHigh = static_cast<std::uint32_t>(block->physicalAddress >> 32);
  in.length = block->pages * kPageBytes;
  void* user = nullptr;
  if (request(*pool, IOCTL_QL_MAP_PHYSICAL, &in, sizeof in, &user, sizeof user) != 0 || user == nullptr) {
    block->userAddress = nullptr;
    return 1;
  }
  block->userAddress = user;
  return 0;
}

LONG unmapBlockFromUser(PoolContext* pool, PoolBlock* block) {
  void* user = block->userAddress;
  const DWORD status = request(*pool, IOCTL_QL_UNMAP_PHYSICAL, &user, sizeof user, nullptr, 0);
  block->userAddress = nullptr;
  return static_cast<LONG>(status);
}

LONG reservedSlot(PoolContext*) { return 0; }

}  // namespace qlut
