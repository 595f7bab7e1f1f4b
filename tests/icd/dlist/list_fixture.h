// A context made current for the display-list tests that go through the GL
// entry points: lists of commands that record what runs, the op codes of a
// stored list or of the list being built, and the nesting reached.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../state_fixture.h"
#include "core/ogl_error.h"
#include "core/ogl_lock.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_call_commands.h"
#include "dlist/dlm_fixed_commands.h"
#include "dlist/dlm_list.h"
#include "dlist/dlm_list_table.h"
#include "dlm_harness.h"
#include "recording_procs.h"
#include "icd/gl_exports.h"

namespace dlmtest {

class ListTest : public icdtest::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    ran().clear();
    deepest() = 0;
    OwningCommand::forget();
  }

  DlmContext* dlm() const { return context->dlm; }

  // What the recorders ran, in order, and the deepest list nesting one saw.
  static std::vector<std::uint32_t>& ran() {
    static std::vector<std::uint32_t>& numbers = *new std::vector<std::uint32_t>;
    return numbers;
  }
  static GLint& deepest() {
    static GLint depth = 0;
    return depth;
  }
  static void record(std::uint32_t id) {
    ran().push_back(id);
    auto* current = static_cast<IcdContext*>(icdtest::getCurrentValue());
    if (current->ogl->listNesting > deepest()) deepest() = current->ogl->listNesting;
  }

  // Into the list the current context is compiling: a command that records
  // the number when it runs, or one of the data-owning range that counts its
  // destroys.
  static DlmContext* currentDlm() { return static_cast<IcdContext*>(icdtest::getCurrentValue())->dlm; }
  static void appendRecorder(std::uint32_t id) {
    auto* command = _qlDlm_newCommand<RunCommand>(currentDlm(), &record, id);
    ASSERT_NE(command, nullptr);
    _qlDlm_appendCommand(currentDlm(), command);
  }
  static void appendOwner(std::uint32_t id) {
    auto* command = _qlDlm_newCommand<OwningCommand>(currentDlm(), id);
    ASSERT_NE(command, nullptr);
    _qlDlm_appendCommand(currentDlm(), command);
  }
  // A list of one recorder of its own name.
  static void defineRecorder(GLuint name) {
    glNewList(name, GL_COMPILE);
    appendRecorder(name);
    glEndList();
  }

  // The list stored under a name, or null.
  DlmList* stored(GLuint name) const {
    OglSharedLock lock(QL_LOCK_LISTS, context);
    DlmListNode* node = _qlDlm_tableFind(dlm()->listTable, name);
    return node != nullptr ? static_cast<DlmList*>(node->list) : nullptr;
  }
  std::vector<std::int32_t> opsOf(GLuint name) const {
    std::vector<std::int32_t> ops;
    if (DlmList* list = stored(name)) {
      for (std::int32_t index = 0; index < list->commandCount; ++index) ops.push_back(list->commands[index]->op);
    }
    return ops;
  }
  // Blocks of the pool's segments that are neither free nor list objects.
  static int blocksInUse(const DlmPool* pool) {
    int inUse = 0;
    if (pool->segments == nullptr) return 0;
    const DlmSegment* segment = pool->segments;
    do {
      const DlmBlock* block = segment->firstBlock;
      do {
        bool listObjects = false;
        if (const DlmBlock* head = pool->listObjectBlocks) {
          const DlmBlock* member = head;
          do {
            listObjects = listObjects || member == block;
            member = member->ringNext;
          } while (member != head);
        }
        if ((block->flags & QL_DLM_BLOCK_FREE) == 0 && !listObjects) ++inUse;
        block = block->nextNeighbour;
      } while (block != segment->firstBlock);
      segment = segment->next;
    } while (segment != pool->segments);
    return inUse;
  }

  // The calls the stored list's commands replay, each command run through a
  // recording table.
  std::vector<std::string> replayed(GLuint name) {
    recordedCalls().clear();
    RecordingTable table(context);
    DlmList* list = stored(name);
    for (std::int32_t index = 0; list != nullptr && index < list->commandCount; ++index) {
      list->commands[index]->execute(list);
    }
    return recordedCalls();
  }

  std::vector<std::int32_t> builderOps() const {
    std::vector<std::int32_t> ops;
    const DlmListBuilder* builder = dlm()->builder;
    for (std::uint32_t index = 0; index < builder->commandCount; ++index) ops.push_back(builder->commands[index]->op);
    return ops;
  }
};

inline constexpr std::int32_t op(DlmOp code) { return static_cast<std::int32_t>(code); }

}  // namespace dlmtest
