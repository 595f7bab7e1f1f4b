// The shared-object base of the display lists.
#include "dlist/dlm_refcounted.h"

void DlmRefCounted::destroy(std::uint32_t flag) {
  // Taken while the object still lives: the most derived object's start, which the heap needs
  // back.
  void* storage = dynamic_cast<void*>(this);
  this->~DlmRefCounted();
  if ((flag & QL_DLM_DESTROY_FREE) != 0) _qlGlob_heap.free(storage);
}

bool DlmRefCounted::release() {
  // fetch_sub returns the old count, so 1 marks the last holder; acq_rel makes the others' writes
  // visible before destruction.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  destroy(QL_DLM_DESTROY_FREE);
  return true;
}
