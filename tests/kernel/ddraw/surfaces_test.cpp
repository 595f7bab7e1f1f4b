// Surface checks, colour keys and the overlay stubs as the platform calls
// them.
#include "ddraw_fixture.h"

namespace qltest {
namespace {

DDPIXELFORMAT fourCc(DWORD code) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_FOURCC;
  f.dwFourCC = code;
  return f;
}

// answer is what the callback returns, result what it leaves in ddRVal. different is the flag by
// which DirectDraw says that the format is not the primary's.
struct CanCreateCase {
  const char* name;
  DWORD caps;
  DDPIXELFORMAT format;
  DWORD different;
  DWORD answer;
  HRESULT result;
};

TEST_F(DirectDrawTest, OnlyThePrimarysFormatCanBeCreated) {
  boot();
  const DDPIXELFORMAT display = pdev_->board->info.currentMode.bitsPerPixel == 32
                                    ? rgbFormat(32, 0xFF0000, 0xFF00, 0xFF)
                                    : DDPIXELFORMAT{};
  const CanCreateCase cases[] = {
      {"the primary's format", DDSCAPS_OFFSCREENPLAIN, display, FALSE, DDHAL_DRIVER_HANDLED, DD_OK},
      {"another RGB format", DDSCAPS_OFFSCREENPLAIN, rgbFormat(16, 0xF800, 0x7E0, 0x1F), TRUE,
       DDHAL_DRIVER_NOTHANDLED, DDERR_INVALIDPIXELFORMAT},
      {"an overlay of a code the board does not name", DDSCAPS_OVERLAY, fourCc(makeFourCc('Y', 'U', 'Y', '2')), TRUE,
       DDHAL_DRIVER_NOTHANDLED, DDERR_INVALIDPIXELFORMAT},
  };
  for (const CanCreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // ddRVal starts as DDERR_GENERIC, which no case expects, so success and refusal both have to
    // be written by the callback.
    DD_CANCREATESURFACEDATA data{&dd_, {c.caps}, &c.format, c.different, DDERR_GENERIC};
    EXPECT_EQ(callbacks_.CanCreateSurface(&data), c.answer);
    EXPECT_EQ(data.ddRVal, c.result);
  }
}

TEST_F(DirectDrawTest, AFourCcSurfaceAsksForBlocksAndOthersAreLeftToTheHeaps) {
  boot();
  auto s = surfaceAt(0, 1024, 0, 100, 50);
  DD_SURFACE_LOCAL* list[] = {&s->local};
  const DDPIXELFORMAT yuv = fourCc(makeFourCc('Y', 'U', 'Y', '2'));
  DD_CREATESURFACEDATA data{&dd_, &yuv, list, 1, DDERR_GENERIC};
  EXPECT_EQ(callbacks_.CreateSurface(&data), DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(data.ddRVal, DD_OK);
  // YUY2 takes two bytes a pixel, so 100 x 50 pixels ask for a block of 200 bytes by 50 rows. Not
  // handled together with DD_OK leaves the allocation of that block to DirectDraw. The pitch is
  // the 8192 bytes from one row to the next, not the 200 the surface uses.
  EXPECT_EQ(s->global.dwBlockSizeX, 200u);
  EXPECT_EQ(s->global.dwBlockSizeY, 50u);
  EXPECT_EQ(s->global.lPitch, 8192);

  auto plain = surfaceAt(0, 1024, 0, 100, 50);
  DD_SURFACE_LOCAL* plainList[] = {&plain->local};
  const DDPIXELFORMAT rgb = rgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
  data = DD_CREATESURFACEDATA{&dd_, &rgb, plainList, 1, DDERR_GENERIC};
  EXPECT_EQ(callbacks_.CreateSurface(&data), DDHAL_DRIVER_NOTHANDLED);
  // An RGB surface gets the same return value but no block size.
  EXPECT_EQ(plain->global.dwBlockSizeX, 0u);
}

TEST_F(DirectDrawTest, ColourKeysGoToTheirSlotsAndOverlaysAreLeftToDirectDraw) {
  boot();
  auto s = surfaceAt(0, 1024, 0, 16, 16);
  const std::pair<DWORD, DdKeySlot> slots[] = {{DDCKEY_SRCBLT, kDdSourceBlitKey},
                                               {DDCKEY_DESTBLT, kDdDestinationBlitKey},
                                               {DDCKEY_SRCOVERLAY, kDdSourceOverlayKey},
                                               {DDCKEY_DESTOVERLAY, kDdDestinationOverlayKey}};
  // The keys run from 0x10/0x11 to 0x40/0x41. Distinct values show a key that lands in another
  // slot, and low differs from high so that a swap shows too.
  DWORD value = 0x10;
  for (const auto& [flag, slot] : slots) {
    DD_SETCOLORKEYDATA data{&dd_, &s->local, flag, {value, value + 1}, DDERR_GENERIC};
    EXPECT_EQ(surfaceCallbacks_.SetColorKey(&data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DD_OK);
    EXPECT_EQ(context().keys[slot].dwColorSpaceLowValue, value);
    EXPECT_EQ(context().keys[slot].dwColorSpaceHighValue, value + 1);
    value += 0x10;
  }
  DD_UPDATEOVERLAYDATA update{};
  update.lpDD = &dd_;
  update.lpDDSrcSurface = &s->local;
  update.ddRVal = DDERR_GENERIC;
  // As with surface creation, not handled plus DD_OK means that the driver has no objection and
  // DirectDraw carries on.
  EXPECT_EQ(surfaceCallbacks_.UpdateOverlay(&update), DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(update.ddRVal, DD_OK);
  DD_SETOVERLAYPOSITIONDATA position{&dd_, &s->local, &s->local, 10, 20, DDERR_GENERIC};
  EXPECT_EQ(surfaceCallbacks_.SetOverlayPosition(&position), DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(position.ddRVal, DD_OK);
}

// While the engine is held for the vertical blank a blit is not done yet.
TEST_F(DirectDrawTest, TheBlitStatusFollowsTheEngine) {
  boot();
  auto s = surfaceAt(0, 1024, 0, 16, 16);
  hw().scriptBeam({inDisplay(10)});
  hw().write32(0xAC1020, 1);
  DD_GETBLTSTATUSDATA data{&dd_, &s->local, DDGBS_ISBLTDONE, DD_OK};
  EXPECT_EQ(surfaceCallbacks_.GetBltStatus(&data), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(data.ddRVal, DDERR_WASSTILLDRAWING);
  // DDGBS_CANBLT depends on a pending flip and not on the engine, so the answer changes to DD_OK
  // while the hold still lasts.
  data.dwFlags = DDGBS_CANBLT;
  EXPECT_EQ(surfaceCallbacks_.GetBltStatus(&data), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(data.ddRVal, DD_OK) << "no flip is pending";
  // The blank ends the hold, and the question refused above now gets DD_OK.
  hw().scriptBeam({inBlank(780)});
  data.dwFlags = DDGBS_ISBLTDONE;
  EXPECT_EQ(surfaceCallbacks_.GetBltStatus(&data), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(data.ddRVal, DD_OK);
}

}  // namespace
}  // namespace qltest
