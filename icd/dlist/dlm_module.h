// The display-list record of a context. Least form until the display lists
// are built.
#pragma once

#include <cstddef>

#include "icd/icd_context.h"

std::size_t _qlDlm_contextSize();
// 0, or -1 on failure; shareWith null for a context of its own.
int _qlDlm_init(DlmContext* dlm, DlmContext* shareWith);
void _qlDlm_free(DlmContext* dlm);
