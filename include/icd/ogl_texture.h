// Texture objects as the client driver keeps them and the device module
// reads them: one object per texture name (and a default and a proxy object
// per target), its parameter block and its sixteen level descriptions.
//
// The device module receives objects by pointer; the handle under which it
// keeps an object in texture memory is the object's own address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/gl.h"
#include "win32/types.h"

// Targets by index: GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D_EXT.
inline constexpr int OGL_TEXTURE_TARGETS = 3;
inline constexpr int OGL_TEXTURE_LEVELS = 16;

// No copy in texture memory.
inline constexpr std::intptr_t OGL_TEX_NO_DEVICE_HANDLE = -1;

// OglTextureObject::flags.
inline constexpr DWORD OGL_TEX_SHARED_MEMORY = 0x1;  // never set: level storage is private memory
inline constexpr DWORD OGL_TEX_DEVICE_LOADED = 0x2;  // the device module loaded the object
inline constexpr DWORD OGL_TEX_BORROWED = 0x4;       // the levels are those of a list-owned object

// The parameters of one object; the context keeps a live copy per target.
struct OglTextureParams {
  GLfloat priority;
  GLuint name;  // the object's name, the hash key (0 for default and proxy objects)
  GLenum wrapS;
  GLenum wrapT;
  GLenum wrapR;
  GLenum minFilter;
  GLenum magFilter;
  GLfloat borderColor[4];
  GLubyte generateMipmap;  // GL_GENERATE_MIPMAP (0x8191)
  GLubyte compare;         // GL_TEXTURE_COMPARE_SGIX (0x819A)
  GLenum compareOperator;  // GL_TEXTURE_COMPARE_OPERATOR_SGIX (0x819B)
};

// One level.
struct OglTextureLevel {
  void* image;        // the stored texels; null while the level is undefined
  DWORD texelFormat;  // the device module's stored-texel code (low 4 bits)
  GLint internalFormat;
  DWORD bytesPerTexel : 4;
  DWORD ownAllocation : 1;  // storage of its own instead of a place in the level-0 chain
  DWORD border : 2;
  DWORD : 25;      // the rest of the word
  GLushort width;  // sizes without the border
  GLushort height;
  GLushort depth;
  GLint widthLog2;
  GLint heightLog2;
  GLint depthLog2;
};

// A texture image of a display list, stored when the list's object is first
// used; the object owns the record and its pixels (process pool). While the
// list is compiled it waits in the compiling context's queue (depth as the
// compile handler passed it).
struct OglDeferredImage {
  GLenum target;
  GLint level;
  GLint internalFormat;
  GLsizei width;
  GLsizei height;
  GLsizei depth;
  GLint border;
  GLenum format;
  GLenum type;
  void* pixels;
  OglDeferredImage* next;
};

struct OglTextureObject {
  OglTextureObject* next;   // in the same hash bucket
  OglTextureObject** link;  // the bucket slot or `next` field that points here
  GLint refCount;
  DWORD targetIndex;
  DWORD flags;         // OGL_TEX_*
  BYTE imagesPending;  // list-owned objects: deferred images not stored yet
  OglDeferredImage* deferredImages;
  std::intptr_t deviceHandle;  // OGL_TEX_NO_DEVICE_HANDLE, or the object's address
  GLuint sourceName;           // with OGL_TEX_BORROWED: the list-owned object lent from
  DWORD sharedMemoryHandle;    // always 0xFFFFFFFF
  GLushort levelCount;         // levels in the chain of level 0
  OglTextureParams params;
  OglTextureLevel levels[OGL_TEXTURE_LEVELS];
};

static_assert(sizeof(OglTextureParams) == 52);
static_assert(offsetof(OglTextureParams, borderColor) == 28);
static_assert(offsetof(OglTextureParams, compareOperator) == 48);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(OglTextureLevel, texelFormat) == 4);
static_assert(offsetof(OglTextureLevel, width) == 16);
static_assert(offsetof(OglTextureLevel, widthLog2) == 24);
static_assert(offsetof(OglTextureObject, targetIndex) == 12);
static_assert(offsetof(OglTextureObject, flags) == 16);
static_assert(offsetof(OglTextureObject, deviceHandle) == 28);
static_assert(offsetof(OglTextureObject, levelCount) == 40);
static_assert(offsetof(OglTextureObject, params) == 44);
static_assert(offsetof(OglTextureObject, levels) == 96);
#endif
