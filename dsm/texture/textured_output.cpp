// The software-textured pixel output: the span start and header, the span
// sampler's choice, and the module's names of the per-pixel steps (their
// bodies are inline in the family's header).
#include <bit>
#include <cstdint>

#include "core/dsm_current.h"
#include "texture/texture_sampling.h"
#include "texture/textured_family.h"

namespace {

DWORD bits(float v) { return std::bit_cast<DWORD>(v); }

}  // namespace

// Flag bits outside the span group survive. The texel pointer returns to the start of the buffer
// because a triangle span's pixel loop moves it forward, so this runs before a new span is sampled
// or drawn.
void dsmTexStartSpan(DsmPrivateContext& r, DsmFragment& f) {
  f.flags = (f.flags & ~DSM_FRAGMENT_SPAN_BITS) | DSM_FRAGMENT_SPAN_START;
  f.texel = r.texelBuffer;
  f.texCoords = &r.texCoordSpan;
}

void dsmTexSpanHeader(DsmPrivateContext& r, const DsmFragment& f, INT pixels) {
  r.spanRunOpen = 0;
  DWORD* at = r.cmdPtr;
  const std::int64_t used = (at - r.cmdStart) * std::int64_t{sizeof(DWORD)};
  // Room is reserved for the header and the span's pixels together, 8 bytes a pixel plus 88, short
  // of the last 128 bytes. For 64 pixels in a 4096-byte buffer that is 600 bytes, so the buffer
  // advances once 3368 are used. The sum is 64-bit, and writing continues from the pointer
  // dsmAdvance returns.
  if (std::int64_t{pixels} * 8 + used + 88 >= std::int64_t{r.cmdSize} - 128) at = dsmAdvance(&r, at, true);
  DsmTexPairs w{r, at};
  w.put(QL_SPAN_SETUP_0100, bits(1.0f));
  w.put(QL_SPAN_SETUP_0108, 0);
  w.put(QL_SPAN_SETUP_0410, bits(1.0f));
  w.put(QL_SPAN_SETUP_0414, bits(1.0f));
  // The row goes out negated, so y = 5 is sent as -5.0.
  w.put(QL_SPAN_ROW, bits(-static_cast<float>(f.y)));
  w.put(QL_SPAN_DEPTH_STEP, bits(f.steps[DSM_SPAN_DEPTH] * QL_SPAN_DEPTH_UNIT));
  w.end();
}

void dsmTexSampleSpan(const DsmPrivateContext& r, DsmFragment& f) {
  // One sampler runs per span: 2D wins over 1D, and 1D over 3D. With none enabled the texel buffer
  // is left as it was.
  if ((r.remf & REMF_TEXTURE_2D) != 0) {
    _qlTalvorDSM_textureSpan2D(&f);
  } else if ((r.remf & REMF_TEXTURE_1D) != 0) {
    _qlTalvorDSM_textureSpan1D(&f);
  } else if ((r.remf & REMF_TEXTURE_3D) != 0) {
    _qlTalvorDSM_textureSpan3D(&f);
  }
}

// The exported names work on the current context and do nothing without one or without a fragment.
void _qlTalvorDSM_gpTexStartSpan(DsmFragment* fragment) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexStartSpan(*r, *fragment);
}

void _qlTalvorDSM_gpTexSpanHeader(DsmFragment* fragment, INT pixels) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexSpanHeader(*r, *fragment, pixels);
}

void _qlTalvorDSM_gpTexLoadColor(DsmFragment* fragment) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexLoadColor(*r, *fragment);
}

void _qlTalvorDSM_gpTexEnvironment(DsmFragment* fragment) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexEnvironment(*r, *fragment);
}

void _qlTalvorDSM_gpTexWritePixel(DsmFragment* fragment) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexWritePixel(*r, *fragment);
}

void _qlTalvorDSM_gpTexWriteSpanPixel(DsmFragment* fragment) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexWriteSpanPixel(*r, *fragment);
}
