// The process-wide data of the client driver and the rules of the mirrors.
#include "core/icd_internal.h"

IcdCallbacks _qlGlob_pfn = {nullptr, nullptr, nullptr};
void* _qlGlob_pfnGetCurrentValue = nullptr;
void* _qlGlob_pfnGetDHGLRC = nullptr;

// With the initial-exec model the variable lives in the static TLS block, so a library loaded at
// run time needs spare room there.
constinit thread_local IcdContext* _qlGlob_threadContext [[gnu::tls_model("initial-exec")]] = nullptr;

std::atomic<OglContext*> _qlOgl_context{nullptr};
std::atomic<GlobContext*> _qlGlob_context{nullptr};
std::atomic<SumContext*> _qlSum_context{nullptr};
std::atomic<PcmContext*> _qlPcm_context{nullptr};
std::atomic<OcmContext*> _qlOcm_context{nullptr};
std::atomic<DlmContext*> _qlDlm_context{nullptr};
std::atomic<DsmPublicContext*> _qlDsm_publicContext{nullptr};
std::atomic<DiPublicContext*> _qlDi_publicContext{nullptr};
std::atomic<DsmPrivateContext*> _qlDsm_privateContext{nullptr};
std::atomic<std::uint8_t> _qlOgl_singleThreaded{1};

std::atomic<std::uint32_t> _qlOgl_contextsInUse{0};
std::atomic<std::uint32_t> _qlOgl_detaching{0};

void _qlOgl_mirrorModules(const IcdContext* context) {
  // The stores are separate, so another thread can briefly see mirrors of two different contexts.
  _qlOgl_context.store(context != nullptr ? context->ogl : nullptr);
  _qlGlob_context.store(context != nullptr ? context->glob : nullptr);
  _qlSum_context.store(context != nullptr ? context->sum : nullptr);
  _qlPcm_context.store(context != nullptr ? context->pcm : nullptr);
  _qlOcm_context.store(context != nullptr ? context->ocm : nullptr);
  _qlDlm_context.store(context != nullptr ? context->dlm : nullptr);
  _qlDi_publicContext.store(context != nullptr ? context->diPublic : nullptr);
}

void _qlOgl_mirrorDevice(DsmPublicContext* dsmPublic, DsmPrivateContext* dsmPrivate) {
  _qlDsm_publicContext.store(dsmPublic);
  _qlDsm_privateContext.store(dsmPrivate);
}

void _qlOgl_countInUse() {
  // fetch_add returns the old count, hence the + 1. Going from 1 to 2 clears the flag; going from
  // 0 to 1 clears it just when a context is already mirrored.
  std::uint32_t count = _qlOgl_contextsInUse.fetch_add(1) + 1;
  if (count > 1 || _qlSum_context.load() != nullptr) _qlOgl_singleThreaded.store(0);
}

void _qlOgl_reviewSingleThreaded() {
  std::uint32_t count = _qlOgl_contextsInUse.load();
  // A count of 1 with a null Sum mirror leaves the flag as it was: the context in use is not the
  // mirrored one.
  if (count == 0 || (count == 1 && _qlSum_context.load() != nullptr)) _qlOgl_singleThreaded.store(1);
}

void _qlOgl_uncountInUse() {
  // The count drops first because the review reloads it: from 2 to 1, with a mirrored context,
  // sets the flag again.
  _qlOgl_contextsInUse.fetch_sub(1);
  _qlOgl_reviewSingleThreaded();
}
