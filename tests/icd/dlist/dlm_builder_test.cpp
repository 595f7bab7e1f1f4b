// The list under construction: the commands a compiled script appends, the
// command array and its growth, compile-time errors, the ends of the device
// module's chunk chains, commands that cannot be stored.
#include "dlist/dlm_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/ogl_env.h"
#include "dlist/dlm_pool.h"
#include "list_fixture.h"

namespace {

using dlmtest::op;
using icdtest::CountingHeap;
using Ops = std::vector<std::int32_t>;

class ListBuilder : public dlmtest::ListTest {};

TEST_F(ListBuilder, ACompiledScriptIsItsCommandsInOrder) {
  glNewList(1, GL_COMPILE);
  glTranslatef(1, 2, 3);
  _qlDlm_buildSetError(GL_INVALID_ENUM);
  glPassThrough(3);
  glCallList(5);
  glLoadIdentity();
  glTranslated(0.1, 0.2, 0.3);
  glListBase(4);
  glCallLists(0, GL_BYTE, nullptr);
  glAccum(GL_LOAD, 1);
  glPushMatrix();
  glPopMatrix();
  EXPECT_EQ(builderOps(), (Ops{op(DlmOp::TranslatefCommand), op(DlmOp::SetErrorCommand),
                               op(DlmOp::PassThroughCommand), op(DlmOp::CallListCommand),
                               op(DlmOp::LoadIdentityCommand), op(DlmOp::TranslatefCommand),
                               op(DlmOp::ListBaseCommand), op(DlmOp::CallListsCommand), op(DlmOp::AccumCommand),
                               op(DlmOp::PushMatrixCommand), op(DlmOp::PopMatrixCommand)}));
  EXPECT_EQ(dlm()->builder->ownsData, 0);
  glEndList();
  EXPECT_EQ(opsOf(1).size(), 11u);
  EXPECT_EQ(error(), GL_NO_ERROR);  // recorded, not reported, under GL_COMPILE

  // The double form is kept as the float form, rounded.
  auto* translate = static_cast<TranslatefCommand*>(stored(1)->commands[5]);
  EXPECT_EQ(translate->x, 0.1f);
  EXPECT_EQ(translate->z, 0.3f);
}

TEST_F(ListBuilder, TheArrayDoublesFrom1024AndIsKeptForTheNextList) {
  glNewList(1, GL_COMPILE);
  appendRecorder(1);
  EXPECT_EQ(dlm()->builder->capacity, 1024u);
  for (int count = 2; count <= 1024; ++count) appendRecorder(count);
  EXPECT_EQ(dlm()->builder->capacity, 1024u);
  appendRecorder(1025);
  EXPECT_EQ(dlm()->builder->capacity, 2048u);
  for (int count = 1026; count <= 2049; ++count) appendRecorder(count);
  EXPECT_EQ(dlm()->builder->capacity, 4096u);
  glEndList();
  EXPECT_EQ(dlm()->spareCapacity, 4096u);
  EXPECT_EQ(stored(1)->commandCount, 2049);

  glNewList(2, GL_COMPILE);
  EXPECT_EQ(dlm()->builder->capacity, 4096u);
  EXPECT_EQ(dlm()->spareCommands, nullptr);
  glEndList();
  glCallList(1);
  ASSERT_EQ(ran().size(), 2049u);
  EXPECT_EQ(ran().back(), 2049u);
}

// The array keeps what it holds; the command that did not fit is dropped,
// and destroyed when it owns data.
TEST_F(ListBuilder, AnArrayThatCannotGrowKeepsItsCommands) {
  glNewList(1, GL_COMPILE);
  for (int count = 1; count <= 1024; ++count) appendRecorder(count);
  Command** array = dlm()->builder->commands;
  CountingHeap::state().failReallocs = true;
  appendOwner(1);
  appendRecorder(2000);
  CountingHeap::state().failReallocs = false;
  EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(dlm()->builder->commands, array);
  EXPECT_EQ(dlm()->builder->commandCount, 1024u);
  EXPECT_EQ(dlm()->builder->ownsData, 0);
  EXPECT_EQ(dlmtest::OwningCommand::destroysOf(1), 1);
  appendRecorder(1025);
  glEndList();
  glCallList(1);
  ASSERT_EQ(ran().size(), 1025u);
  EXPECT_EQ(ran()[1023], 1024u);
  EXPECT_EQ(ran()[1024], 1025u);
  EXPECT_EQ(dlmtest::OwningCommand::destroysOf(1), 1);
}

TEST_F(ListBuilder, ACommandThatCannotBeStoredIsMissingAlone) {
  glNewList(1, GL_COMPILE_AND_EXECUTE);
  // Every new block of the command pool fails: the first command has none.
  CountingHeap::state().failSize = QL_DLM_SEGMENT_HEADER + QL_DLM_BLOCK_HEADER + _qlDlm_segmentSize();
  glTranslatef(1, 2, 3);
  CountingHeap::state().failSize = 0;
  EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(ogl->modelviewTop->matrix.m[12], 1.0f);  // executed before the record was sought
  glPassThrough(5);
  glEndList();
  EXPECT_EQ(opsOf(1), Ops{op(DlmOp::PassThroughCommand)});
  EXPECT_EQ(error(), GL_NO_ERROR);
}

TEST_F(ListBuilder, ACompileTimeErrorIsRecordedWhenTheListRuns) {
  struct Case {
    GLenum mode;
    GLenum atOnce;
  };
  for (const Case& c : {Case{GL_COMPILE, GL_NO_ERROR}, Case{GL_COMPILE_AND_EXECUTE, GL_INVALID_ENUM}}) {
    glNewList(1, c.mode);
    _qlDlm_buildSetError(GL_INVALID_ENUM);
    EXPECT_EQ(error(), c.atOnce) << c.mode;
    glEndList();
    ASSERT_EQ(opsOf(1), Ops{op(DlmOp::SetErrorCommand)}) << c.mode;
    EXPECT_EQ(static_cast<SetErrorCommand*>(stored(1)->commands[0])->code, GLenum{GL_INVALID_ENUM});
    glCallList(1);
    EXPECT_EQ(error(), GL_INVALID_ENUM) << c.mode;
    // The first error stays.
    _qlOgl_setError(GL_INVALID_VALUE);
    glCallList(1);
    EXPECT_EQ(error(), GL_INVALID_VALUE) << c.mode;
  }
}

// With QLOGL_OPTIMIZE_DL_EXECUTION beginning with 'T', every appended command
// and the end of the list close the device module's chunk chain.
TEST_F(ListBuilder, ChainEndsOnlyWhenTheSettingBeginsWithT) {
  struct Case {
    const char* value;
    std::size_t calls;
  };
  const Case cases[] = {{"TRUE", 4}, {"Tx", 4}, {"true", 0}, {"FALSE", 0}, {"", 0}, {nullptr, 0}};
  OglEnvEntry& entry = _qlOgl_envTable[QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION];
  const char* saved = entry.value;
  _qlDlm_setSegmentSize(QL_DLM_SEGMENT_BYTES);  // the pools keep their size whatever the value
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    entry.value = c.value;
    module().clear();
    glNewList(1, GL_COMPILE);
    glTranslatef(1, 2, 3);
    glPassThrough(1);
    glLoadIdentity();
    glEndList();
    const std::vector<qltest::DsmCall> calls = module().calls("compileListVertices");
    EXPECT_EQ(calls.size(), c.calls);
    for (const qltest::DsmCall& call : calls) EXPECT_EQ(call.text, "compileListVertices(0, 0, 0, 0, null)");
  }
  entry.value = saved;
  _qlDlm_setSegmentSize(0);
}

TEST_F(ListBuilder, DataOwnersAreDestroyedOnceWithTheirList) {
  glNewList(1, GL_COMPILE);
  appendRecorder(1);
  appendOwner(1);
  appendOwner(2);
  EXPECT_EQ(dlm()->builder->ownsData, 1);
  glEndList();
  EXPECT_EQ(dlmtest::OwningCommand::destroysOf(1), 0);  // they belong to the list now
  glNewList(1, GL_COMPILE);  // replaces the list
  appendOwner(3);
  glEndList();
  EXPECT_EQ(dlmtest::OwningCommand::destroysOf(1), 1);
  EXPECT_EQ(dlmtest::OwningCommand::destroysOf(2), 1);
  glDeleteLists(1, 1);
  EXPECT_EQ(dlmtest::OwningCommand::destroysOf(3), 1);
  EXPECT_EQ(dlmtest::OwningCommand::destroysOf(1), 1);
}

}  // namespace
