// Data that the client driver exports for the device module.
//
// While _qlOgl_singleThreaded is 1 the mirrors hold the records of the one
// context that may be current, and the module may take its private record
// from _qlDsm_privateContext instead of asking GetCurrentValue. The flag and
// the mirrors are atomics: other threads read them without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "icd/env_table.h"
#include "icd/icd_context.h"
#include "icd/icd_interface.h"

#define QL_ICD_DATA __attribute__((visibility("default")))

// The system library's callbacks, in the order DrvSetCallbackProcs hands
// them over. getDhglrc is kept and never called.
struct IcdCallbacks {
  IcdSetCurrentValueProc setCurrentValue;
  IcdGetCurrentValueProc getCurrentValue;
  IcdGetDhglrcProc getDhglrc;
};

extern "C" {
QL_ICD_DATA extern IcdCallbacks _qlGlob_pfn;
// Two further words after _qlGlob_pfn; never written or read.
QL_ICD_DATA extern void* _qlGlob_pfnGetCurrentValue;
QL_ICD_DATA extern void* _qlGlob_pfnGetDHGLRC;

// Mirrors of the IcdContext words of the mirrored context.
QL_ICD_DATA extern std::atomic<OglContext*> _qlOgl_context;
QL_ICD_DATA extern std::atomic<GlobContext*> _qlGlob_context;
QL_ICD_DATA extern std::atomic<SumContext*> _qlSum_context;
QL_ICD_DATA extern std::atomic<PcmContext*> _qlPcm_context;
QL_ICD_DATA extern std::atomic<OcmContext*> _qlOcm_context;
QL_ICD_DATA extern std::atomic<DlmContext*> _qlDlm_context;
QL_ICD_DATA extern std::atomic<DsmPublicContext*> _qlDsm_publicContext;
QL_ICD_DATA extern std::atomic<DiPublicContext*> _qlDi_publicContext;
QL_ICD_DATA extern std::atomic<DsmPrivateContext*> _qlDsm_privateContext;
// 1 while the mirrors may stand for the current context.
QL_ICD_DATA extern std::atomic<std::uint8_t> _qlOgl_singleThreaded;

// The settings table: QL_ENV_SETTINGS entries, then one with a null name.
QL_ICD_DATA extern OglEnvEntry _qlOgl_envTable[QL_ENV_SETTINGS + 1];
}

static_assert(sizeof(std::atomic<void*>) == sizeof(void*) && std::atomic<void*>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint8_t>) == 1);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(IcdCallbacks) == 12);
#endif
