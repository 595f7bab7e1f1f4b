// The hardware-context manager: contexts, the switch of the engine's owner,
// and the save and restore of a 3D context's state through the pool.
#include "context_manager.h"

#include <cstring>

#include "display/texture_units.h"
#include "engine.h"
#include "engine_state.h"

namespace qlut {
namespace {

// The bits the switch looks at: the outgoing context holds 3D state, the
// incoming one drives the engine.
constexpr std::uint32_t kHolds3dState = 0x4;
constexpr std::uint32_t kDrivesEngine = 0x1;
// The default owner drives the engine and has nothing to save.
constexpr std::uint32_t kDefaultOwnerFlags = kHwContextDrives;

ContextManager& managerOf(void* manager) { return *static_cast<ContextManager*>(manager); }

void freeBlock(ContextManager& m, PoolBlock* block) {
  if (block != nullptr) m.pool->freeBlock(m.pool->context, block);
}

// Reads the outgoing context's state back into its save block (a later wait
// on that block completes it) or, through the bounce block, into its save
// memory.
void save(ContextManager& m, HwContext& context) {
  PoolInterface& pool = *m.pool;
  PoolBlock* destination = context.saveBlock != nullptr ? context.saveBlock : m.bounce;
  const PoolPairRequest pair{destination, kHwContextSaveBytes, 0, m.saveProgram, m.saveProgramLength, 0};
  pool.submitBlockPair(pool.context, &pair);
  if (context.saveBlock == nullptr) {
    pool.waitBlock(pool.context, m.bounce);
    std::memcpy(context.saveMemory, m.bounce->systemAddress, kHwContextSaveBytes);
  }
}

// Writes a saved context's state back to the engine.
void restore(ContextManager& m, HwContext& context) {
  PoolInterface& pool = *m.pool;
  if (context.saveBlock != nullptr) pool.waitBlock(pool.context, context.saveBlock);
  pool.waitBlock(pool.context, m.restoreProgram);
  const auto* image = static_cast<const std::uint32_t*>(
      context.saveBlock != nullptr ? static_cast<const void*>(context.saveBlock->systemAddress) : context.saveMemory);
  const std::span<std::uint32_t> out(reinterpret_cast<std::uint32_t*>(m.restoreProgram->systemAddress),
                                     kRestoreProgramBytes / 4);
  const std::size_t words = buildRestoreProgram({image, kImageBytes / 4}, m.textureUnits, out);
  const PoolSubmitRequest submit{m.restoreProgram, static_cast<std::uint32_t>(words * 4), 0};
  if (words != 0) pool.submitBlock(pool.context, &submit);
}

}  // namespace

LONG createManager(BoardInfo* board, PoolInterface* pool) {
  KernelPtr<ContextManager> m = allocateZeroed<ContextManager>();
  if (!m) return -1;
  m->board = board;
  m->pool = pool;
  m->textureUnits = qlTextureUnitsOf(Engine(registerBaseOf(*board)).read(reg::kTextureStatus));
  PoolContext* context = pool->context;
  if (pool->allocBlock(context, kPoolBlockGeneral, kRestoreProgramBytes, &m->restoreProgram) != 0 ||
      pool->allocBlock(context, kPoolBlockGeneral, kSaveProgramBytes, &m->saveProgram) != 0 ||
      pool->allocBlock(context, kPoolBlockWriteBack, kHwContextSaveBytes, &m->bounce) != 0) {
    releaseManager(m.release());
    return -1;
  }
  const std::span<std::uint32_t> program(reinterpret_cast<std::uint32_t*>(m->saveProgram->systemAddress),
                                         kSaveProgramBytes / 4);
  m->saveProgramLength = static_cast<std::uint32_t>(buildSaveProgram(program, m->textureUnits) * 4);
  if (m->saveProgramLength == 0) {
    releaseManager(m.release());
    return -1;
  }
  board->hwContext = HwContextInterface{&m->current, m.get(), allocContext, freeContext, switchContext,
                                        releaseManager};
  m.release();
  return 0;
}

LONG allocContext(void* manager, std::uint8_t* requestFlags, HwContext** out) {
  ContextManager& m = managerOf(manager);
  KernelPtr<HwContext> context = allocateZeroed<HwContext>();
  if (!context) return kHwContextNoMemory;
  const std::uint8_t request = *requestFlags;
  context->flags = ((request & kHwRequestDrives) != 0 ? kHwContextDrives : 0) |
                   ((request & kHwRequestHasState) != 0 ? kHwContextHasState : 0);
  context->saveSize = kHwContextSaveBytes;
  if ((context->flags & kHwContextHasState) != 0 &&
      m.pool->allocBlock(m.pool->context, kPoolBlockWriteBack, kHwContextSaveBytes, &context->saveBlock) != 0) {
    // The window is full: the state is saved through the bounce block.
    context->saveBlock = nullptr;
    context->saveMemory = EngAllocMem(FL_ZERO_MEMORY, kHwContextSaveBytes, kUtilityTag);
    if (context->saveMemory == nullptr) return kHwContextNoMemory;
  }
  *out = context.release();
  return 0;
}

LONG freeContext(void* manager, HwContext* context) {
  ContextManager& m = managerOf(manager);
  if (context == nullptr) return 0;
  freeBlock(m, context->saveBlock);
  EngFreeMem(context->saveMemory);
  if (m.current == context) m.current = nullptr;  // the default owner, nothing saved
  EngFreeMem(context);
  return 0;
}

LONG switchContext(void* manager, HwContext* context) {
  ContextManager& m = managerOf(manager);
  if (context == m.current) return kHwContextAlreadyCurrent;
  const std::uint32_t incomingFlags = context != nullptr ? context->flags : kDefaultOwnerFlags;
  HwContext* outgoing = m.current;
  if (outgoing != nullptr && (outgoing->flags & kHolds3dState) != 0 &&
      (incomingFlags & kDrivesEngine) != 0) {
    save(m, *outgoing);
    outgoing->flags |= kHwContextSaved;
  }
  if (context != nullptr && (context->flags & kHwContextSaved) != 0) {
    restore(m, *context);
    context->flags &= ~kHwContextSaved;
  }
  m.current = context;
  return 0;
}

LONG releaseManager(void* manager) {
  if (manager == nullptr) return 0;
  ContextManager& m = managerOf(manager);
  freeBlock(m, m.restoreProgram);
  freeBlock(m, m.saveProgram);
  freeBlock(m, m.bounce);
  EngFreeMem(manager);
  return 0;
}

}  // namespace qlut
