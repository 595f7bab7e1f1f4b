// Texture images (least form for the services).
#include "core/ogl_tex_image.h"

#include "core/glob_pools.h"

namespace {

constexpr INT kOwnLevelPool = 2;

}  // namespace

void _qlOgl_freeTexImage(int sharedMemory, DWORD, void* block) {
  if (block != nullptr && sharedMemory == 0) _qlGlob_poolFree(block, QL_POOL_PROCESS);
}

void _qlOgl_freeTextureLevels(OglTextureObject* object) {
  if ((object->flags & OGL_TEX_BORROWED) != 0) return;
  for (OglDeferredImage* image = object->deferredImages; image != nullptr;) {
    OglDeferredImage* next = image->next;
    if (image->pixels != nullptr) _qlGlob_poolFree(image->pixels, QL_POOL_PROCESS);
    _qlGlob_poolFree(image, QL_POOL_PROCESS);
    image = next;
  }
  object->deferredImages = nullptr;
  OglTextureLevel& base = object->levels[0];
  void* chain = base.ownAllocation != 0 ? nullptr : base.image;
  for (OglTextureLevel& level : object->levels) {
    if (level.ownAllocation != 0 && level.image != nullptr) _qlGlob_poolFree(level.image, kOwnLevelPool);
    level.image = nullptr;
    level.ownAllocation = 0;
  }
  _qlOgl_freeTexImage((object->flags & OGL_TEX_SHARED_MEMORY) != 0 ? 1 : 0, object->sharedMemoryHandle, chain);
}

void _qlOgl_mipmapsGenerated(OglTextureObject*, INT) {}

void _qlOgl_releaseHardwareTexture(OglTextureObject*) {}
