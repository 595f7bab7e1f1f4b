// The packed-primitive commands and the close of a batch piece into one.
#include "dlist/dlm_packed_primitive.h"

#include <cstring>

#include "core/glob_heap.h"
#include "core/icd_internal.h"
#include "core/ogl_command.h"
#include "core/ocm_context.h"
#include "core/proc_tables.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_deferred_images.h"
#include "dlist/dlm_strip_merge.h"
#include "dlist/dlm_vertex_batch.h"
#include "icd/dsm_interface.h"
#include "icd/gl_exports.h"

namespace {

constexpr int kExecuteVertexBlockEntry = 119;
constexpr DWORD kFastFlagsMask = 0x3FFFFFFF;

DsmPublicContext* currentDevice() {
  IcdContext* context = _qlGlob_currentContext();
  return context != nullptr ? context->dsmPublic : nullptr;
}

}  // namespace

void PackedPrimitiveBase::destroy(std::uint32_t) {
  if (deviceHandle == nullptr) return;
  // The chunks belong to the device module of the context the list goes
  // with; without one there is nobody to give them to.
  if (DsmPublicContext* device = currentDevice()) device->freeListChunks(deviceHandle);
  deviceHandle = nullptr;
}

void PackedPrimitiveBase::print(FILE* out, char* indent) {
  _qlDlm_printCommand(*this, out, indent, _qlDlm_className(op), [this, out](const char* inner) {
    _qlDlm_printField(out, inner, "mode", DlmFieldFormat::Enum, static_cast<std::uint32_t>(mode));
    _qlDlm_printField(out, inner, "flags", DlmFieldFormat::Uint, flags);
    _qlDlm_printField(out, inner, "numVerts", DlmFieldFormat::Uint, numVerts);
    _qlDlm_printField(out, inner, "vertexSize", DlmFieldFormat::Uint, vertexSize);
    _qlDlm_printField(out, inner, "data", DlmFieldFormat::Data, data);
  });
}

bool PackedPrimitiveBase::executeChunks() {
  if (deviceHandle == nullptr) return false;
  if (DsmPublicContext* device = currentDevice()) device->executeListChunks(deviceHandle);
  return true;
}

void PackedPrimitiveBase::replayBlock(DWORD blockFlags, std::uint32_t words, DWORD* records, void* list) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  _qlGlob_slotProc<decltype(OcmProcRecord::ExecuteVertexBlock)>(context->glob, kExecuteVertexBlockEntry)(
      blockFlags, words, vertexSize, records, list);
}

void PackedPrimitiveBase::replayRecords(std::int32_t recordMode, std::uint32_t words, DWORD* records, void* list) {
  if (op == static_cast<std::int32_t>(DlmOp::FastPackedPrimitiveCommand)) {
    glBegin(static_cast<GLenum>(recordMode));
    replayBlock(flags, words, records, list);
    glEnd();
    return;
  }
  if ((flags & DLMF_BEGIN_FIRST) != 0) glBegin(static_cast<GLenum>(recordMode));
  if (words != 0) replayBlock(flags & DLMF_ATTRIBUTES, words, records, list);
  if ((flags & DLMF_END_AFTER) != 0) glEnd();
}

void PackedPrimitiveCommand::execute(void* list) {
  if (executeChunks()) return;
  replayRecords(mode, numVerts, data, list);
}

void FastPackedPrimitiveCommand::execute(void* list) {
  if (executeChunks()) return;
  replayRecords(mode, numVerts, data, list);
}

bool _qlDlm_insidePrimitive() {
  IcdContext* context = _qlGlob_currentContext();
  return context != nullptr && context->diPublic != nullptr && _qlOgl_insideBegin(context);
}

bool _qlDlm_drawRefused(bool decides) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return true;
  DlmContext* dlm = context->dlm;
  if (decides) {
    dlm->drawRefused = context->diPublic != nullptr && _qlOgl_insideBegin(context);
    if (dlm->drawRefused) _qlOgl_setError(GL_INVALID_OPERATION);
  }
  return dlm->drawRefused;
}

namespace {

// The rewrite of a piece of whole primitives. With `given`, the records as
// given are first set aside in the list's command ring when the rewrite
// changes them, and come back through given (else it stays null). Without
// room for them the block is left as given.
void rewritePiece(DlmContext* dlm, std::int32_t* mode, DWORD flags, std::uint32_t* numVerts,
                  std::uint32_t vertexSize, DWORD* data, bool edgesHidden, DWORD** given) {
  if (given == nullptr || *numVerts == 0) {
    _qlDlm_rewritePrimitive(mode, flags, numVerts, vertexSize, data, edgesHidden);
    return;
  }
  const std::size_t bytes = std::size_t{*numVerts} * sizeof(DWORD);
  auto* before = static_cast<DWORD*>(_qlGlob_heap.malloc(bytes));
  if (before == nullptr) return;
  std::memcpy(before, data, bytes);
  const std::int32_t givenMode = *mode;
  const std::uint32_t givenWords = *numVerts;
  _qlDlm_rewritePrimitive(mode, flags, numVerts, vertexSize, data, edgesHidden);
  if (*mode != givenMode || *numVerts != givenWords || std::memcmp(before, data, bytes) != 0) {
    // GL_OUT_OF_MEMORY is recorded by the pool; the block goes back as given.
    *given = static_cast<DWORD*>(_qlDlm_commandData(dlm, bytes));
    if (*given != nullptr) {
      std::memcpy(*given, before, bytes);
    } else {
      std::memcpy(data, before, bytes);
      *mode = givenMode;
      *numVerts = givenWords;
    }
  }
  _qlGlob_heap.free(before);
}

// The command of a piece: a refusable draw's (whether it holds the draw's
// glBegin), one that keeps its records as given, or a plain one.
struct PieceKind {
  bool guarded;
  bool decides;
  bool keepGiven;
};

template <class Piece>
PackedPrimitiveBase* newPiece(DlmContext* dlm, PieceKind kind, std::int32_t givenMode, std::uint32_t givenWords,
                              DWORD* givenRecords, std::int32_t mode, DWORD flags, std::uint32_t numVerts,
                              std::uint32_t vertexSize, DWORD* data) {
  if (kind.guarded) {
    return _qlDlm_newCommand<RefusableDrawCommand<Piece>>(dlm, kind.decides, mode, flags, numVerts, vertexSize,
                                                          data);
  }
  if (kind.keepGiven) {
    return _qlDlm_newCommand<GivenRecordsCommand<Piece>>(dlm, givenMode, givenWords, givenRecords, mode, flags,
                                                         numVerts, vertexSize, data);
  }
  return _qlDlm_newCommand<Piece>(dlm, mode, flags, numVerts, vertexSize, data);
}

}  // namespace

void _qlDlm_closePrimitive(DlmContext* dlm, std::int32_t mode, DWORD flags, std::uint32_t numVerts,
                           std::uint32_t vertexSize, DWORD* data, bool nestedBegin, bool firstBegin,
                           bool guarded, bool edgesHidden) {
  const bool fast = (flags & DLMF_ATTRIBUTES) != 0 && (flags & DLMF_BEGIN_FIRST) != 0 && (flags & DLMF_END_AFTER) != 0;
  const bool optimize = _qlDlm_optimizeExecution();
  // A piece whose glBegin the list's caller may have refused already (one
  // before the list's first glEnd) keeps its records as given for that
  // call, when they are rewritten or the device module compiles them. (A
  // refusable draw's glBegin is never refused: the draw is, whole.)
  const bool mayBeRefused = optimize && firstBegin && !guarded && (flags & DLMF_BEGIN_FIRST) != 0;
  const std::int32_t givenMode = mode;
  const std::uint32_t givenWords = numVerts;
  DWORD* given = nullptr;
  // Whole primitives are merged into strips, or their strips joined, before
  // the command takes the block and the device module compiles it. A block
  // whose glBegin is refused when it runs is no primitive of its own: its
  // records go on in the open one, each as given.
  if (fast && optimize && !nestedBegin) {
    rewritePiece(dlm, &mode, flags, &numVerts, vertexSize, data, edgesHidden, mayBeRefused ? &given : nullptr);
  }
  const bool keepGiven = mayBeRefused && (given != nullptr || currentDevice() != nullptr);
  if (given == nullptr) given = data;
  const PieceKind kind{guarded, (flags & DLMF_BEGIN_FIRST) != 0, keepGiven};
  PackedPrimitiveBase* command = nullptr;
  if (fast) {
    command = newPiece<FastPackedPrimitiveCommand>(dlm, kind, givenMode, givenWords, given, mode,
                                                   flags & kFastFlagsMask, numVerts, vertexSize, data);
  } else {
    command = newPiece<PackedPrimitiveCommand>(dlm, kind, givenMode, givenWords, given, mode, flags, numVerts,
                                               vertexSize, data);
  }
  if (command == nullptr) return;  // GL_OUT_OF_MEMORY is recorded by the pool
  if (optimize) {
    if (DsmPublicContext* device = currentDevice()) {
      command->deviceHandle =
          device->compileListVertices(static_cast<GLenum>(mode), flags, numVerts, vertexSize, data);
      // Called inside a primitive, such a piece replays its records as
      // given, without the chain: the pieces after it start a chain of
      // their own.
      if (keepGiven) device->compileListVertices(0, 0, 0, 0, nullptr);
    }
  }
  _qlDlm_flushDeferredTexImages();
  _qlDlm_appendPrimitive(dlm, command);
}
