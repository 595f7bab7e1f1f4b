// Blits: fills under ROPs, copies, keyed copies, stretches, what the image
// leaves to DirectDraw, and what the runtime then draws.
#include <algorithm>
#include <cstring>

#include "ddraw_fixture.h"

namespace qltest {
namespace {

using qlp::ddraw::DirectDraw;
using qlp::ddraw::Surface;
using W = std::vector<std::uint32_t>;

// Background colour the tests seed or fill first, so that a pixel still holding it was not drawn.
// Its top byte is zero; the inversion case therefore expects ~kOld, 0xFFEEDDCC, with that byte
// changed as well.
constexpr std::uint32_t kOld = 0x00112233;
constexpr DWORD kSourceCopy = 0x00CC0020;
constexpr DWORD kBlackness = 0x00000042;
constexpr DWORD kDestinationInvert = 0x00550009;

// Gives every pixel of a 64 x 64 source its own colour, so a shifted or swapped copy shows up.
// Pixel (1, 1) is 0x10000 * 2 + 0x100 + 7 = 0x20107, the value kKey names; the keys below depend
// on this formula.
std::uint32_t sourcePixel(LONG x, LONG y) { return static_cast<std::uint32_t>(0x10000 * (y + 1) + 0x100 * x + 7); }

const DDPIXELFORMAT k565 = rgbFormat(16, 0xF800, 0x7E0, 0x1F);
const DDPIXELFORMAT k332 = rgbFormat(8, 0xE0, 0x1C, 0x03);

// One fill and the register values it must produce. Whether pixels are compared depends on format
// being null, not on expected, so the 0 of the blackness row is a real expectation.
struct FillCase {
  const char* name;
  DWORD flags;
  DWORD rop;
  const DDPIXELFORMAT* format;
  std::uint32_t logic;
  std::uint32_t colour;
  std::uint32_t size;  // 0xB24800
  std::uint32_t expected;  // the pixels, 0 when not compared
};

// A colour fill ignores the ROP field and expects code 3, the same as a source copy. For the ROPs,
// the code is the low four bits of the ROP's byte 16-23 in reverse order: 0x55 ends in 0101 and
// gives 1010, 0xA. Sizes are width << 16 | height for the 16 x 8 rectangle.
const FillCase kFillCases[] = {
    {"colour fill", DDBLT_COLORFILL, 0, nullptr, 3, 0x00ABCDEF, 16u << 16 | 8, 0x00ABCDEF},
    {"colour fill at 16 bits doubles the width", DDBLT_COLORFILL, 0, &k565, 3, 0x1234, 32u << 16 | 8, 0},
    {"blackness", DDBLT_ROP, kBlackness, nullptr, 0, 0, 16u << 16 | 8, 0},
    {"destination inverted", DDBLT_ROP, kDestinationInvert, nullptr, 0xA, 0, 16u << 16 | 8, ~kOld},
};

TEST_F(DirectDrawTest, FillsProgramTheFillUnitUnderTheRopsLogicCode) {
  boot();
  for (const FillCase& c : kFillCases) {
    SCOPED_TRACE(c.name);
    auto d = surfaceAt(0, 1024, 0, 64, 64, c.format);
    const RECTL rect{4, 2, 20, 10};
    seed(*d, {0, 0, 64, 64}, [](LONG, LONG) { return kOld; });
    // Cleared after the surfaces are set up, so the register checks see this fill's writes and
    // nothing earlier.
    hw().clearLog();
    DD_BLTDATA data{};
    data.lpDDDestSurface = &d->local;
    data.rDest = rect;
    data.dwFlags = c.flags;
    data.bltFX.dwROP = c.rop;
    data.bltFX.dwFillColor = c.colour;
    ASSERT_EQ(blt(data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DD_OK);
    EXPECT_EQ(valuesWritten(0xA00804), W{0x50748C0u}) << "the mode words are the display's";
    // W{value} in braces is a list of one element, so these comparisons also fail if a register is
    // written twice or not at all.
    EXPECT_EQ(valuesWritten(0x921110), W{c.logic});
    EXPECT_EQ(valuesWritten(0xA0083C), W{c.colour});
    // A surface's x counts its own pixels.
    const std::uint32_t x = 1024u * 4 / (c.format != nullptr ? c.format->dwRGBBitCount / 8 : 4);
    // The surface starts 1024 display pixels in, 4096 bytes. At 16 bits that is 2048 of its own
    // pixels, so the rectangle's left edge of 4 becomes 2052; at 32 bits it becomes 1028.
    EXPECT_EQ(valuesWritten(0xB20000), W{(x + 4) << 16 | 2});
    EXPECT_EQ(valuesWritten(0xB24800), W{c.size});
    // The fixture's pixel() counts in the display's 32-bit pixels, so only surfaces in the
    // display's format can be read back here. The four points are the first and last pixels inside
    // the rectangle and one just past its right and bottom edges, which are exclusive.
    if (c.format == nullptr) {
      EXPECT_EQ(pixel(*d, 4, 2), c.expected);
      EXPECT_EQ(pixel(*d, 19, 9), c.expected);
      EXPECT_EQ(pixel(*d, 20, 9), kOld);
      EXPECT_EQ(pixel(*d, 4, 10), kOld);
    }
  }
}

// One copy at equal size, with or without a source key. An empty masks list means that the mask
// register must not be written at all.
struct CopyCase {
  const char* name;
  unsigned sourceBuffer;
  DWORD flags;
  DDCOLORKEY key;
  const DDPIXELFORMAT* format;
  W masks;  // 0x921178
  std::uint32_t readMode;  // 0xA0080C: the source's buffer in the display's mode word
};

// Low value first, then high, both inclusive. Row 0 of the source runs 0x010007, 0x010107 and so
// on: column 4 is 0x010407, inside the range, and column 5 is 0x010507, outside it.
constexpr DDCOLORKEY kKey{0x00020107, 0x00020107};  // source (1, 1)
constexpr DDCOLORKEY kRange{0x00010000, 0x000104FF};  // source row 0, columns 0 to 4

// The key masks carry one 0xC0 byte for each colour byte compared: three at 32 bits, two at 16,
// one at 8. Only the copy from the second buffer changes the read mode.
const CopyCase kCopyCases[] = {
    {"copy", 0, 0, {}, nullptr, {}, 0x74000},
    {"copy from the second buffer", 1, 0, {}, nullptr, {}, 0x78000},
    {"keyed copy, one key", 0, DDBLT_KEYSRCOVERRIDE, kKey, nullptr, {0x80C0C0C0}, 0x74000},
    {"keyed copy, a range", 0, DDBLT_KEYSRCOVERRIDE, kRange, nullptr, {0x80C0C0C0}, 0x74000},
    {"keyed copy of 8-bit pixels", 0, DDBLT_KEYSRCOVERRIDE, kKey, &k332, {0x800000C0}, 0x74000},
    {"keyed copy of 16-bit pixels", 0, DDBLT_KEYSRCOVERRIDE, kKey, &k565, {0x8000C0C0}, 0x74000},
};

TEST_F(DirectDrawTest, CopiesAndKeyedCopiesLeaveTheKeyPixels) {
  boot();
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.name);
    auto d = surfaceAt(0, 1024, 0, 64, 64, c.format);
    auto s = surfaceAt(c.sourceBuffer, 1100, 100, 64, 64, c.format);
    seed(*d, {0, 0, 64, 64}, [](LONG, LONG) { return kOld; });
    seed(*s, {0, 0, 64, 64}, sourcePixel);
    hw().clearLog();
    DD_BLTDATA data{};
    data.lpDDDestSurface = &d->local;
    // Eight by four, the same as the source rectangle, so this stays a copy and does not become a
    // stretch.
    data.rDest = {10, 20, 18, 24};
    data.lpDDSrcSurface = &s->local;
    data.rSrc = {0, 0, 8, 4};
    data.dwFlags = c.flags | DDBLT_ROP;
    data.bltFX.dwROP = kSourceCopy;
    data.bltFX.ddckSrcColorkey = c.key;
    ASSERT_EQ(blt(data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DD_OK);
    EXPECT_EQ(valuesWritten(0x921110), W{3});
    EXPECT_EQ(valuesWritten(0xA0080C), W{c.readMode});
    const std::uint32_t bytes = c.format != nullptr ? c.format->dwRGBBitCount / 8 : 4;
    // Both x positions are rescaled to the surface's pixel size: at 8 bits the destination is 4096
    // + 10 = 4106 and the source 1100 * 4 = 4400. The size checked below stays 8 x 4 in every
    // format, unlike a 16-bit fill, whose width doubles.
    EXPECT_EQ(valuesWritten(0xB20000), W{(1024u * 4 / bytes + 10) << 16 | 20});
    EXPECT_EQ(valuesWritten(0xB3C010), W{(1100u * 4 / bytes) << 16 | 100});
    EXPECT_EQ(valuesWritten(0xB24C00), W{8u << 16 | 4});
    EXPECT_EQ(valuesWritten(0x921178), c.masks);
    if (c.flags != 0) {
      // Keying is switched on for the blit and off again afterwards: bit 17 is set in the first
      // write and clear in the second. Were it left set, later drawing would run with the key
      // still on.
      EXPECT_EQ(valuesWritten(0xA00404), (W{0x20040, 0x40}));
      EXPECT_EQ(valuesWritten(0x921170), W{c.key.dwColorSpaceHighValue});
      EXPECT_EQ(valuesWritten(0x921174), W{c.key.dwColorSpaceLowValue});
    } else {
      EXPECT_TRUE(valuesWritten(0xA00404).empty());
    }
    if (c.format != nullptr) continue;
    for (LONG y = 0; y < 4; ++y) {
      for (LONG x = 0; x < 8; ++x) {
        const std::uint32_t from = sourcePixel(x, y);
        // A source pixel inside the key's range must leave the destination as it was. kKey spares
        // the single pixel (1, 1); kRange spares columns 0 to 4 of row 0.
        const bool left = c.flags != 0 && from >= c.key.dwColorSpaceLowValue && from <= c.key.dwColorSpaceHighValue;
        EXPECT_EQ(pixel(*d, 10 + x, 20 + y), left ? kOld : from) << x << "," << y;
      }
    }
    EXPECT_EQ(pixel(*d, 18, 20), kOld);
  }
}

// Eight distinct colours, none equal to kOld, so a destination pixel tells which source row it
// came from. Seeding by row must stay below index 8.
const std::uint32_t kRowColours[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00,
                                     0x00FF00FF, 0x0000FFFF, 0x00808080, 0x00404040};

// One stretch of a 4 x 4 source. The rows list must have exactly height entries, since the test
// indexes it by destination row.
struct StretchCase {
  const char* name;
  LONG width;  // the destination's, from a 4 x 4 source
  LONG height;
  std::vector<int> rows;  // the source row each destination row shows
  std::uint32_t steps;  // 0xAC1030 while the rows are written
  std::size_t transfers;  // the last one lies below the destination
};

// In these rows the low half of steps is 320 * width + 256 and the high half is 0x100000 divided
// by it, rounded down: width 8 gives 2816 and 372. Transfers are height + 1, one per destination
// row and one more beneath.
const StretchCase kStretchCases[] = {
    {"twice", 8, 8, {0, 0, 1, 1, 2, 2, 3, 3}, 372u << 16 | 2816, 9},
    {"three times", 12, 12, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}, 256u << 16 | 4096, 13},
    {"four rows to five", 4, 5, {0, 1, 1, 2, 3}, 682u << 16 | 1536, 6},
};

TEST_F(DirectDrawTest, StretchesRepeatSourceRowsByTheVerticalRatioWithinTheClip) {
  boot();
  for (const StretchCase& c : kStretchCases) {
    SCOPED_TRACE(c.name);
    auto d = surfaceAt(0, 1024, 0, 64, 64);
    auto s = surfaceAt(0, 1100, 100, 64, 64);
    // The engine is DirectDraw's already (a fill took it).
    DD_BLTDATA fill{};
    fill.lpDDDestSurface = &d->local;
    fill.rDest = {0, 0, 64, 64};
    fill.dwFlags = DDBLT_COLORFILL;
    fill.bltFX.dwFillColor = kOld;
    ASSERT_EQ(blt(fill), DDHAL_DRIVER_HANDLED);
    // Source rows 4 to 7 get colours of their own although the stretch reads only four rows, so
    // reading too far down would show as a wrong colour.
    seed(*s, {0, 0, 64, 8}, [](LONG, LONG y) { return kRowColours[y]; });
    // Read after the fill and before the stretch: these are the values the stretch has to put
    // back, compared at the end of the loop.
    const std::uint32_t clipLow = hw().read32(0xAC1050);
    const std::uint32_t clipHigh = hw().read32(0xAC1054);
    hw().clearLog();
    // The list still holds what the fill drew; without this the transfer count below could include
    // it.
    hw().frameBuffer().clearOperations();
    DD_BLTDATA data{};
    data.lpDDDestSurface = &d->local;
    data.rDest = {0, 0, c.width, c.height};
    data.lpDDSrcSurface = &s->local;
    data.rSrc = {0, 0, 4, 4};
    ASSERT_EQ(blt(data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DD_OK);
    for (LONG y = 0; y < c.height; ++y) {
      for (LONG x = 0; x < c.width; ++x) {
        ASSERT_EQ(pixel(*d, x, y), kRowColours[c.rows[static_cast<std::size_t>(y)]]) << x << "," << y;
      }
      EXPECT_EQ(pixel(*d, c.width, y), kOld) << "right of the destination, row " << y;
    }
    // The extra transfer falls on this row, so an unchanged pixel here shows that the clip window
    // held it back.
    EXPECT_EQ(pixel(*d, 0, c.height), kOld) << "below the destination";
    std::vector<std::int32_t> transferRows;
    for (const board::PixelOperation& op : hw().frameBuffer().operations()) {
      if (op.unit == board::PixelUnit::BlockTransfer) transferRows.push_back(op.y);
    }
    ASSERT_EQ(transferRows.size(), c.transfers);
    // Transfers must come in order from row 0 down to row height, without a gap or a repeat.
    for (std::size_t i = 0; i < transferRows.size(); ++i) EXPECT_EQ(transferRows[i], static_cast<std::int32_t>(i));
    const W steps = valuesWritten(0xAC1030);
    // Two writes: the scaled steps, then 0x0400 in both halves once the rows are done. A missing
    // second write would leave the scaling to the next user of the unit.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], c.steps);
    EXPECT_EQ(steps[1], 0x04000400u);
    EXPECT_EQ(valuesWritten(0xAC1034).back(), 0x80008000u);
    EXPECT_EQ(valuesWritten(0xA00858), (W{80 | 8, 80}));
    // The clip window is the destination while the rows are written, then
    // what it was.
    const auto lastTwo = [](W values) { return values.size() < 2 ? values : W(values.end() - 2, values.end()); };
    // The corners are packed as x << 16 | y, with right and bottom exclusive: for the 8 x 8 case
    // the high corner is 1032 << 16 | 8. Only the last two writes count, as the window may be set
    // earlier in the same blit.
    EXPECT_EQ(lastTwo(valuesWritten(0xAC1050)), (W{1024u << 16, clipLow}));
    EXPECT_EQ(lastTwo(valuesWritten(0xAC1054)), (W{static_cast<std::uint32_t>(1024 + c.width) << 16 |
                                                       static_cast<std::uint32_t>(c.height),
                                                   clipHigh}));
  }
  EXPECT_TRUE(hw().engineFaults().empty());
}

// Source and destination overlap, and the source takes two strips: every
// row is read before any is written.
TEST_F(DirectDrawTest, AnOverlappingStretchReadsTheWholeSourceFirst) {
  boot();
  auto area = surfaceAt(0, 1024, 0, 256, 64);
  seed(*area, {0, 0, 256, 64}, [](LONG, LONG y) { return y < 8 ? kRowColours[y] : kOld; });
  const std::size_t allocations = qlp::kernelAllocations();
  DD_BLTDATA data{};
  data.lpDDDestSurface = &area->local;
  // Destination rows 4 to 7 are also source rows 4 to 7. Once written they hold the colours of
  // rows 0, 0, 1, 1, so reading source row 4 after that would give colour 0 instead of 4.
  data.rDest = {0, 4, 256, 20};
  data.lpDDSrcSurface = &area->local;
  data.rSrc = {0, 0, 256, 8};
  ASSERT_EQ(blt(data), DDHAL_DRIVER_HANDLED);
  for (LONG y = 0; y < 16; ++y) {
    EXPECT_EQ(pixel(*area, 0, 4 + y), kRowColours[y / 2]) << y;
    EXPECT_EQ(pixel(*area, 255, 4 + y), kRowColours[y / 2]) << y;
  }
  EXPECT_EQ(pixel(*area, 0, 20), kOld);
  // Whatever the blit allocates to hold the rows must be released before it returns.
  EXPECT_EQ(qlp::kernelAllocations(), allocations);
}

struct NotHandledCase {
  const char* name;
  DWORD flags;
  unsigned buffer;
  RECTL source;
  RECTL destination;
  const DDPIXELFORMAT* destinationFormat;
  DWORD caps;
};

// Each row breaks one condition and is otherwise ordinary, so a refusal can be tied to its name.
// The caps and format apply to the destination; the source is always video memory in the display's
// format.
const NotHandledCase kNotHandledCases[] = {
    {"ROPs of DirectDraw's own", DDBLT_DDROPS, 0, {0, 0, 8, 8}, {0, 0, 8, 8}, nullptr, DDSCAPS_VIDEOMEMORY},
    {"a shrink", 0, 0, {0, 0, 8, 8}, {0, 0, 4, 4}, nullptr, DDSCAPS_VIDEOMEMORY},
    {"sixteen times as wide", 0, 0, {0, 0, 1, 4}, {0, 0, 16, 4}, nullptr, DDSCAPS_VIDEOMEMORY},
    {"another format", 0, 0, {0, 0, 8, 8}, {0, 0, 8, 8}, &k565, DDSCAPS_VIDEOMEMORY},
    {"a destination in system memory", 0, 0, {0, 0, 8, 8}, {0, 0, 8, 8}, nullptr, DDSCAPS_SYSTEMMEMORY},
    {"a 32-bit source wider than a strip", 0, 1, {0, 0, 1544, 2}, {0, 8, 1600, 12}, nullptr, DDSCAPS_VIDEOMEMORY},
};

TEST_F(DirectDrawTest, WhatTheEngineCannotDoIsLeftToDirectDraw) {
  boot();
  for (const NotHandledCase& c : kNotHandledCases) {
    SCOPED_TRACE(c.name);
    // The wide case needs 1600 pixels of a 2048-pixel line, which do not fit from x = 1024, so it
    // starts at 0 in the second buffer. The others touch at most 16 pixels.
    const std::uint32_t x = c.buffer == 0 ? 1024 : 0;
    auto s = surfaceAt(c.buffer, x, 100, 1600, 16);
    auto d = surfaceAt(c.buffer, x, 200, 1600, 16, c.destinationFormat, c.caps);
    hw().clearLog();
    hw().frameBuffer().clearOperations();
    DD_BLTDATA data{};
    data.lpDDDestSurface = &d->local;
    data.rDest = c.destination;
    data.lpDDSrcSurface = &s->local;
    data.rSrc = c.source;
    // A key is requested in every case, so the last check can show that a refused blit has not
    // begun to switch keying on.
    data.dwFlags = c.flags | DDBLT_KEYSRCOVERRIDE;
    data.bltFX.ddckSrcColorkey = kKey;
    EXPECT_EQ(blt(data), DDHAL_DRIVER_NOTHANDLED);
    EXPECT_TRUE(hw().frameBuffer().operations().empty());
    EXPECT_TRUE(valuesWritten(0xA00404).empty()) << "the engine is not left keyed";
  }
}

// Each surface keeps its own source key: a blit from one surface uses its
// key, not the one last set on another.
TEST_F(DirectDrawTest, AKeyedBlitUsesTheKeyOfTheSurfaceItNames) {
  boot();
  auto dd = DirectDraw::open();
  ASSERT_NE(dd, nullptr);
  Surface* first = nullptr;
  Surface* second = nullptr;
  Surface* target = nullptr;
  ASSERT_EQ(dd->createOffscreen(16, 16, first), DD_OK);
  ASSERT_EQ(dd->createOffscreen(16, 16, second), DD_OK);
  ASSERT_EQ(dd->createOffscreen(16, 16, target), DD_OK);
  ASSERT_EQ(dd->setColorKey(first, DDCKEY_SRCBLT, {0x111111, 0x111111}), DD_OK);
  ASSERT_EQ(dd->setColorKey(second, DDCKEY_SRCBLT, {0x222222, 0x222222}), DD_OK);
  // The context has one source key slot, and it now holds the second surface's key. The blit from
  // the first surface must therefore load 0x111111 from that surface instead of relying on the
  // slot.
  EXPECT_EQ(context().keys[kDdSourceBlitKey].dwColorSpaceLowValue, 0x222222u);
  hw().clearLog();
  EXPECT_EQ(dd->blt(target, nullptr, first, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(valuesWritten(0x921170), W{0x111111});
  EXPECT_EQ(valuesWritten(0x921174), W{0x111111});
}

// Rectangles a program hands over unchecked: an empty one draws nothing,
// one whose right or bottom edge lies before its left or top is refused;
// neither reaches the engine as a size.
struct OddRectangleCase {
  const char* name;
  DWORD flags;
  bool source;
  RECTL destination;
  RECTL from;
  HRESULT result;
};

// In the case with both sides turned over, source and destination are both -8 wide, so comparing
// sizes would take it for a plain copy; the order of the edges has to be checked.
const OddRectangleCase kOddRectangleCases[] = {
    {"a copy of no width", 0, true, {10, 20, 10, 24}, {0, 0, 0, 4}, DD_OK},
    {"a copy of no height", 0, true, {10, 20, 18, 20}, {0, 0, 8, 0}, DD_OK},
    {"a copy of both sides turned over", 0, true, {18, 20, 10, 24}, {8, 0, 0, 4}, DDERR_INVALIDPARAMS},
    {"a copy turned upside down", 0, true, {10, 24, 18, 20}, {0, 4, 8, 0}, DDERR_INVALIDPARAMS},
    {"a fill turned over", DDBLT_COLORFILL, false, {20, 2, 4, 10}, {}, DDERR_INVALIDPARAMS},
    {"a fill of no width", DDBLT_COLORFILL, false, {20, 2, 20, 10}, {}, DD_OK},
};

TEST_F(DirectDrawTest, EmptyOrTurnedOverRectanglesDrawNothing) {
  boot();
  for (const OddRectangleCase& c : kOddRectangleCases) {
    SCOPED_TRACE(c.name);
    auto d = surfaceAt(0, 1024, 0, 64, 64);
    auto s = surfaceAt(0, 1100, 100, 64, 64);
    seed(*d, {0, 0, 64, 64}, [](LONG, LONG) { return kOld; });
    seed(*s, {0, 0, 64, 64}, sourcePixel);
    hw().clearLog();
    DD_BLTDATA data{};
    data.lpDDDestSurface = &d->local;
    data.rDest = c.destination;
    data.lpDDSrcSurface = c.source ? &s->local : nullptr;
    data.rSrc = c.from;
    data.dwFlags = c.flags;
    data.bltFX.dwFillColor = 0x00ABCDEF;
    // A refusal is still reported as handled, with the error in ddRVal. NOTHANDLED would pass the
    // rectangle on for someone else to draw.
    ASSERT_EQ(blt(data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, c.result);
    // An empty blit may write a size as long as one half is zero. A width of -8 would appear as
    // 0xFFF8 in its 16 bits and fail here. No write at all passes too.
    for (const std::uint32_t size : valuesWritten(c.source ? 0xB24C00 : 0xB24800)) {
      EXPECT_TRUE((size >> 16) == 0 || (size & 0xFFFF) == 0) << std::hex << size;
    }
    // A step of 3 keeps the scan short and still lands inside the areas the rectangles span, at
    // (12, 21) for the copies and (6, 3) for the fills.
    for (LONG y = 0; y < 64; y += 3) {
      for (LONG x = 0; x < 64; x += 3) ASSERT_EQ(pixel(*d, x, y), kOld) << x << "," << y;
    }
  }
  EXPECT_TRUE(hw().engineFaults().empty());
}

// At 1600 x 1200 the primary is wider than a strip holds: the image leaves
// the stretch, and the runtime draws it into the back buffer.
TEST_F(DirectDrawTest, TheRuntimeDrawsWhatTheImageLeaves) {
  boot(1600, 1200, 32);
  auto dd = DirectDraw::open();
  ASSERT_NE(dd, nullptr);
  Surface* primary = nullptr;
  ASSERT_EQ(dd->createPrimary(true, primary), DD_OK);
  Surface* back = primary->backBuffer;
  ASSERT_EQ(back->global.fpVidMem, 0x1000000u) << "no heap at this width: the second buffer";
  for (std::uint32_t y = 0; y < 4; ++y) {
    // Adding x makes the sampled columns differ as well as the rows, so a sideways shift is caught
    // at the left edge, the middle and the right edge.
    for (std::uint32_t x : {0u, 800u, 1599u}) hw().frameBuffer().setColourPixel(0, x, y, kRowColours[y] + x);
  }
  const RECTL from{0, 0, 1600, 4};
  const RECTL to{0, 0, 1600, 8};
  EXPECT_EQ(dd->blt(back, &to, primary, &from, DDBLT_WAIT, nullptr), DD_OK);
  // Proves which path drew the pixels: had the image accepted the stretch, the colours below could
  // be right and this count would still be 0.
  EXPECT_EQ(dd->softwareBlits(), 1u);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x : {0u, 800u, 1599u}) {
      EXPECT_EQ(hw().frameBuffer().colourPixel(1, x, y), kRowColours[y / 2] + x) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace qltest
