// Lists calling lists: the commands of glCallList and glCallLists and their
// compile handlers. A call is recorded before it runs, and under
// GL_COMPILE_AND_EXECUTE it runs with the compile record lifted, so that the
// called lists execute rather than being recorded into the open list.
#pragma once

#include "dlist/dlm_command.h"
#include "icd/gl_exports.h"

#define QL_DLM_FIELDS_CallListCommand(F) F(GLuint, list, Uint)
#define QL_DLM_FIELDS_CallListsCommand(F) F(GLsizei, n, Int) F(GLenum, type, Enum) F(const GLvoid*, lists, Data)

QL_DLM_REPLAY_CLASS(CallListCommand, glCallList)

// The names are a copy in the list's pool blocks, in the type given.
class CallListsCommand final : public DlmReplayCommand<CallListsCommand, &glCallLists> {
 public:
  using Self = CallListsCommand;
  CallListsCommand() : DlmReplayCommand(DlmOp::CallListsCommand) {}
  QL_DLM_FIELDS_CallListsCommand(QL_DLM_FIELD_MEMBER)
  static constexpr auto fields() { return std::tuple{QL_DLM_FIELDS_CallListsCommand(QL_DLM_FIELD_DESCRIPTOR)}; }

  // A command whose copy could not be had replays nothing.
  void execute(void* list) override;
};

void _qlDlm_compileCallList(GLuint list);
void _qlDlm_compileCallLists(GLsizei n, GLenum type, const GLvoid* lists);
