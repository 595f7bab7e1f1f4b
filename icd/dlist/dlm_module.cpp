// The display-list record of a context: set-up, sharing and teardown.
#include "dlist/dlm_module.h"

#include "core/glob_heap.h"
#include "core/icd_internal.h"
#include "core/ogl_env.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_deferred_images.h"
#include "dlist/dlm_list_table.h"
#include "dlist/dlm_pool.h"
#include "dlist/dlm_vertex_batch.h"

namespace {

// While the display-list state goes, the calling thread's current context
// has no display-list record; it gets it back afterwards.
class CurrentRecordHidden {
 public:
  CurrentRecordHidden() : context_(_qlGlob_currentContext()) {
    if (context_ != nullptr) {
      saved_ = context_->dlm;
      context_->dlm = nullptr;
    }
  }
  ~CurrentRecordHidden() {
    if (context_ != nullptr) context_->dlm = saved_;
  }
  CurrentRecordHidden(const CurrentRecordHidden&) = delete;
  CurrentRecordHidden& operator=(const CurrentRecordHidden&) = delete;

 private:
  IcdContext* context_;
  DlmContext* saved_ = nullptr;
};

}  // namespace

std::size_t _qlDlm_contextSize() { return sizeof(DlmContext); }

int _qlDlm_init(DlmContext* dlm, DlmContext* shareWith) {
  *dlm = DlmContext{};
  if (shareWith != nullptr) {
    dlm->listTable = shareWith->listTable;
    dlm->listTable->addReference();
    dlm->commandPool = shareWith->commandPool;
    dlm->vertexPool = shareWith->vertexPool;
  } else {
    dlm->listTable = _qlDlm_createListTable();
    dlm->commandPool = _qlDlm_createPool();
    dlm->vertexPool = _qlDlm_createPool();
  }
  dlm->vertexBatch = _qlDlm_batchCreate();
  if (dlm->listTable == nullptr || dlm->commandPool == nullptr || dlm->vertexPool == nullptr ||
      dlm->vertexBatch == nullptr) {
    _qlDlm_free(dlm);
    return -1;
  }
  return 0;
}

int _qlDlm_shareLists(DlmContext* first, DlmContext* second) {
  // Its builder and open blocks would go while the list it builds stays
  // open.
  if (second->compiling != 0) return -1;
  if (_qlDlm_tableListCount(second->listTable) != 0) return -1;
  DlmVertexBatch* batch = _qlDlm_batchCreate();
  if (batch == nullptr) return -1;
  _qlDlm_free(second);
  second->listTable = first->listTable;
  second->listTable->addReference();
  second->commandPool = first->commandPool;
  second->vertexPool = first->vertexPool;
  second->vertexBatch = batch;
  return 0;
}

void _qlDlm_free(DlmContext* dlm) {
  CurrentRecordHidden hidden;
  // What the context owns inside the pools goes back while its reference to
  // the table still keeps the pools: the commands of an unfinished list
  // first (those that own data are destroyed), then the blocks they were cut
  // from.
  if (dlm->builder != nullptr) {
    _qlDlm_builderDiscard(dlm);
    _qlGlob_heap.free(dlm->builder);
    dlm->builder = nullptr;
  }
  if (dlm->openCommandBlocks != nullptr) {
    _qlDlm_poolReleaseBlocks(dlm->commandPool, _qlDlm_poolDetachOpen(dlm->openCommandBlocks));
  }
  if (dlm->openVertexBlocks != nullptr) {
    _qlDlm_poolReleaseBlocks(dlm->vertexPool, _qlDlm_poolDetachOpen(dlm->openVertexBlocks));
  }
  _qlDlm_discardDeferredTexImages(dlm);
  // The last reference destroys the table with every list in it; each list
  // gives its blocks back to the pools, which therefore go last.
  const bool last = dlm->listTable == nullptr || dlm->listTable->release();
  dlm->listTable = nullptr;
  _qlDlm_batchFree(dlm->vertexBatch);
  dlm->vertexBatch = nullptr;
  _qlGlob_heap.free(dlm->spareCommands);
  dlm->spareCommands = nullptr;
  dlm->spareCapacity = 0;
  if (last) {
    _qlDlm_destroyPool(dlm->commandPool);
    _qlDlm_destroyPool(dlm->vertexPool);
  }
  dlm->commandPool = nullptr;
  dlm->vertexPool = nullptr;
  dlm->compiling = 0;
}

int _qlDlm_getCompileState(GLuint* name, GLenum* mode) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || context->dlm == nullptr) return -1;
  const DlmContext* dlm = context->dlm;
  *name = dlm->listName;
  *mode = dlm->listMode;
  return dlm->compiling != 0 ? 0 : -1;
}

bool _qlDlm_optimizeExecution() {
  const char* value = _qlOgl_envValue(QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION);
  return value != nullptr && value[0] == 'T';
}

void _qlDlm_endDeviceChain() {
  if (!_qlDlm_optimizeExecution()) return;
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || context->dsmPublic == nullptr) return;
  context->dsmPublic->compileListVertices(0, 0, 0, 0, nullptr);
}
