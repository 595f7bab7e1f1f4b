// Procedure records (least form).
#include "core/proc_tables.h"

void _qlGlob_bindProcRecords(IcdContext*) {}

void _qlGlob_installProcs() {}
