// The converter table, generated from one template per block over the
// format rows and the type columns.
#include "pixel_converters.h"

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

// ---- The table ----

template <int Block, int Row, int Column>
constexpr PixelConverter cell() {
  if constexpr (Row == kRowIndex || (Row == kRowDepth && Block < kUnpackPlain)) {
    if constexpr (Block < kUnpackPlain) return packWord<Row, Column>;
    return unpackWord<Row, Column>;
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
