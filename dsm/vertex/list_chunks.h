// Compiled display-list vertex blocks: the list's packed vertex blocks of the
// simple formats become hardware command words in chains of chunks from
// pool 3 (include/dsm/list_chunk.h), which the list's packed-primitive
// command executes by one copy into the command buffer, by the kernel's
// chunk escape, or, without the hardware vertex path, as gl calls.
//
// The chain that the next compiled block may extend belongs to the
// compiling context (DsmPrivateContext.openChainHead and openChainLast).
// The first block of a chain answers the chain's head; every block appended
// to it answers the merged-block marker, which executes and frees nothing.
#pragma once

#include "dsm/dsm_private_context.h"
#include "dsm/list_chunk.h"
#include "gl/gl.h"
#include "icd/dsm_interface.h"
#include "vertex/gl_calls.h"
#include "win32/types.h"

// The pool of the chunks (display-list data, outliving contexts).
inline constexpr INT QL_LIST_CHUNK_POOL = 3;
// ListChunk::chainFlags of our own: a glBegin of the chain draws quads or a
// quad strip (a context that draws those as triangle fans and strips
// replays such a chain as gl calls, so that each quad is its own fan).
inline constexpr DWORD QL_CHUNK_CHAIN_QUADS = 0x8;
// And in bits 16-31, bit 16 + mode: the modes of the glBegins the chain's
// words make (a joined primitive's, a run's), which the groups that depend
// on the primitive type must stand for when the words are copied.
inline constexpr int QL_CHUNK_CHAIN_MODES_SHIFT = 16;

// Compiles one block (null data closes the open chain). Answers the new
// chain's head, the merged-block marker, or null when the block is not of a
// compiled format or its glBegin names no primitive (the command then
// replays it through entry 119).
void* _qlTalvorDSM_compileListVertices(GLenum mode, DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data);
void _qlTalvorDSM_executeListChunks(void* handle);
// The same, making its gl calls (the chain's glBegin and glEnd, the replay)
// through `gl`.
void dsmExecuteListChunks(void* handle, const DsmGlCalls& gl);
void _qlTalvorDSM_freeListChunks(void* handle);
// A zeroed-header chunk linked after `last` (or made `head`), which it
// becomes; null when pool 3 has no room.
ListChunk* _qlTalvorDSM_allocListChunk(DiPublicContext* di, ListChunk*& head, ListChunk*& last);
// Replays every chunk of the chain as gl calls through `calls`.
void _qlTalvorDSM_replayChunkAsGl(const ListChunk* head, const DsmGlCalls& calls = dsmExportedGlCalls);
// The handle of a block appended to an open chain.
const void* dsmMergedBlockMarker();
