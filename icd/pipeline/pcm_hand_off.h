// The hand-off of a flushed primitive to the stage pipeline.
#pragma once

#include "icd/icd_context.h"
#include "pipeline/pcm_context.h"

// Builds the batch of the cache's open primitive (one of the ten GL
// primitives) and runs it through the pipeline; called by the cache flushes
// when they hand an open primitive over. The cache is the caller's to reset
// afterwards.
//
// Least form until the stage sequencing and batch hand-off land: no batch is
// built or run; an observer, when one is installed, sees each hand-off (the
// cache as it is handed over: primitive, entries, continuation and loop
// flags).
void _qlPcm_flushToPipeline(IcdContext* context);

using PcmHandOffObserver = void (*)(IcdContext* context, const PcmVertexCache& cache);
// Installs the observer of the least form (null for none); returns the one
// it replaces.
PcmHandOffObserver _qlPcm_observeHandOff(PcmHandOffObserver observer);
