// The compile procedure record: what each command does while a list is
// being compiled. A null entry leaves the immediate entry in the table: the
// command is executed, not recorded. A recorded command whose compile
// handler has not been written yet holds a placeholder of its own (it
// records nothing).
#include <type_traits>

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

template <int Index, typename Signature>
struct Placeholder;

template <int Index, typename R, typename... A>
struct Placeholder<Index, R(A...)> {
  static R call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

constexpr void clearEntry(OcmProcRecord& record, int index) {
  switch (index) {
#define QL_DLM_CLEAR_CASE(index, slot, kind, returnType, name, params, args) \
  case index:                                                               \
    record.name = nullptr;                                                  \
    break;
    QL_OCM_RECORD(QL_DLM_CLEAR_CASE)
#undef QL_DLM_CLEAR_CASE
    default:
      break;
  }
}

constexpr int kFirstGet = 184;  // glGetBooleanv
constexpr int kLastGet = 212;   // glGetTexParameteriv

constexpr OcmProcRecord compileRecord() {
  OcmProcRecord record{
#define QL_DLM_PLACEHOLDER(index, slot, kind, returnType, name, params, args) \
  &Placeholder<index, returnType params>::call,
      QL_OCM_RECORD(QL_DLM_PLACEHOLDER)
#undef QL_DLM_PLACEHOLDER
  };
  record.glCallList = _qlDlm_compileCallList;
  record.glCallLists = _qlDlm_compileCallLists;
  _qlDlm_setFixedHandlers(record);
  _qlDlm_setVertexHandlers(record);
  _qlDlm_setImageHandlers(record);
  _qlDlm_setVectorHandlers(record);
  _qlDlm_setMapHandlers(record);
  _qlDlm_setMaterialAndArrayHandlers(record);
  _qlDlm_setTexImageHandlers(record);
  // Executed, not recorded, while compiling.
  record.DrawArraysVertices = nullptr;
  record.DrawElementsVertices = nullptr;
  record.ExecuteVertexBlock = nullptr;
  record.ArrayElementSecond = nullptr;
  record.glAreTexturesResident = nullptr;
  record.glColorPointer = nullptr;
  record.glDeleteLists = nullptr;
  record.glDeleteTextures = nullptr;
  record.glDisableClientState = nullptr;
  record.glEdgeFlagPointer = nullptr;
  record.glEnableClientState = nullptr;
  record.glEndList = nullptr;
  record.glFeedbackBuffer = nullptr;
  record.glFinish = nullptr;
  record.glFlush = nullptr;
  record.glGenLists = nullptr;
  record.glGenTextures = nullptr;
  for (int index = kFirstGet; index <= kLastGet; ++index) clearEntry(record, index);
  record.glIndexPointer = nullptr;
  record.glInterleavedArrays = nullptr;
  record.glIsEnabled = nullptr;
  record.glIsList = nullptr;
  record.glIsTexture = nullptr;
  record.glNewList = nullptr;
  record.glNormalPointer = nullptr;
  record.glPixelStoref = nullptr;
  record.glPixelStorei = nullptr;
  record.glPopClientAttrib = nullptr;
  record.glPushClientAttrib = nullptr;
  record.glReadPixels = nullptr;
  // glRect is recorded as the glBegin, glVertex2 and glEnd calls its
  // immediate entry makes through the exported entry points.
  record.glRectd = nullptr;
  record.glRectdv = nullptr;
  record.glRectf = nullptr;
  record.glRectfv = nullptr;
  record.glRecti = nullptr;
  record.glRectiv = nullptr;
  record.glRects = nullptr;
  record.glRectsv = nullptr;
  record.glRenderMode = nullptr;
  record.glSelectBuffer = nullptr;
  record.glTexCoordPointer = nullptr;
  record.glVertexPointer = nullptr;
  record.glColorTableEXT = nullptr;
  record.glColorSubTableEXT = nullptr;
  record.glCopyTexSubImage3DEXT = nullptr;
  record.glGetColorTableEXT = nullptr;
  record.glGetColorTableParameterivEXT = nullptr;
  record.glGetColorTableParameterfvEXT = nullptr;
  // The list-texture bind stays installed while compiling.
  record.BindListTexture = nullptr;
  return record;
}

}  // namespace

constinit const OcmProcRecord _qlDlm_compileProcs = compileRecord();
