// The display-list record of a context, DlmContext, carved from the context
// block: the shared name table and pools, the list under construction, the
// compile vertex batch, the texture images held back while compiling, and
// the state of the open glNewList. Set up at context creation, joined to
// another context's lists by DrvShareLists, freed at context deletion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/gl.h"
#include "icd/icd_context.h"

struct DlmBlock;
struct DlmPool;
struct DlmListBuilder;
struct DlmVertexBatch;
struct OglDeferredImage;
class Command;
class DlmListTable;

struct DlmContext {
  DlmListTable* listTable;  // shared by reference count with the contexts this one shares lists with
  DlmListBuilder* builder;  // null until the first glNewList, then kept
  DlmVertexBatch* vertexBatch;  // never shared
  DlmPool* commandPool;         // shared together with listTable
  DlmPool* vertexPool;          // shared together with listTable
  OglDeferredImage* deferredTexImages;  // texture images recorded while compiling, not yet commands
  GLuint listName;                      // of the open glNewList
  GLenum listMode;                      // GL_COMPILE or GL_COMPILE_AND_EXECUTE of the open list
  std::uint8_t compiling;               // 1 from a successful glNewList to glEndList
  Command** spareCommands;              // the command array kept between lists
  std::uint32_t spareCapacity;          // its entries
  // The open rings of the command pool and of the vertex pool: the blocks
  // that hold the list this context is building (the ring's current block is
  // tried first). Another context of the sharing group never touches them;
  // the next list this context makes takes them over.
  DlmBlock* openCommandBlocks;
  DlmBlock* openVertexBlocks;
  // Whether the draw a list runs now (glRect or an array draw, as pieces
  // of their own) was refused there, inside a primitive: its pieces draw
  // nothing (DlmRefusableDraw).
  bool drawRefused;
};

std::size_t _qlDlm_contextSize();
// A new context's display-list record: with shareWith, that context's table
// (one reference more) and pools; without, a table and two pools of its own.
// 0, or -1 with nothing left allocated.
int _qlDlm_init(DlmContext* dlm, DlmContext* shareWith);
// The display-list half of DrvShareLists: the second context gives up its
// lists and takes the first one's table and pools. -1, with nothing changed,
// when the second context is compiling a list, its table holds any name, or
// its new vertex batch cannot be allocated.
int _qlDlm_shareLists(DlmContext* first, DlmContext* second);
// Releases every display-list resource of the context: its builder with the
// commands it holds, its open rings, its queued texture images, its table
// reference, its batch and command array, and the pools when its reference
// to the table was the last.
void _qlDlm_free(DlmContext* dlm);
// The name and mode of the current context's open list (both stored always);
// 0 while compiling, -1 otherwise.
int _qlDlm_getCompileState(GLuint* name, GLenum* mode);

// Whether QLOGL_OPTIMIZE_DL_EXECUTION (settings entry 28) begins with 'T':
// list blocks are then compiled into device chunk chains.
bool _qlDlm_optimizeExecution();
// Ends the device module's open chunk chain (its compileListVertices slot
// with five zeros) when optimizing; the current context's module.
void _qlDlm_endDeviceChain();
