// The clip scratch: the block the clip stages carve new vertices, list
// nodes and output arrays from. A request that does not fit below its end
// comes from the context's pool 1 instead, which the reset after every
// clipped primitive frees again.
#include <cstdint>
#include <cstring>

#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_stages.h"

void* _qlPcm_scratchAlloc(PcmContext* pcm, std::size_t size, std::size_t alignment) {
  PcmClipScratch& scratch = pcm->clipScratch;
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(scratch.cursor) % alignment;
  const std::size_t pad = misalignment != 0 ? alignment - misalignment : 0;
  const auto left = static_cast<std::size_t>(scratch.end - scratch.cursor);
  // Strictly below the end.
  if (pad < left && size < left - pad) {
    BYTE* block = scratch.cursor + pad;
    scratch.cursor = block + size;
    return block;
  }
  scratch.overflow = 1;
  return _qlGlob_poolMalloc(size, 1);
}

void* _qlPcm_scratchCalloc(PcmContext* pcm, std::size_t size, std::size_t alignment) {
  void* block = _qlPcm_scratchAlloc(pcm, size, alignment);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void _qlPcm_scratchReset(PcmContext* pcm) {
  PcmClipScratch& scratch = pcm->clipScratch;
  scratch.cursor = scratch.start;
  if (scratch.overflow == 0) return;
  if (_qlGlob_currentContext()->glob->pool1Used != 0) _qlGlob_poolFreeAll(1);
  scratch.overflow = 0;
}
