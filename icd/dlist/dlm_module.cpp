// The display-list record (least form).
#include "dlist/dlm_module.h"

#include "win32/types.h"

struct DlmContext {
  DWORD reserved[2];
};

std::size_t _qlDlm_contextSize() { return sizeof(DlmContext); }

int _qlDlm_init(DlmContext*, DlmContext*) { return 0; }

void _qlDlm_free(DlmContext*) {}
