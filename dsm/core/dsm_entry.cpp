// The module's entries: the info entry that binds the module to a context's
// DsmPublicContext, and the library entry, whose process detach asks the
// kernel to free the process's texture memory and returns the texture-handle
// nodes to the heap.
#include "core/dsm_entry.h"

#include "core/dsm_current.h"
#include "core/dsm_slots.h"
#include "core/escapes.h"
#include "texture/texture_handles.h"
#include "win32/kernel32.h"

void _qlTalvorDSM_touchContext() {
  if (_qlOgl_singleThreaded.load(std::memory_order_acquire) == 0) (void)_qlTalvorDSM_currentContext();
}

UINT _qlTalvorDSM_info() {
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (context != nullptr && context->dsmPublic != nullptr) {
    DsmPublicContext* dsmPublic = context->dsmPublic;
#define QL_FILL_PROC(slot, procedure) dsmPublic->slot = procedure;
#define QL_FILL_NOTHING(slot) dsmPublic->slot = _qlTalvorDSM_doNothing<decltype(dsmPublic->slot)>;
#define QL_FILL_ZERO(slot) dsmPublic->slot = _qlTalvorDSM_returnZero<decltype(dsmPublic->slot)>;
    QL_DSM_SLOT_FILLS(QL_FILL_PROC, QL_FILL_NOTHING, QL_FILL_ZERO)
#undef QL_FILL_PROC
#undef QL_FILL_NOTHING
#undef QL_FILL_ZERO
    for (auto& slot : dsmPublic->rasterizeFront) slot = _qlTalvorDSM_lazyRasterizeFront;
    for (auto& slot : dsmPublic->rasterizeBack) slot = _qlTalvorDSM_lazyRasterizeBack;
  }
  return static_cast<UINT>(QL_DSM_PRIVATE_CONTEXT_BYTES);
}

// The same entry under the names the client driver may look up.
extern "C" {
QLBKQXDX_API UINT _qlbkqxdxDSM_info() __attribute__((alias("_qlTalvorDSM_info")));
QLBKQXDX_API UINT _qlwenxdxDSM_info() __attribute__((alias("_qlTalvorDSM_info")));
}

BOOL DllMain(HMODULE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    _qlTalvorDSM_escTextureReleaseProcess(GetCurrentProcessId());
    dsmReleaseTextureTable();
  }
  return TRUE;
}
