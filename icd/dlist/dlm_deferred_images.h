// The texture images that glTexImage1D and glTexImage2D record while a list
// is compiled: held back in a queue on the compiling context and settled
// into the list before the next command that may depend on them, and at
// glEndList. A queue that forms one texture (a single image at level 0, or
// the mipmap chain from level 0 down to a level 1 or 2 texels wide) becomes
// a list-owned texture object, made once at compile time: the list records
// only a BindDLTextureCommand, whose first run loads the recorded levels into
// the object and every run makes the object bound to the target a mirror of
// it (unless the bound object holds a level the list does not give, which a
// mirror would lose: it is then given the recorded images one by one). Any
// other queue becomes one RealTexImage1D/2D command per image.
#pragma once

#include <cstdint>

#include "core/ocm_context.h"
#include "dlist/dlm_command.h"
#include "dlist/dlm_module.h"
#include "gl/gl.h"
#include "icd/ogl_texture.h"

// One queued image (tracked pool 3), in recording order; the record a
// list-owned texture keeps its images in.
using DlmDeferredImage = OglDeferredImage;

// Op 8: binds the list-owned texture texelID, which it owns: its destroy
// deletes the texture (while it is still list-owned).
class BindDLTextureCommand final : public Command {
 public:
  BindDLTextureCommand(GLenum bindTarget, GLuint name)
      : Command(DlmOp::BindDLTextureCommand), target(bindTarget), texelID(name) {}
  void destroy(std::uint32_t flag) override;
  // Through dispatch slot 348 (the list-texture bind).
  void execute(void* list) override;
  void print(FILE* out, char* indent) override;

  GLenum target;
  GLuint texelID;
};

// The compile handlers: a proxy target is a query made at once and never
// recorded; any other image is checked and queued.
void _qlDlm_compileTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                              GLenum format, GLenum type, const GLvoid* pixels);
void _qlDlm_compileTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                              GLint border, GLenum format, GLenum type, const GLvoid* pixels);

// Checks an image as the immediate entry does (the context's pending error
// kept aside meanwhile; a call the entry refuses becomes its command holding
// no image, after the queue, and one only the device's size check refuses an
// error command), copies it (tracked pool 3, under the current unpack modes)
// and queues it. Out of memory: GL_OUT_OF_MEMORY now, nothing queued.
void _qlDlm_queueTexImage(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                          GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels);
// Settles the current context's queue into the list under construction;
// nothing when it is empty.
void _qlDlm_flushDeferredTexImages();
// Every queued image of the current context into its own command (the
// commands take the pixels over); the nodes stay.
void _qlDlm_replayDeferredTexImages();
// Frees the nodes of a queue (not their pixels) and empties the current
// context's queue.
void _qlDlm_freeDeferredTexImages(DlmDeferredImage* queue);
// Frees every queued image of the context with its pixels, and empties the
// queue (a list abandoned, a context released).
void _qlDlm_discardDeferredTexImages(DlmContext* dlm);

// The builders of ops 6 to 8 (the list's command pool). Without a record:
// GL_OUT_OF_MEMORY, and the pixels copy is freed, or the list-owned texture
// deleted.
void _qlDlm_buildRealTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                                GLenum format, GLenum type, void* pixels);
void _qlDlm_buildRealTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                GLint border, GLenum format, GLenum type, void* pixels);
void _qlDlm_buildBindDLTexture(GLenum target, GLuint texelID);

// Entry 349: makes the object bound to the target a mirror of the list-owned
// texture texelID, loading the texture's recorded levels on its first use.
// Between glBegin and glEnd: GL_INVALID_OPERATION, nothing done. A texelID
// that names no list-owned texture (deleted meanwhile) does nothing; an
// object bound to the target that is a list-owned texture (this one or
// another) is only marked changed.
void _qlDlm_bindListTexture(GLenum target, GLuint texelID);

constexpr void _qlDlm_setTexImageHandlers(OcmProcRecord& record) {
  record.glTexImage1D = _qlDlm_compileTexImage1D;
  record.glTexImage2D = _qlDlm_compileTexImage2D;
}
