// The image's entry: the PoolInterface object with its pool, the context
// manager, the four pre-allocated blocks, and the shutdown routine that
// takes them down again.
#include <iterator>

#include "context_manager.h"
#include "pool.h"

namespace qlut {
namespace {

// Indexed in step with the board's dmaBlocks, so the order here fixes which slot holds which
// block. Sizes round up to 4 KB pages: A and B take 4 pages each of a write-back window of at most
// 16, C and D take 16 pages each.
constexpr struct {
  ULONG type;
  ULONG bytes;
} kPreallocated[] = {
    {kPoolBlockWriteBack, 16 * 1024},  // A
    {kPoolBlockWriteBack, 16 * 1024},  // B
    {kPoolBlockCommand, 64 * 1024},    // C
    {kPoolBlockCommand, 64 * 1024},    // D
};
static_assert(std::size(kPreallocated) == std::size(BoardInfo{}.dmaBlocks));

void fillSlots(PoolInterface& pool) {
  pool.createPool = createPool;
  pool.destroyPool = destroyPool;
  pool.allocBlock = allocBlock;
  pool.freeBlock = freeBlock;
  pool.mapBlockToUser = mapBlockToUser;
  pool.unmapBlockFromUser = unmapBlockFromUser;
  pool.submitBlockPair = submitBlockPair;
  pool.submitBlock = submitBlock;
  pool.waitBlock = waitBlock;
  pool.startBlockTransfer = startBlockTransfer;
  pool.reserved11 = reservedSlot;
  pool.reserved12 = reservedSlot;
  pool.waitIdle = waitIdle;
  pool.reinitDmaEngine = reinitDmaEngine;
  pool.checkBusy = checkBusy;
}

// Takes down what the entry made, in this order: the pre-allocated blocks,
// the context manager, the pool, the object.
void takeDown(BoardInfo& board) {
  PoolInterface* pool = board.poolInterface;
  // Null after a failed entry or an earlier shutdown, which makes a repeated call harmless.
  if (pool == nullptr) return;
  for (PoolBlock*& block : board.dmaBlocks) {
    // Freeing waits for the block's fence and then clears its page entries; both the fence memory
    // and the page tables belong to the pool, so this must come before destroyPool.
    if (block != nullptr) freeBlock(pool->context, block);
    block = nullptr;
  }
  if (board.hwContext.manager != nullptr) releaseManager(board.hwContext.manager);
  board.hwContext = HwContextInterface{};
  destroyPool(pool->context);
  EngFreeMem(pool);
  board.poolInterface = nullptr;
}

LONG QlUtilsShutdown(BoardInfo** board) {
  if (board != nullptr && *board != nullptr) takeDown(**board);
  return 0;
}

}  // namespace
}  // namespace qlut

extern "C" __attribute__((visibility("default"))) LONG QlUtilsInitInterface(QlUtilsIn* in,
                                                                            PFN_QlUtilsShutdown* shutdown) {
  using namespace qlut;
  if (in == nullptr || in->board == nullptr || shutdown == nullptr) return -1;
  BoardInfo& board = *in->board;
  KernelPtr<PoolInterface> object = allocateZeroed<PoolInterface>();
  if (!object) return -1;
  PoolInterface* pool = object.get();
  board.poolInterface = pool;
  pool->context = createPool(&board);
  if (pool->context == nullptr) {
    board.poolInterface = nullptr;
    return -1;
  }
  // Done before createManager, which is handed this object.
  fillSlots(*pool);
  if (createManager(&board, pool) != 0) {
    destroyPool(pool->context);
    board.poolInterface = nullptr;
    board.hwContext = HwContextInterface{};
    return -1;
  }
  // From here takeDown frees the object through the board; until now the early returns left that
  // to the owning pointer.
  object.release();
  *shutdown = QlUtilsShutdown;
  // Cleared first so that a partial failure unwinds correctly: if C cannot be allocated, takeDown
  // frees A and B and skips the null C and D.
  for (PoolBlock*& block : board.dmaBlocks) block = nullptr;
  for (std::size_t i = 0; i < std::size(kPreallocated); ++i) {
    if (allocBlock(pool->context, kPreallocated[i].type, kPreallocated[i].bytes, &board.dmaBlocks[i]) != 0) {
      takeDown(board);
      return -1;
    }
  }
  return 0;
}
