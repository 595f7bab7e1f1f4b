// The buffer-state writers and the lighting notification.
#include "core/buffer_state.h"

#include <iterator>

#include "core/command_buffer.h"
#include "core/escapes.h"
#include "core/operation_modes.h"
#include "core/state_writers.h"
#include "core/validated_state.h"
#include "core/vertex_programs.h"

namespace {

constexpr DWORD kColorMaskHeader = 0x08E0084C;  // the colour write mask, by the colour and index masks
constexpr DWORD kDrawMaskHeader = 0x08A0084C;   // the same mask, by the draw buffer
constexpr DWORD kWriteModeHeader = 0x08A00808;
constexpr DWORD kReadModeHeader = 0x08A0080C;
constexpr DWORD kSyncRegister = 0xA41400;  // read to wait for the engine
constexpr DWORD kBufferBits = 0xF000;      // bits 12 to 15 of the write and read modes

// The layout codes.
constexpr DWORD kLayoutIndex8 = 0;
constexpr DWORD kLayoutIndex12 = 1;

DWORD writeMask(const DsmPrivateContext* r) { return r->colorMaskValue & r->drawEnableMask; }

// The channel bits of the colour mask by layout code; alpha only for a
// visual with alpha.
struct ChannelBits {
  DWORD layout;
  DWORD red, green, blue, alpha;
};
constexpr ChannelBits kChannelBits[] = {
    {4, 0xE00000, 0xE000, 0xC0, 0},           // 3-3-2
    {5, 0xF00000, 0xF000, 0xF0, 0xF0000000},  // 4-4-4
    {7, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},  // 8-8-8
};

void setBits(DWORD& word, DWORD bits, bool on) { word = on ? word | bits : word & ~bits; }

void writeColorMask(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  if (r->visualType == QL_VISUAL_COLOR_INDEX) return;
  const BYTE* mask = s.ogl->colorBuffer.colorMask;  // red, blue, green, alpha
  for (const ChannelBits& bits : kChannelBits) {
    if (bits.layout != dsmLayoutCode(r)) continue;
    setBits(r->colorMaskValue, bits.red, mask[0] != 0);
    setBits(r->colorMaskValue, bits.green, mask[2] != 0);
    setBits(r->colorMaskValue, bits.blue, mask[1] != 0);
    if (r->visualType == QL_VISUAL_RGBA) setBits(r->colorMaskValue, bits.alpha, mask[3] != 0);
  }
  dsmWriteRun(r, {kColorMaskHeader, writeMask(r)});
}

bool softImageOverlay(const DsmPrivateContext* r) { return (r->featureFlags & QL_FEATURE_SOFT_IMAGE_OVERLAY) != 0; }

void writeIndexMask(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  if (r->visualType != QL_VISUAL_COLOR_INDEX) return;
  const GLuint index = s.ogl->colorBuffer.indexMask;
  r->colorMaskValue = 0;
  const DWORD layout = dsmLayoutCode(r);
  if (layout == kLayoutIndex8) {
    if (softImageOverlay(r)) {
      // The overlay plane holds two 4-bit buffers: the mask goes to both.
      _qlTalvorDSM_escReadRegister(kSyncRegister);
      r->overlayIndexMask = (index & 0xF) | (index & 0xF) << 4;
      r->colorMaskValue = r->overlayIndexMask & r->overlaySelectMask;
    } else {
      r->colorMaskValue = index & 0xFF;
    }
  } else if (layout == kLayoutIndex12) {
    r->colorMaskValue = index & 0xFFF;
  }
  dsmWriteRun(r, {kColorMaskHeader, writeMask(r)});
}

// The write and read buffers of the main plane by GL buffer: bits 12 to 15
// of the write and read modes (0x4 front left, 0x8 back left, 0x1 front
// right, 0x2 back right; 0 where the buffer cannot be read), and the
// overlay plane's selection (front, back or both of its two 4-bit buffers).
enum class Overlay { Front, Back, Both, None };
struct BufferBits {
  GLenum buffer;
  DWORD write;
  DWORD read;
  Overlay overlay;
};
constexpr BufferBits kBuffers[] = {
    {GL_FRONT_LEFT, 0x4, 0x4, Overlay::Front},  {GL_FRONT_RIGHT, 0x1, 0x1, Overlay::Front},
    {GL_BACK_LEFT, 0x8, 0x8, Overlay::Back},    {GL_BACK_RIGHT, 0x2, 0x2, Overlay::Back},
    {GL_FRONT, 0x5, 0x4, Overlay::Front},       {GL_BACK, 0xA, 0x8, Overlay::Back},
    {GL_LEFT, 0xC, 0x4, Overlay::Both},         {GL_RIGHT, 0x3, 0x1, Overlay::Both},
    {GL_FRONT_AND_BACK, 0xF, 0, Overlay::Both},
};

const BufferBits* bufferBits(GLenum buffer) {
  for (const BufferBits& b : kBuffers) {
    if (b.buffer == buffer) return &b;
  }
  return nullptr;
}

void setBufferBits(DWORD& mode, DWORD bits) { mode = (mode & ~kBufferBits) | bits << 12; }

// The overlay's buffers: 0xF the low one, 0xF0 the high one; which is the
// front the kernel says.
DWORD overlaySelection(Overlay overlay, DWORD current, bool backSelected) {
  constexpr DWORD kLow = 0xF;
  constexpr DWORD kHigh = 0xF0;
  switch (overlay) {
    case Overlay::Front:
      return backSelected ? kHigh : kLow;
    case Overlay::Back:
      return backSelected ? kLow : kHigh;
    case Overlay::Both:
      return kLow | kHigh;
    case Overlay::None:
      break;
  }
  return current;
}

void writeDrawBuffer(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  const GLenum buffer = s.ogl->colorBuffer.drawBuffer;
  const BufferBits* bits = bufferBits(buffer);
  r->drawEnableMask = buffer == GL_NONE ? 0 : 0xFFFFFFFF;
  if (r->layerKind == QL_LAYER_MAIN) {
    if (bits != nullptr) setBufferBits(r->writeModeValue, bits->write);
  } else if (r->layerKind == QL_LAYER_OVERLAY && softImageOverlay(r)) {
    _qlTalvorDSM_escReadRegister(kSyncRegister);
    r->overlaySelectMask = overlaySelection(bits != nullptr ? bits->overlay : Overlay::None, r->overlaySelectMask,
                                            r->overlayBackSelected != 0);
    _qlTalvorDSM_finish();
    r->colorMaskValue = (r->colorMaskValue & ~DWORD{0xFF}) | (r->overlayIndexMask & r->overlaySelectMask & 0xFF);
  }
  dsmWriteRun(r, {kWriteModeHeader, r->writeModeValue, kDrawMaskHeader, writeMask(r)});
}

void writeReadBuffer(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  if (r->layerKind == QL_LAYER_MAIN) {
    const BufferBits* bits = bufferBits(s.ogl->pixel.transfer.readBuffer);
    if (bits != nullptr && bits->read != 0) setBufferBits(r->readModeValue, bits->read);
  }
  dsmWriteRun(r, {kReadModeHeader, r->readModeValue});
}

// By code; the all-code runs them all in code order.
constexpr DsmStateRow kBufferRows[] = {
    {writeColorMask, true},
    {writeIndexMask, true},
    {writeDrawBuffer, true},
    {writeReadBuffer, true},
};
static_assert(std::size(kBufferRows) == DSM_BUFFERS_ALL);

}  // namespace

void _qlTalvorDSM_bufferStateChanged(INT code) {
  DsmState s;
  if (dsmNotify(s, QL_DIRTY_BUFFER, &DsmPrivateContext::dirtyBuffer, kBufferRows, code, DSM_BUFFERS_ALL)) {
    s.di->stateFlags |= QL_STATE_RELOAD_MODES;
  }
}

void _qlTalvorDSM_lightingChanged() {
  DsmState s;
  if (!dsmCurrentState(s)) return;
  DsmPrivateContext* r = s.record;
  dsmWriteColorMaterial(s);
  dsmWriteRun(r,
              {QL_GEOMETRY_RESET_HEADER, 0, r->vertexModeHeader, r->vertexModeValue, 0, QL_GEOMETRY_CLEAR_HEADERS[0], 0,
               QL_GEOMETRY_CLEAR_HEADERS[1], 0, QL_GEOMETRY_CLEAR_HEADERS[2], 0, QL_GEOMETRY_CLEAR_HEADERS[3], 0});
  _qlTalvorDSM_dropMaterialPrograms();
}
