// GL error recording (least form: nothing is recorded yet).
#include "core/ogl_error.h"

void _qlOgl_setError(GLenum) {}
