// Handing blocks to the engine: fence numbers and the in-flight list, the
// packet's inline fence and filler, the kick of a block range, the ring's
// fence and indirect entries, block transfers, and the waits for a fence and
// for the idle engine.
#include <algorithm>
#include <atomic>

#include "escape/ogl_cmd.h"
#include "pool.h"

namespace qlut {
namespace {

constexpr std::uint32_t kFenceByteCount = 4u << 16 | 1;  // four bytes, valid
constexpr std::uint32_t kIndirectFiller = 13;
constexpr std::uint32_t kIndirectValid = 1;
constexpr std::uint32_t kKickAddressBits = ~0xFFEu;  // bits 1-11 cleared
constexpr std::uint32_t kKickAddressValid = 1;
constexpr std::uint32_t kKickControlBits = ~4u;
constexpr std::uint32_t kKickStart = 3;
constexpr std::uint32_t kKickOffsetMask = 0xFFFF;
constexpr std::uint32_t kShortKickSlots = 3;
constexpr std::uint32_t kLongKickSlots = 6;
constexpr unsigned kShortKickWrites = 2;
constexpr unsigned kLongKickWrites = 5;
constexpr std::uint32_t kTransferAddressBits = ~6u;
constexpr std::uint32_t kTransferValid = 1;
constexpr std::uint32_t kTransferStartFenced = 3;
constexpr std::uint32_t kTransferStartUnfenced = 1;

void putWords(std::uint8_t* at, const std::uint32_t* words, std::size_t count) {
  std::memcpy(at, words, count * sizeof *words);
}

void waitForIdle(const Engine& engine) {
  qlp::pollUntil(kIdlePoll, [&] {
    if (engine.idle()) return true;
    Engine::pause();
    return false;
  });
}

// Starts one DMA transfer of `length` bytes at byte `offset` of the memory at
// `physical` (a page address).
void kick(PoolContext& pool, std::uint64_t physical, std::uint32_t offset, std::uint32_t length) {
  // The control word holds a 16-bit offset; further whole 64 KB steps move
  // the address word instead.
  physical += offset & ~kKickOffsetMask;
  offset &= kKickOffsetMask;
  const std::uint32_t address = (static_cast<std::uint32_t>(physical) & kKickAddressBits) | kKickAddressValid;
  const std::uint32_t control = ((((length & ~7u) << 16) | offset) & kKickControlBits) | kKickStart;
  const Engine engine(pool.registerBase);
  if (pool.transferRunning != 0) {
    waitForIdle(engine);
    pool.transferRunning = 0;
  }
  const std::uint32_t slots = pool.shortKick ? kShortKickSlots : kLongKickSlots;
  qlp::pollUntil(kSlotPoll, [&] { return (engine.read(reg::kDmaStatus) & reg::kSlotMask) >= slots; });
  const unsigned writes = pool.shortKick ? kShortKickWrites : kLongKickWrites;
  for (unsigned i = 0; i < writes; ++i) engine.write(reg::kDmaAddress, address);
  engine.write(reg::kDmaControl, control);
}

// A packet longer than the kick's length field goes in kicks of kSplitBytes
// (an 8-byte boundary), the engine's parser carrying a group across them.
void kickRange(PoolContext& pool, std::uint64_t physical, std::uint32_t offset, std::uint32_t bytes) {
  while (bytes > kMaxKickBytes) {
    kick(pool, physical, offset, kSplitBytes);
    offset += kSplitBytes;
    bytes -= kSplitBytes;
  }
  kick(pool, physical, offset, bytes);
}

// The first four words of a fence entry, with `fence`.
void fenceWords(const PoolContext& pool, std::uint32_t fence, std::uint32_t (&words)[kFenceWords]) {
  words[0] = commandHeader(1, reg::kWriteBackDestination);
  words[1] = pool.fenceBlock->windowOffset | kFenceByteCount;
  words[2] = commandHeader(1, reg::kWriteBackData);
  words[3] = fence;
}

// The next fence ring entry, with `fence`, kicked.
void ringFence(PoolContext& pool, std::uint32_t fence) {
  const std::uint32_t index = pool.fenceRingIndex % kRingEntries;
  std::uint32_t words[kFenceWords];
  fenceWords(pool, fence, words);
  putWords(pool.ringBlock->systemAddress + index * kRingEntryBytes, words, kFenceWords);
  pool.fenceRingIndex = static_cast<std::uint8_t>((index + 1) % kRingEntries);
  Engine::postingDelay();
  kick(pool, pool.ringBlock->physicalAddress, index * kRingEntryBytes, kRingEntryBytes);
}

// The next fence number. At the wrap the engine is let go idle, so that no
// block is in flight, and the numbers start again at 1 over a cleared fence.
std::uint32_t nextFence(PoolContext& pool) {
  if (pool.nextFence == 0) {
    waitIdle(&pool);
    setFenceMemory(pool, 0);
    pool.nextFence = 1;
  }
  return pool.nextFence++;
}

void link(PoolContext& pool, PoolBlock& block) {
  if (block.inFlight != 0) return;
  block.inFlight = 1;
  block.newer = nullptr;
  block.older = pool.newest;
  if (pool.newest != nullptr) {
    pool.newest->newer = &block;
  } else {
    pool.oldest = &block;
  }
  pool.newest = &block;
}

void unlink(PoolContext& pool, PoolBlock& block) {
  (block.older != nullptr ? block.older->newer : pool.oldest) = block.newer;
  (block.newer != nullptr ? block.newer->older : pool.newest) = block.older;
  block.newer = nullptr;
  block.older = nullptr;
  block.inFlight = 0;
}

void stamp(PoolContext& pool, PoolBlock& block, std::uint32_t fence) {
  block.fence = fence;
  link(pool, block);
}

// Commands are whole words; a trailing partial word is not part of them.
std::uint32_t commandBytes(std::uint32_t length) { return length & ~3u; }

// True when the finished packet stays inside its block.
bool fits(const PoolBlock& block, std::uint32_t offset, std::uint32_t length) {
  return std::uint64_t{offset} + packetBytes(length, block.fenced != 0) <=
         std::uint64_t{block.pages} * kPageBytes;
}

// Finishes the block's packet and kicks it; an unfenced block is followed by
// a ring fence entry.
void sendPacket(PoolContext& pool, PoolBlock& block, std::uint32_t offset, std::uint32_t length) {
  std::uint32_t fence[kFenceWords];
  fenceWords(pool, block.fence, fence);
  const std::uint32_t bytes = finishPacket(block.systemAddress + offset, length, block.fenced != 0 ? fence : nullptr);
  kickRange(pool, block.physicalAddress, offset, bytes);
  if (block.fenced == 0) ringFence(pool, block.fence);
}

}  // namespace

std::uint32_t fenceMemory(const PoolContext& pool) {
  auto* word = reinterpret_cast<std::uint32_t*>(pool.fenceBlock->systemAddress);
  return std::atomic_ref<std::uint32_t>(*word).load(std::memory_order_acquire);
}

void setFenceMemory(PoolContext& pool, std::uint32_t value) {
  auto* word = reinterpret_cast<std::uint32_t*>(pool.fenceBlock->systemAddress);
  std::atomic_ref<std::uint32_t>(*word).store(value, std::memory_order_release);
}

std::uint64_t packetBytes(std::uint32_t length, bool fenced) {
  std::uint64_t bytes = std::uint64_t{commandBytes(length)} + (fenced ? kFenceWords * 4 : 0);
  bytes = std::max<std::uint64_t>(bytes, kMinPacketBytes);
  return (bytes + kPacketMultiple - 1) / kPacketMultiple * kPacketMultiple;
}

std::uint32_t finishPacket(std::uint8_t* commands, std::uint32_t length, const std::uint32_t* fence) {
  std::uint32_t at = commandBytes(length);
  if (fence != nullptr) {
    putWords(commands + at, fence, kFenceWords);
    at += kFenceWords * 4;
  }
  auto filler = [&](std::uint32_t target) {
    const std::uint32_t words = (target - at) / 4 - 1;
    const std::uint32_t header = fillerHeader(words);
    putWords(commands + at, &header, 1);
    std::memset(commands + at + 4, 0, words * 4);
    at = target;
  };
  if (at < kMinPacketBytes) filler(kMinPacketBytes);
  if (at % kPacketMultiple != 0) filler((at / kPacketMultiple + 1) * kPacketMultiple);
  return at;
}

LONG submitBlock(PoolContext* pool, const PoolSubmitRequest* request) {
  PoolBlock& block = *request->block;
  const std::uint32_t offset = request->offset;
  const std::uint32_t length = commandBytes(request->length);
  if (!fits(block, offset, length)) return 1;
  Engine::postingDelay();
  if (block.fenced != 0 && block.inFlight != 0) waitBlock(pool, &block);
  stamp(*pool, block, nextFence(*pool));
  sendPacket(*pool, block, offset, length);
  return 0;
}

LONG submitBlockPair(PoolContext* pool, const PoolPairRequest* request) {
  PoolBlock& destination = *request->destination;
  PoolBlock& program = *request->program;
  if (destination.type != kPoolBlockWriteBack) return 1;
  // The engine writes the destination range wherever the destination word
  // points: it must lie inside the destination block, and so inside the
  // write-back window.
  const std::uint32_t destinationBytes = request->destinationLength & ~3u;
  const std::uint64_t destinationEnd = std::uint64_t{request->destinationOffset} + destinationBytes;
  if (destinationEnd > std::uint64_t{destination.pages} * kPageBytes ||
      destination.windowOffset + destinationEnd > std::uint64_t{pool->windowPages} * kPageBytes) {
    return 1;
  }
  const std::uint32_t offset = request->programOffset;
  const std::uint32_t length = commandBytes(request->programLength);
  if (!fits(program, offset, length)) return 1;

  const std::uint32_t index = pool->indirectRingIndex % kRingEntries;
  const std::uint32_t entryOffset = kIndirectRingOffset + index * kRingEntryBytes;
  std::uint32_t entry[kRingEntryWords] = {
      commandHeader(1, reg::kWriteBackDestination),
      (destination.windowOffset + request->destinationOffset) | destinationBytes << 16 | kIndirectValid,
      fillerHeader(kIndirectFiller)};
  putWords(pool->ringBlock->systemAddress + entryOffset, entry, kRingEntryWords);
  kick(*pool, pool->ringBlock->physicalAddress, entryOffset, kRingEntryBytes);
  pool->indirectRingIndex = static_cast<std::uint8_t>((index + 1) % kRingEntries);

  if (program.fenced != 0 && program.inFlight != 0) waitBlock(pool, &program);
  const std::uint32_t fence = nextFence(*pool);
  stamp(*pool, destination, fence);
  stamp(*pool, program, fence);
  sendPacket(*pool, program, offset, length);
  return 0;
}

LONG startBlockTransfer(PoolContext* pool, const PoolTransferRequest* request) {
  PoolBlock& block = *request->block;
  const bool fenced = (request->flags & kPoolTransferNoFence) == 0;
  const std::uint32_t* w = request->words;
  Engine::postingDelay();
  if (fenced) stamp(*pool, block, nextFence(*pool));
  const Engine engine(pool->registerBase);
  waitForIdle(engine);
  const auto start = static_cast<std::uint32_t>(request->offset + block.physicalAddress);
  engine.write(reg::kTransferAddress, (start & kTransferAddressBits) | kTransferValid);
  engine.write(reg::kTransferOrigin, w[1] << 16 | w[0]);
  engine.write(reg::kTransferShape, w[3] << 16 | (w[2] & kTransferAddressBits) | kTransferValid);
  engine.write(reg::kTransferStart, ((w[4] - w[2]) & ~7u) | (fenced ? kTransferStartFenced : kTransferStartUnfenced));
  pool->transferRunning = 1;
  if (fenced) ringFence(*pool, block.fence);
  return 0;
}

LONG waitBlock(PoolContext* pool, PoolBlock* block) {
  if (block == nullptr || block->inFlight == 0) return 0;
  const std::uint32_t wanted = block->fence;
  auto reached = [&] { return fenceMemory(*pool) >= wanted; };
  if (!qlp::pollUntil(kFencePoll, reached)) {
    // The engine may have lost the fence: once it is seen idle with its DMA
    // at rest, the fence is written here.
    const Engine engine(pool->registerBase);
    qlp::pollUntil(kForcedFencePoll, [&] {
      Engine::pause();
      if (reached()) return true;
      if (engine.idle() && (engine.read(reg::kEngineStatus) & reg::kDmaBusy) == 0) setFenceMemory(*pool, wanted);
      return reached();
    });
  }
  unlink(*pool, *block);
  return 0;
}

LONG waitIdle(PoolContext* pool) {
  waitForIdle(Engine(pool->registerBase));
  while (pool->oldest != nullptr) waitBlock(pool, pool->oldest);
  pool->transferRunning = 0;
  return 0;
}

LONG reinitDmaEngine(PoolContext* pool) {
  programDmaSetup(*pool, false);
  return 0;
}

LONG checkBusy(PoolContext* pool) {
  const Engine engine(pool->registerBase);
  return (engine.read(reg::kEngineControl) & reg::kEngineBusyFlags) != 0 ? QLESC_BUSY : 0;
}

}  // namespace qlut
