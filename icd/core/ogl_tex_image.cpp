// Texture images (least form).
#include "core/ogl_tex_image.h"

void _qlOgl_mipmapsGenerated(OglTextureObject*, INT) {}

void _qlOgl_releaseHardwareTexture(OglTextureObject*) {}
