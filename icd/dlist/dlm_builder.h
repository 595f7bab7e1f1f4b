// The list under construction: the command objects a compile handler
// builds, in append order, until glEndList turns them into a list. Command
// records and their variable data are cut from the context's open ring of
// the command pool; only the pointer array lives on the heap, and it is kept
// between lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "dlist/dlm_command.h"
#include "dlist/dlm_module.h"
#include "dlist/dlm_pool.h"

class DlmList;

struct DlmListBuilder {
  std::uint32_t commandCount;
  Command** commands;      // in append order (heap)
  std::uint32_t capacity;  // entries of commands
  std::uint8_t ownsData;   // 1 once a command of op 3 to 10 was appended
};

// A capacity of 0 grows as if it were this, so the first array has 1,024
// entries.
inline constexpr std::uint32_t QL_DLM_INITIAL_HALF_CAPACITY = 512;

// The builder starts a list: empty, the spare command array borrowed.
void _qlDlm_builderConstruct(DlmContext* dlm);
// Appends a command: the device chain is ended first (when optimizing), the
// array grows by doubling. When it cannot grow, GL_OUT_OF_MEMORY is recorded,
// the array stays as it was and the command is dropped (destroyed when it
// owns data).
void _qlDlm_appendCommand(DlmContext* dlm, Command* command);
// The same append without ending the device chain (packed primitives).
void _qlDlm_appendPrimitive(DlmContext* dlm, Command* command);
std::uint32_t _qlDlm_builderCount(const DlmContext* dlm);
// The list of the builder's commands, which then belong to it (the builder
// is empty); null for an empty builder. When the list cannot be made,
// GL_OUT_OF_MEMORY, null, and the builder keeps its commands.
DlmList* _qlDlm_builderMakeList(DlmContext* dlm);
// Empties the builder (destroying the data-owning commands it still holds)
// and gives its array back to the spare fields.
void _qlDlm_builderRelease(DlmContext* dlm);
// The same, for a builder that is being thrown away.
void _qlDlm_builderDiscard(DlmContext* dlm);
// A compile-time error: a SetErrorCommand placed after the geometry given
// before it; under GL_COMPILE_AND_EXECUTE the error is also recorded now.
void _qlDlm_buildSetError(GLenum code);

// A record of class T cut from the context's open command ring and
// constructed there; null after GL_OUT_OF_MEMORY.
template <typename T, typename... Args>
T* _qlDlm_newCommand(DlmContext* dlm, Args&&... args) {
  static_assert(alignof(T) <= QL_DLM_ALIGN);
  void* storage = _qlDlm_poolAlloc(dlm->commandPool, dlm->openCommandBlocks, sizeof(T));
  if (storage == nullptr) return nullptr;
  return new (storage) T(std::forward<Args>(args)...);
}
// Variable data that lives as long as its command, from the same ring; null
// after GL_OUT_OF_MEMORY.
inline void* _qlDlm_commandData(DlmContext* dlm, std::size_t size) {
  return _qlDlm_poolAlloc(dlm->commandPool, dlm->openCommandBlocks, size);
}
