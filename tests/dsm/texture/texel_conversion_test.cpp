// The texel image conversion: the fast row converter against the per-pixel
// path, the OpenGL 1.1 reading and storing rules, the pack for read-out
// under the pack state, and the stipple bitmap form.
#include "texture/texel_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "texture/texture_harness.h"

namespace dsmtest {
namespace {

using Bytes = std::vector<BYTE>;

// Copies the values as they lie in host memory, so T has to be spelled out to set the width: a
// bare {0xFF00} would deduce int and give four bytes, where std::uint16_t gives two. On a
// little-endian host 0x1234 becomes 0x34, 0x12.
template <typename T>
Bytes bytesOf(std::initializer_list<T> values) {
  Bytes out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

// Conversions here run against the fixture's `context` and `record()`, so a test sets the pixel
// store, transfer and map state first and then converts. That state stays in force for later
// conversions in the same test.
class TexelConversionTest : public TextureTest {
 protected:
  // One source pixel (`source` holds its bytes) into one texel of `code`
  // (pre-filled with 0xEE); the texel's bytes and whether the fast
  // converter did it.
  Bytes convertOne(const Bytes& source, GLenum format, GLenum type, DWORD code, bool perPixel, INT* fast = nullptr) {
    // Size of one texel, such as 4 for code 3 with its two 16-bit components. It serves as both
    // texel size and row pitch of the image below, since the image is a single texel.
    const int bytes = dsmTexelLayout(code).components * dsmTexelLayout(code).componentBytes;
    // The 0xEE fill makes a byte that the conversion leaves alone visible in the result, as with
    // GL_RGB into code 2 on the per-pixel path.
    Bytes texel(static_cast<std::size_t>(bytes), 0xEE);
    const DsmTexelImage image{texel.data(), 1, 1, code, bytes, bytes};
    // The rectangle's data pointer is not const, hence the cast. The unpack state goes in by
    // address, so a swapBytes set just before the call takes effect.
    const DsmClientRect rect{const_cast<BYTE*>(source.data()), 1, 1, format, type, &context.ogl.pixel.store.unpack, 0};
    // `perPixel` true asks for the slow path outright; with false the conversion itself decides.
    // It returns 1 when the fast converter did the work and 0 when the per-pixel path did.
    const INT f = dsmUnpackTexels(*record(), rect, image, perPixel);
    if (fast != nullptr) *fast = f;
    return texel;
  }
};

// Formats the fast converter takes: the bytes it stores, and whether the
// per-pixel path gives the same (where the fast converter copies or widens
// one- or two-byte components).
struct FastCase {
  const char* name;
  GLenum format;
  GLenum type;
  DWORD code;
  bool swap;
  // Client bytes in memory order. Plain lists fix that order themselves, while bytesOf rows take
  // the host's.
  Bytes source;
  Bytes expected;
  // False where the two paths follow different rules: narrowing (0xFF00 gives 255 fast, 254 per
  // pixel), the alpha of code 2, and 32-bit depth, which the fast path copies whole.
  bool samePerPixel;
};

TEST_F(TexelConversionTest, FastConverterStoresByCodeAndMatchesThePerPixelPathWhereItCopiesOrWidens) {
  // Narrowing keeps the most significant byte after any swap: 0xAB, 0xCD reads as 0xCDAB on a
  // little-endian host, swaps to 0xABCD and keeps 0xAB. Widening repeats the byte, so 0x80 becomes
  // 0x8080, which is 0x80 x 257 and therefore exactly the same fraction of full scale. That is why
  // widened rows can agree with the per-pixel path.
  const FastCase cases[] = {
      {"rgba bytes copied", GL_RGBA, GL_UNSIGNED_BYTE, 1, false, {1, 2, 3, 4}, {1, 2, 3, 4}, true},
      {"rgb into code 2, alpha 0xFF", GL_RGB, GL_UNSIGNED_BYTE, 2, false, {1, 2, 3}, {1, 2, 3, 0xFF}, false},
      {"bgr reordered, alpha 0xFF", GL_BGR_EXT, GL_UNSIGNED_BYTE, 1, false, {1, 2, 3}, {3, 2, 1, 0xFF}, true},
      {"bgra reordered", GL_BGRA_EXT, GL_UNSIGNED_BYTE, 1, false, {1, 2, 3, 4}, {3, 2, 1, 4}, true},
      {"rgba into code 2 keeps alpha", GL_RGBA, GL_UNSIGNED_BYTE, 2, false, {1, 2, 3, 4}, {1, 2, 3, 4}, false},
      {"luminance short keeps the high byte", GL_LUMINANCE, GL_UNSIGNED_SHORT, 6, false, bytesOf<std::uint16_t>({0xFF00}),
       {0xFF}, false},
      {"swapped short keeps the other end", GL_LUMINANCE, GL_UNSIGNED_SHORT, 6, true, {0xAB, 0xCD}, {0xAB}, false},
      {"rgba shorts narrowed", GL_RGBA, GL_UNSIGNED_SHORT, 1, false, bytesOf<std::uint16_t>({0x1234, 0x5678, 0x9ABC, 0xDEF0}),
       {0x12, 0x56, 0x9A, 0xDE}, false},
      {"rgb ints narrowed, alpha 0xFF", GL_RGB, GL_UNSIGNED_INT, 2, false,
       bytesOf<std::uint32_t>({0x11223344, 0x55667788, 0x99AABBCC}), {0x11, 0x55, 0x99, 0xFF}, false},
      {"red int into intensity", GL_RED, GL_UNSIGNED_INT, 10, false, bytesOf<std::uint32_t>({0x9A000001}), {0x9A}, false},
      {"luminance-alpha bytes widened", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 3, false, {0x12, 0x34},
       {0x12, 0x12, 0x34, 0x34}, true},
      {"luminance byte widened", GL_LUMINANCE, GL_UNSIGNED_BYTE, 5, false, {0x80}, {0x80, 0x80}, true},
      {"luminance-alpha bytes copied", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 4, false, {0x12, 0x34}, {0x12, 0x34}, true},
      {"alpha short copied", GL_ALPHA, GL_UNSIGNED_SHORT, 7, false, {0x34, 0x12}, {0x34, 0x12}, true},
      {"swapped short copied swapped", GL_ALPHA, GL_UNSIGNED_SHORT, 7, true, {0x12, 0x34}, {0x34, 0x12}, true},
      {"intensity byte copied", GL_RED, GL_UNSIGNED_BYTE, 10, false, {0x7F}, {0x7F}, true},
      {"depth short copied", GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 11, false, {0x34, 0x12}, {0x34, 0x12}, true},
      {"depth int copied", GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 12, false, {0x00, 0x11, 0x22, 0x33},
       {0x00, 0x11, 0x22, 0x33}, false},
  };
  for (const FastCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Written for each case, the 0 included, because a swap left on from an earlier case would
    // reorder the next one's shorts.
    context.ogl.pixel.store.unpack.swapBytes = c.swap ? 1 : 0;
    // Starts at 0 so that the 1 expected below has to come from the conversion.
    INT fast = 0;
    EXPECT_EQ(convertOne(c.source, c.format, c.type, c.code, false, &fast), c.expected);
    EXPECT_EQ(fast, 1);
    // The second run forces the per-pixel path on the same source, with the same swap setting
    // still in place.
    if (c.samePerPixel) {
      EXPECT_EQ(convertOne(c.source, c.format, c.type, c.code, true), c.expected);
    }
  }
}

// The counterpart of the rows marked samePerPixel false. Depth goes through 24 bits here, so
// 0xFFFFFFFF comes back with its low byte cleared, where the fast converter copies all 32 bits.
TEST_F(TexelConversionTest, NarrowingAndDepthKeepTheirOwnRuleOnThePerPixelPath) {
  // 0xFF00 / 65535 x 255 = 254.0..., truncated; the fast converter keeps 0xFF.
  EXPECT_EQ(convertOne(bytesOf<std::uint16_t>({0xFF00}), GL_LUMINANCE, GL_UNSIGNED_SHORT, 6, true), Bytes{254});
  // GL_RGB into code 2 leaves the fourth byte.
  EXPECT_EQ(convertOne({1, 2, 3}, GL_RGB, GL_UNSIGNED_BYTE, 2, true), (Bytes{1, 2, 3, 0xEE}));
  // Depth 1.0 into code 12: (1.0 x 16777215) << 8.
  EXPECT_EQ(convertOne(bytesOf<std::uint32_t>({0xFFFFFFFF}), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 12, true),
            bytesOf<std::uint32_t>({0xFFFFFF00}));
}

// Calls the row converter directly, without the fallback to the per-pixel path that
// dsmUnpackTexels provides, so its refusal can be seen by itself.
TEST_F(TexelConversionTest, FastConverterDeclinesWhatItDoesNotConvert) {
  struct Declined {
    GLenum format;
    GLenum type;
    DWORD code;
  };
  const Declined cases[] = {
      {GL_RGBA, GL_FLOAT, 1},                  // not an unsigned integer type
      {GL_RGBA, GL_BYTE, 1},                   // signed
      {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},     // format and code do not match
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 12},  // widening only from one byte
      {GL_ALPHA, GL_UNSIGNED_BYTE, 0},         // no code
  };
  // Sixteen bytes cover the largest source pixel in the table, four floats. They are zero, so a
  // stored texel would differ from the 0xEE fill.
  BYTE source[16] = {};
  BYTE texel[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  for (const Declined& c : cases) {
    // One texel, with a client row of 16 bytes and a texel row of 4. The format is printed in hex
    // on failure, to match the GL headers.
    EXPECT_FALSE(dsmFastTexelRows(source, texel, 1, 1, 16, 4, c.code, c.format, c.type, false)) << std::hex << c.format;
  }
  // Checked once after the loop: a refusal in any of the cases must come before the first byte is
  // stored.
  EXPECT_EQ(texel[0], 0xEE);
}

// The per-pixel rules: (format, type, source) into a code.
struct RuleCase {
  const char* name;
  GLenum format;
  GLenum type;
  Bytes source;
  DWORD code;
  Bytes expected;
};

TEST_F(TexelConversionTest, PerPixelPathReadsByTheGlRulesAndStoresTruncated) {
  // Signed components read as (2c + 1) / (2^n - 1): byte -128 gives -255 / 255 = -1.0 and short -1
  // gives -1 / 65535, both clamped to 0. Storing truncates instead of rounding: 0.5 x 65535 =
  // 32767.5 keeps 32767, and 0.25 x 65535 = 16383.75 keeps 16383. Code 12 holds a 24-bit depth in
  // its upper bits, so 0.5 becomes 8388607 shifted left by 8.
  const RuleCase cases[] = {
      {"signed byte -128 is -1.0, stored 0", GL_LUMINANCE, GL_BYTE, {0x80}, 6, {0}},
      {"signed byte 127 is 1.0", GL_LUMINANCE, GL_BYTE, {0x7F}, 6, {255}},
      {"signed short -1 is (2c+1)/65535", GL_LUMINANCE, GL_SHORT, bytesOf<std::int16_t>({-1}), 5,
       bytesOf<std::uint16_t>({0})},
      {"0.999 x 255 truncates to 254", GL_RGBA, GL_FLOAT, bytesOf<float>({0.999f, 0.999f, 0.999f, 0.999f}), 1,
       {254, 254, 254, 254}},
      {"out of range clamped", GL_RGBA, GL_FLOAT, bytesOf<float>({1.5f, -0.5f, 0.5f, 1.0f}), 1, {255, 0, 127, 255}},
      {"luminance fills red, green and blue", GL_LUMINANCE, GL_FLOAT, bytesOf<float>({0.5f}), 1, {127, 127, 127, 255}},
      {"alpha alone", GL_ALPHA, GL_UNSIGNED_BYTE, {0x40}, 1, {0, 0, 0, 0x40}},
      {"blue alone", GL_BLUE, GL_FLOAT, bytesOf<float>({1.0f}), 1, {0, 0, 255, 255}},
      {"luminance-alpha into 16-bit pairs", GL_LUMINANCE_ALPHA, GL_FLOAT, bytesOf<float>({1.0f, 0.5f}), 3,
       bytesOf<std::uint16_t>({65535, 32767})},
      {"rgb into luminance keeps red", GL_RGB, GL_UNSIGNED_BYTE, {9, 8, 7}, 6, {9}},
      {"depth into code 12", GL_DEPTH_COMPONENT, GL_FLOAT, bytesOf<float>({0.5f}), 12,
       bytesOf<std::uint32_t>({8388607u << 8})},
      {"depth into code 11", GL_DEPTH_COMPONENT, GL_FLOAT, bytesOf<float>({0.25f}), 11,
       bytesOf<std::uint16_t>({16383})},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 1, so the 0 expected below shows that the conversion reported the per-pixel path.
    // That path is not asked for: the call passes false, and these combinations reach it because
    // the fast converter does not take them.
    INT fast = 1;
    EXPECT_EQ(convertOne(c.source, c.format, c.type, c.code, false, &fast), c.expected);
    EXPECT_EQ(fast, 0);
  }
}

// Without the transfer, RGBA bytes into code 1 would be a plain copy. With it, red is 200 x 0.5 =
// 100 and alpha is 0 + 0.25, stored as 63.75 truncated to 63.
TEST_F(TexelConversionTest, PixelTransferForcesThePerPixelPath) {
  context.ogl.pixel.transfer.transferScaleBias[QL_RED_SCALE] = 0.5f;
  context.ogl.pixel.transfer.transferScaleBias[QL_ALPHA_BIAS] = 0.25f;
  // The scale and bias are written straight into the context, so the flag saying that a transfer
  // is on has to be raised by hand as well.
  record()->pixelPathFlags |= DSM_PIXEL_TRANSFER_ON;
  INT fast = 1;
  EXPECT_EQ(convertOne({200, 100, 50, 0}, GL_RGBA, GL_UNSIGNED_BYTE, 1, false, &fast), (Bytes{100, 100, 50, 63}));
  EXPECT_EQ(fast, 0);
  // Depth: scaled, biased, clamped.
  context.ogl.pixel.transfer.transferScaleBias[QL_DEPTH_BIAS] = 2.0f;
  // Depth 0 plus a bias of 2.0 clamps to 1.0, hence 65535. A straight copy of the short would have
  // left 0.
  EXPECT_EQ(convertOne(bytesOf<std::uint16_t>({0}), GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 11, false),
            bytesOf<std::uint16_t>({65535}));
}

// Colour indexes become texels through the index-to-RGBA maps (after the
// index shift and offset), whether or not the pixel transfer or
// GL_MAP_COLOR is on and whatever the visual: entry i of I_TO_R, I_TO_G,
// I_TO_B and I_TO_A.
TEST_F(TexelConversionTest, ColourIndexesGoThroughTheIndexToRgbaMaps) {
  // Position of I_TO_R in the context's map array; the G, B and A maps follow it in order.
  constexpr int kIToR = 2;
  // Entry i of each map: index i gives (R[i], G[i], B[i], A[i]).
  float maps[4][4] = {{0.25f, 0.0f, 0.0f, 0.5f}, {0.5f, 1.0f, 1.0f, 0.5f}, {0.75f, 0.5f, 0.0f, 0.5f},
                      {1.0f, 0.25f, 0.5f, 0.5f}};
  // Each entry holds a size and a pointer to a row of the local array, so `maps` has to outlive
  // the conversions. The size of 4 makes the index mask 3.
  for (int c = 0; c < 4; ++c) context.ogl.pixel.maps.maps[kIToR + c] = {4, maps[c]};
  PixelTransferBlock& transfer = context.ogl.pixel.transfer;
  struct Case {
    const char* name;
    int shift;
    int offset;
    bool mapColor;
    DWORD visual;
    Bytes source;
    GLenum type;
    Bytes expected;
  };
  // Map values are stored truncated: index 0 gives 0.25, 0.5, 0.75 and 1.0, so 63, 127, 191 and
  // 255. Index 6 is masked to 6 & 3 = 2. With shift and offset, index 1 becomes (1 << 1) + 1 = 3,
  // whose entries are all 0.5.
  const Case cases[] = {
      {"index 0, transfer off", 0, 0, false, 0, {0}, GL_UNSIGNED_BYTE, {63, 127, 191, 255}},
      {"index 1, transfer off", 0, 0, false, 0, {1}, GL_UNSIGNED_BYTE, {0, 255, 127, 63}},
      {"index 2 with GL_MAP_COLOR", 0, 0, true, 0, {2}, GL_UNSIGNED_BYTE, {0, 255, 0, 127}},
      {"index 6 masked by the map size", 0, 0, false, 0, {6}, GL_UNSIGNED_BYTE, {0, 255, 0, 127}},
      {"shifted and offset first: 1 << 1, + 1", 1, 1, false, 0, {1}, GL_UNSIGNED_BYTE, {127, 127, 127, 127}},
      {"on a colour-index visual too", 0, 0, true, 3, {1}, GL_UNSIGNED_BYTE, {0, 255, 127, 63}},
      {"from 16-bit indexes", 0, 0, false, 0, bytesOf<std::uint16_t>({2}), GL_UNSIGNED_SHORT, {0, 255, 0, 127}},
      {"from float indexes", 0, 0, false, 0, bytesOf<float>({3.0f}), GL_FLOAT, {127, 127, 127, 127}},
      {"from a bitmap: its first bit, 1", 0, 0, false, 0, {0x80}, GL_BITMAP, {0, 255, 127, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transfer.indexShift = c.shift;
    transfer.indexOffset = c.offset;
    transfer.mapColor = c.mapColor ? 1 : 0;
    // Assigned, not or-ed, so flags from the previous case are dropped before GL_MAP_COLOR is
    // added.
    record()->pixelPathFlags = c.shift != 0 || c.offset != 0 ? DSM_PIXEL_TRANSFER_ON : 0;
    if (c.mapColor) record()->pixelPathFlags |= DSM_PIXEL_MAP_COLOR;
    record()->visualType = c.visual;
    EXPECT_EQ(convertOne(c.source, GL_COLOR_INDEX, c.type, DSM_TEXEL_RGBA, false), c.expected);
  }
}

TEST_F(TexelConversionTest, UnpackHonoursRowLengthSkipsAndAlignment) {
  // A 2 x 2 luminance rectangle out of rows of 5 bytes, aligned to 8,
  // skipping a row and three pixels.
  PixelStoreBlock& unpack = context.ogl.pixel.store.unpack;
  // Five-byte rows pad to 8, so one skipped row and three pixels start the read at 8 + 3 = 11, and
  // the second row starts at 19.
  unpack.rowLength = 5;
  unpack.alignment = 8;
  unpack.skipRows = 1;
  unpack.skipPixels = 3;
  Bytes client(24);
  // Each byte holds its own offset, so the expected texels read directly as client positions.
  for (std::size_t i = 0; i < client.size(); ++i) client[i] = static_cast<BYTE>(i);
  Bytes texels(2 * 6, 0xEE);  // rows of 6 bytes
  // Two texels in a pitch of 6 leave four bytes per row that must stay 0xEE.
  const DsmTexelImage image{texels.data(), 2, 2, 6, 1, 6};
  const DsmClientRect rect{client.data(), 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, &unpack, 0};
  for (bool perPixel : {false, true}) {
    dsmUnpackTexels(*record(), rect, image, perPixel);
    EXPECT_EQ(texels, (Bytes{11, 12, 0xEE, 0xEE, 0xEE, 0xEE, 19, 20, 0xEE, 0xEE, 0xEE, 0xEE})) << perPixel;
  }
}

TEST_F(TexelConversionTest, UnpackOfThreeDimensionsGoesSliceBySliceUnderTheImageModes) {
  PixelStoreBlock& unpack = context.ogl.pixel.store.unpack;
  // Rows are two bytes wide; an alignment of 4 would pad them and move every offset below.
  unpack.alignment = 1;
  // A client image takes 3 rows x 2 bytes = 6 bytes, so skipping one starts slice 0 at byte 6 and
  // slice 1 at byte 12. Bytes 10 and 11, the unused third row, are passed over.
  unpack.imageHeight = 3;  // a 2-row image in 3-row client images
  unpack.skipImages = 1;
  Bytes client(3 * 3 * 2);
  for (std::size_t i = 0; i < client.size(); ++i) client[i] = static_cast<BYTE>(i);
  Bytes texels(2 * 8, 0xEE);  // two slices of two rows of two, slices 8 bytes apart
  const DsmTexelImage image{texels.data(), 2, 2, 6, 1, 2};
  dsmUnpackTexels3D(*record(), {client.data(), 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, &unpack, 0}, image, 2, 8);
  EXPECT_EQ(texels, (Bytes{6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 0xEE, 12, 13, 14, 15, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// Read-out: texels of a code packed as a client format and type.
struct PackCase {
  const char* name;
  DWORD code;
  Bytes texel;
  GLenum format;
  GLenum type;
  Bytes expected;
};

TEST_F(TexelConversionTest, PackReadsTexelsByCodeAndPacksThemUnderThePackState) {
  // A single-component luminance or intensity texel is read into red with green and blue 0, unlike
  // the unpack, where a luminance source fills all three. Codes without alpha read it as 1, so
  // code 2 gives 0xFF even though its fourth byte holds 0x40.
  const PackCase cases[] = {
      {"rgba bytes", 1, {1, 2, 3, 4}, GL_RGBA, GL_UNSIGNED_BYTE, {1, 2, 3, 4}},
      {"rgb code reads alpha 1", 2, {10, 20, 30, 0x40}, GL_RGBA, GL_UNSIGNED_BYTE, {10, 20, 30, 0xFF}},
      {"luminance reads alpha 1", 6, {77}, GL_RGBA, GL_UNSIGNED_BYTE, {77, 0, 0, 0xFF}},
      {"intensity into red", 10, {66}, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, {66, 0xFF}},
      {"bgra", 1, {1, 2, 3, 4}, GL_BGRA_EXT, GL_UNSIGNED_BYTE, {3, 2, 1, 4}},
      {"luminance into red", 6, {77}, GL_RGB, GL_UNSIGNED_BYTE, {77, 0, 0}},
      {"luminance as luminance", 6, {77}, GL_LUMINANCE, GL_UNSIGNED_BYTE, {77}},
      {"alpha code", 8, {0x80}, GL_ALPHA, GL_UNSIGNED_SHORT, bytesOf<std::uint16_t>({0x8080})},
      {"16-bit pair", 3, bytesOf<std::uint16_t>({0xFFFF, 0}), GL_LUMINANCE_ALPHA, GL_FLOAT, bytesOf<float>({1.0f, 0.0f})},
      {"depth code 12", 12, bytesOf<std::uint32_t>({0x80000000u}), GL_DEPTH_COMPONENT, GL_FLOAT, bytesOf<float>({0.5f})},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly as long as the expected bytes, so a byte the pack fails to write shows up as 0xEE.
    Bytes client(c.expected.size(), 0xEE);
    const DsmTexelImage image{const_cast<BYTE*>(c.texel.data()), 1, 1, c.code, static_cast<INT>(c.texel.size()), 4};
    dsmPackTexels(*record(), image, {client.data(), 1, 1, c.format, c.type, &context.ogl.pixel.store.pack, 0});
    EXPECT_EQ(client, c.expected);
  }
}

TEST_F(TexelConversionTest, PackSwapsBytesAndSkipsUnderThePackState) {
  PixelStoreBlock& pack = context.ogl.pixel.store.pack;
  pack.swapBytes = 1;
  pack.alignment = 1;
  pack.skipPixels = 1;
  const Bytes texels = bytesOf<std::uint16_t>({0x1234, 0x5678});  // code 5, one row of two
  // One skipped two-byte pixel, which must stay 0xEE, then two shorts. The swap puts the high byte
  // of 0x1234 first on a little-endian host.
  Bytes client(6, 0xEE);
  dsmPackTexels(*record(), {const_cast<BYTE*>(texels.data()), 2, 1, 5, 2, 4},
                {client.data(), 2, 1, GL_LUMINANCE, GL_UNSIGNED_SHORT, &pack, 0});
  EXPECT_EQ(client, (Bytes{0xEE, 0xEE, 0x12, 0x34, 0x56, 0x78}));
}

}  // namespace
}  // namespace dsmtest
