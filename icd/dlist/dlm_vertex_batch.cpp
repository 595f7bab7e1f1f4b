// The compile vertex batch (least form).
#include "dlist/dlm_vertex_batch.h"

#include <new>

#include "core/glob_heap.h"

DlmVertexBatch* _qlDlm_batchCreate() {
  void* storage = _qlGlob_heap.malloc(sizeof(DlmVertexBatch));
  if (storage == nullptr) return nullptr;
  return new (storage) DlmVertexBatch{};
}

void _qlDlm_batchFree(DlmVertexBatch* batch) { _qlGlob_heap.free(batch); }

void _qlDlm_batchFlushAndClose(DlmContext* dlm) { _qlDlm_batchReset(dlm->vertexBatch); }

void _qlDlm_batchTrim(DlmContext*) {}

void _qlDlm_batchReset(DlmVertexBatch* batch) {
  if (batch != nullptr) *batch = DlmVertexBatch{};
}
