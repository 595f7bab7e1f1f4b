// The software fragment record and the span-values record it points to: one
// of each per context inside the device module's private record (the
// fragment operations, the software pixel paths and the software-textured
// rasterizers share them; callers may also use a local fragment).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

// Words of the span value and step arrays.
inline constexpr int DSM_SPAN_DEPTH = 0;
inline constexpr int DSM_SPAN_COLOR = 1;  // R, G, B, A; a colour index in the first
inline constexpr int DSM_SPAN_FOG = 5;
inline constexpr int DSM_SPAN_SPECULAR = 6;  // R, G, B
inline constexpr int DSM_SPAN_COVERAGE = 9;  // 0..1
inline constexpr int DSM_SPAN_WORDS = 10;

// The span-values record: the values at the current pixel, their per-pixel
// steps, then the words the span code of the software-textured rasterizers
// lays out for itself.
struct DsmSpanValues {
  float values[DSM_SPAN_WORDS];
  float steps[DSM_SPAN_WORDS];
  DWORD spanWords[99];
};

// DsmFragment::flags.
inline constexpr DWORD DSM_FRAGMENT_MASK_VALID = 0x4;  // the span's pixel mask is valid (else every pixel is drawn)
inline constexpr DWORD DSM_FRAGMENT_STENCIL_PASSED = 0x10;
inline constexpr DWORD DSM_FRAGMENT_DEPTH_PASSED = 0x20;
inline constexpr DWORD DSM_FRAGMENT_ALPHA_PASSED = 0x40;

// One fragment on its way through the software operations.
struct DsmFragment {
  // The destination pixel with the simple write, else the base of the colour
  // buffer being written (the pixel lies pixelOffset bytes into it).
  void* pixel;
  INT x;  // window position
  INT y;
  float* values;  // the span value array (normally the record's spanValues.values)
  float* steps;   // their steps
  INT stepCount;  // leading words of values stepped per pixel
  float color[4];    // in the layout's channel units; a colour index in the first
  INT channels[4];   // the colour rounded or dithered to integers
  INT pixelIndex;    // of the current pixel within the span
  void* texCoords;   // the texture-coordinate span of the software-textured rasterizers
  float* texel;      // cursor into the texel buffer
  DWORD* mask;       // the span's pixel-mask bits
  DWORD spanWord48;
  void* depthAddress;
  BYTE* stencilPtr;
  DWORD pixelOffset;
  float depthSlope;  // of the polygon, for polygon offset
  INT spanLength;    // pixels in the current span
  DWORD spanWords[6];
  float fogTerm[3];  // (1 - f) times the fog colour, per channel (the fog index in the first)
  DWORD unused132;
  float fogFactor;
  INT clipRectIndex;  // the clip rectangle being drawn
  DWORD clipCodes;    // the outcodes of the primitive being drawn
  DWORD flags;        // DSM_FRAGMENT_*, and the span code's bits
};

static_assert(sizeof(DsmSpanValues) == 476);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DsmFragment) == 152);
static_assert(offsetof(DsmFragment, values) == 12);
static_assert(offsetof(DsmFragment, color) == 24);
static_assert(offsetof(DsmFragment, channels) == 40);
static_assert(offsetof(DsmFragment, stencilPtr) == 80);
static_assert(offsetof(DsmFragment, pixelOffset) == 84);
static_assert(offsetof(DsmFragment, depthSlope) == 88);
static_assert(offsetof(DsmFragment, fogTerm) == 120);
static_assert(offsetof(DsmFragment, fogFactor) == 136);
static_assert(offsetof(DsmFragment, clipCodes) == 144);
static_assert(offsetof(DsmFragment, flags) == 148);
#endif
