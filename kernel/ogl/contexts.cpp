// Kernel contexts: creation with the fall-back to copy mode, the clean-up
// that the system runs at deletion or when the process ends, the window
// link, the two DMA buffers handed to the device module, list sharing, and
// the board's list of contexts.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "kernel_context.h"
#include "textures.h"
#include "settings.h"

namespace qlkx {
namespace {

// Answers of QLCMD_CREATE_CONTEXT.
constexpr ULONG kCreated = 1;
constexpr auto kNoMemory = static_cast<ULONG>(-1);
constexpr auto kNoHardwareContext = static_cast<ULONG>(-2);

// A hardware context that drives the engine and has state to save.
constexpr std::uint8_t kHwContextRequest = kHwRequestDrives | kHwRequestHasState;

// The scissor box until the client sets one.
constexpr Scissor kInitialScissor = {0, 0, 0, 1600, 1200};

// The DMA buffers: fixed blocks as large as the device module's buffers.
constexpr ULONG kContextBufferBytes = QL_DSM_COMMAND_BUFFER_BYTES;

PoolInterface& poolOf(BoardInfo& info) { return *info.poolInterface; }

// The two DMA buffers, each a fixed block mapped into the calling process.
// Anything short of all four steps is undone: the context stays in copy
// mode.
void giveDmaBuffers(BoardInfo& info, KernelContext& context) {
  PoolInterface& pool = poolOf(info);
  PoolBlock* blocks[2] = {};
  bool mapped[2] = {};
  bool ok = true;
  for (int i = 0; i < 2 && ok; ++i) {
    ok = pool.allocBlock(pool.context, kPoolBlockFixed, kContextBufferBytes, &blocks[i]) == 0 && blocks[i] != nullptr;
    if (!ok) blocks[i] = nullptr;
    ok = ok && (mapped[i] = pool.mapBlockToUser(pool.context, blocks[i]) == 0);
  }
  if (ok) {
    context.dmaBlocks[0] = blocks[0];
    context.dmaBlocks[1] = blocks[1];
    context.copyMode = 0;
    return;
  }
  for (int i = 1; i >= 0; --i) {
    if (mapped[i]) pool.unmapBlockFromUser(pool.context, blocks[i]);
    if (blocks[i] != nullptr) pool.freeBlock(pool.context, blocks[i]);
  }
}

// The settings read at every creation.
void readCreationSettings(OglBoard& board) {
  BoardInfo& info = board.record->info;
  setMruMode(board, readFlag(info, Setting::UseMruTexture));
  board.textures.forceChunk = readFlag(info, Setting::ForceTexChunk);
  board.textures.disableChunk = readFlag(info, Setting::DisableTexChunk);
  info.noClip = readFlag(info, Setting::NoOglClip) ? 1 : 0;
}

void link(OglBoard& board, KernelContext& context) {
  context.nextOfBoard = board.contexts;
  board.contexts = &context;
}

void unlink(OglBoard& board, KernelContext& context) {
  for (KernelContext** at = &board.contexts; *at != nullptr; at = &(*at)->nextOfBoard) {
    if (*at == &context) {
      *at = context.nextOfBoard;
      return;
    }
  }
}

void writeOutput(CommandCall& call, const void* data, std::size_t bytes) {
  std::memcpy(call.output.data(), data, bytes);
}

// The address of a DsmPrivateContext, checked before anything is secured.
ULONG_PTR alignedRecord(ULONG_PTR address) {
  if (address % alignof(DsmPrivateContext) != 0) throw ClientFault{};
  return address;
}

}  // namespace

ContextLock::ContextLock(OglBoard& board, DWORD id) {
  if (id == 0) return;
  HDRVOBJ handle = reinterpret_cast<HDRVOBJ>(static_cast<std::uintptr_t>(id));
  DRIVEROBJ* object = EngLockDriverObj(handle);
  if (object == nullptr) return;
  handle_ = handle;
  auto* context = static_cast<KernelContext*>(object->pvObj);
  if (object->pFreeProc != KernelContextCleanup || context == nullptr || context->board != &board) return;
  context_ = context;
}

ContextLock::~ContextLock() {
  if (handle_ != nullptr) EngUnlockDriverObj(handle_);
}

PrivateRecord::PrivateRecord(ULONG_PTR address)
    : range_(alignedRecord(address), sizeof(DsmPrivateContext), ClientAccess::Write),
      record_(reinterpret_cast<DsmPrivateContext*>(range_.data())) {}

PrivateRecord::PrivateRecord(const KernelContext& context) : PrivateRecord(context.dsmPrivate) {}

void detachWindowContexts(OglBoard& board, WNDOBJ* window) {
  for (KernelContext* context = board.contexts; context != nullptr; context = context->nextOfBoard) {
    if (context->window == window) context->window = nullptr;
  }
}

BOOL KernelContextCleanup(DRIVEROBJ* object) {
  auto* context = static_cast<KernelContext*>(object->pvObj);
  if (context == nullptr) return TRUE;
  std::unique_lock lock(imageLock(), std::defer_lock);
  if (!isLockedCaller()) lock.lock();
  OglBoard& board = *context->board;
  BoardInfo& info = board.record->info;
  if (info.currentKernelContext == context) info.currentKernelContext = nullptr;
  HwContextInterface& hw = info.hwContext;
  if (hw.freeContext != nullptr) hw.freeContext(hw.manager, context->hwContext);
  PoolInterface& pool = poolOf(info);
  // The process must not keep a view of blocks that go back to the pool:
  // they are handed out again, to other processes and for the kernel's own
  // copies. A process that has ended lost its views already.
  for (PoolBlock* block : context->dmaBlocks) {
    if (block == nullptr) continue;
    if (block->userAddress != nullptr) pool.unmapBlockFromUser(pool.context, block);
    pool.freeBlock(pool.context, block);
  }
  releaseChunkList(info, context->chunks);
  unlink(board, *context);
  EngFreeMem(context);
  // Places of deleted textures that the context still held go.
  if (board.textures.retired != nullptr) sweepRetiredRecords(board);
  return TRUE;
}

void releaseChunkList(BoardInfo& info, SharedChunkList* list) {
  if (list == nullptr || --list->references != 0) return;
  PoolInterface& pool = poolOf(info);
  for (ChunkCopy* copy = list->first; copy != nullptr;) {
    ChunkCopy* next = copy->next;
    pool.freeBlock(pool.context, copy->block);
    EngFreeMem(copy);
    copy = next;
  }
  EngFreeMem(list);
}

ULONG createContextCommand(CommandCall& call) {
  const auto packet = call.packet<QlCreateContextPacket>();
  OglBoard& board = call.board;
  BoardInfo& info = board.record->info;
  // Nothing is made for a record the kernel could not write.
  PrivateRecord client(packet.dsmPrivate);

  KernelPtr<KernelContext> context = allocateZeroed<KernelContext>();
  if (!context) return kNoMemory;
  context->dsmPrivate = packet.dsmPrivate;
  context->diPublic = packet.diPublic;
  context->dsmPublic = packet.dsmPublic;
  context->ogl = packet.ogl;
  context->scissor = kInitialScissor;
  context->clippedAway = 1;
  context->board = &board;
  context->processId = callerProcess();
  // A new context holds no words that name a texture let go before.
  context->submittedAt = board.textures.submissions;
  KernelPtr<SharedChunkList> list = allocateZeroed<SharedChunkList>();
  if (!list) return kNoMemory;
  list->references = 1;

  HwContextInterface& hw = info.hwContext;
  std::uint8_t request = kHwContextRequest;
  HwContext* hwContext = nullptr;
  if (hw.allocContext == nullptr || hw.allocContext(hw.manager, &request, &hwContext) != 0 || hwContext == nullptr) {
    return kNoHardwareContext;
  }
  context->hwContext = hwContext;
  context->chunks = list.get();
  HDRVOBJ handle = EngCreateDriverObj(context.get(), KernelContextCleanup, call.surface->hdev);
  if (handle == nullptr) {
    hw.freeContext(hw.manager, hwContext);
    return kNoHardwareContext;
  }
  list.release();
  KernelContext& made = *context.release();
  made.handle = handle;
  link(board, made);
  const QlWordOutput output{static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(handle))};
  writeOutput(call, &output, sizeof output);

  made.copyMode = 1;
  giveDmaBuffers(info, made);
  made.engineAddresses[0] = reinterpret_cast<std::uintptr_t>(info.textureWindow);
  made.engineAddresses[1] = reinterpret_cast<std::uintptr_t>(info.registerBase);
  made.engineAddresses[2] = reinterpret_cast<std::uintptr_t>(info.rangeList[0].virtualAddress);
  // User mode gets no kernel address: the words it has for them stay 0.
  std::fill(std::begin(client->engineAddresses), std::end(client->engineAddresses), DWORD{0});
  readCreationSettings(board);
  return kCreated;
}

ULONG deleteContextCommand(CommandCall& call) {
  const DWORD id = call.packet<QlHeaderOnlyPacket>().header.kernelContext;
  {
    // Only a context of this board goes.
    ContextLock lock(call.board, id);
    if (!lock) return 1;
  }
  markLockedCaller(true);
  EngDeleteDriverObj(reinterpret_cast<HDRVOBJ>(static_cast<std::uintptr_t>(id)), TRUE, FALSE);
  markLockedCaller(false);
  return 1;
}

ULONG attachWindowCommand(CommandCall& call) {
  const auto packet = call.packet<QlHeaderOnlyPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  if (!lock) return 1;
  auto* window = reinterpret_cast<WNDOBJ*>(packet.header.windowObject);
  lock->window = windowRecordOn(call.board, window) != nullptr ? window : nullptr;
  validate(lock);
  RefreshWindowRect(*lock);
  return 1;
}

ULONG getDmaBuffersCommand(CommandCall& call) {
  ContextLock lock(call.board, call.packet<QlHeaderOnlyPacket>().header.kernelContext);
  if (!lock) return 1;
  auto userAddress = [](const PoolBlock* block) {
    return block != nullptr ? reinterpret_cast<ULONG_PTR>(block->userAddress) : ULONG_PTR{0};
  };
  const QlDmaBuffersOutput output{userAddress(lock->dmaBlocks[0]), userAddress(lock->dmaBlocks[1])};
  writeOutput(call, &output, sizeof output);
  return 1;
}

ULONG shareListsCommand(CommandCall& call) {
  const auto packet = call.packet<QlShareListsPacket>();
  ContextLock source(call.board, packet.header.kernelContext);
  ContextLock destination(call.board, packet.destinationContext);
  if (!source || !destination) return 1;
  SharedChunkList* mine = destination->chunks;
  // A context shares with itself, or already with the source: nothing to do.
  if (mine == source->chunks) return 1;
  if (mine->references == 1 && mine->first == nullptr) {
    EngFreeMem(mine);
    destination->chunks = source->chunks;
    ++source->chunks->references;
  }
  return 1;
}

}  // namespace qlkx
