// The GL state of a new context and its meeting with the device module.
#include "core/ogl_context_defaults.h"

#include <algorithm>

#include "core/ogl_current.h"
#include "core/ogl_enable.h"
#include "core/ogl_evaluators.h"
#include "core/ogl_fog.h"
#include "core/ogl_fragment.h"
#include "core/ogl_lighting.h"
#include "core/ogl_matrices.h"
#include "core/ogl_pixel.h"
#include "core/ogl_rasterization.h"
#include "core/ogl_tex_objects.h"
#include "core/ogl_tex_params.h"
#include "core/ogl_viewport.h"
#include "core/render_modes.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_vertex_arrays.h"

namespace {

// The ancillary buffers of a pixel format: the bits that give them, and
// their buffer and glClear bits.
struct AncillaryNeed {
  // A pointer to a member, so one loop in _qlOgl_derivePixelFormatState can read a different count
  // from the same record for each row.
  DWORD PixelFormatRecord::*bits;
  DWORD buffer;
  GLbitfield clearBit;
};
// The accumulation buffer is judged by its red bits alone; the green, blue and alpha counts play
// no part in whether it is needed or clearable.
constexpr AncillaryNeed kAncillaryNeeds[] = {
    {&PixelFormatRecord::depthBits, DSM_BUFFER_DEPTH, GL_DEPTH_BUFFER_BIT},
    {&PixelFormatRecord::stencilBits, DSM_BUFFER_STENCIL, GL_STENCIL_BUFFER_BIT},
    {&PixelFormatRecord::accumRedBits, DSM_BUFFER_ACCUM, GL_ACCUM_BUFFER_BIT},
};

// A single-buffered mono format needs only the front left buffer; double buffering adds the back
// buffer of each side, and stereo adds the right side. With both set, all four bits are returned.
DWORD colorBuffersOf(const PixelFormatRecord& format) {
  DWORD left = DSM_BUFFER_FRONT_LEFT | (format.doubleBuffer != 0 ? DSM_BUFFER_BACK_LEFT : 0);
  DWORD right = DSM_BUFFER_FRONT_RIGHT | (format.doubleBuffer != 0 ? DSM_BUFFER_BACK_RIGHT : 0);
  return format.stereo != 0 ? left | right : left;
}

// The auxiliary buffers of a pixel format (at most four): bits 0x100 << i,
// allocated when a draw or read buffer first names them.
DWORD auxBuffersOf(const PixelFormatRecord& format) {
  constexpr DWORD kFirstAux = 0x100;
  constexpr DWORD kMaxAux = 4;
  // Two buffers give (1 << 2) - 1 = 3, times 0x100 = 0x300; none gives 0. The clamp keeps a larger
  // count, say 7, at 0xF00, so that no bit above the fourth auxiliary buffer is set.
  return ((DWORD{1} << std::min(format.auxBuffers, kMaxAux)) - 1) * kFirstAux;
}

}  // namespace

// The modulo keeps the shift below the width of a DWORD, where C++ would leave it undefined. 8
// bits give 255, 24 bits give 0xFFFFFF.
DWORD _qlOgl_channelMax(DWORD bits) { return (DWORD{1} << (bits % 32)) - 1; }

void _qlOgl_derivePixelFormatState(OglContext* ogl, OcmContext* ocm, const PixelFormatRecord* format) {
  auto count = [](DWORD bits) { return static_cast<GLint>(bits); };
  // The values are matched to the members by position, and most of them are GLint counts: two
  // swapped lines would still compile.
  ogl->visual = OglVisual{format->isRgba,
                          format->doubleBuffer,
                          format->stereo,
                          count(format->auxBuffers),
                          count(format->redBits),
                          count(format->greenBits),
                          count(format->blueBits),
                          count(format->alphaBits),
                          count(format->colorBits),
                          count(format->depthBits),
                          count(format->stencilBits),
                          count(format->accumRedBits),
                          count(format->accumGreenBits),
                          count(format->accumBlueBits),
                          count(format->accumAlphaBits)};

  ocm->redMax = _qlOgl_channelMax(format->redBits);
  ocm->greenMax = _qlOgl_channelMax(format->greenBits);
  ocm->blueMax = _qlOgl_channelMax(format->blueBits);
  ocm->alphaMax = _qlOgl_channelMax(format->alphaBits);
  // In spite of its name this holds a mask, not a count: 8 colour bits store 255.
  ocm->indexBits = _qlOgl_channelMax(format->colorBits);
  ocm->depthMax = _qlOgl_channelMax(format->depthBits);
  ocm->stencilMax = _qlOgl_channelMax(format->stencilBits);
  ocm->accumRedMax = _qlOgl_channelMax(format->accumRedBits);
  ocm->accumGreenMax = _qlOgl_channelMax(format->accumGreenBits);
  ocm->accumBlueMax = _qlOgl_channelMax(format->accumBlueBits);
  ocm->accumAlphaMax = _qlOgl_channelMax(format->accumAlphaBits);

  // Assigned, not or-ed, so that a second derivation drops the bits of the earlier format before
  // the loop adds the ancillary ones.
  ocm->buffersNeeded = colorBuffersOf(*format) | auxBuffersOf(*format);
  ocm->clearableBuffers = GL_COLOR_BUFFER_BIT;
  for (const AncillaryNeed& need : kAncillaryNeeds) {
    if (format->*need.bits == 0) continue;
    ocm->buffersNeeded |= need.buffer;
    ocm->clearableBuffers |= need.clearBit;
  }
  ocm->buffersToAllocate = 0;
}

// Stops at the first failed allocation, so the groups further down are then left unset. The pixel
// format goes first because the fragment defaults are handed the ocm it fills.
int _qlOgl_initContext(OglContext* ogl, OcmContext* ocm, const PixelFormatRecord* pixelFormat, OglContext* shareFrom) {
  ogl->pendingError = GL_NO_ERROR;
  _qlOgl_derivePixelFormatState(ogl, ocm, pixelFormat);

  _qlOgl_initCurrentDefaults(ogl);
  _qlOgl_initEnableDefaults(ogl);
  _qlPcm_initVertexArrays(ogl);
  _qlOgl_initFragmentDefaults(ogl, ocm);
  _qlOgl_initRasterizationDefaults(ogl);
  _qlOgl_initViewportDefaults(ogl);
  _qlOgl_initRenderModeDefaults(ogl);
  _qlOgl_initPixelDefaults(ogl);
  ogl->attribDepth = 0;
  ogl->attribPendingMask = 0;
  ogl->listNesting = 0;

  _qlOgl_initMatrices(ogl);
  // A failure part way through leaves the later maps untouched: their point pointers still hold
  // whatever the context's memory held before.
  if (_qlOgl_initEvaluators(ogl) != 0) return -1;
  for (int map = 0; map < QL_PIXEL_MAPS; ++map) {
    if (_qlOgl_initPixelMap(ogl, map) != 0) return -1;
  }
  _qlOgl_initLightingDefaults(ogl);
  _qlOgl_initFogDefaults(ogl);
  _qlOgl_initTextureStateDefaults(ogl);
  return _qlOgl_initTextureObjects(ogl, shareFrom);
}

// Writes the GL state directly and sends no notice to the device module. Only the upper bound is
// enforced; a zero window side stays zero.
int _qlOgl_setInitialViewport(IcdContext* context) {
  GLsizei width = std::min<GLsizei>(context->glob->windowWidth, QL_MAX_VIEWPORT);
  GLsizei height = std::min<GLsizei>(context->glob->windowHeight, QL_MAX_VIEWPORT);
  OglContext* ogl = context->ogl;
  ogl->viewport.x = 0;
  ogl->viewport.y = 0;
  ogl->viewport.width = width;
  ogl->viewport.height = height;
  // The scissor box takes the clamped sides, so it covers exactly the viewport.
  ogl->scissor = OglScissorState{{0, 0, width, height}};
  return 0;
}

// The setters report only changes, so a device module that has not followed this context would
// miss values set earlier. Each notice therefore carries its full mask, whether or not anything
// changed.
void _qlOgl_syncDeviceState(IcdContext* context) {
  _qlPcm_reloadCurrentAttributes(context);
  _qlPcm_reloadCurrentMaterials(context);
  DsmPublicContext* device = context->dsmPublic;
  device->primitiveStateChanged(DSM_PRIMITIVE_ALL);
  device->fragmentStateChanged(DSM_FRAGMENT_ALL);
  device->pixelStateChanged(DSM_PIXEL_ALL);
  device->bufferStateChanged(DSM_BUFFERS_ALL);
  device->clearValueChanged(DSM_CLEAR_ALL);
  device->textureStateChanged(DSM_TEXTURE_ALL);
  // The pipeline has change codes of its own, apart from the device notices, and so is marked
  // separately.
  _qlPcm_markAllDirty(context);
}

// The flush comes first, so that vertices still waiting are handled before the vertex procedures
// are replaced.
void _qlOgl_releaseCurrent(IcdContext* context) {
  _qlPcm_flushVertices(context);
  _qlPcm_useSoftwareVertexProcs(context);
}
