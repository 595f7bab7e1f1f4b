// The runner: drives the validated pipeline over a batch. The first group
// transforms and classifies the whole batch; the facing stage cuts it into
// runs of one facing (culled runs are skipped); the per-vertex group works
// on each run; the clip group cuts a run further into sub-runs that pass,
// are dropped or were clipped; the post group finishes each; and each goes
// to its output: the device module's rasterizer slot for its type and
// facing, the selection output or the feedback output.
#include <optional>

#include "core/icd_internal.h"
#include "core/ogl_tex_objects.h"
#include "pipeline/pcm_hand_off.h"
#include "pipeline/pcm_immediate.h"
#include "pipeline/pcm_stages.h"

namespace {

// The procedures of one group, [begin, end).
struct Group {
  PcmStageProc* begin;
  PcmStageProc* end;
};

// Calls a group's stages with the same arguments; -1 when one abandons the
// batch, else 0.
int runGroup(Group group, DWORD vertexCount, PcmVertexPtrBlock* blocks, DWORD primitiveCount,
             PcmPipelineRun& run) {
  for (PcmStageProc* proc = group.begin; proc != group.end; ++proc) {
    run.cursor = proc + 1;
    if ((*proc)(vertexCount, blocks, primitiveCount, &run) == -1) return -1;
  }
  return 0;
}

// Hands a run or sub-run to its output.
void output(DWORD vertexCount, PcmVertexPtrBlock* blocks, DWORD primitiveCount, PcmPipelineRun& run) {
  PcmContext* pcm = run.pcm;
  if ((pcm->mode & PCM_MODE_RENDER) != 0) {
    DsmPublicContext* device = run.icd->dsmPublic;
    const DWORD type = run.header->mode;
    // The rasterizer may sample the current texture's levels, which another
    // context of the group may be giving a new image meanwhile.
    std::optional<OglTextureGroupLock> textures;
    if (run.icd->ogl->currentTexture != nullptr) textures.emplace(run.icd->ogl);
    device->rasterSetup(static_cast<INT>(type), &pcm->vertexData);
    DsmRasterizeProc slot =
        run.facing == PCM_FACING_FRONT ? device->rasterizeFront[type] : device->rasterizeBack[type];
    slot(static_cast<INT>(vertexCount), blocks, static_cast<INT>(primitiveCount), &run);
  } else if ((pcm->primitiveState & PCM_PRIMSTATE_SELECT) != 0) {
    run.selectProc(vertexCount, blocks, primitiveCount, &run);
  } else if ((pcm->primitiveState & PCM_PRIMSTATE_FEEDBACK) != 0 && (pcm->mode & PCM_MODE_RASTER_POS) == 0) {
    run.feedbackProc(vertexCount, blocks, primitiveCount, &run);
  }
}

// Puts back what a batch changes for its runs, on every way out: the fan's
// first block, the vertex-data word and the clip scratch.
class BatchRestore {
 public:
  BatchRestore(PcmPipelineRun& run, PcmVertexPtrBlock*& blocks) : run_(run), blocks_(blocks) {}
  BatchRestore(const BatchRestore&) = delete;
  BatchRestore& operator=(const BatchRestore&) = delete;
  ~BatchRestore() {
    restoreHub();
    run_.pcm->vertexData = run_.savedVertexData;
    _qlPcm_scratchReset(run_.pcm);
  }
  // The fan's hub in the first block, for the run's per-vertex stages.
  void swapHub() {
    if (run_.primitiveMode != GL_TRIANGLE_FAN || run_.fanHubSwapped != 0) return;
    run_.savedHubVertex = blocks_[0].vertex;
    blocks_[0].vertex = &run_.pcm->vertices[0];
    run_.fanHubSwapped = 1;
  }
  void restoreHub() {
    if (run_.fanHubSwapped == 0) return;
    blocks_[0].vertex = run_.savedHubVertex;
    run_.fanHubSwapped = 0;
  }
  // Past a run or sub-run: the hub back, the blocks on by the advance, the
  // hub's inputs into the entry the next run starts with.
  void advance(DWORD by) {
    restoreHub();
    blocks_ += by;
    if (run_.primitiveMode == GL_TRIANGLE_FAN) _qlPcm_copyFanCentre(run_.icd, blocks_[0].index);
  }

 private:
  PcmPipelineRun& run_;
  PcmVertexPtrBlock*& blocks_;
};

}  // namespace

void _qlPcm_runVertexCount(DWORD n, DWORD type, DWORD* vertexCount, DWORD* advance) {
  switch (type) {
    case GL_TRIANGLES: *vertexCount = *advance = 3 * n; break;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
      *vertexCount = n + 2;
      *advance = n;
      break;
    case GL_QUADS: *vertexCount = *advance = 4 * n; break;
    case GL_QUAD_STRIP:
      *vertexCount = 2 * n + 2;
      *advance = 2 * n;
      break;
    default: *advance = *vertexCount; break;
  }
}

void _qlPcm_runPipeline(DWORD vertexCount, PcmVertexPtrBlock* blocks, DWORD primitiveCount,
                        PcmPrimHeader** headers) {
  IcdContext* icd = _qlGlob_currentContext();
  PcmContext* pcm = icd->pcm;
  PcmPipeline& pipeline = pcm->pipeline;
  PcmStageProc* procs = pipeline.procs;
  const Group first{procs, procs + pipeline.counts[PCM_GROUP_FIRST]};
  const Group perVertex{first.end, first.end + pipeline.counts[PCM_GROUP_PER_VERTEX]};
  const Group clip{perVertex.end, perVertex.end + pipeline.counts[PCM_GROUP_CLIP]};
  const Group post{clip.end, clip.end + pipeline.counts[PCM_GROUP_POST]};

  PcmPipelineRun run{};
  run.header = *headers;
  run.pcm = pcm;
  run.icd = icd;
  run.facing = PCM_FACING_FRONT;
  run.primitiveMode = run.header->mode;
  run.savedVertexData = pcm->vertexData;
  run.selectProc = pcm->selectProc;
  run.feedbackProc = pcm->feedbackProc;
  run.perVertexCursor = perVertex.begin;
  run.clipCursor = clip.begin;
  run.runVertices = vertexCount;
  run.runPrimitives = primitiveCount;
  BatchRestore restore(run, blocks);

  // The first group: 2 (or -1) rejects the batch, 3 asks for clipping.
  bool stopped = false;
  bool clipping = false;
  for (PcmStageProc* proc = first.begin; proc != first.end && !stopped; ++proc) {
    run.cursor = proc + 1;
    const int result = (*proc)(vertexCount, blocks, primitiveCount, &run);
    if (result == -1 || result == 2) stopped = true;
    if (result == 3) clipping = true;
  }
  if ((pcm->mode & PCM_MODE_RASTER_POS_DEVICE) != 0) {
    icd->dsmPublic->finishRasterPos();
    pcm->mode &= ~PCM_MODE_RASTER_POS_DEVICE;
  }
  clipping = clipping && clip.begin != clip.end;
  if (stopped) {
    if ((pcm->mode & PCM_MODE_RASTER_POS) != 0) icd->ogl->current.rasterPosValid = 0;
    return;
  }

  const DWORD type = run.primitiveMode;
  const bool split = (run.header->flags & PCM_PRIM_POLYGONAL) != 0 && (pcm->features & PCM_FEATURE_FACING) != 0 &&
                     perVertex.begin != perVertex.end;
  DWORD remainingVertices = vertexCount;
  DWORD remaining = primitiveCount;
  while (remaining > 0) {
    restore.swapHub();
    DWORD n = remaining;
    DWORD runVertices = remainingVertices;
    DWORD advance = remainingVertices;
    PcmStageProc* from = perVertex.begin;
    if (split) {
      run.cursor = perVertex.begin + 1;
      const int result = (*perVertex.begin)(remainingVertices, blocks, remaining, &run);
      // Here -1 is one back-facing primitive, not an abandoned batch.
      run.facing = result > 0 ? PCM_FACING_FRONT : PCM_FACING_BACK;
      n = static_cast<DWORD>(result > 0 ? result : -result);
      if (n == 0 || n > remaining) n = remaining;  // a facing stage always answers at least one primitive
      _qlPcm_runVertexCount(n, type, &runVertices, &advance);
      remainingVertices -= advance;
      remaining -= n;
      const DWORD culled = run.facing == PCM_FACING_FRONT ? PCM_FEATURE_CULL_FRONT : PCM_FEATURE_CULL_BACK;
      if ((pcm->features & culled) != 0) {
        restore.advance(advance);
        run.header += n;
        continue;
      }
      from = perVertex.begin + 1;
    } else {
      run.facing = PCM_FACING_FRONT;
      if (perVertex.begin != perVertex.end) from = perVertex.begin + 1;
      remainingVertices = 0;
      remaining = 0;
    }
    run.runVertices = runVertices;
    run.runPrimitives = n;
    if (run.facing == PCM_FACING_FRONT) {
      pcm->mode |= PCM_MODE_FRONT_RUN;
    } else {
      pcm->mode &= ~PCM_MODE_FRONT_RUN;
    }
    if (runGroup(Group{from, perVertex.end}, runVertices, blocks, n, run) == -1) return;

    if (!clipping) {
      if (runGroup(post, runVertices, blocks, n, run) == -1) return;
      output(runVertices, blocks, n, run);
      if (remaining > 0) restore.advance(advance);
      run.header += n;
      continue;
    }
    // Sub-runs as the clip group finds them.
    const DWORD runStartData = pcm->vertexData;
    for (DWORD k = 0; k < n;) {
      // Every sub-run of a fan starts at the hub again: the post group
      // works on the vertices the sub-run uses.
      restore.swapHub();
      if (runGroup(clip, runVertices, blocks, n - k, run) == -1) return;
      const std::int32_t result = run.header->clipResult;
      DWORD m = result > 0 ? static_cast<DWORD>(result) : result == 0 ? 1 : static_cast<DWORD>(-result);
      if (m > n - k) m = n - k;
      DWORD subVertices = runVertices;
      DWORD subAdvance = runVertices;
      _qlPcm_runVertexCount(m, type, &subVertices, &subAdvance);
      if (result >= 0) {
        DWORD drawVertices = subVertices;
        PcmVertexPtrBlock* drawBlocks = blocks;
        if (result == 0) {
          drawVertices = run.header->numVertices;
          drawBlocks = run.header->blocks;
        }
        run.runVertices = drawVertices;
        run.runPrimitives = m;
        if (runGroup(post, drawVertices, drawBlocks, m, run) == -1) return;
        output(drawVertices, drawBlocks, m, run);
      }
      pcm->vertexData = runStartData;
      restore.advance(subAdvance);
      _qlPcm_scratchReset(pcm);
      k += m;
      run.header += m;
      runVertices -= subAdvance;
    }
  }
}
