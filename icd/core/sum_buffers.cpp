// Software drawable buffers.
#include "core/sum_buffers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/glob_pools.h"
#include "core/ocm_context.h"
#include "core/ogl_error.h"
#include "core/ogl_lock.h"

namespace {

// The colour buffers of a record, by allocation bit.
constexpr DWORD kColorBufferBits[8] = {0x1, 0x4, 0x2, 0x8, 0x100, 0x200, 0x400, 0x800};

// The ancillary buffers of a record, by allocation bit.
enum Ancillary { kDepth, kStencil, kAccum, kAncillaryCount };
constexpr DWORD kAncillaryBufferBits[kAncillaryCount] = {DSM_BUFFER_DEPTH, DSM_BUFFER_STENCIL, DSM_BUFFER_ACCUM};

constexpr DWORD kIndexPixelBits = 8;
constexpr DWORD kMaxPixelBits = 32;
// A depth element takes four bytes whatever depthBits says; setAncillaryGeometry never looks at
// the format's depth size.
constexpr DWORD kDepthBytes = 4;
constexpr DWORD kSharedDepthStencilBytes = 4;  // the one buffer of a 12-bit format
constexpr std::size_t kAccumRowAlignment = 8;

// Rounds up to a pixel of 1, 2 or 4 bytes: 12 and 16 bits take 2 bytes, 24 bits take 4. There is
// no upper limit here, so allocColor refuses more than 32 bits before calling.
DWORD bytesPerPixel(DWORD bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }
// Whole bytes for a channel: 0 bits give 0, 1 to 8 give 1, 16 give 2. An absent channel therefore
// adds nothing to an element.
DWORD channelBytes(DWORD bits) { return (bits + 7) / 8; }
std::size_t roundUp(std::size_t bytes, std::size_t alignment) {
  return (bytes + alignment - 1) / alignment * alignment;
}

// Counts the pixels the buffers are allocated for, not those of the current window: after a resize
// that kept the buffers, rowPixels and rowCount differ from these two. The first factor is widened
// so that the product is not computed in 32 bits.
std::size_t pixelCount(const SumContext& sum) { return std::size_t{sum.bufferWidth} * sum.bufferHeight; }

void* allocBuffer(std::size_t bytes) { return _qlGlob_poolCalloc(1, bytes, QL_POOL_PROCESS); }
void freeBlock(void* block) { _qlGlob_poolFree(block, QL_POOL_PROCESS); }

// Returns -1 so that a failing allocation can record the error and leave in one statement.
int outOfMemory() {
  _qlOgl_setError(GL_OUT_OF_MEMORY);
  return -1;
}

// Takes the pointer by reference so that the first use creates the zeroed record in the context
// itself. A failed allocation leaves it null, which the callers must test.
template <typename Record>
Record* recordOf(Record*& record) {
  if (record == nullptr) record = static_cast<Record*>(_qlGlob_poolCalloc(1, sizeof(Record), QL_POOL_PROCESS));
  return record;
}

// The colour geometry for the current row pitch.
void setColorGeometry(const SumContext& sum, ColorBufferRecord& record) {
  // The pitch follows the current width, not the allocated one: at 2 bytes a pixel, an 800 pixel
  // wide buffer kept for a 400 pixel window has rows of 800 bytes, not 1600.
  record.rowBytes = sum.rowPixels * record.bytesPerPixel;
}

// Element sizes and row strides of the ancillary buffers for the current row
// pitch.
void setAncillaryGeometry(const SumContext& sum, AncillaryBufferRecord& record) {
  const PixelFormatRecord& format = sum.pixelFormat;
  // One accumulation element packs the four channels, each in whole bytes: 16 bits each give 8
  // bytes, and 8 bits for red, green and blue without alpha give 3.
  DWORD accum = channelBytes(format.accumRedBits) + channelBytes(format.accumGreenBits) +
                channelBytes(format.accumBlueBits) + channelBytes(format.accumAlphaBits);
  bool shared = sum.twelveBit != 0;
  record.elementSizes[kDepth] = shared ? kSharedDepthStencilBytes : kDepthBytes;
  record.elementSizes[kStencil] = shared ? kSharedDepthStencilBytes : channelBytes(format.stencilBits);
  record.elementSizes[kAccum] = accum;
  record.rowStrides[kDepth] = record.elementSizes[kDepth] * sum.rowPixels;
  record.rowStrides[kStencil] = record.elementSizes[kStencil] * sum.rowPixels;
  // Only accumulation rows are padded: 3-byte elements in a 5 pixel row make 15 bytes, rounded up
  // to a stride of 16.
  record.rowStrides[kAccum] = static_cast<DWORD>(roundUp(std::size_t{accum} * sum.rowPixels, kAccumRowAlignment));
}

// Sizes that a record's 32-bit words cannot describe are refused as memory
// that cannot be had.
bool describable(std::size_t bytes) { return bytes <= std::numeric_limits<DWORD>::max(); }

int allocColor(SumContext& sum, DWORD bits) {
  ColorBufferRecord* record = recordOf(sum.colorRecord);
  if (record == nullptr) return outOfMemory();
  // A colour index format always gets 8-bit pixels; its colorBits are not consulted.
  DWORD pixelBits = sum.pixelFormat.isRgba != 0 ? sum.pixelFormat.colorBits : kIndexPixelBits;
  if (pixelBits > kMaxPixelBits) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return -1;
  }
  // Must be set before setColorGeometry, which derives rowBytes from it.
  record->bytesPerPixel = bytesPerPixel(pixelBits);
  setColorGeometry(sum, *record);
  record->redMask = sum.redMask;
  record->greenMask = sum.greenMask;
  record->blueMask = sum.blueMask;
  record->alphaMask = sum.alphaMask;
  std::size_t bytes = pixelCount(sum) * record->bytesPerPixel;
  if (!describable(bytes)) return outOfMemory();
  // The size of one colour buffer, not the total: all eight slots share a single size and pitch.
  record->bufferBytes = static_cast<DWORD>(bytes);
  for (int index = 0; index < 8; ++index) {
    // Buffers that exist are skipped and keep their contents, so a call may name them again, and a
    // retry after a failure only adds the ones still null.
    if ((bits & kColorBufferBits[index]) == 0 || record->buffers[index] != nullptr) continue;
    record->buffers[index] = allocBuffer(bytes);
    if (record->buffers[index] == nullptr) return outOfMemory();
  }
  return 0;
}

int allocAncillary(SumContext& sum, DWORD bits) {
  AncillaryBufferRecord* record = recordOf(sum.ancillaryRecord);
  if (record == nullptr) return outOfMemory();
  setAncillaryGeometry(sum, *record);
  std::size_t pixels = pixelCount(sum);
  for (int kind = kDepth; kind < kAncillaryCount; ++kind) {
    if ((bits & kAncillaryBufferBits[kind]) == 0 || record->buffers[kind] != nullptr) continue;
    // In a 12-bit format depth and stencil are one block with two pointers. Asking for either sets
    // both, so when both bits are given the stencil pass finds its pointer set and skips.
    // freeAllBuffers relies on this aliasing to free the block once.
    if (sum.twelveBit != 0 && kind != kAccum) {
      void* shared = allocBuffer(kSharedDepthStencilBytes * pixels);
      if (shared == nullptr) return outOfMemory();
      record->buffers[kDepth] = shared;
      record->buffers[kStencil] = shared;
      continue;
    }
    std::size_t bytes = record->elementSizes[kind] * pixels;
    if (kind == kAccum) {
      // Every row of the buffer may be padded to the rounded stride.
      std::size_t row = std::size_t{record->elementSizes[kAccum]} * sum.rowPixels;
      // With a width of 5, a height of 10 and 3-byte elements, the 150 bytes of pixels grow by 10
      // times 1 byte of padding to 160.
      bytes += std::size_t{sum.bufferHeight} * (record->rowStrides[kAccum] - row);
    }
    record->buffers[kind] = allocBuffer(bytes);
    if (record->buffers[kind] == nullptr) return outOfMemory();
    // Kept because the padding makes the size impossible to derive from the pixel count alone;
    // _qlSum_resizeBuffers compares against it.
    if (kind == kAccum) sum.accumBytes = bytes;
  }
  return 0;
}

// The descriptors are copies of the records, buffer pointers included, so they go stale whenever a
// record changes and must be copied again after every allocation or change of pitch.
void copyDescriptors(const SumContext& sum, DiColorBuffers* colorDescriptor, DiAncillaryBuffers* ancillaryDescriptor) {
  if (sum.colorRecord != nullptr && colorDescriptor != nullptr) *colorDescriptor = *sum.colorRecord;
  if (sum.ancillaryRecord != nullptr && ancillaryDescriptor != nullptr) *ancillaryDescriptor = *sum.ancillaryRecord;
}

// Frees every buffer (the shared depth-stencil buffer once); the bits of
// those freed.
DWORD freeAllBuffers(SumContext& sum) {
  DWORD freed = 0;
  if (ColorBufferRecord* record = sum.colorRecord) {
    for (int index = 0; index < 8; ++index) {
      if (record->buffers[index] == nullptr) continue;
      freeBlock(record->buffers[index]);
      record->buffers[index] = nullptr;
      freed |= kColorBufferBits[index];
    }
    record->bufferBytes = 0;
  }
  if (AncillaryBufferRecord* record = sum.ancillaryRecord) {
    for (int kind = kDepth; kind < kAncillaryCount; ++kind) {
      void* buffer = record->buffers[kind];
      if (buffer == nullptr) continue;
      // Depth comes first in the loop and its pointer stays in the record until the loop ends, so
      // a stencil pointer equal to it is recognised as the block already freed. Clearing the slots
      // inside the loop would free the shared block twice.
      if (kind == kDepth || buffer != record->buffers[kDepth]) freeBlock(buffer);
      // The stencil bit is reported for a shared block too, so the caller knows to ask for both
      // again.
      freed |= kAncillaryBufferBits[kind];
    }
    for (void*& buffer : record->buffers) buffer = nullptr;
    sum.accumBytes = 0;
  }
  return freed;
}

// The bits of `bits` whose buffers are null.
DWORD missingBuffers(const SumContext& sum, DWORD bits) {
  DWORD missing = 0;
  for (int index = 0; index < 8; ++index) {
    // A record that was never created counts as having no buffers at all.
    bool allocated = sum.colorRecord != nullptr && sum.colorRecord->buffers[index] != nullptr;
    if ((bits & kColorBufferBits[index]) != 0 && !allocated) missing |= kColorBufferBits[index];
  }
  for (int kind = kDepth; kind < kAncillaryCount; ++kind) {
    bool allocated = sum.ancillaryRecord != nullptr && sum.ancillaryRecord->buffers[kind] != nullptr;
    if ((bits & kAncillaryBufferBits[kind]) != 0 && !allocated) missing |= kAncillaryBufferBits[kind];
  }
  return missing;
}

}  // namespace

int _qlSum_allocBuffers(IcdContext* context, DWORD colorBits, DWORD ancillaryBits, DiColorBuffers* colorDescriptor,
                        DiAncillaryBuffers* ancillaryDescriptor) {
  OglExclusiveLock lock(QL_LOCK_CONTEXTS, context);
  SumContext& sum = *context->sum;
  int result = 0;
  if ((colorBits & (QL_SUM_COLOR_BUFFERS | QL_SUM_AUX_BUFFERS)) != 0) result = allocColor(sum, colorBits);
  if (result == 0 && (ancillaryBits & QL_SUM_ANCILLARY_BUFFERS) != 0) result = allocAncillary(sum, ancillaryBits);
  // Copied after a failure too, so the descriptors show the buffers that were obtained before it.
  copyDescriptors(sum, colorDescriptor, ancillaryDescriptor);
  return result;
}

int _qlSum_allocOnDemand(IcdContext* context, DWORD ancillaryBits) {
  OcmContext* ocm = context->ocm;
  // Keeps the bits that are both asked for and still pending: a request for 0x30 with 0x60 pending
  // leaves 0x20. When nothing is left, the call returns without taking the lock.
  DWORD missing = ancillaryBits & QL_SUM_ANCILLARY_BUFFERS & ocm->buffersToAllocate;
  if (missing == 0) return 0;
  DiPublicContext* di = context->diPublic;
  if (_qlSum_allocBuffers(context, 0, missing, &di->colorBuffers, &di->ancillaryBuffers) != 0) return outOfMemory();
  // Cleared only after success; a failure leaves the bits pending, so the next command that needs
  // these buffers tries again.
  ocm->buffersToAllocate &= ~missing;
  for (const SumAncillaryBuffer& buffer : QL_SUM_ANCILLARY_ORDER) {
    if ((missing & buffer.buffer) != 0) context->dsmPublic->bufferAllocated(buffer.kind);
  }
  return 0;
}

int _qlSum_resizeBuffers(IcdContext* context, INT width, INT height) {
  // _qlSum_allocBuffers takes the same lock again further down, so this relies on the lock
  // nesting.
  OglExclusiveLock lock(QL_LOCK_CONTEXTS, context);
  SumContext& sum = *context->sum;
  DiPublicContext* di = context->diPublic;
  sum.rowPixels = static_cast<DWORD>(std::max(width, 0));
  sum.rowCount = static_cast<DWORD>(std::max(height, 0));
  if (sum.colorRecord != nullptr) setColorGeometry(sum, *sum.colorRecord);
  // The accumulation buffer's rows are padded: it may be too small for a
  // window of no more pixels. Checked at every resize, whatever changed.
  bool accumFits = true;
  if (AncillaryBufferRecord* record = sum.ancillaryRecord) {
    setAncillaryGeometry(sum, *record);
    if (record->buffers[kAccum] != nullptr) {
      // With 3-byte elements, a buffer made for 8 by 3 has 72 bytes. A window of 1 by 24 has as
      // many pixels, but its rows are padded to 8 bytes and need 192.
      accumFits = std::size_t{sum.rowCount} * record->rowStrides[kAccum] <= sum.accumBytes;
    }
  }
  // Compares areas, not sides: buffers for 800 by 600 also serve 1000 by 400, since rows are laid
  // out with the new pitch. Kept contents are not rearranged to that pitch.
  if (accumFits && pixelCount(sum) >= std::size_t{sum.rowPixels} * sum.rowCount) {
    copyDescriptors(sum, &di->colorBuffers, &di->ancillaryBuffers);
    return 0;
  }

  // The new size must be in place before the allocation below, which takes its pixel count from
  // it. It is also the size for buffers first allocated later on demand.
  sum.bufferWidth = sum.rowPixels;
  sum.bufferHeight = sum.rowCount;
  DWORD freed = freeAllBuffers(sum);
  int result = _qlSum_allocBuffers(context, freed & ~QL_SUM_ANCILLARY_BUFFERS, freed & QL_SUM_ANCILLARY_BUFFERS,
                                   &di->colorBuffers, &di->ancillaryBuffers);
  // What could not be had again is allocated on demand later; meanwhile the
  // module sees null buffers.
  if (result != 0) context->ocm->buffersToAllocate |= missingBuffers(sum, freed);
  return result;
}

int _qlSum_allocSoftwareBuffers(IcdContext* context) {
  OcmContext* ocm = context->ocm;
  DsmPublicContext* device = context->dsmPublic;
  // Rebuilt at every call, so bits of ancillary buffers that already exist can return;
  // _qlSum_allocBuffers skips those. With 0x13 needed and 0x1 in hardware, 0x12 remains: back left
  // is allocated now, depth waits for _qlSum_allocOnDemand.
  ocm->buffersToAllocate = ocm->buffersNeeded & ~device->hardwareBuffers;
  DWORD color = ocm->buffersToAllocate & QL_SUM_COLOR_BUFFERS;
  if (color == 0) return 0;
  DiPublicContext* di = context->diPublic;
  if (_qlSum_allocBuffers(context, color, 0, &di->colorBuffers, &di->ancillaryBuffers) != 0) return -1;
  ocm->buffersToAllocate &= ~color;
  device->bufferAllocated(DSM_ALLOCATED_COLOR);
  return 0;
}

void _qlSum_getBufferDescriptors(IcdContext* context) {
  copyDescriptors(*context->sum, &context->diPublic->colorBuffers, &context->diPublic->ancillaryBuffers);
}

void _qlSum_freeBuffers(IcdContext* context) {
  OglExclusiveLock lock(QL_LOCK_CONTEXTS, context);
  SumContext& sum = *context->sum;
  // The buffers go first, because the records hold the only pointers this function has to them.
  freeAllBuffers(sum);
  if (sum.colorRecord != nullptr) freeBlock(sum.colorRecord);
  if (sum.ancillaryRecord != nullptr) freeBlock(sum.ancillaryRecord);
  sum.colorRecord = nullptr;
  sum.ancillaryRecord = nullptr;
}
