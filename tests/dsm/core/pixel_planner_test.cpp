// The pixel stage planner: the class words, the bitmap chains and when they
// are planned again, the rules every planned chain of the image list obeys,
// and the runner's scratch images.
#include "core/pixel_planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pixel_harness.h"

namespace dsmtest {
namespace {

TEST(PixelClassTest, EncodesAndDecodesFormatsAndTypes) {
  constexpr GLenum kUntouched = 0xBEEF;
  struct Case {
    DWORD mask;
    GLenum format;
    GLenum type;
  };
  const Case cases[] = {
      {0x200200, GL_BITMAP, GL_UNSIGNED_BYTE},       // the frame buffer without alpha
      {0x2000005, GL_COLOR_INDEX, GL_UNSIGNED_INT},  // the first format in the fixed order wins
      {0x200382, GL_RGB, GL_UNSIGNED_BYTE},
      {0x4000100, GL_RGBA, GL_FLOAT},
      {0x10000000, kUntouched, 0x2A10},  // a type alone leaves the format
      {0x1000, 0x8049, kUntouched},
      {0, kUntouched, kUntouched},
  };
  for (const Case& c : cases) {
    GLenum format = kUntouched;
    GLenum type = kUntouched;
    _qlTalvorDSM_decodePixelMask(c.mask, &format, &type);
    EXPECT_EQ(format, c.format) << std::hex << c.mask;
    EXPECT_EQ(type, c.type) << std::hex << c.mask;
  }
  EXPECT_EQ(_qlTalvorDSM_encodePixelMask(GL_RGBA, GL_UNSIGNED_BYTE), 0x200100u);
  EXPECT_EQ(_qlTalvorDSM_encodePixelMask(GL_COLOR_INDEX, GL_BITMAP), DSM_CLASS_BITMAP);
  EXPECT_EQ(_qlTalvorDSM_encodePixelMask(0x1234, GL_FLOAT), 0x4000000u);
  EXPECT_EQ(_qlTalvorDSM_encodePixelMask(0x1234, 0x1234), 0u);
}

class PixelPlannerTest : public PixelTest {
 protected:
  std::vector<std::string> chain(int index) const {
    std::vector<std::string> names;
    const DsmPixelPipeline& p = record()->pixelPipelines[index];
    for (DWORD i = 0; i < p.stageCount; ++i) names.emplace_back(p.stages[i]->name);
    return names;
  }
  void planBitmap() {
    dsmPlanPixelStages(*record(), &context.di, DSM_PIXEL_BITMAP, GL_COLOR_INDEX, GL_BITMAP);
  }
};

TEST_F(PixelPlannerTest, RegistrationGivesEachPipelineItsLettersAndConditions) {
  const DsmPixelPipeline* p = record()->pixelPipelines;
  EXPECT_EQ(p[DSM_PIXEL_READ].letters, 0x58u);
  EXPECT_EQ(p[DSM_PIXEL_COPY].letters, 0x57u);
  EXPECT_EQ(p[DSM_PIXEL_DRAW].letters, 0x37u);
  EXPECT_EQ(p[DSM_PIXEL_BITMAP].letters, 0x23u);
  // The bitmap records test the unpack state alone, and the classes of the
  // records that write the frame buffer.
  EXPECT_EQ(p[DSM_PIXEL_BITMAP].stateMask, DSM_PIXEL_UNPACK_PLAIN);
  EXPECT_EQ(p[DSM_PIXEL_BITMAP].remfMask, 0xE019u);
  EXPECT_EQ(p[DSM_PIXEL_BITMAP].classMask, DSM_CLASS_BITMAP);
  EXPECT_EQ(p[DSM_PIXEL_DRAW].rmmfMask, 0x20000u);
  for (int i = 0; i < DSM_PIXEL_PIPELINES; ++i) EXPECT_EQ(p[i].stageCount, 0u) << i;
}

TEST_F(PixelPlannerTest, TheBitmapChainFollowsTheUnpackStateAndIsPlannedAgainOnlyWhenItChanges) {
  record()->pixelTargetClass = DSM_CLASS_BITMAP;
  ASSERT_TRUE(dsmPixelPipelineStale(*record(), DSM_PIXEL_BITMAP, DSM_CLASS_BITMAP));
  planBitmap();
  EXPECT_EQ(chain(DSM_PIXEL_BITMAP), std::vector<std::string>{"_qlTalvorDSM_fastBitmap(UFP)"});
  EXPECT_FALSE(dsmPixelPipelineStale(*record(), DSM_PIXEL_BITMAP, DSM_CLASS_BITMAP));
  // State the bitmap records do not test changes nothing.
  record()->remf |= REMF_DEPTH_TEST;
  record()->pixelPathFlags |= DSM_PIXEL_PACK_PLAIN;
  EXPECT_FALSE(dsmPixelPipelineStale(*record(), DSM_PIXEL_BITMAP, DSM_CLASS_BITMAP));

  // LSB-first or byte swapping in the unpack state.
  record()->pixelPathFlags &= ~DSM_PIXEL_UNPACK_PLAIN;
  EXPECT_TRUE(dsmPixelPipelineStale(*record(), DSM_PIXEL_BITMAP, DSM_CLASS_BITMAP));
  planBitmap();
  EXPECT_EQ(chain(DSM_PIXEL_BITMAP),
            (std::vector<std::string>{"_qlDSM_bitmapRasterizer(U)", "hw_bitmap(FP)"}));
  EXPECT_FALSE(dsmPixelPipelineStale(*record(), DSM_PIXEL_BITMAP, DSM_CLASS_BITMAP));
  record()->remf |= REMF_FOG;
  EXPECT_TRUE(dsmPixelPipelineStale(*record(), DSM_PIXEL_BITMAP, DSM_CLASS_BITMAP));
  EXPECT_TRUE(errors().empty());
}

TEST_F(PixelPlannerTest, APlanningWithoutAChainRecordsOutOfMemoryAndLeavesNoStages) {
  // With split reads the copy's drawing side is the float transfer, which
  // takes nothing the frame-buffer read gives.
  record()->pixelPathFlags |= DSM_PIXEL_READ_SPLIT;
  dsmPlanPixelStages(*record(), &context.di, DSM_PIXEL_COPY, GL_RGBA, GL_UNSIGNED_BYTE);
  const DsmPixelPipeline& p = record()->pixelPipelines[DSM_PIXEL_COPY];
  EXPECT_EQ(p.stageCount, 0u);
  EXPECT_EQ(p.stages[0], nullptr);
  EXPECT_EQ(errors(), std::vector<GLenum>{GL_OUT_OF_MEMORY});
  // The snapshots are taken, so the same state does not plan again.
  EXPECT_FALSE(dsmPixelPipelineStale(*record(), DSM_PIXEL_COPY, record()->pixelTargetClass));
}

// Every chain the planner gives for the read, copy and draw pipelines covers
// the pipeline's letters once, with stages whose conditions hold and whose
// neighbours' classes meet; otherwise planning fails.
TEST_F(PixelPlannerTest, EveryImageChainCoversItsLettersOnceWithMatchingNeighbours) {
  const GLenum formats[] = {GL_COLOR_INDEX, GL_STENCIL_INDEX, GL_DEPTH_COMPONENT, GL_RED, GL_ALPHA,
                            GL_RGB,         GL_RGBA,          GL_LUMINANCE,       GL_LUMINANCE_ALPHA, 0x80E1};
  const GLenum types[] = {GL_BITMAP, GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT,
                          GL_FLOAT};
  const DWORD flagSets[] = {0, DSM_PIXEL_UNPACK_PLAIN | DSM_PIXEL_PACK_PLAIN, DSM_PIXEL_READ_SPLIT,
                            DSM_PIXEL_PACK_PLAIN | DSM_PIXEL_STORE_OTHER};
  const DWORD remfSets[] = {0, REMF_TEXTURE_2D, REMF_FOG | REMF_BLEND};
  const DWORD rmmfSets[] = {0, RMMF_FB_SIMPLE_WRITE};
  const DWORD targets[] = {DSM_CLASS_FB_RGB, DSM_CLASS_FB_RGBA, DSM_CLASS_FB_INDEX};
  int planned = 0;
  int failed = 0;
  for (int index : {DSM_PIXEL_READ, DSM_PIXEL_COPY, DSM_PIXEL_DRAW}) {
    for (DWORD target : targets) {
      for (DWORD flags : flagSets) {
        for (DWORD remf : remfSets) {
          for (DWORD rmmf : rmmfSets) {
            for (GLenum format : formats) {
              for (GLenum type : types) {
                record()->pixelTargetClass = target;
                record()->pixelPathFlags = flags;
                record()->remf = remf;
                record()->rmmf = rmmf;
                errors().clear();
                dsmPlanPixelStages(*record(), &context.di, index, format, type);
                const DsmPixelPipeline& p = record()->pixelPipelines[index];
                const std::string where = std::to_string(index) + " " + std::to_string(format) + " " +
                                          std::to_string(type) + " flags " + std::to_string(flags);
                if (p.stageCount == 0) {
                  ++failed;
                  EXPECT_EQ(errors(), std::vector<GLenum>{GL_OUT_OF_MEMORY}) << where;
                  continue;
                }
                ++planned;
                EXPECT_TRUE(errors().empty()) << where;
                DWORD covered = 0;
                const DWORD state = p.letters | (flags & ~PIXEL_STAGE_LETTERS);
                for (DWORD i = 0; i < p.stageCount; ++i) {
                  const DsmPixelRasterizer& s = *p.stages[i];
                  EXPECT_EQ(covered & s.letters, 0u) << where << " " << s.name;
                  covered |= s.letters;
                  EXPECT_EQ(state & s.stateMask, s.stateValue) << where << " " << s.name;
                  EXPECT_EQ(remf & s.remfMask, s.remfValue) << where << " " << s.name;
                  EXPECT_EQ(rmmf & s.rmmfMask, s.rmmfValue) << where << " " << s.name;
                  if (i + 1 == p.stageCount) continue;
                  const DsmPixelRasterizer& next = *p.stages[i + 1];
                  EXPECT_TRUE(dsmClassMatches(s.formatB, s.formatBMask, next.formatA) ||
                              dsmClassMatches(next.formatA, next.formatAMask, s.formatB))
                      << where << " " << s.name << " then " << next.name;
                }
                EXPECT_EQ(covered, p.letters) << where;
              }
            }
          }
        }
      }
    }
  }
  // The table gives chains for most of the space and none for some of it.
  EXPECT_GT(planned, 0);
  EXPECT_GT(failed, 0);
}

TEST(PixelScratchTest, SizesAScratchImageByItsFormatAndType) {
  struct Case {
    GLenum format;
    GLenum type;
    GLint width;
    GLint pixelBytes;
    GLint rowBytes;
  };
  const Case cases[] = {
      {GL_LUMINANCE, GL_UNSIGNED_BYTE, 5, 3, 16},
      {GL_RGBA, GL_FLOAT, 3, 16, 48},
      {GL_RGB, GL_UNSIGNED_SHORT, 3, 6, 20},
      {GL_RGBA, 0x8056, 3, 2, 8},  // packed texels take no component factor
      {GL_COLOR_INDEX, GL_BITMAP, 9, 1, 12},
      {GL_BITMAP, GL_UNSIGNED_BYTE, 2, 4, 8},
  };
  for (const Case& c : cases) {
    DsmScratchShape shape{};
    ASSERT_TRUE(dsmScratchShape(c.format, c.type, c.width, 2, shape));
    EXPECT_EQ(shape.pixelBytes, c.pixelBytes) << c.format << " " << c.type;
    EXPECT_EQ(shape.rowBytes, c.rowBytes) << c.format << " " << c.type;
    EXPECT_EQ(shape.bytes, 2u * static_cast<unsigned>(c.rowBytes));
  }
  // Sizes are computed in 64 bits: what does not fit the record is refused
  // rather than wrapped to a small block.
  DsmScratchShape shape{};
  EXPECT_FALSE(dsmScratchShape(GL_RGBA, GL_FLOAT, 0x10000000, 1, shape));
  EXPECT_FALSE(dsmScratchShape(GL_RGBA, GL_FLOAT, 0x8000, 0x8000, shape));
}

// Stages of a test chain: each notes the letters it ran with and the images
// it was given.
struct StageCall {
  DWORD letters;
  DsmPixelImage in;
  DsmPixelImage* out;
};
std::vector<StageCall>& stageCalls() {
  static std::vector<StageCall>& calls = *new std::vector<StageCall>;
  return calls;
}
DsmPrivateContext* g_runRecord = nullptr;
INT noteStage(DsmPixelImage* in, DsmPixelImage* out) {
  stageCalls().push_back({g_runRecord->pixelPathFlags & PIXEL_STAGE_LETTERS, *in, out});
  return 1;
}

class PixelRunnerTest : public PixelTest {
 protected:
  void SetUp() override {
    PixelTest::SetUp();
    g_runRecord = record();
    stageCalls().clear();
    DsmPixelPipeline& p = record()->pixelPipelines[DSM_PIXEL_READ];
    p.stageCount = 3;
    p.stages[0] = &get;
    p.stages[1] = &transfer;
    p.stages[2] = &pack;
    in.data = source;
    in.width = 5;
    in.height = 2;
    in.format = GL_LUMINANCE;
    in.type = GL_UNSIGNED_BYTE;
    out.data = destination;
  }

  // G, X and P with the classes of a luminance read into floats.
  DsmPixelRasterizer get{0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, noteStage, "get(G)"};
  DsmPixelRasterizer transfer{0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, noteStage, "transfer(X)"};
  DsmPixelRasterizer pack{0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, noteStage, "pack(P)"};
  BYTE source[64] = {};
  BYTE destination[64] = {};
  DsmPixelImage in{};
  DsmPixelImage out{};
};

TEST_F(PixelRunnerTest, StagesAlternateBetweenTheScratchImagesAndTheLastWritesTheOutput) {
  record()->pixelPathFlags = DSM_PIXEL_PACK_PLAIN | DSM_PIXEL_TRANSFER_ON;
  EXPECT_EQ(dsmRunPixelStages(*record(), &context.di, &in, &out, DSM_PIXEL_READ), 1);
  ASSERT_EQ(stageCalls().size(), 3u);
  EXPECT_EQ(stageCalls()[0].letters, 0x40u);
  EXPECT_EQ(stageCalls()[1].letters, 0x10u);
  EXPECT_EQ(stageCalls()[2].letters, 0x08u);
  EXPECT_EQ(stageCalls()[0].in.data, source);
  // Three stages to run: the first writes scratch 1, the second scratch 0.
  EXPECT_EQ(stageCalls()[1].in.data, record()->pixelScratch[1].block);
  EXPECT_EQ(stageCalls()[2].in.data, record()->pixelScratch[0].block);
  EXPECT_EQ(stageCalls()[2].out, &out);
  EXPECT_EQ(stageCalls()[1].in.pixelBytes, 3);
  EXPECT_EQ(stageCalls()[1].in.rowBytes, 16);
  EXPECT_EQ(record()->pixelScratch[1].size, 32u);
  EXPECT_EQ(record()->pixelPathFlags, DSM_PIXEL_PACK_PLAIN | DSM_PIXEL_TRANSFER_ON);
  EXPECT_TRUE(errors().empty());

  // A larger image grows the blocks; a smaller one keeps them.
  stageCalls().clear();
  in.width = 40;
  dsmRunPixelStages(*record(), &context.di, &in, &out, DSM_PIXEL_READ);
  EXPECT_EQ(record()->pixelScratch[1].size, 2u * 120u);
  void* grown = record()->pixelScratch[1].block;
  in.width = 2;
  dsmRunPixelStages(*record(), &context.di, &in, &out, DSM_PIXEL_READ);
  EXPECT_EQ(record()->pixelScratch[1].block, grown);
  EXPECT_EQ(record()->pixelScratch[1].size, 2u * 120u);
}

TEST_F(PixelRunnerTest, AFailedScratchAllocationEndsTheRunWithOutOfMemory) {
  record()->pixelPathFlags = DSM_PIXEL_UNPACK_PLAIN;
  pools.failFrom(0);
  EXPECT_EQ(dsmRunPixelStages(*record(), &context.di, &in, &out, DSM_PIXEL_READ), 0);
  EXPECT_TRUE(stageCalls().empty());
  EXPECT_EQ(errors(), std::vector<GLenum>{GL_OUT_OF_MEMORY});
  EXPECT_EQ(record()->pixelPathFlags, DSM_PIXEL_UNPACK_PLAIN);
}

TEST_F(PixelRunnerTest, AStageWithoutAProcedureEndsTheChainAndTheOneBeforeWritesTheOutput) {
  transfer.proc = nullptr;
  dsmRunPixelStages(*record(), &context.di, &in, &out, DSM_PIXEL_READ);
  ASSERT_EQ(stageCalls().size(), 1u);
  EXPECT_EQ(stageCalls()[0].out, &out);
  EXPECT_EQ(record()->pixelScratch[0].block, nullptr);
  EXPECT_EQ(record()->pixelScratch[1].block, nullptr);
}

}  // namespace
}  // namespace dsmtest
