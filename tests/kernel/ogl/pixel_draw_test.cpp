// QLCMD_DRAW_PIXELS: the exact command stream of each writer under zoom,
// the block hand-over, and images drawn then read back through the board.
#include <numeric>

#include "pixel_transfer_fixture.h"

namespace qltest {
namespace {

using Words = std::vector<std::uint32_t>;

constexpr std::int32_t fixed(double v) { return static_cast<std::int32_t>(v * 65536); }
constexpr std::uint32_t kDepthRegister = 0xD00000;

class PixelDrawTest : public PixelTransferTest {
 protected:
  // The groups of the draw in the executed stream: the position, the data
  // port, its byte mask and the depth points.
  static Words drawStream() {
    // Walks the stream group by group. The top five bits of a header count its data words and the
    // low 24 bits name the register, so 0x08AC1000 is one data word for 0xAC1000, two words in
    // all.
    const Words words = commandWords();
    Words out;
    for (std::size_t i = 0; i < words.size();) {
      const std::size_t size = (words[i] >> 27) + 1;
      const std::uint32_t reg = words[i] & 0xFFFFFF;
      // The range from 0xA60000 up to 0xA68000 takes in both data ports the tests expect: 0xA60000
      // for rows running rightwards and 0xA64000 for rows running leftwards.
      const bool kept = reg == 0xAC1000 || (reg >= 0xA60000 && reg < 0xA68000) || reg == 0xA0082C || reg == kDepthRegister;
      // The second bound stops the copy at the end of the stream if the last header announces more
      // words than follow it.
      for (std::size_t k = 0; k < size && i + k < words.size(); ++k) {
        if (kept) out.push_back(words[i + k]);
      }
      // Steps over the data even when the group is dropped, so a data word that happens to look
      // like a header is not read as one.
      i += size;
    }
    return out;
  }
};

// Row in the high half, column in the low half: row 20, column 10 gives 0x0014000A.
Words position(std::uint32_t row, std::uint32_t column) { return {0x08AC1000, row << 16 | column}; }
// One header for the whole run. The count has five bits, so data must stay below 32 words; a full
// run of 30 gives the header 0xF0A60000.
Words group(const Words& data) {
  Words out = {static_cast<std::uint32_t>(data.size()) << 27 | 0xA60000};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
// Unlike group, repeats the header before each value, so n values take 2n words. This is the form
// expected from the zoomed colour rows and from the stencil and fogged index rows.
Words pairs(std::uint32_t port, const Words& values) {
  Words out;
  for (std::uint32_t v : values) out.insert(out.end(), {0x08000000 | port, v});
  return out;
}
// The left side is taken by value and extended, so chains of builders leave their operands alone.
// Words is only an alias of a standard vector, so the operator is found because the tests sit in
// the same namespace.
Words operator+(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Half open: from is included and to is not, so slice(w, 0, 30) and slice(w, 30, 60) meet without
// overlap.
Words slice(const Words& w, std::size_t from, std::size_t to) {
  return Words(w.begin() + static_cast<std::ptrdiff_t>(from), w.begin() + static_cast<std::ptrdiff_t>(to));
}
// Five words: a header counting four, then y, x, depth and a closing 6. Window rows run upwards
// and screen rows downwards, hence 399 - row: row 20, column 10 lands at y 379, x 110. The depth
// loses its two low bits, so 0x80000000 is sent as 0x20000000.
Words depthPoint(std::uint32_t row, std::uint32_t column, std::uint32_t depth) {
  // The window's client rectangle is (100, 100) to (500, 400).
  return {0x20000000 | kDepthRegister, (399 - row) << 16, (100 + column) << 16, depth >> 2, 6};
}

// Opaque colours: pixel i has red i and green 0x40.
Words colours(std::size_t n) {
  Words w(n);
  // The index is merged by OR, so past 255 it spills into green: pixel 256 is 0xFF004100. Values
  // stay distinct up to index 16383; from 16384 the index bit coincides with the 0x4000 already
  // set and the sequence repeats.
  for (std::size_t i = 0; i < n; ++i) w[i] = 0xFF004000 | static_cast<std::uint32_t>(i);
  return w;
}

// One draw and the filtered stream it must give. Raster position and zoom are in pixels, image
// holds the client's bytes as they lie in memory, and an empty want means that the draw succeeds
// but writes nothing.
struct DrawCase {
  const char* name;
  GLenum format;
  GLenum type;
  DWORD flags;
  double rasterX;
  double rasterY;
  double zoomX;
  double zoomY;
  DWORD width;
  DWORD height;
  Bytes image;
  Words want;
};

Bytes bytesOf(const Words& w) {
  Bytes b(w.size() * 4);
  // Copies the words in host byte order, so on a little-endian machine the low byte, red, comes
  // first as GL_RGBA bytes require.
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

TEST_F(PixelDrawTest, EachWriterEmitsItsExactStream) {
  const Words c100 = colours(100);
  const Words c4 = colours(4);
  // Zoom 1.5 from 10.25 puts the pixel ends at 10.25, 11.75, 13.25 and 14.75. The centres 10.5 and
  // 11.5 fall to the first pixel, 12.5 to the second, 13.5 and 14.5 to the third. A centre lying
  // exactly on an end belongs to the pixel starting there, which is why zoom y 0.5 keeps source
  // rows 1 and 3. On the leftward port the position is one column right of the first pixel
  // written: zoom -1 from 2.75 names column 3 and fills 2, 1 and 0.
  const DrawCase cases[] = {
      {"a 100-pixel row at zoom 1", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 10, 20, 1, 1, 100, 1, bytesOf(c100),
       position(20, 10) + group(slice(c100, 0, 30)) + group(slice(c100, 30, 60)) + group(slice(c100, 60, 90)) +
           group(slice(c100, 90, 100))},
      {"a 60-pixel row: two whole groups", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 10, 20, 1, 1, 60, 1,
       bytesOf(slice(c100, 0, 60)), position(20, 10) + group(slice(c100, 0, 30)) + group(slice(c100, 30, 60))},
      {"zoom 2 x 2", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 10, 20, 2, 2, 3, 1, bytesOf(slice(c4, 0, 3)),
       position(20, 10) + pairs(0xA60000, {c4[0], c4[0], c4[1], c4[1], c4[2], c4[2]}) + position(21, 10) +
           pairs(0xA60000, {c4[0], c4[0], c4[1], c4[1], c4[2], c4[2]})},
      // A row under a negative zoom covers the rows below the raster
      // position.
      {"zoom -1 x -1", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 10, 10, -1, -1, 3, 1, bytesOf(slice(c4, 0, 3)),
       position(9, 10) + pairs(0xA64000, {c4[0], c4[1], c4[2]})},
      {"zoom y 0.5 skips every other row", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 10, 10, 1, 0.5, 1, 4,
       bytesOf(c4), position(10, 10) + group({c4[1]}) + position(11, 10) + group({c4[3]})},
      {"a colour row at row 1201 is not written", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 10, 1201, 1, 1, 2,
       1, bytesOf(slice(c4, 0, 2)), {}},
      // A pixel covers the columns whose centres its zoomed ends enclose;
      // the row starts at column 0 with what lies right of it.
      {"a zoomed row from a negative raster x starts at column 0", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, -3,
       20, 2, 1, 3, 1, bytesOf(slice(c4, 0, 3)), position(20, 0) + pairs(0xA60000, {c4[1], c4[2], c4[2]})},
      {"zoom 1.5 from 10.25: two columns, one, two", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 10.25, 20, 1.5,
       1, 3, 1, bytesOf(slice(c4, 0, 3)), position(20, 10) + pairs(0xA60000, {c4[0], c4[0], c4[1], c4[2], c4[2]})},
      // The zoom writer's edge columns: columns left of 0, and from 1600 on
      // leftwards, are not written; a pixel beginning right of column 1600
      // is not drawn.
      {"zoom 2 from -4: the pixel ending at column 0 is not drawn", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA,
       -4, 20, 2, 1, 3, 1, bytesOf(slice(c4, 0, 3)), position(20, 0) + pairs(0xA60000, {c4[2], c4[2]})},
      {"zoom 2 from 1598: the pixel starting at column 1600 is drawn", GL_RGBA, GL_UNSIGNED_BYTE,
       QL_DRAWPIX_FLAG_RGBA, 1598, 20, 2, 1, 3, 1, bytesOf(slice(c4, 0, 3)),
       position(20, 1598) + pairs(0xA60000, {c4[0], c4[0], c4[1], c4[1]})},
      {"zoom -2 from 1604: nothing lies left of column 1600", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 1604,
       20, -2, 1, 2, 1, bytesOf(slice(c4, 0, 2)), position(20, 1600)},
      {"zoom -2 from 1603: one column of the second pixel left of 1600", GL_RGBA, GL_UNSIGNED_BYTE,
       QL_DRAWPIX_FLAG_RGBA, 1603, 20, -2, 1, 2, 1, bytesOf(slice(c4, 0, 2)),
       position(20, 1600) + pairs(0xA64000, {c4[1]})},
      {"zoom -1 from 2.75: the pixel starting at column 0 is drawn", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA,
       2.75, 20, -1, 1, 3, 1, bytesOf(slice(c4, 0, 3)), position(20, 3) + pairs(0xA64000, {c4[0], c4[1], c4[2]})},
      {"a row crossing row 0 writes the rows from 0 on", GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 10, -1,
       1, 2, 1, 1, bytesOf({c4[0]}), position(0, 10) + group({c4[0]})},
      {"a stencil row at -0.5 covers row -1 alone: nothing", GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 0, 10, -0.5, 1, 1, 4,
       1, {1, 2, 3, 4}, {}},
      {"a stencil row of 6 ends with a partial word", GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 10, 20,
       1, 1, 6, 1, {1, 2, 3, 4, 5, 6},
       position(20, 10) + pairs(0xA60000, {0x04030201}) + pairs(0xA0082C, {0xC0000000}) +
           pairs(0xA60000, {0x06050403}) + pairs(0xA0082C, {0xF0000000})},
      {"stencil indices keep the buffer's four bits", GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 0, 10, 20, 1, 1, 4, 1,
       {0x51, 0x12, 0xFF, 0x0A}, position(20, 10) + pairs(0xA60000, {0x0A0F0201})},
      {"a stencil row at row 1201 is written", GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 0, 10, 1201, -1, 1, 4, 1,
       {1, 2, 3, 4}, position(1201, 10) + pairs(0xA64000, {0x04030201})},
      {"depth at zoom 2 x 2: four points a pixel", GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
       QL_DRAWPIX_FLAG_RGBA | QL_DRAWPIX_FLAG_DEPTH, 10, 20, 2, 2, 1, 1, bytesOf({0x80000000}),
       depthPoint(20, 10, 0x80000000) + depthPoint(20, 11, 0x80000000) + depthPoint(21, 10, 0x80000000) +
           depthPoint(21, 11, 0x80000000)},
      {"depth at zoom -1 runs leftwards", GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, QL_DRAWPIX_FLAG_DEPTH, 10, 20, -1, 1,
       2, 1, {0xFF, 0xFF, 0x00, 0x80}, depthPoint(20, 9, 0xFFFFFF00) + depthPoint(20, 8, 0x80008000)},
      {"an index into an index buffer with fog", GL_COLOR_INDEX, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_FOG, 10, 20, 1, 1, 2,
       1, {1, 2}, position(20, 10) + pairs(0xA60000, {6, 7})},
      // The stencil and index writers start at column 0 with the pixels
      // right of it too.
      {"a stencil row from -2 writes its values from the third", GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 0, -2, 20, 1, 1,
       6, 1, {1, 2, 3, 4, 5, 6}, position(20, 0) + pairs(0xA60000, {0x06050403})},
      {"an index row with fog from -1 writes its second index at column 0", GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
       QL_DRAWPIX_FLAG_FOG, -1, 20, 1, 1, 2, 1, {1, 2}, position(20, 0) + pairs(0xA60000, {7})},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    QlDrawPixelsPacket p = drawPacket(c.width, c.height, c.format, c.type);
    p.flags = c.flags;
    p.rasterX = fixed(c.rasterX);
    p.rasterY = fixed(c.rasterY);
    p.zoomX = fixed(c.zoomX);
    p.zoomY = fixed(c.zoomY);
    // Added to the index in the fog cases, so the indices 1 and 2 arrive as 6 and 7.
    p.fogIndexOffset = 5;
    p.depthCommand = 0xF8000000 | kDepthRegister;  // count bits the kernel drops
    // Without this the stream of the previous case would be compared along with this one.
    hw().clearLog();
    EXPECT_EQ(draw(p, c.image.data()), 1);
    EXPECT_EQ(drawStream(), c.want);
    EXPECT_TRUE(hw().streamFaults().empty());
  }
}

TEST_F(PixelDrawTest, AHugeZoomStaysWithinTheFrameBuffer) {
  // Zoom 32767: the stencil writer stops where the port leaves the 2048
  // columns, the depth writer draws the columns below 2048 only.
  const Bytes values = {1, 2};
  QlDrawPixelsPacket p = drawPacket(2, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE);
  p.rasterX = fixed(10);
  p.rasterY = fixed(20);
  // The first pixel alone reaches from column 10 to far beyond 2048, so the second value must not
  // show up in either half of this test.
  p.zoomX = 0x7FFF0000;
  hw().clearLog();
  ASSERT_EQ(draw(p, values.data()), 1);
  const Words stencil = drawStream();
  // 2038 repeats of the first value: 509 words, then a partial word of 2.
  ASSERT_EQ(stencil.size(), 2 + 2 * 509 + 6u);
  // The data word of the 509th pair, the last whole word: four copies of the value 1.
  EXPECT_EQ(stencil[2 + 2 * 508 + 1], 0x01010101u);
  // The remaining two columns go out as a full word under a narrowed byte mask. The closing mask
  // write puts all four bytes back, as later writes to the port depend on it.
  EXPECT_EQ(slice(stencil, stencil.size() - 6, stencil.size()),
            pairs(0xA0082C, {0xC0000000}) + pairs(0xA60000, {0x01010101}) + pairs(0xA0082C, {0xF0000000}));

  p = drawPacket(2, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
  p.flags = QL_DRAWPIX_FLAG_DEPTH;
  p.depthCommand = kDepthRegister;
  p.rasterX = fixed(10);
  p.rasterY = fixed(20);
  p.zoomX = 0x7FFF0000;
  const Words depths = {0x100, 0x200};
  hw().clearLog();
  ASSERT_EQ(draw(p, depths.data()), 1);
  const Words points = drawStream();
  // Depth has no packing: one point of five words for each of the columns 10 to 2047.
  ASSERT_EQ(points.size(), 5 * 2038u);
  EXPECT_EQ(slice(points, 0, 5), depthPoint(20, 10, 0x100));
  EXPECT_EQ(slice(points, points.size() - 5, points.size()), depthPoint(20, 2047, 0x100));
}

TEST_F(PixelDrawTest, AnIndexIntoAnRgbaBufferGoesThroughTheMapsWithoutTransfer) {
  const float toRed[2] = {0.0f, 1.0f};
  const float toGreen[2] = {1.0f, 0.0f};
  const float toBlue[2] = {0.5f, 0.5f};
  const float toAlpha[2] = {1.0f, 1.0f};
  QlDrawPixelsPacket p = drawPacket(2, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE);
  p.rasterX = fixed(10);
  p.rasterY = fixed(20);
  // Entries 2 to 5 take an index to red, green, blue and alpha. The map field is not a pointer to
  // const, hence the casts, and the arrays must outlive the draw.
  p.maps.maps[2] = {2, const_cast<float*>(toRed)};
  p.maps.maps[3] = {2, const_cast<float*>(toGreen)};
  p.maps.maps[4] = {2, const_cast<float*>(toBlue)};
  p.maps.maps[5] = {2, const_cast<float*>(toAlpha)};
  // Index 3 lies past the two-entry maps and is expected to take entry 1.
  const Bytes indices = {0, 3};
  hw().clearLog();
  // Cleared first so that the 1 checked below can only come from this draw.
  contextOf(client_)->drawnSince = 0;
  EXPECT_EQ(draw(p, indices.data()), 1);
  // Entry 0 gives red 0, green 0xFF, blue 0.5 rounded to 0x80 and alpha 0xFF, which is 0xFF80FF00
  // with red in the low byte. Entry 1 swaps red and green.
  EXPECT_EQ(drawStream(), position(20, 10) + group({0xFF80FF00, 0xFF8000FF}));
  EXPECT_EQ(contextOf(client_)->drawnSince, 1u);
}

TEST_F(PixelDrawTest, AFullBlockIsHandedOverAndTheNextRequestStartsInBlockC) {
  // Rows of 1600 pixels take 6,624 bytes: nine fit below 65,280 bytes.
  constexpr DWORD kWidth = 1600;
  constexpr DWORD kRows = 12;
  const Words image = colours(kWidth * kRows);
  QlDrawPixelsPacket p = drawPacket(kWidth, kRows, GL_RGBA, GL_UNSIGNED_BYTE);
  p.rasterY = fixed(0);
  hw().clearLog();
  ASSERT_EQ(draw(p, image.data()), 1);
  const PoolBlock& c = *info().dmaBlocks[kDmaBlockC];
  const PoolBlock& d = *info().dmaBlocks[kDmaBlockD];
  auto wordAt = [](const PoolBlock& b, std::size_t i) { return reinterpret_cast<const std::uint32_t*>(b.systemAddress)[i]; };
  // A row is 2 position words, 1600 pixels and 54 group headers (53 groups of 30 and one of 10):
  // 1656 words.
  constexpr std::size_t kRowWords = 6624 / 4;
  EXPECT_EQ(wordAt(c, 0), 0x08AC1000u);
  EXPECT_EQ(wordAt(c, 1), 0u);
  // The tenth row's 46th group would pass 65,280 bytes: it begins block D.
  EXPECT_EQ(wordAt(d, 0), 0xF0A60000u);
  // Nine rows take 59,616 bytes, and the tenth row's position with 45 groups of 124 bytes brings
  // that to 65,204. One more group would end at 65,328, so block D starts with pixel 45 * 30 of
  // row 9.
  EXPECT_EQ(wordAt(d, 1), image[9 * kWidth + 45 * 30]);
  // The executed stream runs on across the hand-over, so the twelve rows must follow one another
  // without a gap or a repeated position.
  const Words stream = drawStream();
  ASSERT_EQ(stream.size(), kRows * kRowWords);
  for (std::size_t row = 0; row < kRows; ++row) EXPECT_EQ(stream[row * kRowWords + 1], row << 16);
  EXPECT_TRUE(hw().streamFaults().empty());

  QlDrawPixelsPacket small = drawPacket(1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  small.rasterX = fixed(7);
  ASSERT_EQ(draw(small, image.data()), 1);
  // Word 1 of block C was 0 after the large draw; the 7 shows that the new request began at the
  // start of C rather than after the words in D.
  EXPECT_EQ(wordAt(c, 1), 7u);
}

// Depth points of 20 bytes: 3,264 of them reach 65,280 bytes exactly, so
// the last one begins block D; one fewer all stay in block C.
TEST_F(PixelDrawTest, TheGroupThatReachesTheBlockLimitBeginsTheNextBlock) {
  struct Case {
    DWORD width, height;
    bool lastInD;
  };
  const PoolBlock& c = *info().dmaBlocks[kDmaBlockC];
  const PoolBlock& d = *info().dmaBlocks[kDmaBlockD];
  // Returns a reference so that the test can also plant a marker word in a block.
  auto wordAt = [](const PoolBlock& b, std::size_t i) -> std::uint32_t& {
    return reinterpret_cast<std::uint32_t*>(b.systemAddress)[i];
  };
  constexpr std::uint32_t kPointHeader = 0x20000000 | kDepthRegister;
  for (const Case& k : {Case{816, 4, true}, Case{251, 13, false}}) {
    SCOPED_TRACE(::testing::Message() << k.width << " x " << k.height);
    const std::size_t points = std::size_t{k.width} * k.height;
    const Words depths(points, 0x400);
    QlDrawPixelsPacket p = drawPacket(k.width, k.height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    p.flags = QL_DRAWPIX_FLAG_DEPTH;
    p.depthCommand = kDepthRegister;
    // A marker that no point header equals: if it survives, nothing was written at the start of
    // block D.
    wordAt(d, 0) = 0xDEADBEEF;
    hw().clearLog();
    ASSERT_EQ(draw(p, depths.data()), 1);
    EXPECT_EQ(drawStream().size(), 5 * points);
    EXPECT_EQ(wordAt(c, 0), kPointHeader);
    EXPECT_EQ(wordAt(c, 5 * 3262), kPointHeader);  // the 3,263rd point ends at 65,260 bytes
    if (k.lastInD) {
      // The slot where the 3,264th point would have begun in block C must not hold its header,
      // since that point opens block D.
      EXPECT_NE(wordAt(c, 5 * 3263), kPointHeader);
      EXPECT_EQ(wordAt(d, 0), kPointHeader);
    } else {
      EXPECT_EQ(wordAt(d, 0), 0xDEADBEEFu);
    }
  }
}

// ---- Round trips through the board ----

TEST_F(PixelDrawTest, ColourImagesDrawnAreReadBack) {
  constexpr DWORD kW = 8;
  constexpr DWORD kH = 4;
  Words image(kW * kH);
  // The largest product, 32 * 0x030507 = 0x60A0E0, stays within 24 bits, so the 32 pixels differ
  // and the alpha of 0xFF is untouched.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = 0xFF000000 | static_cast<std::uint32_t>(0x030507 * (i + 1));
  for (int zoom : {1, 2}) {
    SCOPED_TRACE(zoom);
    QlDrawPixelsPacket p = drawPacket(kW, kH, GL_RGBA, GL_UNSIGNED_BYTE);
    p.rasterX = fixed(30);
    p.rasterY = fixed(40);
    p.zoomX = fixed(zoom);
    p.zoomY = fixed(zoom);
    ASSERT_EQ(draw(p, image.data()), 1);
    const DWORD w = kW * static_cast<DWORD>(zoom);
    const DWORD h = kH * static_cast<DWORD>(zoom);
    const Bytes got = read(readPacket(7, 30, 40, w, h, GL_RGBA, GL_UNSIGNED_BYTE), w * h * 4);
    for (DWORD y = 0; y < h; ++y) {
      for (DWORD x = 0; x < w; ++x) {
        std::uint32_t v = 0;
        std::memcpy(&v, &got[(y * w + x) * 4], 4);
        // Compares alpha too. At zoom 2 each source pixel fills a 2 x 2 square, so the pixel read
        // at (5, 3) must be image[1 * 8 + 2].
        ASSERT_EQ(v, image[(y / static_cast<DWORD>(zoom)) * kW + x / static_cast<DWORD>(zoom)]) << x << ", " << y;
      }
    }
  }
}

TEST_F(PixelDrawTest, AStencilRectangleDrawnIsReadBack) {
  constexpr DWORD kW = 7;
  constexpr DWORD kH = 3;
  Bytes image(kW * kH);
  // The values run from 40 to 60 and so all have bits above the low four, which makes the loss of
  // those bits visible: 40 (0x28) comes back as 8.
  std::iota(image.begin(), image.end(), std::uint8_t{40});
  engineState(kReadStencil, kDrawStencil);
  QlDrawPixelsPacket p = drawPacket(kW, kH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE);
  p.rasterX = fixed(3);
  p.rasterY = fixed(5);
  ASSERT_EQ(draw(p, image.data()), 1);
  // Each value read back as the buffer's four bits keep it.
  Bytes want = image;
  for (std::uint8_t& value : want) value &= 0xF;
  // One byte more than the 21 values is compared. A masked stencil value is at most 0xF, so a
  // value stored past the image could not pass for 0xEE.
  want.push_back(0xEE);
  EXPECT_EQ(read(readPacket(21, 3, 5, kW, kH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE), kW * kH + 1), want);
  EXPECT_EQ(fb().depthStencil(screenX(3 + kW), screenY(5)) & 0xFF, 0u) << "nothing past the rectangle";
}

}  // namespace
}  // namespace qltest
