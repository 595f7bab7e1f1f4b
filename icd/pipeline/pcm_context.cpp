// The vertex-pipeline record: its size, set-up and release, and the
// settings it reads.
#include "pipeline/pcm_context.h"

#include <cstring>

#include "core/glob_pools.h"
#include "core/ogl_env.h"
#include "pipeline/pcm_stages.h"

namespace {

// The stage table as it is filled.
constexpr PcmStageTable kStageTable = {{
#define QL_PCM_STAGE_ENTRY(slot, id, name) &name,
    QL_PCM_STAGES(QL_PCM_STAGE_ENTRY)
#undef QL_PCM_STAGE_ENTRY
}};

// The QLOGL_LIGHTING_SPACE values that choose a lighting space, exactly.
constexpr const char* kEyeSpace = "EC";
constexpr const char* kObjectSpace = "OC";

bool holds(const char* value, const char* expected) {
  return value != nullptr && std::strcmp(value, expected) == 0;
}

// The GL_QUAD_STRIP order of one group of four entries: j, j + 1, j + 3,
// j + 2.
constexpr int kQuadStripOrder[4] = {0, 1, 3, 2};

}  // namespace

std::size_t _qlPcm_contextSize() { return sizeof(PcmContext); }

int _qlPcm_init(PcmContext* pcm, int isRgba) {
  _qlPcm_readSettings(pcm, isRgba);
  _qlPcm_resetCache(pcm);
  _qlPcm_installStageProcs(pcm);
  return _qlPcm_initCacheBlocks(pcm);
}

void _qlPcm_readSettings(PcmContext* pcm, int isRgba) {
  pcm->vertexPath = PCM_PATH_SOFTWARE;
  pcm->mode = isRgba == 1 ? PCM_MODE_RGBA : PCM_MODE_COLOR_INDEX;
  const char* space = _qlOgl_envValue(QL_ENV_QLOGL_LIGHTING_SPACE);
  if (holds(space, kEyeSpace)) {
    pcm->mode |= PCM_MODE_EYE_LIGHTING;
  } else if (holds(space, kObjectSpace)) {
    pcm->mode |= PCM_MODE_OBJECT_LIGHTING;
  }
  if (_qlOgl_envValue(QL_ENV_QLOGLINT_DUMP_VDS) != nullptr) pcm->mode |= PCM_MODE_DUMP;
}

void _qlPcm_resetCache(PcmContext* pcm) {
  PcmVertexCache& cache = pcm->vertexCache;
  std::memset(cache.given, 0, sizeof cache.given);
  cache.allGiven = 0xFFFFFFFF;
  cache.anyGiven = 0;
  cache.primitive = PCM_NO_PRIMITIVE;
  cache.count = 0;
  cache.loopPending = 0;
  cache.continued = 0;
  cache.open = 0;
  cache.ended = 0;
  for (DWORD& capacity : cache.capacity) capacity = PCM_CACHE_ENTRIES;
  cache.currentCapacity = PCM_CACHE_ENTRIES;
  pcm->cache = &cache;
}

void _qlPcm_installStageProcs(PcmContext* pcm) {
  pcm->stageTable = kStageTable;
  pcm->selectProc = _qlPcm_selectPrimitives;
  pcm->feedbackProc = _qlPcm_feedbackPrimitives;
}

int _qlPcm_initCacheBlocks(PcmContext* pcm) {
  auto block = [pcm](int vertex) { return PcmVertexPtrBlock{&pcm->vertices[vertex], static_cast<DWORD>(vertex)}; };
  for (int i = 0; i < PCM_CACHE_ENTRIES; ++i) pcm->sequentialBlocks[i] = block(i);
  // Fan triangle j is blocks 2j, 2j + 1, 2j + 2: V(j+1), V0, V(j+2).
  for (int k = 0; k < PCM_FAN_BLOCKS / 2; ++k) {
    pcm->fanBlocks[2 * k] = block(k + 1);
    pcm->fanBlocks[2 * k + 1] = block(0);
  }
  pcm->fanBlocks[PCM_FAN_BLOCKS - 1] = block(PCM_CACHE_ENTRIES - 1);
  for (int i = 0; i < PCM_CACHE_ENTRIES; ++i) {
    pcm->quadStripBlocks[i] = block(i - i % 4 + kQuadStripOrder[i % 4]);
  }

  // The only allocation of the record; without it the context cannot be made.
  auto* scratch = static_cast<BYTE*>(_qlGlob_poolMalloc(PCM_CLIP_SCRATCH_BYTES, 0));
  if (scratch == nullptr) return -1;
  pcm->clipScratch = PcmClipScratch{scratch, scratch, scratch + PCM_CLIP_SCRATCH_BYTES, 0};
  return 0;
}

void _qlPcm_free(PcmContext*) {
  // The clip scratch goes with pool 0.
}
