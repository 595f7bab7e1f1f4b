// The texture-handle table: buckets shared by handles 4,096 apart, node
// blocks of 256, the free list, and the first make-current of a second
// context leaving the first context's nodes alone.
#include "texture/texture_handles.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/dsm_harness.h"

namespace {

int g_blocksTaken = 0;
int g_blocksAllowed = 0;

// The heap, counting blocks; fails past the allowance.
void* countingHeap(std::size_t bytes) {
  if (g_blocksTaken >= g_blocksAllowed) return nullptr;
  ++g_blocksTaken;
  return std::malloc(bytes);
}

class TextureHandlesTest : public ::testing::Test {
 public:
  void SetUp() override {
    g_blocksTaken = 0;
    g_blocksAllowed = 8;
  }
  void TearDown() override { dsmFreeTextureTable(table); }

  DsmTextureTable table{{}, nullptr, nullptr, &countingHeap};
};

TEST_F(TextureHandlesTest, HandlesSharingABucketAreToldApartByTheWholeHandle) {
  const INT_PTR a = 0x10010;
  const INT_PTR b = a + 4096;
  const INT_PTR c = a + 3 * 4096;
  DsmTextureHandle* na = dsmAddTextureHandle(table, a);
  DsmTextureHandle* nb = dsmAddTextureHandle(table, b);
  DsmTextureHandle* nc = dsmAddTextureHandle(table, c);
  ASSERT_NE(na, nullptr);
  ASSERT_NE(nb, nullptr);
  ASSERT_NE(nc, nullptr);
  EXPECT_NE(na, nb);
  EXPECT_EQ(table.buckets[0x010], nc);  // the newest at the head
  na->slot = 0x11;
  nb->slot = 0x22;
  nc->slot = 0x33;
  EXPECT_EQ(dsmAddTextureHandle(table, b), nb);  // the existing node
  EXPECT_EQ(dsmFindTextureHandle(table, a + 2 * 4096), nullptr);

  // Released from the middle of the bucket, the others stay found.
  EXPECT_EQ(dsmReleaseTextureHandle(table, b), 0x22);
  EXPECT_EQ(dsmFindTextureHandle(table, b), nullptr);
  EXPECT_EQ(dsmFindTextureHandle(table, a), na);
  EXPECT_EQ(dsmFindTextureHandle(table, c), nc);
  EXPECT_EQ(dsmReleaseTextureHandle(table, b), -1);
}

TEST_F(TextureHandlesTest, NodesComeInBlocksOf256AndGoBackToTheFreeList) {
  for (INT_PTR h = 1; h <= 256; ++h) ASSERT_NE(dsmAddTextureHandle(table, h * 8), nullptr);
  EXPECT_EQ(g_blocksTaken, 1);
  EXPECT_EQ(table.freeNodes, nullptr);

  DsmTextureHandle* node257 = dsmAddTextureHandle(table, 257 * 8);
  ASSERT_NE(node257, nullptr);
  EXPECT_EQ(g_blocksTaken, 2);
  EXPECT_EQ(node257, &table.blocks->nodes[0]);
  EXPECT_EQ(node257->slot, -1);
  EXPECT_EQ(node257->flags, 0u);

  // A released node is the next one given, with no block taken.
  DsmTextureHandle* node5 = dsmFindTextureHandle(table, 5 * 8);
  node5->slot = 0x45;
  node5->flags = QL_TEXTURE_NODE_IN_USE | QL_TEXTURE_NODE_TILED;
  EXPECT_EQ(dsmReleaseTextureHandle(table, 5 * 8), 0x45);
  DsmTextureHandle* fresh = dsmAddTextureHandle(table, 9999 * 8);
  EXPECT_EQ(fresh, node5);
  EXPECT_EQ(fresh->handle, 9999 * 8);
  EXPECT_EQ(fresh->slot, -1);
  EXPECT_EQ(fresh->flags & ~QL_TEXTURE_NODE_GENERATION, 0u);
  EXPECT_EQ(fresh->flags & QL_TEXTURE_NODE_GENERATION, QL_TEXTURE_NODE_GENERATION_STEP) << "one generation on";
  EXPECT_EQ(g_blocksTaken, 2);
}

TEST_F(TextureHandlesTest, NoHandleAndNoMemoryGiveNoNode) {
  EXPECT_EQ(dsmAddTextureHandle(table, -1), nullptr);
  EXPECT_EQ(dsmFindTextureHandle(table, -1), nullptr);
  EXPECT_EQ(dsmReleaseTextureHandle(table, -1), -1);
  EXPECT_EQ(table.blocks, nullptr);

  g_blocksAllowed = 0;
  EXPECT_EQ(dsmAddTextureHandle(table, 0x40), nullptr);
  EXPECT_EQ(dsmFindTextureHandle(table, 0x40), nullptr);
}

// Two contexts of one process: each first make-current clears that
// context's remembered nodes only; the table keeps every context's nodes.
class TextureMemoryInitTest : public dsmtest::DsmTest {
 public:
  void SetUp() override {
    DsmTest::SetUp();
    previous_ = dsmUseTextureTable(&table);
  }
  void TearDown() override {
    dsmUseTextureTable(previous_);
    dsmFreeTextureTable(table);
    DsmTest::TearDown();
  }

  DsmTextureTable table{{}, nullptr, nullptr, &std::malloc};

 private:
  DsmTextureTable* previous_ = nullptr;
};

TEST_F(TextureMemoryInitTest, ASecondContextKeepsTheFirstContextsNodes) {
  dsmtest::TestContext second;
  second.record->kernelContext = 0x78;

  EXPECT_EQ(_qlTalvorDSM_initTextureMemory(), 0);
  DsmTextureHandle* node = _qlTalvorDSM_addTextureHandle(0x5000);
  ASSERT_NE(node, nullptr);
  node->slot = 0x23;
  record()->residentTexture = node;
  record()->unused4BD4 = 7;
  second.record->residentTexture = node;
  second.record->unused4BD4 = 7;

  makeCurrent(&second);
  EXPECT_EQ(_qlTalvorDSM_initTextureMemory(), 0);
  EXPECT_EQ(second.record->residentTexture, nullptr);
  EXPECT_EQ(second.record->unused4BD4, 0u);
  EXPECT_EQ(record()->residentTexture, node);
  EXPECT_EQ(record()->unused4BD4, 7u);
  EXPECT_EQ(_qlTalvorDSM_findTextureHandle(0x5000), node);
  EXPECT_EQ(node->slot, 0x23);
}

}  // namespace
