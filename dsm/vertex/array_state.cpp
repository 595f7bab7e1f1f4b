// The module's copy of the client arrays and the choice of the routines
// that draw them. An array-state change puts the lazy stubs into the live
// array entries; the first array call after it chooses the routines for
// the arrays then enabled (a fixed layout's fast routines, or the generic
// ones), installs them and forwards itself; later calls go straight to
// them.
//
// The module writes the array entries of the context's immediate record,
// and of its table wherever the compile record does not lie over them, and
// hands the table to the system library when glArrayElement's slot changed,
// so that what an application calls is always the routine of the current
// arrays, and a list being compiled goes on recording glArrayElement.
#include "core/dsm_current.h"
#include "icd/ocm_proc_record.h"
#include "icd/ogl_context.h"
#include "vertex/array_paths.h"

namespace {

constexpr DWORD kRefreshAll = 0x10000;
constexpr DWORD kEnablesChanged = DSM_ARRAY_ENABLES;
constexpr DWORD kFeatureShadowState = 0x2000;
constexpr DWORD kVisualColorIndex = 3;

// The order of the generic list: the vertex, when enabled, comes last and
// completes the vertex.
constexpr int kGenericOrder[] = {QL_ARRAY_NORMAL,    QL_ARRAY_COLOR,     QL_ARRAY_INDEX,
                                 QL_ARRAY_TEX_COORD, QL_ARRAY_EDGE_FLAG, QL_ARRAY_VERTEX};

void refreshKey(DsmPrivateContext* record) {
  DWORD key = 0;
  for (int array = 0; array < QL_ARRAY_EDGE_FLAG; ++array) {
    if ((record->arrayEnables & qlArrayBit(array)) != 0) key |= record->clientArrays[array].code << kArrayKeyShift[array];
  }
  if ((record->arrayEnables & qlArrayBit(QL_ARRAY_EDGE_FLAG)) != 0) key |= QL_ARRAY_KEY_EDGE_FLAG;
  record->arrayLayoutKey = key;
}

// The fixed layout that serves the enabled arrays, or -1. Beyond the set
// and the key: a float array whose stride is not a whole number of words
// is read by the generic path (with its stride as given), and in a
// colour-index visual a colour array only records the colour, as the
// immediate colour entries do there.
int layoutOf(const DsmPrivateContext* record) {
  const DWORD enables = record->arrayEnables;
  for (int layout = 0; layout < QL_ARRAY_LAYOUTS; ++layout) {
    const DsmArrayLayout& l = kArrayLayouts[layout];
    if (enables != dsmLayoutEnables(l) || record->arrayLayoutKey != dsmLayoutKey(l)) continue;
    if (dsmLayoutHasColor(l) && record->visualType == kVisualColorIndex) return -1;
    for (int array = 0; array < QL_ARRAY_EDGE_FLAG; ++array) {
      if ((enables & qlArrayBit(array)) == 0) continue;
      if (array == QL_ARRAY_COLOR && dsmLayoutUbColor(l)) continue;
      if ((record->clientArrays[array].stride & 3) != 0) return -1;
    }
    return layout;
  }
  return -1;
}

// The generic list of the enabled arrays, with the context's own entries.
void buildGenericList(DsmPrivateContext* record) {
  DWORD n = 0;
  for (int array : kGenericOrder) {
    if ((record->arrayEnables & qlArrayBit(array)) == 0) continue;
    DsmClientArray& a = record->clientArrays[array];
    record->genericArrays[n] = &a;
    record->genericEmitters[n] = record->immediateTable[kArrayEmitterEntries[array][a.code]];
    ++n;
  }
  for (DWORD k = n; k < QL_ARRAY_COUNT; ++k) {
    record->genericArrays[k] = nullptr;
    record->genericEmitters[k] = nullptr;
  }
  record->genericArrayCount = n;
}

IcdProc asProc(auto procedure) { return reinterpret_cast<IcdProc>(procedure); }

// Writes the four routines into the array entries of the immediate record
// and into the slots the compile record does not cover.
void setArrayEntries(IcdContext* context, const DsmArrayRoutines& routines) {
  GlobContext* glob = context->glob;
  if (glob == nullptr || glob->immediateRecord == nullptr) return;
  OcmProcRecord& immediate = *glob->immediateRecord;
  immediate.glArrayElement = routines.arrayElement;
  immediate.ArrayElementSecond = routines.arrayElement;
  immediate.DrawArraysVertices = routines.drawArrays;
  immediate.DrawElementsVertices = routines.drawElements;
  immediate.DrawArraySetVertices = routines.drawArraySet;

  const OcmProcRecord* overlay = glob->compiling != 0 ? glob->compileRecord : nullptr;
  IcdProcTable& table = glob->procTable;
  bool notify = false;
  auto write = [&](int entry, IcdProc procedure, bool overlaid) {
    if (overlaid) return;
    IcdProc& slot = table.slots[kOcmProcEntries[entry].slot];
    if (slot == procedure) return;
    slot = procedure;
    notify = notify || kOcmProcEntries[entry].slot < kIcdProcTableCount;
  };
  write(QL_ENTRY_ARRAY_ELEMENT, asProc(routines.arrayElement),
        overlay != nullptr && overlay->glArrayElement != nullptr);
  write(QL_ENTRY_DRAW_ARRAYS, asProc(routines.drawArrays),
        overlay != nullptr && overlay->DrawArraysVertices != nullptr);
  write(QL_ENTRY_DRAW_ELEMENTS, asProc(routines.drawElements),
        overlay != nullptr && overlay->DrawElementsVertices != nullptr);
  write(QL_ENTRY_DRAW_ARRAY_SET, asProc(routines.drawArraySet),
        overlay != nullptr && overlay->DrawArraySetVertices != nullptr);
  if (notify && glob->setProcTable != nullptr) glob->setProcTable(&glob->procTable);
}

struct Current {
  IcdContext* context;
  DsmPrivateContext* record;
};
bool current(Current& c) {
  c.context = _qlTalvorDSM_currentContext();
  c.record = _qlTalvorDSM_currentPrivate();
  return c.context != nullptr && c.record != nullptr;
}

// Reads the arrays of the mask (and the enables) again from the GL state.
void copyArrays(DsmPrivateContext* record, const OglContext& ogl, DWORD mask) {
  if ((mask & kRefreshAll) != 0) mask |= kEnablesChanged | QL_ARRAY_ALL;
  if ((mask & kEnablesChanged) != 0) record->arrayEnables = ogl.enable.clientArrayEnables & QL_ARRAY_ALL;
  for (int array = 0; array < QL_ARRAY_COUNT; ++array) {
    if ((mask & qlArrayBit(array)) == 0) continue;
    const OglClientArray& from = ogl.vertexArrays.arrays[array];
    DsmClientArray& to = record->clientArrays[array];
    to.base = from.pointer;
    to.stride = static_cast<DWORD>(from.stride);
    to.code = dsmArrayCode(array, from.size, from.type);
  }
  refreshKey(record);
}

}  // namespace

void _qlTalvorDSM_buildArrayTables(DsmPrivateContext* record) {
  record->arrayFlags = QL_ARRAY_FLAG_STUBS;
  if ((record->featureFlags & kFeatureShadowState) != 0) record->arrayFlags |= QL_ARRAY_FLAG_SHADOWING;
  record->arrayEnables = 0;
  refreshKey(record);
}

void _qlTalvorDSM_arrayStateChanged(DWORD mask) {
  Current c;
  if (!current(c) || c.context->ogl == nullptr) return;
  const OglContext& ogl = *c.context->ogl;
  copyArrays(c.record, ogl, mask);
  if ((ogl.derivedFlags & OGL_DERIVED_DEVICE_PATH) != 0) _qlTalvorDSM_installArrayStubs(c.context, c.record);
}

bool dsmArrayElementOutsideBegin(DsmPrivateContext* record, GLint i) {
  const IcdContext* context = _qlTalvorDSM_currentContext();
  if (context == nullptr || context->diPublic == nullptr || context->ogl == nullptr) return false;
  if ((context->diPublic->stateFlags & DI_STATE_IN_BEGIN) != 0) [[likely]]
    return false;
  // The next validation tells the module of the same changes again, which
  // puts the lazy stubs back for the next draw.
  copyArrays(record, *context->ogl, kRefreshAll);
  buildGenericList(record);
  const int layout = layoutOf(record);
  if (layout >= 0 && (record->arrayFlags & QL_ARRAY_FLAG_SHADOWING) == 0) {
    arrayFastElementWriters[layout](record, i);
  } else {
    dsmGenericArrayElement(record, i);
  }
  return true;
}

void _qlTalvorDSM_arrayPointerChanged(DWORD) {
  Current c;
  if (!current(c) || c.context->ogl == nullptr) return;
  for (int array = 0; array < QL_ARRAY_COUNT; ++array) {
    c.record->clientArrays[array].base = c.context->ogl->vertexArrays.arrays[array].pointer;
  }
}

void _qlTalvorDSM_installArrayStubs(IcdContext* context, DsmPrivateContext* record) {
  if ((record->arrayFlags & QL_ARRAY_FLAG_STUBS) != 0) return;
  setArrayEntries(context, arrayLazyStubs);
  record->arrayFlags |= QL_ARRAY_FLAG_STUBS;
}

DsmArrayRoutines _qlTalvorDSM_selectArrayPath(IcdContext* context, DsmPrivateContext* record) {
  const int layout = layoutOf(record);
  // The generic list is kept current whatever is chosen: the fast routines
  // hand quads drawn as fans to the generic ones.
  buildGenericList(record);
  const DsmArrayRoutines& generic = arrayGenericPathTables[record->genericArrayCount];
  DsmArrayRoutines routines = generic;
  if (layout >= 0) {
    routines = arrayFastPathTable[layout];
    // A shadowing context keeps the current attributes of glArrayElement;
    // after a whole draw GL leaves them undefined.
    if ((record->arrayFlags & QL_ARRAY_FLAG_SHADOWING) != 0) routines.arrayElement = generic.arrayElement;
  }
  setArrayEntries(context, routines);
  record->arrayFlags &= ~QL_ARRAY_FLAG_STUBS;
  return routines;
}

void _qlTalvorDSM_lazyArrayElement(GLint i) {
  Current c;
  if (current(c)) _qlTalvorDSM_selectArrayPath(c.context, c.record).arrayElement(i);
}

void _qlTalvorDSM_lazyDrawArraysVertices(GLint first, GLsizei count) {
  Current c;
  if (current(c)) _qlTalvorDSM_selectArrayPath(c.context, c.record).drawArrays(first, count);
}

void _qlTalvorDSM_lazyDrawElementsVertices(GLsizei count, GLenum type, const GLvoid* indices) {
  Current c;
  if (current(c)) _qlTalvorDSM_selectArrayPath(c.context, c.record).drawElements(count, type, indices);
}

void _qlTalvorDSM_lazyDrawArraySetVertices(GLenum mode, const GLint* starts, GLsizei n) {
  Current c;
  if (current(c)) _qlTalvorDSM_selectArrayPath(c.context, c.record).drawArraySet(mode, starts, n);
}
