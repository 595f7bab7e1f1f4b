// The compile handlers of glBegin, glEnd and the per-vertex calls.
#include "dlist/dlm_vertex_handlers.h"

#include <bit>
#include <cstdint>

#include "core/icd_internal.h"
#include "core/ogl_command.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_vertex_batch.h"
#include "pipeline/pcm_convert.h"

namespace {

// The modes a primitive's vertices complete in groups of: GL_POINTS 1,
// GL_LINES 2, GL_TRIANGLES 3, GL_QUADS 4; 0 for the others.
constexpr std::uint32_t groupOf(std::int32_t mode) {
  switch (mode) {
    case GL_POINTS:
      return 1;
    case GL_LINES:
      return 2;
    case GL_TRIANGLES:
      return 3;
    case GL_QUADS:
      return 4;
    default:
      return 0;
  }
}

constexpr DWORD kLastMode = GL_POLYGON;

// The list's context of the calling thread, after the immediate entry ran
// when the list is also executed; null without a context.
template <typename... P, typename... A>
DlmContext* enter(void (*OcmProcRecord::*entry)(P...), A... args) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return nullptr;
  DlmContext* dlm = context->dlm;
  if (dlm->listMode == GL_COMPILE_AND_EXECUTE) (context->ocm->immediateProcs.*entry)(args...);
  return dlm;
}

// A shape's attribute pointer, and the flags of the shapes that share its
// staging slot (the forms of one attribute), from QL_DLM_ATTRIBUTE_SHAPES.
constexpr int pointerOf(DWORD flag) {
#define QL_DLM_POINTER_OF(pointer, shape, staging) \
  if (flag == (shape)) return pointer;
  QL_DLM_ATTRIBUTE_SHAPES(QL_DLM_POINTER_OF)
#undef QL_DLM_POINTER_OF
  return -1;
}
constexpr DWORD formsOf(DWORD flag) {
  int slot = -1;
#define QL_DLM_SLOT_OF(pointer, shape, staging) \
  if (flag == (shape)) slot = staging;
  QL_DLM_ATTRIBUTE_SHAPES(QL_DLM_SLOT_OF)
#undef QL_DLM_SLOT_OF
  DWORD forms = 0;
#define QL_DLM_FORMS_OF(pointer, shape, staging) \
  if (slot == (staging)) forms |= (shape);
  QL_DLM_ATTRIBUTE_SHAPES(QL_DLM_FORMS_OF)
#undef QL_DLM_FORMS_OF
  return forms;
}
static_assert(formsOf(DLMF_COLOR3) == (DLMF_COLOR3 | DLMF_COLOR4 | DLMF_COLOR_UB));
static_assert(formsOf(DLMF_INDEX) == DLMF_INDEX);

// Steps common to every attribute and vertex call: a piece that has seen its
// glEnd is closed first; then the words go through the shape's pointer and
// its bit is given. A later form of the same attribute takes the others'
// bits away: the last call before a vertex wins.
template <DWORD Flag, int Words>
void attribute(DlmContext* dlm, const DWORD (&words)[Words]) {
  constexpr int shape = pointerOf(Flag);
  constexpr DWORD forms = formsOf(Flag);
  static_assert(shape >= 0);
  DlmVertexBatch* batch = dlm->vertexBatch;
  if ((batch->primitiveFlags & DLMF_END_AFTER) != 0) _qlDlm_batchFlushAndClose(dlm);
  DWORD* place = batch->attributePointers[shape];
  for (int word = 0; word < Words; ++word) place[word] = words[word];
  batch->givenFlags = (batch->givenFlags & ~forms) | Flag;
}

DWORD bits(GLfloat value) { return std::bit_cast<DWORD>(value); }

template <typename T>
void color3(DlmContext* dlm, T r, T g, T b) {
  using C = PcmConvert<T>;
  attribute<DLMF_COLOR3>(dlm, {bits(C::color(r)), bits(C::color(g)), bits(C::color(b))});
}
template <typename T>
void color4(DlmContext* dlm, T r, T g, T b, T a) {
  using C = PcmConvert<T>;
  attribute<DLMF_COLOR4>(dlm, {bits(C::color(r)), bits(C::color(g)), bits(C::color(b)), bits(C::color(a))});
}
// The index group's first two words carry nothing; they are written as 0 so
// that no stale memory reaches a list's blocks.
template <typename T>
void index(DlmContext* dlm, T c) {
  attribute<DLMF_INDEX>(dlm, {0, 0, bits(PcmConvert<T>::value(c))});
}
template <typename T>
void normal3(DlmContext* dlm, T x, T y, T z) {
  using C = PcmConvert<T>;
  attribute<DLMF_NORMAL>(dlm, {bits(C::normal(x)), bits(C::normal(y)), bits(C::normal(z))});
}
template <typename T, typename... C>
void texCoord(DlmContext* dlm, C... c) {
  constexpr int n = sizeof...(C);
  attribute<DLMF_TEXCOORD1 << (n - 1)>(dlm, {bits(PcmConvert<T>::value(c))...});
}
template <typename T>
void texCoord1(DlmContext* dlm, T s) {
  texCoord<T>(dlm, s);
}
template <typename T>
void texCoord2(DlmContext* dlm, T s, T t) {
  texCoord<T>(dlm, s, t);
}
template <typename T>
void texCoord3(DlmContext* dlm, T s, T t, T r) {
  texCoord<T>(dlm, s, t, r);
}
template <typename T>
void texCoord4(DlmContext* dlm, T s, T t, T r, T q) {
  texCoord<T>(dlm, s, t, r, q);
}

// The edge flag, also kept as the list's own for the records that follow
// without one.
void edgeFlag(DlmContext* dlm, bool flag) {
  attribute<DLMF_EDGE_FLAG>(dlm, {flag ? DWORD{1} : DWORD{0}});
  dlm->vertexBatch->edgeFlag = flag ? 1 : 0;
}

// A vertex: its coordinates given, then the record completed. A record
// whose attribute set differs from the open piece's starts a piece of its
// own; without a vertex block the vertex is lost.
template <typename T, typename... C>
void vertex(DlmContext* dlm, C... c) {
  constexpr int n = sizeof...(C);
  attribute<DLMF_VERTEX2 << (n - 2)>(dlm, {bits(PcmConvert<T>::value(c))...});
  // The layout changes seldom: the call is made only then.
  DlmVertexBatch* batch = dlm->vertexBatch;
  if (batch->givenFlags != batch->layout && !_qlDlm_batchChangeLayout(dlm)) return;
  _qlDlm_batchAdvance(dlm);
}
template <typename T>
void vertex2(DlmContext* dlm, T x, T y) {
  vertex<T>(dlm, x, y);
}
template <typename T>
void vertex3(DlmContext* dlm, T x, T y, T z) {
  vertex<T>(dlm, x, y, z);
}
template <typename T>
void vertex4(DlmContext* dlm, T x, T y, T z, T w) {
  vertex<T>(dlm, x, y, z, w);
}

}  // namespace

#define QL_DLM_DEFINE_ATTRIBUTE_HANDLER(GLNAME, PCMNAME, COUNT, SUFFIX, TYPE)               \
  void _qlDlm_compile##GLNAME##SUFFIX(QL_PCM_PARAMS_##COUNT(TYPE)) {                       \
    if (DlmContext* dlm = enter(&OcmProcRecord::gl##GLNAME##SUFFIX, QL_PCM_ARGS_##COUNT)) { \
      PCMNAME<TYPE>(dlm, QL_PCM_ARGS_##COUNT);                                              \
    }                                                                                       \
  }                                                                                         \
  void _qlDlm_compile##GLNAME##SUFFIX##v(const TYPE* v) {                                  \
    if (DlmContext* dlm = enter(&OcmProcRecord::gl##GLNAME##SUFFIX##v, v)) {                \
      PCMNAME<TYPE>(dlm, QL_PCM_ELEMENTS_##COUNT);                                          \
    }                                                                                       \
  }
QL_PCM_ATTRIBUTE_ENTRIES(QL_DLM_DEFINE_ATTRIBUTE_HANDLER)
#undef QL_DLM_DEFINE_ATTRIBUTE_HANDLER

void _qlDlm_compileEdgeFlag(GLboolean flag) {
  if (DlmContext* dlm = enter(&OcmProcRecord::glEdgeFlag, flag)) {
    edgeFlag(dlm, flag != 0);
  }
}

void _qlDlm_compileEdgeFlagv(const GLboolean* flag) {
  if (DlmContext* dlm = enter(&OcmProcRecord::glEdgeFlagv, flag)) {
    edgeFlag(dlm, flag[0] != 0);
  }
}

void _qlDlm_compileBegin(GLenum mode) {
  DlmContext* dlm = enter(&OcmProcRecord::glBegin, mode);
  if (dlm == nullptr) return;
  DlmVertexBatch* batch = dlm->vertexBatch;
  const auto asMode = static_cast<std::int32_t>(mode);
  // Join: the primitive goes on in the open segment. The join leaves no
  // mode pending, so a piece split off later continues with mode -1, and a
  // nested glBegin starts a primitive of its own (an error when it runs).
  // A mode that is none never joins (0xFFFFFFFF reads as the -1 of no mode
  // pending): it starts a primitive whose glBegin is refused when it runs.
  // Nor does a primitive whose glBegin a caller's primitive may refuse take
  // a join: called inside a primitive, its records go on there up to its
  // glEnd, and this one is a primitive of its own.
  if (mode <= kLastMode && batch->pendingMode == asMode && !batch->refusable) {
    batch->primitiveFlags &= ~DLMF_END_AFTER;
    batch->pendingMode = -1;
    batch->inPrimitive = true;
    _qlDlm_batchJoin(dlm, asMode);
    return;
  }
  // Restart segment: glEnd, then glBegin of the same mode, in the piece.
  if (batch->mode == asMode && (batch->primitiveFlags & DLMF_END_AFTER) != 0 && batch->givenFlags == 0 &&
      mode <= kLastMode && batch->segment != nullptr && batch->room >= QL_DLM_PIECE_ROOM) {
    batch->segment[1] = static_cast<DWORD>(batch->writePos - batch->segment);
    batch->givenFlags = batch->layout;
    _qlDlm_batchPullGiven(batch);
    _qlDlm_batchResetPointers(batch);
    _qlDlm_batchOpenSegment(batch, DLM_SEGMENT_BEGINS | mode);
    _qlDlm_batchCoalescePrefill(batch);
    batch->givenFlags = 0;
    batch->pendingMode = -1;
    batch->primitiveFlags &= ~DLMF_END_AFTER;
    batch->primitiveStart = batch->vertexCount;
    batch->inPrimitive = true;
    batch->nested = false;
    batch->refusable = false;
    _qlDlm_batchForgetJoin(batch);
    return;
  }
  // New primitive.
  if (_qlDlm_batchPending(batch)) _qlDlm_batchFlushAndClose(dlm);
  batch->pendingMode = -1;
  batch->primitiveFlags = DLMF_BEGIN_FIRST;
  batch->mode = asMode;
  batch->primitiveStart = batch->vertexCount;
  batch->nested = batch->inPrimitive;
  batch->nestedBegin = batch->nested;
  batch->firstBegin = !batch->nested && !batch->endCompiled;
  batch->refusable = batch->firstBegin;
  if (!batch->inPrimitive) batch->inPrimitive = mode <= kLastMode;
}

void _qlDlm_compileEnd() {
  DlmContext* dlm = enter(&OcmProcRecord::glEnd);
  if (dlm == nullptr) return;
  DlmVertexBatch* batch = dlm->vertexBatch;
  const DWORD flags = batch->primitiveFlags;
  const bool nested = batch->nested;
  batch->endCompiled = true;
  batch->inPrimitive = false;
  batch->nested = false;
  const bool begun = (flags & DLMF_BEGIN_FIRST) != 0;
  if ((flags & DLMF_END_AFTER) != 0) {
    // A second glEnd: the ended piece is closed, and this one is recorded
    // alone after it, so that the list reports its error when it runs.
    _qlDlm_batchFlushAndClose(dlm);
  } else if (begun) {
    // Deferred: a complete primitive of independent groups, which a glBegin
    // of the same mode may join. Completeness counts the primitive's own
    // vertices, since its glBegin or restart segment. A nested primitive
    // is never joined: its glEnd ends the outer one.
    const std::uint32_t group = groupOf(batch->mode);
    const bool complete = group != 0 && !nested && (batch->vertexCount - batch->primitiveStart) % group == 0;
    batch->pendingMode = complete ? batch->mode : -1;
    // Marked otherwise: the piece stays open for a restart segment.
    batch->primitiveFlags |= DLMF_END_AFTER;
    return;
  }
  // Closing.
  batch->primitiveFlags |= DLMF_END_AFTER;
  _qlDlm_batchFlushAndClose(dlm);
}

DlmRefusableDraw::DlmRefusableDraw() : context_(_qlGlob_currentContext()) {
  if (context_ == nullptr) return;
  DlmContext* dlm = context_->dlm;
  DlmVertexBatch* batch = dlm->vertexBatch;
  if (batch == nullptr) {
    made_ = true;
    return;
  }
  if (batch->inPrimitive) {
    _qlDlm_buildSetError(GL_INVALID_OPERATION);
    return;
  }
  made_ = true;
  // (Made at once, it meets the primitive open now.)
  refusedNow_ = dlm->listMode == GL_COMPILE_AND_EXECUTE && _qlOgl_insideBegin(context_);
  if (refusedNow_) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    dlm->listMode = GL_COMPILE;
  }
  if (batch->endCompiled) return;
  guarded_ = true;
  if (_qlDlm_batchPending(batch)) _qlDlm_batchFlushAndClose(dlm);
  _qlDlm_endDeviceChain();
  batch->guarded = true;
}

DlmRefusableDraw::~DlmRefusableDraw() {
  if (context_ == nullptr) return;
  DlmContext* dlm = context_->dlm;
  DlmVertexBatch* batch = dlm->vertexBatch;
  if (guarded_ && batch != nullptr) {
    if (_qlDlm_batchPending(batch)) _qlDlm_batchFlushAndClose(dlm);
    batch->guarded = false;
    _qlDlm_endDeviceChain();
    // Drawn or refused, the draw leaves open what was open before it.
    batch->endCompiled = false;
  }
  if (refusedNow_) dlm->listMode = GL_COMPILE_AND_EXECUTE;
}

namespace {

template <typename T>
void compileRect(T x1, T y1, T x2, T y2) {
  const DlmRefusableDraw draw;
  if (draw.made()) _qlOgl_rectPolygon(x1, y1, x2, y2);
}

}  // namespace

#define QL_DLM_DEFINE_RECT_HANDLER(LETTER, TYPE)                                                            \
  void _qlDlm_compileRect##LETTER(TYPE x1, TYPE y1, TYPE x2, TYPE y2) { compileRect(x1, y1, x2, y2); } \
  void _qlDlm_compileRect##LETTER##v(const TYPE* v1, const TYPE* v2) { compileRect(v1[0], v1[1], v2[0], v2[1]); }
QL_OGL_RECT_FORMS(QL_DLM_DEFINE_RECT_HANDLER)
#undef QL_DLM_DEFINE_RECT_HANDLER
