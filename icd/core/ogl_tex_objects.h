// Texture objects: the name space that contexts share, the list-owned
// texture set, the default and proxy objects of a context, and the release
// of a context's textures.
//
// A name space hashes its named objects into 512 buckets on the low nine
// bits of the name (newest first in a bucket) and keeps the names in use as
// ascending, disjoint ranges. Objects of name 0 (default and proxy objects)
// are never in it. Every record here comes from the process pool.
//
// The contexts of one share group may be current on different threads: the
// name space's lock guards its hash, its used ranges, the reference counts of
// its objects and the group's list-owned set, and the objects themselves:
// one context may give a shared texture a new image while another draws
// with it, so whatever writes an object's levels, level descriptions or
// device copy holds the lock, and so does whatever reads them to draw or to
// load the texture into texture memory.
#pragma once

#include <cstdint>
#include <mutex>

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
  OglContext* members;  // the group's contexts, through OglContext::nextSharer
  std::recursive_mutex lock;  // the share group's
};

struct OglListTextureNode {
  OglTextureObject* object;
  OglListTextureNode* next;
  // The pixel transfer state the object's images were last stored under,
  // and the context whose pixel maps they went through (null before the
  // first store).
  PixelTransferBlock storedTransfer;
  const OglContext* storedBy;
};

// The texture objects that display lists own. Their names are the set's
// own, counted apart from the application's name space: no glBindTexture,
// glIsTexture or glDeleteTextures of the application ever reaches them.
// When its list goes, a list texture that objects still borrow from (in any
// context of the group) stays, among the lent ones, until the last of them
// gives its reference back: their levels and their copy in texture memory
// are its own, which another thread may be drawing with.
struct OglListTextureSet {
  GLint refCount;
  OglListTextureNode* objects;
  GLuint lastName;  // the name given last
  bool wrapped;     // the names went past 0xFFFFFFFF: a name may still be in use
  OglListTextureNode* lent;  // list textures whose lists are gone, still borrowed from
};

// The share-group lock of the current context's texture name space, held for
// the guard's life (nothing without a current context).
class OglTextureGroupLock {
 public:
  OglTextureGroupLock();
  explicit OglTextureGroupLock(const OglContext* ogl);
  ~OglTextureGroupLock();
  OglTextureGroupLock(const OglTextureGroupLock&) = delete;
  OglTextureGroupLock& operator=(const OglTextureGroupLock&) = delete;

 private:
  OglTextureNameSpace* space_;
};

// The same lock as the device module's services take and give back
// (DiPublicContext.lockSharedTextures and unlockSharedTextures).
void _qlDi_lockSharedTextures();
void _qlDi_unlockSharedTextures();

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
// A new named object with the default parameters, entered into the name
// space; null with GL_OUT_OF_MEMORY when either step fails.
OglTextureObject* _qlOgl_textureCreate(int targetIndex, GLuint name);
// One reference more; one less: a named object whose last reference goes is
// taken out of the name space, its levels are freed, the device module's
// deleteTexture slot is told and the record is freed. Objects of name 0 are
// never freed here.
void _qlOgl_textureRef(OglTextureObject* object);
void _qlOgl_textureRelease(OglTextureObject* object);
// Returns the names first .. first + count - 1 to the allocator.
void _qlOgl_freeTextureNames(GLuint first, GLuint count);
// The name's object leaves the name space and loses the name's reference;
// bindings keep it alive.
void _qlOgl_releaseTextureName(GLuint name);
// Binds the object the name names now (0: the target's default object) to
// the target, creating it for a name without one (also where the bound
// object had the name until another context of the group deleted it); the
// bind core of glBindTexture,
// glDeleteTextures and glPopAttrib. False, with the error recorded, when the
// name's object has another target or cannot be made.
bool _qlOgl_bindTextureIndex(IcdContext* context, int targetIndex, GLuint name);

// A fresh list-owned object of the target with the default parameters, named
// from the group's set and entered into it; the set holds its one reference.
// Null, with GL_OUT_OF_MEMORY, without memory for the object or its node.
OglTextureObject* _qlOgl_listTextureCreate(int targetIndex);
// The list-owned object of the name in the current context's group (one
// whose list still holds it), or null.
OglTextureObject* _qlOgl_listTextureLookup(GLuint name);
// Its node in the group's set, or null; the caller holds the group's lock.
OglListTextureNode* _qlOgl_listTextureNode(const OglContext* ogl, GLuint name);
// The object a borrowing object's levels belong to (also one whose list has
// gone), or null; the caller holds the group's lock.
OglTextureObject* _qlOgl_lenderOf(const OglContext* ogl, const OglTextureObject* borrower);
// A borrowing object gives the lender of the name the reference it took.
void _qlOgl_releaseLender(GLuint name);
// Deletes a list-owned object: found through the set (absent: nothing), it
// leaves the set and loses the set's reference. An object no other borrows
// from dies at once, its device copy dropped (also from the object bound to
// the target that shares its handle); one still lent stays until its last
// borrower lets go.
void _qlOgl_deleteTexture(GLenum target, GLuint name);

// glGenTextures, glBindTexture, glDeleteTextures, glPrioritizeTextures,
// glAreTexturesResident.
void _qlOgl_genTextures(GLsizei n, GLuint* textures);
void _qlOgl_bindTexture(GLenum target, GLuint texture);
void _qlOgl_deleteTextures(GLsizei n, const GLuint* textures);
void _qlOgl_prioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities);
GLboolean _qlOgl_areTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences);

// The texture targets by index.
inline constexpr GLenum OGL_TEXTURE_TARGET_ENUMS[OGL_TEXTURE_TARGETS] = {GL_TEXTURE_1D, GL_TEXTURE_2D,
                                                                        GL_TEXTURE_3D_EXT};

// The index of a texture target (GL_TEXTURE_1D, GL_TEXTURE_2D,
// GL_TEXTURE_3D_EXT) or of a proxy target (its own table), or -1.
int _qlOgl_textureTargetIndex(GLenum target);
int _qlOgl_proxyTargetIndex(GLenum target);

// The texture records of a new context: the name space and the list-owned
// set (those of shareFrom, one reference more, or fresh ones), a default
// object bound to each target and a proxy object per target; 0, or -1 without
// memory (what was made is left to _qlOgl_releaseTextures).
int _qlOgl_initTextureObjects(OglContext* ogl, OglContext* shareFrom);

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

// Releases the context's bindings, its texture objects and its references to
// the shared records (freeing those that are no longer shared), collecting the device
// handles of the objects freed into `handles`; the number collected. Objects
// with a device copy beyond `capacity` are handed to the device module's
// deleteTexture slot one by one, so that no texture memory is left behind.
int _qlOgl_releaseTextures(IcdContext* context, std::intptr_t* handles, int capacity);
