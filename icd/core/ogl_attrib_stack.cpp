// The attribute stack (least form: glPushAttrib does not exist yet, so no
// entry owes a group and there is nothing to save).
#include "core/ogl_attrib_stack.h"

void _qlOgl_attribSaveOwed(OglContext*, DWORD) {}
