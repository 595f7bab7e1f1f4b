// The client driver's no-op, _qlOgl_nop: it does nothing and returns 0 (a
// null pointer, 0.0). Every procedure type has one of its own, so that a slot
// is always called through the type it was stored with:
// _qlOgl_nop<decltype(record.slot)> is the no-op for that slot.
#pragma once

#include <type_traits>

template <typename Signature>
struct OglNop;

template <typename R, typename... A>
struct OglNop<R(A...)> {
  static R call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

template <typename Procedure>
inline constexpr Procedure _qlOgl_nop = &OglNop<std::remove_pointer_t<Procedure>>::call;
