// The software-textured rasterizer family: what its triangle, line and point
// rasterizers share. The entry prologue, the float and 16.16 projections of
// a run's vertices, the attribute counts, the clip-rectangle loop, and the
// pixel output: the span header, the colour load, the texture environment
// and the pixel words of the engine's span unit.
//
// The dsm* forms take the private record; the _qlTalvorDSM_* forms work on
// the current context's (and do nothing while none is current).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/command_buffer.h"
#include "core/pixel_sw_stages.h"
#include "core/selection_words.h"
#include "dsm/dsm_fragment.h"
#include "dsm/dsm_private_context.h"
#include "icd/ogl_texture.h"
#include "icd/pcm_vertex.h"
#include "saturating_int.h"
#include "texture/texel_conversion.h"
#include "texture/textured_rasterizers.h"

// DsmFragment::flags bits of the family (beside DSM_FRAGMENT_MASK_VALID and
// the three passed bits every span start sets).
inline constexpr DWORD DSM_FRAGMENT_MASK_BUILT = 0x8;
inline constexpr DWORD DSM_FRAGMENT_DEPTH_SLOPE_VALID = 0x100000;
// What a span start clears and what it sets.
inline constexpr DWORD DSM_FRAGMENT_SPAN_BITS = 0xFC;
inline constexpr DWORD DSM_FRAGMENT_SPAN_START =
    DSM_FRAGMENT_STENCIL_PASSED | DSM_FRAGMENT_DEPTH_PASSED | DSM_FRAGMENT_ALPHA_PASSED;

// DsmPrivateContext::featureFlags: software-textured pixels are sent with
// their green byte forced to 0xFF.
inline constexpr DWORD QL_FEATURE_SHOW_SPAN_PRIMS = 0x8;

// The command words of the span unit, each with one data word.
inline constexpr DWORD QL_SPAN_SETUP_0100 = 0x08CC0100;   // 1.0
inline constexpr DWORD QL_SPAN_SETUP_0108 = 0x08CC0108;   // 0
inline constexpr DWORD QL_SPAN_SETUP_0410 = 0x08CC0410;   // 1.0
inline constexpr DWORD QL_SPAN_SETUP_0414 = 0x08CC0414;   // 1.0
inline constexpr DWORD QL_SPAN_ROW = 0x08CC00E0;          // the row, negated, as a float
inline constexpr DWORD QL_SPAN_DEPTH_STEP = 0x08CC01C8;   // depth change per pixel / 256
inline constexpr DWORD QL_SPAN_RUN_COLUMN = 0x08CC00C0;   // a run's first column, as a float
inline constexpr DWORD QL_SPAN_RUN_DEPTH = 0x08CC01C0;    // a run's first depth / 256
inline constexpr DWORD QL_SPAN_RUN_FIRST = 0x08E0041C;    // colour word of a run's first pixel
inline constexpr DWORD QL_SPAN_RUN_NEXT = 0x08E00420;     // colour word of each further pixel
// Depth words are sent in units of 1/256 of the window depth.
inline constexpr float QL_SPAN_DEPTH_UNIT = 0.00390625f;

// The three families of the ten entries.
enum class DsmTexFamily { Triangles, Lines, Points };

// The largest window position, in pixels either way, that the 16.16 form
// holds; the widest line and the largest point, in pixels (the widest span).
inline constexpr double QL_TEX_FIXED_LIMIT = 32767.0;
inline constexpr INT QL_TEX_MAX_EXTENT = DSM_SPAN_PIXELS;

// Selection modes of the 16.16 projection.
inline constexpr DWORD QL_TEX_PROJECT_LOOP = 0x8;   // closed loops
inline constexpr DWORD QL_TEX_PROJECT_PAIRS = 0x2;  // separate pairs

// The clip answer "wholly outside".
inline constexpr DWORD QL_TEX_CLIP_OUTSIDE = 0x10;

// --- Entry prologue -------------------------------------------------------

// Steps 1 to 3 of every entry: the current private record (null while no
// context is current) with its fragment pointed at the span value and step
// arrays and at the texture-coordinate record; lines and points also get a
// span of one pixel and no depth slope, points a zero step array.
DsmPrivateContext* dsmTexPrologue(DsmTexFamily family);

// --- Projection -------------------------------------------------------------

// The float window position of a vertex (x, y, z into windowCoord).
void dsmTexProjectVertex(const DsmPrivateContext& record, PcmVertex& vertex);
// Every vertex of the run; with skipHidden, while the batch carries edge
// flags, a vertex whose edge flag is clear is left as it is.
void dsmTexProjectVertices(const DsmPrivateContext& record, INT count, PcmVertexPtrBlock* blocks, bool skipHidden);
// A window position in pixels as 16.16: (v * 65536 + 0.5) truncated toward
// zero, v held to +-QL_TEX_FIXED_LIMIT (NaN gives 0).
std::int32_t dsmTexFixed(float pixels);
// The 16.16 form (x and y 16.16, z a float) of the vertices the selection
// mode picks while the batch carries edge flags (every vertex otherwise).
void dsmTexProjectLineVertices(const DsmPrivateContext& record, INT count, PcmVertexPtrBlock* blocks, DWORD mode);

void _qlTalvorDSM_gpTexProjectVertices(INT count, PcmVertexPtrBlock* blocks);
void _qlTalvorDSM_gpTexProjectLineVertices(INT count, PcmVertexPtrBlock* blocks, DWORD mode);

// A line width or point size in whole pixels: (size + 0.5) truncated,
// within 0 and QL_TEX_MAX_EXTENT.
INT dsmTexExtent(float size);

// --- Attribute counts -------------------------------------------------------

// Zeroes the three triangle edges' step arrays and the first ten span steps;
// sets texEdgeWords and the fragment's stepCount from the batch's words.
void dsmTexInitAttributes(DsmPrivateContext& record);
void _qlTalvorDSM_gpTexInitAttributes();

// --- Clip rectangles --------------------------------------------------------

// The answer for clip rectangle k: 0 inside, QL_TEX_CLIP_OUTSIDE outside,
// anything else partly inside. Every family's test answers inside; the line
// family's also records rectangle k as the guard band (clipBounds, 16.16).
DWORD dsmTexClipRectTest(DsmPrivateContext& record, INT k, DsmTexFamily family);
DWORD _qlTalvorDSM_gpTexClipRectTest(INT k);

// The clip-rectangle loop around an entry's walk: from the last rectangle
// down, draw(false) once for a rectangle wholly inside (clip codes 0, the
// loop ends), nothing for one wholly outside, draw(true) with clipRectIndex
// set for one partly inside (the walk then asks each primitive's clip
// codes).
template <typename Draw>
void dsmTexClipLoop(DsmPrivateContext& record, DsmTexFamily family, Draw&& draw) {
  for (INT k = record.clipRectCount - 1; k >= 0; --k) {
    const DWORD answer = dsmTexClipRectTest(record, k, family);
    if (answer == 0) {
      record.fragment.clipCodes = 0;
      draw(false);
      return;
    }
    if ((answer & QL_TEX_CLIP_OUTSIDE) != 0) continue;
    record.fragment.clipRectIndex = k;
    draw(true);
  }
}

// --- Polygons drawn as lines or points ------------------------------------

// One header of a line-loop or points walk. A header not of the family's
// own kind (ownKind, a PCM_PRIM_* bit) is a polygon: under offsetBit (a
// REMF_POLYGON_OFFSET_* bit) it sets the fragment's depth slope (window x
// and y 16.16 with fixedPositions), and under flat shading the answer is the
// vertex whose colour the whole polygon takes; null otherwise.
const PcmVertex* dsmTexPolygonHeader(DsmPrivateContext& record, const PcmPrimHeader& header, DWORD ownKind,
                                     DWORD offsetBit, bool fixedPositions);

// --- Pixel output -----------------------------------------------------------

// A span starts in the fragment: the span bits cleared and the three passed
// bits set, the texel cursor at the texel buffer's start, the
// texture-coordinate record the context's.
void dsmTexStartSpan(DsmPrivateContext& record, DsmFragment& fragment);
void _qlTalvorDSM_gpTexStartSpan(DsmFragment* fragment);

// One span's header for `pixels` pixels at the fragment's row, with the
// depth step of its step array; closes the run.
void dsmTexSpanHeader(DsmPrivateContext& record, const DsmFragment& fragment, INT pixels);
void _qlTalvorDSM_gpTexSpanHeader(DsmFragment* fragment, INT pixels);

// The per-pixel steps below are inline: a triangle row runs them for every
// pixel, and the colour stays in registers from the load to the packing.

// The fragment colour from its value words, in channel units.
inline void dsmTexLoadColor(const DsmPrivateContext& record, DsmFragment& fragment) {
  const float* v = fragment.values + DSM_SPAN_COLOR;
  if ((record.rmmf & RMMF_COLOR_RGBA) != 0) {
    for (int i = 0; i < 4; ++i) fragment.color[i] = record.channelScale[i] * v[i];
  } else {
    fragment.color[0] = v[0];
  }
}
void _qlTalvorDSM_gpTexLoadColor(DsmFragment* fragment);

// The texture environment with the texel at the fragment's texel cursor,
// then the secondary colour added to it.
inline void dsmTexEnvironment(const DsmPrivateContext& record, DsmFragment& fragment) {
  const float* t = fragment.texel;
  const float* s = record.channelScale;
  const float* cc = record.texEnvColor;
  float* c = fragment.color;
  const bool color = (record.rmmf & RMMF_TEXTURE_NO_COLOR) == 0;
  const bool alpha = (record.rmmf & RMMF_TEXTURE_NO_ALPHA) == 0;
  switch (record.texEnvMode) {
    case GL_MODULATE:
      if (color) {
        for (int i = 0; i < 3; ++i) c[i] = t[i] * c[i];
      }
      if (alpha) c[3] = t[3] * c[3];
      break;
    case GL_DECAL:
      if (color) {
        for (int i = 0; i < 3; ++i) c[i] = t[i] * s[i] * t[3] + c[i] * (1.0f - t[3]);
      }
      break;
    case GL_BLEND: {
      if (color) {
        for (int i = 0; i < 3; ++i) c[i] = (1.0f - t[i]) * c[i] + t[i] * s[i] * cc[i];
      }
      // Intensity textures blend alpha too, whatever the texture lacks.
      const DWORD code = record.currentTexture != nullptr ? dsmTexelCode(record.currentTexture) : 0;
      if (code == DSM_TEXEL_INTENSITY16 || code == DSM_TEXEL_INTENSITY8) {
        c[3] = (1.0f - t[3]) * c[3] + s[3] * t[3] * cc[3];
      } else if (alpha) {
        c[3] = c[3] * t[3];
      }
      break;
    }
    case GL_REPLACE:
      if (color) {
        for (int i = 0; i < 3; ++i) c[i] = s[i] * t[i];
      }
      if (alpha) c[3] = s[3] * t[3];
      break;
    default:
      break;
  }
  if ((record.remf & REMF_PRELIGHT_TEXTURE) != 0 &&
      (fragment.flags & (DSM_FRAGMENT_PIXEL_SOURCE | DSM_FRAGMENT_BITMAP_SOURCE)) == 0) {
    const float* second = fragment.values + DSM_SPAN_SPECULAR;
    for (int i = 0; i < 3; ++i) c[i] = std::min(c[i] + second[i] * s[i], s[i]);
  }
}
void _qlTalvorDSM_gpTexEnvironment(DsmFragment* fragment);

// The fragment colour rounded into its channels and packed as the span
// unit's colour word: a << 24 | r << 16 | g << 8 | b, each channel held to
// 0..255 (a colour index keeps its low byte, as the hardware path's
// conversion does), green 0xFF under QL_FEATURE_SHOW_SPAN_PRIMS.
inline DWORD dsmTexColorWord(const DsmPrivateContext& record, DsmFragment& fragment) {
  for (int i = 0; i < 4; ++i) fragment.channels[i] = qlSaturatingInt32(static_cast<double>(fragment.color[i]) + 0.5);
  auto byte = [](INT channel) { return static_cast<DWORD>(std::clamp<INT>(channel, 0, 255)); };
  const INT* ch = fragment.channels;
  const DWORD red = (record.rmmf & RMMF_COLOR_RGBA) != 0 ? byte(ch[0]) : static_cast<DWORD>(ch[0]) & 0xFF;
  const DWORD green = (record.featureFlags & QL_FEATURE_SHOW_SPAN_PRIMS) != 0 ? 0xFF : byte(ch[1]);
  return byte(ch[3]) << 24 | red << 16 | green << 8 | byte(ch[2]);
}

// Whether pixel i of the span has its mask bit set.
inline bool dsmTexMaskBit(const DWORD* mask, INT i) { return (mask[i >> 5] >> (31 - (i & 31)) & 1) != 0; }

// The pairs of one writer from `at`, each under the page rule; end() pads
// and stores the position back.
struct DsmTexPairs {
  DsmPrivateContext& record;
  DWORD* at;

  void put(DWORD header, DWORD value) {
    if (dsmInPageTail(at)) [[unlikely]] {
      at = dsmAdvance(&record, at, false);
    }
    at[0] = header;
    at[1] = value;
    at += 2;
  }
  void end() { record.cmdPtr = dsmPadBatch(at); }
};

// A pixel's colour word into the current span: a further pixel of the open
// run, or a run start (column, depth, colour).
inline void dsmTexPutPixel(DsmPrivateContext& record, const DsmFragment& fragment, DWORD color) {
  DsmTexPairs w{record, record.cmdPtr};
  if (record.spanRunOpen != 0) {
    w.put(QL_SPAN_RUN_NEXT, color);
  } else {
    record.spanRunOpen = 1;
    w.put(QL_SPAN_RUN_COLUMN, std::bit_cast<DWORD>(static_cast<float>(fragment.x)));
    w.put(QL_SPAN_RUN_DEPTH, std::bit_cast<DWORD>(fragment.values[DSM_SPAN_DEPTH] * QL_SPAN_DEPTH_UNIT));
    w.put(QL_SPAN_RUN_FIRST, color);
  }
  w.end();
}

// The pixel words of the fragment: the line and point variant, and the
// triangle variant, under which with polygon stipple every drawn pixel is a
// run start and a pixel whose mask bit is clear writes nothing.
inline void dsmTexWritePixel(DsmPrivateContext& record, DsmFragment& fragment) {
  dsmTexPutPixel(record, fragment, dsmTexColorWord(record, fragment));
}
inline void dsmTexWriteSpanPixel(DsmPrivateContext& record, DsmFragment& fragment) {
  const DWORD color = dsmTexColorWord(record, fragment);
  if ((record.remf & REMF_POLYGON_STIPPLE) != 0) {
    record.spanRunOpen = 0;
    if (fragment.mask != nullptr && !dsmTexMaskBit(fragment.mask, fragment.pixelIndex)) return;
  }
  dsmTexPutPixel(record, fragment, color);
}
void _qlTalvorDSM_gpTexWritePixel(DsmFragment* fragment);
void _qlTalvorDSM_gpTexWriteSpanPixel(DsmFragment* fragment);

// The span sampler of the enabled texture dimension (2D before 1D before
// 3D) over the fragment's span; nothing without one.
void dsmTexSampleSpan(const DsmPrivateContext& record, DsmFragment& fragment);

// Whether any texture dimension is enabled.
inline bool dsmTexTextured(const DsmPrivateContext& record) {
  return (record.remf & (REMF_TEXTURE_1D | REMF_TEXTURE_2D | REMF_TEXTURE_3D)) != 0;
}
