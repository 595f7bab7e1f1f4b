// The immediate procedure record: what each command does outside list
// compilation. An entry whose implementation has not been written yet holds
// a placeholder of its own (it does nothing and returns 0), so that every
// entry is set and no two entries share a procedure.
#include <type_traits>

#include "core/ogl_clear.h"
#include "core/ogl_error.h"
#include "core/ogl_nop.h"
#include "core/proc_tables.h"

namespace {

template <int Index, typename Signature>
struct Placeholder;

template <int Index, typename R, typename... A>
struct Placeholder<Index, R(A...)> {
  static R call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

constexpr OcmProcRecord placeholders() {
  return OcmProcRecord{
#define QL_OCM_PLACEHOLDER(index, slot, kind, returnType, name, params, args) \
  &Placeholder<index, returnType params>::call,
      QL_OCM_RECORD(QL_OCM_PLACEHOLDER)
#undef QL_OCM_PLACEHOLDER
  };
}

constexpr OcmProcRecord immediateRecord() {
  OcmProcRecord record = placeholders();
  record.glAccum = _qlOgl_accum;
  record.glClear = _qlOgl_clear;
  record.glFinish = _qlOgl_finish;
  record.glFlush = _qlOgl_flush;
  record.glGetError = _qlOgl_getError;
  // The colour-table extension has no implementation.
  record.glColorTableEXT = _qlOgl_nop<decltype(record.glColorTableEXT)>;
  record.glColorSubTableEXT = _qlOgl_nop<decltype(record.glColorSubTableEXT)>;
  record.glGetColorTableEXT = _qlOgl_nop<decltype(record.glGetColorTableEXT)>;
  record.glGetColorTableParameterivEXT = _qlOgl_nop<decltype(record.glGetColorTableParameterivEXT)>;
  record.glGetColorTableParameterfvEXT = _qlOgl_nop<decltype(record.glGetColorTableParameterfvEXT)>;
  // Entry 120 always holds what entry 1 holds.
  record.ArrayElementSecond = record.glArrayElement;
  return record;
}

}  // namespace

constinit const OcmProcRecord _qlOcm_immediateProcs = immediateRecord();
