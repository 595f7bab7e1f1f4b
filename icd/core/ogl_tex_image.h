// Texture images: the storage of the levels of an object, and the services
// the device module calls back. Least form for the image commands until
// texture images are built.
#pragma once

#include "gl/gl.h"
#include "icd/ogl_texture.h"
#include "win32/types.h"

// Frees a level-0 chain block (process pool) unless it lies in shared memory.
void _qlOgl_freeTexImage(int sharedMemory, DWORD sharedMemoryHandle, void* block);
// Frees what an object's levels own: its deferred images with their pixels,
// the levels' own allocations (pool 2) and the chain block. Nothing for an
// object that borrows its levels.
void _qlOgl_freeTextureLevels(OglTextureObject* object);

// A texture's mipmap chain was built, in the device (1) or in software (0)
// (DiPublicContext.mipmapsGenerated).
void _qlOgl_mipmapsGenerated(OglTextureObject* texture, INT inDevice);
// Drops a texture's device copy (DiPublicContext.releaseHardwareTexture).
void _qlOgl_releaseHardwareTexture(OglTextureObject* texture);

// glGetTexLevelParameter: the size (with the border), internal format,
// border and component sizes (from the device module's format choice) of one
// level of the object bound to a target or of a proxy object. A level
// outside 0 to 15 is refused before the result pointer is looked at.
void _qlOgl_getTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params);
void _qlOgl_getTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params);
// glGetTexImage: one level of the bound object, read back from the device
// first when it was loaded there.
void _qlOgl_getTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels);
