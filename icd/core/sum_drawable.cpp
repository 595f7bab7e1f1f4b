// The drawable of a context: its pixel format, the window binding and the
// size check.
#include "core/icd_internal.h"
#include "core/ogl_context_defaults.h"
#include "core/sum_buffers.h"
#include "core/sum_context.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

DWORD _qlSum_channelMask(DWORD bits, DWORD shift) {
  // Computed in 64 bits, with 32 or more bits handled apart, because shifting by the full width of
  // a type is undefined. 5 bits at shift 11 give 0x1F, then 0xF800.
  std::uint64_t mask = bits >= 32 ? 0xFFFFFFFFu : (std::uint64_t{1} << bits) - 1;
  // Bits moved past bit 31 are cut off: 8 bits at shift 28 leave 0xF0000000.
  return shift >= 32 ? 0 : static_cast<DWORD>(mask << shift);
}

namespace {

// A template because PIXELFORMATDESCRIPTOR and LAYERPLANEDESCRIPTOR are unrelated types that name
// these members alike. Members that only one of them has must stay out of here.
template <typename Descriptor>
void takeDescriptor(const Descriptor& descriptor, SumPixelFormat& format) {
  PixelFormatRecord& record = format.record;
  record.isRgba = descriptor.iPixelType == 0 ? 1 : 0;
  record.doubleBuffer = (descriptor.dwFlags & 0x1) != 0 ? 1 : 0;
  record.stereo = (descriptor.dwFlags & 0x2) != 0 ? 1 : 0;
  record.colorBits = descriptor.cColorBits;
  record.redBits = descriptor.cRedBits;
  record.greenBits = descriptor.cGreenBits;
  record.blueBits = descriptor.cBlueBits;
  record.alphaBits = descriptor.cAlphaBits;
  record.accumRedBits = descriptor.cAccumRedBits;
  record.accumGreenBits = descriptor.cAccumGreenBits;
  record.accumBlueBits = descriptor.cAccumBlueBits;
  record.accumAlphaBits = descriptor.cAccumAlphaBits;
  record.depthBits = descriptor.cDepthBits;
  record.stencilBits = descriptor.cStencilBits;
  record.auxBuffers = descriptor.cAuxBuffers;
  format.redMask = _qlSum_channelMask(descriptor.cRedBits, descriptor.cRedShift);
  format.greenMask = _qlSum_channelMask(descriptor.cGreenBits, descriptor.cGreenShift);
  format.blueMask = _qlSum_channelMask(descriptor.cBlueBits, descriptor.cBlueShift);
  format.alphaMask = _qlSum_channelMask(descriptor.cAlphaBits, descriptor.cAlphaShift);
  // Makes _qlSum_allocBuffers give depth and stencil one shared block.
  format.twelveBit = descriptor.cColorBits == 12 ? 1 : 0;
}

}  // namespace

bool _qlSum_readPixelFormat(HDC hdc, INT layerPlane, SumPixelFormat& format) {
  // Cleared first, so a failure below leaves a zeroed format and not the caller's old values.
  format = SumPixelFormat{};
  int index = GetPixelFormat(hdc);
  if (index == 0) return false;
  if (layerPlane == 0) {
    PIXELFORMATDESCRIPTOR descriptor{};
    if (DescribePixelFormat(hdc, index, sizeof descriptor, &descriptor) == 0) return false;
    takeDescriptor(descriptor, format);
    format.swapCopy = (descriptor.dwFlags & PFD_SWAP_COPY) != 0 ? 1 : 0;
  } else {
    LAYERPLANEDESCRIPTOR descriptor{};
    if (!DrvDescribeLayerPlane(hdc, index, layerPlane, sizeof descriptor, &descriptor)) return false;
    takeDescriptor(descriptor, format);
    format.swapCopy = 0;
  }
  format.record.layerPlane = layerPlane;
  return true;
}

bool _qlSum_clientSize(HWND window, INT& width, INT& height) {
  RECT rect{};
  // Width and height are left untouched on failure; _qlSum_checkWindowSize passes the known size
  // in and depends on that.
  if (!GetClientRect(window, &rect)) return false;
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  return true;
}

int _qlSum_attachWindow(IcdContext* context, HWND window, bool mirrorOk) {
  GlobContext* glob = context->glob;
  SumContext* sum = context->sum;
  DiPublicContext* diPublic = context->diPublic;
  GlobLayerRecord& layer = glob->layers[0];
  // Set before anything else, since the first make-current and _qlSum_allocSoftwareBuffers below
  // both reach the device module through context->dsmPublic.
  context->dsmPublic = layer.dsmPublic;
  context->dsmPrivate = layer.dsmPrivate;
  if (mirrorOk) _qlOgl_mirrorDevice(layer.dsmPublic, layer.dsmPrivate);
  diPublic->hwnd = window;
  diPublic->reserved3 = 0;
  diPublic->reserved4 = 0;

  if (glob->firstMakeCurrentDone == 0) {
    // A failure returns with firstMakeCurrentDone still 0, so the next attach repeats this step.
    if (context->dsmPublic->firstMakeCurrent(&sum->pixelFormat, 2) != 0) return -1;
    glob->firstMakeCurrentDone = 1;
    // The module may have adjusted the record to what the device does: what
    // the GL state takes from it follows.
    _qlOgl_derivePixelFormatState(context->ogl, context->ocm, &sum->pixelFormat);
  }
  // Has to follow the first make-current: the pixel size and masks of the software buffers must
  // match the record as the module left it.
  if (_qlSum_allocSoftwareBuffers(context) != 0) return -1;

  sum->clipX = 0;
  sum->clipY = 0;
  sum->clipRect = RECT{0, 0, glob->windowWidth, glob->windowHeight};
  INT valid = glob->rzmBound != 0 ? 1 : 0;
  context->dsmPublic->makeCurrent();
  context->dsmPublic->resizeBuffers(sum->clipX, sum->clipY, glob->windowWidth, glob->windowHeight, valid,
                                    &sum->clipRect, valid, &sum->clipRect, valid, &sum->clipRect);
  glob->currentLayer = 0;
  return 0;
}

void _qlSum_checkWindowSize() {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  GlobContext* glob = context->glob;
  SumContext* sum = context->sum;
  // A size that cannot be read keeps the one known.
  _qlSum_clientSize(sum->hwnd, glob->windowWidth, glob->windowHeight);
  // Without a change of size nothing is reallocated and the device module is not called.
  if (glob->windowWidth == sum->lastWidth && glob->windowHeight == sum->lastHeight) return;
  // Noted before the resize is tried, so a failed one is not repeated at every check, only when
  // the size changes again. Buffers lost that way are back in buffersToAllocate.
  sum->lastWidth = glob->windowWidth;
  sum->lastHeight = glob->windowHeight;
  INT valid = 1;
  // The software buffers come first, so the descriptors are already up to date when the module
  // hears of the new size.
  if (_qlSum_resizeBuffers(context, glob->windowWidth, glob->windowHeight) != 0) {
    valid = 0;
  } else {
    sum->clipRect = RECT{0, 0, glob->windowWidth, glob->windowHeight};
  }
  // Called after a failed resize too: the module then gets the new width and height with valid 0
  // and the previous clip rectangle.
  context->dsmPublic->resizeBuffers(sum->clipX, sum->clipY, glob->windowWidth, glob->windowHeight, valid,
                                    &sum->clipRect, valid, &sum->clipRect, valid, &sum->clipRect);
}

void _qlSum_free() {}
