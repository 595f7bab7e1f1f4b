// The two DMA command buffers of a context and the rules every emitter
// follows.
//
// One call's groups (at most 128 bytes):
//
//   DWORD* at = dsmCallStart(record);       // the page test
//   at[0] = dsmCommandHeader(3, 0xCA2200);  // the groups
//   ...
//   record->cmdPtr = at + 4;                // stored back
//
// An emitter that ends a batch pads it with dsmPadBatch before storing.
// A run whose whole length is known in advance starts with dsmStartRun,
// which submits first when the run would reach the buffer's last 128 bytes
// and says whether the run may be written whole (across pages, with no page
// test) or item by item (each item a call of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "dsm/dsm_command.h"
#include "dsm/dsm_private_context.h"

// Zero-fills the rest of the page and answers the next page's start; in the
// buffer's last page, or when forced, submits what is pending and answers
// the start of the other buffer (the same buffer when nothing was pending,
// or when the submission failed and its batch is dropped). Stores writePtr
// into cmdPtr on the submit path only.
DWORD* _qlTalvorDSM_advanceCommandBuffer(DWORD* writePtr, int force);
DWORD* dsmAdvance(DsmPrivateContext* record, DWORD* writePtr, bool force);

// Submits what is pending and leaves cmdPtr at the start of the other buffer
// (the flush slot).
void _qlTalvorDSM_flush();
void dsmFlush(DsmPrivateContext* record);

// Flushes, then sends the make-current escape (the finish slot).
void _qlTalvorDSM_finish();

inline bool dsmInPageTail(const DWORD* at) {
  return (reinterpret_cast<std::uintptr_t>(at) & (QL_DSM_PAGE_BYTES - 1)) >= QL_DSM_PAGE_TAIL;
}

// The write position for one call's groups.
inline DWORD* dsmCallStart(DsmPrivateContext* record) {
  DWORD* at = record->cmdPtr;
  if (dsmInPageTail(at)) [[unlikely]] {
    at = dsmAdvance(record, at, false);
  }
  return at;
}

// Ends a batch on an 8-byte boundary: one zero word at a position 4 mod 8,
// unless the position lies in a page tail (which the next page test fills).
inline DWORD* dsmPadBatch(DWORD* at) {
  if ((reinterpret_cast<std::uintptr_t>(at) & 4) != 0 && !dsmInPageTail(at)) *at++ = 0;
  return at;
}

// One call of one group of one data word, with the page test before it.
inline void dsmWriteGroup1(DsmPrivateContext* record, DWORD header, DWORD value) {
  DWORD* at = dsmCallStart(record);
  at[0] = header;
  at[1] = value;
  record->cmdPtr = at + 2;
}

// One call of a few words (groups, with their filler), with the page test
// before it: at most QL_DSM_CALL_BYTES.
inline void dsmWriteCall(DsmPrivateContext* record, std::initializer_list<DWORD> words) {
  DWORD* at = dsmCallStart(record);
  for (DWORD word : words) *at++ = word;
  record->cmdPtr = at;
}

// Ends a batch at the record's write position.
inline void dsmEndBatch(DsmPrivateContext* record) { record->cmdPtr = dsmPadBatch(record->cmdPtr); }

enum class DsmRunPath {
  Whole,       // from `at`, across pages, no page test
  ItemByItem,  // each item with the page test before it
};

// The bulk limit of the list-block writers: cmdStart + cmdSize - 4224 (a
// page and 128 bytes kept spare), below which runs of packets may be written
// across pages. The words between `at` and it (negative past it).
inline constexpr std::ptrdiff_t QL_DSM_BULK_RESERVE = 4224;
inline std::ptrdiff_t dsmWordsBeforeBulkLimit(const DsmPrivateContext* record, const DWORD* at) {
  const std::ptrdiff_t limitBytes = static_cast<std::ptrdiff_t>(record->cmdSize) - QL_DSM_BULK_RESERVE;
  return limitBytes / static_cast<std::ptrdiff_t>(sizeof(DWORD)) - (at - record->cmdStart);
}
// The bulk-limit test: at or past the limit, submits and continues at the
// start of the other buffer.
inline DWORD* dsmBulkTest(DsmPrivateContext* record, DWORD* at) {
  return dsmWordsBeforeBulkLimit(record, at) <= 0 ? dsmAdvance(record, at, true) : at;
}

// Prepares a run of `bytes` bytes starting at `at` (the caller's write
// position, updated when the buffer is submitted first). The whole-run path
// is taken only when the run ends below the buffer's last 128 bytes.
DsmRunPath dsmStartRun(DsmPrivateContext* record, DWORD*& at, std::size_t bytes);
