// The compile procedure record: what each command does while a list is
// being compiled. A null entry leaves the immediate entry in the table: the
// command is executed, not recorded.
#include "core/proc_tables.h"
#include "dlist/dlm_call_commands.h"
#include "dlist/dlm_deferred_images.h"
#include "dlist/dlm_fixed_commands.h"
#include "dlist/dlm_image_commands.h"
#include "dlist/dlm_map_commands.h"
#include "dlist/dlm_material_handlers.h"
#include "dlist/dlm_vector_commands.h"
#include "dlist/dlm_vertex_handlers.h"

namespace {

// glEnable and glDisable of a client array are glEnableClientState and
// glDisableClientState by another name: client state, made at once and
// never held by a list, so that the array elements read as the list
// compiles see it. Every other capability is recorded.
template <auto Entry, typename Cmd>
void compileSwitch(GLenum cap) {
  if (cap >= GL_VERTEX_ARRAY && cap <= GL_EDGE_FLAG_ARRAY) {
    IcdContext* context = _qlGlob_currentContext();
    if (context != nullptr) (context->ocm->immediateProcs.*Entry)(cap);
    return;
  }
  DlmFixedHandler<Cmd, Entry, false>::call(cap);
}

// Every entry without a handler is executed, not recorded, while compiling:
// the queries, the vertex fills, the list, name and client-state calls, the
// render modes, glFinish and glFlush, glReadPixels, the colour-table
// extension and the list-texture bind (which a list's command reaches while
// it compiles).
constexpr OcmProcRecord compileRecord() {
  OcmProcRecord record{};
  record.glCallList = _qlDlm_compileCallList;
  record.glCallLists = _qlDlm_compileCallLists;
  _qlDlm_setFixedHandlers(record);
  record.glEnable = &compileSwitch<&OcmProcRecord::glEnable, EnableCommand>;
  record.glDisable = &compileSwitch<&OcmProcRecord::glDisable, DisableCommand>;
  _qlDlm_setVertexHandlers(record);
  _qlDlm_setRectHandlers(record);
  _qlDlm_setImageHandlers(record);
  _qlDlm_setVectorHandlers(record);
  _qlDlm_setMapHandlers(record);
  _qlDlm_setMaterialAndArrayHandlers(record);
  _qlDlm_setTexImageHandlers(record);
  return record;
}

}  // namespace

constinit const OcmProcRecord _qlDlm_compileProcs = compileRecord();
