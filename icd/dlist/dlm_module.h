// The display-list record of a context. Least form until the display lists
// are built: it holds so far the blocks the context is filling for the list
// it builds.
#pragma once

#include <cstddef>

#include "gl/gl.h"
#include "icd/icd_context.h"

struct DlmBlock;

struct DlmContext {
  // The open rings of the command pool and of the vertex pool: the blocks
  // that hold the list this context is building (the ring's current block is
  // tried first). Another context of the sharing group never touches them.
  DlmBlock* openCommandBlocks;
  DlmBlock* openVertexBlocks;
};

std::size_t _qlDlm_contextSize();
// 0, or -1 on failure; shareWith null for a context of its own.
int _qlDlm_init(DlmContext* dlm, DlmContext* shareWith);
void _qlDlm_free(DlmContext* dlm);

// Records a GL error in the calling thread's current context (the first
// error stays until it is read); nothing when no context is current.
void _qlDlm_setError(GLenum code);
