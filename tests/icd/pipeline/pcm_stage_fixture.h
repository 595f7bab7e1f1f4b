// A context on the software vertex path whose hand-offs run the stage
// groups validation installed (first, per-vertex, then post; the clip group
// is left out) over the cache's sequential blocks, with a run record and one
// header, and keep what each run produced: the first stage's answer, the
// processed vertices and the transformed current normal.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pcm_cache_fixture.h"
#include "pipeline/pcm_stages.h"

namespace pcmtest {

struct StageRun {
  int firstResult = 0;
  DWORD primitive = 0;
  std::vector<PcmVertex> vertices;
  GLfloat currentEyeNormal[3] = {};
  bool fastLighting = false;  // the RGBA lighting stage's fast form serves the batch
  std::vector<PcmStageProc> procs;  // the stages that ran, in order
};

inline std::vector<StageRun>& stageRuns() {
  static std::vector<StageRun>& kept = *new std::vector<StageRun>;
  return kept;
}
// Slots run after the per-vertex group, for the stages a test calls by
// itself.
inline std::vector<int>& extraSlots() {
  static std::vector<int>& kept = *new std::vector<int>;
  return kept;
}

inline void runInstalledGroups(IcdContext* context, const PcmVertexCache& cache) {
  PcmContext* pcm = context->pcm;
  const DWORD count = cache.count;
  std::memset(pcm->vertices, 0, sizeof pcm->vertices);
  std::memset(pcm->currentEyeNormal, 0, sizeof pcm->currentEyeNormal);
  PcmPrimHeader& header = pcm->primHeaders[0];
  header = PcmPrimHeader{pcm->sequentialBlocks, count, cache.primitive, PCM_PRIM_KIND_OF_MODE[cache.primitive], 0};
  // The vertex data the batch adds to the base, as the hand-off forms it.
  const DWORD any = cache.anyGiven;
  DWORD data = pcm->baseVertexData;
  if ((any & (PCM_GIVEN_RGB | PCM_GIVEN_ALPHA)) != 0 && (pcm->mode & PCM_MODE_RGBA) != 0) {
    data |= VDF_RGBA_PER_VERTEX;
  } else if ((any & PCM_GIVEN_INDEX) != 0 && (pcm->mode & PCM_MODE_COLOR_INDEX) != 0) {
    data |= VDF_INDEX_PER_VERTEX;
  }
  if ((any & PCM_GIVEN_EDGE_FLAG) != 0 && (header.flags & PCM_PRIM_POLYGONAL) != 0) data |= VDF_EDGE_FLAG_PER_VERTEX;
  if ((any & PCM_GIVEN_W) != 0 && (pcm->features & PCM_FEATURE_TEXCOORDS) != 0) data |= VDF_W_RECIPROCAL_PER_VERTEX;
  pcm->vertexData = data;
  pcm->addedVertexData = data & ~pcm->baseVertexData;
  PcmPipelineRun run{};
  run.header = &header;
  run.pcm = pcm;
  run.icd = context;
  run.runPrimitives = 1;
  run.runVertices = count;
  run.facing = PCM_FACING_FRONT;
  pcm->mode |= PCM_MODE_FRONT_RUN;
  run.primitiveMode = cache.primitive;

  StageRun kept;
  kept.primitive = cache.primitive;
  kept.fastLighting = _qlPcm_fastLighting(pcm);
  const PcmPipeline& pipeline = pcm->pipeline;
  auto call = [&](PcmStageProc proc) {
    kept.procs.push_back(proc);
    return proc(count, pcm->sequentialBlocks, 1, &run);
  };
  DWORD k = 0;
  for (DWORD i = 0; i < pipeline.counts[PCM_GROUP_FIRST]; ++i) kept.firstResult = call(pipeline.procs[k++]);
  // The facing stage's run decides the face the later stages light, as the
  // runner's split into runs does.
  for (DWORD i = 0; i < pipeline.counts[PCM_GROUP_PER_VERTEX]; ++i) {
    const PcmStageProc proc = pipeline.procs[k++];
    const int result = call(proc);
    if (proc == pcm->stageTable.slots[PCM_STAGE_FACING] || proc == pcm->stageTable.slots[PCM_STAGE_FACING_PROJECTIVE]) {
      pcm->mode = result > 0 ? pcm->mode | PCM_MODE_FRONT_RUN : pcm->mode & ~PCM_MODE_FRONT_RUN;
    }
  }
  for (int slot : extraSlots()) call(pcm->stageTable.slots[slot]);
  k += pipeline.counts[PCM_GROUP_CLIP];
  for (DWORD i = 0; i < pipeline.counts[PCM_GROUP_POST]; ++i) call(pipeline.procs[k++]);
  kept.vertices.assign(pcm->vertices, pcm->vertices + count);
  std::memcpy(kept.currentEyeNormal, pcm->currentEyeNormal, sizeof kept.currentEyeNormal);
  stageRuns().push_back(std::move(kept));
}

class StageTest : public PcmTest {
 protected:
  void SetUp() override {
    PcmTest::SetUp();
    ASSERT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
    stageRuns().clear();
    extraSlots().clear();
    _qlPcm_observeHandOff(&runInstalledGroups);
  }
  void TearDown() override {
    _qlPcm_observeHandOff(nullptr);
    stageRuns().clear();
    extraSlots().clear();
    PcmTest::TearDown();
  }

  // The one run the calls gave.
  StageRun only() {
    EXPECT_EQ(stageRuns().size(), 1u);
    StageRun run = stageRuns().empty() ? StageRun{} : stageRuns().back();
    stageRuns().clear();
    return run;
  }
  // Whether the installed pipeline holds the slot's procedure.
  bool installed(int slot) const {
    const PcmPipeline& p = pcm->pipeline;
    const DWORD total = p.counts[0] + p.counts[1] + p.counts[2] + p.counts[3];
    for (DWORD i = 0; i < total; ++i) {
      if (p.procs[i] == pcm->stageTable.slots[slot]) return true;
    }
    return false;
  }
};

// M · p in double, rounded once: the reference of the transform forms.
inline void referencePoint(const GLfloat* m, const double* p, GLfloat* out) {
  for (int r = 0; r < 4; ++r) {
    out[r] = static_cast<GLfloat>(m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3]);
  }
}

}  // namespace pcmtest
