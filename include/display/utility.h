// The utility image's interfaces, hung on the board information record: the
// DMA pool object (`PoolInterface`) with its block descriptor and request
// records, the hardware context of one engine client (`HwContext`), and the
// entry's input record and output slot. `HwContextInterface` itself lives in
// the board information record (miniport/board_info.h).
//
// Records keep their documented word order; a word that holds an address or
// a procedure is pointer-sized. The 32-bit build checks the documented sizes
// and offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "miniport/board_info.h"
#include "win32/types.h"

// The pool's own context; only the utility image sees inside it.
struct PoolContext;

// Block types.
inline constexpr ULONG kPoolBlockGeneral = 0;    // general data, from the pool's general pages (or AGP)
inline constexpr ULONG kPoolBlockWriteBack = 1;  // in the 64 KB cached window the engine writes into
inline constexpr ULONG kPoolBlockFixed = 2;      // 17 pages from the top of the pool (or AGP); fenced
inline constexpr ULONG kPoolBlockCommand = 3;    // like type 0, fenced
inline constexpr ULONG kPoolBlockTypes = 4;

// One block of DMA memory (64 bytes in the 32-bit layout).
struct PoolBlock {
  std::uint8_t* systemAddress;  // the kernel's address of the block
  void* userAddress;            // in the process that mapped it; null while not mapped
  std::uint32_t fence;          // fence stamp of its last submission
  std::uint32_t reserved12;
  std::uint64_t physicalAddress;  // bus address; the high word is 0
  std::uint32_t pages;            // 4 KB pages
  PoolBlock* newer;               // next newer block in flight
  PoolBlock* older;               // next older block in flight
  std::uint8_t inFlight;
  std::uint8_t reserved37[3];
  std::uint32_t windowOffset;  // byte offset in the write-back window (type 1), else 0
  std::uint8_t fenced;         // 1 for types 2 and 3, which carry their own fence packet
  std::uint8_t reserved45[3];
  std::uint32_t type;
  void* agpPhysicalContext;  // AGP blocks: the physical reservation
  void* agpVirtualContext;   // AGP blocks: the virtual reservation
  std::uint32_t reserved60;
};

// submitBlock: commands of `length` bytes at byte `offset` of `block`.
struct PoolSubmitRequest {
  PoolBlock* block;
  std::uint32_t length;
  std::uint32_t offset;
};

// submitBlockPair: the engine writes what the program reads back into the
// destination range (a type-1 block).
struct PoolPairRequest {
  PoolBlock* destination;
  std::uint32_t destinationLength;
  std::uint32_t destinationOffset;
  PoolBlock* program;
  std::uint32_t programLength;
  std::uint32_t programOffset;
};

// startBlockTransfer: five words for the engine's block-transfer registers.
struct PoolTransferRequest {
  PoolBlock* block;
  std::uint32_t words[5];
  std::uint32_t flags;  // kPoolTransferNoFence
  std::uint32_t offset;  // byte offset in the block
};

// PoolTransferRequest flags bit 0: no fence; the block is not linked.
inline constexpr std::uint32_t kPoolTransferNoFence = 0x1;

// The DMA pool object (64 bytes in the 32-bit layout): the pool context, then
// fifteen slots that each take it first. Results: 0 done; 1 refused.
struct PoolInterface {
  PoolContext* context;
  PoolContext* (*createPool)(BoardInfo* board);  // null on failure
  LONG (*destroyPool)(PoolContext* pool);
  LONG (*allocBlock)(PoolContext* pool, ULONG type, ULONG bytes, PoolBlock** block);
  LONG (*freeBlock)(PoolContext* pool, PoolBlock* block);
  LONG (*mapBlockToUser)(PoolContext* pool, PoolBlock* block);
  LONG (*unmapBlockFromUser)(PoolContext* pool, PoolBlock* block);  // the request's status
  LONG (*submitBlockPair)(PoolContext* pool, const PoolPairRequest* request);
  LONG (*submitBlock)(PoolContext* pool, const PoolSubmitRequest* request);
  LONG (*waitBlock)(PoolContext* pool, PoolBlock* block);
  LONG (*startBlockTransfer)(PoolContext* pool, const PoolTransferRequest* request);
  LONG (*reserved11)(PoolContext* pool);
  LONG (*reserved12)(PoolContext* pool);
  LONG (*waitIdle)(PoolContext* pool);
  LONG (*reinitDmaEngine)(PoolContext* pool);
  LONG (*checkBusy)(PoolContext* pool);  // QLESC_BUSY while the engine is busy, else 0
};

// The pre-allocated blocks in `BoardInfo::dmaBlocks`.
inline constexpr std::size_t kDmaBlockA = 0;  // type 1, 16 KB
inline constexpr std::size_t kDmaBlockB = 1;  // type 1, 16 KB
inline constexpr std::size_t kDmaBlockC = 2;  // type 3, 64 KB
inline constexpr std::size_t kDmaBlockD = 3;  // type 3, 64 KB

// One client of the engine (16 bytes in the 32-bit layout).
struct HwContext {
  std::uint32_t flags;     // kHwContext* bits
  std::uint32_t saveSize;  // 4096
  PoolBlock* saveBlock;    // a type-1 block for the saved state, or null
  void* saveMemory;        // kernel memory instead when no type-1 block was free, or null
};

// HwContext flags.
inline constexpr std::uint32_t kHwContextDrives = 0x3;    // the context drives the engine
inline constexpr std::uint32_t kHwContextHasState = 0xC;  // it has engine state to save
inline constexpr std::uint32_t kHwContextSaved = 0x10;    // its state is saved; restore before it runs
inline constexpr std::uint32_t kHwContextSaveBytes = 4096;

// The request-flags byte of allocContext: bit 0 or 1 asks for a context that
// drives the engine, bit 2 or 3 for one with state to save.
inline constexpr std::uint8_t kHwRequestDrives = 0x3;
inline constexpr std::uint8_t kHwRequestHasState = 0xC;

// allocContext and switchContext results besides 0.
inline constexpr LONG kHwContextNoMemory = -1;
inline constexpr LONG kHwContextAlreadyCurrent = -3;

// The entry's input record.
struct QlUtilsIn {
  BoardInfo* board;  // the board record's BoardInfo part
  std::uint32_t reserved;  // 0
};

// The entry's output slot, stored in `BoardInfo::pfnQlUtilsShutdown`; it takes
// the address of a variable holding the BoardInfo pointer.
using PFN_QlUtilsShutdown = LONG (*)(BoardInfo** board);
// QlUtilsInitInterface: 0, or -1 with nothing left behind.
using PFN_QlUtilsInitInterface = LONG (*)(QlUtilsIn* in, PFN_QlUtilsShutdown* shutdown);
inline constexpr char kQlUtilsEntryName[] = "QlUtilsInitInterface";

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PoolBlock) == 64);
static_assert(offsetof(PoolBlock, userAddress) == 4);
static_assert(offsetof(PoolBlock, fence) == 8);
static_assert(offsetof(PoolBlock, physicalAddress) == 16);
static_assert(offsetof(PoolBlock, pages) == 24);
static_assert(offsetof(PoolBlock, newer) == 28);
static_assert(offsetof(PoolBlock, older) == 32);
static_assert(offsetof(PoolBlock, inFlight) == 36);
static_assert(offsetof(PoolBlock, windowOffset) == 40);
static_assert(offsetof(PoolBlock, fenced) == 44);
static_assert(offsetof(PoolBlock, type) == 48);
static_assert(offsetof(PoolBlock, agpPhysicalContext) == 52);
static_assert(offsetof(PoolBlock, agpVirtualContext) == 56);
static_assert(sizeof(PoolSubmitRequest) == 12);
static_assert(sizeof(PoolPairRequest) == 24);
static_assert(offsetof(PoolPairRequest, program) == 12);
static_assert(sizeof(PoolTransferRequest) == 32);
static_assert(offsetof(PoolTransferRequest, flags) == 24);
static_assert(offsetof(PoolTransferRequest, offset) == 28);
static_assert(sizeof(PoolInterface) == 64);
static_assert(offsetof(PoolInterface, checkBusy) == 60);
static_assert(sizeof(HwContext) == 16);
static_assert(offsetof(HwContext, saveBlock) == 8);
static_assert(offsetof(HwContext, saveMemory) == 12);
static_assert(sizeof(QlUtilsIn) == 8);
#endif
