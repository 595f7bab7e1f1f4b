// The converter table, generated from one template per block over the
// format rows and the type columns.
#include "pixel_converters.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "depth_values.h"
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

// The index and stencil word.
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

// The depth word (the buffer's value in bits 31-8, the stencil byte
// below) as GL gives the buffer's value back.
template <int Column>
inline TypeOf<Column> depthValue(std::uint32_t d) {
  return qlDepthToClient<TypeOf<Column>>(d >> 8);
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
  if constexpr (Column == kFloat) return OglFloatToByte(c);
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

// The depth word of a component: the buffer's value in bits 31-8.
template <int Column>
inline std::uint32_t unpackDepth(TypeOf<Column> c) {
  return qlDepthFromClient(c) << 8;
}

// A depth component as the float GL makes of it: c / (2^b - 1), signed
// (2c + 1) / (2^b - 1); a float as it is.
template <int Column>
inline float depthFloat(TypeOf<Column> c) {
  using T = TypeOf<Column>;
  if constexpr (Column == kFloat) {
    return c;
  } else {
    constexpr double full = static_cast<double>(std::numeric_limits<std::make_unsigned_t<T>>::max());
    if constexpr (std::is_signed_v<T>) return static_cast<float>((2.0 * c + 1.0) / full);
    return static_cast<float>(c / full);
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
  for (std::uint32_t i = 0; i < count; ++i, in += sizeof(T)) span[i] = depthFloat<Column>(load<T>(in));
}

// ---- Byte cells and depth floats a vector at a time ----
//
// The unsigned-byte cells of the colour rows that are byte moves (BGRA,
// RGB, LUMINANCE) take whole vectors of pixels and leave the last few
// pixels to the generic loop: with AVX2 where the processor has it, then
// the luminance unpack with SSE2, the x86-64 baseline, and the others with
// SSSE3, each checked once at run time (without them the generic loop
// takes every pixel). The float depth cells of the plain blocks take AVX2
// or the generic loop; their values are the generic loop's to the bit.
// Nothing is read or written beyond the pixels of the call.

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

// The same with AVX2, where the processor has it: eight to thirty-two
// pixels a step.
#define QL_AVX2 __attribute__((target("avx2")))

QL_AVX2 inline __m256i loadVector256(const void* at) { return _mm256_loadu_si256(static_cast<const __m256i*>(at)); }
QL_AVX2 inline void storeVector256(void* at, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(at), v); }

QL_AVX2 std::uint32_t swapRedBlueWordsAvx2(const void* from, void* to, std::uint32_t count) {
  const auto* in = static_cast<const std::byte*>(from);
  auto* out = static_cast<std::byte*>(to);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                         10, 9, 8, 11, 14, 13, 12, 15);
  std::uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i a = loadVector256(in + 4 * i);
    const __m256i b = loadVector256(in + 4 * i + 32);
    storeVector256(out + 4 * i, _mm256_shuffle_epi8(a, order));
    storeVector256(out + 4 * i + 32, _mm256_shuffle_epi8(b, order));
  }
  return i;
}

// Eight span words into 24 bytes: each lane's twelve bytes, then the lanes
// joined. The store is 32 bytes wide, so three more pixels must follow.
QL_AVX2 std::uint32_t packRgbBytesAvx2(const std::uint32_t* span, std::byte* out, std::uint32_t count) {
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                         9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  std::uint32_t i = 0;
  for (; i + 16 + 3 <= count; i += 16) {
    const __m256i a = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(loadVector256(span + i), order), join);
    const __m256i b = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(loadVector256(span + i + 8), order), join);
    storeVector256(out + 3 * i, a);
    storeVector256(out + 3 * i + 24, b);
  }
  return i;
}

// 24 bytes into eight span words: the second lane starts at the 13th byte.
// The load is 32 bytes wide, so three more pixels must follow.
QL_AVX2 std::uint32_t unpackRgbBytesAvx2(const std::byte* in, std::uint32_t* span, std::uint32_t count) {
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1,
                                         6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  std::uint32_t i = 0;
  for (; i + 16 + 3 <= count; i += 16) {
    const __m256i a = _mm256_permutevar8x32_epi32(loadVector256(in + 3 * i), spread);
    const __m256i b = _mm256_permutevar8x32_epi32(loadVector256(in + 3 * i + 24), spread);
    storeVector256(span + i, _mm256_or_si256(_mm256_shuffle_epi8(a, order), alpha));
    storeVector256(span + i + 8, _mm256_or_si256(_mm256_shuffle_epi8(b, order), alpha));
  }
  return i;
}

QL_AVX2 inline __m256i luminanceSum256(__m256i v) {
  return _mm256_madd_epi16(_mm256_maddubs_epi16(v, _mm256_set1_epi32(0x00010101)), _mm256_set1_epi16(1));
}

// Thirty-two span words into thirty-two luminance bytes (the packs work per
// lane; the last step puts the four-byte groups back in order).
QL_AVX2 std::uint32_t packLuminanceBytesAvx2(const std::uint32_t* span, std::byte* out, std::uint32_t count) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::uint32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_packs_epi32(luminanceSum256(loadVector256(span + i)),
                                         luminanceSum256(loadVector256(span + i + 8)));
    const __m256i b = _mm256_packs_epi32(luminanceSum256(loadVector256(span + i + 16)),
                                         luminanceSum256(loadVector256(span + i + 24)));
    storeVector256(out + i, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
  }
  return i;
}

// Sixteen luminance bytes in both lanes into sixteen span words (grey,
// alpha 255): lane 0 takes bytes 0-3 (then 8-11), lane 1 bytes 4-7 (then
// 12-15).
QL_AVX2 std::uint32_t unpackLuminanceBytesAvx2(const std::byte* in, std::uint32_t* span, std::uint32_t count) {
  const __m256i first = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1, 4, 4, 4, -1, 5, 5, 5, -1,
                                         6, 6, 6, -1, 7, 7, 7, -1);
  const __m256i second = _mm256_setr_epi8(8, 8, 8, -1, 9, 9, 9, -1, 10, 10, 10, -1, 11, 11, 11, -1, 12, 12, 12, -1, 13,
                                          13, 13, -1, 14, 14, 14, -1, 15, 15, 15, -1);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  std::uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i x = _mm256_broadcastsi128_si256(loadVector(in + i));
    storeVector256(span + i, _mm256_or_si256(_mm256_shuffle_epi8(x, first), alpha));
    storeVector256(span + i + 8, _mm256_or_si256(_mm256_shuffle_epi8(x, second), alpha));
  }
  return i;
}

// The luminance cells once more with AVX-512 (byte and word forms), where
// the processor has it: sixty-four pixels a step, the whole span. The span
// words are read or written in whole cache lines: the pixels before the
// span's first line boundary, and those after the last whole step, are
// the first and last sixteen converted once more (a span of fewer through
// masked loads and stores, which touch nothing outside the call's pixels).
bool hasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                          __builtin_cpu_supports("avx512vl") != 0;
  return has;
}

#define QL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// The pixels before the first 64-byte boundary of a span (none for a span
// not on a word boundary), at most `count`.
inline std::uint32_t pixelsBeforeLine(const std::uint32_t* span, std::uint32_t count) {
  const auto address = reinterpret_cast<std::uintptr_t>(span);
  if (address % sizeof(std::uint32_t) != 0) return 0;
  return std::min<std::uint32_t>(static_cast<std::uint32_t>((0 - address) % 64 / sizeof(std::uint32_t)), count);
}

// The first n (0 to 16) of sixteen lanes.
inline __mmask16 firstLanes(std::uint32_t n) { return static_cast<__mmask16>((1u << n) - 1); }

// With the byte dot products of AVX-512 VNNI: r + g + b of each word in one
// step, then saturated to a byte.
bool hasAvx512Vnni() {
  static const bool has = hasAvx512() && __builtin_cpu_supports("avx512vnni") != 0;
  return has;
}

#define QL_AVX512_VNNI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni")))

QL_AVX512_VNNI std::uint32_t packLuminanceBytesAvx512(const std::uint32_t* span, std::byte* out,
                                                      std::uint32_t count) {
  const __m512i weights = _mm512_set1_epi32(0x00010101);
  const __m512i zero = _mm512_setzero_si512();
  auto sum = [&](__m512i words) QL_AVX512_VNNI { return _mm512_dpbusd_epi32(zero, words, weights); };
  // Up to sixteen pixels, as many as `lanes` holds.
  auto some = [&](std::uint32_t at, __mmask16 lanes) QL_AVX512_VNNI {
    _mm512_mask_cvtusepi32_storeu_epi8(out + at, lanes, sum(_mm512_maskz_loadu_epi32(lanes, span + at)));
  };
  if (count < 16) {
    some(0, firstLanes(count));
    return count;
  }
  // The first sixteen pixels, then on from the first line boundary (the
  // pixels between written twice, alike).
  some(0, 0xFFFF);
  // The packs work per lane: dword 4k + m of the result holds pixels
  // 16m + 4k to 16m + 4k + 3.
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  auto line = [&](std::uint32_t at) QL_AVX512_VNNI { return sum(_mm512_loadu_si512(span + at)); };
  std::uint32_t i = pixelsBeforeLine(span, count);
  for (; count - i >= 64; i += 64) {
    const __m512i a = _mm512_packs_epi32(line(i), line(i + 16));
    const __m512i b = _mm512_packs_epi32(line(i + 32), line(i + 48));
    _mm512_storeu_si512(out + i, _mm512_maskz_permutexvar_epi32(0xFFFF, order, _mm512_packus_epi16(a, b)));
  }
  for (; count - i >= 16; i += 16) some(i, 0xFFFF);
  // The last sixteen.
  if (count != i) some(count - 16, 0xFFFF);
  return count;
}

// Sixteen luminance bytes in every lane into sixteen span words: lane k
// takes bytes 4k to 4k + 3.
QL_AVX512 std::uint32_t unpackLuminanceBytesAvx512(const std::byte* in, std::uint32_t* span, std::uint32_t count) {
  const __m512i spread = _mm512_set_epi8(-1, 15, 15, 15, -1, 14, 14, 14, -1, 13, 13, 13, -1, 12, 12, 12,  //
                                         -1, 11, 11, 11, -1, 10, 10, 10, -1, 9, 9, 9, -1, 8, 8, 8,  //
                                         -1, 7, 7, 7, -1, 6, 6, 6, -1, 5, 5, 5, -1, 4, 4, 4,  //
                                         -1, 3, 3, 3, -1, 2, 2, 2, -1, 1, 1, 1, -1, 0, 0, 0);
  const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  auto widen = [&](__m128i bytes) QL_AVX512 {
    return _mm512_or_si512(_mm512_shuffle_epi8(_mm512_maskz_broadcast_i32x4(0xFFFF, bytes), spread), alpha);
  };
  auto sixteen = [&](std::uint32_t at) QL_AVX512 { _mm512_storeu_si512(span + at, widen(loadVector(in + at))); };
  // Up to sixteen pixels, as many as `lanes` holds.
  auto some = [&](std::uint32_t at, __mmask16 lanes) QL_AVX512 {
    _mm512_mask_storeu_epi32(span + at, lanes, widen(_mm_maskz_loadu_epi8(lanes, in + at)));
  };
  if (count < 16) {
    some(0, firstLanes(count));
    return count;
  }
  // The first sixteen pixels, then on from the first line boundary (the
  // pixels between written twice, alike), and the last sixteen.
  sixteen(0);
  std::uint32_t i = pixelsBeforeLine(span, count);
  for (; count - i >= 64; i += 64) {
    sixteen(i);
    sixteen(i + 16);
    sixteen(i + 32);
    sixteen(i + 48);
  }
  for (; count - i >= 16; i += 16) sixteen(i);
  if (count != i) sixteen(count - 16);
  return count;
}

// Depth words into floats: the buffer's value k over 2^24 - 1, both exact
// in a float, one correctly rounded division as the generic loop's.
QL_AVX2 std::uint32_t packDepthFloatsAvx2(const std::uint32_t* span, std::byte* out, std::uint32_t count) {
  const __m256 full = _mm256_set1_ps(static_cast<float>(kQlDepthMax));
  std::uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 k = _mm256_cvtepi32_ps(_mm256_srli_epi32(loadVector256(span + i), 8));
    _mm256_storeu_ps(reinterpret_cast<float*>(out + 4 * i), _mm256_div_ps(k, full));
  }
  return i;
}

// Floats into depth words: clamped to [0, 1] (NaN to 0), then
// c x 16,777,215 + 0.5 in double (exact), truncated, in bits 31-8.
QL_AVX2 std::uint32_t unpackDepthFloatsAvx2(const std::byte* in, std::uint32_t* span, std::uint32_t count) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256d scale = _mm256_set1_pd(16777215.0);
  const __m256d half = _mm256_set1_pd(0.5);
  std::uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 c = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(in + 4 * i)), zero),
                                   one);
    const __m128i low =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c)), scale), half));
    const __m128i high =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)), scale), half));
    storeVector256(span + i, _mm256_slli_epi32(_mm256_set_m128i(high, low), 8));
  }
  return i;
}

// The same sixteen floats a step with AVX-512.
__attribute__((target("avx512f"))) std::uint32_t unpackDepthFloatsAvx512(const std::byte* in, std::uint32_t* span,
                                                                          std::uint32_t count) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m512d scale = _mm512_set1_pd(16777215.0);
  const __m512d half = _mm512_set1_pd(0.5);
  auto eight = [&](std::uint32_t at) __attribute__((target("avx512f"))) {
    const __m256 c = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(in + 4 * at)), zero),
                                   one);
    const __m512d scaled = _mm512_add_pd(_mm512_mul_pd(_mm512_maskz_cvtps_pd(0xFF, c), scale), half);
    const __m256i d = _mm512_maskz_cvttpd_epi32(0xFF, scaled);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(span + at), _mm256_slli_epi32(d, 8));
  };
  std::uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    eight(i);
    eight(i + 8);
  }
  return i;
}

// The vector part of a cell, or 0 pixels where the cell has none.
template <int Block, int Row, int Column>
inline std::uint32_t vectorPart(const void* from, void* to, std::uint32_t count) {
  const auto* span = static_cast<const std::uint32_t*>(from);
  const auto* in = static_cast<const std::byte*>(from);
  auto* out = static_cast<std::byte*>(to);
  auto* words = static_cast<std::uint32_t*>(to);
  if constexpr (Row == kRowDepth && Column == kFloat) {
    if (!hasAvx2()) return 0;
    if constexpr (Block == kPackNarrow) {
      return packDepthFloatsAvx2(span, out, count);
    } else {
      const std::uint32_t done = hasAvx512() ? unpackDepthFloatsAvx512(in, words, count) : 0;
      return done + unpackDepthFloatsAvx2(in + 4 * done, words + done, count - done);
    }
  } else if constexpr (Column != kUnsignedByte) {
    return 0;
  } else if constexpr (Row == 1) {
    if (hasAvx2()) {
      const std::uint32_t done = swapRedBlueWordsAvx2(from, to, count);
      return done + swapRedBlueWordsSsse3(in + 4 * done, out + 4 * done, count - done);
    }
    return hasSsse3() ? swapRedBlueWordsSsse3(from, to, count) : 0;
  } else if constexpr (Block == kPackNarrow && Row == 2) {
    if (hasAvx2()) {
      const std::uint32_t done = packRgbBytesAvx2(span, out, count);
      return done + packRgbBytesSsse3(span + done, out + 3 * done, count - done);
    }
    return hasSsse3() ? packRgbBytesSsse3(span, out, count) : 0;
  } else if constexpr (Block == kUnpackPlain && Row == 2) {
    if (hasAvx2()) {
      const std::uint32_t done = unpackRgbBytesAvx2(in, words, count);
      return done + unpackRgbBytesSsse3(in + 3 * done, words + done, count - done);
    }
    return hasSsse3() ? unpackRgbBytesSsse3(in, words, count) : 0;
  } else if constexpr (Block == kPackNarrow && Row == 5) {
    // The AVX-512 forms take every pixel.
    if (hasAvx512Vnni()) return packLuminanceBytesAvx512(span, out, count);
    if (hasAvx2()) {
      const std::uint32_t done = packLuminanceBytesAvx2(span, out, count);
      return done + packLuminanceBytesSsse3(span + done, out + done, count - done);
    }
    return hasSsse3() ? packLuminanceBytesSsse3(span, out, count) : 0;
  } else if constexpr (Block == kUnpackPlain && Row == 5) {
    if (hasAvx512()) return unpackLuminanceBytesAvx512(in, words, count);
    const std::uint32_t done = hasAvx2() ? unpackLuminanceBytesAvx2(in, words, count) : 0;
    return done + unpackLuminanceBytes(in + done, words + done, count - done);
  } else {
    return 0;
  }
}

// A cell: its vector part, then the generic loop over what is left.
template <int Block, int Row, int Column, PixelConverter Generic>
void withVectors(const void* from, void* to, std::uint32_t count) {
  const std::uint32_t done = vectorPart<Block, Row, Column>(from, to, count);
  if (done == count) return;
  constexpr std::size_t kClientBytes = Row == kRowDepth || Row == 1 ? 4 : Row == 2 ? 3 : 1;
  constexpr std::size_t kFromBytes = Block == kPackNarrow ? 4 : kClientBytes;
  constexpr std::size_t kToBytes = Block == kPackNarrow ? kClientBytes : 4;
  Generic(static_cast<const std::byte*>(from) + done * kFromBytes, static_cast<std::byte*>(to) + done * kToBytes,
          count - done);
}

// ---- The table ----

template <int Block, int Row, int Column>
constexpr PixelConverter cell() {
  if constexpr (Row == kRowDepth && Column == kFloat && (Block == kPackNarrow || Block == kUnpackPlain)) {
    return withVectors<Block, Row, Column, Block == kPackNarrow ? packWord<Row, Column> : unpackWord<Row, Column>>;
  } else if constexpr (Row == kRowIndex || (Row == kRowDepth && Block < kUnpackPlain)) {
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

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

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
