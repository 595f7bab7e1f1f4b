// The deferred texture images of lists and the list-texture bind.
#include "dlist/dlm_deferred_images.h"

#include "core/glob_pools.h"
#include "core/ogl_command.h"
#include "core/ogl_error.h"
#include "core/ogl_tex_image.h"
#include "core/ogl_tex_objects.h"
#include "core/proc_tables.h"
#include "dlist/dlm_compile_steps.h"
#include "dlist/dlm_image_commands.h"
#include "dlist/dlm_images.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_state_change.h"

namespace {

constexpr int kBindListTextureEntry = 349;

// Whether the queue is one texture: its first image at level 0, and each
// further image the next level of the same target, internal format and
// border, half as large (rounded up), the last one 1 or 2 texels wide (and
// high for 2D); a single image at level 0 is one texture whatever its size.
bool oneTexture(const DlmDeferredImage* first) {
  if (first->level != 0) return false;
  if (first->next == nullptr) return true;
  const bool twoD = first->target == GL_TEXTURE_2D;
  GLsizei w = first->width;
  GLsizei h = first->height;
  GLint level = 0;
  for (const DlmDeferredImage* image = first->next; image != nullptr; image = image->next) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++level;
    if (image->target != first->target || image->internalFormat != first->internalFormat ||
        image->border != first->border || image->level != level || image->width != w || (twoD && image->height != h)) {
      return false;
    }
  }
  return (w + 1) / 2 == 1 && (!twoD || (h + 1) / 2 == 1);
}

// The queue as a fresh list-owned texture: its name, or 0, with nothing left
// behind, when the object or its place in the list-owned set cannot be had.
GLuint createListTexture(DlmDeferredImage* queue) {
  // Once in the set, the object is seen by the group's other contexts: it
  // gets its images before they look.
  OglTextureGroupLock lock;
  OglTextureObject* object = _qlOgl_listTextureCreate(queue->target == GL_TEXTURE_1D ? 0 : 1);
  if (object == nullptr) return 0;
  object->deferredImages = queue;
  object->imagesPending = 1;
  return object->params.name;
}

// The queue as one list texture and its bind command; false when the
// texture cannot be made. The individual commands then stand in for it, so
// the services' GL_OUT_OF_MEMORY is not kept: the pending error stays as it
// was.
bool makeListTexture(IcdContext* context, DlmContext* dlm) {
  DlmDeferredImage* queue = dlm->deferredTexImages;
  GLenum& pending = context->ogl->pendingError;
  const GLenum kept = pending;
  const GLuint name = createListTexture(queue);
  pending = kept;
  if (name == 0) return false;
  dlm->deferredTexImages = nullptr;
  _qlDlm_buildBindDLTexture(queue->target, name);
  return true;
}

// Before a refused image call is recorded (as its command holding no image,
// see DlmCopyOwner): the images queued before it go into the list first.
void refuseTexImage() { _qlDlm_flushDeferredTexImages(); }

// Whether the calls compiled so far leave a primitive open: an image given
// there is refused when the list runs, in its place among the primitive's
// calls, so it is not queued (the queue goes into the list ahead of the
// primitive).
bool insidePrimitive(const DlmContext* dlm) { return dlm->vertexBatch != nullptr && dlm->vertexBatch->inPrimitive; }

// Whether the bound texture holds a level that the list texture's images do
// not give: the calls made at once keep it, where lending the list texture
// whole would take it away.
bool holdsOtherLevels(const OglTextureObject* bound, const OglTextureObject* list) {
  for (int level = 0; level < OGL_TEXTURE_LEVELS; ++level) {
    if (bound->levels[level].image == nullptr) continue;
    const DlmDeferredImage* image = list->deferredImages;
    while (image != nullptr && image->level != level) image = image->next;
    if (image == nullptr) return true;
  }
  return false;
}

// The list texture's images given to the bound texture one by one, as the
// calls made at once give them.
void giveImages(const OglTextureObject* list, int targetIndex) {
  _qlDlm_withPackedUnpack([&] {
    for (const DlmDeferredImage* image = list->deferredImages; image != nullptr; image = image->next) {
      if (targetIndex == 0) {
        glTexImage1D(image->target, image->level, image->internalFormat, image->width, image->border, image->format,
                     image->type, image->pixels);
      } else {
        glTexImage2D(image->target, image->level, image->internalFormat, image->width, image->height, image->border,
                     image->format, image->type, image->pixels);
      }
    }
  });
}

// Whether an image of the list texture holds colour indices: they go through
// the index-to-colour maps whether colour mapping is on or not.
bool holdsIndices(const OglTextureObject* list) {
  for (const DlmDeferredImage* image = list->deferredImages; image != nullptr; image = image->next) {
    if (image->format == GL_COLOR_INDEX) return true;
  }
  return false;
}

// Whether the list texture's images are those the context's pixel transfer
// state gives them: stored under the same scales, biases, index shift and
// offset and colour mapping, the maps (with mapping on, or for colour
// indices) being the storing context's own. A context that changes its
// transfer state marks every list texture for storing again besides.
bool storedUnder(const OglListTextureNode& node, const OglContext* ogl) {
  if (node.storedBy == nullptr || node.object->imagesPending != 0) return false;
  const PixelTransferBlock& stored = node.storedTransfer;
  const PixelTransferBlock& now = ogl->pixel.transfer;
  if (stored.transferOps != now.transferOps || stored.mapColor != now.mapColor ||
      stored.indexShift != now.indexShift || stored.indexOffset != now.indexOffset) {
    return false;
  }
  for (int i = 0; i < QL_SCALE_BIAS_COUNT; ++i) {
    if (stored.transferScaleBias[i] != now.transferScaleBias[i]) return false;
  }
  return (now.mapColor == 0 && !holdsIndices(node.object)) || node.storedBy == ogl;
}

// Whether an object other than `bound` borrows the list texture, in this
// context or another (which may have words waiting to be sent that sample
// its copy in texture memory); the set holds one reference.
bool lentToOthers(const OglContext* ogl, const OglTextureObject* list, const OglTextureObject* bound) {
  const bool boundBorrows = (bound->flags & OGL_TEX_BORROWED) != 0 && _qlOgl_lenderOf(ogl, bound) == list;
  return list->refCount - 1 - (boundBorrows ? 1 : 0) > 0;
}

}  // namespace

void BindDLTextureCommand::execute(void*) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  _qlGlob_slotProc<void (*)(GLenum, GLuint)>(context->glob, kBindListTextureEntry)(target, texelID);
}

void BindDLTextureCommand::destroy(std::uint32_t) {
  // Only with a current context that still holds its display-list record
  // (the list-owned set is the group's); _qlOgl_deleteTexture leaves alone a
  // name that no longer names a list-owned texture.
  IcdContext* context = _qlGlob_currentContext();
  if (context != nullptr && context->dlm != nullptr) _qlOgl_deleteTexture(target, texelID);
}

void BindDLTextureCommand::print(FILE* out, char* indent) {
  _qlDlm_printCommand(*this, out, indent, "BindDLTextureCommand", [this, out](const char* inner) {
    _qlDlm_printField(out, inner, "target", DlmFieldFormat::Enum, target);
    _qlDlm_printField(out, inner, "texelID", DlmFieldFormat::Uint, texelID);
  });
}

void _qlDlm_compileTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                              GLenum format, GLenum type, const GLvoid* pixels) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  if (target == GL_PROXY_TEXTURE_1D) {
    context->ocm->immediateProcs.glTexImage1D(target, level, internalFormat, width, border, format, type, pixels);
    return;
  }
  _qlDlm_immediate<&OcmProcRecord::glTexImage1D>(context, target, level, internalFormat, width, border, format, type,
                                                 pixels);
  _qlDlm_settleBefore(context->dlm, false);
  if (target != GL_TEXTURE_1D || insidePrimitive(context->dlm)) {
    refuseTexImage();
    _qlDlm_buildRealTexImage1D(target, level, internalFormat, width, border, format, type, nullptr);
    return;
  }
  _qlDlm_queueTexImage(target, level, internalFormat, width, 1, 1, border, format, type, pixels);
}

void _qlDlm_compileTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                              GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  if (target == GL_PROXY_TEXTURE_2D) {
    context->ocm->immediateProcs.glTexImage2D(target, level, internalFormat, width, height, border, format, type,
                                              pixels);
    return;
  }
  _qlDlm_immediate<&OcmProcRecord::glTexImage2D>(context, target, level, internalFormat, width, height, border,
                                                 format, type, pixels);
  _qlDlm_settleBefore(context->dlm, false);
  if (target != GL_TEXTURE_2D || insidePrimitive(context->dlm)) {
    refuseTexImage();
    _qlDlm_buildRealTexImage2D(target, level, internalFormat, width, height, border, format, type, nullptr);
    return;
  }
  _qlDlm_queueTexImage(target, level, internalFormat, width, height, 1, border, format, type, pixels);
}

void _qlDlm_queueTexImage(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                          GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  const bool oneD = target == GL_TEXTURE_1D;
  if (!_qlDlm_texImageArgsTaken(context, oneD ? 1 : 2, level, internalFormat, width, height, depth, border, format,
                                type)) {
    refuseTexImage();
    if (oneD) {
      _qlDlm_buildRealTexImage1D(target, level, internalFormat, width, border, format, type, nullptr);
    } else {
      _qlDlm_buildRealTexImage2D(target, level, internalFormat, width, height, border, format, type, nullptr);
    }
    return;
  }
  // What the device cannot hold is refused here (the immediate entry takes
  // it): an error command.
  if (!_qlDlm_checkAsImmediate(context, [&] {
        return _qlOgl_checkTexImage(target, level, internalFormat, width, oneD ? 0 : height, 0, border, format,
                                    type);
      })) {
    return;
  }
  if (oneD) height = 1;
  bool failed = false;
  void* copy = _qlDlm_copyImage(dlm, DlmImageStore::Process, DlmImageKind::Flat, width, height, 1, format, type,
                                pixels, &failed);
  if (failed) return;
  auto* image = static_cast<DlmDeferredImage*>(_qlGlob_poolMalloc(sizeof(DlmDeferredImage), QL_POOL_PROCESS));
  if (image == nullptr) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    if (copy != nullptr) _qlGlob_poolFree(copy, QL_POOL_PROCESS);
    return;
  }
  *image = DlmDeferredImage{target, level, internalFormat, width, height, depth, border, format, type, copy, nullptr};
  DlmDeferredImage** tail = &dlm->deferredTexImages;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = image;
}

void _qlDlm_flushDeferredTexImages() {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  DlmDeferredImage* queue = dlm->deferredTexImages;
  if (queue == nullptr) return;
  if (oneTexture(queue) && makeListTexture(context, dlm)) return;
  _qlDlm_replayDeferredTexImages();
  _qlDlm_freeDeferredTexImages(queue);
}

void _qlDlm_replayDeferredTexImages() {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  for (DlmDeferredImage* image = context->dlm->deferredTexImages; image != nullptr; image = image->next) {
    void* pixels = image->pixels;
    image->pixels = nullptr;
    if (image->target == GL_TEXTURE_1D) {
      _qlDlm_buildRealTexImage1D(image->target, image->level, image->internalFormat, image->width, image->border,
                                 image->format, image->type, pixels);
    } else {
      _qlDlm_buildRealTexImage2D(image->target, image->level, image->internalFormat, image->width, image->height,
                                 image->border, image->format, image->type, pixels);
    }
  }
}

void _qlDlm_freeDeferredTexImages(DlmDeferredImage* queue) {
  while (queue != nullptr) {
    DlmDeferredImage* next = queue->next;
    _qlGlob_poolFree(queue, QL_POOL_PROCESS);
    queue = next;
  }
  if (IcdContext* context = _qlGlob_currentContext()) context->dlm->deferredTexImages = nullptr;
}

void _qlDlm_discardDeferredTexImages(DlmContext* dlm) {
  DlmDeferredImage* image = dlm->deferredTexImages;
  dlm->deferredTexImages = nullptr;
  while (image != nullptr) {
    DlmDeferredImage* next = image->next;
    if (image->pixels != nullptr) _qlGlob_poolFree(image->pixels, QL_POOL_PROCESS);
    _qlGlob_poolFree(image, QL_POOL_PROCESS);
    image = next;
  }
}

namespace {

// A builder's record of class Cmd with the fields given, appended; without
// one, GL_OUT_OF_MEMORY (recorded by the pool) and the pixels go.
template <typename Cmd, typename... A>
void buildImage(void* pixels, A... args) {
  IcdContext* context = _qlGlob_currentContext();
  auto* command = context != nullptr ? _qlDlm_newCommand<Cmd>(context->dlm) : nullptr;
  if (command == nullptr) {
    if (pixels != nullptr) _qlGlob_poolFree(pixels, QL_POOL_PROCESS);
    return;
  }
  _qlDlm_fillFields(*command, args..., static_cast<const GLvoid*>(pixels));
  _qlDlm_appendCommand(context->dlm, command);
}

}  // namespace

void _qlDlm_buildRealTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                                GLenum format, GLenum type, void* pixels) {
  buildImage<RealTexImage1DCommand>(pixels, target, level, internalFormat, width, border, format, type);
}

void _qlDlm_buildRealTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                GLint border, GLenum format, GLenum type, void* pixels) {
  buildImage<RealTexImage2DCommand>(pixels, target, level, internalFormat, width, height, border, format, type);
}

void _qlDlm_buildBindDLTexture(GLenum target, GLuint texelID) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  auto* command = _qlDlm_newCommand<BindDLTextureCommand>(context->dlm, target, texelID);
  if (command == nullptr) {
    _qlOgl_deleteTexture(target, texelID);
    return;
  }
  _qlDlm_appendCommand(context->dlm, command);
}

void _qlDlm_bindListTexture(GLenum target, GLuint texelID) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  const int targetIndex = target == GL_TEXTURE_1D ? 0 : target == GL_TEXTURE_2D ? 1 : -1;
  if (targetIndex < 0) return;
  _qlPcm_validateIfNeeded();
  OglContext* ogl = context->ogl;
  OglTextureObject* bound = ogl->boundTextures[targetIndex];
  // The list texture is the group's: another context may be binding,
  // storing or deleting it meanwhile.
  OglTextureGroupLock lock(ogl);
  OglListTextureNode* node = _qlOgl_listTextureNode(ogl, texelID);
  if (node == nullptr) return;
  OglTextureObject* list = node->object;
  // A list texture is never bound by the application (its name is not the
  // application's); should it be the bound object, it is not made a mirror
  // of itself.
  if (bound == list) {
    _qlPcm_markDirty(context, PCM_CHANGE_TEXTURE_BINDING);
    return;
  }
  // Images stored under another transfer state are stored again, unless
  // another object borrows them: its context's call gave it those images,
  // and its words may still sample their copy in texture memory. The bound
  // object then takes images of its own, as the calls made at once give
  // them.
  const bool stale = !storedUnder(*node, ogl);
  if (holdsOtherLevels(bound, list) || (stale && lentToOthers(ogl, list, bound))) {
    giveImages(list, targetIndex);
    return;
  }
  _qlOgl_textureRef(list);
  if ((bound->flags & OGL_TEX_BORROWED) != 0) {
    // The reference the previous bind took.
    _qlOgl_releaseLender(bound->sourceName);
  } else {
    // The bound object gives back every level it owns and its device copy.
    _qlOgl_freeTextureLevels(bound);
    if (bound->deviceHandle != OGL_TEX_NO_DEVICE_HANDLE) context->dsmPublic->deleteTexture(bound);
    bound->deviceHandle = OGL_TEX_NO_DEVICE_HANDLE;
  }
  if (stale) {
    if (list->deviceHandle != OGL_TEX_NO_DEVICE_HANDLE) {
      context->dsmPublic->deleteTexture(list);
      list->deviceHandle = OGL_TEX_NO_DEVICE_HANDLE;
    }
    ogl->boundTextures[targetIndex] = list;
    _qlDlm_withPackedUnpack([&] {
      for (const DlmDeferredImage* image = list->deferredImages; image != nullptr; image = image->next) {
        _qlOgl_storeTexImage(context, targetIndex, image->level, image->internalFormat, image->width, image->height,
                             image->border, image->format, image->type, image->pixels);
      }
    });
    ogl->boundTextures[targetIndex] = bound;
    list->imagesPending = 0;
    node->storedTransfer = ogl->pixel.transfer;
    node->storedBy = ogl;
  }
  // The mirror: the list texture's storage words and levels, the parameters
  // the bound object's own.
  bound->flags = list->flags | OGL_TEX_BORROWED;
  bound->imagesPending = 0;
  bound->deferredImages = nullptr;
  bound->deviceHandle = list->deviceHandle;
  bound->sourceName = texelID;
  bound->sharedMemoryHandle = list->sharedMemoryHandle;
  bound->levelCount = list->levelCount;
  for (int level = 0; level < OGL_TEXTURE_LEVELS; ++level) bound->levels[level] = list->levels[level];
  _qlPcm_markDirty(context, PCM_CHANGE_TEXTURE_BINDING);
}
