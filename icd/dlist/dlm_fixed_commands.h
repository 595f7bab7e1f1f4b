// The commands of GL calls whose arguments have a fixed size, and their
// compile handlers. A class holds the call's arguments as fields (the f, d
// and i forms of one call share the float form's class) and replays the
// exported entry point of its class with them. Every handler follows one
// template: the immediate entry first under GL_COMPILE_AND_EXECUTE, then the
// record, the deferred texture images for the few that settle them, the
// vertex batch, the append. Nothing is checked while compiling: the replay
// reports what the call gets wrong.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/icd_internal.h"
#include "core/ocm_context.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_command.h"
#include "dlist/dlm_deferred_images.h"
#include "dlist/dlm_vertex_batch.h"
#include "icd/gl_exports.h"

// The fields of each class in order: F(type, name, print format).
#define QL_DLM_FIELDS_AccumCommand(F) F(GLenum, op, Enum) F(GLfloat, value, Real)
#define QL_DLM_FIELDS_ListBaseCommand(F) F(GLuint, base, Uint)
#define QL_DLM_FIELDS_LoadIdentityCommand(F)
#define QL_DLM_FIELDS_PassThroughCommand(F) F(GLfloat, token, Real)
#define QL_DLM_FIELDS_PopMatrixCommand(F)
#define QL_DLM_FIELDS_PushMatrixCommand(F)
#define QL_DLM_FIELDS_TranslatefCommand(F) F(GLfloat, x, Real) F(GLfloat, y, Real) F(GLfloat, z, Real)

// The classes and the entry point each replays: X(Class, entry point).
#define QL_DLM_FIXED_COMMANDS(X)      \
  X(AccumCommand, glAccum)            \
  X(ListBaseCommand, glListBase)      \
  X(LoadIdentityCommand, glLoadIdentity) \
  X(PassThroughCommand, glPassThrough) \
  X(PopMatrixCommand, glPopMatrix)    \
  X(PushMatrixCommand, glPushMatrix)  \
  X(TranslatefCommand, glTranslatef)

QL_DLM_FIXED_COMMANDS(QL_DLM_REPLAY_CLASS)

// The handlers: X(record entry, Class, settles the deferred texture images
// first).
#define QL_DLM_FIXED_HANDLERS(X)                \
  X(glAccum, AccumCommand, false)               \
  X(glListBase, ListBaseCommand, false)         \
  X(glLoadIdentity, LoadIdentityCommand, false) \
  X(glPassThrough, PassThroughCommand, false)   \
  X(glPopMatrix, PopMatrixCommand, false)       \
  X(glPushMatrix, PushMatrixCommand, false)     \
  X(glTranslated, TranslatefCommand, false)     \
  X(glTranslatef, TranslatefCommand, false)

// Fills the fields in order from the call's arguments, each converted to its
// field's type (doubles rounded to float, integers to float by value).
template <typename Cmd, typename... A>
void _qlDlm_fillFields(Cmd& command, A... args) {
  constexpr auto fields = Cmd::fields();
  using Fields = std::remove_const_t<decltype(fields)>;
  static_assert(std::tuple_size_v<Fields> == sizeof...(A), "one argument per field");
  const std::tuple<A...> values{args...};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((command.*(std::tuple_element_t<I, Fields>::member) =
          static_cast<std::remove_reference_t<decltype(command.*(std::tuple_element_t<I, Fields>::member))>>(
              std::get<I>(values))),
     ...);
  }(std::index_sequence_for<A...>{});
}

// The compile handler of a fixed-size call: Entry is the call's member of
// the procedure record.
template <typename Cmd, auto Entry, bool SettlesImages, typename = decltype(Entry)>
struct DlmFixedHandler;

template <typename Cmd, auto Entry, bool SettlesImages, typename... A>
struct DlmFixedHandler<Cmd, Entry, SettlesImages, void (*OcmProcRecord::*)(A...)> {
  static void call(A... args) {
    IcdContext* context = _qlGlob_currentContext();
    if (context == nullptr) return;
    DlmContext* dlm = context->dlm;
    if (dlm->listMode == GL_COMPILE_AND_EXECUTE) (context->ocm->immediateProcs.*Entry)(args...);
    Cmd* command = _qlDlm_newCommand<Cmd>(dlm);
    if (command == nullptr) return;
    _qlDlm_fillFields(*command, args...);
    if constexpr (SettlesImages) _qlDlm_flushDeferredTexImages();
    if (_qlDlm_batchPending(dlm->vertexBatch)) _qlDlm_batchFlushAndClose(dlm);
    _qlDlm_appendCommand(dlm, command);
  }
};

// Writes the fixed-size handlers into a compile record.
constexpr void _qlDlm_setFixedHandlers(OcmProcRecord& record) {
#define QL_DLM_SET_FIXED_HANDLER(entry, Class, settles) \
  record.entry = &DlmFixedHandler<Class, &OcmProcRecord::entry, settles>::call;
  QL_DLM_FIXED_HANDLERS(QL_DLM_SET_FIXED_HANDLER)
#undef QL_DLM_SET_FIXED_HANDLER
}
