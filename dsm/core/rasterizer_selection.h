// Rasterizer selection by bidding. Each rasterizer slot of the public record
// holds the lazy selector until its first run after a relevant change: the
// selector asks the context's candidate copies which one draws the run's
// primitive in the current state, installs the winner's procedure in the
// slot and runs it; the re-arm puts the selector back into the slots whose
// primitive some candidate tests a changed bit for.
#pragma once

#include <span>

#include "core/selection_words.h"
#include "dsm/dsm_private_context.h"
#include "icd/dsm_interface.h"

inline constexpr int QL_RASTERIZER_CANDIDATES = 27;
// Records of the primitive summary: primitives 0 to 10.
inline constexpr int QL_SUMMARY_RECORDS = 11;

// A candidate of the list: the primitives it draws, its bid, its procedure,
// and per selection word the bits that must be set and the bits that must
// be clear (bits in neither are not looked at).
struct DsmRasterizerCandidate {
  DWORD primitiveMask;
  INT bid;
  DsmRasterizeProc procedure;
  DWORD remfSet;
  DWORD remfClear;
  DWORD rmmfSet;
  DWORD rmmfClear;
  DWORD vdfSet;
  DWORD vdfClear;
  DWORD bfdSet;
  DWORD bfdClear;
  DWORD reserved;
};

// A row of the list: the family the candidate belongs to, and the candidate.
struct DsmCandidateRow {
  const char* family;
  DsmRasterizerCandidate candidate;
};

// The candidate list, in list order (the order decides equal bids).
std::span<const DsmCandidateRow, QL_RASTERIZER_CANDIDATES> dsmCandidateList();

// A candidate as a context copy: value = the set bits, mask = set | clear.
DsmCandidateCopy dsmCopyOf(const DsmRasterizerCandidate& candidate);
// The summary of a primitive over a set of copies.
DsmPrimitiveSummary dsmSummaryOf(std::span<const DsmCandidateCopy> copies, int primitive);

// The copies of the current context, from the list.
void _qlTalvorDSM_copyCandidates();
// The current context's primitive summary, from its copies.
void _qlTalvorDSM_buildPrimitiveSummary();

// The candidate that draws `primitive` in the current state, front-facing
// (or back-facing), with the highest bid, the earlier of equal bids; -1
// when none does or the primitive has no slot.
INT _qlTalvorDSM_chooseRasterizerFront(INT primitive);
INT _qlTalvorDSM_chooseRasterizerBack(INT primitive);

// The lazy selectors of the front and back slots: choose for the current
// primitive, install and call with the same arguments; without a winner
// the error line goes to standard output, the run is dropped and the slot
// keeps the selector.
void _qlTalvorDSM_lazyRasterizeFront(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount,
                                     PcmPipelineRun* run);
void _qlTalvorDSM_lazyRasterizeBack(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount,
                                    PcmPipelineRun* run);

// Puts the lazy selectors back into the slots the flagged change records
// concern (flags: changedWords) and clears those records.
void _qlTalvorDSM_rearmRasterizers(DWORD flags);
