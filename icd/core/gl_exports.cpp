// The exported OpenGL entry points: each looks up the current context and
// calls its slot of that context's table with the same arguments. They are
// what list replay, the evaluators, the rectangles, the vertex arrays and the
// device module call, so that the call takes whatever path the table selects.
#include "icd/gl_exports.h"

#include "core/icd_internal.h"

namespace {

template <int Slot, typename Signature>
struct SlotCall;

template <int Slot, typename R, typename... A>
struct SlotCall<Slot, R(A...)> {
  static R call(A... args) {
    IcdContext* context = _qlGlob_currentContext();
    // Nothing to do without a context (a replay or a module call after the
    // context went).
    if (context == nullptr) return R();
    return reinterpret_cast<R (*)(A...)>(context->glob->procTable.slots[Slot])(args...);
  }
};

}  // namespace

#define QL_ICD_EXPORT(exportName, slot, returnType, params, args) \
  returnType exportName params { return SlotCall<slot, returnType params>::call args; }
#define QL_ICD_EXPORT_ALIAS(exportName, targetName, returnType, params) \
  returnType exportName params __attribute__((alias(#targetName)));
extern "C" {
QL_ICD_GL_EXPORTS()
}
#undef QL_ICD_EXPORT
#undef QL_ICD_EXPORT_ALIAS
