// Kernel contexts: the kernel's twin of a GL context, named in user mode by
// the 32-bit id of its driver object. The context owns a hardware context,
// its two DMA command buffers (or none: copy mode), its scissor, the link to
// the window it draws into and its list of display-list chunk copies, which
// contexts may share.
//
// Every handler finds its context through the packet's id (ContextLock) and
// works on that context alone: never on another process's context, and
// never on a pointer read back from client memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "client_memory.h"
#include "dsm/dsm_command.h"
#include "dsm/dsm_private_context.h"
#include "escape.h"
#include "ogl_image.h"
#include "window_record.h"

namespace qlkx {

// A kernel copy of one compiled display-list chunk: a node of the list.
struct ChunkCopy {
  ChunkCopy* next;
  PoolBlock* block;     // a fixed block holding the chunk's words
  std::uint32_t id;     // what the chunk's kernelCopy word holds
  std::uint32_t bytes;  // the words copied
};

// The copies of one context, or of contexts sharing their lists.
struct SharedChunkList {
  std::uint32_t references;
  ChunkCopy* first;
  std::uint32_t lastId;  // ids are handed out upwards from 1
};

struct Scissor {
  ULONG enable;
  LONG x;  // GL window coordinates: y upwards from the window's bottom edge
  LONG y;
  LONG width;
  LONG height;
};

struct KernelContext {
  WNDOBJ* window;  // the attached window, or null
  // The client addresses of the context's records, as created.
  ULONG_PTR dsmPrivate;
  ULONG_PTR diPublic;
  ULONG_PTR ogl;
  ULONG_PTR dsmPublic;
  Scissor scissor;
  HwContext* hwContext;
  PoolBlock* dmaBlocks[2];  // both null in copy mode
  SharedChunkList* chunks;
  ULONG copyMode;  // 1: every submitted buffer is copied
  // Drawing is masked while the window is clipped away; the register
  // values it had are kept here.
  ULONG drawingMasked;
  ULONG savedGeometryMode;
  ULONG savedFragmentMode;
  // The hardware accumulation's words: drawn into since the last
  // operation, the accumulated weight, and a flag each operation clears;
  // and whether the accumulation lies in the window's buffer in memory
  // (an operation the texture cannot hold took it there).
  ULONG drawnSince;
  float accumWeight;
  ULONG accumSecondFlag;
  ULONG accumInSoftware;
  // Kept by the kernel alone: the engine addresses the context may use (the
  // texture window, the register base, the frame buffer), never handed to
  // user mode; the last clip result; the board, the id and the board's
  // list of contexts.
  std::uintptr_t engineAddresses[3];
  std::uint8_t clippedAway;
  OglBoard* board;
  HDRVOBJ handle;
  KernelContext* nextOfBoard;
  // The creating process, and the board's submissions counted at the
  // context's last submission (see the retired texture records).
  std::uint32_t processId;
  std::uint32_t submittedAt;
};

// The packet's kernel context, locked for the handler's duration. Empty
// when the id does not lock (unknown, deleted, another process's, or held
// by another thread) or names a context of another board.
class ContextLock {
 public:
  ContextLock(OglBoard& board, DWORD id);
  ~ContextLock();
  ContextLock(const ContextLock&) = delete;
  ContextLock& operator=(const ContextLock&) = delete;

  explicit operator bool() const { return context_ != nullptr; }
  KernelContext& operator*() const { return *context_; }
  KernelContext* operator->() const { return context_; }
  KernelContext* get() const { return context_; }

 private:
  HDRVOBJ handle_ = nullptr;
  KernelContext* context_ = nullptr;
};

// A DsmPrivateContext, secured for reading and writing for as long as the
// object lives (a ClientFault when it cannot be, or when the address is not
// aligned for the record).
class PrivateRecord {
 public:
  explicit PrivateRecord(ULONG_PTR address);
  // The context's own record.
  explicit PrivateRecord(const KernelContext& context);
  DsmPrivateContext* operator->() const { return record_; }
  DsmPrivateContext& operator*() const { return *record_; }

 private:
  ClientRange range_;
  DsmPrivateContext* record_;
};

// A command list in the board's pool block C: waits for the block, takes
// one register write at a time in the command-word format (one data word
// per header) and submits what it holds.
class CommandList {
 public:
  explicit CommandList(BoardInfo& info);
  void write(std::uint32_t reg, ULONG value);
  // One group: a header for the values, written to consecutive registers.
  void writeGroup(std::uint32_t reg, std::span<const ULONG> values);
  std::uint32_t bytes() const { return words_ * 4; }
  // Whether `writes` more one-word writes fit before the next submit.
  bool fits(std::uint32_t writes) const { return words_ + 2 * std::uint64_t{writes} <= 2 * std::uint64_t{capacity_}; }
  // Submits the words written (nothing when none) and starts again.
  void submit();

 private:
  BoardInfo& info_;
  PoolBlock* block_;
  std::uint32_t words_ = 0;
  std::uint32_t capacity_;
  bool submitted_ = false;
};

// The room a submission leaves behind its commands in a block: the inline
// fence and the padding of the packet.
inline constexpr std::uint32_t kSubmitRoom = 64;
// The command bytes a block can take.
std::uint32_t commandCapacity(const PoolBlock& block);
// Hands `bytes` of the block to the engine (after everything submitted
// before); waits for the engine to finish the block's last submission.
void submitBlock(BoardInfo& info, PoolBlock& block, std::uint32_t bytes);
void waitBlock(BoardInfo& info, PoolBlock& block);

// Validation: makes the context the engine's and the board's current one,
// publishes its client records and brings the engine's clipping up to
// date. Answers the clipped-away flag (1: nothing of the window shows).
std::uint8_t ValidateContext(KernelContext& context);
// The packet's context validated; 1 (clipped away) when it does not lock.
std::uint8_t validate(ContextLock& lock);
// Copies the window's client rectangle into the client's record.
void RefreshWindowRect(KernelContext& context);
// Programs the engine's clip rectangles for the context's window and
// answers 1 when the window is clipped away.
std::uint8_t RecomputeClipping(KernelContext& context, DsmPrivateContext& client);

// DMA submission (the client buffer at `start`, `length` bytes).
void SubmitCommandBuffer(KernelContext& context, ULONG_PTR start, std::uint32_t length, bool clipped, bool wait);
void WaitOtherBuffer(KernelContext& context, ULONG_PTR start);
void ExecuteListChunks(KernelContext& context, ULONG_PTR first);
// The packet's context validated and its buffer submitted, `wait` as for
// SubmitCommandBuffer; false (nothing done) when the context does not lock.
bool submitValidated(ContextLock& lock, ULONG_PTR start, std::uint32_t length, bool wait);
// Frees every copy of the list and the list itself once its last context
// lets it go.
void releaseChunkList(BoardInfo& info, SharedChunkList* list);

// Copies the back buffer of the window's visible rectangles to the front,
// within the swap hint when one is set (which it then forgets).
void SwapByCopy(OglBoard& board, WNDOBJ* pwo, WindowRecord& window);

// Detaches the board's contexts drawing into a window that goes.
void detachWindowContexts(OglBoard& board, WNDOBJ* window);

// The clean-up of a context's driver object.
BOOL KernelContextCleanup(DRIVEROBJ* object);

// The sub-commands.
ULONG createContextCommand(CommandCall& call);
ULONG deleteContextCommand(CommandCall& call);
ULONG freeListChunksCommand(CommandCall& call);
ULONG makeCurrentCommand(CommandCall& call);
ULONG attachWindowCommand(CommandCall& call);
ULONG scissorEnableCommand(CommandCall& call);
ULONG scissorBoxCommand(CommandCall& call);
ULONG submitDmaBufferCommand(CommandCall& call);
ULONG executeListChunksCommand(CommandCall& call);
ULONG swapLayerBuffersCommand(CommandCall& call);
ULONG readRegisterCommand(CommandCall& call);
ULONG addSwapHintCommand(CommandCall& call);
ULONG getDmaBuffersCommand(CommandCall& call);
ULONG queryBackBufferValidCommand(CommandCall& call);
ULONG shareListsCommand(CommandCall& call);
ULONG validateContextCommand(CommandCall& call);
ULONG clearCommand(CommandCall& call);
ULONG accumCommand(CommandCall& call);
ULONG readOcclusionResultCommand(CommandCall& call);
ULONG resetOcclusionResultCommand(CommandCall& call);
ULONG readVertexFeedbackCommand(CommandCall& call);
ULONG describeLayerPlaneCommand(CommandCall& call);
ULONG setLayerPaletteCommand(CommandCall& call);
ULONG getLayerPaletteCommand(CommandCall& call);
ULONG realizeLayerPaletteCommand(CommandCall& call);
ULONG reloadColorSettingsCommand(CommandCall& call);
ULONG setupStereoCommand(CommandCall& call);
ULONG readBufferRegionCommand(CommandCall& call);
ULONG drawBufferRegionCommand(CommandCall& call);

}  // namespace qlkx
