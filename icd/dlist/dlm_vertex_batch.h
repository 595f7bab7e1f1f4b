// The compile vertex batch of a context: where glBegin, glEnd, glVertex and
// the per-vertex attribute calls go while a list is compiled. Consecutive
// vertices of one attribute layout are packed into one vertex block of the
// context's vertex pool; each finished piece becomes a packed-primitive
// command (ops 9 and 10).
//
// An attribute handler writes its values through its attribute pointer and
// sets its bit in givenFlags; a vertex handler does the same, then changes
// the layout when givenFlags differs from it, and advances. A pointer points
// at its staging slot, or, once a piece has a record, at its place in the
// next record, so that a vertex's values are written in place.
#pragma once

#include <cstdint>

#include "dlist/dlm_module.h"
#include "icd/dlm_vertex_block.h"
#include "win32/types.h"

// The attribute shapes, in the order of the attribute pointers:
//   X(pointer, flag, staging word)
// The shapes of one attribute share one staging slot; a shape's words are
// its flag's in the vertex block's flag table.
// clang-format off
#define QL_DLM_ATTRIBUTE_SHAPES(X) \
  X(0, DLMF_FRONT_COLOR_INDEXES, 0) \
  X(1, DLMF_FRONT_SHININESS, 3) \
  X(2, DLMF_FRONT_EMISSION, 4) \
  X(3, DLMF_FRONT_SPECULAR, 8) \
  X(4, DLMF_FRONT_DIFFUSE, 12) \
  X(5, DLMF_FRONT_AMBIENT, 16) \
  X(6, DLMF_BACK_COLOR_INDEXES, 20) \
  X(7, DLMF_BACK_SHININESS, 23) \
  X(8, DLMF_BACK_EMISSION, 24) \
  X(9, DLMF_BACK_SPECULAR, 28) \
  X(10, DLMF_BACK_DIFFUSE, 32) \
  X(11, DLMF_BACK_AMBIENT, 36) \
  X(12, DLMF_EDGE_FLAG, 40) \
  X(13, DLMF_TEXCOORD4, 41) \
  X(14, DLMF_TEXCOORD3, 41) \
  X(15, DLMF_TEXCOORD2, 41) \
  X(16, DLMF_TEXCOORD1, 41) \
  X(17, DLMF_INDEX, 45) \
  X(18, DLMF_COLOR3, 48) \
  X(19, DLMF_COLOR4, 48) \
  X(20, DLMF_COLOR_UB, 48) \
  X(21, DLMF_NORMAL, 52) \
  X(22, DLMF_VERTEX2, 55) \
  X(23, DLMF_VERTEX3, 55) \
  X(24, DLMF_VERTEX4, 55)
// clang-format on

inline constexpr int QL_DLM_STAGING_WORDS = 59;
inline constexpr int QL_DLM_ATTRIBUTE_POINTERS = 25;
// The attributes of a record (each material group, the edge flag, texture
// coordinates, colour index, colour, normal, vertex).
inline constexpr int QL_DLM_RECORD_GROUPS = 18;
// A piece opens in place only with this much room: the largest record and a
// segment header.
inline constexpr std::uint32_t QL_DLM_PIECE_ROOM = 61;
// The least data size of a vertex block, in bytes.
inline constexpr std::uint32_t QL_DLM_VERTEX_BLOCK_BYTES = 512;

struct DlmVertexBatch {
  DWORD staging[QL_DLM_STAGING_WORDS];
  DWORD* attributePointers[QL_DLM_ATTRIBUTE_POINTERS];
  DWORD givenFlags;      // attribute bits given since the last vertex
  DWORD layout;          // flag word of the open piece's records; 0 with no piece open
  DWORD primitiveFlags;  // the open piece's layout with its begin and end bits
  std::int32_t mode;     // primitive mode of the open piece, -1 when none
  std::int32_t pendingMode;  // mode of an ended primitive a glBegin may continue; -1 when none
  std::uint32_t vertexCount;  // vertices since the piece was opened
  std::uint32_t vertexSize;   // words per record of layout
  DWORD* data;                // first word of the open piece
  DWORD* writePos;            // next free word of the current block
  std::uint32_t room;         // words left after writePos
  DWORD* segment;             // header of the open segment, or null
  // vertexCount when the open primitive began (its glBegin or its restart
  // segment): a deferred glEnd tests the primitive's own vertices.
  std::uint32_t primitiveStart;
  // Whether the calls compiled so far leave a primitive open (a glBegin of
  // a valid mode without its glEnd), and whether the open piece's glBegin
  // came inside another primitive: such a glBegin is an error that OpenGL
  // ignores, so its glEnd ends the outer primitive and nothing may join it.
  bool inPrimitive;
  bool nested;
  // Whether the open piece begins with such a glBegin (kept past its glEnd
  // while the piece is open): when the list runs, the glBegin is refused
  // and the piece's records go on in the outer primitive, as they are.
  bool nestedBegin;
  // Whether the list has compiled a glEnd since it began, or since it called
  // a list (which may leave a primitive open); and whether the open piece
  // begins with a glBegin outside the list's own primitives before such a
  // glEnd: called inside a primitive, the list's glBegin is refused there
  // and the piece's records go on in the caller's primitive.
  bool endCompiled;
  bool firstBegin;
  // Whether the open primitive, or the ended one a glBegin may join, begins
  // with such a glBegin: no later primitive joins it, so that when its
  // glBegin is refused and its records go on in the caller's primitive, the
  // later one still draws apart, its glBegin after that primitive's glEnd.
  bool refusable;
  // Whether the pieces closed now hold a draw that a primitive open where
  // the list runs refuses whole (DlmRefusableDraw).
  bool guarded;
  // The edge flag the list's own calls last set: -1 while they set none (the
  // caller's holds), 0 false, 1 true; 0 also after a called list, which may
  // have set it false. edgesHidden: the open piece's records that hold no
  // edge flag of their own hide their edges, the list having set it false
  // before the piece opened.
  std::int8_t edgeFlag;
  bool edgesHidden;
  // The joined primitive: the last one a glBegin joined to the primitive
  // before it, while the two go on as one. Its records begin at joinAt in
  // the open piece; once a piece closed inside it, at the segment whose
  // header is joinSegment (control 0, in a piece before); or, with joinNext,
  // at the first segment of the next piece. joinLayout is the layout of the
  // records before it, joinMode its mode. A record of another layout inside
  // it parts it from the one before again (a restart there): a batch
  // transforms its vertices with as many coordinates as any of them gave,
  // and the calls made at once draw the earlier primitive apart from the
  // later one's attributes.
  DWORD* joinAt;
  DWORD* joinSegment;
  DWORD joinLayout;
  std::int32_t joinMode;
  bool joinNext;
  // The open piece's attribute shapes in record order with their word
  // offsets in a record: what each vertex moves into the next record.
  std::uint8_t layoutShapeCount;
  std::uint8_t layoutShapes[QL_DLM_RECORD_GROUPS];
  std::uint8_t layoutOffsets[QL_DLM_RECORD_GROUPS];
};

// The words of a record of the flag word's layout.
std::uint32_t _qlDlm_recordWords(DWORD flags);

// A batch in its reset state (heap); null without memory.
DlmVertexBatch* _qlDlm_batchCreate();
void _qlDlm_batchFree(DlmVertexBatch* batch);
// Whether the batch holds attributes or an open piece.
inline bool _qlDlm_batchPending(const DlmVertexBatch* batch) {
  return batch != nullptr && (batch->givenFlags != 0 || batch->primitiveFlags != 0);
}
// Back to the state of a new batch.
void _qlDlm_batchReset(DlmVertexBatch* batch);
// Every attribute pointer to its staging slot.
void _qlDlm_batchResetPointers(DlmVertexBatch* batch);
// A vertex block of at least 512 bytes, made the vertex ring's current
// block. Without one: GL_OUT_OF_MEMORY, the batch is reset, false.
bool _qlDlm_batchNewBlock(DlmContext* dlm);
// Opens a segment at writePos with this control word.
void _qlDlm_batchOpenSegment(DlmVertexBatch* batch, DWORD control);
// Opens a piece of layout givenFlags, its first record written from the
// staged values at writePos; false when no block could be had.
bool _qlDlm_batchOpenPiece(DlmContext* dlm);
// Copies the given attributes of the layout from the record into staging.
void _qlDlm_batchPullGiven(DlmVertexBatch* batch);
// Counts the record at writePos; closes the piece when no further record
// fits, else points the layout's attributes into the next record.
void _qlDlm_batchAdvance(DlmContext* dlm);
// Closes the open piece into a packed primitive.
void _qlDlm_batchClosePiece(DlmContext* dlm);
// Commits a pending vertex, then closes the piece.
void _qlDlm_batchFlushAndClose(DlmContext* dlm);
// Takes the record being built (attributes without a glVertex) as complete.
void _qlDlm_batchCommitPending(DlmContext* dlm);
// Makes the open piece one of layout givenFlags: closes one of another
// layout and opens the new one. False when no block could be had.
bool _qlDlm_batchChangeLayout(DlmContext* dlm);
// Begin coalescing: the staged values become the next record's contents and
// the layout's pointers point into it; writePos does not move.
void _qlDlm_batchCoalescePrefill(DlmVertexBatch* batch);
// Gives the unused tail of the batch's vertex block back to the pool.
void _qlDlm_batchTrim(DlmContext* dlm);

// A glBegin of `mode` joined the primitive the open piece ended (its glEnd
// taken back). Keeps where the joined primitive's records begin; with too
// little room left to part them later, the open piece closes and they
// begin the next.
void _qlDlm_batchJoin(DlmContext* dlm, std::int32_t mode);
// The open primitive no longer holds a joined one.
void _qlDlm_batchForgetJoin(DlmVertexBatch* batch);

// Builds the packed-primitive command of a closed piece and appends it.
// nestedBegin, firstBegin: the piece begins with a glBegin made inside
// another primitive, respectively one that a caller's primitive may refuse
// (DlmVertexBatch::nestedBegin, firstBegin); guarded: it holds a draw that
// a primitive refuses whole (DlmVertexBatch::guarded); edgesHidden: its
// records without an edge flag of their own hide their edges
// (DlmVertexBatch::edgesHidden).
void _qlDlm_closePrimitive(DlmContext* dlm, std::int32_t mode, DWORD flags, std::uint32_t numVerts,
                           std::uint32_t vertexSize, DWORD* data, bool nestedBegin, bool firstBegin,
                           bool guarded, bool edgesHidden);
