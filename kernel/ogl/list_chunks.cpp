// Compiled display-list chunks: executed through the bounce blocks C and D
// the first time, then from the kernel's own copies, which the context's
// list keeps (under ids that the chunks carry) until the module frees them.
#include <cstring>

#include "dsm/list_chunk.h"
#include "kernel_context.h"
#include "qlp/limits.h"

namespace qlkx {
namespace {

// The bounce blocks' command room bounds a chunk: 64 KB less the room the
// pool keeps behind the commands.
constexpr std::uint32_t kBounceBytes = 64 * 1024;
constexpr std::uint32_t kChunkWordLimit = (kBounceBytes - kSubmitRoom) / 4;
// No chain is longer; a longer walk has met a cycle. A limit, so that a
// machine with small limits refuses a cycle early.
constexpr qlp::PollLimit kChainLimit{"ogl.chunkChain", 4096};

// The header words of one chunk in client memory, secured for the walk
// (for writing, as the kernel-copy word may change).
class ChunkHeader {
 public:
  explicit ChunkHeader(ULONG_PTR at) : at_(at), range_(at, QL_LIST_CHUNK_HEADER_BYTES, ClientAccess::Write) {}
  ULONG_PTR next() const { return field<ULONG_PTR>(offsetof(ListChunk, next)); }
  DWORD kernelCopy() const { return field<DWORD>(offsetof(ListChunk, kernelCopy)); }
  DWORD wordCount() const { return field<DWORD>(offsetof(ListChunk, wordCount)); }
  void setKernelCopy(DWORD id) { std::memcpy(range_.data() + offsetof(ListChunk, kernelCopy), &id, sizeof id); }
  ULONG_PTR words() const { return at_ + QL_LIST_CHUNK_HEADER_BYTES; }

 private:
  template <typename T>
  T field(std::size_t offset) const {
    T value;
    std::memcpy(&value, range_.data() + offset, sizeof value);
    return value;
  }
  ULONG_PTR at_;
  ClientRange range_;
};

// Walks a chain in `next` order, at most kChainLimit chunks; a longer one
// is refused.
template <typename Each>
void forEachChunk(ULONG_PTR first, Each&& each) {
  const std::uint64_t most = qlp::limitValue(kChainLimit);
  std::uint64_t walked = 0;
  for (ULONG_PTR at = first; at != 0;) {
    if (walked++ == most) throw ClientFault{};
    ChunkHeader header(at);
    each(header);
    at = header.next();
  }
}

ChunkCopy* findCopy(SharedChunkList& list, DWORD id) {
  if (id == 0) return nullptr;
  for (ChunkCopy* copy = list.first; copy != nullptr; copy = copy->next) {
    if (copy->id == id) return copy;
  }
  return nullptr;
}

std::uint32_t nextId(SharedChunkList& list) {
  do {
    ++list.lastId;
  } while (list.lastId == 0 || findCopy(list, list.lastId) != nullptr);
  return list.lastId;
}

// A copy of the chunk's words (already in kernel memory) for the next
// executions; none when the memory cannot be had.
void keepCopy(KernelContext& context, ChunkHeader& header, const std::uint8_t* words, std::uint32_t bytes) {
  BoardInfo& info = context.board->record->info;
  PoolInterface& pool = *info.poolInterface;
  KernelPtr<ChunkCopy> copy = allocateZeroed<ChunkCopy>();
  if (!copy || pool.allocBlock(pool.context, kPoolBlockFixed, bytes, &copy->block) != 0 || copy->block == nullptr) {
    // Executed through the bounce blocks again next time.
    header.setKernelCopy(0);
    return;
  }
  if (bytes != 0) std::memcpy(copy->block->systemAddress, words, bytes);
  SharedChunkList& list = *context.chunks;
  copy->id = nextId(list);
  copy->bytes = bytes;
  copy->next = list.first;
  list.first = copy.release();
  header.setKernelCopy(list.first->id);
}

}  // namespace

void ExecuteListChunks(KernelContext& context, ULONG_PTR first) {
  BoardInfo& info = context.board->record->info;
  PoolBlock* bounce[2] = {info.dmaBlocks[kDmaBlockC], info.dmaBlocks[kDmaBlockD]};
  std::size_t next = 0;
  forEachChunk(first, [&](ChunkHeader& header) {
    // The copy is found by its id in this context's list; a word naming
    // nothing there counts as no copy.
    if (ChunkCopy* copy = findCopy(*context.chunks, header.kernelCopy())) {
      submitBlock(info, *copy->block, copy->bytes);
      return;
    }
    const DWORD count = header.wordCount();
    if (count > kChunkWordLimit) throw ClientFault{};
    const std::uint32_t bytes = count * 4;
    PoolBlock& block = *bounce[next];
    next ^= 1;
    ClientRange words(header.words(), bytes, ClientAccess::Read);
    waitBlock(info, block);
    if (bytes != 0) std::memcpy(block.systemAddress, words.data(), bytes);
    submitBlock(info, block, bytes);
    keepCopy(context, header, block.systemAddress, bytes);
  });
}

ULONG executeListChunksCommand(CommandCall& call) {
  const auto packet = call.packet<QlListChunksPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  if (!submitValidated(lock, packet.bufferStart, packet.bufferBytes, false)) return 1;
  ExecuteListChunks(*lock, packet.firstChunk);
  WaitOtherBuffer(*lock, packet.bufferStart);
  return 1;
}

ULONG freeListChunksCommand(CommandCall& call) {
  const auto packet = call.packet<QlListChunksPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  if (!lock) return 1;
  PoolInterface& pool = *call.board.record->info.poolInterface;
  SharedChunkList& list = *lock->chunks;
  forEachChunk(packet.firstChunk, [&](ChunkHeader& header) {
    const DWORD id = header.kernelCopy();
    for (ChunkCopy** at = &list.first; id != 0 && *at != nullptr; at = &(*at)->next) {
      if ((*at)->id != id) continue;
      ChunkCopy* copy = *at;
      *at = copy->next;
      pool.freeBlock(pool.context, copy->block);
      EngFreeMem(copy);
      break;
    }
    header.setKernelCopy(0);
  });
  return 1;
}

}  // namespace qlkx
