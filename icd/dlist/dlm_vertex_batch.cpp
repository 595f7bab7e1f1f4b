// The compile vertex batch: staging, the record layout, pieces, segments and
// blocks.
#include "dlist/dlm_vertex_batch.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "core/glob_heap.h"
#include "core/ogl_error.h"
#include "dlist/dlm_pool.h"

namespace {

struct Shape {
  DWORD flag;
  std::uint8_t staging;
  std::uint8_t words;
};

// The words of a flag's attribute in a record.
constexpr std::uint8_t wordsOf(DWORD flag) {
#define QL_DLM_FLAG_WORDS(bit, name, words) \
  if (flag == (bit)) return words;
  QL_DLM_VERTEX_FLAGS(QL_DLM_FLAG_WORDS)
#undef QL_DLM_FLAG_WORDS
  return 0;
}

constexpr std::array<Shape, QL_DLM_ATTRIBUTE_POINTERS> kShapes = {{
#define QL_DLM_SHAPE_ROW(pointer, flag, staging) {flag, staging, wordsOf(flag)},
    QL_DLM_ATTRIBUTE_SHAPES(QL_DLM_SHAPE_ROW)
#undef QL_DLM_SHAPE_ROW
}};
static_assert([] {
  for (const Shape& shape : kShapes) {
    if (shape.words == 0 || shape.staging + shape.words > QL_DLM_STAGING_WORDS) return false;
  }
  return true;
}());

// The attributes of a record in record order, each as its shapes (pointer
// indexes) in the order a reader takes the first one present.
struct Group {
  std::array<std::int8_t, 4> shapes;
};
constexpr std::array<Group, QL_DLM_RECORD_GROUPS> kRecordOrder = {{
    {{6, -1, -1, -1}}, {{7, -1, -1, -1}}, {{8, -1, -1, -1}}, {{9, -1, -1, -1}}, {{10, -1, -1, -1}}, {{11, -1, -1, -1}},  // back material
    {{0, -1, -1, -1}}, {{1, -1, -1, -1}}, {{2, -1, -1, -1}}, {{3, -1, -1, -1}}, {{4, -1, -1, -1}}, {{5, -1, -1, -1}},    // front material
    {{12, -1, -1, -1}},                                                         // edge flag
    {{13, 14, 15, 16}},                                                 // texture coordinates 4, 3, 2, 1
    {{17, -1, -1, -1}},                                                         // colour-index group
    {{19, 18, 20, -1}},                                                 // colour 4, 3, packed
    {{21, -1, -1, -1}},                                                         // normal
    {{23, 22, 24, -1}},                                                 // vertex 3, 2, 4
}};

// The shape of a group present in the flag word, or -1.
int shapeOf(const std::array<std::int8_t, 4>& shapes, DWORD flags) {
  for (std::int8_t shape : shapes) {
    if (shape >= 0 && (flags & kShapes[shape].flag) != 0) return shape;
  }
  return -1;
}

// Calls f(shape) for each attribute of the layout in record order.
template <typename F>
void forEachInRecord(DWORD flags, F&& f) {
  for (const Group& group : kRecordOrder) {
    const int shape = shapeOf(group.shapes, flags);
    if (shape >= 0) f(shape);
  }
}

void copyWords(DWORD* to, const DWORD* from, int words) {
  if (to == from) return;
  for (int word = 0; word < words; ++word) to[word] = from[word];
}

// The layout's pointers to their places in the record at writePos.
void pointIntoRecord(DlmVertexBatch* batch) {
  DWORD* record = batch->writePos;
  for (int k = 0; k < batch->layoutShapeCount; ++k) {
    batch->attributePointers[batch->layoutShapes[k]] = record + batch->layoutOffsets[k];
  }
}

// The record at writePos joins the piece.
void countRecord(DlmVertexBatch* batch) {
  batch->room -= batch->vertexSize;
  batch->writePos += batch->vertexSize;
  batch->vertexCount += 1;
  batch->givenFlags = 0;
}

// A segment header with this control word at joinAt: the joined
// primitive's records so far move up past it. The open piece keeps the
// room for it while joinAt is set. Answers the header.
DWORD* insertAtJoin(DlmVertexBatch* batch, DWORD control) {
  DWORD* at = batch->joinAt;
  batch->joinAt = nullptr;
  const auto words = static_cast<std::size_t>(batch->writePos - at);
  std::memmove(at + DLM_SEGMENT_HEADER_WORDS, at, words * sizeof(DWORD));
  batch->segment[1] = static_cast<DWORD>(at - batch->segment);
  batch->segment = at;
  at[0] = control;
  at[1] = static_cast<DWORD>(DLM_SEGMENT_HEADER_WORDS + words);
  batch->writePos += DLM_SEGMENT_HEADER_WORDS;
  batch->room -= DLM_SEGMENT_HEADER_WORDS;
  return at;
}

bool joined(const DlmVertexBatch* batch) {
  return batch->joinAt != nullptr || batch->joinSegment != nullptr || batch->joinNext;
}

// The joined primitive becomes a restart segment of its own after all: a
// new header where its records begin, or its segment's control word turned
// (joinNext: once the next piece has its first segment).
void restartJoined(DlmVertexBatch* batch) {
  const DWORD control = DLM_SEGMENT_BEGINS | static_cast<DWORD>(batch->joinMode);
  if (batch->joinAt != nullptr) {
    insertAtJoin(batch, control);
  } else if (batch->joinSegment != nullptr) {
    batch->joinSegment[0] = control;
  } else {
    return;
  }
  _qlDlm_batchForgetJoin(batch);
}

}  // namespace

std::uint32_t _qlDlm_recordWords(DWORD flags) {
  std::uint32_t words = 0;
  forEachInRecord(flags, [&](int shape) { words += kShapes[shape].words; });
  return words;
}

DlmVertexBatch* _qlDlm_batchCreate() {
  void* storage = _qlGlob_heap.malloc(sizeof(DlmVertexBatch));
  if (storage == nullptr) return nullptr;
  auto* batch = new (storage) DlmVertexBatch{};
  _qlDlm_batchReset(batch);
  return batch;
}

void _qlDlm_batchFree(DlmVertexBatch* batch) { _qlGlob_heap.free(batch); }

void _qlDlm_batchReset(DlmVertexBatch* batch) {
  if (batch == nullptr) return;
  batch->givenFlags = 0;
  batch->layout = 0;
  batch->primitiveFlags = 0;
  batch->mode = -1;
  batch->pendingMode = -1;
  batch->vertexCount = 0;
  batch->primitiveStart = 0;
  batch->inPrimitive = false;
  batch->nested = false;
  batch->nestedBegin = false;
  batch->endCompiled = false;
  batch->firstBegin = false;
  batch->refusable = false;
  batch->guarded = false;
  batch->edgeFlag = -1;
  batch->edgesHidden = false;
  _qlDlm_batchForgetJoin(batch);
  batch->layoutShapeCount = 0;
  batch->vertexSize = 0;
  batch->data = nullptr;
  batch->writePos = nullptr;
  batch->room = 0;
  batch->segment = nullptr;
  _qlDlm_batchResetPointers(batch);
}

void _qlDlm_batchResetPointers(DlmVertexBatch* batch) {
  for (int shape = 0; shape < QL_DLM_ATTRIBUTE_POINTERS; ++shape) {
    batch->attributePointers[shape] = batch->staging + kShapes[shape].staging;
  }
}

bool _qlDlm_batchNewBlock(DlmContext* dlm) {
  DlmVertexBatch* batch = dlm->vertexBatch;
  DlmBlock* block = _qlDlm_poolTakeBlock(dlm->vertexPool, QL_DLM_VERTEX_BLOCK_BYTES);
  if (block == nullptr) {
    // GL_OUT_OF_MEMORY is recorded by the pool.
    _qlDlm_batchReset(batch);
    return false;
  }
  // The batch writes the whole block; the trim at glEndList gives the
  // unused tail of the last one back.
  block->cursor = block->data() + block->size;
  _qlDlm_poolPushOpen(dlm->openVertexBlocks, block);
  batch->room = block->size / sizeof(DWORD);
  batch->data = batch->writePos = reinterpret_cast<DWORD*>(block->data());
  return true;
}

void _qlDlm_batchOpenSegment(DlmVertexBatch* batch, DWORD control) {
  batch->segment = batch->writePos;
  batch->segment[0] = control;
  batch->segment[1] = DLM_SEGMENT_HEADER_WORDS;
  batch->writePos += DLM_SEGMENT_HEADER_WORDS;
  batch->room -= DLM_SEGMENT_HEADER_WORDS;
}

bool _qlDlm_batchOpenPiece(DlmContext* dlm) {
  DlmVertexBatch* batch = dlm->vertexBatch;
  batch->edgesHidden = batch->edgeFlag == 0;
  if (batch->room < QL_DLM_PIECE_ROOM) {
    if (!_qlDlm_batchNewBlock(dlm)) return false;
    _qlDlm_batchOpenSegment(batch, 0);
  }
  if (batch->joinNext) {
    batch->joinNext = false;
    batch->joinSegment = batch->segment;
  }
  batch->layout = batch->givenFlags;
  batch->primitiveFlags |= batch->givenFlags;
  DWORD* place = batch->writePos;
  batch->layoutShapeCount = 0;
  forEachInRecord(batch->layout, [&](int shape) {
    copyWords(place, batch->staging + kShapes[shape].staging, kShapes[shape].words);
    batch->attributePointers[shape] = place;
    batch->layoutShapes[batch->layoutShapeCount] = static_cast<std::uint8_t>(shape);
    batch->layoutOffsets[batch->layoutShapeCount] = static_cast<std::uint8_t>(place - batch->writePos);
    ++batch->layoutShapeCount;
    place += kShapes[shape].words;
  });
  batch->vertexSize = static_cast<std::uint32_t>(place - batch->writePos);
  return true;
}

void _qlDlm_batchPullGiven(DlmVertexBatch* batch) {
  forEachInRecord(batch->givenFlags & batch->layout, [&](int shape) {
    copyWords(batch->staging + kShapes[shape].staging, batch->attributePointers[shape], kShapes[shape].words);
  });
}

void _qlDlm_batchAdvance(DlmContext* dlm) {
  DlmVertexBatch* batch = dlm->vertexBatch;
  countRecord(batch);
  // (With room kept for the header that may part a joined primitive.)
  const std::uint32_t kept = batch->joinAt != nullptr ? DLM_SEGMENT_HEADER_WORDS : 0;
  if (batch->room < batch->vertexSize + kept) {
    _qlDlm_batchClosePiece(dlm);
  } else {
    pointIntoRecord(batch);
  }
}

void _qlDlm_batchClosePiece(DlmContext* dlm) {
  DlmVertexBatch* batch = dlm->vertexBatch;
  // A joined primitive that goes on past the piece begins a segment of its
  // own, which a later record of another layout turns into a restart.
  if ((batch->primitiveFlags & DLMF_END_AFTER) != 0) {
    _qlDlm_batchForgetJoin(batch);
  } else if (batch->joinAt != nullptr) {
    batch->joinSegment = insertAtJoin(batch, 0);
  }
  if (batch->segment != nullptr) batch->segment[1] = static_cast<DWORD>(batch->writePos - batch->segment);
  // A piece without records still replays its glBegin and glEnd (a glBegin
  // and glEnd with no vertex, or a lone glEnd).
  if (batch->primitiveFlags != 0) {
    _qlDlm_closePrimitive(dlm, batch->mode, batch->primitiveFlags,
                          static_cast<std::uint32_t>(batch->writePos - batch->data), batch->vertexSize, batch->data,
                          batch->nestedBegin, batch->firstBegin, batch->guarded, batch->edgesHidden);
  }
  batch->nestedBegin = false;
  batch->firstBegin = false;
  batch->data = batch->writePos;
  batch->layout = 0;
  batch->mode = batch->pendingMode;
  batch->primitiveFlags = 0;
  batch->pendingMode = -1;
  batch->vertexCount = 0;
  batch->primitiveStart = 0;
  batch->vertexSize = 0;
  batch->segment = nullptr;
  if (batch->data != nullptr && batch->room >= DLM_SEGMENT_HEADER_WORDS) _qlDlm_batchOpenSegment(batch, 0);
  _qlDlm_batchResetPointers(batch);
}

void _qlDlm_batchCommitPending(DlmContext* dlm) {
  DlmVertexBatch* batch = dlm->vertexBatch;
  if (batch->givenFlags == 0 || !_qlDlm_batchChangeLayout(dlm)) return;
  countRecord(batch);
}

void _qlDlm_batchFlushAndClose(DlmContext* dlm) {
  _qlDlm_batchCommitPending(dlm);
  _qlDlm_batchClosePiece(dlm);
}

bool _qlDlm_batchChangeLayout(DlmContext* dlm) {
  DlmVertexBatch* batch = dlm->vertexBatch;
  if (batch->givenFlags == batch->layout) return true;
  // A record of another layout inside a joined primitive (not after its
  // glEnd: trailing attributes come after the glEnd the piece replays).
  const bool parts =
      joined(batch) && (batch->primitiveFlags & DLMF_END_AFTER) == 0 && batch->givenFlags != batch->joinLayout;
  if (batch->layout != 0) {
    const DWORD given = batch->givenFlags;
    _qlDlm_batchPullGiven(batch);
    if (parts) restartJoined(batch);
    _qlDlm_batchClosePiece(dlm);
    batch->givenFlags = given;
  }
  if (!_qlDlm_batchOpenPiece(dlm)) return false;
  if (parts) restartJoined(batch);
  return true;
}

void _qlDlm_batchCoalescePrefill(DlmVertexBatch* batch) {
  DWORD* place = batch->writePos;
  forEachInRecord(batch->layout, [&](int shape) {
    copyWords(place, batch->attributePointers[shape], kShapes[shape].words);
    batch->attributePointers[shape] = place;
    place += kShapes[shape].words;
  });
}

void _qlDlm_batchTrim(DlmContext* dlm) {
  DlmVertexBatch* batch = dlm->vertexBatch;
  DlmBlock* block = dlm->openVertexBlocks;
  if (batch == nullptr || block == nullptr || batch->writePos == nullptr) return;
  auto* position = reinterpret_cast<std::uint8_t*>(batch->writePos);
  if (position < block->data() || position > block->data() + block->size) return;
  block->cursor = position;
  _qlDlm_poolTrimBlock(dlm->vertexPool, block, dlm->openVertexBlocks);
}

void _qlDlm_batchJoin(DlmContext* dlm, std::int32_t mode) {
  DlmVertexBatch* batch = dlm->vertexBatch;
  _qlDlm_batchForgetJoin(batch);
  // (A primitive before it with no record has nothing to keep apart.)
  if (batch->layout == 0) return;
  batch->joinLayout = batch->layout;
  batch->joinMode = mode;
  if (batch->room >= batch->vertexSize + DLM_SEGMENT_HEADER_WORDS) {
    batch->joinAt = batch->writePos;
    return;
  }
  _qlDlm_batchClosePiece(dlm);
  batch->joinNext = true;
}

void _qlDlm_batchForgetJoin(DlmVertexBatch* batch) {
  batch->joinAt = nullptr;
  batch->joinSegment = nullptr;
  batch->joinLayout = 0;
  batch->joinMode = -1;
  batch->joinNext = false;
}
