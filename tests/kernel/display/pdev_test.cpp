// The driver's face to GDI: the entry table, the mode list, the PDEV in the
// mode GDI asks for with its capability records and palette, the primary
// surface and its hooks, switching the device off and on, and the PDEV's
// deletion.
#include <iterator>

#include "display_fixture.h"

namespace qltest {
namespace {

// The two modes differ in depth alone, so whatever changes between them in the tests below follows
// from the bits per pixel.
constexpr Mode k1024x768x8{1024, 768, 8, 75};
constexpr Mode k1024x768x32{1024, 768, 32, 75};

class PdevTest : public DisplayDriverTest {};

TEST_F(PdevTest, EnableDriverHandsOverTheEntryTableInItsOrder) {
  DRVENABLEDATA data{};
  ASSERT_TRUE(enableDriver_(DDI_DRIVER_VERSION_NT5, sizeof data, &data));
  EXPECT_EQ(data.iDriverVersion, 0x30000u);
  // The table is not sorted by index: 6, 8, 67, 68, 71 and 74 stand after 61. The comparison goes
  // slot by slot, so moving an entry breaks the test even if the same functions are still offered.
  const ULONG order[] = {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 18, 19, 22, 23, 24,
                         29, 30, 31, 41, 54, 55, 56, 59, 60, 61, 6, 8, 67, 68, 71, 74};
  // A table of another length stops the test here, before the loop reads past the driver's
  // entries.
  ASSERT_EQ(data.c, std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(data.pdrvfn[i].iFunc, order[i]) << i;
    EXPECT_NE(data.pdrvfn[i].pfn, nullptr) << i;
  }
  // The buffer starts zeroed, so a null table pointer after the refused call shows that the driver
  // checks the size before it fills anything in.
  DRVENABLEDATA small{};
  EXPECT_FALSE(enableDriver_(DDI_DRIVER_VERSION_NT5, 11, &small));
  EXPECT_EQ(small.pdrvfn, nullptr);
  // The image exports its driver entry alone.
  HMODULE image = qlp::loadImage("qlbkqxnt", qlp::ImageKind::Kernel);
  ASSERT_NE(image, nullptr);
  EXPECT_NE(qlp::findSymbol(image, "DrvEnableDriver"), nullptr);
  // These names must not be found in the image. GDI reaches the Drv functions through the table
  // handed over above, not through exports.
  for (const char* hidden : {"DrvEnablePDEV", "DrvEscape", "Talvor2dSetMode", "GetBoardRecord"}) {
    EXPECT_EQ(qlp::findSymbol(image, hidden), nullptr) << hidden;
  }
  qlp::unloadImage(image);
}

TEST_F(PdevTest, ModeListHasOneDevmodePerModeAndRefreshRate) {
  auto getModes = entry<PFN_DrvGetModes>(INDEX_DrvGetModes);
  const HANDLE miniport = device().handle;
  // 3 + 3 + 4 + 4 + 1 + 2 rates at each of two depths.
  constexpr ULONG kPairs = 34;
  // Without a buffer the call answers the number of bytes the whole list needs. The second call
  // passes a buffer of exactly that size and gets the same number back, now as the bytes written.
  EXPECT_EQ(getModes(miniport, 0, nullptr), kPairs * sizeof(DEVMODEW));
  std::vector<DEVMODEW> modes(kPairs);
  ASSERT_EQ(getModes(miniport, kPairs * sizeof(DEVMODEW), modes.data()), kPairs * sizeof(DEVMODEW));
  const DEVMODEW& first = modes[0];
  EXPECT_EQ(std::u16string(first.dmDeviceName), u"qlbkqxnt");
  EXPECT_EQ(first.dmSpecVersion, 0x401);
  EXPECT_EQ(first.dmDriverVersion, 0x401);
  EXPECT_EQ(first.dmSize, 220);
  EXPECT_EQ(first.dmDriverExtra, 0);
  EXPECT_EQ(first.dmFields, 0x7C0000u);
  EXPECT_EQ(first.dmDisplayFlags, 0u);
  struct Expected {
    std::size_t at;
    DWORD width, height, bits, frequency;
  };
  // The positions follow from the rate counts. The sizes before 1024x768 take 3 + 3 entries, so
  // its rates start at 6 and 75 Hz, the second one, is at 7. One depth takes 17 entries, so the
  // 32-bit modes start at 17 and the last is at 17 + 16 = 33.
  const Expected expected[] = {{0, 640, 480, 8, 60},     {2, 640, 480, 8, 120},    {7, 1024, 768, 8, 75},
                               {14, 1600, 1024, 8, 75},  {16, 1600, 1200, 8, 75}, {17, 640, 480, 32, 60},
                               {33, 1600, 1200, 32, 75}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.at);
    EXPECT_EQ(modes[e.at].dmPelsWidth, e.width);
    EXPECT_EQ(modes[e.at].dmPelsHeight, e.height);
    EXPECT_EQ(modes[e.at].dmBitsPerPel, e.bits);
    EXPECT_EQ(modes[e.at].dmDisplayFrequency, e.frequency);
  }
  // A buffer with room for two and a half gets two.
  std::vector<DEVMODEW> two(3);
  // The room is 2 * 220 + 100 = 540 bytes. Only whole records are written, so the answer is 440,
  // and the third record, zeroed by the vector, must keep its size of 0.
  EXPECT_EQ(getModes(miniport, 2 * sizeof(DEVMODEW) + 100, two.data()), 440u);
  EXPECT_EQ(two[1].dmDisplayFrequency, 85u);
  EXPECT_EQ(two[2].dmSize, 0);
}

// An enable does not fail for a mode the driver lacks. A request with an unknown size or too high
// a rate ends at 640x480 in 8 bits at 60 Hz, while a missing DEVMODE gives the same size at 85 Hz.
TEST_F(PdevTest, PdevTakesTheModeTheDevmodeAsksFor) {
  struct Case {
    const char* what;
    bool withDevmode;
    Mode asked;
    USHORT word;
    ULONG width, height, bits, refresh, format;
  };
  // In the expected words the high byte goes with the rate and the low byte with size and depth.
  // 640x480 in 8 bits is 0x0000 at 60 Hz and 0x0100 at 85 Hz; 1024x768 at 75 Hz is 0x0102 in 8
  // bits and 0x0108 in 32.
  const Case cases[] = {
      {"listed mode", true, {1024, 768, 32, 75}, 0x0108, 1024, 768, 32, 75, BMF_32BPP},
      {"rate rounded up", true, {1024, 768, 8, 70}, 0x0102, 1024, 768, 8, 75, BMF_8BPP},
      {"no rate asks for 75", true, {1280, 1024, 8, 0}, 0x0203, 1280, 1024, 8, 75, BMF_8BPP},
      {"rate above 255 asks for 75", true, {1024, 768, 8, 300}, 0x0102, 1024, 768, 8, 75, BMF_8BPP},
      {"no rate high enough", true, {1280, 1024, 32, 100}, 0x0000, 640, 480, 8, 60, BMF_8BPP},
      {"unknown size", true, {1000, 700, 32, 60}, 0x0000, 640, 480, 8, 60, BMF_8BPP},
      {"no devmode", false, {}, 0x0100, 640, 480, 8, 85, BMF_8BPP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DEVMODEW dm = devmodeOf(c.asked);
    // The last case passes null in place of the DEVMODE, so the empty mode it was built from never
    // reaches the driver.
    DHPDEV pdev = enablePdevWith(c.withDevmode ? &dm : nullptr);
    ASSERT_NE(pdev, nullptr);
    const PDev& p = pdevOf(pdev);
    EXPECT_EQ(p.modeWord, c.word);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.bitsPerPixel, c.bits);
    EXPECT_EQ(p.refreshRate, c.refresh);
    EXPECT_EQ(p.bitmapFormat, c.format);
    EXPECT_EQ(p.hDriver, device().handle);
    // The 2D part of the PDEV points at the board's own information and holds no copy, so PDEVs on
    // one board see each other's changes to it.
    EXPECT_EQ(p.device2d.board, &infoOf(pdev));
    EXPECT_EQ(p.device2d.flags, 0x22u);
    EXPECT_NE(p.device2d.context, nullptr);
    close(pdev);
  }
}

TEST_F(PdevTest, CapabilityRecordsFollowTheDepth) {
  struct Case {
    Mode mode;
    ULONG colors, paletteRegisters, halftone;
    FLONG caps, caps2;
  };
  // At 8 bits the device reports 20 colours but 256 palette registers: the 20 are the fixed
  // entries at both ends of the palette, ten at each. At 32 bits the colour count is all ones,
  // there are no registers, and the bits 0x280020 are gone from the capabilities.
  const Case cases[] = {
      {k1024x768x8, 20, 256, 4, 0x5504 | 0x280020, 0},
      {k1024x768x32, 0xFFFFFFFF, 0, 7, 0x5504, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.bits);
    DHPDEV pdev = enablePdev(c.mode);
    ASSERT_NE(pdev, nullptr);
    // The fixture keeps a single pair of records, so each case has to be checked before the next
    // enable.
    const GDIINFO& g = gdiInfo_;
    EXPECT_EQ(g.ulVersion, 0x4000u);
    EXPECT_EQ(g.ulTechnology, 1u);
    EXPECT_EQ(g.ulHorzSize, 320u);
    EXPECT_EQ(g.ulVertSize, 240u);
    EXPECT_EQ(g.ulHorzRes, 1024u);
    EXPECT_EQ(g.ulVertRes, 768u);
    EXPECT_EQ(g.ulPanningHorzRes, 1024u);
    EXPECT_EQ(g.ulPanningVertRes, 768u);
    EXPECT_EQ(g.cBitsPixel, c.mode.bits);
    EXPECT_EQ(g.cPlanes, 1u);
    EXPECT_EQ(g.ulNumColors, c.colors);
    EXPECT_EQ(g.ulNumPalReg, c.paletteRegisters);
    EXPECT_EQ(g.ulLogPixelsX, 96u);
    EXPECT_EQ(g.ulLogPixelsY, 96u);
    EXPECT_EQ(g.flTextCaps, 0x2000u);
    EXPECT_EQ(g.ulDACRed, 8u);
    EXPECT_EQ(g.ulAspectX, 36u);
    // The diagonal belongs to a square pixel of 36 by 36: the square root of 2592 is about 50.9,
    // rounded to 51. It has to change together with the two sides.
    EXPECT_EQ(g.ulAspectXY, 51u);
    EXPECT_EQ(g.denStyleStep, 3);
    EXPECT_EQ(g.ulPrimaryOrder, 4u);
    EXPECT_EQ(g.ulHTPatternSize, 3u);
    EXPECT_EQ(g.ulHTOutputFormat, c.halftone);
    EXPECT_EQ(g.flHTFlags, 4u);
    EXPECT_EQ(g.ulVRefresh, 75u);
    // Chromaticities and gammas are integers scaled by 10000, so 6700 means 0.67 and a gamma of
    // 20000 means 2.0.
    EXPECT_EQ(g.ciDevice.Red.x, 6700);
    EXPECT_EQ(g.ciDevice.Yellow.y, 5200);
    EXPECT_EQ(g.ciDevice.AlignmentWhite.x, 3127);
    EXPECT_EQ(g.ciDevice.GreenGamma, 20000);
    const DEVINFO& d = devInfo_;
    EXPECT_EQ(d.flGraphicsCaps, c.caps);
    EXPECT_EQ(d.flGraphicsCaps2, c.caps2);
    EXPECT_EQ(std::u16string(d.lfDefaultFont.lfFaceName), u"System");
    EXPECT_EQ(d.lfDefaultFont.lfHeight, 16);
    EXPECT_EQ(d.lfDefaultFont.lfWeight, 700);
    EXPECT_EQ(std::u16string(d.lfAnsiVarFont.lfFaceName), u"MS Sans Serif");
    EXPECT_EQ(d.lfAnsiVarFont.lfWidth, 9);
    EXPECT_EQ(d.lfAnsiVarFont.lfPitchAndFamily, 2);
    EXPECT_EQ(std::u16string(d.lfAnsiFixFont.lfFaceName), u"Courier");
    EXPECT_EQ(d.lfAnsiFixFont.lfPitchAndFamily, 1);
    EXPECT_EQ(d.lfAnsiFixFont.lfQuality, 2);
    EXPECT_EQ(d.cxDither, 8);
    // The dither format and the default palette are compared with the PDEV itself, because GDI
    // must be told of the same format and the same palette handle that the driver goes on using.
    EXPECT_EQ(d.iDitherFormat, pdevOf(pdev).bitmapFormat);
    EXPECT_EQ(d.hpalDefault, pdevOf(pdev).palette);
    close(pdev);
  }
}

TEST_F(PdevTest, ShortCapabilityBuffersRefuseThePdev) {
  DEVMODEW dm = devmodeOf(k1024x768x32);
  GDIINFO gdi{};
  DEVINFO dev{};
  auto enable = entry<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  // Each call shortens one buffer and leaves the other at full size, so each of the two size
  // checks has to refuse on its own.
  EXPECT_EQ(enable(&dm, nullptr, 0, nullptr, 303, reinterpret_cast<ULONG*>(&gdi), sizeof dev, &dev, nullptr,
                   nullptr, device().handle),
            nullptr);
  EXPECT_EQ(enable(&dm, nullptr, 0, nullptr, sizeof gdi, reinterpret_cast<ULONG*>(&gdi), 299, &dev, nullptr,
                   nullptr, device().handle),
            nullptr);
  // A refused enable on a fresh driver must leave no allocation at all, which covers the board's
  // record as well as the PDEV.
  EXPECT_EQ(qlp::kernelAllocations(kDriverTag), 0u);
}

TEST_F(PdevTest, PaletteHasTheStaticColoursAt8BitsAndIsBgrAbove) {
  DHPDEV pdev = enablePdev(k1024x768x8);
  ASSERT_NE(pdev, nullptr);
  ULONG colors[256] = {};
  PALOBJ* palette = qlp::paletteObject(pdevOf(pdev).palette);
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(PALOBJ_cGetColors(palette, 0, 256, colors), 256u);
  // Red is in the low byte, the order of GDI's palette colours: rgb(255, 251, 240) is 0x00F0FBFF.
  auto rgb = [](int r, int g, int b) { return static_cast<ULONG>(r | g << 8 | b << 16); };
  EXPECT_EQ(colors[0], rgb(0, 0, 0));
  EXPECT_EQ(colors[1], rgb(128, 0, 0));
  EXPECT_EQ(colors[7], rgb(192, 192, 192));
  EXPECT_EQ(colors[8], rgb(192, 220, 192));
  EXPECT_EQ(colors[9], rgb(166, 202, 240));
  // Entries 10 and 245 are the two edges of the range between the fixed colours, which starts out
  // black.
  EXPECT_EQ(colors[10], 0u);
  EXPECT_EQ(colors[245], 0u);
  EXPECT_EQ(colors[246], rgb(255, 251, 240));
  EXPECT_EQ(colors[247], rgb(160, 160, 164));
  EXPECT_EQ(colors[249], rgb(255, 0, 0));
  EXPECT_EQ(colors[255], rgb(255, 255, 255));
  close(pdev);

  pdev = enablePdev(k1024x768x32);
  ASSERT_NE(pdev, nullptr);
  // Above 8 bits the PDEV has a palette handle but no table of entries, so code that touches the
  // entries must check for null first.
  EXPECT_EQ(pdevOf(pdev).paletteEntries, nullptr);
  ASSERT_NE(qlp::paletteObject(pdevOf(pdev).palette), nullptr);
  EXPECT_EQ(PALOBJ_cGetColors(qlp::paletteObject(pdevOf(pdev).palette), 0, 0, nullptr), 0u);  // not indexed
  close(pdev);
}

TEST_F(PdevTest, SurfaceIsTheFrameBufferWithTheHooksOfTheDepth) {
  struct Case {
    Mode mode;
    FLONG hooks;
    LONG stride;
    LONG conversionRow;
  };
  // Both strides are twice the visible row: 1024 pixels take 1024 bytes at 8 bits and 4096 at 32.
  // The conversion rows of 8 and 32 bytes are eight pixels at either depth. The deeper mode adds
  // 0x30000 to the hooks.
  const Case cases[] = {{k1024x768x8, 0x8529, 2048, 8}, {k1024x768x32, 0x38529, 8192, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.bits);
    DHPDEV pdev = open(c.mode);
    const PDev& p = pdevOf(pdev);
    const BoardInfo& info = infoOf(pdev);
    EXPECT_EQ(p.hooks, c.hooks);
    EXPECT_EQ(info.activePdev, &p);
    // The hardware's palette is tracked by the address of the entries, not by their content. That
    // is how a later palette call can tell whose entries are loaded.
    EXPECT_EQ(info.hardwarePalette, c.mode.bits == 8 ? p.paletteEntries : nullptr);
    ASSERT_NE(p.shadowSurface, nullptr);
    // The shadow surface has no pixels of its own. It starts at the frame buffer's address with
    // the screen's stride, so drawing into it shows on the screen.
    EXPECT_EQ(p.shadowSurface->pvScan0, info.frameBufferAddress);
    EXPECT_EQ(p.shadowSurface->lDelta, c.stride);
    EXPECT_EQ(p.shadowSurface->sizlBitmap.cx, 1024);
    EXPECT_EQ(p.shadowSurface->dhpdev, pdev);
    ASSERT_NE(p.conversionSurface, nullptr);
    EXPECT_EQ(p.conversionSurface->lDelta, c.conversionRow);
    const DeviceSurface& screen = p.screen;
    EXPECT_EQ(screen.kind, kSurfaceScreen);
    EXPECT_EQ(screen.format, p.bitmapFormat);
    EXPECT_EQ(screen.bits, info.frameBufferAddress);
    EXPECT_EQ(screen.stride, c.stride);
    EXPECT_EQ(screen.dib, p.shadowSurface);
    EXPECT_EQ(screen.pdev, &p);
    SURFOBJ* surface = surfaceOf(pdev);
    EXPECT_EQ(surface->iType, STYPE_DEVICE);
    // The surface handle is the address of a member inside the PDEV, so the surface must not be
    // used once the PDEV is gone.
    EXPECT_EQ(reinterpret_cast<const DeviceSurface*>(surface->dhsurf), &p.screen);
    EXPECT_EQ(surface->dhpdev, pdev);
    EXPECT_EQ(surface->hdev, p.hdev);
    // The lock is given back before the close, which deletes the surface's PDEV.
    EngUnlockSurface(surface);
    close(pdev);
  }
}

TEST_F(PdevTest, AssertModeSwitchesTheDeviceOffAndOn) {
  DHPDEV pdev = open(k1024x768x32);
  BoardInfo& info = infoOf(pdev);
  auto assertMode = entry<PFN_DrvAssertMode>(INDEX_DrvAssertMode);
  // The log is emptied before each switch, so the writes checked afterwards come from that call
  // and not from opening the PDEV.
  hw().clearLog();
  EXPECT_TRUE(assertMode(pdev, FALSE));
  EXPECT_EQ(info.activePdev, nullptr);
  EXPECT_EQ(valuesWritten(0xA41000), std::vector<std::uint32_t>{0x100});  // the miniport's reset
  // Switching off writes nothing to the register that the switch back on fills, so no mode is set
  // on the way out.
  EXPECT_TRUE(valuesWritten(0x800050).empty());

  hw().clearLog();
  EXPECT_TRUE(assertMode(pdev, TRUE));
  EXPECT_EQ(info.activePdev, &pdevOf(pdev));
  // Only the last value counts here, as it is the one that stays in the register.
  EXPECT_EQ(valuesWritten(0x800050).back(), 0x430607u);
  EXPECT_EQ(valuesWritten(0x80005C), std::vector<std::uint32_t>{0x02FF00FF});
}

TEST_F(PdevTest, DisablePdevGivesBackItsPartAndKeepsTheRecord) {
  DHPDEV first = open(k1024x768x8);
  DHPDEV second = enablePdev(k1024x768x32);
  ASSERT_NE(second, nullptr);
  // The record belongs to the board and is shared by both PDEVs. The reference is still read after
  // both are closed, which works only because the driver keeps the record.
  BoardRecord& record = recordOf(first);
  EXPECT_EQ(record.info.pdevCount, 2);
  // The handle is copied out first, since the PDEV that holds it is freed by the close.
  const HPALETTE palette = pdevOf(first).palette;
  const std::size_t allocations = qlp::kernelAllocations(kDriverTag);
  close(first);
  EXPECT_EQ(record.info.pdevRefs, 1u);
  EXPECT_EQ(record.info.pdevCount, 1);
  // With the first PDEV unlinked, the second is both head and tail of the list, so both of its
  // links must be null.
  EXPECT_EQ(record.pdevList, &pdevOf(second));
  EXPECT_EQ(pdevOf(second).newer, nullptr);
  EXPECT_EQ(pdevOf(second).older, nullptr);
  // The PDEV that was on the screen is no longer named as the active one,
  // nor are its freed entries the hardware's palette.
  EXPECT_EQ(record.info.activePdev, nullptr);
  EXPECT_EQ(record.info.hardwarePalette, nullptr);
  EXPECT_EQ(qlp::paletteObject(palette), nullptr);
  EXPECT_EQ(qlp::kernelAllocations(kDriverTag), allocations - 2);  // the PDEV and its palette entries
  close(second);
  EXPECT_EQ(record.info.pdevRefs, 0u);
  EXPECT_EQ(record.info.pdevCount, 0);
  EXPECT_EQ(qlp::kernelAllocations(kDriverTag), 1u);  // the record
}

// The palette and gamma slots as the tests see them called.
struct SlotCalls {
  std::vector<std::pair<ULONG, ULONG>> palettes;  // first, count
  std::vector<const USHORT*> ramps;               // red, green, blue
};
// The slots are plain function pointers without room for a test's own data, so the recorders write
// to a global. Each test empties it before the calls it counts.
SlotCalls g_slotCalls;

// The recorder stands in for the slot, so no colours reach the board. Palette calls are appended
// in order, while a ramp call replaces the one before.
void recordPalette(Device2dPdev*, ULONG first, ULONG count, const PALETTEENTRY*) {
  g_slotCalls.palettes.emplace_back(first, count);
}
void recordRamp(Device2dPdev*, const USHORT* red, const USHORT* green, const USHORT* blue) {
  g_slotCalls.ramps = {red, green, blue};
}

TEST_F(PdevTest, SetPaletteLoadsTheRangeOrTheWholePaletteOfAnotherPdev) {
  DHPDEV first = open(k1024x768x8);
  DHPDEV second = open(k1024x768x8);
  g_slotCalls = {};
  deviceOf(first).ops.setPalette = recordPalette;
  deviceOf(second).ops.setPalette = recordPalette;
  ULONG colors[256];
  // Each entry is a grey of its own index, so a red of 22 in entry 22 proves that the colour came
  // from the same position in the source.
  for (ULONG i = 0; i < 256; ++i) colors[i] = i * 0x010101;
  HPALETTE source = EngCreatePalette(PAL_INDEXED, 256, colors, 0, 0, 0);
  PALOBJ* object = qlp::paletteObject(source);
  auto setPalette = entry<PFN_DrvSetPalette>(INDEX_DrvSetPalette);

  // The second PDEV's entries are in the hardware: it loads its range.
  EXPECT_TRUE(setPalette(second, object, 0, 20, 5));
  // The range 20 to 24 is copied into the PDEV's entries; entry 25 is the first beyond it and
  // stays 0.
  EXPECT_EQ(pdevOf(second).paletteEntries[22].peRed, 22);
  EXPECT_EQ(pdevOf(second).paletteEntries[25].peRed, 0);
  // The first PDEV's are not: it loads all of them, and they become the
  // hardware's.
  EXPECT_TRUE(setPalette(first, object, 0, 30, 2));
  EXPECT_EQ(infoOf(first).hardwarePalette, pdevOf(first).paletteEntries);
  // The second pair is the whole table although the call named two entries from 30: the hardware
  // still held the other PDEV's colours, and a partial load would have mixed the two.
  const std::vector<std::pair<ULONG, ULONG>> expected = {{20, 5}, {0, 256}};
  EXPECT_EQ(g_slotCalls.palettes, expected);
  // A range past the end is cut at the last entry.
  EXPECT_TRUE(setPalette(first, object, 0, 250, 20));
  EXPECT_EQ(g_slotCalls.palettes.back(), std::make_pair(250u, 6u));
  EngDeletePalette(source);

  DHPDEV deep = open(k1024x768x32);
  EXPECT_FALSE(setPalette(deep, object, 0, 0, 1));
}

TEST_F(PdevTest, GammaRampGoesToTheGammaSlotAsThreeTables) {
  DHPDEV pdev = open(k1024x768x32);
  deviceOf(pdev).ops.setGammaRamp = recordRamp;
  g_slotCalls = {};
  USHORT ramp[3 * 256] = {};
  auto gamma = entry<PFN_DrvIcmSetDeviceGammaRamp>(INDEX_DrvIcmSetDeviceGammaRamp);
  // An unknown format is answered with TRUE but does not reach the slot. Only format 1, the one
  // with 256 words per colour, is passed on.
  EXPECT_TRUE(gamma(pdev, 2, ramp));
  EXPECT_TRUE(g_slotCalls.ramps.empty());
  EXPECT_TRUE(gamma(pdev, 1, ramp));
  // The three pointers lie 256 words apart in the caller's own array, so the ramp is handed on in
  // place without a copy.
  const std::vector<const USHORT*> expected = {ramp, ramp + 256, ramp + 512};
  EXPECT_EQ(g_slotCalls.ramps, expected);
}

// Every kernel allocation of a PDEV enable, made to fail in turn, leaves the
// driver as it was: a new board's record and its mappings given back, an
// existing record kept (the OpenGL extension holds it), the counts right.
TEST_F(PdevTest, EveryFailedAllocationOfAnEnableLeavesNothingBehind) {
  // This is the number of positions tried, not the number of allocations an enable makes. Once the
  // skip passes the last allocation, the enable succeeds and the other branch checks its counts.
  constexpr std::size_t kAllocations = 60;
  std::size_t failures = 0;
  for (std::size_t skip = 0; skip < kAllocations; ++skip) {
    SCOPED_TRACE(skip);
    // Every round needs a driver without a board record, otherwise the allocations made for a new
    // record would be tested only once.
    restartDriver();
    const std::size_t mappings = board::machine().mappings().size();
    qlp::failKernelAllocations(skip, 1);
    DHPDEV pdev = enablePdev(k1024x768x8);
    // The failure is switched off before anything else runs, so that it cannot hit the close or a
    // later round.
    qlp::failKernelAllocations(0, 0);
    if (pdev == nullptr) {
      ++failures;
      EXPECT_EQ(qlp::kernelAllocations(kDriverTag), 0u);
      EXPECT_EQ(qlp::kernelAllocations(kUtilityTag), 0u);
      EXPECT_EQ(board::machine().mappings().size(), mappings);
    } else {
      EXPECT_EQ(infoOf(pdev).pdevRefs, 1u);
      EXPECT_EQ(infoOf(pdev).pdevCount, 1);
      close(pdev);
    }
  }
  // Without this the test would also pass if no allocation ever failed.
  EXPECT_GT(failures, 3u);
}

TEST_F(PdevTest, FailedEnableKeepsARecordTheOpenGlExtensionHolds) {
  registerFakeOpenGlImage("fakeogl");
  HelperTable table;
  table.openGlName = "fakeogl";
  constexpr std::size_t kAllocations = 60;
  for (std::size_t skip = 0; skip < kAllocations; ++skip) {
    SCOPED_TRACE(skip);
    restartDriver(1, table);
    registerFakeOpenGlImage("fakeogl");
    DHPDEV first = open(k1024x768x32);
    // The escape has to come before the close: it enters the extension, and that is what makes the
    // record outlive a failed enable.
    EXPECT_EQ(escape(first, 4352), 7u);
    // The address is taken while the PDEV still exists, since the record is looked up through it.
    BoardRecord* record = &recordOf(first);
    close(first);
    qlp::failKernelAllocations(skip, 1);
    DHPDEV pdev = enablePdev(k1024x768x8);
    qlp::failKernelAllocations(0, 0);
    // The record the extension was entered with is still the board's.
    EXPECT_NE(record->openGlImage, nullptr);
    if (pdev != nullptr) {
      // The same address means that the enable found the kept record and did not build a second
      // one for the board.
      EXPECT_EQ(&recordOf(pdev), record);
      EXPECT_EQ(record->info.pdevCount, 1);
      close(pdev);
    } else {
      EXPECT_EQ(record->info.pdevCount, 0);
      EXPECT_EQ(record->info.pdevRefs, 0u);
    }
  }
  qlp::unregisterFakeImage("fakeogl");
}

}  // namespace
}  // namespace qltest
