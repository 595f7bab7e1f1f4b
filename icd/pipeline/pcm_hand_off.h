// The hand-off of a flushed primitive to the stage pipeline: the batch of
// primitive headers built from the cache, and the runner that drives the
// validated pipeline over it and hands each run to its output.
#pragma once

#include "icd/icd_context.h"
#include "pipeline/pcm_context.h"

// Builds the batch of the cache's open primitive (one of the ten GL
// primitives) and runs it through the pipeline; called by the cache flushes
// when they hand an open primitive over. The cache is the caller's to reset
// afterwards. With fewer vertices than the primitive needs nothing is built
// or run.
void _qlPcm_flushToPipeline(IcdContext* context);

// Runs a batch of the current context: vertexCount vertices from blocks,
// primitiveCount primitives, headers the address of a word that holds the
// address of the first header.
void _qlPcm_runPipeline(DWORD vertexCount, PcmVertexPtrBlock* blocks, DWORD primitiveCount,
                        PcmPrimHeader** headers);

// For a run of n primitives of the GL primitive type: the vertices the run
// covers (left as it is for the kinds a single header holds whole) and the
// vertices the next run starts after.
void _qlPcm_runVertexCount(DWORD n, DWORD type, DWORD* vertexCount, DWORD* advance);

// A test's look at each hand-off before its batch is built (the cache as it
// is handed over); null for none. Returns the observer it replaces.
using PcmHandOffObserver = void (*)(IcdContext* context, const PcmVertexCache& cache);
PcmHandOffObserver _qlPcm_observeHandOff(PcmHandOffObserver observer);
