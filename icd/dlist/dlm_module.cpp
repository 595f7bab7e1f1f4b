// The display-list record (least form) and the error path of the display
// lists.
#include "dlist/dlm_module.h"

#include "core/icd_internal.h"

std::size_t _qlDlm_contextSize() { return sizeof(DlmContext); }

int _qlDlm_init(DlmContext*, DlmContext*) { return 0; }

void _qlDlm_free(DlmContext*) {}

void _qlDlm_setError(GLenum code) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || context->diPublic == nullptr || context->diPublic->setError == nullptr) return;
  context->diPublic->setError(code);
}
