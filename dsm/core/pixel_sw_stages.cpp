// The software pixel stages (see pixel_sw_stages.h).
#include "core/pixel_sw_stages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/dsm_current.h"
#include "core/fragment_ops.h"
#include "core/pixel_entries.h"
#include "core/pixel_hw_stages.h"
#include "core/pixel_planner.h"
#include "core/selection_words.h"
#include "depth_values.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"
#include "saturating_int.h"

namespace {

// Draws bitmaps and reads pixels back in software, one pixel or one row of bits at a time. A
// bitmap becomes a walk over its source bits, is clipped to each clip rectangle, and then either
// goes out as whole rows of bits or passes bit by bit through the fragment tests. A read turns
// each source pixel into a float colour or an integer depth, optionally applies the transfer
// scales and maps, and packs it for the client or stores it in an intermediate image. The letters
// in pixelPathFlags choose between these routes, so they must be set before a stage entry runs.
// The stages take their state from the current context, and the bitmap route works in that
// context's one fragment.
constexpr GLenum kRgba4 = 0x8056;
constexpr GLenum kRgb5A1 = 0x8057;
constexpr GLenum kR3G3B2 = 0x2A10;
constexpr GLenum kBgrExt = 0x80E0;
constexpr GLenum kBgraExt = 0x80E1;
constexpr GLenum kDepth32 = 0x81A7;
// The depth part of a 32-bit depth-and-stencil word. The low eight bits belong to the stencil and
// must survive a depth write.
constexpr DWORD kDepthBits = 0xFFFFFF00;

enum { R, G, B, A };

DWORD load(const BYTE* at, int bytes) { return dsmLoadPixel(at, bytes); }
void store(BYTE* at, int bytes, DWORD v) { dsmStorePixelBits(at, bytes, v); }

// A colour value clamped to 0..1 (not-a-number to 0).
float unit(float v) { return std::min(std::max(0.0f, v), 1.0f); }

// The channels of a colour format in its order (luminance and index
// formats have no plain order: count 0).
struct ChannelOrder {
  int channel[4];
  int count;
};
// Callers test the count before using the order: a count of 0 sends the read stage to
// dsmPackPixel, which knows how to form luminance and index values.
ChannelOrder channelOrder(GLenum format) {
  switch (format) {
    case GL_RGB:
      return {{R, G, B, 0}, 3};
    case kBgrExt:
      return {{B, G, R, 0}, 3};
    case GL_RGBA:
    case DSM_FORMAT_BITMAP:
      return {{R, G, B, A}, 4};
    case kBgraExt:
    case kRgb5A1:
      return {{B, G, R, A}, 4};
    case GL_RED:
      return {{R, 0, 0, 0}, 1};
    case GL_GREEN:
      return {{G, 0, 0, 0}, 1};
    case GL_BLUE:
      return {{B, 0, 0, 0}, 1};
    case GL_ALPHA:
      return {{A, 0, 0, 0}, 1};
    default:
      return {{0, 0, 0, 0}, 0};
  }
}

// The bytes of a bitmap with their bits in reverse order.
constexpr std::array<BYTE, 256> kReversed = [] {
  std::array<BYTE, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    // Bit k lands at bit 7 - k, so 0x06 (bits 1 and 2) becomes 0x60 (bits 6 and 5).
    for (unsigned k = 0; k < 8; ++k) r |= (b >> k & 1) << (7 - k);
    table[b] = static_cast<BYTE>(r);
  }
  return table;
}();

// `n` bitmap pixels from bit `bitIndex` (7 down to 0) of `source` into
// `to`, eight a byte, the first in bit 7; nothing past the bytes the
// pixels lie in is read.
void unpackRowBits(const BYTE* source, INT bitIndex, INT n, bool lsbFirst, BYTE* to) {
  // The pixels of the first byte that lie before the wanted one. With bitIndex 4 and n 10, skip is
  // 3, the pixels span (3 + 10 + 7) / 8 = 2 source bytes, and 2 output bytes are written.
  const int skip = 7 - bitIndex;
  const std::int64_t used = (skip + std::int64_t{n} + 7) / 8;
  const auto byteAt = [&](std::int64_t k) -> unsigned {
    // The loop looks one byte ahead, so on its last turn it can ask for a byte past the row; a
    // zero stands in for it instead of a read beyond the client's memory.
    if (k >= used) return 0;
    return lsbFirst ? kReversed[source[k]] : source[k];
  };
  const std::int64_t out = (std::int64_t{n} + 7) / 8;
  unsigned next = byteAt(0);
  for (std::int64_t k = 0; k < out; ++k) {
    const unsigned current = next;
    next = byteAt(k + 1);
    // Two neighbouring bytes form a 16-bit window that is shifted so the first wanted pixel
    // reaches bit 7. With skip 3 the shift is 5, and the mask drops the three pixels already
    // passed. Bits after the nth pixel in the last byte are not cleared, so the consumer must go
    // by the count.
    to[k] = static_cast<BYTE>(((current << 8 | next) >> (8 - skip)) & 0xFF);
  }
}

INT truncated(float v) { return qlSaturatingInt32(v); }

// A float colour map entry, or an integer one, of map `m`.
float mapValue(const PixelMapEntry& map, std::int64_t i, bool integer) {
  // The table is untyped, so the flag must match how that map is stored: the index-to-index and
  // stencil-to-stencil maps are read as integers, the others as floats.
  if (integer) return static_cast<float>(static_cast<const INT*>(map.values)[i]);
  return static_cast<const float*>(map.values)[i];
}

bool usable(const PixelMapEntry& map) { return map.size > 0 && map.values != nullptr; }

// An index through an index map: masked by the size less one (the sizes of
// index maps are powers of two).
float mapIndex(const PixelMapEntry& map, float index, bool integer) {
  if (!usable(map)) return index;
  // The mask wraps out-of-range indices instead of clamping them: in a map of 256 entries index
  // 260 reads entry 4 and index -1 reads entry 255. A size that is not a power of two would leave
  // some entries unreachable.
  const std::int64_t i = qlSaturatingInt64(index) & (std::int64_t{map.size} - 1);
  return mapValue(map, i, integer);
}

// A colour through a colour map: clamped, scaled by the size less one and
// rounded.
float mapColour(const PixelMapEntry& map, float c) {
  if (!usable(map)) return c;
  const float clamped = std::clamp(c, 0.0f, 1.0f);
  // With 256 entries a value of 0.5 gives 127.5 + 0.5 = 128, so entry 128 is read. The clamp on
  // the next line keeps the index inside the table whatever the conversion returned.
  const std::int64_t i = qlSaturatingInt64(static_cast<double>(clamped) * (map.size - 1) + 0.5);
  return mapValue(map, std::clamp<std::int64_t>(i, 0, map.size - 1), false);
}

const DsmPrivateContext* currentRecord() { return _qlTalvorDSM_currentPrivate(); }

// The depth buffer's value k as a client component of type T, in its bits.
template <typename T>
DWORD depthBits(std::uint32_t k) {
  const T value = qlDepthToClient<T>(k);
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<DWORD>(value);
  } else {
    // Going through the unsigned type of the same width keeps a negative value from spreading sign
    // bits over the whole word: an 8-bit -1 becomes 0xFF, not 0xFFFFFFFF.
    return static_cast<std::make_unsigned_t<T>>(value);
  }
}

// The same of a GL type, stored.
void packDepth(std::uint32_t k, GLenum type, BYTE* at) {
  switch (type) {
    case GL_BYTE: return store(at, 1, depthBits<std::int8_t>(k));
    case GL_UNSIGNED_BYTE: return store(at, 1, depthBits<std::uint8_t>(k));
    case GL_SHORT: return store(at, 2, depthBits<std::int16_t>(k));
    case GL_UNSIGNED_SHORT: return store(at, 2, depthBits<std::uint16_t>(k));
    case GL_INT: return store(at, 4, depthBits<std::int32_t>(k));
    case GL_UNSIGNED_INT: return store(at, 4, depthBits<std::uint32_t>(k));
    // GL_FLOAT arrives here, and so does any type not named above.
    default: return store(at, 4, depthBits<float>(k));
  }
}

// The scale of the channels a stored pixel of `format` and `bytes` holds.
void storeScale(GLenum format, INT bytes, float* scale) {
  // Indices, stencil values and depths are stored as they are, so their scale is 1. Colours are
  // scaled to the largest value of their channel: 255 for pixels of three or more bytes, 15 for
  // two bytes, and 7, 7 and 3 for the one-byte pixel.
  const bool index = format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX || format == GL_DEPTH_COMPONENT;
  for (int c = 0; c < 4; ++c) scale[c] = index ? 1.0f : bytes >= 3 ? 255.0f : bytes == 2 ? 15.0f : 1.0f;
  if (!index && bytes == 1) {
    scale[R] = 7.0f;
    scale[G] = 7.0f;
    scale[B] = 3.0f;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry.

std::int64_t dsmStoreRowBytes(const PixelStoreBlock& store, GLint width, std::int64_t pixelBytes, bool bitmap) {
  // A positive row length replaces the image's width, so a client can address a part of a wider
  // image; a negative width counts as an empty row.
  const std::int64_t length = store.rowLength > 0 ? store.rowLength : std::max<GLint>(width, 0);
  const std::int64_t bytes = bitmap ? (length + 7) / 8 : length * pixelBytes;
  const std::int64_t align = store.alignment > 0 ? store.alignment : 1;
  // Rounds up to the alignment: 5 pixels of 3 bytes are 15 bytes and take 16 at alignment 4, while
  // a 10-pixel bitmap row needs 2 bytes and takes 4.
  return (bytes + align - 1) / align * align;
}

// Uses the unpack settings, so it measures images the client supplies; the read stage calls
// dsmStoreRowBytes with the pack settings instead. The result is 0 without a current context and
// is capped at the largest INT rather than wrapping.
INT _qlTalvorDSM_imageRowBytes(const DsmPixelImage* image, INT pixelBytes, INT bitmap) {
  const DsmPrivateContext* record = currentRecord();
  if (record == nullptr || record->glPixelStore == nullptr || image == nullptr) return 0;
  const std::int64_t bytes = dsmStoreRowBytes(record->glPixelStore->unpack, image->width, pixelBytes, bitmap != 0);
  return static_cast<INT>(std::min<std::int64_t>(bytes, std::numeric_limits<INT>::max()));
}

// Fills in the component count and size and returns the bytes of a pixel, with the sign telling
// the kind: negative for frame-buffer layouts, positive for client formats. Callers that need a
// size must drop the sign, as the clip and the read stage do. A result of 0 means the generic
// layout, and the walk's two fields are then left as they were.
INT _qlTalvorDSM_pixelGeometry(DsmPixelWalk* walk, const DsmPixelImage* image) {
  struct LayoutGeometry {
    INT components;
    float componentBytes;
    INT result;
  };
  // Indexed by the layout number, so the rows must stay in the order of the layout constants.
  // Layout numbers share the format field with GL formats, whose values are far above this table's
  // size.
  static constexpr LayoutGeometry kLayouts[] = {
      {4, 1.0f, -4}, {4, 0.5f, -2}, {4, 1.0f, -4}, {4, 0.5f, -2}, {3, 0.3333333f, -1},
      {1, 2.0f, -2}, {1, 1.0f, -1}, {1, 1.0f, -1},
  };
  const GLenum format = image->format;
  if (format < std::size(kLayouts)) {
    walk->components = kLayouts[format].components;
    walk->componentBytes = kLayouts[format].componentBytes;
    return kLayouts[format].result;
  }
  if (format == DSM_LAYOUT_GENERIC) return 0;
  if (format == kDepth32) {
    walk->components = 1;
    walk->componentBytes = 4.0f;
    return -4;
  }
  INT components = 1;
  if (format == GL_RGB || format == kBgrExt) components = 3;
  if (format == GL_RGBA || format == kBgraExt || format == kRgb5A1 || format == DSM_FORMAT_BITMAP) components = 4;
  if (format == GL_LUMINANCE_ALPHA) components = 2;
  switch (image->type) {
    case GL_BITMAP:
      walk->components = components;
      walk->componentBytes = 0.125f;
      // A bitmap pixel is an eighth of a byte, which the integer result cannot express. Callers
      // must check for GL_BITMAP before using this 1 as a step between pixels.
      return 1;
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      walk->components = components;
      walk->componentBytes = 1.0f;
      return components;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      walk->components = components;
      walk->componentBytes = 2.0f;
      return 2 * components;
    // In a packed type the whole pixel is one unit, so the component count of the format plays no
    // part in the size.
    case kR3G3B2:
      walk->components = 1;
      walk->componentBytes = 1.0f;
      return 1;
    case kRgba4:
      walk->components = 4;
      walk->componentBytes = 0.5f;
      return 2;
    default:
      walk->components = components;
      walk->componentBytes = 4.0f;
      return 4 * components;
  }
}

// ---------------------------------------------------------------------------
// Stores and packs.

void dsmStorePixel(const float* color, float depth, const DsmPixelImage& image, BYTE* at) {
  const DWORD r = static_cast<DWORD>(truncated(color[R]));
  const DWORD g = static_cast<DWORD>(truncated(color[G]));
  const DWORD b = static_cast<DWORD>(truncated(color[B]));
  const DWORD a = static_cast<DWORD>(truncated(color[A]));
  const INT bytes = image.pixelBytes;
  switch (image.format) {
    case GL_COLOR_INDEX:
      if (image.type == GL_BITMAP) {
        // The pixel's bit comes from the low three bits of xOrigin, counted from bit 0: an xOrigin
        // of 10 gives bit 2 and mask 0x04. The other seven pixels of the byte are kept.
        const auto p = static_cast<unsigned>(truncated(image.xOrigin)) & 7;
        const BYTE bit = static_cast<BYTE>(1u << p);
        *at = r != 0 ? static_cast<BYTE>(*at | bit) : static_cast<BYTE>(*at & ~bit);
        return;
      }
      if (bytes == 1 || bytes == 2 || bytes == 4) store(at, bytes, r);
      return;
    case GL_STENCIL_INDEX:
      *at = static_cast<BYTE>(r);
      return;
    case GL_DEPTH_COMPONENT:
      store(at, 4, qlSaturatingUint32(depth));
      return;
    case GL_RGB:
    case kBgrExt: {
      const DWORD x = image.format == GL_RGB ? r : b;
      const DWORD z = image.format == GL_RGB ? b : r;
      // A format without alpha still fills the spare bits of a 4-byte or 2-byte pixel with ones,
      // so a later reading of them finds full opacity.
      if (bytes == 4) store(at, 4, x << 24 | g << 16 | z << 8 | 0xFF);
      if (bytes == 3) {
        at[0] = static_cast<BYTE>(x);
        at[1] = static_cast<BYTE>(g);
        at[2] = static_cast<BYTE>(z);
      }
      if (bytes == 2) store(at, 2, (x << 12 | g << 8 | z << 4 | 0xF) & 0xFFFF);
      // Three bits of red, three of green and two of blue: 7, 0 and 3 give 0xE3.
      if (bytes == 1) *at = static_cast<BYTE>(x << 5 | g << 2 | z);
      return;
    }
    case GL_RGBA:
    case DSM_FORMAT_BITMAP:
    case kBgraExt:
    case kRgb5A1: {
      const bool swapped = image.format == kBgraExt || image.format == kRgb5A1;
      const DWORD x = swapped ? b : r;
      const DWORD z = swapped ? r : b;
      if (bytes == 4) store(at, 4, x << 24 | g << 16 | z << 8 | (a & 0xFF));
      if (bytes == 2) store(at, 2, (x << 12 | g << 8 | z << 4 | (a & 0xF)) & 0xFFFF);
      return;
    }
    default:
      return;
  }
}

void _qlTalvorDSM_storePixel(const DsmFragment* fragment, DsmPixelImage* image) {
  // A fragment without interpolated values stores a depth of 0; this matters only to a depth
  // image, as the other formats ignore the depth.
  dsmStorePixel(fragment->color, fragment->values != nullptr ? fragment->values[DSM_SPAN_DEPTH] : 0.0f, *image,
                static_cast<BYTE*>(image->data));
}

// Returns the bits of one component with its size in bytes. Indices are converted without scaling
// and a float index is not clamped, while colour values are first limited to 0..1.
DsmPacked _qlTalvorDSM_packComponent(float value, GLenum type, bool index) {
  if (type == GL_FLOAT) {
    std::uint32_t bits;
    const float v = index ? value : std::clamp(value, 0.0f, 1.0f);
    std::memcpy(&bits, &v, sizeof bits);
    return {bits, 4};
  }
  const int bytes = type == GL_BYTE || type == GL_UNSIGNED_BYTE ? 1 : type == GL_SHORT || type == GL_UNSIGNED_SHORT ? 2 : 4;
  if (index) return {static_cast<std::uint32_t>(qlSaturatingInt64(value)), bytes};
  if (type == GL_UNSIGNED_BYTE) return {static_cast<std::uint32_t>(unit(value) * 255.0f + 0.5f), 1};
  // The wide types need double: a float cannot hold 4294967295 and would round it up to
  // 4294967296, one past the range.
  const double c = unit(value);
  switch (type) {
    case GL_UNSIGNED_SHORT:
      return {qlSaturatingUint32(c * 65535.0 + 0.5), 2};
    case GL_UNSIGNED_INT:
      return {qlSaturatingUint32(c * 4294967295.0 + 0.5), 4};
    case GL_BYTE:
      // Signed types use only their non-negative half, since the value is never below 0: 1.0 gives
      // floor(127.5) = 127 and 0.0 gives 0. The 16-bit and 32-bit cases follow the same rule and
      // reach 32767 and 2147483647.
      return {static_cast<std::uint32_t>(qlSaturatingInt32(std::floor(c * 255.0 * 0.5))), 1};
    case GL_SHORT:
      return {static_cast<std::uint32_t>(qlSaturatingInt32(std::floor(c * 65535.0 * 0.5))), 2};
    default:
      return {static_cast<std::uint32_t>(qlSaturatingInt32(std::floor(c * 4294967295.0 * 0.5))), 4};
  }
}

// Gathers the channels in the format's order, converts each to the type and writes them side by
// side. The return value is the number of bytes written, for instance 6 for GL_RGB with
// GL_UNSIGNED_SHORT.
int dsmPackPixel(const float* color, GLenum format, GLenum type, BYTE* at) {
  float channels[4];
  int n = 0;
  bool index = false;
  switch (format) {
    case GL_RGB:
      channels[n++] = color[R], channels[n++] = color[G], channels[n++] = color[B];
      break;
    case kBgrExt:
      channels[n++] = color[B], channels[n++] = color[G], channels[n++] = color[R];
      break;
    case GL_RGBA:
    case DSM_FORMAT_BITMAP:
      channels[n++] = color[R], channels[n++] = color[G], channels[n++] = color[B], channels[n++] = color[A];
      break;
    case kBgraExt:
    case kRgb5A1:
      channels[n++] = color[B], channels[n++] = color[G], channels[n++] = color[R], channels[n++] = color[A];
      break;
    case GL_GREEN:
      channels[n++] = color[G];
      break;
    case GL_BLUE:
      channels[n++] = color[B];
      break;
    case GL_ALPHA:
      channels[n++] = color[A];
      break;
    case GL_LUMINANCE:
      // Luminance is the sum of the three colours, not an average, so 0.5, 0.25 and 0.5 reach the
      // limit of 1.0.
      channels[n++] = std::min(color[R] + color[G] + color[B], 1.0f);
      break;
    case GL_LUMINANCE_ALPHA:
      channels[n++] = std::min(color[R] + color[G] + color[B], 1.0f), channels[n++] = color[A];
      break;
    case GL_COLOR_INDEX:
    case GL_STENCIL_INDEX:
      index = true;
      channels[n++] = color[R];
      break;
    default:  // GL_RED, GL_DEPTH_COMPONENT
      channels[n++] = color[R];
      break;
  }
  int written = 0;
  for (int i = 0; i < n; ++i) {
    const DsmPacked p = _qlTalvorDSM_packComponent(channels[i], type, index);
    store(at + written, p.bytes, p.bits);
    written += p.bytes;
  }
  return written;
}

// ---------------------------------------------------------------------------
// Unpackers.

void dsmUnpackPixel(const DsmPrivateContext& record, DWORD layout, const BYTE* pixel, float* color) {
  const float* s = record.unpackScale;
  DWORD p = 0;
  switch (layout) {
    case DSM_LAYOUT_8888:
    case DSM_LAYOUT_888:
      p = load(pixel, 4);
      color[R] = static_cast<float>(p >> 16 & 0xFF) * s[R];
      color[G] = static_cast<float>(p >> 8 & 0xFF) * s[G];
      color[B] = static_cast<float>(p & 0xFF) * s[B];
      // The top byte of a pixel without alpha is ignored and the pixel counts as opaque.
      color[A] = layout == DSM_LAYOUT_8888 ? static_cast<float>(p >> 24) * s[A] : 1.0f;
      return;
    case DSM_LAYOUT_4444:
    case DSM_LAYOUT_444:
      p = load(pixel, 2);
      color[R] = static_cast<float>(p >> 8 & 0xF) * s[R];
      color[G] = static_cast<float>(p >> 4 & 0xF) * s[G];
      color[B] = static_cast<float>(p & 0xF) * s[B];
      color[A] = layout == DSM_LAYOUT_4444 ? static_cast<float>(p >> 12 & 0xF) * s[A] : 1.0f;
      return;
    case DSM_LAYOUT_332:
      p = *pixel;
      color[R] = static_cast<float>(p >> 5 & 7) * s[R];
      color[G] = static_cast<float>(p >> 2 & 7) * s[G];
      color[B] = static_cast<float>(p & 3) * s[B];
      color[A] = 1.0f;
      return;
    case DSM_LAYOUT_INDEX12:
      color[0] = static_cast<float>(load(pixel, 2) & 0xFFF);
      return;
    case DSM_LAYOUT_INDEX8:
      color[0] = static_cast<float>(*pixel);
      return;
    case DSM_LAYOUT_INDEX4:
      color[0] = static_cast<float>(*pixel & 0xF);
      return;
    default:
      return;
  }
}

// Each expansion fixes the layout of one unpacker, giving all of them the same signature. They
// take the scales from the current context, and without a context, fragment or pixel address they
// return with the colour unchanged.
#define QL_UNPACKER(name, layout)                                                        \
  void name(DsmFragment* fragment) {                                                     \
    const DsmPrivateContext* record = currentRecord();                                   \
    if (record == nullptr || fragment == nullptr || fragment->pixel == nullptr) return;  \
    dsmUnpackPixel(*record, layout, static_cast<const BYTE*>(fragment->pixel), fragment->color); \
  }
QL_UNPACKER(_qlTalvorDSM_unpackPixel8888, DSM_LAYOUT_8888)
QL_UNPACKER(_qlTalvorDSM_unpackPixel4444, DSM_LAYOUT_4444)
QL_UNPACKER(_qlTalvorDSM_unpackPixel888, DSM_LAYOUT_888)
QL_UNPACKER(_qlTalvorDSM_unpackPixel444, DSM_LAYOUT_444)
QL_UNPACKER(_qlTalvorDSM_unpackPixel332, DSM_LAYOUT_332)
QL_UNPACKER(_qlTalvorDSM_unpackIndex12, DSM_LAYOUT_INDEX12)
QL_UNPACKER(_qlTalvorDSM_unpackIndex8, DSM_LAYOUT_INDEX8)
QL_UNPACKER(_qlTalvorDSM_unpackIndex4, DSM_LAYOUT_INDEX4)
#undef QL_UNPACKER

// ---------------------------------------------------------------------------
// Transfer.

void dsmTransferScaleBias(const PixelTransferBlock& transfer, GLenum format, float* color) {
  const float* sb = transfer.transferScaleBias;
  if (format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX) {
    // The shift comes before the offset: index 5 with shift 2 and offset 3 gives 23. Shifts of 32
    // or more in either direction give 0, and testing for them first also keeps the shift count
    // within what the language defines.
    std::int64_t index = qlSaturatingInt64(color[0]);
    const INT shift = transfer.indexShift;
    if (shift > 0) index = shift >= 32 ? 0 : index << shift;
    if (shift < 0) index = shift <= -32 ? 0 : index >> -shift;
    color[0] = static_cast<float>(index + transfer.indexOffset);
    return;
  }
  if (format == GL_DEPTH_COMPONENT) {
    color[0] = color[0] * sb[QL_DEPTH_SCALE] + sb[QL_DEPTH_BIAS];
    return;
  }
  // Scale and bias alternate in the array, red at 0 and 1 up to alpha at 6 and 7. Nothing is
  // clamped here, so results may leave 0..1 until a map or a pack limits them.
  for (int c = 0; c < 4; ++c) color[c] = color[c] * sb[2 * c] + sb[2 * c + 1];
}

void dsmTransferMaps(const DsmPrivateContext& record, const PixelTransferBlock& transfer, const PixelMapBlock& maps,
                     GLenum format, float* color) {
  // These numbers are positions in the map array. The four index-to-colour maps and the four
  // colour maps must each stay consecutive, because the loops add the channel number to the first
  // of them.
  enum { kIToI, kSToS, kIToR, kIToG, kIToB, kIToA, kRToR, kGToG, kBToB, kAToA };
  if (format == GL_STENCIL_INDEX) {
    if (transfer.mapStencil != 0) color[0] = mapIndex(maps.maps[kSToS], color[0], true);
    return;
  }
  if (format == GL_COLOR_INDEX) {
    // Unless the visual type is 3, an index is turned into a colour whether or not colour mapping
    // is switched on. With type 3 it stays an index and is mapped only on request.
    if (record.visualType != 3) {
      dsmMapIndexToRgba(maps, color);
    } else if (transfer.mapColor != 0) {
      color[0] = mapIndex(maps.maps[kIToI], color[0], true);
    }
    return;
  }
  if (transfer.mapColor == 0 || format == GL_DEPTH_COMPONENT) return;
  for (int c = 0; c < 4; ++c) color[c] = mapColour(maps.maps[kRToR + c], color[c]);
}

void dsmMapIndexToRgba(const PixelMapBlock& maps, float* color) {
  constexpr int kIToR = 2;
  // The index is saved first because the loop's first turn overwrites color[0] with red.
  const float index = color[0];
  for (int c = 0; c < 4; ++c) color[c] = mapIndex(maps.maps[kIToR + c], index, false);
}

// ---------------------------------------------------------------------------
// Walks.

INT _qlTalvorDSM_clipFragmentRect(DsmPixelWalk* walk, const INT* rect) {
  const std::int64_t dx = std::max<std::int64_t>(0, std::int64_t{rect[0]} - walk->x);
  const std::int64_t dy = std::max<std::int64_t>(0, std::int64_t{rect[1]} - walk->y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{walk->x} + walk->width, rect[2]);
  const std::int64_t top = std::min<std::int64_t>(std::int64_t{walk->y} + walk->height, rect[3]);
  const std::int64_t width = right - walk->x - dx;
  const std::int64_t height = top - walk->y - dy;
  if (width <= 0 || height <= 0) return 1;
  walk->rowStart += dy * walk->sourceRowBytes;
  if ((walk->flags & DSM_FRAGMENT_BITMAP_SOURCE) != 0) {
    // Counts bits from the top of the current byte. With bitIndex 5 and 9 pixels to skip, bits is
    // 2 + 9 = 11, so the row start moves one byte and bitIndex becomes 7 - 3 = 4.
    const std::int64_t bits = (7 - walk->bitIndex) + dx;
    walk->rowStart += bits / 8;
    walk->bitIndex = static_cast<INT>(7 - bits % 8);
  } else {
    // Takes the magnitude, since frame-buffer layouts carry a negative pixel size.
    walk->rowStart += dx * std::max(walk->pixelBytes, -walk->pixelBytes);
  }
  walk->source = walk->rowStart;
  walk->x += static_cast<INT>(dx);
  walk->y += static_cast<INT>(dy);
  walk->width = static_cast<INT>(width);
  walk->height = static_cast<INT>(height);
  return 0;
}

// Returns the next bit and moves the walk past it, so it must be called once for each pixel of a
// row, set or not. For a set bit it also reloads the raster colour or index into the fragment, so
// that a pixel does not start from what earlier stages made of the previous one.
INT _qlTalvorDSM_bitmapBit(DsmPixelWalk* walk) {
  const DsmPrivateContext* record = currentRecord();
  const bool lsbFirst = record != nullptr && record->glPixelStore != nullptr && record->glPixelStore->unpack.lsbFirst != 0;
  const INT i = walk->bitIndex;
  // bitIndex runs from 7 down to 0 in both bit orders; only the bit it selects is mirrored when
  // the client stores the lowest bit first.
  const INT bit = (*walk->source >> (lsbFirst ? 7 - i : i)) & 1;
  if (--walk->bitIndex < 0) {
    walk->bitIndex = 7;
    ++walk->source;
  }
  if (bit != 0 && record != nullptr && walk->fragment != nullptr) {
    IcdContext* context = _qlTalvorDSM_currentContext();
    if (context != nullptr) {
      const OglCurrentState& current = context->ogl->current;
      if ((record->rmmf & RMMF_COLOR_RGBA) != 0) {
        for (int c = 0; c < 4; ++c) walk->fragment->color[c] = current.rasterColor[c] * record->channelScale[c];
      } else {
        walk->fragment->color[0] = static_cast<float>(current.rasterIndex);
      }
    }
  }
  return bit;
}

namespace {

// The depth test of a bitmap pixel against the depth word at its address;
// a passing pixel writes its depth when depth writes are on.
bool depthTestPixel(const DsmPrivateContext& record, DsmPixelWalk& walk) {
  auto* at = static_cast<DWORD*>(walk.fragment->depthAddress);
  // Without a depth word there is nothing to compare with, so the pixel passes and no depth is
  // written.
  if (at == nullptr) return true;
  // Both sides lose their low eight bits before the comparison, so stencil bits cannot decide it:
  // 0x12345678 is compared as 0x12345600.
  const DWORD z = qlSaturatingUint32(walk.values[DSM_SPAN_DEPTH]) & kDepthBits;
  const DWORD d = *at & kDepthBits;
  bool pass = false;
  switch (record.depthFunc) {
    case GL_LESS: pass = z < d; break;
    case GL_LEQUAL: pass = z <= d; break;
    case GL_EQUAL: pass = z == d; break;
    case GL_GREATER: pass = z > d; break;
    case GL_GEQUAL: pass = z >= d; break;
    case GL_NOTEQUAL: pass = z != d; break;
    case GL_ALWAYS: pass = true; break;
    // GL_NEVER and unknown functions end here and the pixel fails.
    default: break;
  }
  if (pass && (record.rmmf & RMMF_DEPTH_MASK) != 0) *at = (*at & ~kDepthBits) | z;
  return pass;
}

// The fragment stage of one set bitmap pixel at window (x, y).
void bitmapFragment(DsmPrivateContext& record, DsmPixelWalk& walk, bool simple, INT x, INT y) {
  DsmFragment& f = *walk.fragment;
  f.x = x;
  f.y = y;
  if ((record.remf & (REMF_TEXTURE_1D | REMF_TEXTURE_2D)) != 0) dsmRasterTextureEnv(record, f, walk.flags);
  if ((record.remf & REMF_FOG) != 0) dsmFragmentFog(record, f);
  if (!simple && (record.remf & REMF_ALPHA_TEST) != 0) {
    dsmFragmentAlphaTest(record, f);
    if ((f.flags & DSM_FRAGMENT_ALPHA_PASSED) == 0) return;
  }
  if (!simple && (record.remf & REMF_STENCIL_TEST) != 0 && f.stencilPtr != nullptr) {
    dsmFragmentStencilTest(record, f);
    if ((f.flags & DSM_FRAGMENT_STENCIL_PASSED) == 0) return;
  }
  if ((record.remf & REMF_DEPTH_TEST) != 0 && !depthTestPixel(record, walk)) return;
  if (record.colorBufferCount == 0 || record.colorBuffers[0] == nullptr) return;
  const std::int64_t offset = std::int64_t{x} * record.pixelBytesFb + std::int64_t{y} * record.framePitch;
  f.pixelOffset = static_cast<DWORD>(offset);
  // For a simple write the fragment operations are given the pixel's address in the first colour
  // buffer; otherwise only the offset set above is passed on.
  if ((record.rmmf & RMMF_FB_SIMPLE_WRITE) != 0) {
    f.pixel = static_cast<BYTE*>(record.colorBuffers[0]) + offset;
    dsmRunFragmentOps(record, true);
  } else {
    dsmRunFragmentOps(record, false);
  }
}

// Shared body of both bitmap entries. It sets up one walk, then handles each clip rectangle
// separately, and returns 1 even when there is no context or nothing is visible.
INT bitmapStage(DsmPixelImage* in, DsmPixelImage* out, bool simple) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr || record->glPixelStore == nullptr) return 1;
  DsmPixelWalk walk{};
  dsmSetupBitmapFragment(*record, *context->ogl, *in, walk);
  DsmFragment& f = record->fragment;
  walk.fragment = &f;
  f.values = walk.values;
  const bool fragmentStage = (record->pixelPathFlags & PIXEL_STAGE_FRAGMENT) != 0;
  // The texture sample and fog factor belong to the raster position, so they are worked out once
  // here and serve all pixels of the bitmap.
  if (fragmentStage) {
    if (!simple && (record->remf & (REMF_TEXTURE_1D | REMF_TEXTURE_2D)) != 0) dsmSampleRasterTexture(*record, walk);
    if (!simple && (record->remf & REMF_FOG) != 0) {
      walk.values[DSM_SPAN_FOG] = context->diPublic->rasterPosFogFactor != nullptr
                                      ? context->diPublic->rasterPosFogFactor()
                                      : 1.0f;
      dsmFragmentFogFactor(*record, f);
    }
  }
  static constexpr INT kNoClip[4] = {0, 0, 2048, 2048};
  const INT count = record->clipRects != nullptr ? record->clipRectCount : 1;
  for (INT k = count - 1; k >= 0; --k) {
    // Clipping and bit reading change the walk, so each rectangle starts from a fresh copy.
    DsmPixelWalk w = walk;
    // Each clip rectangle within the window: rows and pixels past its
    // edges are neither sent nor written.
    const INT* clip = record->clipRects != nullptr ? record->clipRects + 4 * k : kNoClip;
    const INT rect[4] = {std::max<INT>(clip[0], 0), std::max<INT>(clip[1], 0),
                         std::min<INT>(clip[2], record->windowWidth), std::min<INT>(clip[3], record->windowHeight)};
    // A rectangle that misses the bitmap or the window is skipped, and the remaining ones are
    // still drawn.
    if (_qlTalvorDSM_clipFragmentRect(&w, rect) != 0) continue;
    for (INT row = 0; row < w.height; ++row) {
      w.source = w.rowStart;
      const INT bitStart = w.bitIndex;
      const INT y = w.y + row;
      if (!fragmentStage) {
        // The row goes out in pieces the row buffer holds.
        const bool lsbFirst = record->glPixelStore->unpack.lsbFirst != 0;
        auto* start = static_cast<BYTE*>(out->data);
        // The output image must hold DSM_BITMAP_ROW_BITS bits, since it is refilled for each
        // piece. The bit position is recounted from the row's start every time, so a piece may
        // begin in the middle of a source byte.
        for (INT done = 0; done < w.width; done += DSM_BITMAP_ROW_BITS) {
          const INT n = std::min<INT>(w.width - done, DSM_BITMAP_ROW_BITS);
          const std::int64_t bit = (7 - w.bitIndex) + std::int64_t{done};
          unpackRowBits(w.rowStart + bit / 8, static_cast<INT>(7 - bit % 8), n, lsbFirst, start);
          dsmEmitBitmapRows(*record, start, n, 1, w.x + done, y);
        }
      } else {
        for (INT i = 0; i < w.width; ++i) {
          if (_qlTalvorDSM_bitmapBit(&w) != 0) bitmapFragment(*record, w, simple, w.x + i, y);
        }
      }
      w.rowStart += w.sourceRowBytes;
      // Reading a row pixel by pixel moves bitIndex, and the next row must begin at the same bit
      // as this one.
      w.bitIndex = bitStart;
    }
  }
  return 1;
}

}  // namespace

INT _qlDSM_bitmapRasterizer(DsmPixelImage* in, DsmPixelImage* out) { return bitmapStage(in, out, false); }
INT _qlDSM_bitmapSimpleRasterizer(DsmPixelImage* in, DsmPixelImage* out) { return bitmapStage(in, out, true); }

// Fetches, transfers and packs in a single pass, doing just the parts whose letters are set.
// Without the fetch letter the input is an earlier image, and without the pack letter the output
// is an image stored through dsmStorePixel.
INT _qlDSM_readPixelRasterizer(DsmPixelImage* in, DsmPixelImage* out) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || record->glPixelStore == nullptr) return 1;
  const DWORD letters = record->pixelPathFlags & PIXEL_STAGE_LETTERS;
  const bool get = (letters & PIXEL_STAGE_GET) != 0;
  const bool transfer = (letters & PIXEL_STAGE_TRANSFER) != 0 && record->glPixelTransfer != nullptr &&
                        record->glPixelMaps != nullptr;
  const bool pack = (letters & PIXEL_STAGE_PACK) != 0;
  const PixelStoreBlock& store = record->glPixelStore->pack;
  // Where the pixels come from: the frame-buffer rectangle (a surface of
  // the layout, or the depth-and-stencil words) or an image of an earlier
  // stage.
  const GLenum what = out->format;
  DsmPixelWalk geometry{};
  DsmPixelImage layoutImage = *in;
  layoutImage.format = record->pixelLayout;
  // Depth and stencil are read from 32-bit words. For colours the layout's negative size is
  // negated to give a positive step.
  const INT fbBytes = what == GL_DEPTH_COMPONENT || what == GL_STENCIL_INDEX
                          ? 4
                          : -_qlTalvorDSM_pixelGeometry(&geometry, &layoutImage);
  const INT sourceBytes = get ? fbBytes : std::max(in->pixelBytes, 1);
  const std::int64_t sourcePitch = in->rowBytes > 0 ? in->rowBytes : std::int64_t{record->framePitch};
  // A fetch without an address of its own reads the first colour buffer.
  const BYTE* base = static_cast<const BYTE*>(get && in->data == nullptr ? record->colorBuffers[0] : in->data);
  if (base == nullptr) return 1;
  INT outBytes = out->pixelBytes;
  std::int64_t outPitch = out->rowBytes;
  BYTE* outBase = static_cast<BYTE*>(out->data);
  if (pack) {
    DsmPixelWalk w{};
    const INT bytes = _qlTalvorDSM_pixelGeometry(&w, out);
    // Packing ignores the output image's own sizes and derives them from the client's format, type
    // and pack settings. A bitmap gets a pixel size of 0 because its pixels are addressed by bit.
    outBytes = out->type == GL_BITMAP ? 0 : bytes;
    outPitch = dsmStoreRowBytes(store, out->width, outBytes, out->type == GL_BITMAP);
    outBase += std::int64_t{std::max(store.skipRows, 0)} * outPitch;
    // Skipped pixels of a bitmap are bits and cannot be added to a byte address, so they are
    // counted in with the pixel number further down.
    if (out->type != GL_BITMAP) outBase += std::int64_t{std::max(store.skipPixels, 0)} * outBytes;
  }
  float scale[4];
  storeScale(what, outBytes, scale);
  // Colour formats of bytes or floats are packed here directly.
  const ChannelOrder order = channelOrder(out->format);
  const bool floats = out->type == GL_FLOAT;
  const bool plain = pack && order.count != 0 && (floats || out->type == GL_UNSIGNED_BYTE);
  for (GLint row = 0; row < in->height; ++row) {
    // A fetch addresses the whole surface and needs the rectangle's window position; an
    // intermediate image starts at its own first pixel.
    const std::int64_t y = get ? std::int64_t{in->y} + row : row;
    const std::int64_t x0 = get ? in->x : 0;
    const BYTE* from = base + y * sourcePitch + x0 * sourceBytes;
    BYTE* to = outBase + std::int64_t{row} * outPitch;
    for (GLint i = 0; i < in->width; ++i, from += sourceBytes) {
      // The defaults matter for index, stencil and depth sources, which set the first element at
      // most.
      float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      std::uint32_t depth = 0;  // the depth buffer's value
      if (get) {
        if (what == GL_STENCIL_INDEX) {
          // The stencil byte holds the buffer's bits and others besides.
          color[0] = static_cast<float>(load(from, 4) & 0xFF & record->stencilMax);
        } else if (what == GL_DEPTH_COMPONENT) {
          // Above the stencil byte.
          depth = load(from, 4) >> 8;
        } else {
          dsmUnpackPixel(*record, record->pixelLayout, from, color);
        }
      } else {
        // An earlier stage's pixel: 8-bit channels, red first.
        for (int c = 0; c < std::min(sourceBytes, 4); ++c) color[c] = static_cast<float>(from[c]) / 255.0f;
        depth = qlDepthOfWindowZ(color[0]);
      }
      // Depth is scaled and biased as the integer value, because the depth pack and store below
      // take it from there and not from the colour.
      if (transfer && what == GL_DEPTH_COMPONENT) {
        const float* sb = record->glPixelTransfer->transferScaleBias;
        depth = qlDepthScaledBiased(depth, sb[QL_DEPTH_SCALE], sb[QL_DEPTH_BIAS]);
      } else if (transfer) {
        dsmTransferScaleBias(*record->glPixelTransfer, what, color);
        dsmTransferMaps(*record, *record->glPixelTransfer, *record->glPixelMaps, what, color);
      }
      if (pack) {
        if (what == GL_DEPTH_COMPONENT) {
          packDepth(depth, out->type, to + std::int64_t{i} * outBytes);
        } else if (out->type == GL_BITMAP) {
          // With 3 skipped pixels, pixel 6 is bit 9: byte 1, mask 0x40, or 0x02 when the lowest
          // bit comes first. Only that bit changes, so the client's neighbouring pixels are kept,
          // and the lowest bit of the index decides its value.
          const std::int64_t bit = std::int64_t{std::max(store.skipPixels, 0)} + i;
          const BYTE mask = static_cast<BYTE>(store.lsbFirst != 0 ? 1u << (bit & 7) : 0x80u >> (bit & 7));
          BYTE& byte = to[bit / 8];
          byte = (qlSaturatingInt64(color[0]) & 1) != 0 ? static_cast<BYTE>(byte | mask) : static_cast<BYTE>(byte & ~mask);
        } else if (plain) {
          BYTE* at = to + std::int64_t{i} * outBytes;
          for (int k = 0; k < order.count; ++k) {
            const float c = unit(color[order.channel[k]]);
            if (floats) {
              std::memcpy(at + 4 * k, &c, 4);
            } else {
              at[k] = static_cast<BYTE>(c * 255.0f + 0.5f);
            }
          }
        } else {
          dsmPackPixel(color, out->format, out->type, to + std::int64_t{i} * outBytes);
        }
      } else {
        float scaled[4];
        // The half rounds scaled channels, as the store truncates: 0.5 becomes 128 at scale 255,
        // and full red in a one-byte pixel becomes 7.5 and is stored as 7. Values with scale 1,
        // such as indices, get no half and pass unchanged.
        for (int c = 0; c < 4; ++c) scaled[c] = color[c] * scale[c] + (scale[c] > 1.0f ? 0.5f : 0.0f);
        // The depth returns to the upper 24 bits of its word, with the stencil byte zero. A 24-bit
        // value shifted by eight still fits a float exactly, so the trip through the float
        // argument loses nothing.
        dsmStorePixel(scaled, static_cast<float>(depth << 8), *out, to + std::int64_t{i} * outBytes);
      }
    }
  }
  return 1;
}
