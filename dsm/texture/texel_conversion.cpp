// The texel image conversion (see texel_conversion.h).
#include "texture/texel_conversion.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <emmintrin.h>
#include <tmmintrin.h>

#include "core/fragment_ops.h"
#include "core/pixel_planner.h"
#include "core/pixel_sw_stages.h"
#include "saturating_int.h"

namespace {

// Converts rectangles of client pixels to texel images and back. Unpacking a 2D image first tries
// a fast route that only moves bytes, provided that no pixel transfer is active and the caller has
// not asked for the per-pixel route. Otherwise rows pass in chunks through four-float working
// values, which are read, transferred and then stored as texels. Packing runs the other way, one
// texel at a time. The client memory layout is worked out once per call, and the 3D entry points
// step that geometry from slice to slice. These channel names index the working values.
enum { R, G, B, A };

// OpenGL's own format values start far above this, so one format field can hold either kind of
// code.
constexpr GLenum kFrameBufferLayouts = 8;  // formats below are frame-buffer layout codes

// --- Codes --------------------------------------------------------------

// Components and component bytes of codes 1 to 12.
constexpr DsmTexelLayout kTexelLayouts[13] = {
    {0, 0}, {4, 1}, {4, 1}, {2, 2}, {2, 1}, {1, 2}, {1, 1}, {1, 2}, {1, 1}, {1, 2}, {1, 1}, {1, 2}, {1, 4},
};

// --- Reading client elements ------------------------------------------------

// A one-byte element as a colour value: unsigned c / 255, signed
// (2c + 1) / 255.
constexpr std::array<float, 256> kUnsignedByteUnit = [] {
  std::array<float, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<float>(c) / 255.0f;
  return table;
}();
constexpr std::array<float, 256> kSignedByteUnit = [] {
  std::array<float, 256> table{};
  for (int c = 0; c < 256; ++c) {
    // Recovers the sign of the byte: index 255 is -1 and gives -1/255, while 127 gives 1 and 128,
    // which is -128, gives -1.
    const int v = c < 128 ? c : c - 256;
    table[c] = static_cast<float>(2 * v + 1) / 255.0f;
  }
  return table;
}();

int elementBytes(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
      return 4;
    default:
      // Bitmaps and unknown types have size 0, which callers use to tell that there are no
      // whole-byte elements.
      return 0;
  }
}

int formatComponents(GLenum format) {
  switch (format) {
    case GL_RGB:
    case GL_BGR_EXT:
      return 3;
    case GL_RGBA:
    case GL_BGRA_EXT:
      return 4;
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_COLOR_INDEX:
    case GL_STENCIL_INDEX:
    case GL_DEPTH_COMPONENT:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_INTENSITY:
      return 1;
    default:
      return 0;
  }
}

bool indexFormat(GLenum format) { return format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX; }

// The element's bits, its bytes swapped when asked.
std::uint32_t elementBits(const BYTE* at, int bytes, bool swap) {
  std::uint32_t v = 0;
  // Assembles the value with its lowest byte first. Bytes 12 34 (hex) give 0x3412 as they are and
  // 0x1234 when swapped.
  for (int k = 0; k < bytes; ++k) v |= std::uint32_t{at[swap ? bytes - 1 - k : k]} << (8 * k);
  return v;
}

// One element: a colour value by the OpenGL 1.1 rules, or as it is for an
// index.
float element(const BYTE* at, GLenum type, bool swap, bool index) {
  switch (type) {
    case GL_UNSIGNED_BYTE:
      return index ? static_cast<float>(*at) : kUnsignedByteUnit[*at];
    case GL_BYTE:
      return index ? static_cast<float>(static_cast<std::int8_t>(*at)) : kSignedByteUnit[*at];
    case GL_UNSIGNED_SHORT: {
      const std::uint32_t c = elementBits(at, 2, swap);
      return index ? static_cast<float>(c) : static_cast<float>(c) / 65535.0f;
    }
    case GL_SHORT: {
      // The cast to 16 bits restores the sign before 2c + 1 is formed, so -32768 becomes -1 and
      // 32767 becomes 1.
      const auto c = static_cast<std::int16_t>(elementBits(at, 2, swap));
      return index ? static_cast<float>(c) : static_cast<float>(2 * c + 1) / 65535.0f;
    }
    case GL_UNSIGNED_INT: {
      const std::uint32_t c = elementBits(at, 4, swap);
      // The division is done in double because a float cannot hold all 32-bit integers exactly.
      return index ? static_cast<float>(c) : static_cast<float>(static_cast<double>(c) / 4294967295.0);
    }
    case GL_INT: {
      const auto c = static_cast<std::int32_t>(elementBits(at, 4, swap));
      // Working in double also keeps 2c + 1 from overflowing a 32-bit integer at the ends of the
      // range.
      return index ? static_cast<float>(c)
                   : static_cast<float>((2.0 * static_cast<double>(c) + 1.0) / 4294967295.0);
    }
    case GL_FLOAT: {
      // Floats go through their integer bits so that swapping applies to them too. They are
      // neither scaled nor clamped here.
      const std::uint32_t bits = elementBits(at, 4, swap);
      float v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    default:
      return 0.0f;
  }
}

// --- The client rectangle's geometry -----------------------------------------

struct ClientGeometry {
  BYTE* first;  // the first pixel's byte
  INT firstBit;  // a bitmap's first bit, 7 down to 0
  INT pixelBytes;  // 0 for a bitmap
  // Distance between the starts of two rows, including whatever padding the pixel store asks for.
  std::int64_t rowBytes;
  // Distance between the starts of two slices, used when a 3D image is walked.
  std::int64_t imageBytes;
};

ClientGeometry clientGeometry(const DsmClientRect& rect, bool threeD) {
  ClientGeometry g{};
  const bool bitmap = rect.type == GL_BITMAP;
  // A frame-buffer layout code has no client type to derive a size from, so the caller supplies
  // the pixel size in the rectangle.
  g.pixelBytes = rect.format < kFrameBufferLayouts ? rect.pixelBytes : dsmClientPixelBytes(rect.format, rect.type);
  const std::int64_t width = std::max<INT>(rect.width, 0);
  g.first = static_cast<BYTE*>(rect.data);
  g.firstBit = 7;
  // Without a pixel store the rows are tightly packed and nothing is skipped; a bitmap row is
  // rounded up to whole bytes, so 10 pixels take 2.
  if (rect.store == nullptr) {
    g.rowBytes = bitmap ? (width + 7) / 8 : width * g.pixelBytes;
    g.imageBytes = g.rowBytes * std::max<INT>(rect.height, 0);
    return g;
  }
  const PixelStoreBlock& s = *rect.store;
  g.rowBytes = dsmStoreRowBytes(s, rect.width, g.pixelBytes, bitmap);
  // The store's image height counts for 3D images only, and a value of zero or less falls back to
  // the rectangle's height.
  const std::int64_t imageRows = threeD && s.imageHeight > 0 ? s.imageHeight : std::max<INT>(rect.height, 0);
  g.imageBytes = imageRows * g.rowBytes;
  // Negative skips count as zero. The arithmetic is 64-bit so that large skips times large rows do
  // not overflow.
  std::int64_t skip = std::int64_t{std::max(s.skipRows, 0)} * g.rowBytes;
  if (threeD) skip += std::int64_t{std::max(s.skipImages, 0)} * g.imageBytes;
  const std::int64_t skipPixels = std::max(s.skipPixels, 0);
  if (bitmap) {
    // A bitmap skip splits into whole bytes and a starting bit: 11 pixels move the pointer by 1
    // byte and start at bit 7 - 3 = 4.
    skip += skipPixels / 8;
    g.firstBit = static_cast<INT>(7 - skipPixels % 8);
  } else {
    skip += skipPixels * g.pixelBytes;
  }
  g.first += skip;
  return g;
}

// --- The fast converter -------------------------------------------------------

// The texel codes a source format matches, as bits (1 << code), and the order
// of its components (which source component gives texel component 0, 1, ...).
struct FastFormat {
  GLenum format;
  // Tested as a bit set against 1 << code, so a format can serve several texel codes with one
  // entry.
  DWORD codes;
  int components;
  std::array<int, 4> order;
};
// Builds the set for two codes; codes 3 and 5, for instance, give 0x28.
constexpr DWORD codeBits(DWORD a, DWORD b) { return 1u << a | 1u << b; }
constexpr FastFormat kFastFormats[] = {
    {GL_DEPTH_COMPONENT, codeBits(DSM_TEXEL_DEPTH16, DSM_TEXEL_DEPTH32), 1, {0, 0, 0, 0}},
    {GL_RED, codeBits(DSM_TEXEL_INTENSITY16, DSM_TEXEL_INTENSITY8), 1, {0, 0, 0, 0}},
    {GL_INTENSITY, codeBits(DSM_TEXEL_INTENSITY16, DSM_TEXEL_INTENSITY8), 1, {0, 0, 0, 0}},
    {GL_ALPHA, codeBits(DSM_TEXEL_ALPHA16, DSM_TEXEL_ALPHA8), 1, {0, 0, 0, 0}},
    {GL_RGB, codeBits(DSM_TEXEL_RGBA, DSM_TEXEL_RGB), 3, {0, 1, 2, 3}},
    {GL_BGR_EXT, codeBits(DSM_TEXEL_RGBA, DSM_TEXEL_RGB), 3, {2, 1, 0, 3}},
    {GL_RGBA, codeBits(DSM_TEXEL_RGBA, DSM_TEXEL_RGB), 4, {0, 1, 2, 3}},
    {GL_BGRA_EXT, codeBits(DSM_TEXEL_RGBA, DSM_TEXEL_RGB), 4, {2, 1, 0, 3}},
    {GL_LUMINANCE, codeBits(DSM_TEXEL_LUMINANCE16, DSM_TEXEL_LUMINANCE8), 1, {0, 0, 0, 0}},
    {GL_LUMINANCE_ALPHA, codeBits(DSM_TEXEL_LUMINANCE_ALPHA16, DSM_TEXEL_LUMINANCE_ALPHA8), 2, {0, 1, 0, 0}},
};

// Every fast conversion is a gather of bytes: texel byte k is source byte
// from[k] of the pixel, or 0xFF for a component the source lacks.
constexpr int kFill = -1;
struct FastPlan {
  int sourceBytes;
  int texelBytes;
  // Just the first texelBytes entries carry meaning; the others keep the zero they are initialised
  // with.
  std::array<int, 4> from;
};

// Decides whether a conversion can be done by moving bytes alone and, if so, fills the plan. A
// false result means that the caller must use the per-pixel route; the plan is not to be used
// then.
bool fastPlan(DWORD code, GLenum format, GLenum type, bool swap, FastPlan& plan) {
  // Signed and float elements need arithmetic, so they get width 0 and are refused, as are
  // bitmaps.
  const int sw = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT ? 4 : 0;
  // The range check also guards the shift and the table index below.
  if (sw == 0 || code < 1 || code > 12) return false;
  const FastFormat* f = nullptr;
  for (const FastFormat& candidate : kFastFormats) {
    if (candidate.format == format) f = &candidate;
  }
  if (f == nullptr || (f->codes & 1u << code) == 0) return false;
  const DsmTexelLayout layout = kTexelLayouts[code];
  const int tw = layout.componentBytes;
  // A source with fewer components only into one-byte components; widening
  // only from one byte.
  if (f->components < layout.components && tw != 1) return false;
  // Widening repeats one byte, which scales exactly: 0x80 becomes 0x8080, the same as multiplying
  // by 0x101. A two-byte source cannot fill four bytes that way.
  if (sw < tw && sw != 1) return false;
  plan.sourceBytes = sw * f->components;
  plan.texelBytes = tw * layout.components;
  for (int t = 0; t < layout.components; ++t) {
    // Picks the source component for texel component t; BGR sources have 2 here for t = 0, which
    // puts red first.
    const int s = f->order[t];
    for (int k = 0; k < tw; ++k) {
      int byte = 0;
      if (sw > tw) {
        // Narrowing keeps the high end of the element. For two bytes to one, that is byte 1 in
        // native order and byte 0 when swapped; for four bytes to two, it is bytes 2, 3 or 1, 0.
        byte = swap ? tw - 1 - k : sw - tw + k;  // the most significant bytes
      } else if (sw == tw) {
        byte = swap ? sw - 1 - k : k;
      }
      // A component number beyond the source's count, such as alpha for an RGB source, is marked
      // to be filled with 0xFF.
      plan.from[t * tw + k] = s < f->components ? s * sw + byte : kFill;
    }
  }
  return true;
}

// Used when the plan maps each byte to itself, so source and texel pixels have the same size. The
// two rows must not overlap.
void copyRow(const BYTE* s, BYTE* d, INT width, const FastPlan& plan) {
  std::memcpy(d, s, static_cast<std::size_t>(width) * static_cast<std::size_t>(plan.texelBytes));
}

// Copying through memcpy allows addresses that are not aligned to four bytes.
std::uint32_t load32(const BYTE* s) {
  std::uint32_t v;
  std::memcpy(&v, s, sizeof v);
  return v;
}
void store32(BYTE* d, std::uint32_t v) { std::memcpy(d, &v, sizeof v); }

// Three bytes into four, the fourth 0xFF; sixteen bytes are loaded for
// each four pixels while they lie within the row, the rest one by one.
template <int C0, int C2>
void expandTail(const BYTE* s, BYTE* d, INT from, INT width) {
  // Starts at the pixel where a vector loop stopped, or at 0 when there was none. C0 and C2 are
  // the source bytes for the first and third texel bytes; the middle byte stays in place.
  for (INT i = from; i < width; ++i) {
    const BYTE* p = s + 3 * std::int64_t{i};
    store32(d + 4 * std::int64_t{i},
            std::uint32_t{p[C0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[C2]} << 16 | 0xFF000000u);
  }
}
template <int C0, int C2>
__attribute__((target("ssse3"))) void expandRowShuffled(const BYTE* s, BYTE* d, INT width, const FastPlan&) {
  // Spreads 12 source bytes over four texels. An index of -1 makes the shuffle write zero, which
  // leaves room for the alpha byte to be merged in.
  const __m128i order = _mm_setr_epi8(C0, 1, C2, -1, 3 + C0, 4, 3 + C2, -1, 6 + C0, 7, 6 + C2, -1, 9 + C0, 10,
                                      9 + C2, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  INT i = 0;
  // The load takes 16 bytes although four pixels use 12, so six pixels (18 bytes) must remain;
  // five would give only 15. With a width of 10, the loop runs at 0 and 4, and the tail does
  // pixels 8 and 9.
  for (; i + 6 <= width; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * std::int64_t{i}));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * std::int64_t{i}),
                     _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
  }
  expandTail<C0, C2>(s, d, i, width);
}
template <int C0, int C2>
void expandRow(const BYTE* s, BYTE* d, INT width, const FastPlan&) {
  expandTail<C0, C2>(s, d, 0, width);
}

// Four bytes with the first and third exchanged, four pixels at a time.
void swapRedBlueRow(const BYTE* s, BYTE* d, INT width, const FastPlan&) {
  // Bytes 1 and 3 stay in place under this mask while bytes 0 and 2 trade places by shifts:
  // 0x44332211 becomes 0x44112233.
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m128i low = _mm_set1_epi32(0xFF);
  INT i = 0;
  for (; i + 4 <= width; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * std::int64_t{i}));
    const __m128i r = _mm_or_si128(_mm_and_si128(v, keep), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                                        _mm_slli_epi32(_mm_and_si128(v, low), 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * std::int64_t{i}), r);
  }
  for (; i < width; ++i) {
    const std::uint32_t v = load32(s + 4 * std::int64_t{i});
    store32(d + 4 * std::int64_t{i}, (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16);
  }
}

__attribute__((target("ssse3"))) void swapRedBlueRowShuffled(const BYTE* s, BYTE* d, INT width, const FastPlan& p) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  INT i = 0;
  for (; i + 4 <= width; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * std::int64_t{i}));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * std::int64_t{i}), _mm_shuffle_epi8(v, order));
  }
  // At most three pixels are left, so the call goes straight to the scalar loop of the other
  // version.
  swapRedBlueRow(s + 4 * std::int64_t{i}, d + 4 * std::int64_t{i}, width - i, p);
}

// Luminance and alpha bytes widened to 16 bits each (each byte twice),
// eight pixels at a time.
void widenPairRow(const BYTE* s, BYTE* d, INT width, const FastPlan&) {
  INT i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * std::int64_t{i}));
    auto* to = reinterpret_cast<__m128i*>(d + 4 * std::int64_t{i});
    // Interleaving the vector with itself doubles each byte, so L A becomes L L A A. The low half
    // yields the first four pixels and the high half the next four.
    _mm_storeu_si128(to, _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(v, v));
  }
  for (; i < width; ++i) {
    const BYTE* p = s + 2 * std::int64_t{i};
    // The multipliers place each byte twice: L = 0x12 and A = 0x34 give 0x34341212, stored lowest
    // byte first.
    store32(d + 4 * std::int64_t{i}, std::uint32_t{p[0]} * 0x101u | std::uint32_t{p[1]} * 0x1010000u);
  }
}

// The general case, driven wholly by the plan. It handles whatever has no dedicated row routine,
// such as narrowing 16-bit elements to bytes.
void gatherRow(const BYTE* s, BYTE* d, INT width, const FastPlan& plan) {
  for (INT i = 0; i < width; ++i, s += plan.sourceBytes, d += plan.texelBytes) {
    for (int k = 0; k < plan.texelBytes; ++k) d[k] = plan.from[k] == kFill ? BYTE{0xFF} : s[plan.from[k]];
  }
}

using FastRowProc = void (*)(const BYTE*, BYTE*, INT, const FastPlan&);

// Chooses a row routine that gives the same bytes as gatherRow would for this plan. A new special
// case must therefore match the sizes and the byte map exactly.
FastRowProc fastRowProc(const FastPlan& p) {
  using F = std::array<int, 4>;
  if (p.sourceBytes == p.texelBytes) {
    bool identity = true;
    // Compares only the bytes in use, since later entries of the map are zero for texels shorter
    // than four bytes.
    for (int k = 0; k < p.texelBytes; ++k) identity = identity && p.from[k] == k;
    if (identity) return copyRow;
  }
  if (p.texelBytes == 4) {
    // The processor is asked once and the answer kept. The SSSE3 routines are returned only when
    // it supports them, because their instructions would fault elsewhere.
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (p.sourceBytes == 3 && p.from == F{0, 1, 2, kFill}) return shuffles ? expandRowShuffled<0, 2> : expandRow<0, 2>;
    if (p.sourceBytes == 3 && p.from == F{2, 1, 0, kFill}) return shuffles ? expandRowShuffled<2, 0> : expandRow<2, 0>;
    if (p.sourceBytes == 4 && p.from == F{2, 1, 0, 3}) return shuffles ? swapRedBlueRowShuffled : swapRedBlueRow;
    if (p.sourceBytes == 2 && p.from == F{0, 0, 1, 1}) return widenPairRow;
  }
  return gatherRow;
}

// --- The per-pixel path ---------------------------------------------------------

float unit(float v) { return std::min(std::max(0.0f, v), 1.0f); }
// Truncates rather than rounds, so 0.5 gives 127. A NaN ends up as 0, because std::max returns its
// first argument when the comparison fails; this keeps the cast in range.
BYTE unitByte(float v) { return static_cast<BYTE>(unit(v) * 255.0f); }
// The 16-bit counterpart also truncates: 0.5 gives 32767.
std::uint16_t unitWord(float v) { return static_cast<std::uint16_t>(unit(v) * 65535.0f); }
void storeWord(BYTE* at, std::uint16_t v) { std::memcpy(at, &v, sizeof v); }

// A working value into a texel of `code` (colour clamped, multiplied and
// truncated); the stipple takes one bit at `bit`.
void storeTexel(DWORD code, const float* c, BYTE* at, INT bit) {
  switch (code) {
    // Alpha is stored first, then the colour bytes are shared with the RGB case. That case by
    // itself leaves the fourth byte as it was.
    case DSM_TEXEL_RGBA:
      at[3] = unitByte(c[A]);
      [[fallthrough]];
    case DSM_TEXEL_RGB:
      at[0] = unitByte(c[R]);
      at[1] = unitByte(c[G]);
      at[2] = unitByte(c[B]);
      return;
    case DSM_TEXEL_LUMINANCE_ALPHA16:
      // Luminance is taken from red alone; green and blue play no part.
      storeWord(at, unitWord(c[R]));
      storeWord(at + 2, unitWord(c[A]));
      return;
    case DSM_TEXEL_LUMINANCE_ALPHA8:
      at[0] = unitByte(c[R]);
      at[1] = unitByte(c[A]);
      return;
    case DSM_TEXEL_LUMINANCE16:
    case DSM_TEXEL_INTENSITY16:
    case DSM_TEXEL_DEPTH16:
      storeWord(at, unitWord(c[R]));
      return;
    case DSM_TEXEL_LUMINANCE8:
    case DSM_TEXEL_INTENSITY8:
      *at = unitByte(c[R]);
      return;
    case DSM_TEXEL_ALPHA16:
      storeWord(at, unitWord(c[A]));
      return;
    case DSM_TEXEL_ALPHA8:
      *at = unitByte(c[A]);
      return;
    case DSM_TEXEL_DEPTH32:
      // Depth is scaled to 24 bits and put in the upper bytes, leaving the lowest byte zero: 0.5
      // gives 0x7FFFFF00 and 1 gives 0xFFFFFF00.
      store32(at, static_cast<std::uint32_t>(static_cast<double>(unit(c[R])) * 16777215.0) << 8);
      return;
    case DSM_TEXEL_STIPPLE: {
      // Bit 0 is the leftmost pixel, in the top bit of the byte; bit 3 gives the mask 0x10. The
      // other seven pixels in the byte are preserved.
      const BYTE mask = static_cast<BYTE>(0x80u >> bit);
      *at = c[R] != 0.0f ? static_cast<BYTE>(*at | mask) : static_cast<BYTE>(*at & ~mask);
      return;
    }
    default:
      return;
  }
}

// A texel of `code` as a working value: one-byte components × 1/255, 16-bit
// × 1/65535, code 12 × 2^-32; what the code does not hold reads 0; a
// stipple bit reads 255 or 0.
void readTexel(DWORD code, const BYTE* at, INT bit, float* c) {
  constexpr float kByte = 1.0f / 255.0f;
  constexpr float kWord = 1.0f / 65535.0f;
  // Components the code does not hold read as 0, alpha as 1.
  c[R] = c[G] = c[B] = 0.0f;
  c[A] = 1.0f;
  // Reads the k-th 16-bit component through memcpy, so the texel need not be aligned.
  const auto word = [at](int k) {
    std::uint16_t v;
    std::memcpy(&v, at + 2 * k, sizeof v);
    return static_cast<float>(v) * kWord;
  };
  switch (code) {
    case DSM_TEXEL_RGBA:
      c[A] = static_cast<float>(at[3]) * kByte;
      [[fallthrough]];
    case DSM_TEXEL_RGB:
      c[R] = static_cast<float>(at[0]) * kByte;
      c[G] = static_cast<float>(at[1]) * kByte;
      c[B] = static_cast<float>(at[2]) * kByte;
      return;
    case DSM_TEXEL_LUMINANCE_ALPHA16:
      c[R] = word(0);
      c[A] = word(1);
      return;
    case DSM_TEXEL_LUMINANCE_ALPHA8:
      c[R] = static_cast<float>(at[0]) * kByte;
      c[A] = static_cast<float>(at[1]) * kByte;
      return;
    case DSM_TEXEL_LUMINANCE16:
    case DSM_TEXEL_INTENSITY16:
    case DSM_TEXEL_DEPTH16:
      c[R] = word(0);
      return;
    case DSM_TEXEL_LUMINANCE8:
    case DSM_TEXEL_INTENSITY8:
      c[R] = static_cast<float>(*at) * kByte;
      return;
    case DSM_TEXEL_ALPHA16:
      c[A] = word(0);
      return;
    case DSM_TEXEL_ALPHA8:
      c[A] = static_cast<float>(*at) * kByte;
      return;
    case DSM_TEXEL_DEPTH32:
      // Uses all 32 bits, so 0x80000000 reads as 0.5.
      c[R] = static_cast<float>(static_cast<double>(load32(at)) * 0x1p-32);
      return;
    case DSM_TEXEL_STIPPLE:
      // Counts bits from the top of the byte, matching the mask that storeTexel uses.
      c[R] = (*at >> (7 - bit) & 1) != 0 ? 255.0f : 0.0f;
      return;
    default:
      return;
  }
}

// The class the transfer steps treat a format as.
GLenum transferClass(GLenum format) {
  // Indexes and depth keep their own class because their single value sits in the first channel
  // and must not be handled as red.
  if (indexFormat(format) || format == GL_DEPTH_COMPONENT) return format;
  return GL_RGBA;
}

// Whether the transfer steps run on the per-pixel path: they change what it
// reads and the context holds their blocks.
bool transferRuns(const DsmPrivateContext& record) {
  // The null checks matter because transfer dereferences both blocks without testing them.
  return dsmTexelTransferActive(record) && record.glPixelTransfer != nullptr && record.glPixelMaps != nullptr;
}

void transfer(const DsmPrivateContext& record, GLenum format, float* c) {
  const GLenum what = transferClass(format);
  // Scale and bias come before the maps, so the maps see the adjusted values. Call this only after
  // transferRuns has returned true.
  dsmTransferScaleBias(*record.glPixelTransfer, what, c);
  dsmTransferMaps(record, *record.glPixelTransfer, *record.glPixelMaps, what, c);
  if (what == GL_DEPTH_COMPONENT) c[R] = unit(c[R]);
}

// A colour index of a texture image: shifted and offset, then RGBA through
// the index-to-RGBA maps, whether or not the transfer is on and whatever
// the visual (texels are RGBA).
void indexTexel(const DsmPrivateContext& record, float* c) {
  // Both blocks are dereferenced here, so the caller must have found them non-null.
  dsmTransferScaleBias(*record.glPixelTransfer, GL_COLOR_INDEX, c);
  dsmMapIndexToRgba(*record.glPixelMaps, c);
}

// Where a format's components go: the channel of each (a luminance
// component fills red, green and blue).
constexpr int kLuminance = -1;
struct ReadPlan {
  int components;
  // Entries past the component count are zero and are not read.
  std::array<int, 4> channel;
  // Tells element to convert integers unscaled: index 5 stays 5.0 instead of becoming 5/255.
  bool index;
};
// The channel order follows the order of the elements in memory, so BGR lists blue first.
ReadPlan readPlan(GLenum format) {
  switch (format) {
    case GL_GREEN:
      return {1, {G}, false};
    case GL_BLUE:
      return {1, {B}, false};
    case GL_ALPHA:
      return {1, {A}, false};
    case GL_LUMINANCE:
      return {1, {kLuminance}, false};
    case GL_LUMINANCE_ALPHA:
      return {2, {kLuminance, A}, false};
    case GL_RGB:
      return {3, {R, G, B}, false};
    case GL_BGR_EXT:
      return {3, {B, G, R}, false};
    case GL_RGBA:
      return {4, {R, G, B, A}, false};
    case GL_BGRA_EXT:
      return {4, {B, G, R, A}, false};
    default:  // GL_RED, GL_INTENSITY, the indexes and depth: the first channel
      return {1, {R}, indexFormat(format)};
  }
}

// Working values: a row is read, transferred and stored in chunks.
constexpr INT kChunk = 128;
using Working = float[4];

// The element type is a template argument, so the choice of reader is made once per image instead
// of once per element.
template <GLenum Type>
void readElements(const BYTE* from, INT pixelBytes, INT n, const ReadPlan& plan, bool swap, Working* c) {
  const int eb = elementBytes(Type);
  for (INT i = 0; i < n; ++i, from += pixelBytes) {
    float* w = c[i];
    // Channels that the format does not supply keep these defaults, so an RGB pixel gets alpha 1
    // and an alpha-only pixel gets black.
    w[R] = w[G] = w[B] = 0.0f;
    w[A] = 1.0f;
    for (int k = 0; k < plan.components; ++k) {
      const float v = element(from + k * eb, Type, swap, plan.index);
      if (plan.channel[k] == kLuminance) {
        w[R] = w[G] = w[B] = v;
      } else {
        w[plan.channel[k]] = v;
      }
    }
  }
}

using ReadElementsProc = void (*)(const BYTE*, INT, INT, const ReadPlan&, bool, Working*);
// Returns null for bitmaps and unknown types, which have no element reader.
ReadElementsProc readElementsProc(GLenum type) {
  switch (type) {
    case GL_UNSIGNED_BYTE:
      return readElements<GL_UNSIGNED_BYTE>;
    case GL_BYTE:
      return readElements<GL_BYTE>;
    case GL_UNSIGNED_SHORT:
      return readElements<GL_UNSIGNED_SHORT>;
    case GL_SHORT:
      return readElements<GL_SHORT>;
    case GL_UNSIGNED_INT:
      return readElements<GL_UNSIGNED_INT>;
    case GL_INT:
      return readElements<GL_INT>;
    case GL_FLOAT:
      return readElements<GL_FLOAT>;
    default:
      return nullptr;
  }
}

template <DWORD Code>
void storeTexels(const Working* c, BYTE* to, INT n, INT texelBytes) {
  // The bit argument is 0 because it matters only to stipple texels, which take a separate route
  // in unpackPerPixel.
  for (INT i = 0; i < n; ++i, to += texelBytes) storeTexel(Code, c[i], to, 0);
}
using StoreTexelsProc = void (*)(const Working*, BYTE*, INT, INT);
// Indexed by texel code; the null at 0 makes code 0 count as unsupported.
constexpr StoreTexelsProc kStoreTexels[13] = {
    nullptr,
    storeTexels<1>,
    storeTexels<2>,
    storeTexels<3>,
    storeTexels<4>,
    storeTexels<5>,
    storeTexels<6>,
    storeTexels<7>,
    storeTexels<8>,
    storeTexels<9>,
    storeTexels<10>,
    storeTexels<11>,
    storeTexels<12>,
};

// Runs each row in chunks through the same three steps: read into working values, apply the index
// or transfer step, store as texels. The geometry is passed in so that 3D callers can move it
// between slices.
void unpackPerPixel(const DsmPrivateContext& record, const DsmClientRect& source, const ClientGeometry& g,
                    const DsmTexelImage& texels) {
  const bool lsbFirst = source.store != nullptr && source.store->lsbFirst != 0;
  const bool swap = source.store != nullptr && source.store->swapBytes != 0;
  const bool frameBuffer = source.format < kFrameBufferLayouts;
  const bool bitmap = source.type == GL_BITMAP;
  // Colours a copy reads from the frame buffer go through the transfer as
  // a client image's do; the indexes of a colour-index frame buffer are
  // stored as they are read.
  const bool frameBufferIndexes = frameBuffer && source.format >= DSM_LAYOUT_INDEX12;
  const bool transferOn = transferRuns(record) && !frameBufferIndexes && !bitmap;
  const bool stipple = texels.code == DSM_TEXEL_STIPPLE;
  // An index image for RGBA texels needs the maps even with the transfer off. Stipple keeps its
  // raw values, as just zero or non-zero counts there.
  const bool indexes = source.format == GL_COLOR_INDEX && !stipple && record.glPixelTransfer != nullptr &&
                       record.glPixelMaps != nullptr;
  const ReadPlan plan = readPlan(source.format);
  const ReadElementsProc read = frameBuffer || bitmap ? nullptr : readElementsProc(source.type);
  const StoreTexelsProc store = texels.code <= 12 ? kStoreTexels[texels.code] : nullptr;
  // An unsupported type or texel code ends the call before anything is written.
  if ((read == nullptr && !frameBuffer && !bitmap) || (store == nullptr && !stipple)) return;
  Working c[kChunk];
  for (INT row = 0; row < texels.height; ++row) {
    const BYTE* from = g.first + row * g.rowBytes;
    // Every row restarts at the first bit, because bitmap rows begin on byte boundaries plus the
    // skip.
    INT bit = g.firstBit;
    BYTE* to = texels.data + row * texels.rowBytes;
    // A width of 300 is done as 128, 128 and 44 pixels. The source pointer and bit carry over
    // between chunks, while the texel address is computed from done.
    for (INT done = 0; done < texels.width; done += kChunk) {
      const INT n = std::min(kChunk, texels.width - done);
      if (read != nullptr) {
        read(from, g.pixelBytes, n, plan, swap, c);
        from += std::int64_t{n} * g.pixelBytes;
      } else {
        for (INT i = 0; i < n; ++i) {
          float* w = c[i];
          w[R] = w[G] = w[B] = 0.0f;
          w[A] = 1.0f;
          if (frameBuffer) {
            dsmUnpackPixel(record, source.format, from, w);
            from += g.pixelBytes;
            continue;
          }
          // The bit counter runs from 7 down, so the default order reads the top bit first; for
          // lsbFirst it is mirrored, so 7 selects bit 0.
          w[R] = static_cast<float>(*from >> (lsbFirst ? 7 - bit : bit) & 1);
          if (--bit < 0) {
            bit = 7;
            ++from;
          }
        }
      }
      // The index step already includes shift and offset, so the general transfer must not run as
      // well or they would be applied twice.
      if (indexes) {
        for (INT i = 0; i < n; ++i) indexTexel(record, c[i]);
      } else if (transferOn) {
        for (INT i = 0; i < n; ++i) transfer(record, source.format, c[i]);
      }
      if (stipple) {
        // Eight stipple pixels share a byte: pixel 10 goes to byte 1, bit 2, which is mask 0x20.
        for (INT i = 0; i < n; ++i) storeTexel(DSM_TEXEL_STIPPLE, c[i], to + (done + i) / 8, (done + i) & 7);
      } else {
        store(c, to + std::int64_t{done} * texels.texelBytes, n, texels.texelBytes);
      }
    }
  }
}

// The pack of one working value as a client pixel of `format` and `type`,
// its elements' bytes swapped when asked.
void packPixel(const float* c, const DsmClientRect& rect, bool swap, BYTE* at) {
  const int written = dsmPackPixel(c, rect.format, rect.type, at);
  const int eb = elementBytes(rect.type);
  // Single bytes need no swapping. The test also stops element size 0, with which the loop below
  // would not advance.
  if (!swap || eb < 2) return;
  // Reverses each element by itself, so the order of the components is unchanged.
  for (int k = 0; k + eb <= written; k += eb) std::reverse(at + k, at + k + eb);
}

}  // namespace

// Zero components stand for a code without a layout, a result that the software mipmap build tests
// for.
DsmTexelLayout dsmTexelLayout(DWORD code) { return code >= 1 && code <= 12 ? kTexelLayouts[code] : DsmTexelLayout{}; }

INT dsmClientPixelBytes(GLenum format, GLenum type) {
  // Eight bitmap pixels share a byte, so there is no size in whole bytes; rows are measured in
  // bits instead.
  if (type == GL_BITMAP) return 0;
  return formatComponents(format) * elementBytes(type);
}

// Returns false before touching the texels when no byte plan exists, so a caller can fall back to
// another route. The row routine is chosen once and used for the whole rectangle.
bool dsmFastTexelRows(const BYTE* source, BYTE* texels, INT width, INT rows, std::int64_t sourceRowBytes,
                      std::int64_t texelRowBytes, DWORD code, GLenum format, GLenum type, bool swapBytes) {
  FastPlan plan{};
  if (!fastPlan(code, format, type, swapBytes, plan)) return false;
  const FastRowProc proc = fastRowProc(plan);
  for (INT row = 0; row < rows; ++row) proc(source + row * sourceRowBytes, texels + row * texelRowBytes, width, plan);
  return true;
}

bool dsmTexelTransferActive(const DsmPrivateContext& record) {
  return (record.pixelPathFlags & (DSM_PIXEL_TRANSFER_ON | DSM_PIXEL_MAP_COLOR | DSM_PIXEL_MAP_STENCIL)) != 0;
}

// Returns 1 only when the fast route did the work; 0 covers both the per-pixel route and an empty
// or null rectangle.
INT dsmUnpackTexels(const DsmPrivateContext& record, const DsmClientRect& source, const DsmTexelImage& texels,
                    bool perPixel) {
  if (texels.width <= 0 || texels.height <= 0 || source.data == nullptr) return 0;
  const ClientGeometry g = clientGeometry(source, false);
  const bool swap = source.store != nullptr && source.store->swapBytes != 0;
  // Any active transfer or map rules out the fast route, since that one moves bytes without
  // looking at their values. The swap setting goes along because it changes which bytes are
  // picked.
  if (!perPixel && !dsmTexelTransferActive(record) &&
      dsmFastTexelRows(g.first, texels.data, texels.width, texels.height, g.rowBytes, texels.rowBytes, texels.code,
                       source.format, source.type, swap)) {
    return 1;
  }
  unpackPerPixel(record, source, g, texels);
  return 0;
}

namespace {

// Slice by slice: the client side a whole image (image height rows) on, the
// texel side `sliceBytes` on.
template <typename Slice>
void eachSlice(const DsmClientRect& rect, const DsmTexelImage& texels, INT depth, std::int64_t sliceBytes,
               Slice slice) {
  if (texels.width <= 0 || texels.height <= 0 || rect.data == nullptr) return;
  // The geometry is computed once, with image skips included. Moving copies of it and of the texel
  // image leaves the caller's structures unchanged.
  ClientGeometry g = clientGeometry(rect, true);
  DsmTexelImage t = texels;
  for (INT k = 0; k < depth; ++k) {
    slice(g, t);
    g.first += g.imageBytes;
    t.data += sliceBytes;
  }
}

}  // namespace

// Volumes go straight to the per-pixel route, whatever the format.
void dsmUnpackTexels3D(const DsmPrivateContext& record, const DsmClientRect& source, const DsmTexelImage& texels,
                       INT depth, std::int64_t sliceBytes) {
  eachSlice(source, texels, depth, sliceBytes,
            [&](const ClientGeometry& g, const DsmTexelImage& t) { unpackPerPixel(record, source, g, t); });
}

namespace {

void packSlice(const DsmPrivateContext& record, const DsmTexelImage& texels, const DsmClientRect& destination,
               const ClientGeometry& g) {
  const bool lsbFirst = destination.store != nullptr && destination.store->lsbFirst != 0;
  const bool swap = destination.store != nullptr && destination.store->swapBytes != 0;
  // Bitmap output skips the transfer, just as bitmap input does.
  const bool transferOn = transferRuns(record) && destination.type != GL_BITMAP;
  const bool stipple = texels.code == DSM_TEXEL_STIPPLE;
  for (INT row = 0; row < texels.height; ++row) {
    const BYTE* from = texels.data + row * texels.rowBytes;
    BYTE* to = g.first + row * g.rowBytes;
    INT bit = g.firstBit;
    for (INT i = 0; i < texels.width; ++i) {
      float c[4];
      // Stipple texels are addressed by byte and bit; for other codes the bit argument has no
      // effect.
      readTexel(texels.code, stipple ? from + i / 8 : from + std::int64_t{i} * texels.texelBytes, i & 7, c);
      if (transferOn) transfer(record, destination.format, c);
      if (destination.type == GL_BITMAP) {
        // A client bit is the lowest bit of the value as an integer, so a set stipple bit, read as
        // 255, writes 1. Neighbouring bits in the byte are kept, which protects pixels outside the
        // rectangle.
        const BYTE mask = static_cast<BYTE>(lsbFirst ? 1u << (7 - bit) : 1u << bit);
        *to = (qlSaturatingInt32(c[R]) & 1) != 0 ? static_cast<BYTE>(*to | mask) : static_cast<BYTE>(*to & ~mask);
        if (--bit < 0) {
          bit = 7;
          ++to;
        }
      } else {
        packPixel(c, destination, swap, to);
        to += g.pixelBytes;
      }
    }
  }
}

}  // namespace

void dsmPackTexels(const DsmPrivateContext& record, const DsmTexelImage& texels, const DsmClientRect& destination) {
  if (texels.width <= 0 || texels.height <= 0 || destination.data == nullptr) return;
  // Passing false ignores the store's image height and image skip, which concern volumes only.
  packSlice(record, texels, destination, clientGeometry(destination, false));
}

void dsmPackTexels3D(const DsmPrivateContext& record, const DsmTexelImage& texels, const DsmClientRect& destination,
                     INT depth, std::int64_t sliceBytes) {
  // The lambda receives the moved geometry and texel image, while the destination still supplies
  // the format, type and store flags, which are the same for all slices.
  eachSlice(destination, texels, depth, sliceBytes,
            [&](const ClientGeometry& g, const DsmTexelImage& t) { packSlice(record, t, destination, g); });
}
