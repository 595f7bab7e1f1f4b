// Render modes (least form).
#include "core/render_modes.h"

void glVisibilityBufferQL(GLsizei, GLubyte*, GLboolean) {}

void glNextVisibilityTestQL() {}
