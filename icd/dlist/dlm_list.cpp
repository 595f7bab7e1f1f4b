// List objects and list execution.
#include "dlist/dlm_list.h"

#include <algorithm>
#include <new>

// Builds a display list from the context's open pool rings, runs it and tears it down. Creation
// puts the pointer array in the command ring and hands both rings to the list, which then owns
// that memory. Execution walks the array under a depth counter shared by all threads. Teardown
// destroys the commands that own data before releasing the blocks, because the commands and the
// array lie in those blocks.
DlmList::~DlmList() {
  if (commands == nullptr) return;
  for (std::int32_t index = 0; index < commandCount; ++index) {
    Command* command = commands[index];
    if (_qlDlm_ownsData(command->op)) command->destroy(QL_DLM_DESTROY_OWNED);
  }
  if (commandBlocks != nullptr) _qlDlm_poolReleaseBlocks(commandPool, commandBlocks);
  if (vertexBlocks != nullptr) _qlDlm_poolReleaseBlocks(vertexPool, vertexBlocks);
}

void DlmList::destroy(std::uint32_t flag) {
  // Read before the destructor ends the object's life, since the pool is still needed to take the
  // slot back.
  DlmPool* pool = commandPool;
  this->~DlmList();
  if ((flag & QL_DLM_DESTROY_FREE) != 0) _qlDlm_freeCommand(pool, this, sizeof(DlmList));
}

DlmList* _qlDlm_createList(DlmContext* dlm, std::uint32_t count, Command* const* commands) {
  void* storage = _qlDlm_allocCommand(dlm->commandPool, sizeof(DlmList));
  if (storage == nullptr) return nullptr;
  auto* array = static_cast<Command**>(
      _qlDlm_poolAlloc(dlm->commandPool, dlm->openCommandBlocks, std::size_t{count} * sizeof(Command*)));
  if (array == nullptr) {
    _qlDlm_freeCommand(dlm->commandPool, storage, sizeof(DlmList));
    return nullptr;
  }
  std::copy(commands, commands + count, array);
  auto* list = new (storage) DlmList(dlm->commandPool, dlm->vertexPool);
  list->commands = array;
  list->commandCount = static_cast<std::int32_t>(count);
  // Every open block not full is trimmed, once round; trimming may take a
  // block out of the ring, so the next one is found first.
  std::size_t members = 0;
  // Counted before any trimming: if the head left the ring, a walk waiting to meet it again would
  // not end.
  if (DlmBlock* head = dlm->openCommandBlocks) {
    DlmBlock* block = head;
    do {
      ++members;
      block = block->ringNext;
    } while (block != head);
  }
  DlmBlock* block = dlm->openCommandBlocks;
  for (std::size_t visited = 0; visited < members; ++visited) {
    DlmBlock* next = block->ringNext;
    if ((block->flags & QL_DLM_BLOCK_FULL) == 0) _qlDlm_poolTrimBlock(dlm->commandPool, block, dlm->openCommandBlocks);
    block = next;
  }
  list->commandBlocks = _qlDlm_poolDetachOpen(dlm->openCommandBlocks);
  list->vertexBlocks = _qlDlm_poolDetachOpen(dlm->openVertexBlocks);
  return list;
}

void _qlDlm_executeList(DlmList* list) {
  // fetch_add returns the depth before this run, so 63 still runs and 64 is refused, with its
  // increment taken back.
  if (list->executionDepth.fetch_add(1, std::memory_order_relaxed) >= QL_DLM_MAX_LIST_DEPTH) {
    list->executionDepth.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  for (std::int32_t index = 0; index < list->commandCount; ++index) list->commands[index]->execute(list);
  list->executionDepth.fetch_sub(1, std::memory_order_relaxed);
}
