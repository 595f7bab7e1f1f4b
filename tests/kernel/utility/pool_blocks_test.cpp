// The pool's blocks: where each type comes from, first fit and release of
// exact runs, the reserved pages, the full window, and views of blocks in
// the calling process.
#include <algorithm>
#include <vector>

#include "qlp/kernel.h"
#include "utility_fixture.h"

namespace {

using qltest::UtilityTest;
namespace board = qlp::board;

class PoolBlocksTest : public UtilityTest {
 protected:
  void SetUp() override {
    UtilityTest::SetUp();
    initOrFail();
  }

  // The pool page a block starts at.
  std::uint32_t pageOf(const PoolBlock* block) {
    return static_cast<std::uint32_t>((block->physicalAddress - context().poolPhysical) / 4096);
  }
};

TEST_F(PoolBlocksTest, EachTypeComesFromItsPlace) {
  struct Case {
    ULONG type;
    ULONG bytes;
    std::uint32_t pages;  // 0: refused
    std::uint8_t fenced;
  };
  const Case cases[] = {
      {kPoolBlockGeneral, 4096, 1, 0}, {kPoolBlockGeneral, 4097, 2, 0},      {kPoolBlockWriteBack, 100, 1, 0},
      {kPoolBlockCommand, 1, 1, 1},    {kPoolBlockFixed, 1, 17, 1},          {kPoolBlockFixed, 17 * 4096, 17, 1},
      {kPoolBlockFixed, 17 * 4096 + 1, 0, 0},  // more than a fixed block holds
      {4, 4096, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.bytes << " bytes");
    PoolBlock* block = reinterpret_cast<PoolBlock*>(0x1);
    const LONG result = pool().allocBlock(pool().context, c.type, c.bytes, &block);
    if (c.pages == 0) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(block, reinterpret_cast<PoolBlock*>(0x1));
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(block->type, c.type);
    EXPECT_EQ(block->pages, c.pages);
    EXPECT_EQ(block->fenced, c.fenced);
    EXPECT_EQ(block->fence, 0u);
    EXPECT_EQ(block->inFlight, 0);
    if (c.type == kPoolBlockWriteBack) {
      EXPECT_LT(block->windowOffset, 0x10000u);
      EXPECT_EQ(context().windowTable[block->windowOffset / 4096], block->systemAddress);
    } else if (c.type == kPoolBlockFixed) {
      // The highest free run: it ends with the pool's last page.
      EXPECT_EQ(pageOf(block) + 17, context().poolPages);
    } else {
      EXPECT_GE(pageOf(block), 16u);
      EXPECT_EQ(block->windowOffset, 0u);
    }
    release(block);
  }
  EXPECT_EQ(shutdown(), 0);
  EXPECT_EQ(qlp::kernelAllocations(qltest::kUtilityTag), 0u);
}

// A fixed block takes the highest run of 17 free pages. The cases mark the
// pool's top pages as taken or free, from the lowest up to the last page.
TEST_F(PoolBlocksTest, AFixedBlockTakesTheHighestFreeRunPastTakenPages) {
  struct Stretch {
    bool taken;
    std::uint32_t pages;
  };
  struct Case {
    const char* name;
    std::vector<Stretch> top;
    int start;  // the block's first page among the marked ones; -1: below them
  };
  const Case cases[] = {
      {"all free", {{false, 60}}, 43},
      {"the last page taken", {{false, 59}, {true, 1}}, 42},
      {"a gap of exactly the block at the top", {{false, 42}, {true, 1}, {false, 17}}, 43},
      {"a gap one page short at the top", {{false, 43}, {true, 1}, {false, 16}}, 26},
      {"a longer gap below taken pages", {{false, 20}, {true, 1}, {false, 20}, {true, 19}}, 24},
      {"short gaps between single pages", {{false, 30}, {true, 1}, {false, 16}, {true, 1}, {false, 12}}, 13},
      {"a run at the bottom under taken blocks", {{false, 17}, {true, 43}}, 0},
      {"gaps of one between single pages",
       {{true, 1}, {false, 1}, {true, 1}, {false, 1}, {true, 1}, {false, 1}, {true, 1}, {false, 1}, {true, 52}}, -1},
      {"all taken", {{true, 60}}, -1},
  };
  std::uint8_t** table = context().poolTable;
  const std::uint32_t pages = context().poolPages;
  constexpr std::uint32_t kMarked = 60;
  ASSERT_GT(pages, kMarked + 16 + 17);
  ASSERT_TRUE(std::all_of(table + pages - kMarked, table + pages, [](std::uint8_t* owner) { return owner == nullptr; }));
  std::uint8_t other = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t base = pages - kMarked;
    std::uint32_t at = base;
    for (const Stretch& s : c.top) {
      std::fill(table + at, table + at + s.pages, s.taken ? &other : nullptr);
      at += s.pages;
    }
    ASSERT_EQ(at, pages);
    PoolBlock* block = alloc(kPoolBlockFixed, 1);
    ASSERT_NE(block, nullptr);
    if (c.start >= 0) {
      EXPECT_EQ(pageOf(block), base + static_cast<std::uint32_t>(c.start));
    } else {
      EXPECT_LE(pageOf(block) + 17, base);
    }
    release(block);
    std::fill(table + base, table + pages, nullptr);
  }
}

TEST_F(PoolBlocksTest, FirstFitAndFreeGivesBackExactlyTheRun) {
  PoolBlock* a = alloc(kPoolBlockGeneral, 4096);
  PoolBlock* b = alloc(kPoolBlockGeneral, 2 * 4096);
  PoolBlock* c = alloc(kPoolBlockGeneral, 4096);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(pageOf(b), pageOf(a) + 1);
  EXPECT_EQ(pageOf(c), pageOf(b) + 2);
  std::uint8_t** table = context().poolTable;
  const std::uint32_t bPage = pageOf(b);
  release(b);
  EXPECT_EQ(table[bPage - 1], a->systemAddress);
  EXPECT_EQ(table[bPage], nullptr);
  EXPECT_EQ(table[bPage + 1], nullptr);
  EXPECT_EQ(table[bPage + 2], c->systemAddress);
  // A run of three does not fit in the hole; one of two takes it.
  PoolBlock* three = alloc(kPoolBlockGeneral, 3 * 4096);
  PoolBlock* two = alloc(kPoolBlockGeneral, 2 * 4096);
  ASSERT_TRUE(three && two);
  EXPECT_EQ(pageOf(two), bPage);
  EXPECT_GT(pageOf(three), pageOf(c));
  for (PoolBlock* block : {a, c, three, two}) release(block);

  // A block of no bytes holds no page, though its address is that of the
  // block holding the first general page; freeing it leaves that block's
  // pages taken.
  PoolBlock* empty = alloc(kPoolBlockGeneral, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->pages, 0u);
  const std::uint32_t page = pageOf(empty);
  std::uint8_t* const holder = table[page];
  ASSERT_EQ(holder, empty->systemAddress);
  release(empty);
  EXPECT_EQ(table[page], holder);
}

TEST_F(PoolBlocksTest, GeneralBlocksNeverTakeTheFirstSixteenPagesOrTheLastPage) {
  std::vector<PoolBlock*> blocks;
  while (PoolBlock* block = alloc(kPoolBlockGeneral, 1)) blocks.push_back(block);
  const std::uint32_t last = context().poolPages - 1;
  for (const PoolBlock* block : blocks) {
    ASSERT_GE(pageOf(block), 16u);
    ASSERT_LT(pageOf(block), last);
  }
  std::uint8_t** table = context().poolTable;
  for (std::uint32_t page = 0; page < 16; ++page) EXPECT_EQ(table[page], nullptr);
  EXPECT_EQ(table[last], nullptr);
  // Every general page is taken, and no fixed block fits any more.
  EXPECT_TRUE(std::all_of(table + 16, table + last, [](std::uint8_t* owner) { return owner != nullptr; }));
  EXPECT_EQ(alloc(kPoolBlockFixed, 1), nullptr);
  for (PoolBlock* block : blocks) release(block);
}

TEST_F(PoolBlocksTest, AFullWindowRefusesWriteBackBlocksWhileGeneralOnesGoOn) {
  // The fence block, the manager's bounce block and blocks A and B leave six
  // of the sixteen window pages.
  std::vector<PoolBlock*> blocks;
  while (PoolBlock* block = alloc(kPoolBlockWriteBack, 4096)) blocks.push_back(block);
  EXPECT_EQ(blocks.size(), 6u);
  EXPECT_EQ(alloc(kPoolBlockWriteBack, 1), nullptr);
  PoolBlock* general = alloc(kPoolBlockGeneral, 4096);
  EXPECT_NE(general, nullptr);
  release(general);
  release(blocks.back());
  EXPECT_NE(alloc(kPoolBlockWriteBack, 1), nullptr);
}

TEST_F(PoolBlocksTest, ABlockIsMappedIntoTheCallingProcessOnce) {
  PoolBlock* block = info_.dmaBlocks[kDmaBlockC];
  qlp::setCurrentProcess(321);
  ASSERT_EQ(pool().mapBlockToUser(pool().context, block), 0);
  void* user = block->userAddress;
  ASSERT_NE(user, nullptr);
  auto mapping = board::machine().findMapping(user);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->process, 321u);
  EXPECT_EQ(mapping->physical, block->physicalAddress);
  static_cast<std::uint8_t*>(user)[16 * 4096 - 1] = 0x5A;
  EXPECT_EQ(block->systemAddress[16 * 4096 - 1], 0x5A);

  // A second mapping, from any process, is refused and keeps the first view.
  qlp::setCurrentProcess(322);
  EXPECT_EQ(pool().mapBlockToUser(pool().context, block), 1);
  qlp::setCurrentProcess(321);
  EXPECT_EQ(pool().mapBlockToUser(pool().context, block), 1);
  EXPECT_EQ(block->userAddress, user);
  EXPECT_TRUE(board::machine().findMapping(user));

  EXPECT_EQ(pool().unmapBlockFromUser(pool().context, block), 0);
  EXPECT_EQ(block->userAddress, nullptr);
  EXPECT_FALSE(board::machine().findMapping(user));
  ASSERT_EQ(pool().mapBlockToUser(pool().context, block), 0);
  pool().unmapBlockFromUser(pool().context, block);

  // Memory the miniport does not map: refused, no address kept.
  PoolBlock stray{};
  stray.physicalAddress = 0x1000;
  stray.pages = 1;
  EXPECT_EQ(pool().mapBlockToUser(pool().context, &stray), 1);
  EXPECT_EQ(stray.userAddress, nullptr);
  qlp::setCurrentProcess(0);
}

}  // namespace
