// A context on the software vertex path whose batches go through the
// runner as every batch does, with each stage of the stage table wrapped so
// that a test sees what the batch produced: the first stage's answer, the
// stages that ran, the processed vertices after the last stage and the
// transformed current normal. Every batch is run as if it lay inside the
// view volume.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "pcm_cache_fixture.h"
#include "pipeline/pcm_hand_off.h"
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

// The procedures the stage table holds before the fixture wraps them.
inline std::array<PcmStageProc, PCM_STAGE_SLOTS>& unwrappedStages() {
  static std::array<PcmStageProc, PCM_STAGE_SLOTS> procs{};
  return procs;
}
inline DWORD& handedOver() {
  static DWORD count = 0;
  return count;
}

// A stage of the table as the fixture installs it: the stage itself, then
// what the test keeps of the batch (after the attribute copy, which ends
// every per-vertex group, the slots the test asks for run too).
template <int Slot>
int recordedStage(DWORD vertexCount, PcmVertexPtrBlock* blocks, DWORD primitiveCount, PcmPipelineRun* run) {
  const PcmStageProc proc = unwrappedStages()[Slot];
  const int result = proc(vertexCount, blocks, primitiveCount, run);
  if (stageRuns().empty()) return result;
  StageRun& kept = stageRuns().back();
  kept.procs.push_back(proc);
  if (Slot == PCM_STAGE_COPY_ATTRIBUTES) {
    for (int slot : extraSlots()) unwrappedStages()[slot](vertexCount, blocks, primitiveCount, run);
  }
  const PcmContext* pcm = run->pcm;
  kept.vertices.assign(pcm->vertices, pcm->vertices + handedOver());
  std::memcpy(kept.currentEyeNormal, pcm->currentEyeNormal, sizeof kept.currentEyeNormal);
  if (Slot <= PCM_STAGE_CLIP_COORDS_PLANES_PROJECTIVE) {
    // The answer is kept; the batch goes on as if wholly inside, so that
    // every stage's values can be read whatever the coordinates (the clip
    // stages have tests of their own).
    kept.firstResult = result;
    if (result == 2 || result == 3) return 1;
  }
  return result;
}

template <int... Slots>
void wrapStages(PcmStageTable& table, std::integer_sequence<int, Slots...>) {
  ((unwrappedStages()[Slots] = table.slots[Slots], table.slots[Slots] = &recordedStage<Slots>), ...);
}

// At each hand-off, a new run record for the batch.
inline void beginStageRun(IcdContext* context, const PcmVertexCache& cache) {
  PcmContext* pcm = context->pcm;
  std::memset(pcm->vertices, 0, sizeof pcm->vertices);
  std::memset(pcm->currentEyeNormal, 0, sizeof pcm->currentEyeNormal);
  handedOver() = cache.count;
  StageRun kept;
  kept.primitive = cache.primitive;
  kept.fastLighting = _qlPcm_fastLighting(pcm);
  stageRuns().push_back(std::move(kept));
}

class StageTest : public PcmTest {
 protected:
  void SetUp() override {
    PcmTest::SetUp();
    ASSERT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
    stageRuns().clear();
    extraSlots().clear();
    wrapCurrentContext();
    _qlPcm_observeHandOff(&beginStageRun);
  }
  void TearDown() override {
    _qlPcm_observeHandOff(nullptr);
    stageRuns().clear();
    extraSlots().clear();
    PcmTest::TearDown();
  }

  // The fixture's context replaced by a fresh one of the format changed so,
  // its stages wrapped as the first context's are.
  void recreate(const std::function<void(PIXELFORMATDESCRIPTOR&)>& change) {
    ASSERT_NO_FATAL_FAILURE(PcmTest::recreate(change));
    ASSERT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
    wrapCurrentContext();
  }

  // The one run the calls gave; a run whose vertices were handed over went
  // through the wrapped stages, so that what a test compares was recorded.
  StageRun only() {
    EXPECT_EQ(stageRuns().size(), 1u);
    StageRun run = stageRuns().empty() ? StageRun{} : stageRuns().back();
    stageRuns().clear();
    EXPECT_FALSE(run.procs.empty()) << "no wrapped stage ran for the batch";
    EXPECT_EQ(run.vertices.size(), handedOver()) << "the batch's vertices were not recorded";
    return run;
  }
  // The current context's stage table wrapped, and its pipeline built again
  // from it.
  void wrapCurrentContext() {
    wrapStages(pcm->stageTable, std::make_integer_sequence<int, PCM_STAGE_SLOTS>{});
    std::memset(&pcm->pipelineKey, 0xFF, sizeof pcm->pipelineKey);
    _qlPcm_markAllDirty(context);
    _qlPcm_validate(context);
    module().clear();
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
