// The packed-primitive commands and the close of a batch piece into one.
#include "dlist/dlm_packed_primitive.h"

#include "core/icd_internal.h"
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

void PackedPrimitiveBase::replayBlock(DWORD blockFlags, void* list) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  _qlGlob_slotProc<decltype(OcmProcRecord::ExecuteVertexBlock)>(context->glob, kExecuteVertexBlockEntry)(
      blockFlags, numVerts, vertexSize, data, list);
}

void PackedPrimitiveCommand::execute(void* list) {
  if (executeChunks()) return;
  if ((flags & DLMF_BEGIN_FIRST) != 0) glBegin(static_cast<GLenum>(mode));
  if (numVerts != 0) replayBlock(flags & DLMF_ATTRIBUTES, list);
  if ((flags & DLMF_END_AFTER) != 0) glEnd();
}

void FastPackedPrimitiveCommand::execute(void* list) {
  if (executeChunks()) return;
  glBegin(static_cast<GLenum>(mode));
  replayBlock(flags, list);
  glEnd();
}

void _qlDlm_closePrimitive(DlmContext* dlm, std::int32_t mode, DWORD flags, std::uint32_t numVerts,
                           std::uint32_t vertexSize, DWORD* data, bool nestedBegin) {
  const bool fast = (flags & DLMF_ATTRIBUTES) != 0 && (flags & DLMF_BEGIN_FIRST) != 0 && (flags & DLMF_END_AFTER) != 0;
  const bool optimize = _qlDlm_optimizeExecution();
  // Whole primitives are merged into strips, or their strips joined, before
  // the command takes the block and the device module compiles it. A block
  // whose glBegin is refused when it runs is no primitive of its own: its
  // records go on in the open one, each as given.
  if (fast && optimize && !nestedBegin) _qlDlm_rewritePrimitive(&mode, flags, &numVerts, vertexSize, data);
  PackedPrimitiveBase* command = nullptr;
  if (fast) {
    command = _qlDlm_newCommand<FastPackedPrimitiveCommand>(dlm, mode, flags & kFastFlagsMask, numVerts, vertexSize, data);
  } else {
    command = _qlDlm_newCommand<PackedPrimitiveCommand>(dlm, mode, flags, numVerts, vertexSize, data);
  }
  if (command == nullptr) return;  // GL_OUT_OF_MEMORY is recorded by the pool
  if (optimize) {
    if (DsmPublicContext* device = currentDevice()) {
      command->deviceHandle =
          device->compileListVertices(static_cast<GLenum>(mode), flags, numVerts, vertexSize, data);
    }
  }
  _qlDlm_flushDeferredTexImages();
  _qlDlm_appendPrimitive(dlm, command);
}
