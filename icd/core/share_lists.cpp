// Sharing display lists and textures between contexts (least form: refused
// until display lists are built).
#include "core/icd_internal.h"

BOOL DrvShareLists(DHGLRC, DHGLRC) { return FALSE; }
