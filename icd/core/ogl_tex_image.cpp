// Texture images (least form for the services).
#include "core/ogl_tex_image.h"

#include "core/glob_pools.h"
#include "core/ogl_command.h"
#include "core/ogl_tex_objects.h"

namespace {

constexpr INT kOwnLevelPool = 2;

bool validLevel(GLint level) { return level >= 0 && level < OGL_TEXTURE_LEVELS; }

// The component sizes the device module gives the internal format: red,
// green, blue, alpha.
GLint componentSize(IcdContext* context, GLint internalFormat, int component) {
  INT texelFormat = 0;
  INT bytesPerTexel = 0;
  INT sizes[4] = {};
  context->dsmPublic->chooseTexFormat(static_cast<GLenum>(internalFormat), static_cast<GLenum>(-1), &texelFormat,
                                      &bytesPerTexel, sizes);
  return sizes[component];
}

// One level's value of a glGetTexLevelParameter name; false for a name that
// is not one.
bool levelParameter(IcdContext* context, const OglTextureLevel& level, GLenum pname, GLint& value) {
  const GLint border = static_cast<GLint>(level.border);
  switch (pname) {
    case GL_TEXTURE_WIDTH:
      value = level.width + 2 * border;
      return true;
    case GL_TEXTURE_HEIGHT:
      value = level.height + 2 * border;
      return true;
    case GL_TEXTURE_DEPTH_EXT:
      value = level.depth + 2 * border;
      return true;
    case GL_TEXTURE_INTERNAL_FORMAT:
      value = level.internalFormat;
      return true;
    case GL_TEXTURE_BORDER:
      value = border;
      return true;
    case GL_TEXTURE_RED_SIZE:
    case GL_TEXTURE_LUMINANCE_SIZE:
    case GL_TEXTURE_INTENSITY_SIZE:
      value = componentSize(context, level.internalFormat, 0);
      return true;
    case GL_TEXTURE_GREEN_SIZE:
      value = componentSize(context, level.internalFormat, 1);
      return true;
    case GL_TEXTURE_BLUE_SIZE:
      value = componentSize(context, level.internalFormat, 2);
      return true;
    case GL_TEXTURE_ALPHA_SIZE:
      value = componentSize(context, level.internalFormat, 3);
      return true;
    default:
      return false;
  }
}

template <typename T>
void getTexLevelParameter(GLenum target, GLint level, GLenum pname, T* params) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (!validLevel(level)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  if (params == nullptr) return;
  const OglContext* ogl = context->ogl;
  const OglTextureObject* object = nullptr;
  if (int index = _qlOgl_textureTargetIndex(target); index >= 0) {
    object = ogl->boundTextures[index];
  } else if (int proxy = _qlOgl_proxyTargetIndex(target); proxy >= 0) {
    object = ogl->proxyTextures[proxy];
  }
  GLint value = 0;
  if (object == nullptr || !levelParameter(context, object->levels[level], pname, value)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  *params = static_cast<T>(value);
}

bool imageFormat(GLenum format) {
  return (format >= GL_DEPTH_COMPONENT && format <= GL_LUMINANCE_ALPHA) || format == GL_BGR_EXT ||
         format == GL_BGRA_EXT;
}
bool imageType(GLenum type) { return type >= GL_BYTE && type <= GL_FLOAT; }

}  // namespace

void _qlOgl_getTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params) {
  getTexLevelParameter(target, level, pname, params);
}

void _qlOgl_getTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
  getTexLevelParameter(target, level, pname, params);
}

void _qlOgl_getTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (_qlOgl_proxyTargetIndex(target) >= 0) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  if (!validLevel(level)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  if (!imageFormat(format) || !imageType(type)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  if (pixels == nullptr) return;
  const int index = _qlOgl_textureTargetIndex(target);
  if (index < 0) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  OglTextureObject* object = context->ogl->boundTextures[index];
  DsmPublicContext* device = context->dsmPublic;
  if ((object->flags & OGL_TEX_DEVICE_LOADED) != 0) device->readBackTexture(object);
  using GetImage = decltype(device->getTexImage1D);
  const GetImage getImage[OGL_TEXTURE_TARGETS] = {device->getTexImage1D, device->getTexImage2D,
                                                  device->getTexImage3D};
  getImage[index](object, level, format, type, pixels);
}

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
