// The generic array routines: per vertex, each enabled array's element goes
// to the context's own immediate entry for its type and size (the pointer
// form), in the order of the generic list the selection built (normal,
// colour, colour index, texture coordinate, edge flag, vertex). The entries
// make their own page tests and conversions and, in a shadowing context,
// keep the shadow, so an array vertex writes what the same immediate calls
// write.
#include <array>
#include <type_traits>
#include <utility>

#include "core/begin_end.h"
#include "core/dsm_current.h"
#include "vertex/array_elements.h"
#include "vertex/array_paths.h"

namespace {

// The procedure type of immediate entry I.
template <int I>
struct EntryProc;
#define QL_DSM_ENTRY_PROC(index, slot, kind, returnType, name, params, args) \
  template <>                                                              \
  struct EntryProc<index> {                                                \
    using type = decltype(DsmImmediateTable::name);                        \
  };
QL_OCM_VERTEX_RECORD(QL_DSM_ENTRY_PROC)
#undef QL_DSM_ENTRY_PROC

template <typename Proc>
struct ElementOf;
template <typename T>
struct ElementOf<void (*)(const T*)> {
  using type = const T*;
};

// Calls an emitter of entry I through its own type with an element's
// address.
using ElementCall = void (*)(DsmEmitProc emitter, const void* element);
template <int I>
void callEntry(DsmEmitProc emitter, const void* element) {
  using Proc = typename EntryProc<I>::type;
  reinterpret_cast<Proc>(emitter)(static_cast<typename ElementOf<Proc>::type>(element));
}

template <int Array, int Code>
constexpr ElementCall callerFor() {
  constexpr int kEntry = kArrayEmitterEntries[Array][Code];
  if constexpr (Code >= kArrayCodes[Array]) {
    return nullptr;
  } else {
    static_assert(kEntry > 0 && kEntry < kOcmVertexEntries);
    return &callEntry<kEntry>;
  }
}
template <int Array, std::size_t... C>
constexpr std::array<ElementCall, 16> callersOf(std::index_sequence<C...>) {
  return {callerFor<Array, static_cast<int>(C)>()...};
}
template <std::size_t... A>
constexpr std::array<std::array<ElementCall, 16>, QL_ARRAY_COUNT> allCallers(std::index_sequence<A...>) {
  return {callersOf<static_cast<int>(A)>(std::make_index_sequence<16>())...};
}
// By array kind and code.
constexpr auto kCallers = allCallers(std::make_index_sequence<QL_ARRAY_COUNT>());

// One entry of the generic list, ready for the vertices of a call.
struct Item {
  ElementCall call;
  DsmEmitProc emitter;
  DsmElementSource source;
};

template <int N>
std::array<Item, N> itemsOf(const DsmPrivateContext* record) {
  std::array<Item, N> items{};
  for (int k = 0; k < N; ++k) {
    const DsmClientArray* array = record->genericArrays[k];
    const auto kind = static_cast<std::size_t>(array - record->clientArrays);
    items[k] = {kCallers[kind][array->code], record->genericEmitters[k],
                {array->base, static_cast<std::ptrdiff_t>(array->stride)}};
  }
  return items;
}

template <int N>
inline void emit(const std::array<Item, N>& items, std::ptrdiff_t i) {
  for (const Item& item : items) item.call(item.emitter, item.source.element(i));
}

template <int N, typename Element>
void emitRun(const DsmPrivateContext* record, std::int64_t n, Element element) {
  if (n <= 0) return;
  const std::array<Item, N> items = itemsOf<N>(record);
  for (std::int64_t j = 0; j < n; ++j) emit<N>(items, element(j));
}

template <int N>
void emitElement(const DsmPrivateContext* record, GLint i) {
  if constexpr (N > 0) emit<N>(itemsOf<N>(record), i);
}
template <std::size_t... N>
constexpr std::array<void (*)(const DsmPrivateContext*, GLint), sizeof...(N)> elementEmitters(
    std::index_sequence<N...>) {
  return {&emitElement<static_cast<int>(N)>...};
}
// By number of enabled arrays.
constexpr auto kElementEmitters = elementEmitters(std::make_index_sequence<QL_GENERIC_ROUTINES>());

}  // namespace

void dsmGenericArrayElement(const DsmPrivateContext* record, GLint i) {
  kElementEmitters[record->genericArrayCount](record, i);
}

template <int N>
void DsmGenericPath<N>::arrayElement(GLint i) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) [[unlikely]]
    return;
  if (dsmArrayElementOutsideBegin(record, i)) [[unlikely]]
    return;
  emitElement<N>(record, i);
}

template <int N>
void DsmGenericPath<N>::drawArrays(GLint first, GLsizei count) {
  if constexpr (N > 0) {
    DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
    if (record == nullptr) [[unlikely]]
      return;
    emitRun<N>(record, count, [first](std::int64_t j) { return static_cast<std::ptrdiff_t>(first + j); });
  }
}

template <int N>
void DsmGenericPath<N>::drawElements(GLsizei count, GLenum type, const GLvoid* indices) {
  if constexpr (N > 0) {
    DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
    if (record == nullptr) [[unlikely]]
      return;
    dsmWithIndices(type, indices, [record, count](auto list) { emitRun<N>(record, count, list); });
  }
}

template <int N>
void DsmGenericPath<N>::drawArraySet(GLenum mode, const GLint* starts, GLsizei ranges) {
  if constexpr (N > 0) {
    IcdContext* context = _qlTalvorDSM_currentContext();
    DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
    if (context == nullptr || record == nullptr || ranges <= 0) return;
    for (GLsizei k = 0; k < ranges; ++k) {
      const std::int64_t first = starts[k];
      emitRun<N>(record, std::int64_t{starts[k + 1]} - first,
                 [first](std::int64_t j) { return static_cast<std::ptrdiff_t>(first + j); });
      if (k + 1 < ranges) _qlTalvorDSM_beginArrays(context, record, mode);
    }
  }
}

template struct DsmGenericPath<0>;
template struct DsmGenericPath<1>;
template struct DsmGenericPath<2>;
template struct DsmGenericPath<3>;
template struct DsmGenericPath<4>;
template struct DsmGenericPath<5>;
template struct DsmGenericPath<6>;

namespace {
// With no array every routine does nothing.
template <int N>
constexpr DsmArrayRoutines genericRow() {
  return {&DsmGenericPath<N>::arrayElement, &DsmGenericPath<N>::drawElements, &DsmGenericPath<N>::drawArrays,
          &DsmGenericPath<N>::drawArraySet};
}
}  // namespace

const DsmArrayRoutines arrayGenericPathTables[QL_GENERIC_ROUTINES] = {
    genericRow<0>(), genericRow<1>(), genericRow<2>(), genericRow<3>(),
    genericRow<4>(), genericRow<5>(), genericRow<6>(),
};
