// Handing the device module's command buffers to the engine: the context's
// own mapped blocks without a copy, or a copy through the board's blocks C
// and D; drawing masked while the window is clipped away; the wait for the
// other buffer.
#include <algorithm>
#include <cstring>

#include "kernel_context.h"
#include "textures.h"

namespace qlkx {
namespace {

namespace maskreg {
constexpr std::uint32_t kGeometryMode = 0xCB0008;
constexpr std::uint32_t kFragmentMode = 0xE00404;
}  // namespace maskreg

// Drawing off: bits 20 and 21 of the geometry mode, bit 28 of the fragment
// mode.
constexpr ULONG kGeometryDrawBits = 3u << 20;
constexpr ULONG kFragmentDrawBit = 1u << 28;

// The words of a buffer, which a copy may have split over two blocks.
class Words {
 public:
  Words(std::span<std::uint32_t> first, std::span<std::uint32_t> second) : first_(first), second_(second) {}
  std::size_t size() const { return first_.size() + second_.size(); }
  std::uint32_t& operator[](std::size_t i) const { return i < first_.size() ? first_[i] : second_[i - first_.size()]; }

 private:
  std::span<std::uint32_t> first_;
  std::span<std::uint32_t> second_;
};

std::span<std::uint32_t> wordsOf(PoolBlock& block, std::uint32_t bytes) {
  return {reinterpret_cast<std::uint32_t*>(block.systemAddress), bytes / 4};
}

// The masking while clipped away, and the values given back once drawable.
void maskRegisters(KernelContext& context, bool clipped) {
  const OglEngine engine(context.board->record->info);
  if (clipped) {
    engine.waitIdle();
    const ULONG geometry = engine.read(maskreg::kGeometryMode);
    if (context.drawingMasked == 0) context.savedGeometryMode = geometry;
    engine.write(maskreg::kGeometryMode, geometry & ~kGeometryDrawBits);
    const ULONG fragment = engine.read(maskreg::kFragmentMode);
    if (context.drawingMasked == 0) context.savedFragmentMode = fragment;
    engine.write(maskreg::kFragmentMode, fragment & ~kFragmentDrawBit);
  } else if (context.drawingMasked != 0) {
    engine.waitIdle();
    engine.write(maskreg::kGeometryMode, context.savedGeometryMode);
    engine.write(maskreg::kFragmentMode, context.savedFragmentMode);
    context.drawingMasked = 0;
  }
}

// The buffer's own writes of the two registers are kept and masked too.
void maskBuffer(KernelContext& context, const Words& words) {
  for (std::size_t i = 0; i < words.size(); i += (words[i] >> 27) + 1) {
    const std::uint32_t reg = words[i] & QL_DSM_REGISTER_MASK;
    if (i + 1 >= words.size() || words[i] >> 27 == 0) continue;
    std::uint32_t& data = words[i + 1];
    if (reg == maskreg::kFragmentMode || reg == reg::kFragmentModeDirect) {
      context.savedFragmentMode = data;
      data &= ~kFragmentDrawBit;
    } else if (reg == maskreg::kGeometryMode) {
      context.savedGeometryMode = data;
      data &= ~kGeometryDrawBits;
    }
  }
  context.drawingMasked = 1;
}

// The engine's reading of a header: a zero word is filler; a group takes its
// header and 1 to 31 data words, with bits 26 to 24 clear; the filler form
// (bit 25 with register 0xEE2338) skips its data words.
constexpr std::uint32_t kReservedHeaderBits = 7u << 24;
constexpr std::uint32_t kFillerForm = 0x02EE2338;

// The words the group at `header` takes, or 0 when the header is no group.
std::size_t groupWords(std::uint32_t header) {
  if (header == 0) return 1;
  const std::uint32_t data = header >> 27;
  const bool filler = (header & ~(QL_DSM_MAX_GROUP_WORDS << 27)) == kFillerForm;
  if (!filler && ((header & kReservedHeaderBits) != 0 || data == 0)) return 0;
  return data + 1;
}

// Where a buffer longer than `limit` bytes is cut: after the last group
// that ends within the limit, so that no group is split between blocks.
// `words` is the kernel's copy of the buffer's first `limit` bytes; a header
// up to the cut that is no group refuses the buffer.
std::uint32_t cutBetweenGroups(std::span<const std::uint32_t> words) {
  std::size_t at = 0;
  while (at < words.size()) {
    const std::size_t size = groupWords(words[at]);
    if (size == 0) throw ClientFault{};
    if (at + size > words.size()) break;
    at += size;
  }
  return static_cast<std::uint32_t>(at * 4);
}

// The context's block whose client address is `start`: 0 or 1, or -1.
int blockAt(const KernelContext& context, ULONG_PTR start) {
  for (int i = 0; i < 2; ++i) {
    const PoolBlock* block = context.dmaBlocks[i];
    if (block != nullptr && reinterpret_cast<ULONG_PTR>(block->userAddress) == start) return i;
  }
  return -1;
}

}  // namespace

void SubmitCommandBuffer(KernelContext& context, ULONG_PTR start, std::uint32_t length, bool clipped, bool wait) {
  BoardInfo& info = context.board->record->info;
  if (context.copyMode != 0) {
    // Block C takes the whole groups it can hold, block D the rest; nothing
    // is lost and no group is split (the pool writes its fence right after
    // C's words). The cut is found on the kernel's copy, which the client
    // cannot change under the walk.
    PoolBlock& c = *info.dmaBlocks[kDmaBlockC];
    PoolBlock& d = *info.dmaBlocks[kDmaBlockD];
    std::uint32_t firstBytes = std::min(length, commandCapacity(c));
    if (length - firstBytes > commandCapacity(d)) throw ClientFault{};
    ClientRange buffer(start, length, ClientAccess::Read);
    waitBlock(info, c);
    if (firstBytes != 0) std::memcpy(c.systemAddress, buffer.data(), firstBytes);
    if (firstBytes < length) firstBytes = cutBetweenGroups(wordsOf(c, firstBytes));
    const std::uint32_t secondBytes = length - firstBytes;
    if (secondBytes > commandCapacity(d)) throw ClientFault{};
    if (secondBytes != 0) {
      waitBlock(info, d);
      std::memcpy(d.systemAddress, buffer.data() + firstBytes, secondBytes);
    }
    maskRegisters(context, clipped);
    if (clipped) maskBuffer(context, Words(wordsOf(c, firstBytes), wordsOf(d, secondBytes)));
    submitBlock(info, c, firstBytes);
    if (secondBytes != 0) submitBlock(info, d, secondBytes);
    return;
  }
  // The buffer is one of the context's own blocks, and leaves room in it
  // for what the pool writes behind the commands.
  const int which = blockAt(context, start);
  if (which < 0) throw ClientFault{};
  PoolBlock& block = *context.dmaBlocks[which];
  if (length % 4 != 0 || length > commandCapacity(block)) throw ClientFault{};
  maskRegisters(context, clipped);
  if (clipped) maskBuffer(context, Words(wordsOf(block, length), {}));
  submitBlock(info, block, length);
  if (wait) waitBlock(info, *context.dmaBlocks[1 - which]);
}

void WaitOtherBuffer(KernelContext& context, ULONG_PTR start) {
  if (context.copyMode != 0) return;
  const int which = blockAt(context, start);
  waitBlock(context.board->record->info, *context.dmaBlocks[which == 0 ? 1 : 0]);
}

bool submitValidated(ContextLock& lock, ULONG_PTR start, std::uint32_t length, bool wait) {
  // A context that is gone draws nothing.
  if (!lock) return false;
  const std::uint8_t clipped = ValidateContext(*lock);
  lock->drawnSince = 1;
  SubmitCommandBuffer(*lock, start, length, clipped != 0, wait);
  // The context's words are sent: places of textures deleted meanwhile that
  // it alone still held go.
  contextWordsSent(*lock);
  return true;
}

ULONG submitDmaBufferCommand(CommandCall& call) {
  const auto packet = call.packet<QlSubmitDmaBufferPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  submitValidated(lock, packet.bufferStart, packet.bufferBytes, true);
  return 1;
}

}  // namespace qlkx
