// Texture objects.
#include "core/ogl_tex_objects.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "core/ogl_clamp.h"
#include "core/ogl_command.h"
#include "core/ogl_error.h"
#include "core/ogl_tex_image.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_state_change.h"

namespace {

// Masking with the bucket count less one picks a bucket without a division; it reaches all the
// buckets only while OGL_TEXTURE_BUCKETS is a power of two.
constexpr GLuint kBucketMask = OGL_TEXTURE_BUCKETS - 1;
constexpr DWORD kNoSharedMemory = 0xFFFFFFFF;
constexpr GLuint kNoSourceName = 0xFFFFFFFF;
constexpr GLint kFreshInternalFormat = 1;
// Held in 64 bits so that the sums compared with it in takeNames cannot wrap.
constexpr std::uint64_t kLastName = 0x7FFFFFFF;

// The proxy targets, by index.
constexpr GLenum kProxyTargets[OGL_TEXTURE_TARGETS] = {GL_PROXY_TEXTURE_1D, GL_PROXY_TEXTURE_2D,
                                                       GL_PROXY_TEXTURE_3D_EXT};

int indexIn(const GLenum (&targets)[OGL_TEXTURE_TARGETS], GLenum target) {
  for (int index = 0; index < OGL_TEXTURE_TARGETS; ++index) {
    if (targets[index] == target) return index;
  }
  return -1;
}

// Records come as raw pool memory and no constructor runs here, so a type with a member that needs
// construction must be built in place, as newNameSpace does.
template <typename Record>
Record* allocRecord() {
  return static_cast<Record*>(_qlGlob_poolCalloc(1, sizeof(Record), QL_POOL_PROCESS));
}

void freeRecord(void* record) { _qlGlob_poolFree(record, QL_POOL_PROCESS); }

// The name space holds the group's lock, so it is constructed in the pool memory before first use.
// Its count starts at one for the context that makes it. The lock must allow the same thread to
// take it again: a bind, for one, holds it while _qlOgl_textureLookup and _qlOgl_textureInsert
// lock it once more.
OglTextureNameSpace* newNameSpace() {
  void* memory = allocRecord<OglTextureNameSpace>();
  if (memory == nullptr) return nullptr;
  auto* space = new (memory) OglTextureNameSpace{};
  space->refCount = 1;
  return space;
}

// A context joins its share group's list of contexts, or leaves it.
void joinGroup(OglContext* ogl) {
  std::lock_guard lock(ogl->sharedTextures->lock);
  ogl->nextSharer = ogl->sharedTextures->members;
  ogl->sharedTextures->members = ogl;
}

// Walks the addresses of the links, not the contexts, so the head of the list and a later member
// are removed by the same assignment. A context that is not in the list leaves it unchanged, which
// lets a context whose set-up failed before joinGroup come through here.
void leaveGroup(OglContext* ogl) {
  std::lock_guard lock(ogl->sharedTextures->lock);
  for (OglContext** at = &ogl->sharedTextures->members; *at != nullptr; at = &(*at)->nextSharer) {
    if (*at == ogl) {
      *at = ogl->nextSharer;
      break;
    }
  }
  ogl->nextSharer = nullptr;
}

// Counterpart of the placement new in newNameSpace. The lock dies with the space, so nobody may
// hold it here.
void freeNameSpace(OglTextureNameSpace* space) {
  space->~OglTextureNameSpace();
  freeRecord(space);
}

OglTextureNameSpace* currentNameSpace() {
  IcdContext* context = _qlGlob_currentContext();
  return context != nullptr ? context->ogl->sharedTextures : nullptr;
}

// Collects the device handles of the objects freed with a context: into the
// array up to its capacity, beyond it straight to the device module.
class HandleCollector {
 public:
  // A null array counts as capacity 0, which sends all handles down the device path; with a null
  // device as well they are dropped.
  HandleCollector(DsmPublicContext* device, std::intptr_t* handles, int capacity)
      : device_(device), handles_(handles), capacity_(handles != nullptr ? capacity : 0) {}

  // With room for two handles and three objects that have one, the first two land in the array and
  // the third goes to deleteTexture, leaving count() at 2.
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

// Here link is the address of whatever pointer leads to the object: the bucket head or the
// previous object's next. That makes removal possible without knowing the bucket. A null link
// means the object is in no chain, so a second call does nothing; destroyObject relies on this for
// objects already taken out of the name space.
void unlink(OglTextureObject* object) {
  if (object->link == nullptr) return;
  *object->link = object->next;
  if (object->next != nullptr) object->next->link = object->link;
  object->next = nullptr;
  object->link = nullptr;
}

// The link to the node of the name in a chain of the set, or null.
OglListTextureNode** nodeOf(OglListTextureNode** head, GLuint name) {
  for (OglListTextureNode** node = head; *node != nullptr; node = &(*node)->next) {
    if ((*node)->object->params.name == name) return node;
  }
  return nullptr;
}

// Searches only the textures a list still holds; lenderIn is the search that also covers the lent
// ones.
OglListTextureNode** listNodeOf(OglListTextureSet* set, GLuint name) {
  return set != nullptr ? nodeOf(&set->objects, name) : nullptr;
}

// The set's object of the name, whether a list still holds it or it is only
// lent.
OglTextureObject* lenderIn(OglListTextureSet* set, GLuint name) {
  if (set == nullptr) return nullptr;
  OglListTextureNode** node = nodeOf(&set->objects, name);
  if (node == nullptr) node = nodeOf(&set->lent, name);
  return node != nullptr ? (*node)->object : nullptr;
}

// A lent object that dies leaves the set.
void forgetLent(OglListTextureSet* set, const OglTextureObject* object) {
  if (set == nullptr) return;
  for (OglListTextureNode** node = &set->lent; *node != nullptr; node = &(*node)->next) {
    if ((*node)->object == object) {
      OglListTextureNode* gone = *node;
      *node = gone->next;
      freeRecord(gone);
      return;
    }
  }
}

// Declared ahead because the two functions call each other: destroying a borrower may take its
// lender's last reference.
void dropReference(OglContext* ogl, OglTextureObject* object, HandleCollector* collector);

// An object whose last reference went, with the group's lock held: out of
// the name space (or of the lent list textures), its lender (for borrowed
// levels) loses the borrower's reference, the device copy and then the
// levels go. At a context's release the device handle is collected;
// otherwise the device module is told at once.
void destroyObject(OglContext* ogl, OglTextureObject* object, HandleCollector* collector) {
  unlink(object);
  if (ogl->sharedLists != nullptr && ogl->sharedLists->lent != nullptr) forgetLent(ogl->sharedLists, object);
  if ((object->flags & OGL_TEX_BORROWED) != 0) {
    if (OglTextureObject* lender = lenderIn(ogl->sharedLists, object->sourceName)) {
      dropReference(ogl, lender, collector);
    }
  }
  if (collector != nullptr) {
    // The device handle is read from the record, and deleteTexture is handed the record itself, so
    // both must come before the levels and the record are freed.
    collector->take(object);
  } else if (IcdContext* context = _qlGlob_currentContext(); context != nullptr && context->dsmPublic != nullptr) {
    context->dsmPublic->deleteTexture(object);
  }
  _qlOgl_freeTextureLevels(object);
  freeRecord(object);
}

// Objects of name 0 are the defaults of a context: their count goes down like any other, but they
// survive it reaching zero. _qlOgl_releaseTextures ends them through destroyObject instead. The
// caller holds the group's lock, and must not touch a named object afterwards unless it knows of
// another reference.
void dropReference(OglContext* ogl, OglTextureObject* object, HandleCollector* collector) {
  if (--object->refCount > 0 || object->params.name == 0) return;
  destroyObject(ogl, object, collector);
}

// The last context of a group takes its objects with it: each named object
// loses the name's reference, then each list-owned object the set's.
void releaseGroup(OglContext* ogl, HandleCollector& collector) {
  OglTextureNameSpace* space = ogl->sharedTextures;
  OglListTextureSet* set = ogl->sharedLists;
  bool lastSpace = false;
  bool lastSet = false;
  {
    std::lock_guard lock(space->lock);
    lastSpace = --space->refCount == 0;
    lastSet = set != nullptr && --set->refCount == 0;
    if (lastSpace && space->buckets != nullptr) {
      for (int bucket = 0; bucket < OGL_TEXTURE_BUCKETS; ++bucket) {
        // The head is read afresh each time round because destroying one object may remove others.
        // Unlinking first guarantees progress even when the object survives the dropped reference.
        while (OglTextureObject* object = space->buckets[bucket]) {
          unlink(object);
          dropReference(ogl, object, &collector);
        }
      }
    }
    if (lastSet) {
      while (OglListTextureNode* node = set->objects) {
        // The node leaves the set before the reference is dropped, so the destruction that may
        // follow cannot come across a freed node.
        set->objects = node->next;
        OglTextureObject* object = node->object;
        freeRecord(node);
        dropReference(ogl, object, &collector);
      }
      // The group's objects are gone: nothing borrows any longer.
      while (OglListTextureNode* node = set->lent) {
        set->lent = node->next;
        OglTextureObject* object = node->object;
        freeRecord(node);
        // Destroyed whatever the count says, since no borrower is left to give a reference back.
        // The node is already out of the lent list, so forgetLent finds nothing to free a second
        // time.
        destroyObject(ogl, object, &collector);
      }
    }
  }
  // The set is freed only now because destroyObject reaches it through ogl->sharedLists for as
  // long as objects are going.
  if (lastSet) freeRecord(set);
  if (!lastSpace) return;
  // From here on the lock has been given up, as it must be before the space that contains it is
  // destroyed.
  freeRecord(space->buckets);
  for (OglNameRange* range = space->usedRanges; range != nullptr;) {
    OglNameRange* next = range->next;
    freeRecord(range);
    range = next;
  }
  freeNameSpace(space);
}

// The used ranges: names taken, marked and returned.

// Takes n names (n > 0) from the room below the first range or the first gap
// large enough after a range; the first name, or 0 with the error recorded.
GLuint takeNames(OglTextureNameSpace* space, GLuint n) {
  OglNameRange* range = space->usedRanges;
  if (range == nullptr) {
    range = allocRecord<OglNameRange>();
    if (range == nullptr) {
      _qlOgl_setError(GL_OUT_OF_MEMORY);
      return 0;
    }
    *range = OglNameRange{nullptr, 1, n};
    space->usedRanges = range;
    return 1;
  }
  // Strictly greater, so that name 0 is not handed out. With a first range of 5 to 9 and n = 3,
  // the range becomes 2 to 9 and the names are 2, 3 and 4; with n = 5 there is no room and the
  // search moves on to the gaps.
  if (range->first > n) {
    range->first -= n;
    range->count += n;
    return range->first;
  }
  // The start is the first free name after the range, computed in 64 bits because first plus count
  // can pass the 32-bit limit.
  std::uint64_t start = std::uint64_t{range->first} + range->count;
  for (;;) {
    // Later gaps start higher still, so once the block would end beyond the last name there is no
    // point in searching on.
    if (start + n - 1 > kLastName) {
      // Every name is in use.
      _qlOgl_setError(GL_OUT_OF_MEMORY);
      return 0;
    }
    OglNameRange* next = range->next;
    // Greater, not equal: a free name remains before the next range, so growing this one is
    // enough. With ranges 1 to 3 and 6 to 8 and n = 1, the start is 4 and 6 > 5, so the first
    // range becomes 1 to 4.
    if (next == nullptr || next->first > start + n) {
      range->count += n;
      return static_cast<GLuint>(start);
    }
    // The block fills the gap exactly and the two ranges become one. With ranges 1 to 3 and 6 to 8
    // and n = 2, the start is 4 and 6 == 4 + 2, so the count becomes 3 + 2 + 3 = 8 and the names
    // are 4 and 5.
    if (next->first == start + n) {
      range->count += n + next->count;
      range->next = next->next;
      freeRecord(next);
      return static_cast<GLuint>(start);
    }
    range = next;
    start = std::uint64_t{next->first} + next->count;
  }
}

// Marks one name used (a name bound without glGenTextures); false with
// GL_OUT_OF_MEMORY.
bool markNameUsed(OglTextureNameSpace* space, GLuint name) {
  OglNameRange* before = nullptr;
  OglNameRange* range = space->usedRanges;
  while (range != nullptr && std::uint64_t{range->first} + range->count < name) {
    before = range;
    range = range->next;
  }
  // Now range is the first range that ends at name - 1 or later.
  if (range != nullptr && range->first <= name && name < std::uint64_t{range->first} + range->count) return true;
  // The name directly follows the range, which grows by one and may now touch its neighbour. With
  // ranges 1 to 3 and 5 to 6, marking 4 gives 1 to 4 and then, joined, 1 to 6.
  if (range != nullptr && std::uint64_t{range->first} + range->count == name) {
    ++range->count;
    if (OglNameRange* next = range->next; next != nullptr && next->first == name + 1) {
      range->count += next->count;
      range->next = next->next;
      freeRecord(next);
    }
    return true;
  }
  // The range can grow downwards without a check against the one before: had that one ended at
  // name - 1, the search would have stopped at it.
  if (range != nullptr && range->first == name + 1) {
    --range->first;
    ++range->count;
    return true;
  }
  // The name touches no range and gets its own, placed between before and range so that the order
  // holds. With ranges 1 to 3 and 5 to 6, marking 8 runs off the end and appends 8 to 8.
  auto* fresh = allocRecord<OglNameRange>();
  if (fresh == nullptr) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return false;
  }
  *fresh = OglNameRange{range, name, 1};
  (before != nullptr ? before->next : space->usedRanges) = fresh;
  return true;
}

// Takes the names first to first + count - 1 out of the used ranges. Names in the block that are
// not in use are passed over, so freeing a name twice is harmless to the ranges. The caller holds
// the group's lock.
void freeNames(OglTextureNameSpace* space, GLuint first, GLuint count) {
  // With a count of zero the last name would come out below the first; _qlOgl_deleteTextures
  // relies on the early return for its empty runs.
  if (count == 0) return;
  const std::uint64_t last = std::uint64_t{first} + count - 1;
  std::uint64_t cursor = first;
  OglNameRange** slot = &space->usedRanges;
  while (OglNameRange* range = *slot) {
    const std::uint64_t rangeFirst = range->first;
    const std::uint64_t rangeLast = rangeFirst + range->count - 1;
    // The names between the cursor and this range are free already; the work resumes at the range,
    // or ends if the block stops short of it.
    if (cursor < rangeFirst) {
      if (last < rangeFirst) return;
      cursor = rangeFirst;
    }
    if (cursor > rangeLast) {
      slot = &range->next;
      continue;
    }
    const std::uint64_t end = std::min(rangeLast, last);
    const auto taken = static_cast<GLuint>(end - cursor + 1);
    // Four cases follow: the whole range goes, its front, its back, or a piece from its middle.
    if (cursor == rangeFirst && end == rangeLast) {
      *slot = range->next;
      freeRecord(range);
    } else if (cursor == rangeFirst) {
      range->first += taken;
      range->count -= taken;
      slot = &range->next;
    } else if (end == rangeLast) {
      range->count -= taken;
      slot = &range->next;
    } else {
      // A hole in the middle needs a second record. Freeing 4 to 6 from 1 to 10 leaves 1 to 3 in
      // the old record and puts 7 to 10 in the new one.
      auto* rest = allocRecord<OglNameRange>();
      if (rest == nullptr) {
        _qlOgl_setError(GL_OUT_OF_MEMORY);
        // Nothing of this range has been changed yet, so its names simply stay in use.
        return;
      }
      *rest = OglNameRange{range->next, static_cast<GLuint>(end + 1), static_cast<GLuint>(rangeLast - end)};
      range->count = static_cast<GLuint>(cursor - rangeFirst);
      range->next = rest;
      slot = &rest->next;
    }
    if (end == last) return;
    cursor = end + 1;
  }
}

// The object a name names now in the context's group (0: the target's
// default object), or null; the caller holds the group's lock. The object
// bound here may no longer be the name's: another context of the group may
// have deleted the name, and made it again.
OglTextureObject* namedObject(OglContext* ogl, int targetIndex, GLuint name) {
  return name == 0 ? ogl->defaultTextures[targetIndex] : _qlOgl_textureLookup(name);
}

// The bind core with the group's lock held.
bool bindLocked(IcdContext* context, int targetIndex, GLuint name) {
  OglContext* ogl = context->ogl;
  OglTextureObject* old = ogl->boundTextures[targetIndex];
  OglTextureObject* object = namedObject(ogl, targetIndex, name);
  // Objects are compared, not names: a name deleted and made again elsewhere must lead to a real
  // bind.
  if (object == old) return true;
  if (object == nullptr) {
    // A name given an object here is in use from now on.
    if (!markNameUsed(ogl->sharedTextures, name)) return false;
    // The new object starts with one reference, which belongs to its name; the binding adds its
    // own below.
    object = _qlOgl_textureCreate(targetIndex, name);
    if (object == nullptr) {
      freeNames(ogl->sharedTextures, name, 1);
      return false;
    }
  }
  if (object->targetIndex != static_cast<DWORD>(targetIndex)) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return false;
  }
  // The new binding is counted and the old parameters are stored before the old reference goes,
  // because dropping it may free the old object.
  ++object->refCount;
  old->params = ogl->texture.textureParams[targetIndex];
  dropReference(ogl, old, nullptr);
  ogl->boundTextures[targetIndex] = object;
  ogl->texture.textureParams[targetIndex] = object->params;
  OglTextureObject* previous = ogl->currentTexture;
  _qlOgl_updateCurrentTexture(ogl);
  // Binding to a target that is disabled, or hidden by a higher enabled one, leaves the current
  // texture alone and needs no new pipeline state.
  if (ogl->currentTexture != previous) _qlPcm_markDirty(context, PCM_CHANGE_TEXTURE_BINDING);
  return true;
}

// The context of an entry given a count of names; null between glBegin and
// glEnd and for a negative count, with the error recorded.
IcdContext* countContext(GLsizei n) {
  IcdContext* context = _qlOgl_commandContext();
  if (context != nullptr && n < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return nullptr;
  }
  return context;
}

}  // namespace

// The space is remembered at construction, so the destructor unlocks the same one even if another
// context has become current since. Without a context there is nothing to lock.
OglTextureGroupLock::OglTextureGroupLock() : space_(currentNameSpace()) {
  if (space_ != nullptr) space_->lock.lock();
}

OglTextureGroupLock::OglTextureGroupLock(const OglContext* ogl) : space_(ogl->sharedTextures) {
  if (space_ != nullptr) space_->lock.lock();
}

OglTextureGroupLock::~OglTextureGroupLock() {
  if (space_ != nullptr) space_->lock.unlock();
}

// Finds the space through the current context, as the unlocking call does again on its own, so the
// same group must be current at both calls.
void _qlDi_lockSharedTextures() {
  if (OglTextureNameSpace* space = currentNameSpace()) space->lock.lock();
}

void _qlDi_unlockSharedTextures() {
  if (OglTextureNameSpace* space = currentNameSpace()) space->lock.unlock();
}

int _qlOgl_textureTargetIndex(GLenum target) { return indexIn(OGL_TEXTURE_TARGET_ENUMS, target); }
int _qlOgl_proxyTargetIndex(GLenum target) { return indexIn(kProxyTargets, target); }

// Makes an object that is in no chain yet, with one reference for its owner: the name, the list
// texture set or the context. A failure records no GL error; that is left to the callers. The name
// stored inside the given parameters is replaced by the argument.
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

// Does not look for an object of the same name, so the caller must have found none, with the lock
// held since.
bool _qlOgl_textureInsert(OglTextureObject* object) {
  OglTextureNameSpace* space = currentNameSpace();
  if (space == nullptr) return false;
  std::lock_guard lock(space->lock);
  // The bucket array is made with the first named object of the group and stays until the group
  // ends.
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
  // The address of the bucket's own slot may be stored because the array is not moved once made.
  object->link = &head;
  head = object;
  return true;
}

OglTextureObject* _qlOgl_textureLookup(GLuint name) {
  OglTextureNameSpace* space = currentNameSpace();
  if (space == nullptr) return nullptr;
  std::lock_guard lock(space->lock);
  if (space->buckets == nullptr) return nullptr;
  for (OglTextureObject* object = space->buckets[name & kBucketMask]; object != nullptr; object = object->next) {
    if (object->params.name == name) return object;
  }
  return nullptr;
}

OglTextureObject* _qlOgl_textureCreate(int targetIndex, GLuint name) {
  OglTextureObject* object = _qlOgl_textureNew(targetIndex, name, &QL_TEXTURE_PARAM_DEFAULTS);
  if (object == nullptr) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  if (!_qlOgl_textureInsert(object)) {
    // A fresh object has no levels and no device copy, so freeing the record is enough.
    freeRecord(object);
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return object;
}

void _qlOgl_textureRef(OglTextureObject* object) {
  OglTextureGroupLock lock;
  ++object->refCount;
}

void _qlOgl_textureRelease(OglTextureObject* object) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  OglTextureGroupLock lock(context->ogl);
  dropReference(context->ogl, object, nullptr);
}

void _qlOgl_freeTextureNames(GLuint first, GLuint count) {
  OglTextureNameSpace* space = currentNameSpace();
  if (space == nullptr) return;
  std::lock_guard lock(space->lock);
  freeNames(space, first, count);
}

// Unlinking comes first so that the name stops finding the object at once, even while bindings
// keep it alive. The used ranges are not touched; giving the name back is a separate step.
void _qlOgl_releaseTextureName(GLuint name) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  OglTextureGroupLock lock(context->ogl);
  OglTextureObject* object = _qlOgl_textureLookup(name);
  if (object == nullptr) return;
  unlink(object);
  dropReference(context->ogl, object, nullptr);
}

bool _qlOgl_bindTextureIndex(IcdContext* context, int targetIndex, GLuint name) {
  OglTextureGroupLock lock(context->ogl);
  return bindLocked(context, targetIndex, name);
}

// List textures are numbered by a counter of the set, apart from the names of glGenTextures. The
// single reference of the new object belongs to the set.
OglTextureObject* _qlOgl_listTextureCreate(int targetIndex) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || context->ogl->sharedLists == nullptr) return nullptr;
  OglTextureGroupLock lock(context->ogl);
  OglListTextureSet* set = context->ogl->sharedLists;
  GLuint name = set->lastName;
  do {
    // Until the counter first wraps, each number is new and needs no search. After 0xFFFFFFFF it
    // becomes 0, which is skipped for 1, and from then on numbers held by listed or lent textures
    // are passed over.
    if (++name == 0) {
      set->wrapped = true;
      name = 1;
    }
  } while (set->wrapped && lenderIn(set, name) != nullptr);
  // The node is allocated before the object so that a failure of either leaves at most one record
  // to free.
  auto* node = allocRecord<OglListTextureNode>();
  OglTextureObject* object = node != nullptr ? _qlOgl_textureNew(targetIndex, name, &QL_TEXTURE_PARAM_DEFAULTS) : nullptr;
  if (object == nullptr) {
    if (node != nullptr) freeRecord(node);
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  // Stored only on success, so a failed call does not move the counter.
  set->lastName = name;
  *node = OglListTextureNode{object, set->objects, {}, nullptr};
  set->objects = node;
  return object;
}

// A texture deleted from its list but still lent is not found here.
OglTextureObject* _qlOgl_listTextureLookup(GLuint name) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return nullptr;
  OglTextureGroupLock lock(context->ogl);
  OglListTextureNode* node = _qlOgl_listTextureNode(context->ogl, name);
  return node != nullptr ? node->object : nullptr;
}

// Takes no lock itself; the caller holds the group's lock for as long as it uses the node.
OglListTextureNode* _qlOgl_listTextureNode(const OglContext* ogl, GLuint name) {
  OglListTextureNode** slot = listNodeOf(ogl->sharedLists, name);
  return slot != nullptr ? *slot : nullptr;
}

// Finds the lender even after its list has deleted it, as the lent nodes are searched too. Takes
// no lock.
OglTextureObject* _qlOgl_lenderOf(const OglContext* ogl, const OglTextureObject* borrower) {
  return lenderIn(ogl->sharedLists, borrower->sourceName);
}

void _qlOgl_releaseLender(GLuint name) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  OglTextureGroupLock lock(context->ogl);
  if (OglTextureObject* lender = lenderIn(context->ogl->sharedLists, name)) dropReference(context->ogl, lender, nullptr);
}

// Takes the list's hold off a texture. The name is that of a list texture; with three references,
// two of them from borrowers, the node moves to the lent list and the count falls to 2.
void _qlOgl_deleteTexture(GLenum target, GLuint name) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  OglTextureGroupLock lock(ogl);
  OglListTextureNode** slot = listNodeOf(ogl->sharedLists, name);
  if (slot == nullptr) return;
  OglListTextureNode* node = *slot;
  OglTextureObject* object = node->object;
  *slot = node->next;
  // Tested before the set's own reference is dropped, so a count of one means that nobody else
  // holds the object.
  if (object->refCount > 1) {
    // Objects borrow its levels and its device copy, in this context or in
    // another that may be drawing with them now: it stays, lent, until the
    // last of them lets go (which then drops the device copy, after that
    // context's own work that uses it).
    node->next = ogl->sharedLists->lent;
    ogl->sharedLists->lent = node;
  } else {
    freeRecord(node);
    const int targetIndex = _qlOgl_textureTargetIndex(target);
    if (targetIndex >= 0 && object->deviceHandle != OGL_TEX_NO_DEVICE_HANDLE) {
      OglTextureObject* bound = ogl->boundTextures[targetIndex];
      // The bound object shares the device copy that is about to be deleted, so it must forget the
      // handle before that happens.
      if (bound != object && bound->deviceHandle == object->deviceHandle) {
        bound->deviceHandle = OGL_TEX_NO_DEVICE_HANDLE;
      }
    }
  }
  dropReference(ogl, object, nullptr);
}

// Returns 0, or -1 when memory runs out, in which case the parts already made stay in the context
// for _qlOgl_releaseTextures, which accepts null entries.
int _qlOgl_initTextureObjects(OglContext* ogl, OglContext* shareFrom) {
  if (shareFrom != nullptr) {
    ogl->sharedTextures = shareFrom->sharedTextures;
    ogl->sharedLists = shareFrom->sharedLists;
    // A sharing context counts itself in both records under the one lock, in step with
    // releaseGroup, which lowers both together.
    std::lock_guard lock(ogl->sharedTextures->lock);
    ++ogl->sharedTextures->refCount;
    ++ogl->sharedLists->refCount;
  } else {
    ogl->sharedTextures = newNameSpace();
    if (ogl->sharedTextures == nullptr) return -1;
    ogl->sharedLists = allocRecord<OglListTextureSet>();
    if (ogl->sharedLists == nullptr) return -1;
    ogl->sharedLists->refCount = 1;
  }
  for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) {
    // Default objects have name 0 and belong to this context alone, so they are not put into the
    // name space that the group shares.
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
  // Joining comes last, so the group does not see a context whose bindings are incomplete.
  joinGroup(ogl);
  return 0;
}

// The object is made at the first bind, so a name from glGenTextures that has not been bound yet
// gives GL_FALSE.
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

// The bucket array outlives the objects in it, so this stays true after the last named texture is
// deleted.
bool _qlOgl_hasTextureObjects(const OglContext* ogl) {
  return (ogl->sharedTextures != nullptr && ogl->sharedTextures->buckets != nullptr) ||
         (ogl->sharedLists != nullptr && (ogl->sharedLists->objects != nullptr || ogl->sharedLists->lent != nullptr));
}

void _qlOgl_shareTextureRecords(OglContext* target, const OglContext* source) {
  // The target's records hold no objects: nothing reaches the device module.
  HandleCollector none(nullptr, nullptr, 0);
  if (target->sharedTextures != nullptr) {
    // The list must be left while the old space still exists, as releaseGroup may free it together
    // with its lock.
    leaveGroup(target);
    releaseGroup(target, none);
  }
  target->sharedTextures = source->sharedTextures;
  target->sharedLists = source->sharedLists;
  {
    std::lock_guard lock(target->sharedTextures->lock);
    ++target->sharedTextures->refCount;
    ++target->sharedLists->refCount;
  }
  joinGroup(target);
}

// Returns how many handles were written to the array; those that did not fit have gone to the
// device module already.
int _qlOgl_releaseTextures(IcdContext* context, std::intptr_t* handles, int capacity) {
  OglContext* ogl = context->ogl;
  HandleCollector collector(context->dsmPublic, handles, capacity);
  // Out of the group first: no other context looks at this one's objects
  // while they go.
  if (ogl->sharedTextures != nullptr) leaveGroup(ogl);
  {
    OglTextureGroupLock lock(ogl);
    // This context's bindings of named objects go first, then its default
    // objects (which may give a lender of the group its reference back).
    for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) {
      OglTextureObject* bound = ogl->boundTextures[target];
      // A reference to the context's own default object needs no dropping, since the next loop
      // destroys that object whatever its count.
      if (bound != nullptr && bound != ogl->defaultTextures[target]) dropReference(ogl, bound, &collector);
      ogl->boundTextures[target] = nullptr;
    }
    for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) {
      if (OglTextureObject* object = ogl->defaultTextures[target]) destroyObject(ogl, object, &collector);
      // A proxy object only ever has level descriptions.
      if (OglTextureObject* proxy = ogl->proxyTextures[target]) freeRecord(proxy);
      ogl->defaultTextures[target] = nullptr;
      ogl->proxyTextures[target] = nullptr;
    }
  }
  ogl->currentTexture = nullptr;
  // Called after the group lock's scope has closed, since this may destroy the lock.
  if (ogl->sharedTextures != nullptr) releaseGroup(ogl, collector);
  ogl->sharedTextures = nullptr;
  ogl->sharedLists = nullptr;
  return collector.count();
}

// The entry points.

void _qlOgl_genTextures(GLsizei n, GLuint* textures) {
  IcdContext* context = countContext(n);
  if (context == nullptr) return;
  if (n == 0) return;
  GLuint first = 0;
  {
    OglTextureGroupLock lock(context->ogl);
    first = takeNames(context->ogl->sharedTextures, static_cast<GLuint>(n));
  }
  if (first == 0) return;
  // The names form one consecutive block: a first name of 4 with n = 3 gives 4, 5 and 6.
  for (GLsizei i = 0; i < n; ++i) textures[i] = first + static_cast<GLuint>(i);
}

void _qlOgl_bindTexture(GLenum target, GLuint texture) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  const int targetIndex = _qlOgl_textureTargetIndex(target);
  if (targetIndex < 0) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  OglContext* ogl = context->ogl;
  // The bound object may be bound in another context of the group too,
  // whose binds write its parameters back.
  OglTextureGroupLock lock(ogl);
  OglTextureObject* object = namedObject(ogl, targetIndex, texture);
  // These checks repeat those of bindLocked so that the owed state is saved only when a bind is
  // really attempted. The lock is held across both, so the answer cannot change in between.
  if (object == ogl->boundTextures[targetIndex]) return;
  if (object != nullptr && object->targetIndex != static_cast<DWORD>(targetIndex)) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return;
  }
  _qlOgl_saveOwedGroup(ogl, GL_TEXTURE_BIT);
  bindLocked(context, targetIndex, texture);
}

// Zeros and names without an object are ignored. Other contexts that have a deleted texture bound
// keep the object alive through their bindings.
void _qlOgl_deleteTextures(GLsizei n, const GLuint* textures) {
  IcdContext* context = countContext(n);
  if (context == nullptr) return;
  if (n == 0) return;
  OglContext* ogl = context->ogl;
  _qlOgl_saveOwedGroup(ogl, GL_TEXTURE_BIT);
  OglTextureGroupLock lock(ogl);
  // The names go back in runs of consecutive names.
  GLuint runFirst = 0;
  GLuint runCount = 0;
  for (GLsizei i = 0; i < n; ++i) {
    const GLuint name = textures[i];
    if (name != 0 && runCount != 0 && name == runFirst + runCount) {
      ++runCount;
      continue;
    }
    // For 5, 6, 7, 0, 9 the zero ends the run and frees 5 to 7, the 9 opens a new run after an
    // empty one, and the call after the loop frees 9.
    freeNames(ogl->sharedTextures, runFirst, runCount);
    runFirst = name;
    runCount = name != 0 ? 1 : 0;
  }
  freeNames(ogl->sharedTextures, runFirst, runCount);
  for (GLsizei i = 0; i < n; ++i) {
    const GLuint name = textures[i];
    if (name == 0) continue;
    // The name's reference goes first; the binding's keeps a bound object alive until the default
    // object takes its place below.
    _qlOgl_releaseTextureName(name);
    for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) {
      if (ogl->boundTextures[target]->params.name == name) bindLocked(context, target, 0);
    }
  }
}

void _qlOgl_prioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
  IcdContext* context = countContext(n);
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  _qlOgl_saveOwedGroup(ogl, GL_TEXTURE_BIT);
  OglTextureGroupLock lock(ogl);
  for (GLsizei i = 0; i < n; ++i) {
    if (textures[i] == 0) continue;
    OglTextureObject* object = _qlOgl_textureLookup(textures[i]);
    if (object == nullptr) continue;
    const GLfloat priority = _qlOgl_clampUnit(priorities[i]);
    object->params.priority = priority;
    OglTextureParams& live = ogl->texture.textureParams[object->targetIndex];
    // The live copy must change too, or the next bind would write the old priority back over the
    // object's.
    if (live.name == object->params.name) live.priority = priority;
    context->dsmPublic->prioritizeTexture(object, priority);
  }
}

// GL_TRUE only if all the textures are resident. The first name that is 0 or has no object ends
// the call with an error, and the entries after it are not written.
GLboolean _qlOgl_areTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences) {
  IcdContext* context = countContext(n);
  if (context == nullptr) return GL_FALSE;
  if (n == 0) return GL_FALSE;
  OglTextureGroupLock lock(context->ogl);
  GLboolean result = GL_TRUE;
  for (GLsizei i = 0; i < n; ++i) {
    OglTextureObject* object = textures[i] != 0 ? _qlOgl_textureLookup(textures[i]) : nullptr;
    if (object == nullptr) {
      _qlOgl_setError(GL_INVALID_VALUE);
      residences[i] = GL_FALSE;
      return GL_FALSE;
    }
    const bool resident = context->dsmPublic->isTextureResident(object) != 0;
    residences[i] = resident ? GL_TRUE : GL_FALSE;
    if (!resident) result = GL_FALSE;
  }
  return result;
}
