// The geometry routines of the software-textured rasterizers: the clamped
// current colour and index, the vertex whose colour a flat-shaded piece
// takes, outcodes of a window position against the clip bounds, clipping of
// a line's pixel walk with the stipple bookkeeping, the polygon depth slope
// and the conversion of 16.16 window positions to floats.
#pragma once

#include <bit>
#include <cstdint>

#include "dsm/dsm_private_context.h"
#include "icd/pcm_vertex.h"

// The validated colour, each channel clamped to [0, 1].
void _qlTalvorDSM_clampedCurrentColor(float out[4]);
void _qlTalvorDSM_currentIndex(float* out);

// The vertex whose colour a flat-shaded piece of the primitive takes (the
// texturing code knows it as the polygon's provoking vertex), by the kind
// bits in `flags`; null when the header holds fewer vertices than that.
PcmVertex* _qlTalvorDSM_vertexColorMember(const PcmPrimHeader* header, DWORD flags);

// Outcodes of the vertex's 16.16 window position (windowCoord) widened by
// `radius`: 0x1 left, 0x2 right, 0x4 top, 0x8 bottom, with 0x10 besides when
// the radius is 0 and any side is crossed.
inline constexpr DWORD QL_OUTCODE_LEFT = 0x1;
inline constexpr DWORD QL_OUTCODE_RIGHT = 0x2;
inline constexpr DWORD QL_OUTCODE_TOP = 0x4;
inline constexpr DWORD QL_OUTCODE_BOTTOM = 0x8;
inline constexpr DWORD QL_OUTCODE_BEYOND = 0x10;
DWORD dsmClipOutcodes(const DsmPrivateContext& record, const PcmVertex& vertex, INT radius);
DWORD _qlTalvorDSM_clipOutcodes(const PcmVertex* vertex, INT radius);

// Clips a walk of *count pixels from (*majorPos, *minorPos) (16.16) against
// the sides listed in `sides` (outcode bits); answers 1 when nothing of the
// line remains. The stipple state (*stippleBit, *stippleCount) advances
// over the pixels cut from the start, and *param by as many.
INT dsmClipPrimitive(const DsmPrivateContext& record, INT* majorPos, INT* minorPos, INT majorStep, INT minorStep,
                     INT yMajor, DWORD sides, INT* count, INT* endCut, INT* stippleBit, INT* stippleCount,
                     float* param);
INT _qlTalvorDSM_clipPrimitive(INT* majorPos, INT* minorPos, INT majorStep, INT minorStep, INT yMajor, DWORD sides,
                               INT* count, INT* endCut, INT* stippleBit, INT* stippleCount, float* param);

// The larger of |dz/dx| and |dz/dy| over the polygon's first triangle that
// covers a pixel row, into the fragment's depthSlope (32767.0 when none
// does); with fixedPositions the window x and y are 16.16.
float dsmPolygonDepthSlope(const PcmPrimHeader& header, const PcmVertexPtrBlock* blocks, bool fixedPositions);
void _qlTalvorDSM_polygonDepthSlope(const PcmPrimHeader* header, const PcmVertexPtrBlock* blocks,
                                    INT fixedPositions);

// A 16.16 number (a window position, or the difference of two) as a float
// number of pixels: the whole part plus the fraction times 2^-16 (1 + 2^-16).
inline float dsmFixedToPixels(std::int64_t fixed) {
  constexpr float kUnit = std::bit_cast<float>(0x37800080u);
  return static_cast<float>(fixed >> 16) + static_cast<float>(fixed & 0xFFFF) * kUnit;
}

// The vertex's 16.16 window x and y as floats into out's windowCoord, z
// copied.
void _qlTalvorDSM_fixedToFloatXY(const PcmVertex* vertex, PcmVertex* out);

INT _qlTalvorDSM_touchContext3(const void* a, INT b, INT c);
