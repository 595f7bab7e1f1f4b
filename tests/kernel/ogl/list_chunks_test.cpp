// Display-list chunks: executed through the bounce blocks, then from the
// kernel's copies; freed when the module asks; shared between contexts;
// hostile chains refused or bounded.
#include <utility>

#include "context_fixture.h"
#include "dsm/list_chunk.h"
#include "qlp/limits.h"

namespace qltest {
namespace {

constexpr std::uint32_t kChunkRegister = 0xE00840;

// A chunk of `pairs` register writes, each value tagged with the chunk.
std::unique_ptr<ListChunk> makeChunk(DWORD tag, DWORD pairs) {
  auto chunk = std::make_unique<ListChunk>();
  for (DWORD i = 0; i < pairs; ++i) {
    chunk->words[2 * i] = dsmCommandHeader(1, kChunkRegister);
    chunk->words[2 * i + 1] = tag << 16 | i;
  }
  chunk->wordCount = 2 * pairs;
  return chunk;
}

class ListChunksTest : public KxAttachedTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(KxAttachedTest::SetUp());
    for (DWORD tag = 1; tag <= 3; ++tag) chain_.push_back(makeChunk(tag, 100 * tag));
    chain_[0]->next = chain_[1].get();
    chain_[1]->next = chain_[2].get();
  }

  QlEscapeOutcome execute(const ClientContext& client, ListChunk* first) {
    QlListChunksPacket packet{};
    packet.bufferStart = buffers(client).first;
    packet.firstChunk = reinterpret_cast<ULONG_PTR>(first);
    return send<QLCMD_EXECUTE_LIST_CHUNKS>(client, packet);
  }
  QlEscapeOutcome free(const ClientContext& client, ListChunk* first) {
    QlListChunksPacket packet{};
    packet.firstChunk = reinterpret_cast<ULONG_PTR>(first);
    return send<QLCMD_FREE_LIST_CHUNKS>(client, packet);
  }
  // The chunk tags of the writes the engine executed, in order, one per
  // chunk run.
  static std::vector<DWORD> chunkRuns() {
    std::vector<DWORD> tags;
    for (const auto& [reg, value] : executed()) {
      if (reg != kChunkRegister) continue;
      if ((value & 0xFFFF) == 0) tags.push_back(value >> 16);
    }
    return tags;
  }

  std::vector<std::unique_ptr<ListChunk>> chain_;
};

TEST_F(ListChunksTest, TheSecondExecutionRunsFromTheKernelsCopies) {
  hw().clearLog();
  ASSERT_TRUE(execute(client_, chain_[0].get()).ok);
  EXPECT_EQ(chunkRuns(), (std::vector<DWORD>{1, 2, 3}));
  std::vector<DWORD> ids;
  for (const auto& chunk : chain_) ids.push_back(chunk->kernelCopy);
  EXPECT_NE(ids[0], 0u);
  EXPECT_NE(ids[1], ids[0]);
  EXPECT_NE(ids[2], ids[1]);

  // Even with the words gone from client memory, the copies run.
  for (const auto& chunk : chain_) std::fill(std::begin(chunk->words), std::end(chunk->words), 0u);
  const std::size_t allocations = qlp::kernelAllocations();
  hw().clearLog();
  ASSERT_TRUE(execute(client_, chain_[0].get()).ok);
  EXPECT_EQ(chunkRuns(), (std::vector<DWORD>{1, 2, 3}));
  EXPECT_EQ(qlp::kernelAllocations(), allocations);
  EXPECT_TRUE(hw().streamFaults().empty());

  // Freed: the ids are cleared and the copies go.
  ASSERT_TRUE(free(client_, chain_[0].get()).ok);
  for (const auto& chunk : chain_) EXPECT_EQ(chunk->kernelCopy, 0u);
  // Each copy was a list node and a pool block.
  EXPECT_EQ(qlp::kernelAllocations(), allocations - 2 * 3);
  EXPECT_EQ(contextOf(client_)->chunks->first, nullptr);
}

// The pool refuses every block while it is in place, and each block
// submitted is noted.
class PoolSpy {
 public:
  explicit PoolSpy(PoolInterface& pool) : pool_(pool), alloc_(pool.allocBlock), submitOriginal_(pool.submitBlock) {
    submitBlock_ = submitOriginal_;
    submitted_.clear();
    pool.allocBlock = [](PoolContext*, ULONG, ULONG, PoolBlock**) -> LONG { return 1; };
    pool.submitBlock = [](PoolContext* context, const PoolSubmitRequest* request) {
      submitted_.push_back(request->block);
      return submitBlock_(context, request);
    };
  }
  ~PoolSpy() {
    pool_.allocBlock = alloc_;
    pool_.submitBlock = submitOriginal_;
  }
  PoolSpy(const PoolSpy&) = delete;
  PoolSpy& operator=(const PoolSpy&) = delete;

  // The blocks submitted since the last call.
  static std::vector<PoolBlock*> take() { return std::exchange(submitted_, {}); }

 private:
  using Submit = LONG (*)(PoolContext*, const PoolSubmitRequest*);
  PoolInterface& pool_;
  LONG (*alloc_)(PoolContext*, ULONG, ULONG, PoolBlock**);
  Submit submitOriginal_;
  static inline Submit submitBlock_ = nullptr;
  static inline std::vector<PoolBlock*> submitted_;
};

// A chunk whose kernel copy cannot be made runs through the bounce blocks
// every time; within one execution the chunks without a copy take block C,
// then D and C by turns.
TEST_F(ListChunksTest, ChunksWithoutACopyRunThroughTheBounceBlocksEveryTime) {
  PoolBlock* c = info().dmaBlocks[kDmaBlockC];
  PoolBlock* d = info().dmaBlocks[kDmaBlockD];
  const QlDmaBuffersOutput own = buffers(client_);
  PoolSpy spy(*info().poolInterface);
  for (int execution = 0; execution < 2; ++execution) {
    SCOPED_TRACE(execution);
    hw().clearLog();
    ASSERT_TRUE(execute(client_, chain_[0].get()).ok);
    EXPECT_EQ(chunkRuns(), (std::vector<DWORD>{1, 2, 3}));
    for (const auto& chunk : chain_) EXPECT_EQ(chunk->kernelCopy, 0u);
    // What follows the module's buffer (the validation's command list goes
    // before it).
    std::vector<PoolBlock*> submitted = PoolSpy::take();
    auto buffer = std::find_if(submitted.begin(), submitted.end(), [&](const PoolBlock* block) {
      return block->userAddress == reinterpret_cast<void*>(own.first);
    });
    ASSERT_NE(buffer, submitted.end());
    EXPECT_EQ(std::vector<PoolBlock*>(buffer + 1, submitted.end()), (std::vector<PoolBlock*>{c, d, c}));
  }
  EXPECT_EQ(contextOf(client_)->chunks->first, nullptr);
  EXPECT_TRUE(hw().streamFaults().empty());
}

TEST_F(ListChunksTest, AForgedCopyWordNamesNothing) {
  ASSERT_TRUE(execute(client_, chain_[0].get()).ok);
  // Another chunk claims the first chunk's copy under an id never given.
  auto forged = makeChunk(7, 5);
  forged->kernelCopy = 0x7FFFFFFF;
  hw().clearLog();
  ASSERT_TRUE(execute(client_, forged.get()).ok);
  EXPECT_EQ(chunkRuns(), (std::vector<DWORD>{7}));
  EXPECT_NE(forged->kernelCopy, 0x7FFFFFFFu);
  ASSERT_TRUE(free(client_, forged.get()).ok);
  ASSERT_TRUE(free(client_, chain_[0].get()).ok);
}

TEST_F(ListChunksTest, HostileChainsAreRefusedOrBounded) {
  // A chunk longer than a bounce block takes.
  auto tooLong = makeChunk(4, 1);
  tooLong->wordCount = 16369;
  hw().clearLog();
  EXPECT_TRUE(execute(client_, tooLong.get()).fault);
  EXPECT_TRUE(chunkRuns().empty());
  EXPECT_TRUE(hw().engineFaults().empty());
  // A chunk that points at itself runs a bounded number of times.
  auto cycle = makeChunk(5, 1);
  cycle->next = cycle.get();
  EXPECT_TRUE(execute(client_, cycle.get()).fault);
  EXPECT_TRUE(free(client_, cycle.get()).fault);
  EXPECT_EQ(cycle->kernelCopy, 0u);
  // A chunk in memory the kernel cannot secure.
  EXPECT_TRUE(execute(client_, reinterpret_cast<ListChunk*>(info().registerBase)).fault);
  EXPECT_TRUE(hw().engineFaults().empty());
}

TEST_F(ListChunksTest, TheChainLimitBoundsEveryWalk) {
  // Under a small limit a chain as long as the limit still runs whole, and
  // a cycle runs exactly that many chunks before it is refused.
  qlp::setLimit("ogl.chunkChain", 3);
  hw().clearLog();
  EXPECT_TRUE(execute(client_, chain_[0].get()).ok);
  EXPECT_EQ(chunkRuns(), (std::vector<DWORD>{1, 2, 3}));
  EXPECT_TRUE(free(client_, chain_[0].get()).ok);
  auto cycle = makeChunk(5, 1);
  cycle->next = cycle.get();
  hw().clearLog();
  EXPECT_TRUE(execute(client_, cycle.get()).fault);
  EXPECT_EQ(chunkRuns(), (std::vector<DWORD>{5, 5, 5}));
  EXPECT_TRUE(free(client_, cycle.get()).fault);
  qlp::resetLimits();
}

TEST_F(ListChunksTest, AnEmptyListAdoptsTheSourcesCopies) {
  ClientContext second;
  attach(second, window_);
  ClientContext third;
  attach(third, window_);
  ASSERT_TRUE(execute(client_, chain_[0].get()).ok);
  // The third context already holds copies of its own.
  auto own = makeChunk(9, 2);
  ASSERT_TRUE(execute(third, own.get()).ok);

  QlShareListsPacket share{};
  share.destinationContext = second.id;
  ASSERT_TRUE(send<QLCMD_SHARE_LISTS>(client_, share).ok);
  EXPECT_EQ(contextOf(second)->chunks, contextOf(client_)->chunks);
  EXPECT_EQ(contextOf(client_)->chunks->references, 2u);
  share.destinationContext = third.id;
  ASSERT_TRUE(send<QLCMD_SHARE_LISTS>(client_, share).ok);
  EXPECT_NE(contextOf(third)->chunks, contextOf(client_)->chunks);
  // Sharing with itself changes nothing.
  share.destinationContext = client_.id;
  ASSERT_TRUE(send<QLCMD_SHARE_LISTS>(client_, share).ok);
  EXPECT_EQ(contextOf(client_)->chunks->references, 2u);

  // The second runs the first's copies; the copies outlive the first.
  ASSERT_TRUE(send<QLCMD_DELETE_CONTEXT>(client_).ok);
  EXPECT_EQ(contextOf(second)->chunks->references, 1u);
  EXPECT_NE(contextOf(second)->chunks->first, nullptr);
}

}  // namespace
}  // namespace qltest
