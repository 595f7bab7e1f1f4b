// The texture state of validation: whether the current texture is complete
// (and loaded into the device), texture-coordinate generation, and what the
// device module is told of it.
#include <cstdint>

#include "core/ogl_tex_objects.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_derive.h"
#include "pipeline/transform_math.h"

namespace {

// Target indexes: 1D, 2D, then 3D.
constexpr int kTarget2D = 1;
// Stored-texel codes of the depth formats, usable only by a 2D texture that
// compares.
constexpr DWORD kTexelFormatMask = 0xF;
constexpr DWORD kDepthFormats[] = {11, 12};

// One coordinate of generation: its enable, its dirty bit, its texGenModes
// bits by mode and its notification bit.
struct Coordinate {
  DWORD enable;
  DWORD dirty;
  DWORD objectLinear;
  DWORD eyeLinear;
  DWORD sphereMap;  // 0: not for this coordinate
  DWORD notice;
};
constexpr Coordinate kCoordinates[4] = {
    {OGL_ENABLE1_TEXTURE_GEN_S, PCM_DX_GEN_S, PCM_TEXGEN_S_OBJECT, PCM_TEXGEN_S_EYE, PCM_TEXGEN_S_SPHERE,
     DSM_TEXTURE_GEN_S},
    {OGL_ENABLE1_TEXTURE_GEN_S << 1, PCM_DX_GEN_S << 1, PCM_TEXGEN_T_OBJECT, PCM_TEXGEN_T_EYE, PCM_TEXGEN_T_SPHERE,
     DSM_TEXTURE_GEN_T},
    {OGL_ENABLE1_TEXTURE_GEN_S << 2, PCM_DX_GEN_S << 2, PCM_TEXGEN_R_OBJECT, PCM_TEXGEN_R_EYE, 0, DSM_TEXTURE_GEN_R},
    {OGL_ENABLE1_TEXTURE_GEN_S << 3, PCM_DX_GEN_S << 3, PCM_TEXGEN_Q_OBJECT, PCM_TEXGEN_Q_EYE, 0, DSM_TEXTURE_GEN_Q},
};

bool mipmapping(GLenum minFilter) {
  return minFilter == GL_NEAREST_MIPMAP_NEAREST || minFilter == GL_LINEAR_MIPMAP_NEAREST ||
         minFilter == GL_NEAREST_MIPMAP_LINEAR || minFilter == GL_LINEAR_MIPMAP_LINEAR;
}

bool complete(const OglContext* ogl, const OglTextureObject* object) {
  const int target = static_cast<int>(object->targetIndex);
  const OglTextureLevel& base = object->levels[0];
  if (base.width == 0) return false;
  if (target >= kTarget2D && base.height == 0) return false;
  if (target > kTarget2D && base.depth == 0) return false;
  const OglTextureParams& params = ogl->texture.textureParams[target];
  for (DWORD depthFormat : kDepthFormats) {
    if ((base.texelFormat & kTexelFormatMask) == depthFormat && (target != kTarget2D || params.compare != 1)) {
      return false;
    }
  }
  if (mipmapping(params.minFilter)) {
    for (int level = 0; level < object->levelCount; ++level) {
      const OglTextureLevel& description = object->levels[level];
      if (description.image == nullptr || description.ownAllocation != 0) return false;
    }
  }
  return true;
}

std::intptr_t handleOf(OglTextureObject* object) { return reinterpret_cast<std::intptr_t>(object); }

// A complete texture without a device copy gets its handle: its own
// address, or for borrowed levels the address of the list-owned object
// lent from, which takes the same handle.
// The caller holds the group's lock: another context of the group may be
// adding or deleting list textures, or giving the lender its handle.
void assignHandle(const OglContext* ogl, OglTextureObject* object) {
  if ((object->flags & OGL_TEX_BORROWED) != 0) {
    if (OglTextureObject* lender = _qlOgl_lenderOf(ogl, object)) {
      lender->deviceHandle = handleOf(lender);
      object->deviceHandle = lender->deviceHandle;
      return;
    }
  }
  object->deviceHandle = handleOf(object);
}

}  // namespace

void _qlPcm_deriveTextureState(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  // Colour-index rendering has no texturing: the bits wait.
  if ((pcm->mode & PCM_MODE_COLOR_INDEX) != 0) return;
  OglContext* ogl = context->ogl;
  DsmPublicContext* device = context->dsmPublic;
  const DWORD dirty = pcm->dirty.dirtyTexture;
  const DWORD enables = ogl->enable.enableWord1;
  DWORD modes = pcm->texGenModes;
  DWORD notice = 0;
  // The current texture may be the group's: another context may be giving
  // it an image meanwhile. Its completeness, its handle and its load into
  // the device (and the device's programming, told below) see it whole.
  OglTextureGroupLock lock(ogl);

  if ((dirty & PCM_DX_PIXEL_TRANSFER) != 0 && ogl->sharedLists != nullptr) {
    // The deferred images are stored again, under the new transfer state,
    // when each list texture is next used.
    for (OglListTextureNode* node = ogl->sharedLists->objects; node != nullptr; node = node->next) {
      node->object->imagesPending = 1;
    }
  }
  if ((dirty & PCM_DX_TEXTURE) != 0) {
    OglTextureObject* object = ogl->currentTexture;
    if (object != nullptr && (object->flags & OGL_TEX_DEVICE_LOADED) != 0 &&
        (device->deviceFlags & DSM_DEVICE_TEXTURE_HW) == 0) {
      device->readBackTexture(object);
    }
    if (object != nullptr && complete(ogl, object)) {
      modes |= PCM_TEXGEN_COMPLETE;
      if (object->deviceHandle == OGL_TEX_NO_DEVICE_HANDLE) {
        assignHandle(ogl, object);
        device->loadTexture(object);
      }
      notice = DSM_TEXTURE_ON | DSM_TEXTURE_LOADED;
    } else {
      modes &= ~PCM_TEXGEN_COMPLETE;
      notice = DSM_TEXTURE_OFF;
    }
  }
  if ((dirty & PCM_DX_MATRIX) != 0) notice |= DSM_TEXTURE_MATRIX;
  if ((dirty & PCM_DX_OBJECT_PLANES) != 0) {
    for (int c = 0; c < 4; ++c) {
      // The eye plane times the modelview: the plane that gives the same
      // value on object coordinates.
      _qlOgl_matPlane(&ogl->modelviewTop->matrix, ogl->texture.texGen[c].eyePlane, ogl->objectTexGenPlanes[c]);
      if ((enables & kCoordinates[c].enable) != 0) notice |= kCoordinates[c].notice;
    }
  }
  for (int c = 0; c < 4; ++c) {
    const Coordinate& coordinate = kCoordinates[c];
    if ((dirty & coordinate.dirty) == 0) continue;
    modes &= ~(coordinate.objectLinear | coordinate.eyeLinear | coordinate.sphereMap);
    if ((enables & coordinate.enable) != 0) {
      switch (ogl->texture.texGen[c].mode) {
        case GL_OBJECT_LINEAR:
          modes |= coordinate.objectLinear;
          break;
        case GL_EYE_LINEAR:
          modes |= coordinate.eyeLinear;
          break;
        case GL_SPHERE_MAP:
          modes |= coordinate.sphereMap;
          break;
        default:
          break;
      }
    }
    notice |= coordinate.notice;
  }
  if ((dirty & PCM_DX_SPHERE) != 0) {
    const bool sphere = (modes & (PCM_TEXGEN_S_SPHERE | PCM_TEXGEN_T_SPHERE)) != 0 &&
                        (device->indexModeCaps & DSM_INDEX_SPHERE_MAP) == 0;
    modes = _qlPcm_with(modes, PCM_TEXGEN_NEEDS_EYE | PCM_TEXGEN_NEEDS_NORMALS, sphere);
  }
  if ((dirty & PCM_DX_ENVIRONMENT) != 0) notice |= DSM_TEXTURE_ENVIRONMENT;
  pcm->texGenModes = modes;
  pcm->dirty.dirtyTexture = 0;
  if (notice != 0) device->textureStateChanged(notice);
}
