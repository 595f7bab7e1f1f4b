// How a module function finds its context: the calling thread's current
// IcdContext through the client driver's GetCurrentValue callback, and the
// current private record, taken from the client driver's mirror while it
// runs single-threaded. Both are null while nothing is current (or before
// the client driver has its callbacks); module functions then return
// without doing anything.
#pragma once

#include <atomic>

#include "dsm/dsm_private_context.h"
#include "icd/icd_exports.h"

// The calling thread's current context, or null.
inline IcdContext* _qlTalvorDSM_currentContext() {
  IcdGetCurrentValueProc getCurrentValue = _qlGlob_pfn.getCurrentValue;
  return getCurrentValue != nullptr ? static_cast<IcdContext*>(getCurrentValue()) : nullptr;
}

// The current private record, or null.
inline DsmPrivateContext* _qlTalvorDSM_currentPrivate() {
  if (_qlOgl_singleThreaded.load(std::memory_order_acquire) != 0) {
    return _qlDsm_privateContext.load(std::memory_order_acquire);
  }
  IcdContext* context = _qlTalvorDSM_currentContext();
  return context != nullptr ? context->dsmPrivate : nullptr;
}
