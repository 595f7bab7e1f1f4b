// Lists calling lists.
#include "dlist/dlm_call_commands.h"

#include <cstddef>
#include <cstring>

#include "core/icd_internal.h"
#include "core/proc_tables.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_deferred_images.h"
#include "dlist/dlm_list_entries.h"
#include "dlist/dlm_vertex_batch.h"

namespace {

// The recorded command follows the geometry and the texture images given
// before it. The called list may leave a primitive open, inside which the
// next glBegin is refused.
void appendCall(DlmContext* dlm, Command* command) {
  if (_qlDlm_batchPending(dlm->vertexBatch)) _qlDlm_batchFlushAndClose(dlm);
  if (DlmVertexBatch* batch = dlm->vertexBatch; batch != nullptr) {
    batch->endCompiled = false;
    // A list that set the edge flag itself may meet it false after the call.
    if (batch->edgeFlag > 0) batch->edgeFlag = 0;
  }
  _qlDlm_flushDeferredTexImages();
  _qlDlm_appendCommand(dlm, command);
}

// Under GL_COMPILE_AND_EXECUTE the call runs with the immediate record in the
// table.
template <typename Run>
void executeLifted(const DlmContext* dlm, Run run) {
  if (dlm->listMode != GL_COMPILE_AND_EXECUTE) return;
  _qlGlob_setCompileMode(0);
  run();
  _qlGlob_setCompileMode(1);
}

}  // namespace

void CallListsCommand::execute(void* list) {
  if (lists == nullptr && n > 0 && _qlDlm_callListsElementBytes(type) > 0) return;
  DlmReplayCommand::execute(list);
}

void _qlDlm_compileCallList(GLuint list) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  if (auto* command = _qlDlm_newCommand<CallListCommand>(dlm)) {
    command->list = list;
    appendCall(dlm, command);
  }
  executeLifted(dlm, [list] { _qlDlm_callList(list); });
}

void _qlDlm_compileCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  if (auto* command = _qlDlm_newCommand<CallListsCommand>(dlm)) {
    command->n = n;
    command->type = type;
    command->lists = nullptr;
    // The names as given; the type is judged when the list runs, and no name
    // is read for a type it refuses.
    if (n > 0 && _qlDlm_callListsElementBytes(type) > 0) {
      const std::size_t bytes = static_cast<std::size_t>(n) * _qlDlm_callListsElementBytes(type);
      if (void* copy = _qlDlm_commandData(dlm, bytes)) {
        std::memcpy(copy, lists, bytes);
        command->lists = copy;
      }
    }
    appendCall(dlm, command);
  }
  executeLifted(dlm, [n, type, lists] { _qlDlm_callLists(n, type, lists); });
}
