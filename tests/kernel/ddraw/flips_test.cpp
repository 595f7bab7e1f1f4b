// Flips, their status and the beam, through the platform's runtime and the
// image's callbacks, with the beam scripted on the board.
#include <cstring>

#include "ddraw_fixture.h"

namespace qltest {
namespace {

using qlp::ddraw::DirectDraw;
using qlp::ddraw::Surface;

// Tested against register 0xA41400 after each beam case.
constexpr std::uint32_t kBusy = 1u << 24;

// A colour that depends on both coordinates, so a shifted copy shows: a step right adds 7, a step
// down adds 131. Pixel (333, 17) gives 2331 + 2227 = 4558. The mask keeps 24 bits.
std::uint32_t pattern(std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 131) & 0xFFFFFF; }

// Fills a surface through a waiting lock at four bytes a pixel, so it suits 32-bit modes. The
// pitch is in bytes and may exceed width times 4. A failed ASSERT leaves just this helper, which
// is why the caller checks HasFatalFailure.
void paint(DirectDraw& dd, Surface* s, std::uint32_t (*colour)(std::uint32_t, std::uint32_t)) {
  std::uint8_t* bits = nullptr;
  LONG pitch = 0;
  ASSERT_EQ(dd.lock(s, true, bits, pitch), DD_OK);
  for (std::uint32_t y = 0; y < s->global.wHeight; ++y) {
    for (std::uint32_t x = 0; x < s->global.wWidth; ++x) {
      const std::uint32_t c = colour(x, y);
      std::memcpy(bits + std::size_t{y} * static_cast<std::size_t>(pitch) + 4 * x, &c, 4);
    }
  }
  ASSERT_EQ(dd.unlock(s), DD_OK);
}

TEST_F(DirectDrawTest, AFlipShowsTheBackBufferThroughTheSecondBufferAndThenTheFrontAgain) {
  boot(640, 480, 32);
  auto dd = DirectDraw::open();
  ASSERT_NE(dd, nullptr);
  Surface* primary = nullptr;
  ASSERT_EQ(dd->createPrimary(true, primary), DD_OK);
  Surface* back = primary->backBuffer;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->global.fpVidMem, 640u * 4) << "the back buffer comes from the heap right of the screen";
  paint(*dd, primary, [](std::uint32_t, std::uint32_t) { return 0x203040u; });
  paint(*dd, back, pattern);
  if (HasFatalFailure()) return;

  // The beam stays at the last scripted position, so with one entry it does not move during this
  // flip.
  hw().scriptBeam({inDisplay(100)});
  // Drops the writes made by painting; the lists below expect exactly one value per register.
  hw().clearLog();
  ASSERT_EQ(dd->flip(primary, false), DD_OK);
  using W = std::vector<std::uint32_t>;
  EXPECT_EQ(valuesWritten(0xA0080C), W{0x74000});
  EXPECT_EQ(valuesWritten(0xA00808), W{0x78000});
  EXPECT_EQ(valuesWritten(0x921110), W{3});
  EXPECT_EQ(valuesWritten(0xB20000), W{0});
  // The back buffer starts at byte 2560, and 2560 / 4 gives column 640 in the high half, with row
  // 0 below it.
  EXPECT_EQ(valuesWritten(0xB3C010), W{640u << 16});
  EXPECT_EQ(valuesWritten(0xB24C00), W{640u << 16 | 480});
  EXPECT_EQ(valuesWritten(0xAC1020), W{1});
  EXPECT_EQ(valuesWritten(0x921300), W{3});
  const board::ScanOut shown = hw().scanOut();
  ASSERT_EQ(shown.width, 640u);
  for (std::uint32_t y : {0u, 17u, 479u}) {
    for (std::uint32_t x : {0u, 333u, 639u}) {
      EXPECT_EQ(hw().frameBuffer().colourPixel(1, x, y), pattern(x, y)) << x << "," << y;
      EXPECT_EQ(shown.at(x, y), pattern(x, y)) << x << "," << y;
    }
  }
  // The surfaces exchanged their memory: the back buffer is now the front.
  EXPECT_EQ(back->global.fpVidMem, 0u);

  hw().scriptBeam({inDisplay(100), inDisplay(300)});
  hw().clearLog();
  ASSERT_EQ(dd->flip(primary, true), DD_OK);
  EXPECT_EQ(valuesWritten(0xAC1020), W{1});
  EXPECT_EQ(valuesWritten(0x921300), W{2});
  EXPECT_TRUE(valuesWritten(0xB24C00).empty());
  EXPECT_EQ(hw().scanOut().at(5, 5), 0x203040u);
}

// The surface a flip leaves is still shown until the beam moves on: locks
// and blits of it answer "still drawing" unless they wait, and waiting
// ones go through once the beam has moved on and reached the blank.
TEST_F(DirectDrawTest, LocksAndBlitsOfTheOutgoingSurfaceWaitForTheFlip) {
  boot(640, 480, 32);
  auto dd = DirectDraw::open();
  ASSERT_NE(dd, nullptr);
  Surface* primary = nullptr;
  ASSERT_EQ(dd->createPrimary(true, primary), DD_OK);
  // A flip exchanges memory, not surface objects, so this surface ends up with offset 0, the
  // memory on screen before the flip.
  Surface* outgoing = primary->backBuffer;  // after the flip
  // A beam that stays on one line keeps the flip pending through the calls below that do not wait.
  hw().scriptBeam({inDisplay(100)});
  ASSERT_EQ(dd->flip(primary, false), DD_OK);

  std::uint8_t* bits = nullptr;
  LONG pitch = 0;
  DDBLTFX fx{};
  fx.dwFillColor = 0xFF;
  EXPECT_EQ(dd->lock(outgoing, false, bits, pitch), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(dd->blt(outgoing, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(dd->flipStatus(primary, DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(dd->bltStatus(outgoing, DDGBS_CANBLT), DDERR_WASSTILLDRAWING);
  // Another surface does not wait.
  Surface* other = nullptr;
  ASSERT_EQ(dd->createOffscreen(16, 16, other), DD_OK);
  EXPECT_EQ(dd->blt(other, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);

  // Waiting: the beam moves on (the flip is done), then reaches the blank
  // (the engine's hold ends).
  hw().scriptBeam({inDisplay(100), inDisplay(200), inBlank(500)});
  ASSERT_EQ(dd->lock(outgoing, true, bits, pitch), DD_OK);
  // After the exchange fpVidMem is 0, so the pointer is the start of the mapped frame buffer.
  EXPECT_EQ(bits, dd->frameBuffer() + outgoing->global.fpVidMem);
  EXPECT_EQ(dd->unlock(outgoing), DD_OK);
  // The waiting lock has brought the beam to the blank, so the status calls and the fill find
  // nothing left to wait for.
  EXPECT_EQ(dd->flipStatus(primary, DDGFS_ISFLIPDONE), DD_OK);
  EXPECT_EQ(dd->bltStatus(outgoing, DDGBS_ISBLTDONE), DD_OK);
  EXPECT_EQ(dd->blt(outgoing, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
}

TEST_F(DirectDrawTest, OnlyThePrimaryFlipsAndAFlipWithoutATargetDoesNothing) {
  boot();
  auto front = surfaceAt(0, 0, 0, 1024, 768, nullptr, DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY);
  auto plain = surfaceAt(0, 1024, 0, 64, 64);
  // The current surface is the plain one and the target the front. The refusal travels in ddRVal;
  // the return value still says handled, so DirectDraw does not try the call itself.
  DD_FLIPDATA data{&dd_, &plain->local, &front->local, 0, DD_OK};
  EXPECT_EQ(surfaceCallbacks_.Flip(&data), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(data.ddRVal, DDERR_NOTFLIPPABLE);
  hw().clearLog();
  // ddRVal starts as an error so that DD_OK has to come from the callback. A pendingFlip set here
  // would make later calls wait for a flip that was not made.
  data = DD_FLIPDATA{&dd_, &front->local, nullptr, 0, DDERR_GENERIC};
  EXPECT_EQ(surfaceCallbacks_.Flip(&data), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(data.ddRVal, DD_OK);
  EXPECT_TRUE(valuesWritten(0x921300).empty());
  EXPECT_EQ(context().pendingFlip, kDdNoPendingFlip);
}

// One scripted beam and the answer expected for it. A scan line case compares line, and that just
// for DD_OK; a vertical blank case compares inBlank instead.
struct BeamCase {
  const char* name;
  std::vector<std::uint32_t> beam;
  DWORD flags;  // 0: the scan line
  HRESULT result;
  bool inBlank;
  DWORD line;
  bool holds;  // 0xAC1020 written
};

const BeamCase kBeamCases[] = {
    {"scan line in the display", {inDisplay(123)}, 0, DD_OK, false, 123, false},
    {"scan line in the blank", {inBlank(770)}, 0, DDERR_VERTICALBLANKINPROGRESS, false, 0, false},
    {"test in the blank", {inBlank(770)}, DDWAITVB_I_TESTVB, DD_OK, true, 0, false},
    {"test in the display", {inDisplay(3)}, DDWAITVB_I_TESTVB, DD_OK, false, 0, false},
    {"begin", {inDisplay(700), inDisplay(760), inBlank(770)}, DDWAITVB_BLOCKBEGIN, DD_OK, true, 0, true},
    {"end", {inDisplay(700), inBlank(770), inBlank(800), inDisplay(0)}, DDWAITVB_BLOCKEND, DD_OK, false, 0, true},
};

TEST_F(DirectDrawTest, TheBeamAnswersTheScanLineAndTheVerticalBlankWaits) {
  boot();
  for (const BeamCase& c : kBeamCases) {
    SCOPED_TRACE(c.name);
    hw().scriptBeam(c.beam);
    hw().clearLog();
    if (c.flags == 0) {
      DD_GETSCANLINEDATA data{&dd_, 0, DD_OK};
      EXPECT_EQ(callbacks_.GetScanLine(&data), DDHAL_DRIVER_HANDLED);
      EXPECT_EQ(data.ddRVal, c.result);
      if (c.result == DD_OK) {
        EXPECT_EQ(data.dwScanLine, c.line);
      }
    } else {
      // bIsInVB starts at 99, so the cases outside the blank fail if the callback leaves it alone.
      DD_WAITFORVERTICALBLANKDATA data{&dd_, c.flags, 99, DD_OK};
      EXPECT_EQ(callbacks_.WaitForVerticalBlank(&data), DDHAL_DRIVER_HANDLED);
      EXPECT_EQ(data.ddRVal, c.result);
      EXPECT_EQ(data.bIsInVB != 0, c.inBlank);
      // Every scripted position was used: the waits ended where the beam
      // said so.
      if (c.holds) {
        EXPECT_EQ(hw().read32(0x800070), c.beam.back());
      }
    }
    EXPECT_EQ(!valuesWritten(0xAC1020).empty(), c.holds);
    EXPECT_EQ(hw().read32(0xA41400) & kBusy, 0u);
  }
  // A wait that ran into its limit also returns, so the count is what tells it from one the beam
  // ended.
  EXPECT_EQ(qlp::totalTimeouts(), 0u);
}

// Meets two limits in turn. With the beam fixed in the display the engine's hold cannot end, and
// directdraw.engine counts one. With it fixed in the blank the hold can end but the display is not
// reached, so directdraw.verticalBlank counts one. The callback reports the call as handled both
// times.
TEST_F(DirectDrawTest, AVerticalBlankThatNeverComesEndsAtItsLimit) {
  boot();
  hw().scriptBeam({inDisplay(10)});
  DD_WAITFORVERTICALBLANKDATA data{&dd_, DDWAITVB_BLOCKBEGIN, 0, DD_OK};
  EXPECT_EQ(callbacks_.WaitForVerticalBlank(&data), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(qlp::timeoutCount("directdraw.engine"), 1u);
  hw().scriptBeam({inBlank(770)});
  data = DD_WAITFORVERTICALBLANKDATA{&dd_, DDWAITVB_BLOCKEND, 0, DD_OK};
  EXPECT_EQ(callbacks_.WaitForVerticalBlank(&data), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(qlp::timeoutCount("directdraw.verticalBlank"), 1u);
}

TEST_F(DirectDrawTest, TheMappingLetsTheProcessSeeThePixelsAndARefusedMapFails) {
  boot();
  auto dd = DirectDraw::open();
  ASSERT_NE(dd, nullptr);
  ASSERT_NE(dd->frameBuffer(), nullptr);
  EXPECT_EQ(context().lastMapping, dd->frameBuffer());
  hw().frameBuffer().setColourPixel(0, 5, 6, 0xABCDEF);
  std::uint32_t seen = 0;
  // Row 6 at 8192 bytes a row plus column 5 at 4 bytes: 49152 + 20 = byte 49172.
  std::memcpy(&seen, dd->frameBuffer() + 6 * 8192 + 5 * 4, 4);
  EXPECT_EQ(seen, 0xABCDEFu);
  dd.reset();

  // Refuses maps into a process and lets those with process 0 through. The first runtime is gone
  // by now, so the open below has to map again.
  qlp::setMapMemoryFailure([](std::uint32_t, std::uint32_t, std::uint32_t process) { return process != 0; });
  DD_MAPMEMORYDATA map{&dd_, TRUE, nullptr, 0, DD_OK};
  map.hProcess = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(qlp::currentProcess()));
  EXPECT_EQ(callbacks_.MapMemory(&map), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(map.ddRVal, DDERR_GENERIC);
  EXPECT_EQ(DirectDraw::open(), nullptr);
  // The hook outlasts the test body; left in place it would refuse the maps of later tests.
  qlp::setMapMemoryFailure({});
}

}  // namespace
}  // namespace qltest
