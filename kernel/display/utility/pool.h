// The DMA pool: its context, the block allocator over the pool and its
// write-back window (or AGP memory), and submission to the engine with fence
// numbers. The slots of the PoolInterface object are these functions.
#pragma once

#include <cstdint>

#include "display/utility.h"
#include "engine.h"

struct PoolContext {
  HANDLE driver;  // the miniport, for device requests
  std::uint8_t* poolAddress;
  std::uint64_t poolPhysical;
  std::uint32_t poolPages;
  std::uint8_t* windowAddress;
  std::uint64_t windowPhysical;
  std::uint32_t windowPages;
  // One word per page: null when free, else the system address of the block
  // that holds it.
  std::uint8_t** poolTable;
  std::uint8_t** windowTable;
  std::uint32_t nextFence;
  std::uint8_t fenceRingIndex;
  std::uint8_t indirectRingIndex;
  std::uint8_t transferRunning;  // a block transfer may still be running
  PoolBlock* oldest;             // in flight, oldest first
  PoolBlock* newest;
  PoolBlock* ringBlock;   // sixteen fence entries, then sixteen indirect entries
  PoolBlock* fenceBlock;  // its first word is the fence memory
  std::uint32_t fixedBlockPages;
  std::uint8_t* registerBase;
  const std::uint8_t* useAgp;  // BoardInfo::useAgp
  bool shortKick;              // the DMA input takes two address writes
};

namespace qlut {

inline constexpr std::uint32_t kPageBytes = 4096;
inline constexpr std::uint32_t kGeneralFirstPage = 16;  // pages below are never handed out as types 0 and 3
inline constexpr std::uint32_t kFixedBlockPages = 17;
inline constexpr std::uint32_t kRingEntries = 16;
inline constexpr std::uint32_t kRingEntryBytes = 64;
inline constexpr std::uint32_t kRingEntryWords = kRingEntryBytes / 4;
inline constexpr std::uint32_t kIndirectRingOffset = kRingEntries * kRingEntryBytes;
inline constexpr std::uint32_t kRingBlockBytes = 2 * kRingEntries * kRingEntryBytes;
inline constexpr std::uint32_t kFenceBlockBytes = 8;
inline constexpr std::uint32_t kUnusedFence = 0x87654321;
inline constexpr std::uint32_t kFenceWords = 4;  // the inline fence: the first four words of a fence entry
inline constexpr std::uint32_t kMinPacketBytes = 64;
inline constexpr std::uint32_t kPacketMultiple = 32;
// The kick's length field holds at most this; a longer packet goes in two
// kicks, the first of kSplitBytes.
inline constexpr std::uint32_t kMaxKickBytes = 0xFFF8;
inline constexpr std::uint32_t kSplitBytes = 0xFFE0;

// Slots 1 to 15.
PoolContext* createPool(BoardInfo* board);
LONG destroyPool(PoolContext* pool);
LONG allocBlock(PoolContext* pool, ULONG type, ULONG bytes, PoolBlock** block);
LONG freeBlock(PoolContext* pool, PoolBlock* block);
LONG mapBlockToUser(PoolContext* pool, PoolBlock* block);
LONG unmapBlockFromUser(PoolContext* pool, PoolBlock* block);
LONG submitBlockPair(PoolContext* pool, const PoolPairRequest* request);
LONG submitBlock(PoolContext* pool, const PoolSubmitRequest* request);
LONG waitBlock(PoolContext* pool, PoolBlock* block);
LONG startBlockTransfer(PoolContext* pool, const PoolTransferRequest* request);
LONG reservedSlot(PoolContext* pool);
LONG waitIdle(PoolContext* pool);
LONG reinitDmaEngine(PoolContext* pool);
LONG checkBusy(PoolContext* pool);

// Writes the DMA set-up registers; at creation also reads the kick mode.
void programDmaSetup(PoolContext& pool, bool readKickMode);

// The bytes a packet of `length` command bytes takes once finished: the
// inline fence of a fenced block, at least 64 bytes, a multiple of 32.
std::uint64_t packetBytes(std::uint32_t length, bool fenced);

// Finishes a packet of `length` command bytes at `commands`: the inline
// fence (when `fence` is given) and the filler. Answers the packet's bytes.
std::uint32_t finishPacket(std::uint8_t* commands, std::uint32_t length, const std::uint32_t* fence);

// The fence memory.
std::uint32_t fenceMemory(const PoolContext& pool);
void setFenceMemory(PoolContext& pool, std::uint32_t value);

}  // namespace qlut
