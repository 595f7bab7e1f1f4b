// A finished display list: its commands in recording order, and the pool
// blocks that hold them, their data and the list's vertex blocks. Made at
// glEndList, held by the name table, destroyed with its last reference.
#pragma once

#include <atomic>
#include <cstdint>

#include "dlist/dlm_command.h"
#include "dlist/dlm_module.h"
#include "dlist/dlm_pool.h"
#include "dlist/dlm_refcounted.h"

// A list runs at depths 0 to 63 within its own runs: a list that calls
// itself runs 64 deep.
inline constexpr std::int32_t QL_DLM_MAX_LIST_DEPTH = 64;
// The runs of lists (and array draws) one context nests in all
// (OglContext.listNesting): a chain of different lists calling one another
// stops here rather than at the end of the stack.
inline constexpr GLint QL_DLM_MAX_LIST_NESTING = 1024;

class DlmList final : public DlmRefCounted {
 public:
  DlmList(DlmPool* commands, DlmPool* vertices) : commandPool(commands), vertexPool(vertices) {}

  // The destructor; with QL_DLM_DESTROY_FREE the object's slot goes back to
  // the command pool's list objects.
  void destroy(std::uint32_t flag) override;

  DlmPool* commandPool;
  DlmBlock* commandBlocks = nullptr;  // the commands, their data and the pointer array
  DlmPool* vertexPool;
  DlmBlock* vertexBlocks = nullptr;  // the list's vertex data
  std::int32_t commandCount = 0;
  // Runs of this list in progress, on every thread that shares it.
  std::atomic<std::int32_t> executionDepth{0};
  Command** commands = nullptr;

 private:
  // Destroys the commands that own data, then gives both rings back.
  ~DlmList() override;
};

// The list of count (at least 1) commands built by the context: the pointer
// array is copied into its open command ring, every block of that ring that
// is not full is trimmed, and the list takes both open rings over. Null after
// GL_OUT_OF_MEMORY when the object or the array cannot be had; the caller's
// array and the open rings are then as they were.
DlmList* _qlDlm_createList(DlmContext* dlm, std::uint32_t count, Command* const* commands);
// Runs every command in order, unless this list already runs
// QL_DLM_MAX_LIST_DEPTH deep.
void _qlDlm_executeList(DlmList* list);
