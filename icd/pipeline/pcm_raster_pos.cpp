// The raster position as a one-point batch through the stage pipeline, and
// the GL_RENDER pixel procedures.
#include "pipeline/pcm_raster_pos.h"

#include <algorithm>
#include <cmath>

#include "core/icd_internal.h"
#include "core/ogl_tex_image.h"
#include "core/ogl_tex_objects.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_hand_off.h"
#include "pipeline/pcm_immediate.h"
#include "saturating_int.h"

namespace {

// The raster distance from the eye: the magnitude of eye z over eye w, each
// formed once in double and rounded to float; a w of +-0 or exactly 1 leaves
// the magnitude of eye z.
GLfloat rasterDistance(const GLfloat (&m)[16], const GLfloat* p) {
  const double x = p[0], y = p[1], z = p[2], w = p[3];
  const auto ze = static_cast<GLfloat>(m[2] * x + m[6] * y + m[10] * z + m[14] * w);
  const auto we = static_cast<GLfloat>(m[3] * x + m[7] * y + m[11] * z + m[15] * w);
  if (we == 0.0f || we == 1.0f) return std::fabs(ze);
  return std::fabs(ze / we);
}

// The raster state from the processed point: position (normalised device
// x, y, z and clip w), converted by the device; colour or index; texture
// coordinates.
void storeRasterState(IcdContext* context, const PcmVertex& v) {
  const PcmContext* pcm = context->pcm;
  OglCurrentState& current = context->ogl->current;
  std::copy(v.nDCoord, v.nDCoord + 3, current.rasterPos);
  current.rasterPos[3] = v.clipCoord[3];
  context->dsmPublic->rasterPosToHw();

  const bool rgba = (pcm->mode & PCM_MODE_RGBA) != 0;
  if ((pcm->features & PCM_FEATURE_LIGHTING) != 0) {
    if (!rgba) {
      current.rasterIndex = qlSaturatingInt32(v.colorIndex);
    } else if ((pcm->lightingState & PCM_LIGHTING_SEPARATE_SPECULAR) != 0) {
      // The specular sum goes on r, g and b, unclamped.
      for (int k = 0; k < 3; ++k) current.rasterColor[k] = v.color[k] + v.specularColor[k];
      current.rasterColor[3] = v.color[3];
    } else {
      std::copy(v.color, v.color + 4, current.rasterColor);
    }
  } else if (rgba) {
    std::copy(current.currentColor, current.currentColor + 4, current.rasterColor);
  } else {
    current.rasterIndex = current.currentIndex;
  }

  const GLfloat* texCoord = (pcm->features & (PCM_FEATURE_TEXGEN | PCM_FEATURE_TEXCOORDS)) != 0
                                ? v.texCoord
                                : current.currentTexCoord;
  std::copy(texCoord, texCoord + 4, current.rasterTexCoord);
}

// The current context with its pending state validated.
IcdContext* validatedContext() {
  IcdContext* context = _qlGlob_currentContext();
  if (context != nullptr && context->pcm->validationPending != 0) _qlPcm_validate(context);
  return context;
}

// The validated context of a command whose fragments the device module
// textures at the raster position: it samples the current texture's level
// images, so texels put straight into texture memory are read back first.
IcdContext* texturedRasterContext() {
  IcdContext* context = validatedContext();
  if (context == nullptr || context->ogl->currentTexture == nullptr) return context;
  OglTextureGroupLock lock(context->ogl);
  _qlOgl_readBackDeviceTexels(context, context->ogl->currentTexture);
  return context;
}

}  // namespace

int _qlPcm_rasterPosition(const GLfloat* position) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return 0;
  PcmContext* pcm = context->pcm;
  OglContext* ogl = context->ogl;
  GLfloat modelview[16];
  std::copy(ogl->modelviewTop->matrix.m, ogl->modelviewTop->matrix.m + 16, modelview);

  // On the device path the vertex calls went to the device: it brings the
  // current values up to date and finishes once the first stages ran. On
  // the software path earlier vertices go with the state they were given
  // under.
  if (pcm->vertexPath == PCM_PATH_DEVICE) {
    context->dsmPublic->rasterPos();
    pcm->mode |= PCM_MODE_RASTER_POS_DEVICE;
  } else {
    _qlPcm_flushCache(context);
  }
  pcm->mode |= PCM_MODE_RASTER_POS;
  // In GL_SELECT the pipeline may be the reduced one; with the raster
  // position bit set validation builds the whole one.
  if (pcm->validationPending != 0 || (pcm->mode & PCM_MODE_PIPELINE_VALID) == 0 ||
      (pcm->mode & PCM_MODE_SELECT_REDUCED) != 0) {
    _qlPcm_validate(context);
  }
  const DWORD render = pcm->mode & PCM_MODE_RENDER;
  pcm->mode &= ~PCM_MODE_RENDER;

  _qlPcm_vertex4fv(position);
  PcmPrimHeader* header = &pcm->primHeaders[0];
  *header = PcmPrimHeader{pcm->sequentialBlocks, 1, GL_POINTS, PCM_PRIM_POINTS, 0};
  // The point gives no attribute of its own: nothing is copied over what
  // the stages made (the last hand-off's added data is not the point's).
  pcm->vertexData = pcm->baseVertexData;
  pcm->addedVertexData = 0;
  ogl->current.rasterDistance = rasterDistance(modelview, position);
  ogl->current.rasterPosValid = 1;
  // A rejected point makes the position invalid (the runner sees the
  // raster position bit); the rest of the raster state stays.
  _qlPcm_runPipeline(1, pcm->sequentialBlocks, 1, &header);
  if (ogl->current.rasterPosValid != 0) storeRasterState(context, pcm->vertices[0]);

  pcm->mode = (pcm->mode & ~PCM_MODE_RASTER_POS) | render;
  _qlPcm_resetCache(pcm);
  return 0;
}

void _qlPcm_renderBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                         const GLubyte* bitmap) {
  if (IcdContext* context = texturedRasterContext()) {
    context->dsmPublic->bitmap(width, height, xorig, yorig, xmove, ymove, bitmap);
  }
}

void _qlPcm_renderDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
  if (IcdContext* context = texturedRasterContext()) {
    context->dsmPublic->drawPixels(width, height, format, type, pixels);
  }
}

void _qlPcm_renderCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
  if (IcdContext* context = validatedContext()) context->dsmPublic->copyPixels(x, y, width, height, type);
}

void _qlPcm_renderReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             GLvoid* pixels) {
  if (IcdContext* context = validatedContext()) {
    context->dsmPublic->readPixels(x, y, width, height, format, type, pixels);
  }
}
