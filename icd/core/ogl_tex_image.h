// Texture images: the services the device module calls back. Least form
// until texture images are built.
#pragma once

#include "win32/types.h"

struct OglTextureObject;

// A texture's mipmap chain was built, in the device (1) or in software (0)
// (DiPublicContext.mipmapsGenerated).
void _qlOgl_mipmapsGenerated(OglTextureObject* texture, INT inDevice);
// Drops a texture's device copy (DiPublicContext.releaseHardwareTexture).
void _qlOgl_releaseHardwareTexture(OglTextureObject* texture);
