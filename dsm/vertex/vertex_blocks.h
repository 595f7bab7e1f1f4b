// Uncompiled display-list vertex blocks: immediate entry 119
// (ExecuteVertexBlock, dispatch slot 339) streams a packed vertex block's
// records to the vertex program of its format as register packets, with the
// End, vertex-mode and Begin words at every run that begins a primitive.
// Formats the program cannot take raw go through the fallback: a block of
// materials without positions as gl calls for its last record, others with
// the values the program does not keep recorded and, where one vertex needs
// more than one packet, each vertex split into packets.
//
// Nothing outside the block is read: a run whose length word is below 2 or
// reaches past the block ends the walk, and a block without a whole record
// has no last record.
#pragma once

#include "dsm/dsm_private_context.h"
#include "gl/gl.h"
#include "vertex/gl_calls.h"
#include "win32/types.h"

void _qlTalvorDSM_executeVertexBlock(GLuint flags, GLuint numVerts, GLuint vertexSize, const GLvoid* data,
                                     GLvoid* list);
// The same, making its gl calls (the material-only replay) through `gl`.
void dsmExecuteVertexBlock(GLuint flags, GLuint numVerts, GLuint vertexSize, const GLvoid* data, const DsmGlCalls& gl);
// Loads the format's program; takes the fallback when the program marks the
// format. Non-zero when the block has been handled.
int _qlTalvorDSM_prepareVertexBlock(DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data,
                                    const DsmGlCalls& gl);
// 1 when handled, else the split writer's answer.
int _qlTalvorDSM_glVertexBlockFallback(DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data,
                                       const DsmGlCalls& gl);
// Records the colour and material values of the last record; writes the
// block split per vertex when one vertex needs more than one packet (1),
// else answers 0 for the packet writer.
int _qlTalvorDSM_updateBlockShadows(DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data);
void _qlTalvorDSM_writeVertexBlockPackets(DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data);
// The attribute shadow from a record (state-shadowing mode).
void _qlTalvorDSM_shadowBlockLastVertex(DWORD flags, const void* record);

// The vertex-mode value for vertices of `format`: positions alone take
// their own value in place of the full mode 0x180000.
DWORD dsmVertexModeValue(const DsmPrivateContext* record, DWORD format);
// Writes the vertex-mode triple (the mode register pair, `value`, 0) at
// `at`; answers the position after it.
inline DWORD* dsmWriteVertexMode(const DsmPrivateContext* record, DWORD* at, DWORD value) {
  constexpr DWORD kTwoDataWords = 0x10000000;
  at[0] = record->vertexModeRegister | kTwoDataWords;
  at[1] = value;
  at[2] = 0;
  return at + 3;
}

// DsmPrivateContext.featureFlags: SHADOW_VAPI_STATE.
inline constexpr DWORD QL_FEATURE_SHADOW_STATE = 0x2000;
