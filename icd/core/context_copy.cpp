// Copying GL state from one context into another by attribute mask.
//
// Each attribute bit copies its group record and merges the group's enable
// bits (the destination's bits under the mask take the source's value). The
// copy marks nothing and tells the device module nothing: the destination
// picks the state up at its next make-current.
#include "core/context_copy.h"

#include "core/icd_internal.h"
#include "core/ogl_lock.h"
#include "core/sum_context.h"
#include "pipeline/pcm_context.h"

namespace {

template <auto Group>
void copyGroup(const OglContext& source, OglContext& destination) {
  destination.*Group = source.*Group;
}

void copyPixelMode(const OglContext& source, OglContext& destination) {
  destination.pixel.transfer = source.pixel.transfer;
}

// The parameter blocks go without their names: a name is the hash key of the
// object bound in the destination, into which the block is written back.
void copyTexture(const OglContext& source, OglContext& destination) {
  GLuint names[OGL_TEXTURE_TARGETS];
  for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) {
    names[target] = destination.texture.textureParams[target].name;
  }
  destination.texture = source.texture;
  for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) {
    destination.texture.textureParams[target].name = names[target];
  }
}

constexpr DWORD kAll = 0xFFFFFFFF;

// The attribute groups: what each bit copies and which enable bits it takes.
struct CopyRow {
  GLbitfield bit;
  void (*copy)(const OglContext& source, OglContext& destination);
  DWORD enableWord0;
  DWORD enableWord1;
  DWORD enableWord2;
  DWORD lightEnableBits;
};
constexpr CopyRow kCopyRows[] = {
    {GL_CURRENT_BIT, copyGroup<&OglContext::current>, 0, 0, 0, 0},
    {GL_POINT_BIT, copyGroup<&OglContext::point>, 0, 0, 0x1, 0},
    {GL_LINE_BIT, copyGroup<&OglContext::line>, 0, 0, 0x6, 0},
    {GL_POLYGON_BIT, copyGroup<&OglContext::polygon>, 0, 0x800, 0xF8, 0},
    {GL_POLYGON_STIPPLE_BIT, copyGroup<&OglContext::polygonStipple>, 0, 0, 0, 0},
    {GL_PIXEL_MODE_BIT, copyPixelMode, 0, 0, 0, 0},
    {GL_LIGHTING_BIT, copyGroup<&OglContext::lighting>, 0, 0x600, 0, kAll},
    {GL_FOG_BIT, copyGroup<&OglContext::fog>, 0, 0x100, 0, 0},
    {GL_DEPTH_BUFFER_BIT, copyGroup<&OglContext::depth>, 0, 0, 0xA000, 0},
    {GL_ACCUM_BUFFER_BIT, copyGroup<&OglContext::accum>, 0, 0, 0, 0},
    {GL_STENCIL_BUFFER_BIT, copyGroup<&OglContext::stencil>, 0, 0, 0x4000, 0},
    {GL_VIEWPORT_BIT, copyGroup<&OglContext::viewport>, 0, 0, 0, 0},
    {GL_TRANSFORM_BIT, copyGroup<&OglContext::transform>, 0, 0xFF, 0, 0},
    {GL_ENABLE_BIT, copyGroup<&OglContext::enable>, 0, 0, 0, 0},
    {GL_COLOR_BUFFER_BIT, copyGroup<&OglContext::colorBuffer>, 0, 0, 0x1F00, 0},
    {GL_HINT_BIT, copyGroup<&OglContext::hint>, 0, 0, 0, 0},
    {GL_EVAL_BIT, copyGroup<&OglContext::eval>, 0xFFFFE, 0, 0, 0},
    {GL_LIST_BIT, copyGroup<&OglContext::list>, 0, 0, 0, 0},
    {GL_TEXTURE_BIT, copyTexture, 0, 0x1FF000, 0, 0},
    {GL_SCISSOR_BIT, copyGroup<&OglContext::scissor>, 0x1, 0, 0, 0},
};

void merge(DWORD& destination, DWORD source, DWORD mask) { destination = (destination & ~mask) | (source & mask); }

// The groups whose values the vertex cache of a current source may still hold.
constexpr GLbitfield kFlushedGroups = GL_CURRENT_BIT | GL_LIGHTING_BIT;

}  // namespace

void _qlOgl_copyContext(const OglContext* source, OglContext* destination, GLbitfield mask) {
  for (const CopyRow& row : kCopyRows) {
    if ((mask & row.bit) == 0) continue;
    row.copy(*source, *destination);
    merge(destination->enable.enableWord0, source->enable.enableWord0, row.enableWord0);
    merge(destination->enable.enableWord1, source->enable.enableWord1, row.enableWord1);
    merge(destination->enable.enableWord2, source->enable.enableWord2, row.enableWord2);
    merge(destination->enable.lightEnableBits, source->enable.lightEnableBits, row.lightEnableBits);
  }
}

BOOL DrvCopyContext(DHGLRC sourceHandle, DHGLRC destinationHandle, UINT mask) {
  IcdContext* source = _qlGlob_fromHandle(sourceHandle);
  IcdContext* destination = _qlGlob_fromHandle(destinationHandle);
  if (source == nullptr || destination == nullptr) return FALSE;
  IcdContext* current = _qlGlob_currentContext();
  if (current != nullptr && current->ogl == source->ogl && (mask & kFlushedGroups) != 0) {
    _qlPcm_flushVertices(current);
  }
  // The lock nests in the calling thread's own context: the destination's
  // counts may be in use on the thread that has it current.
  OglExclusiveLock lock(QL_LOCK_CONTEXTS, current);
  // Another thread works on a context current there: it is not written under it.
  DWORD owner = destination->sum->ownerThread;
  if (owner != 0 && owner != GetCurrentThreadId()) return FALSE;
  _qlOgl_copyContext(source->ogl, destination->ogl, mask);
  return TRUE;
}
