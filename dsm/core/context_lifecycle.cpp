// Context creation and deletion, and the context defaults.
#include "core/context_lifecycle.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/configuration.h"
#include "core/dsm_current.h"
#include "core/escape_sequence.h"
#include "core/escapes.h"
#include "core/pixel_planner.h"
#include "core/raster_setup.h"
#include "core/selection_words.h"
#include "core/register_image.h"
#include "core/state_writers.h"
#include "dsm/dsm_command.h"
#include "escape/private_escapes.h"
#include "icd/env_table.h"
#include "icd/icd_context.h"
#include "icd/icd_exports.h"
#include "icd/ogl_context.h"
#include "texture/texture_requests.h"

namespace {

// The device descriptor: kind, two words, the texture unit, the depth word.
constexpr DWORD kKindPlain = 4;
constexpr DWORD kKindTexture = 12;
constexpr DWORD kDescriptorWord = 2;
constexpr DWORD kDescriptorDepth = 48;
constexpr DWORD kDepthBufferBits = 24;

constexpr DWORD kBuffersColor = 0x3;         // front and back left
constexpr DWORD kBuffersRight = 0xC;         // front and back right
constexpr DWORD kBuffersDepthStencil = 0x30;
constexpr DWORD kCapsAlways = 0x7C;
constexpr DWORD kCapsGeometry = 0x3;

constexpr DWORD kFramePitch = 8192;
constexpr DWORD kMaxWidth = 1600;
constexpr DWORD kMaxHeight = 1200;
constexpr std::size_t kBufferAlignment = 4096;
constexpr std::size_t kTexelAlignment = 16;
constexpr std::size_t kTexelBufferBytes = DSM_SPAN_PIXELS * 4 * sizeof(float);
// The division drops any remainder, so DSM_SPAN_PIXELS has to be a multiple of 32 for every pixel
// to have its bit.
constexpr std::size_t kMaskBufferBytes = DSM_SPAN_PIXELS / 32 * sizeof(DWORD);

constexpr INT kScratchPool = 2;
constexpr INT kOwnBufferPool = 0;
constexpr INT_PTR kNoHandle = -1;


// The clip rectangle of a context without a window's clip list.
INT g_builtInClipRect[4] = {0, 0, 2048, 2048};

constexpr BYTE kDitherMatrix[16] = {10, 2, 8, 0, 6, 14, 4, 12, 9, 1, 11, 3, 5, 13, 7, 15};

// Reads the capability register; 0 when the read fails (busy past the
// module's limit included).
DWORD readCapabilityRegister(HDC dc) {
  QlReadRegisterInput input{QL_CAPABILITY_REGISTER};
  QlReadRegisterOutput output{};
  std::uint64_t limit = qlp::limitValue(kDsmEscapeBusy);
  // A limit of 0 still sends the escape once, and a limit above INT_MAX is cut before the cast,
  // which could otherwise give a negative count.
  int attempts = limit == 0 ? 1 : limit > INT_MAX ? INT_MAX : static_cast<int>(limit);
  QlPrivateEscapeOutcome outcome = qlSendPrivateEscape(dc, QLESC_READ_REGISTER, input, output, attempts);
  // Only a busy answer is counted as a timeout; other failures just read as 0, which the caller
  // takes as a device without the texture unit.
  if (outcome.answer == QLESC_BUSY) qlp::countTimeout(kDsmEscapeBusy.name);
  return outcome.ok ? output.value : 0;
}

}  // namespace

DWORD dsmCommandBufferBytes(bool found, INT value) {
  if (!found) return QL_DSM_COMMAND_BUFFER_BYTES;
  // The cast makes a negative value huge, so -1 ends at the upper limit and not at the minimum.
  // Rounding comes next: with 4096-byte pages 10000 becomes 12288 (if the upper limit is that
  // large), while 0 stays 0 and is raised to 8192 by the last line.
  DWORD bytes = std::min(static_cast<DWORD>(value), QL_DSM_COMMAND_BUFFER_BYTES);
  bytes = (bytes + (QL_DSM_PAGE_BYTES - 1)) & ~static_cast<DWORD>(QL_DSM_PAGE_BYTES - 1);
  return std::max(bytes, QL_DSM_COMMAND_BUFFER_MIN_BYTES);
}

void* _qlTalvorDSM_alignedAlloc(std::size_t alignment, std::size_t size) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  // The last test keeps size + alignment from wrapping round to a small block.
  if (context == nullptr || context->diPublic == nullptr || size > SIZE_MAX - alignment) return nullptr;
  void* block = context->diPublic->malloc(size + alignment, kOwnBufferPool);
  if (block == nullptr || alignment == 0) return block;
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
  // Moves to the next multiple even when the block is already aligned: with alignment 4096, a
  // start of 0x10000 gives 0x11000. The extra alignment bytes requested above pay for that step.
  // The result is not the address malloc returned, so it must not be passed to free.
  return reinterpret_cast<void*>((start / alignment + 1) * alignment);
}

// Works in three stages: the capability words, the kernel context, then the buffers. A failure up
// to the kernel's own creation simply returns -1; a later one has to delete the kernel context
// first. The write pointers are set only once all the memory is there.
INT _qlTalvorDSM_createContext() {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || record == nullptr || context->diPublic == nullptr) return -1;
  DiPublicContext* di = context->diPublic;

  record->hardwareBuffers = kBuffersColor;
  record->hardwareCaps = kCapsAlways;
  bool texture = (readCapabilityRegister(di->hdc) & QL_CAPABILITY_TEXTURE_UNIT) != 0;
  const DWORD descriptor[5] = {texture ? kKindTexture : kKindPlain, kDescriptorWord, kDescriptorWord,
                               texture ? 1u : 0u, kDescriptorDepth};
  std::memcpy(record->deviceDescriptor, descriptor, sizeof descriptor);
  // With the variable unset hardwareCaps becomes 0x7F and the depth and stencil buffers are added;
  // with it set the caps stay at 0x7C, apart from the texture bit.
  if (qlEnvValue(_qlOgl_envTable[QL_ENV_QLOGLINT_DSM_DISABLE_ACCELERATION]) == nullptr) {
    record->hardwareCaps |= kCapsGeometry;
    record->hardwareBuffers |= kBuffersDepthStencil;
  }
  if (texture) record->hardwareCaps |= QL_CAPS_TEXTURE;
  // The descriptor's depth word is 48, above 24, so the right buffers are added on each creation.
  if (descriptor[4] > kDepthBufferBits) record->hardwareBuffers |= kBuffersRight;
  // Without the geometry registers no run's set-up writes the raster mode,
  // yet the vertex packets still carry window coordinates.
  record->rasterModeWord = QL_RASTER_MODE_DEVICE_POSITIONS;
  record->framePitch = kFramePitch;
  record->maxWidth = kMaxWidth;
  record->maxHeight = kMaxHeight;
  record->capabilityRegister = QL_CAPABILITY_REGISTER;
  record->hdc = di->hdc;

  // A context the kernel does not know cannot draw: the client driver
  // unwinds.
  if (_qlTalvorDSM_escCreateContext() == 0) return -1;
  DWORD* first = nullptr;
  DWORD* second = nullptr;
  // Both pointers start as null, so an escape that leaves them untouched leads to the fallback
  // below.
  _qlTalvorDSM_escGetDmaBuffers(&first, &second);
  DsmConfigValue size = _qlTalvorDSM_getConfigValue("CdBufferSize");
  // Has to be set before the fallback, which allocates cmdSize bytes for each buffer.
  record->cmdSize = dsmCommandBufferBytes(size.found, size.found ? dsmParseDecimal(size.text) : 0);
  // Both buffers are replaced even when only one is missing, so the pair never mixes kernel memory
  // with our own.
  if (first == nullptr || second == nullptr) {
    // The kernel copies every batch submitted from buffers of our own.
    first = static_cast<DWORD*>(_qlTalvorDSM_alignedAlloc(kBufferAlignment, record->cmdSize));
    second = static_cast<DWORD*>(_qlTalvorDSM_alignedAlloc(kBufferAlignment, record->cmdSize));
  }
  // The software samplers' span buffers: a texel of four floats and a mask
  // bit per pixel.
  record->texelBuffer = static_cast<float*>(_qlTalvorDSM_alignedAlloc(kTexelAlignment, kTexelBufferBytes));
  record->maskBuffer = static_cast<DWORD*>(_qlTalvorDSM_alignedAlloc(kTexelAlignment, kMaskBufferBytes));
  if (first == nullptr || second == nullptr || record->texelBuffer == nullptr || record->maskBuffer == nullptr) {
    _qlTalvorDSM_escDeleteContext();
    // Keeps the record from naming a kernel context that has just been deleted.
    record->kernelContext = 0;
    return -1;
  }
  record->texelColor = record->texelBuffer;
  // Points into the record itself, so a record copied or moved elsewhere would still refer to the
  // old place.
  record->texelSampleRecord = &record->texCoordSpan;
  record->dmaBuffers[0] = first;
  record->dmaBuffers[1] = second;
  record->cmdStart = first;
  record->cmdPtr = first;
  // Lies one call's length before the real end: for a buffer of 8192 bytes and calls of 128, that
  // is (8192 - 128) / 4 = 2016 words after the start.
  record->cmdEnd = first + (record->cmdSize - QL_DSM_CALL_BYTES) / sizeof(DWORD);
  record->contextFlags = 0;
  _qlTalvorDSM_initPixelPipelines();
  return 0;
}

void _qlTalvorDSM_deleteContext(INT count, std::intptr_t* textureHandles) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  DiPublicContext* di = context != nullptr ? context->diPublic : nullptr;
  for (DsmPixelScratch& scratch : record->pixelScratch) {
    if (scratch.block != nullptr && di != nullptr) di->free(scratch.block, kScratchPool);
    // Clearing the entry keeps a second deletion from freeing the same block again.
    scratch = DsmPixelScratch{};
  }
  _qlTalvorDSM_escDeleteContext();
  if (textureHandles == nullptr) return;
  // The kernel context is gone with its pending commands: nothing to submit.
  for (INT i = 0; i < count; ++i) {
    if (textureHandles[i] != kNoHandle) dsmDeleteTextureHandle(textureHandles[i], false);
  }
}

// Reads depthMax, colorMaskValue, visualType, colorBits and stencilBits from the record, so these
// must be filled in before the call.
void _qlTalvorDSM_initContextDefaults() {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || record == nullptr) return;
  record->viewportX = 0;
  record->viewportY = 0;
  record->viewportHalfWidth = 0.0f;
  record->viewportHalfHeight = 0.0f;
  // One step of the depth buffer counts as 256 here: a depthMax of 65535 gives 16776960. depthMax
  // must not be 0, since the inverse below divides by the result.
  record->depthScale = static_cast<float>(static_cast<double>(record->depthMax) * 256.0);
  record->depthHalfRange = record->depthScale * 0.5f;
  record->depthScaleInverse = 1.0f / record->depthScale;
  record->clipRectCount = 1;
  // This array is shared by all contexts, so nothing may write through clipRects while it points
  // here.
  record->clipRects = g_builtInClipRect;
  // An empty box: the minimum starts above the maximum, so the first point merged in by minimum
  // and maximum replaces it.
  record->dirtyBoundsMin[0] = 0x7FFFFFFF;
  record->dirtyBoundsMin[1] = 0x7FFFFFFF;
  record->dirtyBoundsMax[0] = 0;
  record->dirtyBoundsMax[1] = 0;
  std::memcpy(record->ditherMatrix, kDitherMatrix, sizeof kDitherMatrix);
  OglContext* ogl = context->ogl;
  if (ogl != nullptr) {
    // These point into the client's live state and are not copies, so they hold only as long as
    // the OglContext does. Without one they keep their earlier values.
    record->glCurrentState = &ogl->current;
    record->glPixelTransfer = &ogl->pixel.transfer;
    record->glPixelStore = &ogl->pixel.store;
    record->glPixelMaps = &ogl->pixel.maps;
  }
  const DWORD mask = record->colorMaskValue;
  if (record->visualType == QL_VISUAL_COLOR_INDEX) {
    float scale = record->colorBits == 12 ? 4095.0f : 255.0f;
    std::fill(std::begin(record->channelScale), std::end(record->channelScale), scale);
    record->rmmf &= ~RMMF_COLOR_RGBA;
  } else {
    // The mask holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xF8FCF8 gives
    // 248, 252 and 248. None of the three may be 0, because unpackScale divides by them.
    record->channelScale[0] = static_cast<float>((mask >> 16) & 0xFF);
    record->channelScale[1] = static_cast<float>((mask >> 8) & 0xFF);
    record->channelScale[2] = static_cast<float>(mask & 0xFF);
    record->channelScale[3] = 255.0f;
    record->rmmf |= RMMF_COLOR_RGBA;
  }
  // The largest value of each channel (alpha 255 on every RGBA visual: the
  // alpha test works on the fragment's alpha whether or not the buffer
  // keeps it).
  for (int i = 0; i < 4; ++i) record->channelMask[i] = static_cast<DWORD>(record->channelScale[i]);
  // Recorded as changed even if the bit already had this value.
  record->changedRmmfBits |= RMMF_COLOR_RGBA;
  record->changedWords |= QL_CHANGED_RMMF;
  for (int i = 0; i < 3; ++i) record->unpackScale[i] = 1.0f / record->channelScale[i];
  DWORD alphaByte = mask >> 24;
  // A mask without alpha would divide by zero, so the red factor stands in.
  record->unpackScale[3] = alphaByte != 0 ? 1.0f / static_cast<float>(alphaByte) : record->unpackScale[0];
  // Shifting a 32-bit value by 32 is undefined, hence the separate case; 8 bits give 255 and 0
  // bits give 0.
  record->stencilMax = record->stencilBits >= 32 ? 0xFFFFFFFFu : (1u << record->stencilBits) - 1;
}
