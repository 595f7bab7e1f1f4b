// The compile vertex batch of a context: where glBegin, glEnd, glVertex and
// the per-vertex attribute calls go while a list is compiled, packed into
// vertex blocks that become packed-primitive commands.
//
// Least form until the batch is built: the record with the two words that
// say whether it holds anything, which nothing sets yet, and the steps the
// list entry points and the builder take on it.
#pragma once

#include "dlist/dlm_module.h"
#include "win32/types.h"

struct DlmVertexBatch {
  DWORD givenFlags;      // attribute bits given since the last vertex
  DWORD primitiveFlags;  // the open piece's layout with its begin and end bits
};

// A batch in its reset state (heap); null without memory.
DlmVertexBatch* _qlDlm_batchCreate();
void _qlDlm_batchFree(DlmVertexBatch* batch);
// Whether the batch holds attributes or an open piece.
inline bool _qlDlm_batchPending(const DlmVertexBatch* batch) {
  return batch != nullptr && (batch->givenFlags != 0 || batch->primitiveFlags != 0);
}
// Commits what the batch holds and closes the open piece into a packed
// primitive.
void _qlDlm_batchFlushAndClose(DlmContext* dlm);
// Gives the unused tail of the batch's vertex block back to the pool.
void _qlDlm_batchTrim(DlmContext* dlm);
// Back to the state of a new batch.
void _qlDlm_batchReset(DlmVertexBatch* batch);
