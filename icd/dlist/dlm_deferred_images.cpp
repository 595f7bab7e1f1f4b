// The deferred texture images (least form).
#include "dlist/dlm_deferred_images.h"

#include "core/glob_pools.h"

void _qlDlm_flushDeferredTexImages() {}

void _qlDlm_discardDeferredTexImages(DlmContext* dlm) {
  DlmDeferredImage* image = dlm->deferredTexImages;
  dlm->deferredTexImages = nullptr;
  while (image != nullptr) {
    DlmDeferredImage* next = image->next;
    if (image->pixels != nullptr) _qlGlob_poolFree(image->pixels, QL_POOL_PROCESS);
    _qlGlob_poolFree(image, QL_POOL_PROCESS);
    image = next;
  }
}
