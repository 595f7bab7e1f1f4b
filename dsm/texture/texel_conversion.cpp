// The texel image conversion (see texel_conversion.h).
#include "texture/texel_conversion.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/pixel_planner.h"
#include "core/pixel_sw_stages.h"

namespace {

enum { R, G, B, A };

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
      const auto c = static_cast<std::int16_t>(elementBits(at, 2, swap));
      return index ? static_cast<float>(c) : static_cast<float>(2 * c + 1) / 65535.0f;
    }
    case GL_UNSIGNED_INT: {
      const std::uint32_t c = elementBits(at, 4, swap);
      return index ? static_cast<float>(c) : static_cast<float>(static_cast<double>(c) / 4294967295.0);
    }
    case GL_INT: {
      const auto c = static_cast<std::int32_t>(elementBits(at, 4, swap));
      return index ? static_cast<float>(c)
                   : static_cast<float>((2.0 * static_cast<double>(c) + 1.0) / 4294967295.0);
    }
    case GL_FLOAT: {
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
  std::int64_t rowBytes;
  std::int64_t imageBytes;
};

ClientGeometry clientGeometry(const DsmClientRect& rect, bool threeD) {
  ClientGeometry g{};
  const bool bitmap = rect.type == GL_BITMAP;
  g.pixelBytes = rect.format < kFrameBufferLayouts ? rect.pixelBytes : dsmClientPixelBytes(rect.format, rect.type);
  const std::int64_t width = std::max<INT>(rect.width, 0);
  g.first = static_cast<BYTE*>(rect.data);
  g.firstBit = 7;
  if (rect.store == nullptr) {
    g.rowBytes = bitmap ? (width + 7) / 8 : width * g.pixelBytes;
    g.imageBytes = g.rowBytes * std::max<INT>(rect.height, 0);
    return g;
  }
  const PixelStoreBlock& s = *rect.store;
  g.rowBytes = dsmStoreRowBytes(s, rect.width, g.pixelBytes, bitmap);
  const std::int64_t imageRows = threeD && s.imageHeight > 0 ? s.imageHeight : std::max<INT>(rect.height, 0);
  g.imageBytes = imageRows * g.rowBytes;
  std::int64_t skip = std::int64_t{std::max(s.skipRows, 0)} * g.rowBytes;
  if (threeD) skip += std::int64_t{std::max(s.skipImages, 0)} * g.imageBytes;
  const std::int64_t skipPixels = std::max(s.skipPixels, 0);
  if (bitmap) {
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
  DWORD codes;
  int components;
  std::array<int, 4> order;
};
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
  std::array<int, 4> from;
};

bool fastPlan(DWORD code, GLenum format, GLenum type, bool swap, FastPlan& plan) {
  const int sw = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT ? 4 : 0;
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
  if (sw < tw && sw != 1) return false;
  plan.sourceBytes = sw * f->components;
  plan.texelBytes = tw * layout.components;
  for (int t = 0; t < layout.components; ++t) {
    const int s = f->order[t];
    for (int k = 0; k < tw; ++k) {
      int byte = 0;
      if (sw > tw) {
        byte = swap ? tw - 1 - k : sw - tw + k;  // the most significant bytes
      } else if (sw == tw) {
        byte = swap ? sw - 1 - k : k;
      }
      plan.from[t * tw + k] = s < f->components ? s * sw + byte : kFill;
    }
  }
  return true;
}

void copyRow(const BYTE* s, BYTE* d, INT width, const FastPlan& plan) {
  std::memcpy(d, s, static_cast<std::size_t>(width) * static_cast<std::size_t>(plan.texelBytes));
}

std::uint32_t load32(const BYTE* s) {
  std::uint32_t v;
  std::memcpy(&v, s, sizeof v);
  return v;
}
void store32(BYTE* d, std::uint32_t v) { std::memcpy(d, &v, sizeof v); }

// Three bytes into four, the fourth 0xFF.
template <int C0, int C2>
void expandRow(const BYTE* s, BYTE* d, INT width, const FastPlan&) {
  for (INT i = 0; i < width; ++i, s += 3, d += 4) {
    store32(d, std::uint32_t{s[C0]} | std::uint32_t{s[1]} << 8 | std::uint32_t{s[C2]} << 16 | 0xFF000000u);
  }
}

// Four bytes with the first and third exchanged.
void swapRedBlueRow(const BYTE* s, BYTE* d, INT width, const FastPlan&) {
  for (INT i = 0; i < width; ++i, s += 4, d += 4) {
    const std::uint32_t v = load32(s);
    store32(d, (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16);
  }
}

// Luminance and alpha bytes widened to 16 bits each.
void widenPairRow(const BYTE* s, BYTE* d, INT width, const FastPlan&) {
  for (INT i = 0; i < width; ++i, s += 2, d += 4) {
    store32(d, std::uint32_t{s[0]} * 0x101u | std::uint32_t{s[1]} * 0x1010000u);
  }
}

void gatherRow(const BYTE* s, BYTE* d, INT width, const FastPlan& plan) {
  for (INT i = 0; i < width; ++i, s += plan.sourceBytes, d += plan.texelBytes) {
    for (int k = 0; k < plan.texelBytes; ++k) d[k] = plan.from[k] == kFill ? BYTE{0xFF} : s[plan.from[k]];
  }
}

using FastRowProc = void (*)(const BYTE*, BYTE*, INT, const FastPlan&);

FastRowProc fastRowProc(const FastPlan& p) {
  using F = std::array<int, 4>;
  if (p.sourceBytes == p.texelBytes) {
    bool identity = true;
    for (int k = 0; k < p.texelBytes; ++k) identity = identity && p.from[k] == k;
    if (identity) return copyRow;
  }
  if (p.texelBytes == 4) {
    if (p.sourceBytes == 3 && p.from == F{0, 1, 2, kFill}) return expandRow<0, 2>;
    if (p.sourceBytes == 3 && p.from == F{2, 1, 0, kFill}) return expandRow<2, 0>;
    if (p.sourceBytes == 4 && p.from == F{2, 1, 0, 3}) return swapRedBlueRow;
    if (p.sourceBytes == 2 && p.from == F{0, 0, 1, 1}) return widenPairRow;
  }
  return gatherRow;
}

// --- The per-pixel path ---------------------------------------------------------

float unit(float v) { return std::min(std::max(0.0f, v), 1.0f); }
BYTE unitByte(float v) { return static_cast<BYTE>(unit(v) * 255.0f); }
std::uint16_t unitWord(float v) { return static_cast<std::uint16_t>(unit(v) * 65535.0f); }
void storeWord(BYTE* at, std::uint16_t v) { std::memcpy(at, &v, sizeof v); }

// A working value into a texel of `code` (colour clamped, multiplied and
// truncated); the stipple takes one bit at `bit`.
void storeTexel(DWORD code, const float* c, BYTE* at, INT bit) {
  switch (code) {
    case DSM_TEXEL_RGBA:
      at[3] = unitByte(c[A]);
      [[fallthrough]];
    case DSM_TEXEL_RGB:
      at[0] = unitByte(c[R]);
      at[1] = unitByte(c[G]);
      at[2] = unitByte(c[B]);
      return;
    case DSM_TEXEL_LUMINANCE_ALPHA16:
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
      store32(at, static_cast<std::uint32_t>(static_cast<double>(unit(c[R])) * 16777215.0) << 8);
      return;
    case DSM_TEXEL_STIPPLE: {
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
  c[R] = c[G] = c[B] = c[A] = 0.0f;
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
      c[R] = static_cast<float>(static_cast<double>(load32(at)) * 0x1p-32);
      return;
    case DSM_TEXEL_STIPPLE:
      c[R] = (*at >> (7 - bit) & 1) != 0 ? 255.0f : 0.0f;
      return;
    default:
      return;
  }
}

// The class the transfer steps treat a format as.
GLenum transferClass(GLenum format) {
  if (indexFormat(format) || format == GL_DEPTH_COMPONENT) return format;
  return GL_RGBA;
}

void transfer(const DsmPrivateContext& record, GLenum format, float* c) {
  const GLenum what = transferClass(format);
  dsmTransferScaleBias(*record.glPixelTransfer, what, c);
  dsmTransferMaps(record, *record.glPixelTransfer, *record.glPixelMaps, what, c);
  if (what == GL_DEPTH_COMPONENT) c[R] = unit(c[R]);
}

// One client pixel (or bitmap bit) as a working value.
void readPixel(const DsmPrivateContext& record, const DsmClientRect& rect, const BYTE* at, INT bit, bool lsbFirst,
               bool swap, float* c) {
  const GLenum format = rect.format;
  c[R] = c[G] = c[B] = 0.0f;
  c[A] = 1.0f;
  if (format < kFrameBufferLayouts) {
    dsmUnpackPixel(record, format, at, c);
    return;
  }
  if (rect.type == GL_BITMAP) {
    c[R] = static_cast<float>(*at >> (lsbFirst ? 7 - bit : bit) & 1);
    return;
  }
  const bool index = indexFormat(format);
  const int eb = elementBytes(rect.type);
  const auto e = [&](int k) { return element(at + k * eb, rect.type, swap, index); };
  switch (format) {
    case GL_GREEN:
      c[G] = e(0);
      return;
    case GL_BLUE:
      c[B] = e(0);
      return;
    case GL_ALPHA:
      c[A] = e(0);
      return;
    case GL_LUMINANCE:
      c[R] = c[G] = c[B] = e(0);
      return;
    case GL_LUMINANCE_ALPHA:
      c[R] = c[G] = c[B] = e(0);
      c[A] = e(1);
      return;
    case GL_RGB:
    case GL_BGR_EXT:
      c[G] = e(1);
      c[format == GL_RGB ? R : B] = e(0);
      c[format == GL_RGB ? B : R] = e(2);
      return;
    case GL_RGBA:
    case GL_BGRA_EXT:
      c[G] = e(1);
      c[format == GL_RGBA ? R : B] = e(0);
      c[format == GL_RGBA ? B : R] = e(2);
      c[A] = e(3);
      return;
    default:  // GL_RED, GL_INTENSITY, the indexes and depth: the first component
      c[R] = e(0);
      return;
  }
}

void unpackPerPixel(const DsmPrivateContext& record, const DsmClientRect& source, const ClientGeometry& g,
                    const DsmTexelImage& texels) {
  const bool lsbFirst = source.store != nullptr && source.store->lsbFirst != 0;
  const bool swap = source.store != nullptr && source.store->swapBytes != 0;
  const bool transferOn = dsmTexelTransferActive(record) && record.glPixelTransfer != nullptr &&
                          record.glPixelMaps != nullptr && source.format >= kFrameBufferLayouts &&
                          source.type != GL_BITMAP;
  const bool stipple = texels.code == DSM_TEXEL_STIPPLE;
  for (INT row = 0; row < texels.height; ++row) {
    const BYTE* from = g.first + row * g.rowBytes;
    INT bit = g.firstBit;
    BYTE* to = texels.data + row * texels.rowBytes;
    for (INT i = 0; i < texels.width; ++i) {
      float c[4];
      readPixel(record, source, from, bit, lsbFirst, swap, c);
      if (transferOn) transfer(record, source.format, c);
      storeTexel(texels.code, c, stipple ? to + i / 8 : to + std::int64_t{i} * texels.texelBytes, i & 7);
      if (g.pixelBytes != 0) {
        from += g.pixelBytes;
      } else if (--bit < 0) {
        bit = 7;
        ++from;
      }
    }
  }
}

// The pack of one working value as a client pixel of `format` and `type`,
// its elements' bytes swapped when asked.
void packPixel(const float* c, const DsmClientRect& rect, bool swap, BYTE* at) {
  const int written = dsmPackPixel(c, rect.format, rect.type, at);
  const int eb = elementBytes(rect.type);
  if (!swap || eb < 2) return;
  for (int k = 0; k + eb <= written; k += eb) std::reverse(at + k, at + k + eb);
}

}  // namespace

DsmTexelLayout dsmTexelLayout(DWORD code) { return code >= 1 && code <= 12 ? kTexelLayouts[code] : DsmTexelLayout{}; }

INT dsmClientPixelBytes(GLenum format, GLenum type) {
  if (type == GL_BITMAP) return 0;
  return formatComponents(format) * elementBytes(type);
}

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

INT dsmUnpackTexels(const DsmPrivateContext& record, const DsmClientRect& source, const DsmTexelImage& texels,
                    bool perPixel) {
  if (texels.width <= 0 || texels.height <= 0 || source.data == nullptr) return 0;
  const ClientGeometry g = clientGeometry(source, false);
  const bool swap = source.store != nullptr && source.store->swapBytes != 0;
  if (!perPixel && !dsmTexelTransferActive(record) &&
      dsmFastTexelRows(g.first, texels.data, texels.width, texels.height, g.rowBytes, texels.rowBytes, texels.code,
                       source.format, source.type, swap)) {
    return 1;
  }
  unpackPerPixel(record, source, g, texels);
  return 0;
}

void dsmUnpackTexels3D(const DsmPrivateContext& record, const DsmClientRect& source, const DsmTexelImage& texels,
                       INT depth, std::int64_t sliceBytes) {
  if (texels.width <= 0 || texels.height <= 0 || source.data == nullptr) return;
  ClientGeometry g = clientGeometry(source, true);
  DsmTexelImage slice = texels;
  for (INT k = 0; k < depth; ++k) {
    unpackPerPixel(record, source, g, slice);
    g.first += g.imageBytes;
    slice.data += sliceBytes;
  }
}

namespace {

void packSlice(const DsmPrivateContext& record, const DsmTexelImage& texels, const DsmClientRect& destination,
               const ClientGeometry& g) {
  const bool lsbFirst = destination.store != nullptr && destination.store->lsbFirst != 0;
  const bool swap = destination.store != nullptr && destination.store->swapBytes != 0;
  const bool transferOn = dsmTexelTransferActive(record) && record.glPixelTransfer != nullptr &&
                          record.glPixelMaps != nullptr && destination.type != GL_BITMAP;
  const bool stipple = texels.code == DSM_TEXEL_STIPPLE;
  for (INT row = 0; row < texels.height; ++row) {
    const BYTE* from = texels.data + row * texels.rowBytes;
    BYTE* to = g.first + row * g.rowBytes;
    INT bit = g.firstBit;
    for (INT i = 0; i < texels.width; ++i) {
      float c[4];
      readTexel(texels.code, stipple ? from + i / 8 : from + std::int64_t{i} * texels.texelBytes, i & 7, c);
      if (transferOn) transfer(record, destination.format, c);
      if (destination.type == GL_BITMAP) {
        const BYTE mask = static_cast<BYTE>(lsbFirst ? 1u << (7 - bit) : 1u << bit);
        *to = (static_cast<INT>(c[R]) & 1) != 0 ? static_cast<BYTE>(*to | mask) : static_cast<BYTE>(*to & ~mask);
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
  packSlice(record, texels, destination, clientGeometry(destination, false));
}

void dsmPackTexels3D(const DsmPrivateContext& record, const DsmTexelImage& texels, const DsmClientRect& destination,
                     INT depth, std::int64_t sliceBytes) {
  if (texels.width <= 0 || texels.height <= 0 || destination.data == nullptr) return;
  ClientGeometry g = clientGeometry(destination, true);
  DsmTexelImage slice = texels;
  for (INT k = 0; k < depth; ++k) {
    packSlice(record, slice, destination, g);
    g.first += g.imageBytes;
    slice.data += sliceBytes;
  }
}
