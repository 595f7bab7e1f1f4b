// The texture images that glTexImage1D and glTexImage2D record while a list
// is compiled: held back in a queue on the compiling context and settled
// into the list before the next command that may depend on them.
//
// Least form until the deferred images are built: the queue record, the
// settling step (which leaves the queue as it is) and the discard of a
// queue whose list is abandoned.
#pragma once

#include "dlist/dlm_module.h"
#include "gl/gl.h"

// One queued image (tracked pool 3), in recording order.
struct DlmDeferredImage {
  GLenum target;
  GLint level;
  GLint internalFormat;
  GLsizei width;
  GLsizei height;
  GLsizei depth;
  GLint border;
  GLenum format;
  GLenum type;
  void* pixels;  // the packed copy (tracked pool 3), owned by the node, or null
  DlmDeferredImage* next;
};

// Settles the current context's queue into the list under construction;
// nothing when it is empty.
void _qlDlm_flushDeferredTexImages();
// Frees every queued image of the context with its pixels, and empties the
// queue.
void _qlDlm_discardDeferredTexImages(DlmContext* dlm);
