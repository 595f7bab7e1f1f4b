// The compile procedure record: what each command does while a list is
// being compiled. A null entry leaves the immediate entry in the table: the
// command is executed, not recorded.
#include <string_view>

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

constexpr int kFirstGet = 184;  // glGetBooleanv
constexpr int kLastGet = 212;   // glGetTexParameteriv

// The entries executed, not recorded, while compiling (every query from
// kFirstGet to kLastGet besides): the vertex fills, the list, name and
// client-state calls, the render modes, glFinish and glFlush, glReadPixels,
// the colour-table extension, the list-texture bind (which a list's command
// reaches while it compiles), and glRect, which is recorded as the glBegin,
// glVertex2 and glEnd calls its immediate entry makes.
// clang-format off
#define QL_DLM_EXECUTED_ENTRIES(X) \
  X(DrawArraysVertices) X(DrawElementsVertices) X(ExecuteVertexBlock) X(ArrayElementSecond) \
  X(glAreTexturesResident) X(glColorPointer) X(glDeleteLists) X(glDeleteTextures) X(glDisableClientState) \
  X(glEdgeFlagPointer) X(glEnableClientState) X(glEndList) X(glFeedbackBuffer) X(glFinish) X(glFlush) \
  X(glGenLists) X(glGenTextures) X(glIndexPointer) X(glInterleavedArrays) X(glIsEnabled) X(glIsList) \
  X(glIsTexture) X(glNewList) X(glNormalPointer) X(glPixelStoref) X(glPixelStorei) X(glPopClientAttrib) \
  X(glPushClientAttrib) X(glReadPixels) X(glRectd) X(glRectdv) X(glRectf) X(glRectfv) X(glRecti) X(glRectiv) \
  X(glRects) X(glRectsv) X(glRenderMode) X(glSelectBuffer) X(glTexCoordPointer) X(glVertexPointer) \
  X(glColorTableEXT) X(glColorSubTableEXT) X(glCopyTexSubImage3DEXT) X(glGetColorTableEXT) \
  X(glGetColorTableParameterivEXT) X(glGetColorTableParameterfvEXT) X(BindListTexture)
// clang-format on

constexpr bool executedWhileCompiling(int index) {
  if (index >= kFirstGet && index <= kLastGet) return true;
  constexpr std::string_view executed[] = {
#define QL_DLM_EXECUTED_NAME(name) #name,
      QL_DLM_EXECUTED_ENTRIES(QL_DLM_EXECUTED_NAME)
#undef QL_DLM_EXECUTED_NAME
  };
  for (std::string_view name : executed) {
    if (name == kOcmProcEntries[index].name) return true;
  }
  return false;
}

constexpr OcmProcRecord compileRecord() {
  OcmProcRecord record{};
  record.glCallList = _qlDlm_compileCallList;
  record.glCallLists = _qlDlm_compileCallLists;
  _qlDlm_setFixedHandlers(record);
  _qlDlm_setVertexHandlers(record);
  _qlDlm_setImageHandlers(record);
  _qlDlm_setVectorHandlers(record);
  _qlDlm_setMapHandlers(record);
  _qlDlm_setMaterialAndArrayHandlers(record);
  _qlDlm_setTexImageHandlers(record);
  return record;
}

// Every entry is a handler, or null and executed.
constexpr bool everyEntryDecided(const OcmProcRecord& record) {
  bool decided = true;
#define QL_DLM_DECIDED(index, slot, kind, returnType, name, params, args) \
  decided = decided && ((record.name == nullptr) == executedWhileCompiling(index));
  QL_OCM_RECORD(QL_DLM_DECIDED)
#undef QL_DLM_DECIDED
  return decided;
}
static_assert(everyEntryDecided(compileRecord()));

}  // namespace

constinit const OcmProcRecord _qlDlm_compileProcs = compileRecord();
