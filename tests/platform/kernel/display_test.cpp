// The window system's side of the kernel, driven through GDI with a fake
// miniport and a fake display driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ddk/eng.h"
#include "escape/ogl_cmd.h"
#include "support/display_mode.h"
#include "support/display_reset.h"
#include "support/fake_display_driver.h"
#include "support/fake_miniport.h"
#include "qlp/display.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/loader.h"
#include "qlp/window_system.h"
#include "win32/advapi32.h"
#include "win32/display_settings.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

// Drives the display system through GDI and window calls, then reads what the fake miniport and
// fake display driver recorded. The fixture only registers the images; the boot happens at the
// first call that needs the display, often escapeOnDesktop. The fakes keep shared lists of calls,
// escapes and notices, noting whether the device lock was held, so tests clear a list before the
// step they measure. This comparison is at global scope so that argument-dependent lookup finds it
// when vectors of RECTL are compared.
static bool operator==(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

using qltest::fakeDisplayDriver;

// Gives a test a display system that is set up but not booted, so a test can still change the
// registry's mode, the fakes' answers or the escape endpoint before its first escape.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qltest::resetDisplaySystem();
    qltest::registerFakeMiniport("fakemp");
    qltest::registerFakeDisplayDriver("fakedd");
    qlp::setDisplayImages("fakemp", "fakedd");
    qlp::useKernelDisplay();
  }

  // The kernel is reset while the fake images are still registered, and the images go only after
  // that.
  void TearDown() override {
    qlp::resetKernel();
    qlp::setDisplayImages("", "");
    qlp::unregisterFakeImage("fakemp");
    qlp::unregisterFakeImage("fakedd");
    qlp::resetWindowSystem();
  }

  // An escape on a DC of the desktop.
  static int escapeOnDesktop(int code = 8) {
    HDC dc = GetDC(nullptr);
    DWORD word = 0;
    int answer = ExtEscape(dc, code, sizeof word, reinterpret_cast<LPCSTR>(&word), 0, nullptr);
    ReleaseDC(nullptr, dc);
    return answer;
  }

  // A window with a pixel format set on it; its window object.
  static WNDOBJ* windowWithFormat(HWND window) {
    HDC dc = GetDC(window);
    EXPECT_TRUE(SetPixelFormat(dc, 1, nullptr));
    ReleaseDC(window, dc);
    return qlp::windowObjectOf(window);
  }
};

TEST_F(DisplayTest, BootEnablesTheDriverInTheRegistrysMode) {
  struct Case {
    bool inRegistry;
    DWORD width, height, bits, frequency;
  };
  // With nothing in the registry the boot falls back to 1024x768, 32 bits, 75 Hz; the second case
  // differs in all four values, so a default left in place would show.
  const Case cases[] = {{false, 1024, 768, 32, 75}, {true, 1280, 1024, 8, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    if (c.inRegistry) qltest::setDisplayMode(c.width, c.height, c.bits, c.frequency);
    ASSERT_EQ(escapeOnDesktop(), 1);

    const std::vector<std::string> expected = {"DrvEnableDriver", "DrvGetModes",      "DrvGetModes",
                                               "DrvEnablePDEV",   "DrvCompletePDEV", "DrvEnableSurface"};
    // An exact match, so an extra, missing or reordered driver call fails. It also needs the
    // record to be empty at the start of the second pass.
    EXPECT_EQ(qltest::fakeDisplayCallNames(), expected);
    for (const auto& call : fakeDisplayDriver().calls) EXPECT_TRUE(call.underLock) << call.name;
    const DEVMODEW& dm = fakeDisplayDriver().devmode;
    EXPECT_EQ(dm.dmSize, sizeof(DEVMODEW));
    EXPECT_EQ(dm.dmFields, 0x7C0000u);
    EXPECT_EQ(dm.dmPelsWidth, c.width);
    EXPECT_EQ(dm.dmPelsHeight, c.height);
    EXPECT_EQ(dm.dmBitsPerPel, c.bits);
    EXPECT_EQ(dm.dmDisplayFrequency, c.frequency);
    EXPECT_EQ(qlp::screenSize().cx, static_cast<LONG>(c.width));
    EXPECT_EQ(qlp::screenSize().cy, static_cast<LONG>(c.height));

    // The driver got the miniport's device, which reaches the miniport.
    auto devices = qlp::videoDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(fakeDisplayDriver().miniport, devices[0].handle);
    // The handle the driver was given is used here as the driver would use it: the request code
    // must arrive in the miniport's own list.
    DWORD bytes = 0;
    EXPECT_EQ(EngDeviceIoControl(fakeDisplayDriver().miniport, 0x232000, nullptr, 0, nullptr, 0, &bytes), 0u);
    EXPECT_EQ(qltest::fakeMiniport().requests, std::vector<ULONG>{0x232000});
    EXPECT_EQ(qlp::primarySurface()->hdev, qlp::displayDevice());

    // Ends this boot so that the next case boots again and reads the registry anew; the fakes are
    // then registered again for it.
    qlp::resetKernel();
    qltest::registerFakeMiniport("fakemp");
    qltest::registerFakeDisplayDriver("fakedd");
  }
}

TEST_F(DisplayTest, AModeChangeEnablesTheNewPdevBeforeDisablingTheOld) {
  HWND window = qlp::createWindow(10, 10, 100, 100);
  WNDOBJ* object = windowWithFormat(window);
  ASSERT_NE(object, nullptr);
  SURFOBJ* booted = qlp::primarySurface();
  // Saved now because the successful change below disables this surface, after which it must not
  // be read through the old pointer.
  const DHPDEV bootedPdev = booted->dhpdev;
  DEVMODEA depth8{};
  depth8.dmSize = sizeof depth8;
  // Only the depth is flagged, so the other settings come from the mode in force; the width is
  // checked to be still 1024 after the change.
  depth8.dmFields = DM_BITSPERPEL;
  depth8.dmBitsPerPel = 8;

  // A failing surface: the old mode is asserted again and stays.
  fakeDisplayDriver().calls.clear();
  fakeDisplayDriver().failEnableSurface = true;
  EXPECT_EQ(ChangeDisplaySettingsA(&depth8, 0), DISP_CHANGE_FAILED);
  // The new PDEV is completed before the old one gives up the hardware with DrvAssertMode FALSE.
  // When DrvEnableSurface then fails there is no new surface to disable, so only the new PDEV is
  // disabled before the old mode is asserted again.
  EXPECT_EQ(qltest::fakeDisplayCallNames(),
            (std::vector<std::string>{"DrvGetModes", "DrvGetModes", "DrvEnablePDEV", "DrvCompletePDEV",
                                      "DrvAssertMode FALSE", "DrvEnableSurface", "DrvDisablePDEV",
                                      "DrvAssertMode TRUE"}));
  EXPECT_EQ(qlp::primarySurface(), booted);
  EXPECT_EQ(object->psoOwner, booted);

  fakeDisplayDriver().calls.clear();
  fakeDisplayDriver().failEnableSurface = false;
  EXPECT_EQ(ChangeDisplaySettingsA(&depth8, 0), DISP_CHANGE_SUCCESSFUL);
  // The same start as above, but now the last two calls tear down the old surface and then its
  // PDEV, which must go in that order because the surface belongs to the PDEV.
  EXPECT_EQ(qltest::fakeDisplayCallNames(),
            (std::vector<std::string>{"DrvGetModes", "DrvGetModes", "DrvEnablePDEV", "DrvCompletePDEV",
                                      "DrvAssertMode FALSE", "DrvEnableSurface", "DrvDisableSurface",
                                      "DrvDisablePDEV"}));
  for (const auto& call : fakeDisplayDriver().calls) EXPECT_TRUE(call.underLock) << call.name;
  SURFOBJ* changed = qlp::primarySurface();
  ASSERT_NE(changed, nullptr);
  EXPECT_NE(changed->dhpdev, bootedPdev);
  EXPECT_EQ(fakeDisplayDriver().devmode.dmBitsPerPel, 8u);
  EXPECT_EQ(fakeDisplayDriver().devmode.dmPelsWidth, 1024u);
  // The window's object now belongs to the new surface, and the driver
  // still gets the escapes.
  EXPECT_EQ(object->psoOwner, changed);
  EXPECT_EQ(escapeOnDesktop(), 1);
  // A mode the driver does not list is refused.
  DEVMODEA wide = depth8;
  // This replaces the depth flag, so the 8 bits copied from depth8 are no longer part of the
  // request.
  wide.dmFields = DM_PELSWIDTH;
  wide.dmPelsWidth = 1280;
  EXPECT_EQ(ChangeDisplaySettingsA(&wide, 0), DISP_CHANGE_BADMODE);
  EXPECT_EQ(qlp::primarySurface(), changed);
}

TEST_F(DisplayTest, FailedBootMakesEscapesAnswerZero) {
  struct Case {
    const char* what;
    const char* miniport;
    const char* display;
    VP_STATUS findStatus;
    bool failPdev;
  };
  // The cases fail at successive stages of the boot: loading the miniport, finding the board,
  // loading the display driver and enabling the PDEV.
  const Case cases[] = {
      {"no miniport image", "nosuchmp", "fakedd", NO_ERROR, false},
      {"no board found", "fakemp", "fakedd", ERROR_DEV_NOT_EXIST, false},
      {"no display driver image", "fakemp", "nosuchdd", NO_ERROR, false},
      {"PDEV refused", "fakemp", "fakedd", NO_ERROR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed boot is remembered, so without this reset the later cases would only see the first
    // one's failure. Both fake settings are assigned on every pass, so none carries over.
    qlp::resetKernel();
    qltest::registerFakeMiniport("fakemp");
    qltest::registerFakeDisplayDriver("fakedd");
    qltest::fakeMiniport().findStatus = c.findStatus;
    fakeDisplayDriver().failEnablePdev = c.failPdev;
    qlp::setDisplayImages(c.miniport, c.display);
    EXPECT_EQ(escapeOnDesktop(), 0);
    EXPECT_EQ(escapeOnDesktop(), 0);  // not tried again
    EXPECT_TRUE(fakeDisplayDriver().escapes.empty());
    EXPECT_EQ(qlp::displayDevice(), nullptr);
  }
}

TEST_F(DisplayTest, RegisteredEndpointSuppressesTheBoot) {
  // The endpoint answers in the driver's place, so 7 can only come from it. The empty function
  // passed below removes it again.
  qlp::registerEscapeEndpoint([](qlp::EscapeCall&) { return 7; });
  EXPECT_EQ(escapeOnDesktop(), 7);
  qlp::registerEscapeEndpoint({});
  EXPECT_TRUE(fakeDisplayDriver().calls.empty());
  EXPECT_TRUE(qlp::videoDevices().empty());
}

TEST_F(DisplayTest, EscapesGetCopiesWithTheWindowObjectFilledIn) {
  HWND window = qlp::createWindow(10, 10, 100, 50);
  HWND plain = qlp::createWindow(300, 300, 10, 10);
  WNDOBJ* object = windowWithFormat(window);
  ASSERT_NE(object, nullptr);
  // Only the window with a pixel format got an object; the plain one must have none for the third
  // case below.
  ASSERT_EQ(fakeDisplayDriver().created, std::vector<WNDOBJ*>{object});

  struct Case {
    HWND window;
    int code;
    DWORD flags;
    ULONG_PTR expectedWord;
  };
  // Put in the packet's window object field by the caller. Seeing it in the driver's copy means
  // the field was left alone; seeing 0 or the object means it was overwritten.
  const auto garbage = static_cast<ULONG_PTR>(0xDEADBEEF);
  // For an OpenGL packet with flag 1 the field becomes the window's object, or 0 if the window has
  // none. With flag 0 it becomes 0 even though this window has an object.
  const Case cases[] = {
      {window, OPENGL_CMD, 1, reinterpret_cast<ULONG_PTR>(object)},
      {window, OPENGL_CMD, 0, 0},
      {plain, OPENGL_CMD, 1, 0},
      {window, 17001, 1, garbage},  // not an OpenGL packet: left alone
  };
  for (const Case& c : cases) {
    OglCmdHeader header{5, c.flags, garbage, 0, 9};
    HDC dc = GetDC(c.window);
    fakeDisplayDriver().escapes.clear();
    EXPECT_EQ(ExtEscape(dc, c.code, sizeof header, reinterpret_cast<LPCSTR>(&header), 0, nullptr), 1);
    ReleaseDC(c.window, dc);
    ASSERT_EQ(fakeDisplayDriver().escapes.size(), 1u);
    const auto& seen = fakeDisplayDriver().escapes[0];
    EXPECT_TRUE(seen.underLock);
    OglCmdHeader copy;
    ASSERT_EQ(seen.input.size(), sizeof copy);
    // The recorded input is plain bytes, so it is copied into a header rather than read through a
    // cast pointer.
    std::memcpy(&copy, seen.input.data(), sizeof copy);
    EXPECT_EQ(copy.windowObject, c.expectedWord) << c.code << " flags " << c.flags;
    // The field after the window object keeps its 9, so only the one field was rewritten.
    EXPECT_EQ(copy.kernelContext, 9u);
    EXPECT_EQ(header.windowObject, garbage);  // the caller's packet is untouched
  }
}

TEST_F(DisplayTest, WindowNoticesComeInOrderUnderTheDeviceLock) {
  HWND window = qlp::createWindow(10, 10, 100, 50);
  WNDOBJ* object = windowWithFormat(window);
  ASSERT_NE(object, nullptr);
  // A reference, so that the checks see notices as they arrive and clear() empties the driver's
  // own list.
  auto& notices = fakeDisplayDriver().notices;

  struct Expected {
    FLONG change;
    BYTE complexity;
    // Compared in order: top to bottom by band, and left to right within a band.
    std::vector<RECTL> rects;
  };
  // Compares all notices since the last check, then clears them so that the next check covers one
  // step only. A failed ASSERT_EQ leaves just the lambda, so the notices stay and the test goes
  // on.
  auto check = [&](const std::vector<Expected>& expected, const RECTL& client) {
    ASSERT_EQ(notices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(notices[i].object, object);
      EXPECT_EQ(notices[i].change, expected[i].change);
      EXPECT_TRUE(notices[i].underLock);
      // A deletion carries no region to compare, so only its object, kind and lock are checked.
      if (expected[i].change == WOC_DELETE) continue;
      EXPECT_EQ(notices[i].complexity, expected[i].complexity);
      EXPECT_EQ(notices[i].rects, expected[i].rects);
      EXPECT_TRUE(notices[i].client == client);
    }
    notices.clear();
  };

  // After the pixel format: the client region.
  check({{WOC_RGN_CLIENT, DC_RECT, {{10, 10, 110, 60}}}}, {10, 10, 110, 60});
  // A move: the area left behind, the exposed delta, then the client region.
  qlp::moveWindow(window, 20, 10, 100, 50);
  check({{WOC_RGN_SURFACE_DELTA, DC_RECT, {{10, 10, 20, 60}}},
         {WOC_RGN_CLIENT_DELTA, DC_RECT, {{110, 10, 120, 60}}},
         {WOC_RGN_CLIENT, DC_RECT, {{20, 10, 120, 60}}}},
        {20, 10, 120, 60});
  // A window on top cuts a hole: the hole is left behind, nothing is
  // exposed, the region is complex.
  HWND cover = qlp::createWindow(50, 20, 20, 20);
  check({{WOC_RGN_SURFACE_DELTA, DC_RECT, {{50, 20, 70, 40}}},
         {WOC_RGN_CLIENT,
          DC_COMPLEX,
          {{20, 10, 120, 20}, {20, 20, 50, 40}, {70, 20, 120, 40}, {20, 40, 120, 60}}}},
        {20, 10, 120, 60});
  // It goes again: the hole is exposed.
  qlp::destroyWindow(cover);
  check({{WOC_RGN_CLIENT_DELTA, DC_RECT, {{50, 20, 70, 40}}}, {WOC_RGN_CLIENT, DC_RECT, {{20, 10, 120, 60}}}},
        {20, 10, 120, 60});
  // A region a test sets.
  const std::vector<RECT> region = {{20, 10, 60, 30}, {80, 40, 120, 60}};
  qlp::setWindowRegion(window, &region);
  check({{WOC_RGN_SURFACE_DELTA, DC_COMPLEX, {{60, 10, 120, 30}, {20, 30, 120, 40}, {20, 40, 80, 60}}},
         {WOC_RGN_CLIENT, DC_COMPLEX, {{20, 10, 60, 30}, {80, 40, 120, 60}}}},
        {20, 10, 120, 60});
  // A driver that does not ask for surface deltas gets none.
  fakeDisplayDriver().windowFlags = WO_RGN_CLIENT;
  HWND plain = qlp::createWindow(200, 10, 40, 40);
  WNDOBJ* plainObject = windowWithFormat(plain);
  ASSERT_NE(plainObject, nullptr);
  // Drops the notice that came with the pixel format, so that the move alone is counted.
  notices.clear();
  qlp::moveWindow(plain, 210, 10, 40, 40);
  // The move leaves columns 200..210 and exposes 240..250, so with both delta flags there would be
  // three notices, as for the first window.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].change, WOC_RGN_CLIENT);
  notices.clear();
  qlp::destroyWindow(plain);
  // Drops the plain window's notices, so the last check sees only the first window's deletion.
  notices.clear();
  // Destroyed: the deletion notice, and the object is gone.
  qlp::destroyWindow(window);
  check({{WOC_DELETE, 0, {}}}, {});
  EXPECT_EQ(qlp::windowObjectOf(window), nullptr);
}

TEST_F(DisplayTest, SwapBuffersPassesTheWindowObject) {
  HWND window = qlp::createWindow(0, 0, 64, 64);
  HDC dc = GetDC(window);
  EXPECT_FALSE(SwapBuffers(dc));  // no window object yet
  EXPECT_TRUE(fakeDisplayDriver().swaps.empty());
  ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
  // The same DC works once the format is set, because the object is found through its window.
  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_EQ(fakeDisplayDriver().swaps, std::vector<WNDOBJ*>{qlp::windowObjectOf(window)});
  EXPECT_TRUE(fakeDisplayDriver().calls.back().underLock);
  ReleaseDC(window, dc);
}

TEST_F(DisplayTest, PointerMovesOutsideTheDeviceLock) {
  // Boots the display first; without a running driver the pointer move would have nowhere to go.
  ASSERT_EQ(escapeOnDesktop(), 1);
  qlp::movePointer(5, 6);
  ASSERT_EQ(fakeDisplayDriver().calls.back().name, "DrvMovePointer");
  EXPECT_FALSE(fakeDisplayDriver().calls.back().underLock);
}

// Clean-ups the ended processes' driver objects run, each under the lock.
struct CleanUp {
  PVOID object;
  bool underLock;
};
// Shared state, because the clean-up is a plain function that gets only the driver object and
// cannot be handed a test's own list.
std::vector<CleanUp>& cleanUps() {
  static std::vector<CleanUp> list;
  return list;
}

BOOL recordCleanUp(DRIVEROBJ* object) {
  // The lock is sampled during the call, the only moment at which it shows whether the clean-up
  // ran under it.
  cleanUps().push_back({object->pvObj, qlp::displayLockHeld()});
  return TRUE;
}

TEST_F(DisplayTest, EndProcessRunsTheCleanUpsOfItsDriverObjects) {
  cleanUps().clear();
  // Only the addresses matter, as marks that tell the two driver objects apart. There are two, so
  // the test may send no more than two escapes.
  static int contexts[2];
  int next = 0;
  // Every escape makes one driver object, which belongs to the process current at that time:
  // contexts[0] to 4242 and contexts[1] to 4343.
  fakeDisplayDriver().onEscape = [&next](SURFOBJ* so, ULONG, PVOID, ULONG) {
    EXPECT_NE(EngCreateDriverObj(&contexts[next++], recordCleanUp, so->hdev), nullptr);
  };
  qlp::setCurrentProcess(4242);
  ASSERT_EQ(escapeOnDesktop(), 1);
  qlp::setCurrentProcess(4343);
  ASSERT_EQ(escapeOnDesktop(), 1);
  // Neither process is current when they end, so the objects must be found by their recorded
  // owner.
  qlp::setCurrentProcess(0);
  EXPECT_EQ(qlp::driverObjects(), 2u);

  qlp::endProcess(4242);
  ASSERT_EQ(cleanUps().size(), 1u);
  EXPECT_EQ(cleanUps()[0].object, &contexts[0]);
  EXPECT_TRUE(cleanUps()[0].underLock);
  EXPECT_EQ(qlp::driverObjects(4242), 0u);
  EXPECT_EQ(qlp::driverObjects(4343), 1u);
  // Only 4343's object is left, so one more clean-up makes two; a third would mean that 4242's ran
  // twice.
  qlp::endAllProcesses();
  EXPECT_EQ(cleanUps().size(), 2u);
  EXPECT_EQ(qlp::driverObjects(), 0u);
}

}  // namespace

namespace {

// The display is switched off before the adapter leaves On and on again
// after it is back; the monitors the video port found go with the adapter.
TEST_F(DisplayTest, SleepAndWakeSwitchTheDisplayAroundTheAdaptersPower) {
  // Set before the first escape, since the boot is when children are looked for. Index 1 reports a
  // monitor with id 1 and ERROR_MORE_DATA to keep the search going; other indexes end it.
  qltest::fakeMiniport().child = [](const VIDEO_CHILD_ENUM_INFO& info, VIDEO_CHILD_TYPE* type, PUCHAR,
                                    PULONG id) -> VP_STATUS {
    if (info.ChildIndex != 1) return ERROR_NO_MORE_DEVICES;
    *type = ChildMonitor;
    *id = 1;
    return ERROR_MORE_DATA;
  };
  // Writes into the display driver's list, so that the miniport's power calls and the driver's
  // calls appear in one sequence.
  qltest::fakeMiniport().setPower = [](ULONG child, ULONG state) {
    fakeDisplayDriver().calls.push_back(
        {(child == qlp::kAdapterChildId ? "adapter " : "monitor ") + std::to_string(state), false});
    return NO_ERROR;
  };
  // Nothing has booted yet, so there is no display to put to sleep.
  EXPECT_EQ(qlp::sleepDisplay(VideoPowerHibernate), static_cast<VP_STATUS>(ERROR_INVALID_HANDLE));
  ASSERT_EQ(escapeOnDesktop(), 1);
  fakeDisplayDriver().calls.clear();
  EXPECT_EQ(qlp::sleepDisplay(VideoPowerHibernate), NO_ERROR);
  EXPECT_EQ(qlp::wakeDisplay(), NO_ERROR);
  // The 5 is VideoPowerHibernate passed on, and 1 is the On state. The monitor goes down before
  // its adapter and comes up after it, with the driver's mode switched off first and on last.
  const std::vector<std::string> expected = {"DrvAssertMode FALSE", "monitor 5", "adapter 5",
                                             "adapter 1",           "monitor 1", "DrvAssertMode TRUE"};
  EXPECT_EQ(qltest::fakeDisplayCallNames(), expected);
  for (const auto& call : fakeDisplayDriver().calls) {
    // Only driver calls are checked for the lock; the power entries were recorded with a fixed
    // false.
    if (call.name.rfind("Drv", 0) == 0) {
      EXPECT_TRUE(call.underLock) << call.name;
    }
  }
}

}  // namespace
