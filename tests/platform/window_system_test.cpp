// Windows, their stacking order and change notices, device contexts and the
// display device.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "qlp/window_system.h"
#include "win32/kernel32.h"
#include "win32/user32.h"

// Found by argument-dependent lookup, so beside RECT in the global namespace.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// GoogleTest picks this up to show a failed comparison as {left, top, right, bottom} instead of
// raw bytes.
static void PrintTo(const RECT& r, std::ostream* out) {
  *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// The window system is state shared by the whole process, so every test here begins and ends with
// a reset. The expected stacking orders and the 1024 by 768 screen depend on that, since one test
// changes the screen size.
class WindowSystem : public ::testing::Test {
 protected:
  void SetUp() override { qlp::resetWindowSystem(); }
  void TearDown() override { qlp::resetWindowSystem(); }
};

TEST_F(WindowSystem, NewWindowsGoOnTopAndTheDesktopStaysBelow) {
  HWND desktop = GetDesktopWindow();
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(qlp::stackingOrder(), std::vector<HWND>{desktop});
  EXPECT_EQ(GetForegroundWindow(), desktop);

  HWND a = qlp::createWindow(0, 0, 100, 100);
  HWND b = qlp::createWindow(50, 50, 100, 100);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // The order runs from the top down: b was created last and so comes first, and the desktop
  // closes the list.
  EXPECT_EQ(qlp::stackingOrder(), (std::vector<HWND>{b, a, desktop}));
  EXPECT_EQ(GetForegroundWindow(), b);

  EXPECT_TRUE(qlp::raiseWindow(a));
  EXPECT_EQ(qlp::stackingOrder(), (std::vector<HWND>{a, b, desktop}));
  EXPECT_EQ(GetForegroundWindow(), a);

  EXPECT_TRUE(qlp::destroyWindow(a));
  EXPECT_EQ(qlp::stackingOrder(), (std::vector<HWND>{b, desktop}));
  // A destroyed window's handle is refused by later calls, so destroying it twice reports false
  // the second time.
  EXPECT_FALSE(qlp::raiseWindow(a));
  EXPECT_FALSE(qlp::destroyWindow(a));

  // The desktop is not one of the windows a program moves about.
  EXPECT_FALSE(qlp::raiseWindow(desktop));
  EXPECT_FALSE(qlp::moveWindow(desktop, 0, 0, 10, 10));
  EXPECT_FALSE(qlp::destroyWindow(desktop));
  EXPECT_EQ(qlp::stackingOrder(), (std::vector<HWND>{b, desktop}));
}

TEST_F(WindowSystem, ClientRectanglesFollowMovesAndResizes) {
  HWND window = qlp::createWindow(10, 20, 300, 200);
  RECT rect{};
  ASSERT_TRUE(GetClientRect(window, &rect));
  // A client rectangle starts at 0, 0 and carries only the size, while the window rectangle below
  // is placed on the screen, with right and bottom as origin plus size: 10 + 300 = 310 and 20 +
  // 200 = 220.
  EXPECT_EQ(rect, (RECT{0, 0, 300, 200}));
  ASSERT_TRUE(qlp::windowRect(window, &rect));
  EXPECT_EQ(rect, (RECT{10, 20, 310, 220}));

  ASSERT_TRUE(qlp::moveWindow(window, -40, 5, 640, 480));
  ASSERT_TRUE(GetClientRect(window, &rect));
  EXPECT_EQ(rect, (RECT{0, 0, 640, 480}));
  ASSERT_TRUE(qlp::windowRect(window, &rect));
  // A negative origin is kept, not clamped to the screen: -40 + 640 = 600 and 5 + 480 = 485.
  EXPECT_EQ(rect, (RECT{-40, 5, 600, 485}));

  // The desktop's client area is the screen.
  ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &rect));
  EXPECT_EQ(rect, (RECT{0, 0, 1024, 768}));
  qlp::setScreenSize(1600, 1200);
  ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &rect));
  EXPECT_EQ(rect, (RECT{0, 0, 1600, 1200}));

  qlp::destroyWindow(window);
  // Clearing the last error first ensures that the code checked below was set by the failing
  // GetClientRect.
  SetLastError(0);
  EXPECT_FALSE(GetClientRect(window, &rect));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowSystem, RefusesRectanglesThatAreNone) {
  struct Case {
    const char* name;
    int x, y, width, height;
  };
  // The two range cases each overflow by exactly one: 0x7FFFFF00 + 0x100 and 0x7FFFFFFF + 1 both
  // give 0x80000000, just past the largest signed 32-bit coordinate.
  const Case cases[] = {
      {"negative width", 0, 0, -1, 10},
      {"negative height", 0, 0, 10, -1},
      {"right edge beyond the coordinate range", 0x7FFFFF00, 0, 0x100, 10},
      {"bottom edge beyond the coordinate range", 0, 0x7FFFFFFF, 10, 1},
  };
  HWND window = qlp::createWindow(0, 0, 10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qlp::createWindow(c.x, c.y, c.width, c.height), nullptr);
    EXPECT_FALSE(qlp::moveWindow(window, c.x, c.y, c.width, c.height));
  }
  // Two means the desktop and the one valid window, so no refused creation left an entry behind.
  EXPECT_EQ(qlp::stackingOrder().size(), 2u);
  RECT rect{};
  qlp::windowRect(window, &rect);
  EXPECT_EQ(rect, (RECT{0, 0, 10, 10}));
  // An empty rectangle is still a rectangle: zero sizes are accepted, and so is a negative origin.
  EXPECT_NE(qlp::createWindow(-5, -5, 0, 0), nullptr);
}

TEST_F(WindowSystem, PublishesEveryChangeInOrder) {
  struct Seen {
    qlp::WindowChange change;
    HWND window;
    RECT before;
    RECT after;
    RECT clientSeen;  // what GetClientRect answers inside the notice
  };
  std::vector<Seen> seen;
  // Querying the window from inside the notice shows that the change is already in effect when
  // subscribers hear of it. The client rectangle starts zeroed because the query is expected to
  // give nothing for a window being destroyed.
  int subscription = qlp::subscribeWindowEvents([&seen](const qlp::WindowEvent& event) {
    RECT client{};
    GetClientRect(event.window, &client);
    seen.push_back({event.change, event.window, event.before, event.after, client});
  });

  HWND a = qlp::createWindow(0, 0, 100, 50);
  HWND b = qlp::createWindow(10, 10, 20, 20);
  qlp::moveWindow(a, 5, 6, 100, 50);
  // Same origin, new size: a pure resize is also published as Moved.
  qlp::moveWindow(a, 5, 6, 70, 80);
  qlp::raiseWindow(a);
  qlp::destroyWindow(b);
  qlp::setScreenSize(1280, 1024);
  qlp::moveWindow(b, 0, 0, 1, 1);  // gone: no notice

  using C = qlp::WindowChange;
  HWND desktop = GetDesktopWindow();
  const RECT none{0, 0, 0, 0};
  // Before and after are screen rectangles and differ only for Moved; the other kinds carry the
  // window's current rectangle twice. A change of screen size arrives as a Moved notice for the
  // desktop.
  const std::vector<Seen> expected = {
      {C::Created, a, {0, 0, 100, 50}, {0, 0, 100, 50}, {0, 0, 100, 50}},
      {C::Created, b, {10, 10, 30, 30}, {10, 10, 30, 30}, {0, 0, 20, 20}},
      {C::Moved, a, {0, 0, 100, 50}, {5, 6, 105, 56}, {0, 0, 100, 50}},
      {C::Moved, a, {5, 6, 105, 56}, {5, 6, 75, 86}, {0, 0, 70, 80}},
      {C::Raised, a, {5, 6, 75, 86}, {5, 6, 75, 86}, {0, 0, 70, 80}},
      {C::Destroyed, b, {10, 10, 30, 30}, {10, 10, 30, 30}, none},
      {C::Moved, desktop, {0, 0, 1024, 768}, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
  };
  // This must be fatal, because the loop indexes seen by the length of expected.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].change, expected[i].change);
    EXPECT_EQ(seen[i].window, expected[i].window);
    EXPECT_EQ(seen[i].before, expected[i].before);
    EXPECT_EQ(seen[i].after, expected[i].after);
    EXPECT_EQ(seen[i].clientSeen, expected[i].clientSeen);
  }

  qlp::unsubscribeWindowEvents(subscription);
  qlp::moveWindow(a, 0, 0, 1, 1);
  EXPECT_EQ(seen.size(), expected.size());
}

TEST_F(WindowSystem, SubscriberMayChangeWindowsItself) {
  HWND follower = qlp::createWindow(0, 0, 10, 10);
  HWND leader = qlp::createWindow(0, 0, 10, 10);
  std::vector<HWND> order;
  // Subscribing after both creations keeps their notices out of order. The test for leader also
  // ends the recursion: the nested move publishes a notice for follower, which moves nothing
  // further.
  qlp::subscribeWindowEvents([&](const qlp::WindowEvent& event) {
    order.push_back(event.window);
    if (event.window == leader && event.change == qlp::WindowChange::Moved) {
      qlp::moveWindow(follower, event.after.left, event.after.bottom, 10, 10);
    }
  });
  ASSERT_TRUE(qlp::moveWindow(leader, 100, 100, 10, 10));
  EXPECT_EQ(order, (std::vector<HWND>{leader, follower}));
  RECT rect{};
  qlp::windowRect(follower, &rect);
  // The follower lands at the leader's left and bottom edges, 100 and 100 + 10 = 110, and keeps
  // its 10 by 10 size.
  EXPECT_EQ(rect, (RECT{100, 110, 110, 120}));
}

TEST_F(WindowSystem, DeviceContextsNameTheirWindow) {
  HWND window = qlp::createWindow(0, 0, 10, 10);
  HWND desktop = GetDesktopWindow();
  HDC first = GetDC(window);
  HDC second = GetDC(window);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(WindowFromDC(first), window);
  EXPECT_EQ(WindowFromDC(second), window);
  // A null window asks for the whole screen's context, which names the desktop.
  EXPECT_EQ(WindowFromDC(GetDC(nullptr)), desktop);
  EXPECT_EQ(WindowFromDC(GetDC(desktop)), desktop);

  // Handles of one kind never name an object of the other.
  EXPECT_EQ(WindowFromDC(reinterpret_cast<HDC>(window)), nullptr);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(first)), nullptr);

  // A release naming the wrong window must leave the context alive, or the correct release after
  // it would fail.
  EXPECT_EQ(ReleaseDC(desktop, first), 0);  // not its window
  EXPECT_EQ(ReleaseDC(window, first), 1);
  EXPECT_EQ(WindowFromDC(first), nullptr);
  EXPECT_EQ(ReleaseDC(window, first), 0);

  // A window's device contexts go with it.
  qlp::destroyWindow(window);
  // The second context was never released, so only the window's destruction can have ended it.
  EXPECT_EQ(WindowFromDC(second), nullptr);
  EXPECT_EQ(GetDC(window), nullptr);
}

TEST(DisplayDevices, OneDisplayTheBoards) {
  DISPLAY_DEVICEA device{};
  // The caller states the record's size in cb before the call, which decides how much may be
  // filled.
  device.cb = sizeof device;
  ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &device, 0));
  EXPECT_STREQ(device.DeviceName, "\\\\.\\DISPLAY1");
  EXPECT_STREQ(device.DeviceString, "Quorlane Brevane kq Series Video");
  EXPECT_EQ(device.StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE);
  EXPECT_EQ(device.cb, sizeof device);
  // Enumeration ends at index 1. Passing an adapter's name instead of null asks for its monitors,
  // and none are listed.
  EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 1, &device, 0));
  EXPECT_FALSE(EnumDisplayDevicesA(device.DeviceName, 0, &device, 0));

  // A record of the older size is filled only as far as it goes.
  DISPLAY_DEVICEA shorter;
  // The fill pattern makes a write beyond the stated size visible in DeviceID.
  std::memset(&shorter, 0x5A, sizeof shorter);
  shorter.cb = offsetof(DISPLAY_DEVICEA, DeviceID);
  ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &shorter, 0));
  EXPECT_STREQ(shorter.DeviceString, "Quorlane Brevane kq Series Video");
  EXPECT_EQ(static_cast<unsigned char>(shorter.DeviceID[0]), 0x5A);

  // A size of 100 ends inside DeviceString, matching no record layout, so the call is refused.
  shorter.cb = 100;
  EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 0, &shorter, 0));
}

}  // namespace
