// The library entry and the calls the system library makes before any
// context exists.
#include "core/dsm_binding.h"
#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "core/ogl_lock.h"
#include "dlist/dlm_strip_merge.h"

BOOL DllMain(HMODULE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      _qlOgl_detaching.store(0);
      _qlGlob_threadContext = nullptr;
      if (_qlGlob_pfn.setCurrentValue != nullptr) _qlGlob_pfn.setCurrentValue(nullptr);
      _qlOgl_initLocks();
      break;
    case DLL_PROCESS_DETACH:
      _qlOgl_detaching.store(1);
      // Unloaded while the process goes on: the locks, the module table's
      // names, the modules it loaded, the process pool and the list merge
      // buffer go with the library.
      if (reserved == nullptr) {
        _qlDsm_forgetModule();
        _qlGlob_poolFreeProcess();
        _qlDlm_freeMergeBuffer(_qlDlm_mergeBuffer);
        _qlOgl_deleteLocks();
      }
      break;
    default:
      break;
  }
  return TRUE;
}

void DrvSetCallbackProcs(INT count, IcdProc* procs) {
  if (count >= 1) _qlGlob_pfn.setCurrentValue = reinterpret_cast<IcdSetCurrentValueProc>(procs[0]);
  if (count >= 2) _qlGlob_pfn.getCurrentValue = reinterpret_cast<IcdGetCurrentValueProc>(procs[1]);
  if (count >= 3) _qlGlob_pfn.getDhglrc = reinterpret_cast<IcdGetDhglrcProc>(procs[2]);
}

BOOL DrvValidateVersion(ULONG) { return 1; }
