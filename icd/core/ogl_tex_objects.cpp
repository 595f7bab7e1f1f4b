// Texture objects.
#include "core/ogl_tex_objects.h"

#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "core/ogl_command.h"
#include "core/ogl_error.h"
#include "core/ogl_tex_image.h"

namespace {

constexpr GLuint kBucketMask = OGL_TEXTURE_BUCKETS - 1;
constexpr DWORD kNoSharedMemory = 0xFFFFFFFF;
constexpr GLuint kNoSourceName = 0xFFFFFFFF;
constexpr GLint kFreshInternalFormat = 1;

template <typename Record>
Record* allocRecord() {
  return static_cast<Record*>(_qlGlob_poolCalloc(1, sizeof(Record), QL_POOL_PROCESS));
}

void freeRecord(void* record) { _qlGlob_poolFree(record, QL_POOL_PROCESS); }

OglTextureNameSpace* currentNameSpace() {
  IcdContext* context = _qlGlob_currentContext();
  return context != nullptr ? context->ogl->sharedTextures : nullptr;
}

// Collects the device handles of the objects being freed: into the array up
// to its capacity, beyond it straight to the device module.
class HandleCollector {
 public:
  HandleCollector(DsmPublicContext* device, std::intptr_t* handles, int capacity)
      : device_(device), handles_(handles), capacity_(handles != nullptr ? capacity : 0) {}

  void take(OglTextureObject* object) {
    if (object->deviceHandle == OGL_TEX_NO_DEVICE_HANDLE) return;
    if (count_ < capacity_) {
      handles_[count_++] = object->deviceHandle;
    } else if (device_ != nullptr) {
      device_->deleteTexture(object);
    }
  }
  int count() const { return count_; }

 private:
  DsmPublicContext* device_;
  std::intptr_t* handles_;
  int capacity_;
  int count_ = 0;
};

// An object the context owns or the last reference of a name space held.
void freeObject(OglTextureObject* object, HandleCollector& collector) {
  collector.take(object);
  _qlOgl_freeTextureLevels(object);
  freeRecord(object);
}

void releaseNameSpace(OglTextureNameSpace* space, HandleCollector& collector) {
  if (--space->refCount > 0) return;
  if (space->buckets != nullptr) {
    for (int bucket = 0; bucket < OGL_TEXTURE_BUCKETS; ++bucket) {
      for (OglTextureObject* object = space->buckets[bucket]; object != nullptr;) {
        OglTextureObject* next = object->next;
        freeObject(object, collector);
        object = next;
      }
    }
    freeRecord(space->buckets);
  }
  for (OglNameRange* range = space->usedRanges; range != nullptr;) {
    OglNameRange* next = range->next;
    freeRecord(range);
    range = next;
  }
  freeRecord(space);
}

// The objects themselves are named, and go with the name space.
void releaseListTextures(OglListTextureSet* set) {
  if (--set->refCount > 0) return;
  for (OglListTextureNode* node = set->objects; node != nullptr;) {
    OglListTextureNode* next = node->next;
    freeRecord(node);
    node = next;
  }
  freeRecord(set);
}

}  // namespace

OglTextureObject* _qlOgl_textureNew(int targetIndex, GLuint name, const OglTextureParams* params) {
  auto* object = allocRecord<OglTextureObject>();
  if (object == nullptr) return nullptr;
  object->refCount = 1;
  object->targetIndex = static_cast<DWORD>(targetIndex);
  object->deviceHandle = OGL_TEX_NO_DEVICE_HANDLE;
  object->sourceName = kNoSourceName;
  object->sharedMemoryHandle = kNoSharedMemory;
  object->params = *params;
  object->params.name = name;
  for (OglTextureLevel& level : object->levels) level.internalFormat = kFreshInternalFormat;
  return object;
}

bool _qlOgl_textureInsert(OglTextureObject* object) {
  OglTextureNameSpace* space = currentNameSpace();
  if (space == nullptr) return false;
  if (space->buckets == nullptr) {
    space->buckets = static_cast<OglTextureObject**>(
        _qlGlob_poolCalloc(OGL_TEXTURE_BUCKETS, sizeof(OglTextureObject*), QL_POOL_PROCESS));
    if (space->buckets == nullptr) {
      _qlOgl_setError(GL_OUT_OF_MEMORY);
      return false;
    }
  }
  OglTextureObject*& head = space->buckets[object->params.name & kBucketMask];
  object->next = head;
  if (head != nullptr) head->link = &object->next;
  object->link = &head;
  head = object;
  return true;
}

OglTextureObject* _qlOgl_textureLookup(GLuint name) {
  OglTextureNameSpace* space = currentNameSpace();
  if (space == nullptr || space->buckets == nullptr) return nullptr;
  for (OglTextureObject* object = space->buckets[name & kBucketMask]; object != nullptr; object = object->next) {
    if (object->params.name == name) return object;
  }
  return nullptr;
}

int _qlOgl_initTextureObjects(OglContext* ogl, OglContext* shareFrom) {
  if (shareFrom != nullptr) {
    ogl->sharedTextures = shareFrom->sharedTextures;
    ogl->sharedLists = shareFrom->sharedLists;
    ++ogl->sharedTextures->refCount;
    ++ogl->sharedLists->refCount;
  } else {
    ogl->sharedTextures = allocRecord<OglTextureNameSpace>();
    if (ogl->sharedTextures == nullptr) return -1;
    ogl->sharedTextures->refCount = 1;
    ogl->sharedLists = allocRecord<OglListTextureSet>();
    if (ogl->sharedLists == nullptr) return -1;
    ogl->sharedLists->refCount = 1;
  }
  for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) {
    OglTextureObject* object = _qlOgl_textureNew(target, 0, &QL_TEXTURE_PARAM_DEFAULTS);
    if (object == nullptr) return -1;
    ogl->defaultTextures[target] = object;
    ++object->refCount;  // the binding's
    ogl->boundTextures[target] = object;
    ogl->texture.textureParams[target] = object->params;
    ogl->proxyTextures[target] = _qlOgl_textureNew(target, 0, &QL_TEXTURE_PARAM_DEFAULTS);
    if (ogl->proxyTextures[target] == nullptr) return -1;
  }
  ogl->currentTexture = nullptr;
  return 0;
}

namespace {

// The targets and their proxies, by index.
constexpr GLenum kTargets[OGL_TEXTURE_TARGETS] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D_EXT};
constexpr GLenum kProxyTargets[OGL_TEXTURE_TARGETS] = {GL_PROXY_TEXTURE_1D, GL_PROXY_TEXTURE_2D,
                                                       GL_PROXY_TEXTURE_3D_EXT};

int indexIn(const GLenum (&targets)[OGL_TEXTURE_TARGETS], GLenum target) {
  for (int index = 0; index < OGL_TEXTURE_TARGETS; ++index) {
    if (targets[index] == target) return index;
  }
  return -1;
}

}  // namespace

int _qlOgl_textureTargetIndex(GLenum target) { return indexIn(kTargets, target); }
int _qlOgl_proxyTargetIndex(GLenum target) { return indexIn(kProxyTargets, target); }

GLboolean _qlOgl_isTexture(GLuint texture) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr || texture == 0) return GL_FALSE;
  return _qlOgl_textureLookup(texture) != nullptr ? GL_TRUE : GL_FALSE;
}

void _qlOgl_updateCurrentTexture(OglContext* ogl) {
  // Targets by index: 1D, 2D, 3D; the highest enabled one counts.
  constexpr DWORD kEnables[OGL_TEXTURE_TARGETS] = {OGL_ENABLE1_TEXTURE_1D, OGL_ENABLE1_TEXTURE_2D,
                                                   OGL_ENABLE1_TEXTURE_3D};
  ogl->currentTexture = nullptr;
  for (int target = OGL_TEXTURE_TARGETS - 1; target >= 0; --target) {
    if ((ogl->enable.enableWord1 & kEnables[target]) != 0) {
      ogl->currentTexture = ogl->boundTextures[target];
      return;
    }
  }
}

bool _qlOgl_hasTextureObjects(const OglContext* ogl) {
  return (ogl->sharedTextures != nullptr && ogl->sharedTextures->buckets != nullptr) ||
         (ogl->sharedLists != nullptr && ogl->sharedLists->objects != nullptr);
}

void _qlOgl_shareTextureRecords(OglContext* target, const OglContext* source) {
  // The target's records hold no objects: nothing reaches the device module.
  HandleCollector none(nullptr, nullptr, 0);
  if (target->sharedTextures != nullptr) releaseNameSpace(target->sharedTextures, none);
  if (target->sharedLists != nullptr) releaseListTextures(target->sharedLists);
  target->sharedTextures = source->sharedTextures;
  target->sharedLists = source->sharedLists;
  ++target->sharedTextures->refCount;
  ++target->sharedLists->refCount;
}

int _qlOgl_releaseTextures(IcdContext* context, std::intptr_t* handles, int capacity) {
  OglContext* ogl = context->ogl;
  HandleCollector collector(context->dsmPublic, handles, capacity);
  for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) {
    if (OglTextureObject* object = ogl->defaultTextures[target]) freeObject(object, collector);
    // A proxy object only ever has level descriptions.
    if (OglTextureObject* proxy = ogl->proxyTextures[target]) freeRecord(proxy);
    ogl->defaultTextures[target] = nullptr;
    ogl->boundTextures[target] = nullptr;
    ogl->proxyTextures[target] = nullptr;
  }
  ogl->currentTexture = nullptr;
  if (ogl->sharedTextures != nullptr) releaseNameSpace(ogl->sharedTextures, collector);
  ogl->sharedTextures = nullptr;
  if (ogl->sharedLists != nullptr) releaseListTextures(ogl->sharedLists);
  ogl->sharedLists = nullptr;
  return collector.count();
}
