// Copying GL state between contexts (least form: nothing is copied yet).
#include "core/icd_internal.h"

BOOL DrvCopyContext(DHGLRC, DHGLRC, UINT) { return FALSE; }
