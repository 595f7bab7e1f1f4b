// The converter table: every cell of the four blocks against a reference
// written from the conversion rules (bit replication, masks, shifts, the
// float factors), over spans that reach the edges; and the rules' own
// examples, exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "pixel_converters.h"

namespace qltest {
namespace {

using qlkx::converterAt;
using qlkx::kFormatRows;
using qlkx::kTypeColumns;

using Bytes = std::vector<std::uint8_t>;

// Columns: their component bytes, bits of value, and whether they are signed.
struct Column {
  GLenum type;
  unsigned bytes;
  // Signed types leave out the sign bit, so a full channel packs to 0x7F as GL_BYTE. The float
  // column holds 0 because its values are converted before this field is looked at.
  unsigned bits;  // of magnitude
  bool isSigned;
  bool isFloat;
};
// The order is part of the test: an index here is passed to converterAt as the column, and
// floatChannel finds its factor by the same index.
constexpr Column kColumns[kTypeColumns] = {
    {GL_BYTE, 1, 7, true, false},  {GL_UNSIGNED_BYTE, 1, 8, false, false}, {GL_SHORT, 2, 15, true, false},
    {GL_UNSIGNED_SHORT, 2, 16, false, false}, {GL_INT, 4, 31, true, false}, {GL_UNSIGNED_INT, 4, 32, false, false},
    {GL_FLOAT, 4, 0, true, true},
};

// Rows: the channels (0 red, 1 green, 2 blue, 3 alpha, 4 luminance, 5 the
// word) in client order.
struct Row {
  GLenum format;
  // The size of this list is also the number of client components in a pixel, which the unpack
  // tests use to step through their samples.
  std::vector<int> pack;
};
const Row kRows[kFormatRows] = {
    {GL_RGBA, {0, 1, 2, 3}}, {GL_BGRA_EXT, {2, 1, 0, 3}}, {GL_RGB, {0, 1, 2}}, {GL_BGR_EXT, {2, 1, 0}},
    {GL_LUMINANCE_ALPHA, {4, 3}}, {GL_LUMINANCE, {4}}, {GL_RED, {0}}, {GL_GREEN, {1}}, {GL_BLUE, {2}},
    {GL_ALPHA, {3}}, {GL_COLOR_INDEX, {5}}, {GL_DEPTH_COMPONENT, {5}},
};

// `value` of `from` bits repeated from the top into `to` bits.
std::uint64_t replicate(std::uint64_t value, unsigned from, unsigned to) {
  std::uint64_t out = 0;
  // The copies are laid from the top down until one would fall wholly below bit 0. For 0x80 from 8
  // to 15 bits the shifts are 7 and -1, giving 0x4000 | 0x40 = 0x4040. A from of 0 would never end
  // the loop.
  int shift = static_cast<int>(to) - static_cast<int>(from);
  for (; shift > -static_cast<int>(from); shift -= static_cast<int>(from)) {
    out |= shift >= 0 ? value << shift : value >> -shift;
  }
  // The mask is built in 64 bits because to can be 32, a shift that a 32-bit one could not take.
  return out & ((std::uint64_t{1} << to) - 1);
}

// Writes the low byte first, the order the converters are expected to leave in client memory:
// 0x7FFF in two bytes is FF 7F. Bits above the asked size are dropped, which is how negative
// samples are cut to their component.
void put(Bytes& out, std::uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void putFloat(Bytes& out, double value) { put(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)), 4); }

// ---- Pack ----

// A channel of `bits` bits (8 narrow, 24 wide) as the column's component.
void packChannel(Bytes& out, std::uint32_t c, unsigned bits, const Column& col) {
  if (col.isFloat) {
    // The float factor is widened to double, so the product is rounded once, in putFloat. Both
    // full values, 0xFF and 0xFFFFFF, come out as exactly 1.0.
    putFloat(out, c * static_cast<double>(bits == 8 ? 0.003921569f : 5.9604652e-08f));
  } else {
    put(out, replicate(c, bits, col.bits), col.bytes);
  }
}

// The depth buffer's value k (24 bits) as GL gives it back: f = k / (2^24
// - 1); the float nearest f; unsigned, (2^b - 1) f to the nearest; signed,
// ((2^b - 1) f - 1) / 2 to the nearest, a half up.
std::uint64_t depthComponent(std::uint32_t k, const Column& col) {
  if (col.isFloat) return std::bit_cast<std::uint32_t>(static_cast<float>(k / 16777215.0L));
  const long double full = std::ldexp(1.0L, static_cast<int>(8 * col.bytes)) - 1;
  const long double scaled = k * full / 16777215.0L;
  // For k = 0x800000 as GL_BYTE, scaled is just over 127.5, so (127.5 - 1) / 2 + 0.5 is about
  // 63.75 and the result is 63, or 0x3F. For k = 0 the half rounds up to 0, so a signed type gets
  // no negative depth.
  const long double value = col.isSigned ? std::floor((scaled - 1) / 2 + 0.5L) : std::floor(scaled + 0.5L);
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

void packWord(Bytes& out, std::uint32_t v, int row, const Column& col) {
  if (row == qlkx::kRowIndex) {
    if (col.isFloat) {
      putFloat(out, static_cast<float>(v));
    } else {
      // An index is cut to the magnitude bits, not clamped: 200 as GL_BYTE is 200 & 0x7F = 72.
      put(out, v & ((std::uint64_t{1} << col.bits) - 1), col.bytes);
    }
  } else {
    // The low eight bits of the word lie under the depth value and must not affect the result, so
    // they are shifted out first.
    put(out, depthComponent(v >> 8, col), col.bytes);
  }
}

// Channels of a pixel: red, green, blue, alpha, luminance.
std::vector<std::uint32_t> withLuminance(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a,
                                         std::uint32_t full) {
  // The sum of three 24-bit channels fits in 32 bits, so it can be clamped after the addition.
  // Channels 200, 100 and 50 add up to 350 and give 255; 10, 20 and 30 give 60.
  return {r, g, b, a, std::min(r + g + b, full)};
}

Bytes referencePack(int block, int row, int column, const std::vector<std::uint32_t>& span, std::uint32_t count) {
  const Column& col = kColumns[column];
  Bytes out;
  // Relies on the index and depth rows being the last two. They take one word per pixel in both
  // pack blocks, whereas the colour rows of the wide block take four.
  const bool word = row >= qlkx::kRowIndex;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (word) {
      packWord(out, span[i], row, col);
      continue;
    }
    std::vector<std::uint32_t> ch;
    if (block == qlkx::kPackNarrow) {
      const std::uint32_t w = span[i];
      ch = withLuminance(w & 0xFF, w >> 8 & 0xFF, w >> 16 & 0xFF, w >> 24, 0xFF);
    } else {
      ch = withLuminance(span[4 * i], span[4 * i + 1], span[4 * i + 2], span[4 * i + 3], 0xFFFFFF);
    }
    for (int c : kRows[row].pack) packChannel(out, ch[static_cast<std::size_t>(c)], block == 0 ? 8 : 24, col);
  }
  return out;
}

TEST(PixelConverterTable, EveryPackCellConvertsItsSpansAsTheRulesSay) {
  // Narrow: white, 0x80 channels, distinct channels, zero, saturating
  // luminance; wide: full, half, distinct, zero.
  std::vector<std::uint32_t> narrow = {0xFFFFFFFF, 0x80808080, 0x44332211, 0, 0x103264C8, 0xFFFFFF00};
  // Long enough for the cells that take many pixels at a time (up to 64 a
  // step, twice), and an uneven rest.
  for (std::uint32_t i = 1; narrow.size() < 151; ++i) narrow.push_back(0x9E3779B9u * i);
  // Four words make a pixel. The last one adds up to 0x1800000 in its colours, which makes the
  // wide luminance saturate as well.
  const std::vector<std::uint32_t> wide = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x808080, 0x808080, 0x808080, 0,
                                           0x123456, 0xABCDEF, 0x000001, 0x7FFFFF, 0, 0, 0, 0,
                                           0xC00000, 0x900000, 0x300000, 0xFFFFFF};
  for (int block : {qlkx::kPackNarrow, qlkx::kPackWide}) {
    for (int row = 0; row < kFormatRows; ++row) {
      for (int column = 0; column < kTypeColumns; ++column) {
        SCOPED_TRACE(testing::Message() << "block " << block << " row " << row << " column " << column);
        const qlkx::PixelConverter convert = converterAt(block, row, column);
        ASSERT_NE(convert, nullptr);
        const bool word = row >= qlkx::kRowIndex;
        // Index and depth cells of the wide block still read one word per pixel, so they are given
        // the narrow span and its full length as the count.
        const std::vector<std::uint32_t>& span = block == qlkx::kPackWide && !word ? wide : narrow;
        const auto count = static_cast<std::uint32_t>(block == qlkx::kPackWide && !word ? span.size() / 4 : span.size());
        const Bytes want = referencePack(block, row, column, span, count);
        Bytes got(want.size() + 8, 0xEE);
        convert(span.data(), got.data(), count);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
        EXPECT_EQ(got[want.size()], 0xEE) << "written past the last pixel";
      }
    }
  }
}

// ---- Unpack ----

// The client components a column is tried with, as bytes, and their values.
struct Sample {
  // The two lists run in step: values[i] is what the i-th component in bytes means. A double holds
  // every 32-bit integer exactly, so nothing is lost between them.
  Bytes bytes;
  std::vector<double> values;
};

Sample samplesOf(const Column& col) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> v;
  switch (col.type) {
    case GL_BYTE: v = {127, 64, -1, -128, 0, 1, 63, -127}; break;
    case GL_UNSIGNED_BYTE:
      v = {255, 128, 17, 0, 1, 254, 10, 20};
      // The longer list gives the byte cells 123 pixels in the one-component rows and still 30 in
      // the four-component ones. As 37 is odd, the sequence does not repeat within that length.
      for (int i = 0; v.size() < 123; ++i) v.push_back((i * 37 + 11) & 0xFF);
      break;
    case GL_SHORT: v = {32767, -5, 16384, -32768, 0, 1, 255, -1}; break;
    case GL_UNSIGNED_SHORT: v = {65535, 32768, 4660, 0, 1, 255, 256, 65534}; break;
    case GL_INT: v = {2147483647, -1, 1073741824, -2147483648.0, 0, 8388608, 8388607, 255}; break;
    case GL_UNSIGNED_INT: v = {4294967295.0, 2147483648.0, 305419896, 0, 16777216, 16777215, 1, 255}; break;
    // Covers both sides of the [0, 1] range, values too large for an integer, and NaN, for which
    // each reference function below has its own answer.
    default: v = {0.5, 1.5, -0.25, nan, 1e30, -1e30, 2.6, 1.0, 0.0, 0.999}; break;
  }
  Sample s;
  s.values = v;
  for (double d : v) {
    if (col.isFloat) {
      putFloat(s.bytes, d);
    } else {
      // Goes through a signed integer because converting a negative double straight to an unsigned
      // type is undefined. -1 becomes all ones, and put keeps as many bytes as the component has.
      put(s.bytes, static_cast<std::uint64_t>(static_cast<std::int64_t>(d)), col.bytes);
    }
  }
  return s;
}

// A component as an 8-bit channel, and as a float.
std::uint32_t plainChannel(double c, const Column& col) {
  if (col.isFloat) {
    // NaN has to be caught by name: it fails both comparisons and would otherwise reach the
    // integer cast, which is undefined for it. In range the result is rounded, so 0.5 gives 127.5
    // + 0.5 = 128.
    if (std::isnan(c) || c < 0) return 0;
    if (c > 1.0) return 255;
    return static_cast<std::uint32_t>(std::floor(c * 255 + 0.5));
  }
  if (c < 0) return 0;
  // Only GL_BYTE is widened, with 64 becoming 0x80 | 1 = 0x81. The wider types keep their top
  // eight magnitude bits without rounding, so a short of 16384 gives 16384 >> 7 = 128. Negative
  // values have already been turned into 0.
  return static_cast<std::uint32_t>(col.bits < 8 ? replicate(static_cast<std::uint64_t>(c), col.bits, 8)
                                                 : static_cast<std::uint64_t>(c) >> (col.bits - 8));
}

float floatChannel(double c, const Column& col) {
  const double factors[] = {0.007874016f, 0.003921569f, 3.0518509e-05f, 1.5259022e-05f, 0x1p-31, 0x1p-32, 1.0};
  // The column is found from the address, so col must refer to an element of kColumns; a copy
  // would give a meaningless index.
  const std::size_t at = static_cast<std::size_t>(&col - kColumns);
  // Nothing is clamped here, unlike plainChannel: a byte of -127 gives -1.0, and -128 goes
  // slightly below it.
  return static_cast<float>(c * factors[at]);
}

std::uint32_t indexWord(double c, const Column& col) {
  if (col.isFloat) {
    // The half is added before the tests, so -0.25 passes as 0.25 and truncates to 0, and 2.6
    // becomes 3. Large values stop at 0xFFFFFFFF, since casting them would be undefined.
    if (std::isnan(c) || c + 0.5 <= 0) return 0;
    return c + 0.5 >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(c + 0.5);
  }
  // A negative byte becomes 0, but the wider signed types keep their bit pattern: a short of -1 is
  // 65535.
  if (col.type == GL_BYTE && c < 0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(c)) &
                                    ((std::uint64_t{1} << (8 * col.bytes)) - 1));
}

// A depth component as GL takes it: c / (2^b - 1) unsigned, (2c + 1) /
// (2^b - 1) signed, a float as it is.
long double depthFraction(double c, const Column& col) {
  if (col.isFloat) return c;
  const long double full = std::ldexp(1.0L, static_cast<int>(8 * col.bytes)) - 1;
  // The signed form undoes the one in depthComponent: a byte of 127 is 255 / 255 = 1 and a byte of
  // -128 is -1. The range is left open here; depthWord does the clamping for the plain block.
  return col.isSigned ? (2.0L * c + 1) / full : c / full;
}

// Its depth word: clamped to [0, 1], the buffer's nearest value k, in bits
// 31-8.
std::uint32_t depthWord(double c, const Column& col) {
  const long double f = depthFraction(c, col);
  if (std::isnan(f) || f <= 0) return 0;
  if (f >= 1) return 0xFFFFFF00;
  // The fraction is rounded to the nearest of the 24-bit values and the low eight bits stay zero.
  // A byte of 0 is 1 / 255, which is 65793 or 0x010101, so the word is 0x01010100.
  return static_cast<std::uint32_t>(std::floor(f * 16777215 + 0.5L)) << 8;
}

// Red, green, blue, alpha of a row from its components: -1 zero, -2 full.
const int kFill[kFormatRows][4] = {
    {0, 1, 2, 3},   {2, 1, 0, 3},   {0, 1, 2, -2},  {2, 1, 0, -2},   {0, 0, 0, 1},  {0, 0, 0, -2},
    {0, -1, -1, -2}, {-1, 0, -1, -2}, {-1, -1, 0, -2}, {-1, -1, -1, 0}, {}, {},
};

std::vector<std::uint32_t> referenceUnpack(int block, int row, int column, const Sample& s, std::uint32_t count) {
  const Column& col = kColumns[column];
  std::vector<std::uint32_t> out;
  const std::size_t components = row >= qlkx::kRowIndex ? 1 : kRows[row].pack.size();
  for (std::uint32_t i = 0; i < count; ++i) {
    const double* c = &s.values[i * components];
    // Index and depth must be dealt with before kFill is used, because their rows there are empty
    // and would read as component 0 in every channel.
    if (row == qlkx::kRowIndex) {
      out.push_back(indexWord(c[0], col));
    } else if (row == qlkx::kRowDepth) {
      // The plain block gives the clamped buffer word, the transfer block the bits of the
      // unclamped fraction as a float.
      out.push_back(block == qlkx::kUnpackPlain
                        ? depthWord(c[0], col)
                        : std::bit_cast<std::uint32_t>(static_cast<float>(depthFraction(c[0], col))));
    } else if (block == qlkx::kUnpackPlain) {
      std::uint32_t word = 0;
      for (int ch = 0; ch < 4; ++ch) {
        const int f = kFill[row][ch];
        // Red goes in the low byte and alpha in the high one. Colours the format lacks become 0
        // and a missing alpha becomes 255, so a GL_RED pixel of full value is 0xFF0000FF.
        word |= (f >= 0 ? plainChannel(c[f], col) : f == -2 ? 255u : 0u) << (8 * ch);
      }
      out.push_back(word);
    } else {
      for (int ch = 0; ch < 4; ++ch) {
        const int f = kFill[row][ch];
        out.push_back(std::bit_cast<std::uint32_t>(f >= 0 ? floatChannel(c[f], col) : f == -2 ? 1.0f : 0.0f));
      }
    }
  }
  return out;
}

TEST(PixelConverterTable, EveryUnpackCellFillsItsSpanAsTheRulesSay) {
  for (int block : {qlkx::kUnpackPlain, qlkx::kUnpackTransfer}) {
    for (int row = 0; row < kFormatRows; ++row) {
      for (int column = 0; column < kTypeColumns; ++column) {
        SCOPED_TRACE(testing::Message() << "block " << block << " row " << row << " column " << column);
        const qlkx::PixelConverter convert = converterAt(block, row, column);
        ASSERT_NE(convert, nullptr);
        const Sample s = samplesOf(kColumns[column]);
        const std::size_t components = row >= qlkx::kRowIndex ? 1 : kRows[row].pack.size();
        // Only whole pixels are converted: eight samples in a three-component row make two pixels,
        // and the last two samples are left over.
        const auto count = static_cast<std::uint32_t>(s.values.size() / components);
        const std::vector<std::uint32_t> want = referenceUnpack(block, row, column, s, count);
        std::vector<std::uint32_t> got(want.size() + 1, 0xEEEEEEEE);
        convert(s.bytes.data(), got.data(), count);
        EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.end() - 1), want);
        EXPECT_EQ(got.back(), 0xEEEEEEEEu) << "written past the span";
      }
    }
  }
}

// ---- The rules' examples ----

int rowOf(GLenum format) { return qlkx::OglFormatRow(format); }
int columnOf(GLenum type) { return qlkx::OglTypeColumn(type); }

TEST(PixelConverterTable, PackExamplesGiveTheirExactBytes) {
  struct Case {
    // Colour cells of block 0 read one packed word per pixel and those of block 1 four words,
    // which is why the spans differ in length.
    int block;
    GLenum format;
    GLenum type;
    std::vector<std::uint32_t> span;
    Bytes want;
  };
  const Case cases[] = {
      {0, GL_RED, GL_BYTE, {0xFFFFFFFF}, {0x7F}},
      {0, GL_RED, GL_SHORT, {0xFFFFFFFF}, {0xFF, 0x7F}},
      {0, GL_RED, GL_UNSIGNED_SHORT, {0xFFFFFFFF}, {0xFF, 0xFF}},
      {0, GL_RED, GL_INT, {0xFFFFFFFF}, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0, GL_RED, GL_UNSIGNED_INT, {0xFFFFFFFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0, GL_RED, GL_FLOAT, {0xFFFFFFFF}, {0x00, 0x00, 0x80, 0x3F}},  // 255 x 0x3B808081 is 1.0
      {0, GL_RED, GL_SHORT, {0x80}, {0x40, 0x40}},
      {0, GL_RED, GL_INT, {0x80}, {0x40, 0x40, 0x40, 0x40}},
      {1, GL_RED, GL_BYTE, {0xFFFFFF, 0, 0, 0}, {0x7F}},
      {1, GL_RED, GL_UNSIGNED_BYTE, {0xFFFFFF, 0, 0, 0}, {0xFF}},
      {1, GL_RED, GL_SHORT, {0xFFFFFF, 0, 0, 0}, {0xFF, 0x7F}},
      {1, GL_RED, GL_UNSIGNED_SHORT, {0xFFFFFF, 0, 0, 0}, {0xFF, 0xFF}},
      {1, GL_RED, GL_INT, {0xFFFFFF, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0x7F}},
      {1, GL_RED, GL_UNSIGNED_INT, {0xFFFFFF, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {1, GL_RED, GL_FLOAT, {0xFFFFFF, 0, 0, 0}, {0x00, 0x00, 0x80, 0x3F}},
      {0, GL_LUMINANCE, GL_UNSIGNED_BYTE, {0x003264C8}, {255}},
      {0, GL_LUMINANCE, GL_UNSIGNED_BYTE, {0x001E140A}, {60}},
      {0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, {0x44332211}, {0x33, 0x22, 0x11, 0x44}},
      {0, GL_COLOR_INDEX, GL_BYTE, {200}, {72}},
      // The buffer's value over 2^24 - 1: 1.0 is 1.0 and all ones; half of
      // it is 0.50000006 (the float nearest 2^23 / (2^24 - 1)).
      {0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {0xFFFFFF00}, {0xFF, 0xFF}},
      {0, GL_DEPTH_COMPONENT, GL_FLOAT, {0xFFFFFF00}, {0x00, 0x00, 0x80, 0x3F}},
      {0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {0xFFFFFF12}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {1, GL_DEPTH_COMPONENT, GL_INT, {0xFFFFFF00}, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0, GL_DEPTH_COMPONENT, GL_FLOAT, {0x80000000}, {0x01, 0x00, 0x00, 0x3F}},
      {0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {0x80000000}, {0x80, 0x00, 0x00, 0x80}},
      {0, GL_DEPTH_COMPONENT, GL_SHORT, {0x80000000}, {0xFF, 0x3F}},
      {0, GL_DEPTH_COMPONENT, GL_BYTE, {0x80000000}, {0x3F}},
      {0, GL_ALPHA, GL_UNSIGNED_BYTE, {0xAB000000}, {0xAB}},
  };
  for (const Case& c : cases) {
    Bytes got(c.want.size());
    // Every case converts one pixel into a buffer as long as want, so want must list all the bytes
    // of that pixel; a shorter list would let the cell write past the end.
    converterAt(c.block, rowOf(c.format), columnOf(c.type))(c.span.data(), got.data(), 1);
    EXPECT_EQ(got, c.want) << std::hex << c.format << " " << c.type;
  }
}

TEST(PixelConverterTable, UnpackExamplesGiveTheirExactSpans) {
  struct Case {
    int block;
    GLenum format;
    GLenum type;
    Bytes client;
    std::vector<std::uint32_t> want;
  };
  auto f = [](float v) {
    Bytes b;
    put(b, std::bit_cast<std::uint32_t>(v), 4);
    return b;
  };
  // Spans are compared as integers, so an expected float is given by its bit pattern.
  auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  // Client bytes are in the format's order and the words have red lowest. BGR 10, 20, 30 therefore
  // ends as alpha FF, blue 0A, green 14, red 1E, and RGB bytes 127, 64, -1 give red FF, green 81,
  // blue 00.
  const Case cases[] = {
      {2, GL_RGBA, GL_UNSIGNED_BYTE, {0x11, 0x22, 0x33, 0x44}, {0x44332211}},
      {2, GL_BGR_EXT, GL_UNSIGNED_BYTE, {10, 20, 30}, {0xFF0A141E}},
      {2, GL_RGB, GL_BYTE, {127, 64, 0xFF}, {0xFF0081FF}},
      {2, GL_RED, GL_SHORT, {0xFF, 0x7F}, {0xFF0000FF}},
      {2, GL_RED, GL_SHORT, {0xFB, 0xFF}, {0xFF000000}},
      {2, GL_RED, GL_FLOAT, f(0.5f), {0xFF000080}},
      {2, GL_RED, GL_FLOAT, f(1.5f), {0xFF0000FF}},
      {2, GL_RED, GL_FLOAT, f(-0.25f), {0xFF000000}},
      {2, GL_RED, GL_FLOAT, f(std::numeric_limits<float>::quiet_NaN()), {0xFF000000}},
      {3, GL_ALPHA, GL_BYTE, {0x81}, {0, 0, 0, bits(-1.0f)}},
      {3, GL_ALPHA, GL_UNSIGNED_BYTE, {0xFF}, {0, 0, 0, bits(1.0f)}},
      // The buffer's nearest value: 1.0 is 0xFFFFFF; a signed 0 is 1 /
      // (2^b - 1) and a signed -1 is 0.
      {2, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {0xFF, 0xFF}, {0xFFFFFF00}},
      {2, GL_DEPTH_COMPONENT, GL_FLOAT, f(1.0f), {0xFFFFFF00}},
      {2, GL_DEPTH_COMPONENT, GL_BYTE, {127}, {0xFFFFFF00}},
      {2, GL_DEPTH_COMPONENT, GL_BYTE, {0}, {0x01010100}},
      {2, GL_DEPTH_COMPONENT, GL_SHORT, {0xFF, 0xFF}, {0}},
      {2, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {0x81, 0x00, 0x00, 0x00}, {0x00000100}},
      {2, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {0x80, 0x00, 0x00, 0x00}, {0}},
      {3, GL_DEPTH_COMPONENT, GL_SHORT, {0xFF, 0x7F}, {bits(1.0f)}},
      {2, GL_DEPTH_COMPONENT, GL_FLOAT, f(std::numeric_limits<float>::quiet_NaN()), {0}},
      {2, GL_COLOR_INDEX, GL_SHORT, {0xFF, 0xFF}, {65535}},
      {2, GL_COLOR_INDEX, GL_BYTE, {0xFF}, {0}},
      {2, GL_COLOR_INDEX, GL_FLOAT, f(2.6f), {3}},
      {3, GL_COLOR_INDEX, GL_FLOAT, f(1e30f), {0xFFFFFFFF}},
      {3, GL_COLOR_INDEX, GL_FLOAT, f(std::numeric_limits<float>::quiet_NaN()), {0}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> got(c.want.size());
    converterAt(c.block, rowOf(c.format), columnOf(c.type))(c.client.data(), got.data(), 1);
    EXPECT_EQ(got, c.want) << std::hex << c.format << " " << c.type;
  }
}

// What a depth read gives back in any type, a depth draw in that type puts
// back: read again it is the same, and in a float or a 32-bit integer the
// buffer's value is the same. Depth words over the whole range, each with
// a stencil byte beneath it.
TEST(PixelConverterTable, DepthsReadBackRoundTripThroughTheUnpackCells) {
  std::vector<std::uint32_t> words;
  for (std::uint32_t k = 0; k <= 0xFFFFFF; k += 61) words.push_back(k << 8 | (k & 0xFF));
  // 131586 is 2 * 65793, exactly 2 / 255 of the full depth. As GL_BYTE it lands on (2 - 1) / 2, a
  // true half, and so tests that halves go up.
  for (std::uint32_t k : {0xFFFFFEu, 0xFFFFFFu, 0x800000u, 0x7FFFFFu, 131586u}) words.push_back(k << 8 | 0x5A);
  const auto count = static_cast<std::uint32_t>(words.size());
  for (int column = 0; column < kTypeColumns; ++column) {
    const Column& col = kColumns[column];
    SCOPED_TRACE(testing::Message() << "type " << std::hex << col.type);
    Bytes client(std::size_t{count} * col.bytes);
    Bytes again(client.size());
    std::vector<std::uint32_t> drawn(count);
    converterAt(qlkx::kPackNarrow, qlkx::kRowDepth, column)(words.data(), client.data(), count);
    converterAt(qlkx::kUnpackPlain, qlkx::kRowDepth, column)(client.data(), drawn.data(), count);
    converterAt(qlkx::kPackNarrow, qlkx::kRowDepth, column)(drawn.data(), again.data(), count);
    // A narrow type may change the depth itself, but packing once more must give the same bytes.
    // Depth 0x800000 as GL_BYTE is 63, which is drawn as 0x7F7F7F and reads back as 63.
    EXPECT_EQ(again, client);
    if (col.bytes == 4) {
      // The expected word has its stencil byte masked off because the unpack cell leaves those
      // eight bits zero.
      for (std::uint32_t i = 0; i < count; ++i) ASSERT_EQ(drawn[i], words[i] & 0xFFFFFF00) << "pixel " << i;
    }
  }
}

// The luminance byte cells work on whole cache lines of the span, with the
// pixels before the span's first line boundary and after the last whole
// step apart: every start within a line and lengths around each step give
// the rule's pixels and leave the words and bytes around them alone.
TEST(PixelConverterTable, LuminanceBytesConvertEverySpanStartAndLength) {
  constexpr std::uint32_t kGuard = 0xEEEEEEEE;
  constexpr std::uint8_t kGuardByte = 0xEE;
  constexpr std::uint32_t kLengths[] = {0, 1, 2, 3, 5, 11, 12, 13, 15, 16, 17, 27, 28, 29, 31, 32, 33,
                                        63, 64, 65, 75, 76, 77, 79, 80, 81, 127, 128, 129, 140, 141, 150};
  // Must be at least the largest entry of kLengths, since it sizes both arrays. With start at most
  // 15, a span ends by element 165 of 182 and guards remain behind it.
  constexpr std::uint32_t kMost = 150;
  const int row = rowOf(GL_LUMINANCE);
  const int column = columnOf(GL_UNSIGNED_BYTE);
  const qlkx::PixelConverter pack = converterAt(qlkx::kPackNarrow, row, column);
  const qlkx::PixelConverter unpack = converterAt(qlkx::kUnpackPlain, row, column);
  // Sixteen 32-bit words fill one 64-byte line, so with this alignment the values 0 to 15 of start
  // are exactly the possible word offsets within a line.
  alignas(64) std::uint32_t words[16 + kMost + 16];
  alignas(64) std::uint8_t bytes[16 + kMost + 16];
  for (std::uint32_t start = 0; start < 16; ++start) {
    for (std::uint32_t length : kLengths) {
      SCOPED_TRACE(testing::Message() << "start " << start << " length " << length);
      // Pack: spans with saturating and plain sums.
      std::fill(std::begin(words), std::end(words), kGuard);
      std::fill(std::begin(bytes), std::end(bytes), kGuardByte);
      std::uint32_t* span = words + start;
      for (std::uint32_t i = 0; i < length; ++i) span[i] = 0x9E3779B9u * (i + 1) >> (i % 3 == 0 ? 2 : 0);
      pack(span, bytes + start, length);
      for (std::uint32_t i = 0; i < std::size(bytes); ++i) {
        // Before the span this subtraction wraps to a huge number, so the value is a pixel index
        // only once the test below has ruled that out.
        const std::uint32_t at = i - start;
        if (i < start || at >= length) {
          ASSERT_EQ(bytes[i], kGuardByte) << "byte " << i;
        } else {
          const std::uint32_t w = span[at];
          ASSERT_EQ(bytes[i], std::min<std::uint32_t>((w & 0xFF) + (w >> 8 & 0xFF) + (w >> 16 & 0xFF), 255))
              << "pixel " << at;
        }
      }
      // Unpack: grey words with full alpha.
      std::fill(std::begin(words), std::end(words), kGuard);
      // The whole array is filled, and byte i belongs to word i because both spans begin at the
      // same start. The expected word can therefore be taken from bytes[i].
      for (std::uint32_t i = 0; i < std::size(bytes); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
      unpack(bytes + start, span, length);
      for (std::uint32_t i = 0; i < std::size(words); ++i) {
        const std::uint32_t at = i - start;
        if (i < start || at >= length) {
          ASSERT_EQ(words[i], kGuard) << "word " << i;
        } else {
          // Multiplying by 0x010101 copies the grey value into red, green and blue without
          // carries: 5 gives 0xFF050505.
          ASSERT_EQ(words[i], bytes[i] * 0x010101u | 0xFF000000u) << "pixel " << at;
        }
      }
    }
  }
}

TEST(PixelConverterTable, FormatsAndTypesFindTheirRowsAndColumns) {
  for (int row = 0; row < kFormatRows; ++row) EXPECT_EQ(rowOf(kRows[row].format), row);
  // Stencil indices share the colour index row, though kRows lists that row under GL_COLOR_INDEX
  // alone.
  EXPECT_EQ(rowOf(GL_STENCIL_INDEX), qlkx::kRowIndex);
  for (int column = 0; column < kTypeColumns; ++column) EXPECT_EQ(columnOf(kColumns[column].type), column);
  EXPECT_EQ(columnOf(GL_BITMAP), -1);
  // 0x1A07 has the same low byte as GL_RGB, 0x1907, so a lookup that compared only that byte would
  // wrongly find a row.
  EXPECT_EQ(rowOf(0x1907 + 0x100), -1);
}

TEST(PixelConverterTable, SwapStagesReverseEachElement) {
  const Bytes in = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes out(8);
  // The count is in elements, not bytes: four 16-bit elements here and two 32-bit ones below cover
  // the same eight bytes.
  qlkx::OglSwapBytes16(in.data(), out.data(), 4);
  EXPECT_EQ(out, (Bytes{2, 1, 4, 3, 6, 5, 8, 7}));
  qlkx::OglSwapBytes32(in.data(), out.data(), 2);
  EXPECT_EQ(out, (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
  Bytes same = in;
  // Source and destination may be the same buffer, so an element has to be read whole before any
  // of its bytes is written back.
  qlkx::OglSwapBytes32(same.data(), same.data(), 2);
  EXPECT_EQ(same, out);
}

}  // namespace
}  // namespace qltest
