// QLCMD_READ_PIXELS from a seeded frame buffer: the exact client bytes per
// source layout, span width, format and type; the transfer stages; the
// chunks of the read-back; the lanes; what a read leaves alone.
#include <bit>

#include "pixel_transfer_fixture.h"

namespace qltest {
namespace {

// Puts known pixels into the simulated board, sends read requests through the fixture's read() and
// compares the client memory that comes back byte for byte. A table case points to a Seed: seed()
// writes its pixels to one plane, engineState() sets the matching read configuration, and the
// packet names the layout, format and type. Seeding comes first in every case because the seeds
// overwrite one another's pixels. Later tests also look at the engine's command log, to check how
// a rectangle is split into chunks and that a fully clipped read starts nothing.
constexpr INT kX = 10;
constexpr INT kY = 20;

enum class Plane { Back, DepthStencil };

struct Seed {
  // Goes to engineState() as the read configuration, so it has to agree with the layout a case
  // puts in its packet: 0x78000 goes with layout 7, 0x2008000 with layout 0.
  std::uint32_t readConfig;
  Plane plane;
  std::vector<std::uint32_t> values;  // pixels (kX + i, kY)
};

class PixelReadTest : public PixelTransferTest {
 protected:
  static void seed(const Seed& s) {
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      const INT x = kX + static_cast<INT>(i);
      if (s.plane == Plane::Back) {
        // The back buffer setter is given window coordinates, while the depth and stencil plane is
        // addressed by screen position, hence the conversion in the other branch.
        setBackPixel(x, kY, s.values[i]);
      } else {
        fb().setDepthStencil(screenX(x), screenY(kY), s.values[i]);
      }
    }
  }
};

const Seed k888 = {0x78000, Plane::Back, {0x00112233, 0x00C86432}};
// With three bits of red, three of green and two of blue, 0xE0 is red 7 alone, 0x49 is red 2,
// green 2, blue 1, and 0x60 is red 3.
const Seed k332 = {0x48000, Plane::Back, {0xE0, 0x49, 0x60}};
// Four bits a component: red 15, green 8, blue 0.
const Seed k444 = {0x58000, Plane::Back, {0xF80}};
const Seed kIndex8 = {0x2008000, Plane::Back, {1, 0, 3, 2, 0x80, 6}};
// The 24-bit depth sits above the low byte, so 0xABCDEF00 holds the depth 0xABCDEF.
const Seed kDepth = {0x140000, Plane::DepthStencil, {0xABCDEF00, 0xFFFFFF00, 0x12345600}};
const Seed kStencil = {0x2150000, Plane::DepthStencil, {0x12345605, 0x81, 0xFF}};

// The expected bytes set the size of the client buffer as well as its content. A trailing 0xEE is
// therefore a guard byte that catches a write past the last pixel.
struct ReadCase {
  const char* name;
  const Seed* seed;
  DWORD layout;
  DWORD width;
  GLenum format;
  GLenum type;
  BYTE swapBytes;
  BYTE lsbFirst;
  Bytes want;  // the client bytes, 0xEE where nothing is written
};

TEST_F(PixelReadTest, EachLayoutReadsIntoExactClientBytes) {
  // Luminance is the sum of the colours: 0x11 + 0x22 + 0x33 is 0x66, while 0xC8 + 0x64 + 0x32 is
  // 350 and stops at 0xFF. A narrow 332 read repeats a component's bits, so blue 1 gives 0x55 and
  // green 2 gives 0x49; the fast path leaves red 7 at 0xE0. The bitmaps take the low bits of
  // indices 1, 0, 3, 2: that is 0xA in the high half of the byte or 0x5 in the low half, and the
  // other four bits keep the filler's 0xE.
  const ReadCase cases[] = {
      {"888 RGBA fast path", &k888, 7, 2, GL_RGBA, GL_UNSIGNED_BYTE, 0, 0, {0x11, 0x22, 0x33, 0xFF, 0xC8, 0x64, 0x32, 0xFF}},
      {"888 RGB fast path", &k888, 7, 2, GL_RGB, GL_UNSIGNED_BYTE, 0, 0, {0x11, 0x22, 0x33, 0xC8, 0x64, 0x32, 0xEE}},
      {"888 BGRA narrow", &k888, 7, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, 0, {0x33, 0x22, 0x11, 0xFF, 0xEE}},
      {"888 RGBA shorts narrow", &k888, 7, 1, GL_RGBA, GL_UNSIGNED_SHORT, 0, 0,
       {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0xFF, 0xFF}},
      {"888 luminance saturates", &k888, 7, 2, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 0, 0, {0x66, 0xFF, 0xFF, 0xFF}},
      {"332 RGBA fast path keeps 0xE0", &k332, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0, 0, {0xE0, 0x00, 0x00, 0xFF}},
      {"332 RGB shorts wide: red 7 is 0xFFFF", &k332, 4, 1, GL_RGB, GL_UNSIGNED_SHORT, 0, 0,
       {0xFF, 0xFF, 0, 0, 0, 0, 0xEE}},
      {"332 BGRA narrow replicates", &k332, 4, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, 0,
       {0x00, 0x00, 0xFF, 0xFF, 0x55, 0x49, 0x49, 0xFF}},
      {"332 red shorts wide, swapped big-endian", &k332, 4, 3, GL_RED, GL_UNSIGNED_SHORT, 1, 0,
       {0xFF, 0xFF, 0x49, 0x24, 0x6D, 0xB6}},
      {"444 RGBA bytes narrow", &k444, 5, 1, GL_RGBA, GL_BYTE, 0, 0, {0x7F, 0x44, 0x00, 0x7F}},
      {"444 RGB unsigned ints narrow", &k444, 5, 1, GL_RGB, GL_UNSIGNED_INT, 0, 0,
       {0xFF, 0xFF, 0xFF, 0xFF, 0x88, 0x88, 0x88, 0x88, 0, 0, 0, 0}},
      {"index8 indices", &kIndex8, 0, 6, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 0, 0, {1, 0, 3, 2, 0x80, 6, 0xEE}},
      {"index8 RGBA bytes take the chain, not the fast path", &kIndex8, 0, 2, GL_RGBA, GL_UNSIGNED_BYTE, 0, 0,
       {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEE}},
      {"index8 colour packs the index as red", &kIndex8, 0, 5, GL_RED, GL_SHORT, 0, 0,
       {0x80, 0x00, 0x00, 0x00, 0x81, 0x01, 0x01, 0x01, 0x40, 0x40}},
      {"index8 bitmap, most significant bit first", &kIndex8, 0, 4, GL_COLOR_INDEX, GL_BITMAP, 0, 0, {0xAE, 0xEE}},
      {"index8 bitmap, least significant bit first", &kIndex8, 0, 4, GL_COLOR_INDEX, GL_BITMAP, 0, 1, {0xE5, 0xEE}},
      // The buffer's value k over 2^24 - 1: k in the top bits of an
      // unsigned int, rounded into the low byte; 1.0 as 1.0 and all ones.
      {"depth words", &kDepth, 20, 3, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0, 0,
       {0xAB, 0xEF, 0xCD, 0xAB, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x56, 0x34, 0x12}},
      {"depth floats", &kDepth, 20, 2, GL_DEPTH_COMPONENT, GL_FLOAT, 0, 0,
       {0xF0, 0xCD, 0x2B, 0x3F, 0x00, 0x00, 0x80, 0x3F}},
      {"depth floats swapped", &kDepth, 20, 2, GL_DEPTH_COMPONENT, GL_FLOAT, 1, 0,
       {0x3F, 0x2B, 0xCD, 0xF0, 0x3F, 0x80, 0x00, 0x00}},
      {"depth shorts swapped", &kDepth, 20, 3, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 1, 0,
       {0xAB, 0xCD, 0xFF, 0xFF, 0x12, 0x34}},
      // The plane's byte holds four bits besides the stencil buffer's.
      {"stencil values, the buffer's four bits", &kStencil, 21, 3, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 0, 0,
       {0x05, 0x01, 0x0F, 0xEE}},
      {"stencil values as bytes", &kStencil, 21, 3, GL_STENCIL_INDEX, GL_BYTE, 0, 0, {0x05, 0x01, 0x0F}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The seeds land on the same pixels, so they are written again for each case, even when the
    // previous case used the same one.
    seed(*c.seed);
    engineState(c.seed->readConfig, kBack888);
    QlReadPixelsPacket p = readPacket(c.layout, kX, kY, c.width, 1, c.format, c.type);
    p.store.swapBytes = c.swapBytes;
    p.store.lsbFirst = c.lsbFirst;
    // Starts at 0 so that the 1 expected below has to come from the request.
    int answer = 0;
    EXPECT_EQ(read(p, c.want.size(), &answer), c.want);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(hw().peek(0xAA0408), 0x1B1B1B1Bu) << "the lanes every read leaves";
  }
}

// ---- Transfer stages ----

struct TransferCase {
  const char* name;
  const Seed* seed;
  DWORD layout;
  DWORD width;
  GLenum format;
  GLenum type;
  DWORD ops;
  // Fills in the numbers the stages work with, after the case's flags are in the packet. A lambda
  // without captures converts to this plain pointer.
  void (*set)(PixelTransferBlock& t);
  Bytes want;
};

// The depths lie around one half. Doubled, 0x800000 saturates and 0x400000 becomes 0x800000, read
// as 0x80000080. 0x7FFFFF becomes 0xFFFFFE, one short of full, and reads as 0xFFFFFEFF.
const Seed kDepthHalves = {0x140000, Plane::DepthStencil, {0x80000000, 0x40000000, 0xFFFFFF00, 0x7FFFFF00}};
// Stencil values 1 and 15 beneath the plane's other bits.
const Seed kStencil81 = {0x2150000, Plane::DepthStencil, {0x81, 0x7F}};
const Seed kRed888 = {0x78000, Plane::Back, {0x00FF2233}};

TEST_F(PixelReadTest, TransferStagesActOnTheSpan) {
  // The index shift cases start from stencil 1 and 15: one place right gives 0 and 7, one place
  // left gives 2 and 0x1E. INT32_MIN has no positive counterpart in an int, so a right shift by
  // its negated value would overflow; the expected result is plain 0.
  const TransferCase cases[] = {
      {"depth scale 2 saturates from a half on", &kDepthHalves, 20, 4, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
       QL_TRANSFER_DEPTH_SCALE, [](PixelTransferBlock& t) { t.transferScaleBias[QL_DEPTH_SCALE] = 2.0f; },
       {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}},
      {"index shift -1", &kStencil81, 21, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, QL_TRANSFER_INDEX_SHIFT,
       [](PixelTransferBlock& t) { t.indexShift = -1; }, {0x00, 0x07}},
      {"index shift 1", &kStencil81, 21, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, QL_TRANSFER_INDEX_SHIFT,
       [](PixelTransferBlock& t) { t.indexShift = 1; }, {0x02, 0x1E}},
      {"index shift 40 gives 0, then the offset", &kStencil81, 21, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
       QL_TRANSFER_INDEX_SHIFT, [](PixelTransferBlock& t) {
         // C++ does not define a shift of a 32-bit value by 40, so the stage has to produce the 0
         // itself. The offset of 3 is then added although the shift flag is the only one set.
         t.indexShift = 40;
         t.indexOffset = 3;
       }, {0x03, 0x03}},
      {"index shift of the lowest int", &kStencil81, 21, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
       QL_TRANSFER_INDEX_SHIFT, [](PixelTransferBlock& t) { t.indexShift = INT32_MIN; }, {0x00, 0x00}},
      {"red scale 0.5 on the wide span", &kRed888, 7, 1, GL_RGBA, GL_UNSIGNED_BYTE, QL_TRANSFER_RED_SCALE,
       [](PixelTransferBlock& t) {
         // The packet starts zeroed and the one red scale flag brings the other scales and biases
         // into play too. Without these 1.0 entries green, blue and alpha would be multiplied by
         // 0.
         for (int c = 0; c < 4; ++c) t.transferScaleBias[2 * c] = 1.0f;
         // Half of 0xFF is 127.5, which rounds up to 0x80.
         t.transferScaleBias[QL_RED_SCALE] = 0.5f;
       }, {0x80, 0x22, 0x33, 0xFF}},
      {"a NaN scale gives 0", &kRed888, 7, 1, GL_RGBA, GL_UNSIGNED_BYTE, QL_TRANSFER_RED_SCALE,
       [](PixelTransferBlock& t) {
         for (int c = 0; c < 4; ++c) t.transferScaleBias[2 * c] = 1.0f;
         // A quiet NaN, built from its bits. Converting a NaN to an integer is undefined in C++,
         // so the chain must settle on 0 before it converts.
         t.transferScaleBias[QL_RED_SCALE] = std::bit_cast<float>(0x7FC00000u);
         // Blue 0x33 is 0.2; with the bias it is 5.2, which clamps to 1.0 and reads as 0xFF.
         t.transferScaleBias[QL_BLUE_BIAS] = 5.0f;
       }, {0x00, 0x22, 0xFF, 0xFF}},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.name);
    seed(*c.seed);
    engineState(c.seed->readConfig, kBack888);
    QlReadPixelsPacket p = readPacket(c.layout, kX, kY, c.width, 1, c.format, c.type);
    p.transfer.transferOps = c.ops;
    c.set(p.transfer);
    EXPECT_EQ(read(p, c.want.size()), c.want);
  }
}

// An index is masked with the map's size less one before the lookup, which keeps it inside the
// table for sizes that are powers of two.
TEST_F(PixelReadTest, MapsAreReadThroughTheirMasks) {
  const std::int32_t stencilMap[4] = {10, 11, 12, 0x10D};
  const float toRed[2] = {0.0f, 1.0f};
  const float toGreen[2] = {0.5f, 0.25f};
  const float toBlue[2] = {1.0f, 0.0f};
  const float toAlpha[1] = {0.999f};
  seed(kStencil81);
  engineState(kStencil81.readConfig, kBack888);
  QlReadPixelsPacket p = readPacket(21, kX, kY, 2, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE);
  p.transfer.transferOps = QL_TRANSFER_MAP_STENCIL;
  p.transfer.mapStencil = 1;
  p.maps.maps[1] = {4, const_cast<std::int32_t*>(stencilMap)};
  // Stencil 1 & 3 is 1, 15 & 3 is 3; the map's value masked to 8 bits.
  EXPECT_EQ(read(p, 2), (Bytes{11, 13}));
  // With two entries the mask is 1, so stencil 1 and 15 both pick entry 1.
  p.maps.maps[1].size = 2;
  EXPECT_EQ(read(p, 2), (Bytes{11, 11}));

  // Colour from an index buffer goes through the four index-to-colour maps.
  seed(kIndex8);
  engineState(kIndex8.readConfig, kBack888);
  // Replaces the whole packet, which also drops the stencil map and its flag from the first half.
  p = readPacket(0, kX, kY, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  p.transfer.transferOps = QL_TRANSFER_MAP_COLOR;
  p.transfer.mapColor = 1;
  p.maps.maps[2] = {2, const_cast<float*>(toRed)};
  p.maps.maps[3] = {2, const_cast<float*>(toGreen)};
  p.maps.maps[4] = {2, const_cast<float*>(toBlue)};
  p.maps.maps[5] = {1, const_cast<float*>(toAlpha)};
  // Index 1 gives red 1.0, green 0.25 (63.75, rounded to 0x40) and blue 0; index 0 gives red 0,
  // green 0.5 (0x80) and blue 1.0. The alpha map's single entry has mask 0, so both indices use
  // 0.999, which rounds to 0xFF.
  EXPECT_EQ(read(p, 8), (Bytes{0xFF, 0x40, 0x00, 0xFF, 0x00, 0x80, 0xFF, 0xFF}));
}

// ---- The read-back ----

TEST_F(PixelReadTest, ByteRowsAreReadInWholeWordsInOneChunk) {
  // 10 x 3 from an 8-bit layout: rows of 12 pixels, 12 bytes apart in the
  // staging rows, one chunk of three rows.
  for (INT y = 0; y < 3; ++y) {
    // The row goes in the high four bits and the column in the low four, so a pixel from a wrong
    // row or column shows in its value.
    for (INT x = 0; x < 12; ++x) setBackPixel(kX + x, kY + y, static_cast<std::uint32_t>(16 * y + x));
  }
  engineState(kReadIndex8, kBack888);
  hw().clearLog();
  // One byte more than the 30 pixels need, to catch the two padding pixels of a row spilling into
  // client memory.
  const Bytes got = read(readPacket(0, kX, kY, 10, 3, GL_COLOR_INDEX, GL_UNSIGNED_BYTE), 31);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(got[i], 16 * (i / 10) + i % 10) << i;
  EXPECT_EQ(got[30], 0xEE);
  EXPECT_EQ(valuesOf(executed(), 0xB3C008), (std::vector<std::uint32_t>{12u << 16 | 3}));
  EXPECT_EQ(valuesOf(executed(), 0xB3CC10), (std::vector<std::uint32_t>{std::uint32_t{kX} << 16 | kY}));
  EXPECT_TRUE(valuesOf(cpuWrites(), 0xAA0408) == (std::vector<std::uint32_t>{0x1B1B1B1B}));
}

TEST_F(PixelReadTest, ByteLayoutsReadInPixelOrderUnderTheLanesOfAnEightBitMode) {
  // An 8-bit mode leaves the read-back lanes at 0xE4E4E4E4 (first pixel in
  // the low bits); the first byte read in it still gives the pixels in order.
  for (const Seed* s : {&kIndex8, &kStencil}) {
    seed(*s);
    engineState(s->readConfig, kBack888);
    // Poked after engineState(), which does not set this register, so the read meets the other
    // lane order and has to replace it before its first pixels come in.
    hw().poke(0xAA0408, 0xE4E4E4E4);
    const bool index = s == &kIndex8;
    const Bytes got = read(readPacket(index ? 0 : 21, kX, kY, 3, 1, index ? GL_COLOR_INDEX : GL_STENCIL_INDEX,
                                      GL_UNSIGNED_BYTE),
                           3);
    EXPECT_EQ(got, index ? (Bytes{1, 0, 3}) : (Bytes{0x05, 0x01, 0x0F}));
    EXPECT_EQ(hw().peek(0xAA0408), 0x1B1B1B1Bu);
  }
}

TEST_F(PixelReadTest, WideReadsConvertAtMost1600PixelsARowInChunksOfWholeRows) {
  // Rows of 1700 pixels, 5 rows: the engine returns 1600 a row, two rows a
  // chunk; the rest of every client row is left as it was.
  constexpr DWORD kWidth = 1700;
  constexpr DWORD kRows = 5;
  for (DWORD y = 0; y < kRows; ++y) {
    for (DWORD x = 0; x < 1600; x += 199) fb().setColourPixel(1, x, 999 - y, 0x010203 * (y + 1) + x);
  }
  // The window is 400 wide: read with the origin of the screen's corner.
  hw().poke(0xA00818, 999u << 16);
  for (DWORD layout : {7u, 5u}) {
    for (GLenum format : {GLenum{GL_RGBA}, GLenum{GL_BGRA_EXT}}) {
      hw().clearLog();
      const std::size_t stride = kWidth * 4;
      QlReadPixelsPacket p = readPacket(layout, 0, 0, kWidth, kRows, format, GL_UNSIGNED_BYTE);
      p.store.alignment = 4;
      // Set again for each pass, so that the pass does not depend on what the previous read left
      // there.
      hw().poke(0xA00818, 999u << 16);
      const Bytes got = read(p, stride * kRows);
      EXPECT_EQ(valuesOf(executed(), 0xB3C008),
                (std::vector<std::uint32_t>{1600u << 16 | 2, 1600u << 16 | 2, 1600u << 16 | 1}));
      for (DWORD y = 0; y < kRows; ++y) {
        for (DWORD x = 1600; x < kWidth; ++x) ASSERT_EQ(got[y * stride + 4 * x], 0xEE) << x << ", " << y;
        // The seeded values are 888 pixels, so colours are compared for layout 7 alone; layout 5
        // checks the chunks and the untouched tail.
        if (layout != 7) continue;
        for (DWORD x = 0; x < 1600; x += 199) {
          const std::uint32_t v = 0x010203 * (y + 1) + x;
          const std::size_t at = y * stride + 4 * x;
          const std::uint8_t red = static_cast<std::uint8_t>(v >> 16);
          // Red is the first byte of an RGBA pixel and the third of a BGRA one.
          EXPECT_EQ(got[at + (format == GL_RGBA ? 0 : 2)], red) << x << ", " << y;
        }
      }
    }
  }
}

// The fast paths against the stage chain on the same rows (an identity
// scale takes the chain): a rectangle of an odd width read in several
// chunks, the blocks taken in turn.
TEST_F(PixelReadTest, TheFastPathsGiveWhatTheChainGivesOverManyChunks) {
  constexpr DWORD kWidth = 301;
  // The chunks hold 13, 13, 13 and 6 rows.
  constexpr DWORD kRows = 45;  // 13 rows a chunk: four chunks
  for (INT y = 0; y < static_cast<INT>(kRows); ++y) {
    for (INT x = 0; x < static_cast<INT>(kWidth); ++x) {
      const auto n = static_cast<std::uint32_t>(y * 1000 + x);
      // Multiplying and mixing spreads the pixel number over all the colour bits, so swapped rows,
      // columns or components are very unlikely to compare equal.
      setBackPixel(x, y, (n * 0x9E3779B1u) ^ (n >> 3));
    }
  }
  for (GLenum format : {GLenum{GL_RGBA}, GLenum{GL_RGB}, GLenum{GL_BGRA_EXT}}) {
    SCOPED_TRACE(format);
    const std::size_t bytes = kWidth * kRows * (format == GL_RGB ? 3 : 4);
    // Rows are packed with alignment 1, so the RGB rows of 903 bytes start at changing offsets
    // within a word.
    QlReadPixelsPacket p = readPacket(7, 0, 0, kWidth, kRows, format, GL_UNSIGNED_BYTE);
    hw().clearLog();
    const Bytes fast = read(p, bytes + 1);
    EXPECT_EQ(valuesOf(executed(), 0xB3C008).size(), 4u);
    p.transfer.transferOps = QL_TRANSFER_RED_SCALE;
    // Scales of 1.0 leave the colours as they are, yet the set flag sends the read through the
    // stage chain.
    for (int c = 0; c < 4; ++c) p.transfer.transferScaleBias[2 * c] = 1.0f;
    const Bytes chain = read(p, bytes + 1);
    EXPECT_TRUE(fast == chain);
    EXPECT_EQ(fast[bytes], 0xEE);
  }
}

TEST_F(PixelReadTest, AClippedAwayWindowReadsNothing) {
  seed(k888);
  // A ten pixel wide rectangle this far to the left has nothing in common with the window.
  scissor(client_, -5000, 0, 10, 10);
  hw().clearLog();
  int answer = 0;
  EXPECT_EQ(read(readPacket(7, kX, kY, 2, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE), 8, &answer), Bytes(8, 0xEE));
  // A completed read answers 1 as well, so it is the untouched bytes and the empty logs that show
  // nothing was read.
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(valuesOf(executed(), 0xB3C008).empty());
  EXPECT_TRUE(valuesOf(cpuWrites(), 0xAA0408).empty());
}

}  // namespace
}  // namespace qltest
