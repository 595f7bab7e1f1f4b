// The vertex-pipeline record of a context: the settings it reads, the cache
// after a reset, the prebuilt pointer blocks, the stage table and the clip
// scratch.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "core/glob_pools.h"
#include "core/ogl_env.h"
#include "../icd_harness.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_stages.h"
#include "win32/opengl32.h"

namespace {

using icdtest::CountingHeap;

// Starts from an empty settings table and leaves one behind.
class PcmRecord : public icdtest::DriverTest {
 protected:
  void SetUp() override {
    icdtest::DriverTest::SetUp();
    _qlOgl_refillEnvTable();
  }
  void TearDown() override {
    endpoint->clearSettings();
    _qlOgl_refillEnvTable();
    icdtest::DriverTest::TearDown();
  }
};

// The vertex record of each block, as an entry number.
std::vector<int> vertexNumbers(const PcmContext& pcm, const PcmVertexPtrBlock* blocks, int count) {
  std::vector<int> numbers;
  for (int i = 0; i < count; ++i) {
    int number = static_cast<int>(blocks[i].vertex - pcm.vertices);
    // The index names the same entry of the cache arrays.
    EXPECT_EQ(blocks[i].index, static_cast<DWORD>(number)) << "block " << i;
    numbers.push_back(number);
  }
  return numbers;
}

TEST_F(PcmRecord, TheModeComesFromTheVisualAndTheSettings) {
  struct Case {
    const char* lightingSpace;  // null: not set
    const char* dumpVds;        // null: not set
    int isRgba;
    DWORD mode;
  };
  const Case cases[] = {
      {nullptr, nullptr, 1, PCM_MODE_RGBA},
      {nullptr, nullptr, 0, PCM_MODE_COLOR_INDEX},
      {"EC", nullptr, 1, PCM_MODE_RGBA | PCM_MODE_EYE_LIGHTING},
      {"OC", nullptr, 0, PCM_MODE_COLOR_INDEX | PCM_MODE_OBJECT_LIGHTING},
      // Only the exact values choose a space.
      {"ec", nullptr, 1, PCM_MODE_RGBA},
      {"EC ", nullptr, 1, PCM_MODE_RGBA},
      {"ECX", nullptr, 1, PCM_MODE_RGBA},
      // Any value asks for the dump, even "0".
      {nullptr, "0", 1, PCM_MODE_RGBA | PCM_MODE_DUMP},
      {"OC", "yes", 1, PCM_MODE_RGBA | PCM_MODE_OBJECT_LIGHTING | PCM_MODE_DUMP},
  };
  auto pcm = std::make_unique<PcmContext>();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.lightingSpace ? c.lightingSpace : "-") << " / "
                                    << (c.dumpVds ? c.dumpVds : "-") << " / " << c.isRgba);
    endpoint->clearSettings();
    if (c.lightingSpace != nullptr) endpoint->setUserSetting("QLOGL_LIGHTING_SPACE", c.lightingSpace);
    if (c.dumpVds != nullptr) endpoint->setUserSetting("QLOGLINT_DUMP_VDS", c.dumpVds);
    _qlOgl_refillEnvTable();
    pcm->mode = 0xFFFFFFFF;
    pcm->vertexPath = 0;
    _qlPcm_readSettings(pcm.get(), c.isRgba);
    EXPECT_EQ(pcm->mode, c.mode);
    EXPECT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
  }
}

TEST_F(PcmRecord, AColourIndexContextStartsInColourIndexMode) {
  format.iPixelType = PFD_TYPE_COLORINDEX;
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->pcm->mode, PCM_MODE_COLOR_INDEX);
  EXPECT_TRUE(destroy(context));
}

TEST_F(PcmRecord, AResetEmptiesTheCache) {
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  PcmContext& pcm = *context->pcm;
  PcmVertexCache& cache = pcm.vertexCache;
  // A fresh context's cache is reset; so is one that held a primitive.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(pcm.cache, &cache);
    EXPECT_EQ(cache.allGiven, 0xFFFFFFFFu);
    EXPECT_EQ(cache.anyGiven, 0u);
    EXPECT_EQ(cache.primitive, PCM_NO_PRIMITIVE);
    EXPECT_EQ(cache.count, 0u);
    EXPECT_EQ(cache.loopPending, 0u);
    EXPECT_EQ(cache.continued, 0u);
    EXPECT_EQ(cache.open, 0u);
    EXPECT_EQ(cache.ended, 0u);
    for (DWORD capacity : cache.capacity) EXPECT_EQ(capacity, 256u);
    EXPECT_EQ(cache.currentCapacity, 256u);
    for (int entry = 0; entry < PCM_CACHE_ENTRIES; ++entry) EXPECT_EQ(cache.given[entry], 0u) << entry;

    pcm.cache = nullptr;
    cache.allGiven = 0x7;
    cache.anyGiven = 0x3F;
    cache.primitive = GL_TRIANGLE_STRIP;
    cache.count = 200;
    cache.loopPending = cache.continued = cache.open = cache.ended = 1;
    cache.currentCapacity = 17;
    for (DWORD& given : cache.given) given = PCM_GIVEN_XY | PCM_GIVEN_NORMAL;
    cache.capacity[GL_QUADS] = 252;
    _qlPcm_resetCache(&pcm);
  }
  EXPECT_TRUE(destroy(context));
}

TEST_F(PcmRecord, ThePointerBlocksAreBuiltOnce) {
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  const PcmContext& pcm = *context->pcm;

  std::vector<int> sequential = vertexNumbers(pcm, pcm.sequentialBlocks, PCM_CACHE_ENTRIES);
  for (int i = 0; i < PCM_CACHE_ENTRIES; ++i) EXPECT_EQ(sequential[i], i);

  // V1, V0, V2, V0, ..., V254, V0, V255: fan triangle j is blocks 2j to 2j + 2.
  ASSERT_EQ(PCM_FAN_BLOCKS, 509);
  std::vector<int> fan = vertexNumbers(pcm, pcm.fanBlocks, PCM_FAN_BLOCKS);
  for (int k = 0; k < 254; ++k) {
    EXPECT_EQ(fan[2 * k], k + 1) << k;
    EXPECT_EQ(fan[2 * k + 1], 0) << k;
  }
  EXPECT_EQ(fan[508], 255);
  for (int j : {0, 1, 253}) {
    EXPECT_EQ((std::vector<int>{fan[2 * j], fan[2 * j + 1], fan[2 * j + 2]}), (std::vector<int>{j + 1, 0, j + 2}))
        << "fan triangle " << j;
  }

  std::vector<int> quads = vertexNumbers(pcm, pcm.quadStripBlocks, PCM_CACHE_ENTRIES);
  for (int g = 0; g < PCM_CACHE_ENTRIES / 4; ++g) {
    EXPECT_EQ((std::vector<int>(quads.begin() + 4 * g, quads.begin() + 4 * g + 4)),
              (std::vector<int>{4 * g, 4 * g + 1, 4 * g + 3, 4 * g + 2}))
        << "group " << g;
  }
  EXPECT_TRUE(destroy(context));
}

TEST_F(PcmRecord, TheStageTableHoldsEachProcedureInItsSlot) {
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  const PcmContext& pcm = *context->pcm;
  // GL_EXP and GL_EXP2 share a procedure; every other slot has its own.
  EXPECT_EQ(pcm.stageTable.slots[PCM_STAGE_FOG_EXP], pcm.stageTable.slots[PCM_STAGE_FOG_EXP2]);
  std::set<PcmStageProc> distinct;
  for (int slot = 0; slot < PCM_STAGE_SLOTS; ++slot) {
    EXPECT_NE(pcm.stageTable.slots[slot], nullptr) << slot;
    if (slot != PCM_STAGE_FOG_EXP2) {
      EXPECT_TRUE(distinct.insert(pcm.stageTable.slots[slot]).second) << slot;
    }
  }
  EXPECT_EQ(pcm.stageTable.slots[PCM_STAGE_CLIP_COORDS], &_qlPcm_stageClipCoords);
  EXPECT_EQ(pcm.stageTable.slots[PCM_STAGE_DUMP], &_qlPcm_stageDump);
  EXPECT_EQ(pcm.selectProc, &_qlPcm_selectPrimitives);
  EXPECT_EQ(pcm.feedbackProc, &_qlPcm_feedbackPrimitives);
  EXPECT_EQ(distinct.count(pcm.selectProc), 0u);
  EXPECT_EQ(distinct.count(pcm.feedbackProc), 0u);
  EXPECT_TRUE(destroy(context));
}

TEST_F(PcmRecord, TheClipScratchIsABlockOfPoolZero) {
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  const PcmClipScratch scratch = context->pcm->clipScratch;
  ASSERT_NE(scratch.start, nullptr);
  EXPECT_EQ(scratch.cursor, scratch.start);
  EXPECT_EQ(static_cast<std::size_t>(scratch.end - scratch.start), PCM_CLIP_SCRATCH_BYTES);
  EXPECT_EQ(scratch.overflow, 0u);
  EXPECT_EQ(CountingHeap::sizeOf(scratch.start), PCM_CLIP_SCRATCH_BYTES);
  // Room for as many new vertices as a 32-bit build has, and aligned for
  // them.
  EXPECT_GE(PCM_CLIP_SCRATCH_BYTES, 3528u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(scratch.start) % alignof(std::max_align_t), 0u);

  bool tracked = false;
  for (GlobPoolNode* node = context->glob->pools->pool0; node != nullptr; node = node->next) {
    tracked = tracked || node->block == scratch.start;
  }
  EXPECT_TRUE(tracked);
  // It goes with the context.
  EXPECT_TRUE(destroy(context));
  std::vector<void*> frees = CountingHeap::frees();
  EXPECT_NE(std::find(frees.begin(), frees.end(), static_cast<void*>(scratch.start)), frees.end());
}

}  // namespace
