// The converter table, generated from one template per block over the
// format rows and the type columns.
#include "pixel_converters.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "saturating_int.h"

namespace qlkx {
namespace {

// The client types by column.
template <int Column>
struct ColumnType;
template <> struct ColumnType<0> { using T = std::int8_t; };
template <> struct ColumnType<1> { using T = std::uint8_t; };
template <> struct ColumnType<2> { using T = std::int16_t; };
template <> struct ColumnType<3> { using T = std::uint16_t; };
template <> struct ColumnType<4> { using T = std::int32_t; };
template <> struct ColumnType<5> { using T = std::uint32_t; };
template <> struct ColumnType<6> { using T = float; };
template <int Column>
using TypeOf = typename ColumnType<Column>::T;

enum Col : int { kByte, kUnsignedByte, kShort, kUnsignedShort, kInt, kUnsignedInt, kFloat };

// Factors of the float conversions: the floats nearest 1/255, 1/16,777,215,
// 1/127, 1/32,767 and 1/65,535, and 2^-31, 2^-32.
constexpr double kInv255 = std::bit_cast<float>(0x3B808081u);
constexpr double kInv24 = std::bit_cast<float>(0x33800001u);
constexpr double kInv127 = std::bit_cast<float>(0x3C010204u);
constexpr double kInv32767 = std::bit_cast<float>(0x38000100u);
constexpr double kInv65535 = std::bit_cast<float>(0x37800080u);
constexpr double kInv2p31 = 0x1p-31;
constexpr double kInv2p32 = 0x1p-32;

template <typename T>
inline T load(const std::byte* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
template <typename T>
inline void store(std::byte* at, T v) {
  std::memcpy(at, &v, sizeof v);
}

// What a component of a row is: a colour channel, luminance, or the word.
enum class Ch : std::uint8_t { R, G, B, A, L, Word };
struct PackRow {
  int components;
  Ch c[4];
};
constexpr PackRow kPackRows[kFormatRows] = {
    {4, {Ch::R, Ch::G, Ch::B, Ch::A}}, {4, {Ch::B, Ch::G, Ch::R, Ch::A}}, {3, {Ch::R, Ch::G, Ch::B}},
    {3, {Ch::B, Ch::G, Ch::R}},        {2, {Ch::L, Ch::A}},               {1, {Ch::L}},
    {1, {Ch::R}},                      {1, {Ch::G}},                      {1, {Ch::B}},
    {1, {Ch::A}},                      {1, {Ch::Word}},                   {1, {Ch::Word}},
};

// ---- Pack: span to client ----

// An 8-bit channel (narrow) or a 24-bit one (wide) as the column's type.
template <int Column>
inline TypeOf<Column> narrowChannel(std::uint32_t c) {
  using T = TypeOf<Column>;
  if constexpr (Column == kByte) return static_cast<T>(c >> 1);
  if constexpr (Column == kUnsignedByte) return static_cast<T>(c);
  if constexpr (Column == kShort) return static_cast<T>(c << 7 | c >> 1);
  if constexpr (Column == kUnsignedShort) return static_cast<T>(c * 257);
  if constexpr (Column == kInt) return static_cast<T>(c * 0x808080 | c >> 1);
  if constexpr (Column == kUnsignedInt) return static_cast<T>(c * 0x01010101u);
  if constexpr (Column == kFloat) return static_cast<float>(c * kInv255);
}

template <int Column>
inline TypeOf<Column> wideChannel(std::uint32_t c) {
  using T = TypeOf<Column>;
  if constexpr (Column == kByte) return static_cast<T>(c >> 17);
  if constexpr (Column == kUnsignedByte) return static_cast<T>(c >> 16);
  if constexpr (Column == kShort) return static_cast<T>(c >> 9);
  if constexpr (Column == kUnsignedShort) return static_cast<T>(c >> 8);
  if constexpr (Column == kInt) return static_cast<T>(c << 7 | c >> 17);
  if constexpr (Column == kUnsignedInt) return static_cast<T>(c << 8 | c >> 16);
  if constexpr (Column == kFloat) return static_cast<float>(c * kInv24);
}

// The index and stencil word, and the depth word (1.0 = 2^32).
template <int Column>
inline TypeOf<Column> indexValue(std::uint32_t v) {
  using T = TypeOf<Column>;
  if constexpr (Column == kByte) return static_cast<T>(v & 0x7F);
  if constexpr (Column == kUnsignedByte) return static_cast<T>(v);
  if constexpr (Column == kShort) return static_cast<T>(v & 0x7FFF);
  if constexpr (Column == kUnsignedShort) return static_cast<T>(v);
  if constexpr (Column == kInt) return static_cast<T>(v & 0x7FFFFFFF);
  if constexpr (Column == kUnsignedInt) return v;
  if constexpr (Column == kFloat) return static_cast<float>(v);
}

template <int Column>
inline TypeOf<Column> depthValue(std::uint32_t d) {
  using T = TypeOf<Column>;
  if constexpr (Column == kByte) return static_cast<T>(d >> 25);
  if constexpr (Column == kUnsignedByte) return static_cast<T>(d >> 24);
  if constexpr (Column == kShort) return static_cast<T>(d >> 17);
  if constexpr (Column == kUnsignedShort) return static_cast<T>(d >> 16);
  if constexpr (Column == kInt) return static_cast<T>(d >> 1);
  if constexpr (Column == kUnsignedInt) return d;
  if constexpr (Column == kFloat) return static_cast<float>(d * kInv2p32);
}

// One word a pixel: the index and depth rows of both pack blocks.
template <int Row, int Column>
void packWord(const void* from, void* to, std::uint32_t count) {
  const auto* span = static_cast<const std::uint32_t*>(from);
  auto* out = static_cast<std::byte*>(to);
  using T = TypeOf<Column>;
  for (std::uint32_t i = 0; i < count; ++i, out += sizeof(T)) {
    if constexpr (Row == kRowIndex) {
      store(out, indexValue<Column>(span[i]));
    } else {
      store(out, depthValue<Column>(span[i]));
    }
  }
}

template <int Row, int Column>
void packNarrow(const void* from, void* to, std::uint32_t count) {
  constexpr PackRow row = kPackRows[Row];
  using T = TypeOf<Column>;
  const auto* span = static_cast<const std::uint32_t*>(from);
  auto* out = static_cast<std::byte*>(to);
  if constexpr (Row == 0 && Column == kUnsignedByte) {
    // The narrow word is the client's pixel.
    std::memcpy(out, span, std::size_t{count} * 4);
  } else {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t w = span[i];
      const std::uint32_t r = w & 0xFF;
      const std::uint32_t g = w >> 8 & 0xFF;
      const std::uint32_t b = w >> 16 & 0xFF;
      const std::uint32_t a = w >> 24;
      const std::uint32_t channels[] = {r, g, b, a, std::min<std::uint32_t>(r + g + b, 255)};
      for (int k = 0; k < row.components; ++k, out += sizeof(T)) {
        store(out, narrowChannel<Column>(channels[static_cast<int>(row.c[k])]));
      }
    }
  }
}

template <int Row, int Column>
void packWide(const void* from, void* to, std::uint32_t count) {
  constexpr PackRow row = kPackRows[Row];
  using T = TypeOf<Column>;
  const auto* span = static_cast<const std::uint32_t*>(from);
  auto* out = static_cast<std::byte*>(to);
  for (std::uint32_t i = 0; i < count; ++i, span += 4) {
    const std::uint32_t channels[] = {span[0], span[1], span[2], span[3],
                                      std::min<std::uint32_t>(span[0] + span[1] + span[2], 0xFFFFFF)};
    for (int k = 0; k < row.components; ++k, out += sizeof(T)) {
      store(out, wideChannel<Column>(channels[static_cast<int>(row.c[k])]));
    }
  }
}

// ---- Unpack: client to span ----

// Where each channel of a row comes from: a component, zero, or full.
inline constexpr int kZero = -1;
inline constexpr int kFull = -2;
struct UnpackRow {
  int components;
  int from[4];  // red, green, blue, alpha
};
constexpr UnpackRow kUnpackRows[kFormatRows] = {
    {4, {0, 1, 2, 3}},         {4, {2, 1, 0, 3}},         {3, {0, 1, 2, kFull}},         {3, {2, 1, 0, kFull}},
    {2, {0, 0, 0, 1}},         {1, {0, 0, 0, kFull}},     {1, {0, kZero, kZero, kFull}}, {1, {kZero, 0, kZero, kFull}},
    {1, {kZero, kZero, 0, kFull}}, {1, {kZero, kZero, kZero, 0}}, {1, {}},                  {1, {}},
};

// A client component as an 8-bit channel, and as a float.
template <int Column>
inline std::uint32_t plainChannel(TypeOf<Column> c) {
  if constexpr (Column == kByte) return c < 0 ? 0 : static_cast<std::uint32_t>(c << 1 | c >> 6);
  if constexpr (Column == kUnsignedByte) return c;
  if constexpr (Column == kShort) return c < 0 ? 0 : static_cast<std::uint32_t>(c >> 7);
  if constexpr (Column == kUnsignedShort) return static_cast<std::uint32_t>(c >> 8);
  if constexpr (Column == kInt) return c < 0 ? 0 : static_cast<std::uint32_t>(c >> 23);
  if constexpr (Column == kUnsignedInt) return c >> 24;
  if constexpr (Column == kFloat) {
    if (!(c >= 0.0f)) return 0;
    if (c > 1.0f) return 255;
    return static_cast<std::uint32_t>(static_cast<double>(c) * 255.0 + 0.5);
  }
}

template <int Column>
inline float floatChannel(TypeOf<Column> c) {
  if constexpr (Column == kByte) return static_cast<float>(c * kInv127);
  if constexpr (Column == kUnsignedByte) return static_cast<float>(c * kInv255);
  if constexpr (Column == kShort) return static_cast<float>(c * kInv32767);
  if constexpr (Column == kUnsignedShort) return static_cast<float>(c * kInv65535);
  if constexpr (Column == kInt) return static_cast<float>(c * kInv2p31);
  if constexpr (Column == kUnsignedInt) return static_cast<float>(c * kInv2p32);
  if constexpr (Column == kFloat) return c;
}

// The index word of a component (both unpack blocks).
template <int Column>
inline std::uint32_t unpackIndex(TypeOf<Column> c) {
  if constexpr (Column == kByte) return c < 0 ? 0 : static_cast<std::uint32_t>(c);
  if constexpr (Column == kShort) return static_cast<std::uint16_t>(c);
  if constexpr (Column == kInt) return static_cast<std::uint32_t>(c);
  if constexpr (Column == kFloat) return qlSaturatingUint32(static_cast<double>(c) + 0.5);
  if constexpr (Column == kUnsignedByte || Column == kUnsignedShort || Column == kUnsignedInt) return c;
}

// The 32-bit depth word of a component (1.0 = 2^32 - 1; FLOAT 24 bits in
// bits 31-8).
template <int Column>
inline std::uint32_t unpackDepth(TypeOf<Column> c) {
  if constexpr (Column == kByte) return c < 0 ? 0 : static_cast<std::uint32_t>(c) * 0x02040810u;
  if constexpr (Column == kUnsignedByte) return c * 0x01010101u;
  if constexpr (Column == kShort) {
    return c < 0 ? 0 : static_cast<std::uint32_t>(c) << 17 | static_cast<std::uint32_t>(c) << 2;
  }
  if constexpr (Column == kUnsignedShort) return c * 0x00010001u;
  if constexpr (Column == kInt) return c < 0 ? 0 : static_cast<std::uint32_t>(c) << 1;
  if constexpr (Column == kUnsignedInt) return c;
  if constexpr (Column == kFloat) {
    if (!(c >= 0.0f)) return 0;
    if (c > 1.0f) return 0xFFFFFFu << 8;
    return static_cast<std::uint32_t>(static_cast<double>(c) * 16777215.0 + 0.5) << 8;
  }
}

template <int Row, int Column>
void unpackWord(const void* from, void* to, std::uint32_t count) {
  using T = TypeOf<Column>;
  const auto* in = static_cast<const std::byte*>(from);
  auto* span = static_cast<std::uint32_t*>(to);
  for (std::uint32_t i = 0; i < count; ++i, in += sizeof(T)) {
    if constexpr (Row == kRowIndex) {
      span[i] = unpackIndex<Column>(load<T>(in));
    } else {
      span[i] = unpackDepth<Column>(load<T>(in));
    }
  }
}

template <int Row, int Column>
void unpackPlain(const void* from, void* to, std::uint32_t count) {
  constexpr UnpackRow row = kUnpackRows[Row];
  using T = TypeOf<Column>;
  const auto* in = static_cast<const std::byte*>(from);
  auto* span = static_cast<std::uint32_t*>(to);
  if constexpr (Row == 0 && Column == kUnsignedByte) {
    // The client's pixel is the span word.
    std::memcpy(span, in, std::size_t{count} * 4);
  } else {
    for (std::uint32_t i = 0; i < count; ++i, in += row.components * sizeof(T)) {
      std::uint32_t c[4];
      for (int k = 0; k < row.components; ++k) c[k] = plainChannel<Column>(load<T>(in + k * sizeof(T)));
      std::uint32_t word = 0;
      for (int ch = 0; ch < 4; ++ch) {
        const int f = row.from[ch];
        const std::uint32_t v = f >= 0 ? c[f] : f == kFull ? 255 : 0;
        word |= v << (8 * ch);
      }
      span[i] = word;
    }
  }
}

template <int Row, int Column>
void unpackFloat(const void* from, void* to, std::uint32_t count) {
  constexpr UnpackRow row = kUnpackRows[Row];
  using T = TypeOf<Column>;
  const auto* in = static_cast<const std::byte*>(from);
  auto* span = static_cast<float*>(to);
  for (std::uint32_t i = 0; i < count; ++i, in += row.components * sizeof(T), span += 4) {
    float c[4];
    for (int k = 0; k < row.components; ++k) c[k] = floatChannel<Column>(load<T>(in + k * sizeof(T)));
    for (int ch = 0; ch < 4; ++ch) {
      const int f = row.from[ch];
      span[ch] = f >= 0 ? c[f] : f == kFull ? 1.0f : 0.0f;
    }
  }
}

template <int Column>
void unpackDepthFloat(const void* from, void* to, std::uint32_t count) {
  using T = TypeOf<Column>;
  const auto* in = static_cast<const std::byte*>(from);
  auto* span = static_cast<float*>(to);
  for (std::uint32_t i = 0; i < count; ++i, in += sizeof(T)) span[i] = floatChannel<Column>(load<T>(in));
}

// ---- Byte cells four or sixteen pixels at a time ----
//
// The unsigned-byte cells of the colour rows that are byte moves (BGRA,
// RGB, LUMINANCE) take whole vectors of pixels and leave the last few
// pixels to the generic loop: the luminance unpack with SSE2, the x86-64
// baseline; the others with SSSE3, checked once at run time (without it
// the generic loop takes every pixel). Nothing is read or written beyond
// the pixels of the call.

constexpr std::uint32_t kVectorPixels = 4;

inline __m128i loadVector(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
inline void storeVector(void* at, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(at), v); }

// Sixteen luminance bytes into sixteen span words (grey, alpha 255).
std::uint32_t unpackLuminanceBytes(const std::byte* in, std::uint32_t* span, std::uint32_t count) {
  const __m128i colour = _mm_set1_epi32(0xFFFFFF);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  auto widen = [&](__m128i pairs) {
    return _mm_or_si128(_mm_and_si128(pairs, colour), alpha);
  };
  std::uint32_t i = 0;
  for (; i + 4 * kVectorPixels <= count; i += 4 * kVectorPixels) {
    const __m128i x = loadVector(in + i);
    const __m128i lo = _mm_unpacklo_epi8(x, x);
    const __m128i hi = _mm_unpackhi_epi8(x, x);
    storeVector(span + i, widen(_mm_unpacklo_epi16(lo, lo)));
    storeVector(span + i + 4, widen(_mm_unpackhi_epi16(lo, lo)));
    storeVector(span + i + 8, widen(_mm_unpacklo_epi16(hi, hi)));
    storeVector(span + i + 12, widen(_mm_unpackhi_epi16(hi, hi)));
  }
  return i;
}

bool hasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3") != 0;
  return has;
}

#define QL_SSSE3 __attribute__((target("ssse3")))

QL_SSSE3 std::uint32_t swapRedBlueWordsSsse3(const void* from, void* to, std::uint32_t count) {
  const auto* in = static_cast<const std::byte*>(from);
  auto* out = static_cast<std::byte*>(to);
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  std::uint32_t i = 0;
  for (; i + 2 * kVectorPixels <= count; i += 2 * kVectorPixels) {
    const __m128i a = loadVector(in + 4 * i);
    const __m128i b = loadVector(in + 4 * i + 16);
    storeVector(out + 4 * i, _mm_shuffle_epi8(a, order));
    storeVector(out + 4 * i + 16, _mm_shuffle_epi8(b, order));
  }
  for (; i + kVectorPixels <= count; i += kVectorPixels) storeVector(out + 4 * i, _mm_shuffle_epi8(loadVector(in + 4 * i), order));
  return i;
}

QL_SSSE3 std::uint32_t packRgbBytesSsse3(const std::uint32_t* span, std::byte* out, std::uint32_t count) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  std::uint32_t i = 0;
  // A whole vector is stored while two more pixels follow (its last four
  // bytes are the next group's, written again after).
  for (; i + kVectorPixels + 2 <= count; i += kVectorPixels) {
    storeVector(out + 3 * i, _mm_shuffle_epi8(loadVector(span + i), order));
  }
  return i;
}

QL_SSSE3 std::uint32_t unpackRgbBytesSsse3(const std::byte* in, std::uint32_t* span, std::uint32_t count) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::uint32_t i = 0;
  for (; i + kVectorPixels + 2 <= count; i += kVectorPixels) {
    storeVector(span + i, _mm_or_si128(_mm_shuffle_epi8(loadVector(in + 3 * i), order), alpha));
  }
  return i;
}

// Red + green and blue in 16-bit halves, then their sum in 32 bits.
QL_SSSE3 inline __m128i luminanceSum(__m128i v) {
  return _mm_madd_epi16(_mm_maddubs_epi16(v, _mm_set1_epi32(0x00010101)), _mm_set1_epi16(1));
}

QL_SSSE3 std::uint32_t packLuminanceBytesSsse3(const std::uint32_t* span, std::byte* out, std::uint32_t count) {
  std::uint32_t i = 0;
  for (; i + 4 * kVectorPixels <= count; i += 4 * kVectorPixels) {
    const __m128i a = _mm_packs_epi32(luminanceSum(loadVector(span + i)), luminanceSum(loadVector(span + i + 4)));
    const __m128i b = _mm_packs_epi32(luminanceSum(loadVector(span + i + 8)), luminanceSum(loadVector(span + i + 12)));
    storeVector(out + i, _mm_packus_epi16(a, b));
  }
  return i;
}

// The vector part of a cell, or 0 pixels where the cell has none.
template <int Block, int Row, int Column>
inline std::uint32_t vectorPart(const void* from, void* to, std::uint32_t count) {
  if constexpr (Column != kUnsignedByte) {
    return 0;
  } else if constexpr (Row == 1) {
    return hasSsse3() ? swapRedBlueWordsSsse3(from, to, count) : 0;
  } else if constexpr (Block == kPackNarrow && Row == 2) {
    const auto* span = static_cast<const std::uint32_t*>(from);
    auto* out = static_cast<std::byte*>(to);
    return hasSsse3() ? packRgbBytesSsse3(span, out, count) : 0;
  } else if constexpr (Block == kUnpackPlain && Row == 2) {
    const auto* in = static_cast<const std::byte*>(from);
    auto* span = static_cast<std::uint32_t*>(to);
    return hasSsse3() ? unpackRgbBytesSsse3(in, span, count) : 0;
  } else if constexpr (Block == kPackNarrow && Row == 5) {
    const auto* span = static_cast<const std::uint32_t*>(from);
    auto* out = static_cast<std::byte*>(to);
    return hasSsse3() ? packLuminanceBytesSsse3(span, out, count) : 0;
  } else if constexpr (Block == kUnpackPlain && Row == 5) {
    return unpackLuminanceBytes(static_cast<const std::byte*>(from), static_cast<std::uint32_t*>(to), count);
  } else {
    return 0;
  }
}

// A cell: its vector part, then the generic loop over what is left.
template <int Block, int Row, int Column, PixelConverter Generic>
void withVectors(const void* from, void* to, std::uint32_t count) {
  const std::uint32_t done = vectorPart<Block, Row, Column>(from, to, count);
  constexpr std::size_t kFromBytes = Block == kPackNarrow ? 4 : Row == 1 ? 4 : Row == 2 ? 3 : 1;
  constexpr std::size_t kToBytes = Block == kPackNarrow ? (Row == 1 ? 4 : Row == 2 ? 3 : 1) : 4;
  Generic(static_cast<const std::byte*>(from) + done * kFromBytes, static_cast<std::byte*>(to) + done * kToBytes,
          count - done);
}

// ---- The table ----

template <int Block, int Row, int Column>
constexpr PixelConverter cell() {
  if constexpr (Row == kRowIndex || (Row == kRowDepth && Block < kUnpackPlain)) {
    if constexpr (Block < kUnpackPlain) return packWord<Row, Column>;
    return unpackWord<Row, Column>;
  } else if constexpr (Column == kUnsignedByte && (Row == 1 || Row == 2 || Row == 5) &&
                       (Block == kPackNarrow || Block == kUnpackPlain)) {
    if constexpr (Block == kPackNarrow) return withVectors<Block, Row, Column, packNarrow<Row, Column>>;
    return withVectors<Block, Row, Column, unpackPlain<Row, Column>>;
  } else if constexpr (Block == kPackNarrow) {
    return packNarrow<Row, Column>;
  } else if constexpr (Block == kPackWide) {
    return packWide<Row, Column>;
  } else if constexpr (Row == kRowDepth && Block == kUnpackPlain) {
    return unpackWord<Row, Column>;
  } else if constexpr (Row == kRowDepth) {
    return unpackDepthFloat<Column>;
  } else if constexpr (Block == kUnpackPlain) {
    return unpackPlain<Row, Column>;
  } else {
    return unpackFloat<Row, Column>;
  }
}

template <std::size_t... I>
constexpr std::array<PixelConverter, kConverterCells> makeTable(std::index_sequence<I...>) {
  constexpr int kPerBlock = kFormatRows * kTypeColumns;
  return {cell<static_cast<int>(I) / kPerBlock, static_cast<int>(I) % kPerBlock / kTypeColumns,
               static_cast<int>(I) % kTypeColumns>()...};
}

struct EnumRow {
  GLenum value;
  int index;
};
constexpr EnumRow kFormatRowsOf[] = {
    {GL_RGBA, 0},      {GL_BGRA_EXT, 1}, {GL_RGB, 2},   {GL_BGR_EXT, 3},         {GL_LUMINANCE_ALPHA, 4},
    {GL_LUMINANCE, 5}, {GL_RED, 6},      {GL_GREEN, 7}, {GL_BLUE, 8},            {GL_ALPHA, 9},
    {GL_COLOR_INDEX, 10}, {GL_STENCIL_INDEX, 10}, {GL_DEPTH_COMPONENT, 11},
};
constexpr EnumRow kTypeColumnsOf[] = {
    {GL_BYTE, kByte}, {GL_UNSIGNED_BYTE, kUnsignedByte}, {GL_SHORT, kShort}, {GL_UNSIGNED_SHORT, kUnsignedShort},
    {GL_INT, kInt},   {GL_UNSIGNED_INT, kUnsignedInt},   {GL_FLOAT, kFloat},
};

template <std::size_t N>
int lookUp(const EnumRow (&rows)[N], GLenum value) {
  for (const EnumRow& row : rows) {
    if (row.value == value) return row.index;
  }
  return -1;
}

}  // namespace

const std::array<PixelConverter, kConverterCells> PixelConverterTable =
    makeTable(std::make_index_sequence<kConverterCells>{});

int OglFormatRow(GLenum format) { return lookUp(kFormatRowsOf, format); }
int OglTypeColumn(GLenum type) { return lookUp(kTypeColumnsOf, type); }

void OglSwapBytes16(const void* from, void* to, std::uint32_t elements) {
  const auto* in = static_cast<const std::byte*>(from);
  auto* out = static_cast<std::byte*>(to);
  for (std::uint32_t i = 0; i < elements; ++i) store(out + 2 * i, __builtin_bswap16(load<std::uint16_t>(in + 2 * i)));
}

void OglSwapBytes32(const void* from, void* to, std::uint32_t elements) {
  const auto* in = static_cast<const std::byte*>(from);
  auto* out = static_cast<std::byte*>(to);
  for (std::uint32_t i = 0; i < elements; ++i) store(out + 4 * i, __builtin_bswap32(load<std::uint32_t>(in + 4 * i)));
}

}  // namespace qlkx
