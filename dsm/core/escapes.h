// The module's escapes to the kernel OpenGL extension: one wrapper per
// sub-command (two for QLCMD_READ_PIXELS).
//
// Each wrapper finds the current private record (and does nothing without
// one), flushes the command buffer first where the kernel must see the
// commands written before, sends the packet on the record's device context
// with the record's kernel context, repeats it while the kernel answers
// busy (a bounded number of times), and when the answer is below 1 sends it
// once more on a device context of the current context's window. An answer
// counts as done by the sub-command's rule (a fault is a failure, and is not
// sent again); a wrapper's result is that of the last attempt. Output words
// the kernel did not deliver read as the wrapper's failure value.
#pragma once

#include <cstdint>

#include "dsm/dsm_private_context.h"
#include "escape/ogl_cmd.h"

struct DsmTextureMessage;
struct DsmBufferRegion;
struct ListChunk;

// Escapes that ended failed (after the retry) since the process started.
std::uint64_t dsmEscapeFailures();

// QLCMD_SUBMIT_DMA_BUFFER for the record's pending words; true when done.
bool dsmSubmitDmaBuffer(DsmPrivateContext* record);

// 1 when the kernel created the context (its id is then in kernelContext),
// else 0 (kernelContext 0).
INT _qlTalvorDSM_escCreateContext();
void _qlTalvorDSM_escDeleteContext();
void _qlTalvorDSM_escFreeListChunks(ListChunk* list);
void _qlTalvorDSM_escMakeCurrent();
void _qlTalvorDSM_escAttachWindow();
INT _qlTalvorDSM_escSetScissorEnable(DWORD on);
INT _qlTalvorDSM_escSetScissorBox(INT x, INT y, INT width, INT height);
DWORD _qlTalvorDSM_escReadOcclusionResult();
// The buffer-region transfers leave the operation mode unset and the
// hardware state to be reloaded. The read answers the current context.
IcdContext* _qlTalvorDSM_escReadBufferRegion(DWORD regionBytes, DsmBufferRegion* region, INT x, INT y, INT width,
                                             INT height, DWORD mask);
void _qlTalvorDSM_escDrawBufferRegion(DWORD regionBytes, DsmBufferRegion* region, INT x, INT y, INT width, INT height,
                                      DWORD mask);
INT _qlTalvorDSM_escSubmitDmaBuffer();
// Sends the pending words with the chain; afterwards the other buffer is
// current (when the escape went through) and its start is answered. The
// caller resets cmdPtr.
DWORD* _qlTalvorDSM_escExecuteListChunks(ListChunk* list, DWORD a, DWORD b);
void _qlTalvorDSM_escClear(DWORD mask, INT x, INT y, INT width, INT height);
// color: the four words of the clear colour, or null.
void _qlTalvorDSM_escAccum(DWORD op, float value, INT x, INT y, INT width, INT height, const float* color);
DWORD _qlTalvorDSM_escReadRegister(DWORD offset);
void _qlTalvorDSM_escReadVertexFeedback(DWORD* buffer);
// Sends the swap hint and answers the escape's result (0 on failure).
INT dsmAddSwapHintRect(INT x, INT y, INT width, INT height);
void _qlTalvorDSM_addSwapHintRect(GLint x, GLint y, GLsizei width, GLsizei height);
void _qlTalvorDSM_escGetDmaBuffers(DWORD** first, DWORD** second);
// The found word: 1 when the setting exists.
DWORD _qlTalvorDSM_escReadConfigValue(const char* name, char* buffer, DWORD size);
// A raw frame-buffer read of `words` 32-bit words: one word per pixel (the
// depth and stencil word) or four pixels per word (bytes). Any other ratio
// of pixels to words is refused.
void _qlTalvorDSM_escReadRawPixels(INT x, INT y, INT width, INT height, DWORD words, void* pixels);
void _qlTalvorDSM_escReadPixels(INT x, INT y, INT width, INT height, GLenum format, GLenum type, void* pixels);
void _qlTalvorDSM_escDrawPixels(INT width, INT height, GLenum format, GLenum type, const void* pixels);
// Fills the draw packet's flags and raster values and writes the set-up
// words the kernel's depth points rely on.
void _qlTalvorDSM_prepareDrawPixels(QlDrawPixelsPacket& packet, GLenum format);
INT _qlTalvorDSM_escResetOcclusionResult();
BOOL _qlTalvorDSM_validBackBufferHint(INT x, INT y, INT width, INT height);
// Tells the kernel two contexts share lists; answers the escape's result.
INT dsmShareLists(IcdContext* contextA, DsmPrivateContext* privateA, DsmPrivateContext* privateB);
void _qlTalvorDSM_shareLists(IcdContext* contextA, DsmPrivateContext* privateA, DsmPrivateContext* privateB);
void _qlTalvorDSM_escValidateContext();
// 0 created, 1 not (no kernel memory, or the escape failed).
DWORD _qlTalvorDSM_escTextureCreate(DsmTextureMessage* message);
// 0 resident, 1 unknown texture or no slot (or the escape failed), 2 placed
// as tiled without loading.
DWORD _qlTalvorDSM_escTextureMakeResident(DsmTextureMessage* message);
void _qlTalvorDSM_escTextureReadBack(DsmTextureMessage* message);
void _qlTalvorDSM_escTextureDelete(DsmTextureMessage* message);
// 1 while the slot still holds (processId, handle).
DWORD _qlTalvorDSM_escTextureSlotOp(DWORD op, INT slot, DWORD processId, INT_PTR handle, DWORD priority);
void _qlTalvorDSM_escTextureLoadSubimage(OglTextureObject* texture, INT level, INT xOffset, INT yOffset, INT zOffset,
                                         INT width, INT height, INT depth, const void* source,
                                         DsmTextureHandle* handleNode, INT sourceLayout, INT rowPadding);
void _qlTalvorDSM_escTextureCopyFromFramebuffer(OglTextureObject* texture, INT level, INT xOffset, INT yOffset,
                                                INT windowX, INT windowY, INT width, INT height,
                                                DsmTextureHandle* handleNode);
void _qlTalvorDSM_escTextureGenerateMipmaps(OglTextureObject* texture, DsmTextureHandle* handleNode);
// On a device context of the desktop, without a kernel context; needs no
// current context.
void _qlTalvorDSM_escTextureReleaseProcess(DWORD processId);
// Loads a tile of the current texture; true when the escape went through.
bool _qlTalvorDSM_escTextureLoadTile(DsmTextureHandle* handleNode, INT x, INT y, DWORD size);
