// The optional helper images: the kernel OpenGL extension bound lazily per
// board, the calls forwarded to it, escape 17010; the DirectDraw image bound
// per PDEV. Fake images stand in for both.
#include "display_fixture.h"
#include "win32/gdi32.h"

namespace qltest {
namespace {

constexpr Mode k1024x768x32{1024, 768, 32, 75};

// Both fakes are registered and a one-board driver is started before each test. The tests call
// driver entries and then compare two records: what the driver keeps in its BoardRecord or PDev,
// and what the fakes logged (inits, escapes, swaps, attaches, detaches).
class HelperImageTest : public DisplayDriverTest {
 protected:
  void SetUp() override {
    registerFakeOpenGlImage("fakeogl");
    registerFakeDirectDrawImage("fakedrw");
    startDriver(1, fakeTable());
  }
  // Sets the two image names and leaves the rest of HelperTable at its defaults; tests that need
  // other entry-point names write them to the device key.
  static HelperTable fakeTable() {
    HelperTable table;
    table.openGlName = "fakeogl";
    table.directDrawName = "fakedrw";
    return table;
  }
  // The base class tears down first, while both images are still registered; the registrations are
  // withdrawn after that.
  void TearDown() override {
    DisplayDriverTest::TearDown();
    qlp::unregisterFakeImage("fakeogl");
    qlp::unregisterFakeImage("fakedrw");
  }

  // Returns the entry's answer alone; the zeroed descriptor is thrown away. This call takes the
  // PDEV itself, so no surface has to be locked, unlike swap and setFormat.
  LONG describe(DHPDEV pdev, LONG format = 1) {
    PIXELFORMATDESCRIPTOR pfd{};
    return entry<PFN_DrvDescribePixelFormat>(INDEX_DrvDescribePixelFormat)(pdev, format, sizeof pfd, &pfd);
  }
  // The surface from surfaceOf has to be given back with EngUnlockSurface, so the answer is kept
  // in a local until the unlock is done.
  BOOL swap(DHPDEV pdev) {
    SURFOBJ* surface = surfaceOf(pdev);
    const BOOL answer = entry<PFN_DrvSwapBuffers>(INDEX_DrvSwapBuffers)(surface, nullptr);
    EngUnlockSurface(surface);
    return answer;
  }
  // Pairs surfaceOf with EngUnlockSurface as swap does. The window argument is null.
  BOOL setFormat(DHPDEV pdev, LONG format) {
    SURFOBJ* surface = surfaceOf(pdev);
    const BOOL answer = entry<PFN_DrvSetPixelFormat>(INDEX_DrvSetPixelFormat)(surface, format, nullptr);
    EngUnlockSurface(surface);
    return answer;
  }
  static FakeOpenGlImage& ogl() { return fakeOpenGlImage(); }
};

TEST_F(HelperImageTest, OpenGlImageIsBoundAtTheFirstDescribeOrEscapeAndServesTheForwardedCalls) {
  DHPDEV pdev = open(k1024x768x32);
  BoardRecord& record = recordOf(pdev);
  // Swaps and pixel formats do not load it.
  EXPECT_FALSE(swap(pdev));
  EXPECT_FALSE(setFormat(pdev, 1));
  EXPECT_EQ(record.openGlImage, nullptr);
  EXPECT_TRUE(ogl().inits.empty());

  // Format 3 is asked for and 5 comes back, so the answer is the fake's own and not an echo of the
  // argument.
  EXPECT_EQ(describe(pdev, 3), 5);
  // An ASSERT, because the lines below index inits[0].
  ASSERT_EQ(ogl().inits.size(), 1u);
  EXPECT_NE(record.openGlImage, nullptr);
  EXPECT_EQ(ogl().inits[0].board, &record);
  EXPECT_NE(ogl().inits[0].readRegistry, nullptr);
  EXPECT_NE(ogl().inits[0].writeRegistry, nullptr);
  // The registry callbacks reach the device key.
  char value[64] = {};
  // The callback takes the board's device handle. The value it finds is the image name from the
  // helper table, "fakeogl", hence the leading 'f'.
  EXPECT_GT(ogl().inits[0].readRegistry(record.info.hDriver, "OpenGL.DriverName", value, sizeof value), 0u);
  EXPECT_EQ(value[0], 'f');

  EXPECT_TRUE(swap(pdev));
  EXPECT_TRUE(setFormat(pdev, 2));
  EXPECT_EQ(escape(pdev, 4352), 7u);
  EXPECT_EQ(escape(pdev, QUERYESCSUPPORT, 4352), 7u);  // other queries go to the image
  // The driver answers this query itself: of the three escape calls here, the fake logs the two
  // that carry 4352.
  EXPECT_EQ(escape(pdev, QUERYESCSUPPORT, QLESC_RELOAD_OPENGL), 1u);
  ASSERT_EQ(ogl().escapes.size(), 2u);
  EXPECT_EQ(ogl().escapes[0].code, 4352u);
  EXPECT_EQ(ogl().escapes[1].code, static_cast<ULONG>(QUERYESCSUPPORT));
  // One swap and one set, though each was called twice: the calls made before the image was bound
  // were refused without reaching it.
  EXPECT_EQ(ogl().swaps.size(), 1u);
  EXPECT_EQ(ogl().sets.size(), 1u);
  EXPECT_EQ(ogl().describes.size(), 1u);
  EXPECT_EQ(ogl().inits.size(), 1u);  // bound once
}

TEST_F(HelperImageTest, MissingOpenGlImageDisablesOnlyOpenGlForTheDriversLifetime) {
  struct Case {
    const char* what;
    const char* name;
    const char* entry;
  };
  const Case cases[] = {{"no image", "nosuchogl", "fp14_init"}, {"no entry point", "fakeogl", "nosuchentry"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restartDriver(1, fakeTable());
    registerFakeOpenGlImage("fakeogl");
    // The restart's table names a good image, so the bad name has to be written after the restart
    // and before the first call that binds.
    setDeviceText("OpenGL.DriverName", c.name);
    setDeviceText("OpenGL.EntryPoint", c.entry);
    DHPDEV pdev = open(k1024x768x32);
    // This escape makes the one attempt to bind; describe below finds the failure already settled.
    EXPECT_EQ(escape(pdev, 4352), 0u);
    EXPECT_EQ(describe(pdev), 0);
    EXPECT_EQ(recordOf(pdev).openGlImage, nullptr);
    // Without an image both counts stay equal because nothing loads; without an entry point the
    // image may load, but it must then be unloaded again.
    EXPECT_EQ(ogl().attaches, ogl().detaches);
    // 17010 is still supported and answers 1, and revives nothing: the
    // image is not tried again, even once it could load.
    EXPECT_EQ(escape(pdev, QUERYESCSUPPORT, QLESC_RELOAD_OPENGL), 1u);
    setDeviceText("OpenGL.DriverName", "fakeogl");
    setDeviceText("OpenGL.EntryPoint", "fp14_init");
    DHPDEV second = open(k1024x768x32);
    EXPECT_EQ(escape(second, QLESC_RELOAD_OPENGL), 1u);
    EXPECT_EQ(escape(second, 4352), 0u);
    // In neither case was an entry point ever called, even after the names were corrected and a
    // second PDEV was opened.
    EXPECT_TRUE(ogl().inits.empty());
    EXPECT_FALSE(swap(second));
  }
}

TEST_F(HelperImageTest, ReloadEscapeGivesAFreshImageUnlessTheImageIsInUse) {
  DHPDEV pdev = open(k1024x768x32);
  EXPECT_EQ(escape(pdev, 4352), 7u);
  ASSERT_EQ(ogl().attaches, 1);

  // In use: refused, nothing unloaded.
  ogl().inUse = 1;
  EXPECT_EQ(escape(pdev, QLESC_RELOAD_OPENGL), 0u);
  EXPECT_EQ(ogl().detaches, 0);
  EXPECT_EQ(ogl().inits.size(), 1u);

  // Idle: unloaded, loaded again, entered again; the escapes go through the
  // new table.
  ogl().inUse = 0;
  EXPECT_EQ(escape(pdev, QLESC_RELOAD_OPENGL), 1u);
  EXPECT_EQ(ogl().detaches, 1);
  EXPECT_EQ(ogl().attaches, 2);
  ASSERT_EQ(ogl().inits.size(), 2u);
  EXPECT_EQ(escape(pdev, 4352), 7u);
  // The table number is the index of the init that filled it: 0 for the first load, 1 after the
  // reload.
  EXPECT_EQ(ogl().escapes.back().table, 1u);

  // An entry that refuses to start this time leaves nothing of the table
  // the unloaded image had filled: every call answers 0.
  ogl().fill = false;
  EXPECT_EQ(escape(pdev, QLESC_RELOAD_OPENGL), 1u);
  // The count is taken before the refused calls, so an escape that slipped through a stale table
  // would show as one more.
  const std::size_t escapes = ogl().escapes.size();
  EXPECT_EQ(escape(pdev, 4352), 0u);
  EXPECT_FALSE(swap(pdev));
  EXPECT_EQ(describe(pdev), 0);
  EXPECT_EQ(ogl().escapes.size(), escapes);
}

TEST_F(HelperImageTest, OpenGlTablesAreKeptPerBoard) {
  restartDriver(2, fakeTable());
  registerFakeOpenGlImage("fakeogl");
  DHPDEV first = open(k1024x768x32, 0);
  DHPDEV second = open(k1024x768x32, 1);
  // If both PDEVs shared one record, the comparisons below would prove nothing about separate
  // tables.
  ASSERT_NE(&recordOf(first), &recordOf(second));
  EXPECT_EQ(escape(first, 4352), 7u);
  EXPECT_EQ(escape(second, 4352), 7u);
  ASSERT_EQ(ogl().inits.size(), 2u);
  EXPECT_EQ(ogl().inits[0].board, &recordOf(first));
  EXPECT_EQ(ogl().inits[1].board, &recordOf(second));
  // The first board's calls still go through the table its own entry call
  // filled, not through the one filled last.
  EXPECT_EQ(escape(first, 4353), 7u);
  EXPECT_EQ(escape(second, 4353), 7u);
  // The first two entries come from the binding calls; entries 2 and 3 are the 4353 escapes, made
  // after both tables were filled.
  ASSERT_EQ(ogl().escapes.size(), 4u);
  EXPECT_EQ(ogl().escapes[2].table, 0u);
  EXPECT_EQ(ogl().escapes[3].table, 1u);
  // A mode set tells the board's own table.
  deviceOf(first).ops.setMode(&deviceOf(first), pdevOf(first).modeWord);
  ASSERT_FALSE(ogl().modeChanges.empty());
  EXPECT_EQ(ogl().modeChanges.back().table, 0u);
  EXPECT_EQ(ogl().modeChanges.back().board, &recordOf(first));
}

TEST_F(HelperImageTest, DirectDrawImageIsBoundPerPdevAndUnloadedWhenDisabled) {
  DHPDEV pdev = open(k1024x768x32);
  PDev& p = pdevOf(pdev);
  auto info = entry<PFN_DrvGetDirectDrawInfo>(INDEX_DrvGetDirectDrawInfo);
  auto enable = entry<PFN_DrvEnableDirectDraw>(INDEX_DrvEnableDirectDraw);
  auto disable = entry<PFN_DrvDisableDirectDraw>(INDEX_DrvDisableDirectDraw);
  // Taken before the bind, so that anything allocated under the driver's tag for the image's
  // context has to be gone again after the disable.
  const std::size_t before = qlp::kernelAllocations(kDriverTag);
  EXPECT_TRUE(info(pdev, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(p.directDrawImage, nullptr);
  EXPECT_EQ(p.ddIn.board, &recordOf(pdev));
  EXPECT_EQ(fakeDirectDrawImage().board, &recordOf(pdev));
  EXPECT_NE(p.ddEntries.context, nullptr);
  // A second query uses the image already bound: the inits stay at 1 while the infos reach 2.
  EXPECT_TRUE(info(pdev, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(fakeDirectDrawImage().inits, 1);
  EXPECT_EQ(fakeDirectDrawImage().infos, 2);
  EXPECT_TRUE(enable(pdev, nullptr, nullptr, nullptr));
  EXPECT_EQ(fakeDirectDrawImage().enables, 1);

  disable(pdev);
  EXPECT_EQ(fakeDirectDrawImage().disables, 1);
  EXPECT_EQ(p.directDrawImage, nullptr);
  // The entry table is cleared along with the image pointer; an entry left behind would point into
  // an unloaded image.
  EXPECT_EQ(p.ddEntries.context, nullptr);
  EXPECT_EQ(qlp::kernelAllocations(kDriverTag), before);  // its context freed
  EXPECT_FALSE(qlp::isImageLoaded("fakedrw"));
}

TEST_F(HelperImageTest, MissingOrFailingDirectDrawImageLeavesDirectDrawOff) {
  struct Case {
    const char* what;
    const char* name;
    const char* entry;
    LONG answer;
  };
  // The cases fail at successive stages: no name, no image, no entry point, and an entry that runs
  // but answers -1. The name and entry in the last case are good, so the answer alone causes the
  // failure.
  const Case cases[] = {
      {"empty name", "", "fp12_init_if", 0},
      {"no image", "nosuchdrw", "fp12_init_if", 0},
      {"no entry point", "fakedrw", "nosuchentry", 0},
      {"entry fails", "fakedrw", "fp12_init_if", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restartDriver(1, fakeTable());
    registerFakeOpenGlImage("fakeogl");
    registerFakeDirectDrawImage("fakedrw");
    fakeDirectDrawImage().initAnswer = c.answer;
    setDeviceText("DirectDraw.DriverName", c.name);
    setDeviceText("DirectDraw.EntryPoint", c.entry);
    DHPDEV pdev = open(k1024x768x32);
    EXPECT_FALSE(entry<PFN_DrvGetDirectDrawInfo>(INDEX_DrvGetDirectDrawInfo)(pdev, nullptr, nullptr, nullptr,
                                                                             nullptr, nullptr));
    // Enabling fails too, so a caller that ignores the failed query still gets no DirectDraw.
    EXPECT_FALSE(entry<PFN_DrvEnableDirectDraw>(INDEX_DrvEnableDirectDraw)(pdev, nullptr, nullptr, nullptr));
    EXPECT_EQ(pdevOf(pdev).directDrawImage, nullptr);
    EXPECT_EQ(pdevOf(pdev).ddEntries.pfnGetDirectDrawInfo, nullptr);
    // The last two cases name an image that exists, so here a failed bind must also have unloaded
    // it.
    EXPECT_FALSE(qlp::isImageLoaded("fakedrw"));
    // GDI goes on: the escapes still reach OpenGL.
    EXPECT_EQ(escape(pdev, 4352), 7u);
  }
}

}  // namespace
}  // namespace qltest
