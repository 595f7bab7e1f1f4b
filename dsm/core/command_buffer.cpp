// The command buffers: page tails, submission and the switch between the
// two buffers, flush and finish, runs of known length.
#include "core/command_buffer.h"

#include <cstring>

#include "core/dsm_current.h"
#include "core/escapes.h"

namespace {

std::uintptr_t address(const DWORD* at) { return reinterpret_cast<std::uintptr_t>(at); }

}  // namespace

DWORD* dsmAdvance(DsmPrivateContext* record, DWORD* writePtr, bool force) {
  std::uintptr_t used = address(writePtr) - address(record->cmdStart);
  if (!force && used + QL_DSM_PAGE_BYTES < record->cmdSize) {
    std::uintptr_t fill = QL_DSM_PAGE_BYTES - (address(writePtr) & (QL_DSM_PAGE_BYTES - 1));
    std::memset(writePtr, 0, fill);
    return writePtr + fill / sizeof(DWORD);
  }
  record->cmdPtr = writePtr;
  if (writePtr == record->cmdStart) return record->cmdStart;
  // Only a submission that went through frees the other buffer; after a
  // failed one the batch is dropped and the same buffer filled again.
  if (!dsmSubmitDmaBuffer(record)) return record->cmdStart;
  record->cmdStart = record->cmdStart == record->dmaBuffers[0] ? record->dmaBuffers[1] : record->dmaBuffers[0];
  return record->cmdStart;
}

DWORD* _qlTalvorDSM_advanceCommandBuffer(DWORD* writePtr, int force) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return writePtr;
  return dsmAdvance(record, writePtr, force != 0);
}

void dsmFlush(DsmPrivateContext* record) {
  DWORD* at = dsmAdvance(record, record->cmdPtr, true);
  record->cmdPtr = dsmPadBatch(at);
}

void _qlTalvorDSM_flush() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr) dsmFlush(record);
}

void _qlTalvorDSM_finish() { _qlTalvorDSM_escMakeCurrent(); }

DsmRunPath dsmStartRun(DsmPrivateContext* record, DWORD*& at, std::size_t bytes) {
  std::size_t limit = record->cmdSize > QL_DSM_CALL_BYTES ? record->cmdSize - QL_DSM_CALL_BYTES : 0;
  if (bytes >= limit) return DsmRunPath::ItemByItem;
  std::size_t used = address(at) - address(record->cmdStart);
  if (used + bytes >= limit) at = dsmAdvance(record, at, true);
  return DsmRunPath::Whole;
}
