// The list under construction.
#include "dlist/dlm_builder.h"

#include <cstdint>

#include "core/glob_heap.h"
#include "core/icd_internal.h"
#include "core/ogl_error.h"
#include "dlist/dlm_list.h"
#include "dlist/dlm_vertex_batch.h"

namespace {

// Destroys the data-owning commands the builder still holds and empties it.
void clear(DlmListBuilder* builder) {
  // The flag stays 1 after the commands have moved to a list, since only _qlDlm_builderConstruct
  // resets it; the count is 0 by then, so the loop does nothing.
  if (builder->ownsData != 0) {
    for (std::uint32_t index = 0; index < builder->commandCount; ++index) {
      Command* command = builder->commands[index];
      // Only what the command holds outside the pools is given back here; its own storage goes
      // with the pool blocks.
      if (_qlDlm_ownsData(command->op)) command->destroy(QL_DLM_DESTROY_OWNED);
    }
  }
  builder->commandCount = 0;
}

// The array goes back to the spare fields (an idle builder has none: it is
// there already).
void handBack(DlmContext* dlm) {
  DlmListBuilder* builder = dlm->builder;
  // Without this return, a second hand-back would overwrite the spare pointer with null and lose
  // the array.
  if (builder->commands == nullptr) return;
  dlm->spareCommands = builder->commands;
  dlm->spareCapacity = builder->capacity;
  builder->commands = nullptr;
  builder->capacity = 0;
}

// Doubles the array; false, with the array as it was, when it cannot grow.
bool grow(DlmListBuilder* builder) {
  // Capacity 0 gives half 512 and a first array of 1,024 entries; the next growth gives 2,048.
  const std::uint32_t half = builder->capacity != 0 ? builder->capacity : QL_DLM_INITIAL_HALF_CAPACITY;
  // A half above 2,147,483,647 would wrap when doubled in 32 bits.
  if (half > UINT32_MAX / 2) return false;
  const std::uint32_t capacity = half * 2;
  // The result is held apart from builder->commands, so that a failed realloc does not lose the
  // old array and the commands in it.
  void* grown = _qlGlob_heap.realloc(builder->commands, std::size_t{capacity} * sizeof(Command*));
  if (grown == nullptr) return false;
  builder->commands = static_cast<Command**>(grown);
  builder->capacity = capacity;
  return true;
}

void append(DlmContext* dlm, Command* command) {
  DlmListBuilder* builder = dlm->builder;
  // The array is full when count equals capacity, which also covers a builder that borrowed no
  // array: 0 >= 0 grows on the first append.
  if (builder->commandCount >= builder->capacity && !grow(builder)) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    // No list will ever hold this command, so this is the last chance to free what it owns.
    if (_qlDlm_ownsData(command->op)) command->destroy(QL_DLM_DESTROY_OWNED);
    return;
  }
  if (_qlDlm_ownsData(command->op)) builder->ownsData = 1;
  builder->commands[builder->commandCount++] = command;
}

}  // namespace

void _qlDlm_builderConstruct(DlmContext* dlm) {
  DlmListBuilder* builder = dlm->builder;
  builder->commandCount = 0;
  builder->ownsData = 0;
  builder->commands = dlm->spareCommands;
  builder->capacity = dlm->spareCapacity;
  // The array has one holder at a time, builder or spare fields; handBack reverses this move.
  dlm->spareCommands = nullptr;
  dlm->spareCapacity = 0;
}

void _qlDlm_appendCommand(DlmContext* dlm, Command* command) {
  _qlDlm_endDeviceChain();
  append(dlm, command);
}

void _qlDlm_appendPrimitive(DlmContext* dlm, Command* command) { append(dlm, command); }

std::uint32_t _qlDlm_builderCount(const DlmContext* dlm) { return dlm->builder->commandCount; }

DlmList* _qlDlm_builderMakeList(DlmContext* dlm) {
  DlmListBuilder* builder = dlm->builder;
  if (builder->commandCount == 0) return nullptr;
  DlmList* list = _qlDlm_createList(dlm, builder->commandCount, builder->commands);
  if (list == nullptr) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  // Only the count is reset: a later clear then leaves the list's commands alone, while the array
  // stays here for handBack to return.
  builder->commandCount = 0;
  return list;
}

void _qlDlm_builderRelease(DlmContext* dlm) {
  clear(dlm->builder);
  handBack(dlm);
}

void _qlDlm_builderDiscard(DlmContext* dlm) {
  clear(dlm->builder);
  handBack(dlm);
}

void _qlDlm_buildSetError(GLenum code) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  // The arguments of a draw that a primitive refuses whole (where the list
  // runs) are judged only outside one.
  Command* command = nullptr;
  // With a guarded batch the error is wrapped as the deciding command (true), so a refused draw
  // records GL_INVALID_OPERATION when the list runs, in place of this code.
  if (dlm->vertexBatch != nullptr && dlm->vertexBatch->guarded) {
    command = _qlDlm_newCommand<RefusableDrawCommand<SetErrorCommand>>(dlm, true, code);
  } else {
    command = _qlDlm_newCommand<SetErrorCommand>(dlm, code);
  }
  if (command == nullptr) return;
  // The append fixes the place in the list, not the allocation above, so flushing now still puts
  // the pending geometry first.
  if (_qlDlm_batchPending(dlm->vertexBatch)) _qlDlm_batchFlushAndClose(dlm);
  _qlDlm_appendCommand(dlm, command);
  if (dlm->listMode == GL_COMPILE_AND_EXECUTE) _qlOgl_setError(code);
}
