// Texture images: the image commands, the checks that list compilation
// shares, the storage of the levels of an object, and the services the
// device module calls back.
//
// Every stored level has a margin of 4 texels on each side in each of its
// dimensions (a 1D level counts as 1 row, so 9 stored rows); a level with
// border b starts at offset 4 - b. The levels of the mipmap chain of level 0
// lie one after the other in one block that level 0 points at; a level that
// does not fit that chain has storage of its own. A device copy dropped
// because a level changed shape keeps its handle: the device module makes the
// texture anew under a handle it does not know.
#pragma once

#include <cstdint>

#include "core/icd_internal.h"
#include "gl/gl.h"
#include "icd/ogl_texture.h"
#include "win32/types.h"

inline constexpr int OGL_TEXTURE_MARGIN = 4;
// The largest level size, scaled up to level 0, that a chain describes.
inline constexpr GLint OGL_TEXTURE_MAX_SIZE = 32768;

// Sizes of the storage, in bytes. Dimension index 0 (1D: height 1 or 0),
// 1 (2D) or 2 (3D); sizes without the border.
std::uint64_t _qlOgl_texLevelSize(int dimension, GLint width, GLint height, GLint depth, int bytesPerTexel,
                                  int margin);
// The chain of base sizes W, H, D: its total size; its level count and the
// offset of `level` (when given).
std::uint64_t _qlOgl_texChainSize(int dimension, GLint width, GLint height, GLint depth, int margin,
                                  int bytesPerTexel, int level, GLushort* levelCount, std::uint64_t* levelOffset);
std::uint64_t _qlOgl_texLevelOffset(int dimension, GLint width, GLint height, GLint depth, int bytesPerTexel,
                                    int margin, int level);
// Whether a level of these sizes, border, internal format and texel size
// fits the object's chain at its place.
bool _qlOgl_texLevelMatches(const OglTextureObject* object, int level, GLint width, GLint height, GLint depth,
                            GLint border, GLint internalFormat, int bytesPerTexel);

// The checks. _qlOgl_checkTexArgs and _qlOgl_checkTexSize record the first
// error they find; _qlOgl_checkTexImage (what list compilation asks) also
// asks the device module, and refuses silently for a proxy target.
bool _qlOgl_checkTexArgs(GLint level, GLint internalFormat, GLint border, GLenum format, GLenum type);
bool _qlOgl_checkTexSize(GLsizei size, GLint border);
bool _qlOgl_checkTexImage(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                          GLsizei depth, GLint border, GLenum format, GLenum type);

// Chain blocks (process pool, zeroed); size 0 gives a null block. 0, or -1
// with GL_OUT_OF_MEMORY.
int _qlOgl_allocTexImage(std::uint64_t size, DWORD sharedMemoryHandle, void** block, int* sharedMemory);
// Frees a level-0 chain block (process pool) unless it lies in shared memory.
void _qlOgl_freeTexImage(int sharedMemory, DWORD sharedMemoryHandle, void* block);
// Frees what an object's levels own: its deferred images with their pixels,
// the levels' own allocations and the chain block. Nothing for an object
// that borrows its levels.
void _qlOgl_freeTextureLevels(OglTextureObject* object);
// An object borrowing a list-owned object's levels makes copies of them its
// own (the lent chain into a block of its own); the lender's reference is
// the caller's to give back. False, the object unchanged, when no storage
// could be had.
bool _qlOgl_ownBorrowedLevels(OglTextureObject* object);

// Lays out one level of the object bound to the target (sizes without the
// border); false, with the error recorded, when storage cannot be had (the
// object is then as it was).
bool _qlOgl_storeTexLevel(IcdContext* context, int targetIndex, GLint level, GLint internalFormat, GLenum type,
                          GLint width, GLint height, GLint depth, GLint border);
// Stores a 1D or 2D image (sizes with the border) and hands its pixels to the
// device module; the display-list side stores deferred levels so.
void _qlOgl_storeTexImage(IcdContext* context, int targetIndex, GLint level, GLint internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void _qlOgl_texImage3DStore(IcdContext* context, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                            GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void _qlOgl_copyTexImageStore(IcdContext* context, int targetIndex, GLint level, GLint internalFormat, GLint x,
                              GLint y, GLsizei width, GLsizei height, GLint border);
// Gives the object its device handle (its address) and has the module load
// it, unless it has one.
void _qlOgl_loadDeviceTexture(IcdContext* context, OglTextureObject* object);
// Texels the device module loaded straight into texture memory read back
// into the object's level images, which the module's own sampling and
// glGetTexImage read. The caller holds the texture group's lock.
void _qlOgl_readBackDeviceTexels(IcdContext* context, OglTextureObject* object);

// A texture's mipmap chain was built, in the device (1) or in software (0)
// (DiPublicContext.mipmapsGenerated).
void _qlOgl_mipmapsGenerated(OglTextureObject* texture, INT inDevice);
// Drops a texture's device copy (DiPublicContext.releaseHardwareTexture).
void _qlOgl_releaseHardwareTexture(OglTextureObject* texture);

// The image commands.
void _qlOgl_texImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border, GLenum format,
                       GLenum type, const GLvoid* pixels);
void _qlOgl_texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                       GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void _qlOgl_texImage3DEXT(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                          GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void _qlOgl_copyTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                           GLint border);
void _qlOgl_copyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                           GLsizei height, GLint border);
void _qlOgl_texSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                          const GLvoid* pixels);
void _qlOgl_texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                          GLenum format, GLenum type, const GLvoid* pixels);
void _qlOgl_copyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width);
void _qlOgl_copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                              GLsizei width, GLsizei height);
// The 3D sub-images, checked and handed to the module as the 2D ones are;
// the copy fills one slice.
void _qlOgl_texSubImage3DEXT(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                             GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels);
void _qlOgl_copyTexSubImage3DEXT(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x,
                                 GLint y, GLsizei width, GLsizei height);
// glGetTexLevelParameter: the size (with the border), internal format,
// border and component sizes (from the device module's format choice) of one
// level of the object bound to a target or of a proxy object. A level
// outside 0 to 15 is refused before the result pointer is looked at.
void _qlOgl_getTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params);
void _qlOgl_getTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params);
// glGetTexImage: one level of the bound object, read back from the device
// first when it was loaded there.
void _qlOgl_getTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels);
