// The procedure records and the table handed to the system library. Least
// form until the dispatch tables are built: the table holds its count only.
#pragma once

#include "icd/icd_context.h"

// Binds the context's procedure records afresh (every make-current).
void _qlGlob_bindProcRecords(IcdContext* context);
// Installs the records into the current context's table.
void _qlGlob_installProcs();
