// Buffer regions: a rectangle of the window's buffers saved into a client
// region and written back exactly, at four, two and one pixels a word; the
// steps of a tall rectangle; the copy before the back buffer of an
// exchange-swapped window is saved; the texture-memory path; hostile
// region records.
#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "dsm/dsm_buffer_region.h"
#include "icd/ogl_texture.h"
#include "pixel_fixture.h"

namespace qltest {
namespace {

// The first argument lands in the high half and the second in the low half, so xy(64, 22) is
// 0x00400016. Nothing is masked: a second argument above 0xFFFF would spill into the first.
constexpr std::uint32_t xy(std::uint32_t x, std::uint32_t y) { return x << 16 | y; }

// A region record with its four arrays in client memory.
struct ClientRegion {
  // Zeroed, so a fresh record has no flags and no row lengths. The checks that compare the flags
  // for equality after a request depend on that start.
  DsmBufferRegion record{};
  std::vector<std::uint32_t> stencil;
  std::vector<std::uint32_t> back;
  // Sized from back in the constructor, so it must stay declared after it: members are initialised
  // in the order of their declaration.
  std::vector<std::uint32_t> front;
  std::vector<std::uint32_t> depth;

  // Stencil takes a byte a pixel, colour a word for p pixels and depth a word a pixel: 64 by 5
  // pixels at p 4 give 80, 80 and 320 words. The division needs a p other than 0, so a test of a
  // bad p builds the region with 1 and changes the record afterwards. The record keeps raw
  // addresses of the vectors, so a copied region would still point at the arrays of the first one.
  ClientRegion(DWORD p, INT width, INT height)
      : stencil(static_cast<std::size_t>(width * height / 4)),
        back(static_cast<std::size_t>(width / static_cast<INT>(p) * height)),
        front(back.size()),
        depth(static_cast<std::size_t>(width * height)) {
    record.size = sizeof record;
    record.pixelsPerWord = p;
    record.stencil = reinterpret_cast<ULONG_PTR>(stencil.data());
    record.backColour = reinterpret_cast<ULONG_PTR>(back.data());
    record.frontColour = reinterpret_cast<ULONG_PTR>(front.data());
    record.depth = reinterpret_cast<ULONG_PTR>(depth.data());
  }
};

// Each test paints the window's planes straight into the board's memory, sends a save or a
// write-back through the client, and then compares the planes, the client arrays or the logged
// register writes. The salt tells one painting from another, so a request that did nothing is
// seen.
class BufferRegionsTest : public KxPixelTest {
 protected:
  // The packet carries the address of the record, not its contents, so what a request stores there
  // (flags, row lengths) can be read from the region afterwards. The byte count is a parameter so
  // that a test can claim a short record. The tests expect answer 1 for a request done or with
  // nothing to do, and 2 for memory that cannot be reached.
  template <DWORD SubCommand>
  int request(ClientRegion& region, INT x, INT y, INT width, INT height, DWORD mask,
              DWORD bytes = sizeof(DsmBufferRegion)) {
    QlBufferRegionPacket p{};
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.mask = mask;
    p.regionBytes = bytes;
    p.region = reinterpret_cast<ULONG_PTR>(&region.record);
    return send<SubCommand>(client_, p).answer;
  }
  // Reading goes from the window to the client's arrays; draw() below goes the other way with the
  // same arguments.
  int save(ClientRegion& r, INT x, INT y, INT w, INT h, DWORD mask) {
    return request<QLCMD_READ_BUFFER_REGION>(r, x, y, w, h, mask);
  }
  int draw(ClientRegion& r, INT x, INT y, INT w, INT h, DWORD mask) {
    return request<QLCMD_DRAW_BUFFER_REGION>(r, x, y, w, h, mask);
  }

  // A value of each plane at window pixel (x, y), within what a word of p
  // pixels keeps of it; `salt` changes it.
  static std::uint32_t colourAt(INT x, INT y, DWORD p, std::uint32_t salt) {
    const std::uint32_t v = (static_cast<std::uint32_t>(x) * 0x10203 + static_cast<std::uint32_t>(y) * 0x3050 + salt);
    // Cut to the bits a pixel has in its word, or the comparison after a round trip would fail on
    // bits that were not stored. At x 8, y 17, p 4 and salt 7 the sum is 0xB456F, which leaves
    // 0x6F.
    return p == 4 ? v & 0xFF : p == 2 ? v & 0xFFFF : v & 0xFFFFFF;
  }
  static std::uint32_t depthStencilAt(INT x, INT y, std::uint32_t salt) {
    // Depth fills the upper 24 bits and stencil the low byte; the multiplication wraps and drops
    // what does not fit. At x 8, y 16 and salt 7 the depth part is 0x2E13F and the stencil 63,
    // together 0x02E13F3F.
    return (static_cast<std::uint32_t>(x * 0x1357 + y * 0x2468) + salt) * 0x100 | ((x + 3 * y + salt) & 0xFF);
  }
  static void paint(INT x0, INT y0, INT width, INT height, DWORD p, std::uint32_t salt) {
    for (INT y = y0; y < y0 + height; ++y) {
      for (INT x = x0; x < x0 + width; ++x) {
        // The front buffer gets the salt plus one, so a request that mixed up front and back would
        // bring back the wrong values. holds() adds the same one.
        fb().setColourPixel(0, screenX(x), screenY(y), colourAt(x, y, p, salt + 1));
        fb().setColourPixel(1, screenX(x), screenY(y), colourAt(x, y, p, salt));
        fb().setDepthStencil(screenX(x), screenY(y), depthStencilAt(x, y, salt));
      }
    }
  }
  // Whether the planes of the mask hold the painting of `salt`.
  static bool holds(INT x0, INT y0, INT width, INT height, DWORD p, std::uint32_t salt, DWORD mask) {
    for (INT y = y0; y < y0 + height; ++y) {
      for (INT x = x0; x < x0 + width; ++x) {
        // Depth and stencil share this word, so each is compared under its own bits: a request for
        // one of them may leave the other with a different painting.
        const std::uint32_t ds = fb().depthStencil(screenX(x), screenY(y));
        const std::uint32_t want = depthStencilAt(x, y, salt);
        if ((mask & QL_REGION_FRONT) != 0 && fb().colourPixel(0, screenX(x), screenY(y)) != colourAt(x, y, p, salt + 1)) {
          return false;
        }
        if ((mask & QL_REGION_BACK) != 0 && backPixel(x, y) != colourAt(x, y, p, salt)) return false;
        if ((mask & QL_REGION_DEPTH) != 0 && (ds & 0xFFFFFF00) != (want & 0xFFFFFF00)) return false;
        if ((mask & QL_REGION_STENCIL) != 0 && (ds & 0xFF) != (want & 0xFF)) return false;
      }
    }
    return true;
  }
};

TEST_F(BufferRegionsTest, ASavedRegionWrittenBackRestoresEachBufferExactly) {
  constexpr INT kX = 8;
  constexpr INT kY = 16;
  constexpr INT kW = 64;
  // The width is a multiple of four, so a row is whole words for each p: 16, 32 or 64 for colour,
  // and 16 for stencil.
  constexpr INT kH = 5;
  for (const DWORD p : {4u, 2u, 1u}) {
    for (const DWORD mask : {QL_REGION_FRONT, QL_REGION_BACK, QL_REGION_DEPTH, QL_REGION_STENCIL, 15u}) {
      ClientRegion region(p, kW, kH);
      paint(kX, kY, kW, kH, p, 7);
      ASSERT_EQ(save(region, kX, kY, kW, kH, mask), 1);
      EXPECT_EQ(region.record.flags, QL_REGION_HOLDS_DATA);
      // What the save stored: rows from the bottom, p pixels a word.
      if ((mask & QL_REGION_BACK) != 0) {
        EXPECT_EQ(region.record.colourRowWords, kW / p);
        std::uint32_t word = 0;
        // The leftmost pixel takes the lowest bits. For p 4 the pixels 8 to 11 of row 17 are 0x6F,
        // 0x72, 0x75 and 0x78, giving 0x7875726F. Index kW / p is the first word of the second
        // stored row, hence kY + 1.
        for (DWORD i = 0; i < p; ++i) word |= colourAt(kX + static_cast<INT>(i), kY + 1, p, 7) << (32 / p * i);
        EXPECT_EQ(region.back[kW / p], word) << p;
      }
      if ((mask & QL_REGION_STENCIL) != 0) {
        // Four stencil pixels go to a word whatever p is, so this length does not follow the
        // colour rows.
        EXPECT_EQ(region.record.stencilRowWords, kW / 4u);
      }
      if ((mask & QL_REGION_DEPTH) != 0) {
        // The low byte is masked off on both sides, as this check concerns the depth bits alone.
        EXPECT_EQ(region.depth[0] & 0xFFFFFF00, depthStencilAt(kX, kY, 7) & 0xFFFFFF00);
      }
      // A second painting over the first: without it a write-back that did nothing would still
      // pass.
      paint(kX, kY, kW, kH, p, 20);
      ASSERT_EQ(draw(region, kX, kY, kW, kH, mask), 1);
      EXPECT_TRUE(holds(kX, kY, kW, kH, p, 7, mask)) << "p " << p << ", mask " << mask;
      // The buffers outside the mask must keep the second painting. For mask 15 the complement is
      // 0 and the check holds trivially.
      EXPECT_TRUE(holds(kX, kY, kW, kH, p, 20, ~mask & 15)) << "p " << p << ", mask " << mask;
      EXPECT_EQ(region.record.flags, QL_REGION_HOLDS_DATA) << "the write-back keeps the flags";
    }
  }
  EXPECT_TRUE(hw().engineFaults().empty());
  EXPECT_EQ(contextOf(client_)->drawnSince, 1u);
}

TEST_F(BufferRegionsTest, ATallRectangleMovesInStepsThroughBothBlockPairs) {
  constexpr INT kW = 64;
  constexpr INT kH = 150;
  ClientRegion region(1, kW, kH);
  paint(0, 10, kW, kH, 1, 3);
  hw().clearLog();
  ASSERT_EQ(save(region, 0, 10, kW, kH, QL_REGION_BACK), 1);
  // 16 KB a step: 64 rows of 256 bytes.
  const Writes e = executed();
  // 150 rows split into 64, 64 and 22, with the row count in the low half. The next check has the
  // matching start rows, 10, 74 and 138, each the last one plus 64.
  EXPECT_EQ(valuesOf(e, 0xB3C008), (std::vector<std::uint32_t>{xy(64, 64), xy(64, 64), xy(64, 22)}));
  EXPECT_EQ(valuesOf(e, 0xB3CC10), (std::vector<std::uint32_t>{xy(0, 10), xy(0, 74), xy(0, 138)}));
  // The last word of the array: stored row 149 is window row 10 + 149 = 159, which proves that the
  // short third step landed in its place.
  EXPECT_EQ(region.back[149 * 64 + 63], colourAt(63, 159, 1, 3));
  paint(0, 10, kW, kH, 1, 9);
  hw().clearLog();
  ASSERT_EQ(draw(region, 0, 10, kW, kH, QL_REGION_BACK), 1);
  const Writes w = cpuWrites();
  EXPECT_EQ(valuesOf(w, 0x2499C0), (std::vector<std::uint32_t>{10u << 16, 74u << 16, 138u << 16}));
  // The row count is in the high half here; the test of the window's rows below adds up these
  // halves.
  EXPECT_EQ(valuesOf(w, 0x249AC0), (std::vector<std::uint32_t>{64u << 16 | 256 | 1, 64u << 16 | 256 | 1, 22u << 16 | 256 | 1}));
  EXPECT_TRUE(holds(0, 10, kW, kH, 1, 3, QL_REGION_BACK));
}

// A write-back moves only the rows of its rectangle that lie in the window
// (rows 0 to 299): however tall the rectangle, and whatever its row length,
// the work is the window's rows at most. Each row that lands comes from its
// own row of the array; the rest of the window keeps its pixels.
TEST_F(BufferRegionsTest, AWriteBackMovesOnlyTheRowsInTheWindow) {
  constexpr INT kMax = std::numeric_limits<INT>::max();
  constexpr INT kMin = std::numeric_limits<INT>::min();
  constexpr INT kW = 16;
  struct Case {
    const char* what;
    INT y;
    INT height;
    DWORD rowWords;  // 0: no array
    INT firstRow;    // the first window row written
    INT rows;        // how many
    int answer;
  };
  // The rows that land are the overlap of y to y + height with 0 to 300. From -10 with 20 rows,
  // array row 10 is the first to land, at window row 0. The smallest y plus the largest height is
  // -1, still below the window; the largest y plus the largest height does not fit an INT, so that
  // sum needs a wider type.
  const Case cases[] = {
      {"inside", 20, 6, kW, 20, 6, 1},
      {"a huge height of rows without words", 0, kMax, 0, 0, 300, 1},
      {"a huge height from below the window", -1000, kMax, 0, 0, 300, 1},
      {"from below the window", -10, 20, kW, 0, 10, 1},
      {"past the top of the window", 295, 10, kW, 295, 5, 1},
      {"the window's rows exactly", 0, 300, kW, 0, 300, 1},
      {"entirely above the window", 300, 5, kW, 0, 0, 1},
      {"entirely below the window", -5, 5, kW, 0, 0, 1},
      {"from the lowest row with the largest height", kMin, kMax, 0, 0, 0, 1},
      {"from the highest row", kMax, kMax, 0, 0, 0, 1},
      // Rows of 2147549185 words: what they span overflows 64 bits for the
      // whole height; the window's rows are more than a client can lend.
      {"rows longer than any array", 0, 2147418113, 2147549185u, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the cases with rows of kW words get a real array. The huge heights have rows of no
    // words, so nothing of their size has to be allocated.
    const INT arrayRows = c.rowWords == kW ? c.height : 0;
    std::vector<std::uint32_t> array(static_cast<std::size_t>(arrayRows) * kW);
    for (INT row = 0; row < arrayRows; ++row) {
      // Each row is marked with its own number. The marks end at 0x1012B, below the smallest
      // painted value of column 3, 0x3060E, so a moved row cannot pass for an untouched one.
      std::fill_n(array.begin() + row * kW, kW, 0x10000u + static_cast<std::uint32_t>(row));
    }
    ClientRegion region(1, kW, 1);
    // The case of overlong rows points at an array of 64 bytes. Its whole height spans 2^62 + 1
    // words, or 2^64 + 4 bytes, which wraps to 4 in 64 bits; a length check on the wrapped number
    // would accept the array, so the answer must be 2.
    region.record.backColour = c.rowWords == kW ? reinterpret_cast<ULONG_PTR>(array.data())
                               : c.rowWords == 0 ? 0
                                                 : reinterpret_cast<ULONG_PTR>(region.back.data());
    region.record.colourRowWords = c.rowWords;
    paint(0, 0, kW, 300, 1, 5);
    hw().clearLog();
    ASSERT_EQ(draw(region, 0, c.y, kW, c.height, QL_REGION_BACK), c.answer);
    const Writes w = cpuWrites();
    // Adding up the rows of the steps makes the check independent of how the transfer is split.
    std::uint32_t moved = 0;
    for (const std::uint32_t shape : valuesOf(w, 0x249AC0)) moved += shape >> 16;
    EXPECT_EQ(moved, static_cast<std::uint32_t>(c.rows));
    if (c.rows > 0) {
      EXPECT_EQ(valuesOf(w, 0x2499C0).at(0), static_cast<std::uint32_t>(c.firstRow) << 16);
    }
    for (INT y = 0; y < 300; ++y) {
      const bool written = y >= c.firstRow && y < c.firstRow + c.rows;
      // Three outcomes for a row: outside the rectangle it keeps the painting, without an array it
      // becomes 0, otherwise it holds the mark of array row y - c.y.
      const std::uint32_t want = !written          ? colourAt(3, y, 1, 5)
                                 : c.rowWords == 0 ? 0
                                                   : 0x10000u + static_cast<std::uint32_t>(y - c.y);
      ASSERT_EQ(backPixel(3, y), want) << "window row " << y;
    }
  }
  EXPECT_TRUE(hw().engineFaults().empty());
}

TEST_F(BufferRegionsTest, TheBackBufferOfAnExchangeSwappedWindowIsCopiedToTheFrontFirst) {
  // Marks the window as swapped by exchange, the state in which a save of the back buffer has to
  // copy it to the front first.
  windowRecord(window_)->swapByCopy = 0;
  for (const DWORD flags : {0u, QL_REGION_KEEP_FRONT}) {
    ClientRegion region(1, 8, 2);
    region.record.flags = flags;
    hw().clearLog();
    ASSERT_EQ(save(region, 0, 0, 8, 2, QL_REGION_BACK), 1);
    // The buffer copy of each visible rectangle: the window.
    const Writes w = cpuWrites();
    if (flags == 0) {
      // The copy covers the whole window, 400 by 300 at (100, 100), although the region is 8 by 2.
      // With the keep-front flag it must be absent.
      EXPECT_EQ(valuesOf(w, 0xB24000), std::vector<std::uint32_t>{xy(400, 300)});
      EXPECT_EQ(valuesOf(w, 0xB3CC10), std::vector<std::uint32_t>{xy(100, 100)});
    } else {
      EXPECT_TRUE(valuesOf(w, 0xB24000).empty());
    }
  }
}

TEST_F(BufferRegionsTest, ARegionKeptInTextureMemoryIsCopiedThereAndItsTilesPreparedOnce) {
  record().hardwareCaps = 0x80;
  // These four words, and the register value poked below, are what the save must put back when its
  // copy is done; they reappear in the expected tail.
  record().texSlotWord = 0x1111;
  record().texSizeWord = 0x2222;
  record().clipWindowLow = 0x3333;
  record().clipWindowHigh = 0x4444;
  OglTextureObject texture{};
  texture.levels[0].width = 512;
  texture.levels[0].height = 300;
  texture.levels[0].widthLog2 = 0x19;  // the low four bits count
  texture.levels[0].heightLog2 = 9;
  ClientRegion region(1, 16, 4);
  region.record.flags = QL_REGION_TEXTURE_MEMORY;
  // With the texture-memory flag the colour address leads to a texture record instead of an array
  // of pixels.
  region.record.backColour = reinterpret_cast<ULONG_PTR>(&texture);
  region.record.backPosition = 0x4A7;
  region.record.x = 2;
  region.record.y = 3;
  hw().poke(0xA00818, 0x5555);
  hw().clearLog();
  ASSERT_EQ(save(region, 4, 6, 16, 4, QL_REGION_BACK), 1);
  // Four tile corners, 0 and 256 in each half: two steps for the width of 512 and two for the
  // height, as 300 is more than 256.
  const Writes tiles = {{0xAC1000, 0}, {0xA60000, 0}, {0xAC1000, 256}, {0xA60000, 0},
                        {0xAC1000, 256u << 16}, {0xA60000, 0}, {0xAC1000, 256u << 16 | 256}, {0xA60000, 0}};
  const Writes head = {{0xA00404, 0}, {0xA0084C, 0xFFFFFFFF}, {0xA0083C, 0}, {0xA00858, 0xD0},
                       {0xA00808, 0x208000}, {0xA0080C, 0x78000}, {0xAC1050, 0}, {0xAC1054, 0x3FFF3FFF},
                       {0xA00818, 0}, {0x8E1200, 0x4A00}, {0x8E1214, 9u << 20 | 9 << 16 | 9 << 8 | 9 << 4},
                       {0x8E1400, 0x17u << 24 | 9 << 20 | 9 << 16}};
  // The source is window pixel (4, 6) added to the window's corner at (100, 100), hence 104 and
  // 106; the size follows, then the destination, then the restored state.
  const Writes tail = {{0xB3C010, xy(104, 106)}, {0xB3C008, xy(16, 4)}, {0xB3CC00, 0}, {0x8E1214, 0x2222},
                       {0x8E1200, 0x1111}, {0xAC1050, 0x3333}, {0xAC1054, 0x4444}, {0xA00818, 0x5555}};
  Writes expected = head;
  expected.insert(expected.end(), tiles.begin(), tiles.end());
  expected.insert(expected.end(), tail.begin(), tail.end());
  const Writes w = cpuWrites();
  const auto first = std::find(w.begin(), w.end(), head.front());
  ASSERT_NE(first, w.end());
  // Compares from the first head write for the length of the expected list; the minimum keeps the
  // range inside the log when fewer writes follow, so a short log fails instead of being read past
  // its end.
  EXPECT_EQ(Writes(first, first + static_cast<std::ptrdiff_t>(std::min<std::size_t>(expected.size(), w.end() - first))),
            expected);
  EXPECT_EQ(region.record.flags, QL_REGION_TEXTURE_MEMORY | QL_REGION_HOLDS_DATA);
  const auto copies = fb().operations();
  EXPECT_TRUE(std::any_of(copies.begin(), copies.end(), [](const board::PixelOperation& op) {
    return op.unit == board::PixelUnit::TextureCopy;
  }));

  // The second save skips the tiles; the write-back reads at the region's
  // own origin.
  hw().clearLog();
  ASSERT_EQ(save(region, 4, 6, 16, 4, QL_REGION_BACK), 1);
  EXPECT_TRUE(valuesOf(cpuWrites(), 0xA60000).empty());
  hw().clearLog();
  ASSERT_EQ(draw(region, 4, 6, 16, 4, QL_REGION_BACK), 1);
  const Writes back = cpuWrites();
  // The write-back exchanges the two surface words of the save, and source and destination change
  // places with them.
  EXPECT_EQ(valuesOf(back, 0xA0080C).at(0), 0x208000u);
  EXPECT_EQ(valuesOf(back, 0xA00808).at(0), 0x78000u);
  EXPECT_EQ(valuesOf(back, 0xB3C010), std::vector<std::uint32_t>{xy(2, 3)});
  EXPECT_EQ(valuesOf(back, 0xB3CC00), std::vector<std::uint32_t>{xy(104, 106)});
  EXPECT_TRUE(valuesOf(back, 0xA60000).empty());
}

TEST_F(BufferRegionsTest, HostileRegionRecordsDoNothingOrTakeTheFaultAnswer) {
  struct Case {
    const char* name;
    DWORD p;
    INT width;
    INT height;
    DWORD bytes;
    int answer;
  };
  const Case cases[] = {
      {"no pixels per word", 0, 16, 4, sizeof(DsmBufferRegion), 1},
      {"three pixels per word", 3, 16, 4, sizeof(DsmBufferRegion), 1},
      {"a width below a word", 4, 3, 4, sizeof(DsmBufferRegion), 1},
      {"an empty rectangle", 1, 16, 0, sizeof(DsmBufferRegion), 1},
      {"a negative width", 1, -16, 4, sizeof(DsmBufferRegion), 1},
      {"a record shorter than its header", 1, 16, 4, sizeof(DsmBufferRegion) - 1, 1},
  };
  for (const Case& c : cases) {
    // Built with valid values first, because the constructor divides by the pixels per word; the
    // bad value goes in afterwards.
    ClientRegion region(1, 16, 4);
    region.record.pixelsPerWord = c.p;
    hw().clearLog();
    EXPECT_EQ(request<QLCMD_READ_BUFFER_REGION>(region, 0, 0, c.width, c.height, 15, c.bytes), c.answer) << c.name;
    EXPECT_EQ(request<QLCMD_DRAW_BUFFER_REGION>(region, 0, 0, c.width, c.height, 15, c.bytes), c.answer) << c.name;
    // Neither direction may have started a transfer: the first register belongs to the save's
    // steps, the second to the CPU's writes, and the flags must not claim data.
    EXPECT_TRUE(valuesOf(executed(), 0xB3CC10).empty()) << c.name;
    EXPECT_TRUE(valuesOf(cpuWrites(), 0x249A80).empty()) << c.name;
    EXPECT_EQ(region.record.flags, 0u) << c.name;
  }
  // Arrays shorter than the rows they must hold (a stencil save's 64 bytes
  // are the fewest): the transfer's last bytes lie on a page the client
  // cannot reach.
  const std::size_t page = 4096;
  auto* pages = static_cast<std::uint8_t*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  for (const DWORD mask : {QL_REGION_FRONT, QL_REGION_BACK, QL_REGION_DEPTH, QL_REGION_STENCIL}) {
    ClientRegion region(1, 16, 4);
    // 60 bytes can be reached from here, so byte 61 of a transfer is the first on the barred page.
    // The address still falls on a whole word.
    const ULONG_PTR shortArray = reinterpret_cast<ULONG_PTR>(pages + page - 60);
    region.record.stencil = region.record.backColour = region.record.frontColour = region.record.depth = shortArray;
    // Set by hand, since the failing save does not supply row lengths that the write-back could
    // depend on.
    region.record.stencilRowWords = region.record.colourRowWords = region.record.depthRowWords = 16;
    EXPECT_EQ(save(region, 0, 0, 16, 4, mask), 2) << mask;
    EXPECT_EQ(draw(region, 0, 0, 16, 4, mask), 2) << mask;
  }
  // Rows of no words from no arrays: each buffer is written back as zero
  // rows, reading nothing.
  for (const DWORD mask : {QL_REGION_FRONT, QL_REGION_BACK, QL_REGION_DEPTH, QL_REGION_STENCIL}) {
    ClientRegion region(1, 16, 4);
    region.record.stencil = region.record.backColour = region.record.frontColour = region.record.depth = 0;
    region.record.stencilRowWords = region.record.colourRowWords = region.record.depthRowWords = 0;
    paint(0, 0, 16, 4, 1, 5);
    EXPECT_EQ(draw(region, 0, 0, 16, 4, mask), 1) << mask;
    if (mask == QL_REGION_BACK) {
      // The painting put 0x366AE here, so 0 can come only from the write-back.
      EXPECT_EQ(backPixel(3, 2), 0u);
    }
  }
  // A record that cannot be read, and a texture record that cannot.
  ClientRegion region(1, 16, 4);
  // Filled by hand because request() passes the address of a real record; here the address leaves
  // just 8 readable bytes.
  QlBufferRegionPacket p{};
  p.width = 16;
  p.height = 4;
  p.mask = 15;
  p.regionBytes = sizeof(DsmBufferRegion);
  p.region = reinterpret_cast<ULONG_PTR>(pages + page - 8);
  EXPECT_EQ(send<QLCMD_READ_BUFFER_REGION>(client_, p).answer, 2);
  // The capability goes with the texture-memory flag, as in the texture test above, so that the
  // colour address is taken as a texture record.
  record().hardwareCaps = 0x80;
  region.record.flags = QL_REGION_TEXTURE_MEMORY;
  region.record.backColour = reinterpret_cast<ULONG_PTR>(pages + page - 64);
  EXPECT_EQ(save(region, 0, 0, 16, 4, QL_REGION_BACK), 2);
  munmap(pages, 2 * page);
  EXPECT_TRUE(hw().engineFaults().empty());
}

}  // namespace
}  // namespace qltest
