// Texture objects: the name space that contexts share, the list-owned
// texture set, the default and proxy objects of a context, and the release
// of a context's textures.
//
// A name space hashes its named objects into 512 buckets on the low nine
// bits of the name (newest first in a bucket) and keeps the names in use as
// ascending, disjoint ranges. Objects of name 0 (default and proxy objects)
// are never in it. Every record here comes from the process pool.
#pragma once

#include <cstdint>

#include "icd/icd_context.h"
#include "icd/ogl_context.h"

inline constexpr int OGL_TEXTURE_BUCKETS = 512;

struct OglNameRange {
  OglNameRange* next;
  GLuint first;
  GLuint count;
};

struct OglTextureNameSpace {
  GLint refCount;
  OglTextureObject** buckets;  // OGL_TEXTURE_BUCKETS, allocated at the first insertion
  OglNameRange* usedRanges;
};

struct OglListTextureNode {
  OglTextureObject* object;
  OglListTextureNode* next;
};

// The texture objects that display lists own.
struct OglListTextureSet {
  GLint refCount;
  OglListTextureNode* objects;
};

// The parameters of a fresh object.
inline constexpr OglTextureParams QL_TEXTURE_PARAM_DEFAULTS = {
    1.0f,       // priority
    0,          // name
    GL_REPEAT,  // wrap S, T, R
    GL_REPEAT,
    GL_REPEAT,
    GL_NEAREST_MIPMAP_LINEAR,  // minification
    GL_LINEAR,                 // magnification
    {0.0f, 0.0f, 0.0f, 0.0f},  // border colour
    0,                         // generate mipmap
    0,                         // compare
    GL_TEXTURE_LEQUAL_R_SGIX,
};

// A fresh object (process pool) of the target with the parameters, the name
// put in: reference count 1, no device copy, every level undefined. Null
// without memory.
OglTextureObject* _qlOgl_textureNew(int targetIndex, GLuint name, const OglTextureParams* params);
// Enters a named object into the current context's name space; false, with
// GL_OUT_OF_MEMORY, when the bucket array cannot be allocated.
bool _qlOgl_textureInsert(OglTextureObject* object);
// The object of the name in the current context's name space, or null.
OglTextureObject* _qlOgl_textureLookup(GLuint name);

// The texture records of a new context: the name space and the list-owned
// set (those of shareFrom, one reference more, or fresh ones), a default
// object bound to each target and a proxy object per target; 0, or -1 without
// memory (what was made is left to _qlOgl_releaseTextures).
int _qlOgl_initTextureObjects(OglContext* ogl, OglContext* shareFrom);

// The index of a texture target (GL_TEXTURE_1D, GL_TEXTURE_2D,
// GL_TEXTURE_3D_EXT), respectively of a proxy target, or -1.
int _qlOgl_textureTargetIndex(GLenum target);
int _qlOgl_proxyTargetIndex(GLenum target);

// glIsTexture: whether an object of the name exists in the context's name
// space (never for 0).
GLboolean _qlOgl_isTexture(GLuint texture);

// The object texturing uses: the bound 3D object when GL_TEXTURE_3D_EXT is
// enabled, else the 2D one when GL_TEXTURE_2D is, else the 1D one when
// GL_TEXTURE_1D is, else none.
void _qlOgl_updateCurrentTexture(OglContext* ogl);

// Whether the context's texture name space has ever held a named object
// (it has its bucket table) or its list-owned texture set holds objects.
bool _qlOgl_hasTextureObjects(const OglContext* ogl);
// The target gives up its shared texture records (each freed when it held the
// last reference) and takes the source's, one reference more on each. The
// target holds no texture objects.
void _qlOgl_shareTextureRecords(OglContext* target, const OglContext* source);

// Releases the context's texture objects and its references to the shared
// records (freeing those that are no longer shared), collecting the device
// handles of the objects freed into `handles`; the number collected. Objects
// with a device copy beyond `capacity` are handed to the device module's
// deleteTexture slot one by one, so that no texture memory is left behind.
int _qlOgl_releaseTextures(IcdContext* context, std::intptr_t* handles, int capacity);
