// The extension's own command lists in the board's pool block C, and the
// pool's submit and wait as the extension calls them.
#include "dsm/dsm_command.h"
#include "kernel_context.h"

namespace qlkx {
namespace {

constexpr std::uint32_t kPageBytes = 4096;

}  // namespace

std::uint32_t commandCapacity(const PoolBlock& block) {
  const std::uint64_t bytes = std::uint64_t{block.pages} * kPageBytes;
  return bytes > kSubmitRoom ? static_cast<std::uint32_t>(bytes - kSubmitRoom) : 0;
}

void submitBlock(BoardInfo& info, PoolBlock& block, std::uint32_t bytes) {
  PoolInterface& pool = *info.poolInterface;
  const PoolSubmitRequest request{&block, bytes, 0};
  pool.submitBlock(pool.context, &request);
}

void waitBlock(BoardInfo& info, PoolBlock& block) {
  PoolInterface& pool = *info.poolInterface;
  pool.waitBlock(pool.context, &block);
}

CommandList::CommandList(BoardInfo& info)
    : info_(info), block_(info.dmaBlocks[kDmaBlockC]), capacity_(commandCapacity(*block_) / 8) {
  waitBlock(info_, *block_);
}

void CommandList::write(std::uint32_t reg, ULONG value) {
  if (submitted_) {
    waitBlock(info_, *block_);
    submitted_ = false;
  }
  // The lists are a few dozen writes; a full block takes no more.
  if (words_ + 2 > 2 * capacity_) return;
  auto* words = reinterpret_cast<std::uint32_t*>(block_->systemAddress);
  words[words_++] = dsmCommandHeader(1, reg);
  words[words_++] = value;
}

void CommandList::writeGroup(std::uint32_t reg, std::span<const ULONG> values) {
  if (submitted_) {
    waitBlock(info_, *block_);
    submitted_ = false;
  }
  if (values.empty() || values.size() > QL_DSM_MAX_GROUP_WORDS || words_ + 1 + values.size() > 2 * capacity_) return;
  auto* words = reinterpret_cast<std::uint32_t*>(block_->systemAddress);
  words[words_++] = dsmCommandHeader(static_cast<DWORD>(values.size()), reg);
  for (ULONG value : values) words[words_++] = value;
}

void CommandList::submit() {
  if (words_ == 0) return;
  submitBlock(info_, *block_, bytes());
  words_ = 0;
  submitted_ = true;
}

}  // namespace qlkx
