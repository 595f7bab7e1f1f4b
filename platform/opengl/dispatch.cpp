// The exported OpenGL 1.1 functions: each calls the procedure of its slot in
// the calling thread's copy of the current context's procedure table. A
// thread without a current context holds procedures that do nothing.
//
// Each thread's copy is a thread-local of the initial-exec model, so a
// forwarder is one load of its slot relative to the thread pointer and a
// jump (the copy's offset from the thread pointer is a constant the loader
// fixes once); the general-dynamic model would call the runtime's lookup on
// every gl call. Every program links the library, so the copy lies in the
// static block that threads get at start.
#include <type_traits>

#include "opengl/opengl_internal.h"
#include "win32/opengl32.h"

namespace qlp::detail {
namespace {

template <typename F>
struct Noop;
template <typename R, typename... A>
struct Noop<R(A...)> {
  static R call(A...) {
    if constexpr (!std::is_void_v<R>) return R();
  }
};

// The copy: one typed member per OpenGL 1.1 command, in list order.
#define QL_DISPATCH_MEMBER_GL(returnType, name, params) returnType(*name) params;
#define QL_DISPATCH_MEMBER_EXT(returnType, name, params)
#define QL_DISPATCH_MEMBER_PRIV(returnType, name, params)
#define QL_DISPATCH_MEMBER(index, slot, kind, returnType, name, params, args) \
  QL_DISPATCH_MEMBER_##kind(returnType, name, params)
struct Dispatch {
  QL_OCM_RECORD(QL_DISPATCH_MEMBER)
};

#define QL_DISPATCH_NOOP_GL(returnType, name, params) &Noop<returnType params>::call,
#define QL_DISPATCH_NOOP_EXT(returnType, name, params)
#define QL_DISPATCH_NOOP_PRIV(returnType, name, params)
#define QL_DISPATCH_NOOP(index, slot, kind, returnType, name, params, args) \
  QL_DISPATCH_NOOP_##kind(returnType, name, params)
constexpr Dispatch kNoops = {QL_OCM_RECORD(QL_DISPATCH_NOOP)};

// The calling thread's table: the current context's procedures while one
// is current, else the no-ops. Only takeProcTable and dropProcTable change
// it.
constinit thread_local Dispatch t_dispatch [[gnu::tls_model("initial-exec")]] = kNoops;
constinit thread_local void* t_currentValue [[gnu::tls_model("initial-exec")]] = nullptr;
constinit thread_local DHGLRC t_driverContext = 0;

void setCurrentValue(void* value) { t_currentValue = value; }
void* getCurrentValue() { return t_currentValue; }
DHGLRC getDhglrc() { return t_driverContext; }

IcdProc g_callbacks[kIcdCallbackCount] = {
    reinterpret_cast<IcdProc>(&setCurrentValue),
    reinterpret_cast<IcdProc>(&getCurrentValue),
    reinterpret_cast<IcdProc>(&getDhglrc),
};

}  // namespace

void takeProcTable(const IcdProcTable* table) {
  const int count = table->count < std::uint32_t{kIcdProcTableCount} ? static_cast<int>(table->count)
                                                                    : kIcdProcTableCount;
  Dispatch& d = t_dispatch;
  // A slot the driver leaves empty, or beyond its count, does nothing.
#define QL_DISPATCH_TAKE_GL(slot, name)                                                        \
  d.name = (slot) < count && table->slots[slot] != nullptr                                     \
               ? reinterpret_cast<decltype(Dispatch::name)>(table->slots[slot])               \
               : kNoops.name;
#define QL_DISPATCH_TAKE_EXT(slot, name)
#define QL_DISPATCH_TAKE_PRIV(slot, name)
#define QL_DISPATCH_TAKE(index, slot, kind, returnType, name, params, args) QL_DISPATCH_TAKE_##kind(slot, name)
  QL_OCM_RECORD(QL_DISPATCH_TAKE)
}

void dropProcTable() { t_dispatch = kNoops; }

void flushCurrent() { t_dispatch.glFlush(); }

void setProcTable(const IcdProcTable* table) {
  if (table != nullptr) takeProcTable(table);
}

IcdProc* driverCallbacks() { return g_callbacks; }

void setCurrentDriverContext(DHGLRC context) { t_driverContext = context; }

}  // namespace qlp::detail

#define QL_FORWARD_GL(returnType, name, params, args) \
  returnType APIENTRY name params { return qlp::detail::t_dispatch.name args; }
#define QL_FORWARD_EXT(returnType, name, params, args)
#define QL_FORWARD_PRIV(returnType, name, params, args)
#define QL_FORWARD(index, slot, kind, returnType, name, params, args) \
  QL_FORWARD_##kind(returnType, name, params, args)

extern "C" {
QL_OCM_RECORD(QL_FORWARD)
}
